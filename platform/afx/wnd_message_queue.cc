// The window table and the per-thread message queues.
#include <cstdint>
#include <unordered_map>

#include "kxkernel/win32/error.h"
#include "wnd_internal.h"

namespace kx {
namespace detail {

namespace {

// Connects window handles to their objects and carries posted messages between threads.
// Registering a window stores its object with the queue of the calling thread, so a later
// KxPostMessage from any thread lands in the creator's queue. KxGetMessage and KxPeekMessage read
// only the calling thread's own queue, the first waiting for a match and the second not. The table
// and each queue have separate locks, and a shared pointer keeps a queue alive for a sender after
// the table lock is released.
struct WindowEntry {
  CWnd* wnd;
  std::shared_ptr<MessageQueue> queue;
};

struct WindowTable {
  std::mutex mu;
  std::unordered_map<HWND, WindowEntry> windows;
  uintptr_t next = 0x10000;
};

WindowTable& Table() {
  static WindowTable* table = new WindowTable;  // outlives windows of static objects
  return *table;
}

bool Matches(const MSG& msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (hwnd && msg.hwnd != hwnd) return false;
  // Two zeros mean no message filter; otherwise both bounds are inclusive.
  if (filter_min == 0 && filter_max == 0) return true;
  return msg.message >= filter_min && msg.message <= filter_max;
}

void Push(MessageQueue& queue, const MSG& msg) {
  {
    std::lock_guard<std::mutex> lock(queue.mu);
    queue.messages.push_back(msg);
  }
  // Notifies after the lock is released, so a woken reader does not run straight into it.
  queue.arrived.notify_all();
}

}  // namespace

std::shared_ptr<MessageQueue> ThisThreadQueue() {
  static thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  return queue;
}

HWND RegisterWindow(CWnd* wnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mu);
  // Advanced under the lock and not moved back, so handles stay distinct: the first is 0x10010,
  // the next 0x10020. A stale handle therefore cannot name a newer window.
  table.next += 0x10;
  HWND hwnd = reinterpret_cast<HWND>(table.next);
  table.windows[hwnd] = WindowEntry{wnd, ThisThreadQueue()};
  return hwnd;
}

void UnregisterWindow(HWND hwnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mu);
  table.windows.erase(hwnd);
}

CWnd* LookupWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mu);
  auto it = table.windows.find(hwnd);
  return it == table.windows.end() ? nullptr : it->second.wnd;
}

std::shared_ptr<MessageQueue> QueueOfWindow(HWND hwnd) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mu);
  auto it = table.windows.find(hwnd);
  return it == table.windows.end() ? nullptr : it->second.queue;
}

}  // namespace detail
}  // namespace kx

using kx::detail::MessageQueue;

BOOL KxPostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<MessageQueue> queue =
      hwnd ? kx::detail::QueueOfWindow(hwnd) : kx::detail::ThisThreadQueue();
  // Only a handle that is not in the table gets here; a null handle posts to the calling thread's
  // own queue.
  if (!queue) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MSG msg = {hwnd, message, wparam, lparam, 0, {0, 0}};
  kx::detail::Push(*queue, msg);
  return TRUE;
}

void KxPostQuitMessage(int exit_code) {
  // Joins the end of the queue like other messages, so those posted earlier come first in an
  // unfiltered read.
  MSG msg = {nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0, 0, {0, 0}};
  kx::detail::Push(*kx::detail::ThisThreadQueue(), msg);
}

namespace {

// Takes the first matching message; waits for one when `wait` is set.
bool Take(LPMSG out, HWND hwnd, UINT filter_min, UINT filter_max, bool wait, bool remove) {
  std::shared_ptr<MessageQueue> queue = kx::detail::ThisThreadQueue();
  std::unique_lock<std::mutex> lock(queue->mu);
  for (;;) {
    // Scans from the oldest message, and those that do not match keep their place and order.
    for (auto it = queue->messages.begin(); it != queue->messages.end(); ++it) {
      if (!kx::detail::Matches(*it, hwnd, filter_min, filter_max)) continue;
      // Copied before the erase, which invalidates the iterator.
      if (out) *out = *it;
      if (remove) queue->messages.erase(it);
      return true;
    }
    if (!wait) return false;
    // Waiting releases the lock so senders can push. The whole queue is scanned again after
    // waking, because the new message may not match or the wake may be spurious.
    queue->arrived.wait(lock);
  }
}

}  // namespace

BOOL KxGetMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  MSG taken;
  // Taken into a local, so the WM_QUIT test works even when the caller passes null. FALSE
  // therefore means quit, and CDialog::DoModal then posts it again for the loop outside.
  Take(&taken, hwnd, filter_min, filter_max, true, true);
  if (msg) *msg = taken;
  return taken.message != WM_QUIT;
}

BOOL KxPeekMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  // Without PM_REMOVE the message stays queued, and the same call can return it again.
  return Take(msg, hwnd, filter_min, filter_max, false, (remove & PM_REMOVE) != 0);
}

BOOL KxIsWindow(HWND hwnd) { return kx::detail::LookupWindow(hwnd) != nullptr; }
