// Loading modules at run time.
//
// LoadLibraryW loads a module by its full path ('\' is mapped to '/'), binding
// all its symbols at once; it never searches: a bare name or a relative path
// is refused with ERROR_MOD_NOT_FOUND, so what is loaded is always the file the
// caller named. It returns the module handle (the handle GetModuleFileNameW
// and GetProcAddress take), or null with the last error ERROR_MOD_NOT_FOUND
// (no such file, or a drive-letter path), ERROR_ACCESS_DENIED (a folder) or
// ERROR_BAD_EXE_FORMAT (the file is there but is not a loadable module). Loading the same file again returns the
// same handle and counts one more reference.
//
// GetProcAddress returns the address of an exported symbol, or null with
// ERROR_PROC_NOT_FOUND (no such export) or ERROR_INVALID_HANDLE (a handle that
// LoadLibraryW did not return or that has been freed).
//
// FreeLibrary drops one reference and unloads the module with the last one;
// it returns TRUE, or FALSE with ERROR_INVALID_HANDLE for a handle without
// references left. All three may be called from any thread.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"


KX_API HMODULE LoadLibraryW(LPCWSTR file_name);
KX_API FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);
KX_API BOOL FreeLibrary(HMODULE module);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
