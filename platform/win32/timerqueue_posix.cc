// The default timer queue: one table of timers and a pool of worker threads.
// Idle workers wait for the earliest due time; the worker that takes a due
// timer runs its callback outside the lock. A new worker is started whenever
// the last idle one takes a callback, so a long callback never holds back the
// other timers. Handles are numbers that are never reused, so a stale or
// foreign handle is recognised instead of being followed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "kxkernel/win32/error.h"
#include "kxkernel/win32/timerqueue.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  WAITORTIMERCALLBACK callback = nullptr;
  PVOID parameter = nullptr;
  std::chrono::milliseconds period{0};
  Clock::time_point due;
  bool armed = true;       // a callback is still to come
  bool cancelled = false;  // deleted: no callback starts any more
  bool running = false;    // a callback is running now
  std::thread::id runner;  // the thread running it
};

class TimerPool {
 public:
  ~TimerPool() { Stop(); }

  BOOL Create(PHANDLE out, WAITORTIMERCALLBACK callback, PVOID parameter, DWORD due_time,
              DWORD period) {
    std::unique_lock<std::mutex> lock(mu_);
    if (stopping_) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    if (idle_ == 0 && !StartWorker()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    uint64_t id = next_id_++;
    Timer& timer = timers_[id];
    timer.callback = callback;
    timer.parameter = parameter;
    timer.period = std::chrono::milliseconds(period);
    timer.due = Clock::now() + std::chrono::milliseconds(due_time);
    *out = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id));
    wake_.notify_all();
    return TRUE;
  }

  BOOL Delete(HANDLE handle, bool wait) {
    uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    std::unique_lock<std::mutex> lock(mu_);
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.cancelled) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Timer& timer = it->second;
    timer.cancelled = true;
    timer.armed = false;
    if (!timer.running) {
      timers_.erase(it);
      return TRUE;
    }
    if (!wait || timer.runner == std::this_thread::get_id()) {
      // The worker erases the timer when its callback returns.
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    done_.wait(lock, [&] { return timers_.find(id) == timers_.end(); });
    return TRUE;
  }

 private:
  bool StartWorker() {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      return false;
    }
    ++idle_;
    return true;
  }

  // The armed, idle timer that is due first, or timers_.end().
  std::map<uint64_t, Timer>::iterator Earliest() {
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (!it->second.armed || it->second.running) continue;
      if (best == timers_.end() || it->second.due < best->second.due) best = it;
    }
    return best;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
      auto it = Earliest();
      if (it == timers_.end()) {
        wake_.wait(lock);
        continue;
      }
      Clock::time_point now = Clock::now();
      if (it->second.due > now) {
        // A copy: the timer may be deleted while the lock is released.
        Clock::time_point due = it->second.due;
        wake_.wait_until(lock, due);
        continue;
      }
      uint64_t id = it->first;
      Timer& timer = it->second;
      if (timer.period.count() == 0) {
        timer.armed = false;
      } else {
        // Due times missed while this timer was busy are skipped, not queued up.
        do timer.due += timer.period;
        while (timer.due <= now);
      }
      timer.running = true;
      timer.runner = std::this_thread::get_id();
      WAITORTIMERCALLBACK callback = timer.callback;
      PVOID parameter = timer.parameter;
      --idle_;
      if (idle_ == 0) StartWorker();  // keep one worker free for the other timers
      lock.unlock();
      callback(parameter, TRUE);
      lock.lock();
      ++idle_;
      auto after = timers_.find(id);
      if (after != timers_.end()) {
        Timer& ran = after->second;
        ran.running = false;
        ran.runner = std::thread::id();
        if (ran.cancelled) {
          timers_.erase(after);
        } else if (ran.armed) {
          Clock::time_point end = Clock::now();
          while (ran.due <= end) ran.due += ran.period;
        }
      }
      done_.notify_all();
      wake_.notify_all();
    }
  }

  // Stops the workers when the library unloads; a running callback finishes
  // first. A worker that unloads the library from a callback is let go.
  void Stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      workers.swap(workers_);
      wake_.notify_all();
    }
    for (std::thread& worker : workers) {
      if (worker.get_id() == std::this_thread::get_id())
        worker.detach();
      else
        worker.join();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;  // the table changed or a due time may have come
  std::condition_variable done_;  // a callback returned
  std::map<uint64_t, Timer> timers_;
  std::vector<std::thread> workers_;
  uint64_t next_id_ = 1;
  int idle_ = 0;
  bool stopping_ = false;
};

TimerPool& Pool() {
  static TimerPool pool;
  return pool;
}

}  // namespace

BOOL CreateTimerQueueTimer(PHANDLE new_timer, HANDLE timer_queue, WAITORTIMERCALLBACK callback,
                           PVOID parameter, DWORD due_time, DWORD period, ULONG /*flags*/) {
  if (!new_timer || !callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (timer_queue) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Pool().Create(new_timer, callback, parameter, due_time, period);
}

BOOL DeleteTimerQueueTimer(HANDLE timer_queue, HANDLE timer, HANDLE completion_event) {
  if (timer_queue || (completion_event && completion_event != INVALID_HANDLE_VALUE)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Pool().Delete(timer, completion_event == INVALID_HANDLE_VALUE);
}
