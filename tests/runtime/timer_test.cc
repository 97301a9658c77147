// The timer queue of the platform layer and CTimerQueueTimer. Bounds are
// generous: a test waits seconds for what should take milliseconds and only
// checks lower bounds and orders, never exact timings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kxkernel/kxtimer.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/timerqueue.h"
#include "support/message_box_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits up to `limit` for `done()`; returns whether it became true.
template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = 10s) {
  // The condition is tested before the clock on each round, so one that already holds succeeds
  // whatever the limit, and one that turns true during the last sleep still counts.
  Clock::time_point end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Pool threads write these fields while the test thread polls them, hence the atomics. `caller` is
// taken when the probe is constructed, so the probe must be built on the thread that creates the
// timer.
struct Probe {
  std::atomic<int> calls{0};
  std::atomic<int> flag_zero{0};
  std::atomic<bool> on_caller_thread{false};
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int64_t> first_call_ns{0};
};

void Record(void* parameter, unsigned char timer_fired) {
  Probe* probe = static_cast<Probe*>(parameter);
  // Stored before `calls` is raised at the end of this function, so a test that has seen `calls`
  // reach 1 can rely on the time being set.
  if (probe->calls.load() == 0) probe->first_call_ns = Clock::now().time_since_epoch().count();
  if (!timer_fired) ++probe->flag_zero;
  if (std::this_thread::get_id() == probe->caller) probe->on_caller_thread = true;
  ++probe->calls;
}

TEST(TimerQueueTimer, FireOnceRunsOnceAfterItsDelayWithItsParameter) {
  Probe probe;
  Clock::time_point start = Clock::now();
  {
    // The period is 0, which makes this a one-shot timer. The inner block destroys it before the
    // probe is examined.
    CTimerQueueTimer timer(&Record, 0, 100, &probe);
    ASSERT_TRUE(WaitFor([&] { return probe.calls.load() >= 1; }));
    std::this_thread::sleep_for(300ms);  // room for a wrong second call
  }
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_EQ(probe.flag_zero.load(), 0) << "the timer-or-wait flag is nonzero for a timer";
  EXPECT_FALSE(probe.on_caller_thread.load()) << "callbacks run on pool threads";
  // The stored number is a count of the clock's own ticks, so it is rebuilt through
  // `Clock::duration`. `start` was read before the timer existed, so the measured delay can only
  // come out longer than the timer's own, never shorter.
  auto delay = Clock::time_point(Clock::duration(probe.first_call_ns.load())) - start;
  EXPECT_GE(delay, 100ms) << "the third constructor argument is the first delay";
}

TEST(TimerQueueTimer, PeriodicRunsRepeatedlyAndNeverAfterDestruction) {
  Probe probe;
  auto timer = std::make_unique<CTimerQueueTimer>(&Record, 50, 0, &probe);
  ASSERT_TRUE(WaitFor([&] { return probe.calls.load() >= 5; }));
  // The count is read only after the destructor has returned. Reading it earlier would let a
  // legitimate last call look like one made after destruction.
  timer.reset();
  int at_destruction = probe.calls.load();
  std::this_thread::sleep_for(250ms);  // five periods
  EXPECT_EQ(probe.calls.load(), at_destruction);
}

TEST(TimerQueueTimer, PeriodIsTheSecondArgumentAndDelayTheThird) {
  // A long period with no delay fires at once and then not again for a while;
  // the swapped reading (50 s delay) would not fire at all.
  Probe probe;
  CTimerQueueTimer timer(&Record, 50000, 0, &probe);
  ASSERT_TRUE(WaitFor([&] { return probe.calls.load() >= 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(probe.calls.load(), 1);
}

// The two flags bracket the sleep in `Slow`: `entered` set with `finished` still clear means that
// the callback is running right now.
struct SlowCallback {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
};

void Slow(void* parameter, unsigned char) {
  SlowCallback* slow = static_cast<SlowCallback*>(parameter);
  // With a 10 ms period, more calls can arrive on other threads during the 300 ms sleep. The
  // atomic exchange lets exactly one of them through, so `finished` can only be set by the call
  // that slept.
  if (slow->entered.exchange(true)) return;  // only the first call is slow
  std::this_thread::sleep_for(300ms);
  slow->finished = true;
}

TEST(TimerQueueTimer, DestructionWaitsForTheRunningCallback) {
  SlowCallback slow;
  auto timer = std::make_unique<CTimerQueueTimer>(&Slow, 10, 0, &slow);
  ASSERT_TRUE(WaitFor([&] { return slow.entered.load(); }));
  // `entered` is polled every 2 ms, so destruction normally starts with most of the 300 ms sleep
  // still ahead. A destructor that did not wait would leave `finished` false.
  timer.reset();
  EXPECT_TRUE(slow.finished.load()) << "the destructor returned while the callback ran";
}

// `timer` is a plain pointer, filled in only after the constructor returns, while the first
// callback may start before that. `ready` closes the gap: the callback spins on it and touches
// `timer` only once it is set.
struct SelfDeleting {
  CTimerQueueTimer* timer = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> ready{false};
};

void DeleteOwnTimer(void* parameter, unsigned char) {
  SelfDeleting* self = static_cast<SelfDeleting*>(parameter);
  while (!self->ready.load()) std::this_thread::yield();
  // Only the first call deletes; a second call already under way would otherwise delete the same
  // object again.
  if (++self->calls == 1) delete self->timer;
}

TEST(TimerQueueTimer, DestroyedInsideItsOwnCallbackReportsInsteadOfHanging) {
  kxtest::MessageBoxCapture messages;
  SelfDeleting self;
  self.timer = new CTimerQueueTimer(&DeleteOwnTimer, 20, 0, &self);
  // Must follow the assignment to `self.timer`, because it releases the callback that reads the
  // pointer.
  self.ready = true;
  // Waits for the message rather than for `calls`, which is raised before the deletion has even
  // begun.
  ASSERT_TRUE(WaitFor([&] { return !messages.texts().empty(); }));
  std::this_thread::sleep_for(200ms);  // ten periods: the timer stays cancelled
  EXPECT_EQ(self.calls.load(), 1);
  ASSERT_EQ(messages.texts().size(), 1u);
  // 997 is ERROR_IO_PENDING: the callback being waited for is the one running the destructor, so
  // the deletion is reported as pending.
  EXPECT_EQ(messages.texts()[0], L"DeleteTimerQueue失败,错误代码: 997");
}

TEST(TimerQueueTimer, CreationFailureShowsBothMessagesAndNeverCalls) {
  kxtest::MessageBoxCapture messages;
  { CTimerQueueTimer timer(nullptr, 10, 0, nullptr); }
  // Constructor and destructor have both run by now, so the creation message comes first and the
  // deletion message second. Code 87 is ERROR_INVALID_PARAMETER, here caused by the null callback.
  std::vector<std::wstring> texts = messages.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], L"CreateTimerQueue失败,错误代码: 87");
  EXPECT_EQ(texts[1], L"DeleteTimerQueue失败,错误代码: 87");
}

// The platform calls beneath the wrapper.

TEST(TimerQueue, CreationRefusesBadArguments) {
  int dummy = 0;
  // The address of a local serves as a handle that is not null and yet belongs to no queue.
  HANDLE some_queue = &dummy;
  HANDLE timer = nullptr;
  struct Row {
    const char* what;
    PHANDLE out;
    HANDLE queue;
    WAITORTIMERCALLBACK callback;
    DWORD error;
  } rows[] = {
      {"null handle pointer", nullptr, nullptr, &Record, ERROR_INVALID_PARAMETER},
      {"null callback", &timer, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"a queue other than the default one", &timer, some_queue, &Record, ERROR_INVALID_HANDLE},
  };
  for (const Row& row : rows) {
    // Cleared for each row, so that an error left by the row before cannot satisfy this one.
    SetLastError(0);
    EXPECT_FALSE(CreateTimerQueueTimer(row.out, row.queue, row.callback, nullptr, 0, 0, 0))
        << row.what;
    EXPECT_EQ(GetLastError(), row.error) << row.what;
    EXPECT_EQ(timer, nullptr) << row.what << ": a failed creation leaves the handle untouched";
  }
}

TEST(TimerQueue, DeletionOfUnknownAndDeletedHandlesFails) {
  Probe probe;
  HANDLE timer = nullptr;
  // The native call takes the first delay before the period. One minute is far longer than the
  // test runs, which is what lets the final check demand zero calls.
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, &Record, &probe, 60000, 0, 0));
  int dummy = 0;
  SetLastError(0);
  EXPECT_FALSE(DeleteTimerQueueTimer(&dummy, timer, INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, &dummy)) << "events are not supported";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Succeeds only if the two refused deletions above left the timer in place.
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
  // Three kinds of bad handle: one already deleted, null, and a value that no creation call here
  // returned.
  for (HANDLE bad : {timer, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x7fff0000)}) {
    SetLastError(0);
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, bad, INVALID_HANDLE_VALUE)) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << bad;
  }
  EXPECT_EQ(probe.calls.load(), 0);
}

