// Timer-queue timers on the default queue of the platform layer.
//
// The default queue is the process's thread pool: the layer owns its worker
// threads, starts them when the first timer is created and stops them when the
// library unloads. A callback runs on one of those threads, never on the
// thread that created the timer. Callbacks of one timer never overlap: a due
// time that comes while the timer's previous callback still runs is skipped.
// Different timers run concurrently. All functions may be called from any
// thread.
//
// CreateTimerQueueTimer(&handle, queue, callback, parameter, due_time, period,
// flags) starts a timer that first fires `due_time` ms from now and then every
// `period` ms; period 0 fires once. `queue` must be null (the default queue)
// and `flags` is ignored (callbacks always run on pool threads). On success it
// writes the handle and returns TRUE; on failure it returns FALSE, leaves
// *handle untouched and sets the last error (ERROR_INVALID_PARAMETER for a null
// handle pointer or callback, ERROR_INVALID_HANDLE for a queue other than the
// default one, ERROR_NOT_ENOUGH_MEMORY when no worker thread can be started).
//
// DeleteTimerQueueTimer(queue, timer, completion_event) cancels the timer: no
// callback of it starts after the call has begun. With INVALID_HANDLE_VALUE as
// completion event it returns only after a running callback has returned. With
// a null completion event it does not wait: if a callback is running it returns
// FALSE with ERROR_IO_PENDING and the timer is released once the callback has
// returned. Called from inside the timer's own callback, waiting would never
// end, so it returns FALSE with ERROR_IO_PENDING as well (the timer is still
// cancelled). An unknown or already deleted handle (a null one too) gives
// FALSE with ERROR_INVALID_PARAMETER; a queue other than the default one or a
// completion event other than the two above gives FALSE with
// ERROR_INVALID_HANDLE. The handle is invalid after every call that cancelled
// the timer.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

typedef unsigned char BOOLEAN;
typedef HANDLE* PHANDLE;
typedef void* PVOID;
// The second argument is the timer-or-wait flag: TRUE for a timer.
typedef void (*WAITORTIMERCALLBACK)(PVOID parameter, BOOLEAN timer_or_wait_fired);

#define WT_EXECUTEDEFAULT 0x00000000

KX_API BOOL CreateTimerQueueTimer(PHANDLE new_timer, HANDLE timer_queue,
                                  WAITORTIMERCALLBACK callback, PVOID parameter, DWORD due_time,
                                  DWORD period, ULONG flags);
KX_API BOOL DeleteTimerQueueTimer(HANDLE timer_queue, HANDLE timer, HANDLE completion_event);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
