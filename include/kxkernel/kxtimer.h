// Two small wrappers for client code: a timer-queue timer and a scoped
// critical-section guard.
//
// CTimerQueueTimer runs a callback once or periodically on the platform's
// thread pool (never on the thread that made it). The callback and its
// parameter must stay valid until the timer object has been destroyed; the
// destructor waits for a running callback, so a timer must not be destroyed
// from inside its own callback (the deletion then fails and shows the deletion
// message instead of waiting for itself; no further callback starts).
// Failures are shown in a modal message box (AfxMessageBox, OK button):
//   "CreateTimerQueue失败,错误代码: %d" when the timer cannot be created; the
//   object then has no timer and the callback never runs;
//   "DeleteTimerQueue失败,错误代码: %d" when deleting the timer fails;
// each with the last error code. A timer object is neither copied nor
// assigned: each one deletes the timer it made.
//
// CKx_CRITICAL_SECTION enters the caller's critical section for the lifetime of
// the guard. The section is not owned: the caller initialises and deletes it.
// A guard made with a null pointer does nothing at all. Sections are
// re-entrant for their holder, so guards on one section nest on one thread.
// A caller that uses KxLeaveCriticalSection/KxEnterCriticalSection keeps them
// balanced, so that the guard holds the section exactly once when it ends.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/sync.h"
#include "kxkernel/win32/types.h"

class KX_API CTimerQueueTimer {
 public:
  // The second argument is the timer-or-wait flag (nonzero for a timer).
  typedef void (*Callback)(void* parameter, unsigned char timer_fired);

  // Starts the timer: the first call comes `delay_ms` after construction, the
  // next ones every `period_ms` (0: the callback runs once). Note the order:
  // the period comes before the delay.
  CTimerQueueTimer(Callback callback, unsigned long period_ms, unsigned long delay_ms,
                   void* parameter);
  // Deletes the timer; returns after a running callback has returned, and no
  // callback starts afterwards.
  ~CTimerQueueTimer();

  CTimerQueueTimer(const CTimerQueueTimer&) = delete;
  CTimerQueueTimer& operator=(const CTimerQueueTimer&) = delete;

 private:
  HANDLE m_hTimer;
};

// The guard is inline: entering and leaving cost one call into the section
// functions, no more.
class KX_API CKx_CRITICAL_SECTION {
 public:
  // Enters `section` (blocking until it is free or held by this thread); a
  // null pointer makes a guard that does nothing.
  explicit CKx_CRITICAL_SECTION(_RTL_CRITICAL_SECTION* section) : m_pSection(section) {
    if (m_pSection) EnterCriticalSection(m_pSection);
  }
  // Leaves the section once.
  virtual ~CKx_CRITICAL_SECTION() {
    if (m_pSection) LeaveCriticalSection(m_pSection);
  }

  // Enters the section once more.
  void KxEnterCriticalSection() {
    if (m_pSection) EnterCriticalSection(m_pSection);
  }
  // Leaves the section once.
  void KxLeaveCriticalSection() {
    if (m_pSection) LeaveCriticalSection(m_pSection);
  }

  CKx_CRITICAL_SECTION(const CKx_CRITICAL_SECTION&) = delete;
  CKx_CRITICAL_SECTION& operator=(const CKx_CRITICAL_SECTION&) = delete;

 private:
  _RTL_CRITICAL_SECTION* m_pSection;
};
