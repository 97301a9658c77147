// The calling thread's last-error code, as Win32 keeps it. Platform calls set
// it when they fail; the library reads it with GetLastError.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)

// The library exports these under its own names (its shared object carries no
// Win32 name); the Win32 names forward to them.
KX_API DWORD KxGetLastError();
KX_API void KxSetLastError(DWORD error);
inline DWORD GetLastError() { return KxGetLastError(); }
inline void SetLastError(DWORD error) { KxSetLastError(error); }

#endif  // KX_WIN32_STANDIN
