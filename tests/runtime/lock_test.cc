// Critical sections of the platform layer and the CKx_CRITICAL_SECTION guard.
// Whether a section is held is asked from another thread with
// TryEnterCriticalSection, which answers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kxkernel/kxtimer.h"
#include "kxkernel/win32/sync.h"

namespace {

using namespace std::chrono_literals;

class Section : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&cs_); }
  void TearDown() override { DeleteCriticalSection(&cs_); }

  // True when a thread other than the caller could enter the section now.
  bool FreeForOthers() {
    bool entered = false;
    std::thread other([&] {
      entered = TryEnterCriticalSection(&cs_);
      if (entered) LeaveCriticalSection(&cs_);
    });
    other.join();
    return entered;
  }

  CRITICAL_SECTION cs_;
};

TEST_F(Section, GuardBlocksAnotherThreadUntilItEnds) {
  std::atomic<bool> acquired{false};
  std::thread other;
  {
    CKx_CRITICAL_SECTION guard(&cs_);
    EXPECT_FALSE(FreeForOthers());
    other = std::thread([&] {
      CKx_CRITICAL_SECTION theirs(&cs_);
      acquired = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(acquired.load()) << "the other guard entered a held section";
  }
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(Section, NestedGuardsOnOneThreadEachLeaveOnce) {
  {
    CKx_CRITICAL_SECTION outer(&cs_);
    {
      CKx_CRITICAL_SECTION inner(&cs_);  // re-entry must not deadlock
      EXPECT_EQ(cs_.RecursionCount, 2);
    }
    EXPECT_FALSE(FreeForOthers()) << "the inner guard left more than its own entry";
    EXPECT_EQ(cs_.RecursionCount, 1);
  }
  EXPECT_TRUE(FreeForOthers());
  EXPECT_EQ(cs_.OwningThread, nullptr);
}

// OwningThread names the holder: the same value for every section one thread
// holds, another value for another thread, null when free.
TEST_F(Section, OwningThreadIdentifiesTheHolder) {
  CRITICAL_SECTION second;
  InitializeCriticalSection(&second);
  HANDLE mine = nullptr, theirs = nullptr;
  {
    CKx_CRITICAL_SECTION a(&cs_);
    CKx_CRITICAL_SECTION b(&second);
    mine = cs_.OwningThread;
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(second.OwningThread, mine);
  }
  EXPECT_EQ(second.OwningThread, nullptr);
  std::thread other([&] {
    CKx_CRITICAL_SECTION guard(&cs_);
    theirs = cs_.OwningThread;
  });
  other.join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(cs_.OwningThread, nullptr);
  DeleteCriticalSection(&second);
}

// A thread that waits for a held section sleeps and is woken by the leave;
// every entry of every thread is ended once.
TEST_F(Section, WaitersAreWokenWhenTheHolderLeaves) {
  std::atomic<int> inside{0};
  std::vector<std::thread> waiters;
  {
    CKx_CRITICAL_SECTION guard(&cs_);
    for (int t = 0; t < 3; ++t)
      waiters.emplace_back([&] {
        CKx_CRITICAL_SECTION theirs(&cs_);
        CKx_CRITICAL_SECTION nested(&cs_);
        ++inside;
      });
    std::this_thread::sleep_for(50ms);  // let them block
    EXPECT_EQ(inside.load(), 0);
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(inside.load(), 3);
  EXPECT_TRUE(FreeForOthers());
  EXPECT_EQ(cs_.RecursionCount, 0);
}

TEST_F(Section, LeaveAndEnterInsideAGuardStayBalanced) {
  {
    CKx_CRITICAL_SECTION guard(&cs_);
    guard.KxLeaveCriticalSection();
    EXPECT_TRUE(FreeForOthers()) << "between leave and enter the section is free";
    guard.KxEnterCriticalSection();
    EXPECT_FALSE(FreeForOthers());
  }
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(Section, EnterInsideAGuardNeedsItsOwnLeave) {
  {
    CKx_CRITICAL_SECTION guard(&cs_);
    guard.KxEnterCriticalSection();
    guard.KxLeaveCriticalSection();
    EXPECT_FALSE(FreeForOthers());
  }
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(Section, NullGuardTouchesNothing) {
  EnterCriticalSection(&cs_);
  {
    CKx_CRITICAL_SECTION guard(nullptr);
    guard.KxLeaveCriticalSection();
    guard.KxEnterCriticalSection();
    guard.KxLeaveCriticalSection();
  }
  EXPECT_EQ(cs_.RecursionCount, 1) << "a null guard changed a section it does not hold";
  LeaveCriticalSection(&cs_);
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(Section, LeaveByAThreadThatDoesNotHoldItIsIgnored) {
  EnterCriticalSection(&cs_);
  std::thread stranger([&] { LeaveCriticalSection(&cs_); });
  stranger.join();
  EXPECT_FALSE(FreeForOthers());
  LeaveCriticalSection(&cs_);
  LeaveCriticalSection(&cs_);  // one leave too many: ignored as well
  EXPECT_TRUE(FreeForOthers());
  EnterCriticalSection(&cs_);  // and the section still works
  EXPECT_FALSE(FreeForOthers());
  LeaveCriticalSection(&cs_);
}

TEST_F(Section, ManyThreadsIncrementUnderTheGuard) {
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CKx_CRITICAL_SECTION guard(&cs_);
        ++counter;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(SectionState, UninitialisedOrDeletedSectionIsNeitherEnteredNorLeft) {
  CRITICAL_SECTION zeroed;
  std::memset(&zeroed, 0, sizeof(zeroed));
  EnterCriticalSection(&zeroed);
  EXPECT_FALSE(TryEnterCriticalSection(&zeroed));
  LeaveCriticalSection(&zeroed);
  EXPECT_EQ(zeroed.RecursionCount, 0);

  CRITICAL_SECTION deleted;
  InitializeCriticalSection(&deleted);
  DeleteCriticalSection(&deleted);
  EnterCriticalSection(&deleted);
  LeaveCriticalSection(&deleted);
  DeleteCriticalSection(&deleted);  // a second delete is harmless
  EXPECT_EQ(deleted.DebugInfo, nullptr);
}

}  // namespace