TEST(TimerQueue, DeletionWithoutWaitingReportsPendingAndReleasesLater) {
  SlowCallback slow;
  HANDLE timer = nullptr;
  // Delay 0 and period 10, the reverse of the argument order in `CTimerQueueTimer`.
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, &Slow, &slow, 0, 10, 0));
  ASSERT_TRUE(WaitFor([&] { return slow.entered.load(); }));
  SetLastError(0);
  // A null completion event asks for no waiting. The call still cancels the timer, but returns
  // FALSE because the callback is in progress.
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(slow.finished.load());
  // `slow` lives on this stack, so the test must see the callback's last write before it may
  // return.
  ASSERT_TRUE(WaitFor([&] { return slow.finished.load(); }));
  // Cancelled: deleting again finds no timer.
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

struct Pair {
  std::atomic<bool> second_ran{false};
  std::atomic<bool> first_saw_second{false};
};

void WaitForSecond(void* parameter, unsigned char) {
  Pair* pair = static_cast<Pair*>(parameter);
  // Occupies its thread until the other callback has run. If the two shared one thread, this wait
  // would run out after 10 seconds and store false.
  pair->first_saw_second = WaitFor([&] { return pair->second_ran.load(); });
}

void MarkSecond(void* parameter, unsigned char) {
  static_cast<Pair*>(parameter)->second_ran = true;
}

TEST(TimerQueue, ABlockedCallbackDoesNotHoldBackOtherTimers) {
  Pair pair;
  {
    CTimerQueueTimer first(&WaitForSecond, 0, 0, &pair);
    // The 50 ms delay gives the first callback time to start blocking before this one is due.
    CTimerQueueTimer second(&MarkSecond, 0, 50, &pair);
    ASSERT_TRUE(WaitFor([&] { return pair.second_ran.load(); }));
  }
  // Read after the block because the destructor of `first` waits for its callback, which stores
  // this flag as its last step.
  EXPECT_TRUE(pair.first_saw_second.load());
}

}  // namespace
