// Registry reads. The only key there is, under HKEY_LOCAL_MACHINE, is
// "SYSTEM\CurrentControlSet\Control\ProductOptions", with the string value
// "ProductType" = "WinNT" (a workstation, as the version record says). Key
// and value names compare without regard to case; '/' does not separate keys.
//
// Results are Win32 error codes (ERROR_SUCCESS on success), not the thread's
// last error. Any thread may read; a key handle serves one thread at a time.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_WOW64_64KEY 0x0100

#define REG_NONE 0
#define REG_SZ 1

// Opens `sub_key` of `key` for reading. ERROR_FILE_NOT_FOUND for a key that
// does not exist, ERROR_ACCESS_DENIED when write access is asked,
// ERROR_INVALID_HANDLE for a bad parent, ERROR_INVALID_PARAMETER for a null
// result pointer; *result is null on failure.
KX_API LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
// Reads a value: its type into *type and its bytes, the terminator included,
// into data when *data_size bytes are enough. *data_size receives the size the
// value needs. ERROR_MORE_DATA (data unchanged) when the buffer is too small,
// ERROR_FILE_NOT_FOUND for a missing value, ERROR_INVALID_PARAMETER for data
// without a size. With data null only the size (and type) are reported.
KX_API LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD data_size);
KX_API LONG RegCloseKey(HKEY key);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
