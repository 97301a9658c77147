// The timer-queue timer (the critical-section guard is inline in the header).
#include "kxkernel/kxtimer.h"

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/msgbox.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/timerqueue.h"

namespace {

// Ties a timer on the default timer queue to an object's lifetime and reports failures in a
// message box. ShowFailure reads the thread's last error, so it must directly follow the failed
// call.
void ShowFailure(const wchar_t* format) {
  CString text;
  text.Format(format, static_cast<int>(GetLastError()));
  AfxMessageBox(text, MB_OK);
}

}  // namespace

CTimerQueueTimer::CTimerQueueTimer(Callback callback, unsigned long period_ms,
                                   unsigned long delay_ms, void* parameter)
    : m_hTimer(nullptr) {
  if (!CreateTimerQueueTimer(&m_hTimer, nullptr, callback, parameter, static_cast<DWORD>(delay_ms),
                             static_cast<DWORD>(period_ms), WT_EXECUTEDEFAULT))
    ShowFailure(L"CreateTimerQueue失败,错误代码: %d");
}

CTimerQueueTimer::~CTimerQueueTimer() {
  // INVALID_HANDLE_VALUE makes the deletion wait for running callbacks, so destroying the timer
  // from its own callback would deadlock.
  if (!DeleteTimerQueueTimer(nullptr, m_hTimer, INVALID_HANDLE_VALUE))
    ShowFailure(L"DeleteTimerQueue失败,错误代码: %d");
}
