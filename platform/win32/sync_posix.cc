// Critical sections over a mutex with an owner and a recursion count beside
// it. Only the owner changes the count, so re-entry and leaving cost no more
// than the mutex itself; the owner is atomic so that another thread can tell
// that it is not the holder, which makes a leave by the wrong thread a no-op
// instead of undefined behaviour.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "kxkernel/win32/sync.h"

namespace {

struct SectionState {
  std::mutex mu;
  std::atomic<std::thread::id> owner{std::thread::id()};  // default id: free
  LONG depth = 0;                                         // entries of the owner
};

SectionState* State(LPCRITICAL_SECTION section) {
  return section ? static_cast<SectionState*>(section->DebugInfo) : nullptr;
}

// Called by the holder only: the diagnostic fields follow the state.
void Publish(LPCRITICAL_SECTION section, const SectionState& state) {
  section->RecursionCount = state.depth;
  section->LockCount = state.depth > 0 ? 0 : -1;
}

void Acquired(LPCRITICAL_SECTION section, SectionState* state, std::thread::id me) {
  state->owner.store(me, std::memory_order_relaxed);
  state->depth = 1;
  Publish(section, *state);
  // A stable non-null number for the holder (the hash of a thread id is its
  // native handle here).
  section->OwningThread = reinterpret_cast<HANDLE>(std::hash<std::thread::id>()(me) | 1);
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
  std::thread::id me = std::this_thread::get_id();
  if (state->owner.load(std::memory_order_relaxed) == me) {
    ++state->depth;
    Publish(section, *state);
    return;
  }
  state->mu.lock();
  Acquired(section, state, me);
}

BOOL KxTryEnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return FALSE;
  std::thread::id me = std::this_thread::get_id();
  if (state->owner.load(std::memory_order_relaxed) == me) {
    ++state->depth;
    Publish(section, *state);
    return TRUE;
  }
  if (!state->mu.try_lock()) return FALSE;
  Acquired(section, state, me);
  return TRUE;
}

void KxLeaveCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state || state->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (--state->depth > 0) {
    Publish(section, *state);
    return;
  }
  Publish(section, *state);
  section->OwningThread = nullptr;
  state->owner.store(std::thread::id(), std::memory_order_relaxed);
  state->mu.unlock();
}
