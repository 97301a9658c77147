// Critical sections over a mutex and a condition variable. The owner and the
// recursion count live beside the mutex, so that re-entry and a leave by the
// wrong thread are decided without undefined behaviour.
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "kxkernel/win32/sync.h"

namespace {

struct SectionState {
  std::mutex mu;
  std::condition_variable freed;
  std::thread::id owner;  // default id: free
  LONG depth = 0;
};

SectionState* State(LPCRITICAL_SECTION section) {
  return section ? static_cast<SectionState*>(section->DebugInfo) : nullptr;
}

// A stable non-null number for the calling thread, shown in OwningThread.
HANDLE ThreadTag() {
  static thread_local char tag;
  return &tag;
}

void Publish(LPCRITICAL_SECTION section, const SectionState& state) {
  section->RecursionCount = state.depth;
  section->LockCount = state.depth > 0 ? 0 : -1;
  section->OwningThread = state.depth > 0 ? ThreadTag() : nullptr;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  section->DebugInfo = new SectionState;
  section->LockCount = -1;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
  section->LockSemaphore = nullptr;
  section->SpinCount = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return;
  delete state;
  section->DebugInfo = nullptr;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return;
  std::unique_lock<std::mutex> lock(state->mu);
  std::thread::id me = std::this_thread::get_id();
  if (state->owner != me)
    state->freed.wait(lock, [&] { return state->depth == 0; });
  state->owner = me;
  ++state->depth;
  Publish(section, *state);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return FALSE;
  std::lock_guard<std::mutex> lock(state->mu);
  std::thread::id me = std::this_thread::get_id();
  if (state->depth > 0 && state->owner != me) return FALSE;
  state->owner = me;
  ++state->depth;
  Publish(section, *state);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = State(section);
  if (!state) return;
  std::lock_guard<std::mutex> lock(state->mu);
  if (state->depth == 0 || state->owner != std::this_thread::get_id()) return;
  if (--state->depth == 0) {
    state->owner = std::thread::id();
    state->freed.notify_one();
  }
  Publish(section, *state);
}
