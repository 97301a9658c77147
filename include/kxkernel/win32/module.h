// Module file names. A module handle is the handle of a loaded shared object
// (the library's own handle is recorded when it loads); a null handle names the
// process's executable.
//
// GetModuleFileNameW writes the module's full path with '/' reported as '\'
// into the buffer (at most size - 1 characters and a terminator; a longer path
// is cut, the result is then `size` and the last error
// ERROR_INSUFFICIENT_BUFFER) and returns the number of characters written
// without the terminator, or 0 on failure (ERROR_MOD_NOT_FOUND for a handle
// that names no loaded module).
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)

// Exported as KxGetModuleFileNameW (see error.h).
KX_API DWORD KxGetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);
inline DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) {
  return KxGetModuleFileNameW(module, buffer, size);
}

#endif  // KX_WIN32_STANDIN

// The handle of the loaded module that contains `address`, or null.
KX_API HMODULE KxModuleFromAddress(const void* address);
