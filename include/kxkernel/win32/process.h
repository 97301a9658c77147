// Process ids of the running system.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

// Writes the ids of the running processes into `ids` (at most
// size_in_bytes / sizeof(DWORD) of them) and their byte count into
// *bytes_returned. When the buffer is full there may be more processes:
// call again with a larger one. FALSE (ERROR_INVALID_PARAMETER) for a null
// pointer, FALSE with the system's error when the list cannot be read.
KX_API BOOL EnumProcesses(DWORD* ids, DWORD size_in_bytes, DWORD* bytes_returned);
// The calling process's id.
KX_API DWORD GetCurrentProcessId();

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
