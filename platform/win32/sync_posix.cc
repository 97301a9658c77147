// Critical sections over a futex word; the owner and the recursion count are
// the section's own OwningThread and RecursionCount fields.
//
// The word is 0 when free, 1 when held and 2 when held with threads waiting,
// so entering a free section is one compare-and-swap and leaving one
// exchange; only a leave that finds waiters makes a system call. A waiter
// sleeps at once instead of spinning: spinning threads took the word's cache
// line from the holder and made four contending threads several times slower.
// While the process has one thread (glibc's __libc_single_threaded, which
// never turns true again once a second thread has started) nobody can race
// for the word, so it is set and cleared by plain stores, as glibc's own
// mutexes do.
//
// The owner is the calling thread's pointer (glibc's thread pointer, what
// pthread_self() returns), read in one instruction, never a hash. Only the
// owner changes the count, so re-entry costs no atomic operation. The owner
// is read and written atomically so that another thread can tell that it is
// not the holder, which makes a leave by the wrong thread a no-op instead of
// undefined behaviour.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "kxkernel/win32/sync.h"

namespace {

// The section's own fields carry the rest: OwningThread is the owner (read
// and written atomically, relaxed) and RecursionCount the holder's entries.
struct SectionState {
  std::atomic<int> word{0};  // 0 free, 1 held, 2 held with waiters
};

static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is a plain int");

inline uintptr_t CurrentThread() {
#if defined(__x86_64__) || defined(__aarch64__)
  return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
  return static_cast<uintptr_t>(pthread_self());
#endif
}

inline SectionState* State(LPCRITICAL_SECTION section) {
  return section ? static_cast<SectionState*>(section->DebugInfo) : nullptr;
}

void FutexWait(std::atomic<int>* word, int value) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<int>* word) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Takes a free word (0 -> 1); false when it is held.
inline bool TryLock(SectionState* state) {
  if (__libc_single_threaded) {
    if (state->word.load(std::memory_order_relaxed) != 0) return false;
    state->word.store(1, std::memory_order_relaxed);
    return true;
  }
  int expected = 0;
  return state->word.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

// The word was held: mark the section as waited for and sleep until it is free.
__attribute__((noinline)) void LockSlow(SectionState* state) {
  while (state->word.exchange(2, std::memory_order_acquire) != 0) FutexWait(&state->word, 2);
}

inline void Unlock(SectionState* state) {
  if (__libc_single_threaded && state->word.load(std::memory_order_relaxed) == 1) {
    state->word.store(0, std::memory_order_relaxed);
    return;
  }
  if (state->word.exchange(0, std::memory_order_release) == 2) FutexWakeOne(&state->word);
}

inline uintptr_t Owner(LPCRITICAL_SECTION section) {
  return reinterpret_cast<uintptr_t>(__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED));
}

inline void SetOwner(LPCRITICAL_SECTION section, uintptr_t owner) {
  __atomic_store_n(&section->OwningThread, reinterpret_cast<HANDLE>(owner), __ATOMIC_RELAXED);
}

// Called by the new holder.
inline void Acquired(LPCRITICAL_SECTION section, uintptr_t me) {
  SetOwner(section, me);
  section->RecursionCount = 1;
  section->LockCount = 0;
}

inline bool Reentered(LPCRITICAL_SECTION section, uintptr_t me) {
  if (Owner(section) != me) return false;
  ++section->RecursionCount;
  return true;
}

}  // namespace

void KxInitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  section->DebugInfo = new SectionState;
  section->LockCount = -1;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
  section->LockSemaphore = nullptr;
  section->SpinCount = 0;
}

void KxDeleteCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return;
  delete state;
  section->DebugInfo = nullptr;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
}

void KxEnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return;
  const uintptr_t me = CurrentThread();
  if (Reentered(section, me)) return;
  if (!TryLock(state)) LockSlow(state);
  Acquired(section, me);
}

BOOL KxTryEnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return FALSE;
  const uintptr_t me = CurrentThread();
  if (Reentered(section, me)) return TRUE;
  if (!TryLock(state)) return FALSE;
  Acquired(section, me);
  return TRUE;
}

void KxLeaveCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state || Owner(section) != CurrentThread()) return;
  if (--section->RecursionCount > 0) return;
  section->LockCount = -1;
  SetOwner(section, 0);
  Unlock(state);
}
