// The window table and the message queues behind the window model (internal
// to the platform layer). The table maps each live HWND to its object and to
// the queue of the thread that made it; it is the only state shared between
// threads and is guarded by its own lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "kxkernel/afx/wnd.h"

namespace kx {
namespace detail {

struct MessageQueue {
  std::mutex mu;
  std::condition_variable arrived;
  std::deque<MSG> messages;
};

// The calling thread's queue (made on first use).
std::shared_ptr<MessageQueue> ThisThreadQueue();

// A new HWND for `wnd`, owned by the calling thread; HWNDs are never reused.
HWND RegisterWindow(CWnd* wnd);
void UnregisterWindow(HWND hwnd);
// The object of a live window, or null.
CWnd* LookupWindow(HWND hwnd);
// The queue of the thread that owns a live window, or null.
std::shared_ptr<MessageQueue> QueueOfWindow(HWND hwnd);

// Runs a window's procedure for the message functions.
struct WindowProcCall {
  static LRESULT Run(CWnd* wnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return wnd->WindowProc(message, wparam, lparam);
  }
};

}  // namespace detail
}  // namespace kx
