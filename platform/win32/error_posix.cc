// The per-thread last-error code.
#include "kxkernel/win32/error.h"

namespace {
// Starts at 0 in each thread; other threads never change it.
thread_local DWORD t_last_error = 0;
}

DWORD KxGetLastError() { return t_last_error; }
void KxSetLastError(DWORD error) { t_last_error = error; }
