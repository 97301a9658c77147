// The calling thread's last-error code, as Win32 keeps it. Platform calls set
// it when they fail; the library reads it with GetLastError.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)

KX_API DWORD GetLastError();
KX_API void SetLastError(DWORD error);

#endif  // KX_WIN32_STANDIN
