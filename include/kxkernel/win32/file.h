// Win32 files, folders, searches and local time: CopyFileW, CreateDirectoryW,
// GetFileAttributesW, DeleteFileW, RemoveDirectoryW, FindFirstFileW /
// FindNextFileW / FindClose and GetLocalTime.
//
// Paths use '\' as the separator (mapped to '/' at the system); names cross
// as UTF-8 whatever the ANSI setting, and name bytes that are not UTF-8 come
// back as U+DC80..U+DCFF and go out again as the same bytes. A path that
// begins with a drive letter ("C:\...") names nothing here: every call fails
// it with ERROR_PATH_NOT_FOUND. Failures return FALSE (FindFirstFileW:
// INVALID_HANDLE_VALUE, GetFileAttributesW: INVALID_FILE_ATTRIBUTES) and set
// the last error (GetLastError).
//
// Searches follow Windows wildcard rules: '*' matches any run of characters,
// '?' any one character, a pattern ending in ".*" also matches names without
// a point ("*.*" matches every name), "*." matches names without an extension,
// and "*.txt" does not match "a.txt.bak". Names compare without regard to
// case, as on Windows ("*.txt" finds "b.TXT"). A pattern whose last component
// has no wildcard names that one entry: the points and blanks that end it do
// not count ("noext." finds "noext"), and an entry of that name in another
// case is found when none is spelt exactly so; results carry the entry's own
// spelling. When the pattern matches them, "." and ".."
// are reported first, then the other entries in the order the file system
// gives. A search handle serves one thread at a time; all other calls are
// thread-safe.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))

// 100-nanosecond intervals since 1601-01-01 UTC.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1-12
  WORD wDayOfWeek;  // 0-6, 0 = Sunday
  WORD wDay;        // 1-31
  WORD wHour;       // 0-23
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];     // the name only, cut to MAX_PATH - 1
  WCHAR cAlternateFileName[14];  // always empty here
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;  // ignored here

// Copies the content, the permission bits and the last write time. With
// fail_if_exists an existing target gives ERROR_FILE_EXISTS; otherwise it is
// replaced. A read-only target gives ERROR_ACCESS_DENIED, a source or target
// held under a conflicting lock ERROR_SHARING_VIOLATION, a target that is the
// source itself ERROR_SHARING_VIOLATION (nothing is emptied).
KX_API BOOL CopyFileW(LPCWSTR existing_file, LPCWSTR new_file, BOOL fail_if_exists);
// Creates one folder level. An existing entry gives ERROR_ALREADY_EXISTS, a
// missing parent ERROR_PATH_NOT_FOUND.
KX_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
KX_API BOOL RemoveDirectoryW(LPCWSTR path);
KX_API BOOL DeleteFileW(LPCWSTR path);
// FILE_ATTRIBUTE_* bits of the entry (links followed), or INVALID_FILE_ATTRIBUTES.
KX_API DWORD GetFileAttributesW(LPCWSTR path);

// Starts a search; fills *find_data with the first match. No match gives
// INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND, a missing folder
// ERROR_PATH_NOT_FOUND; *find_data is then unchanged.
KX_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW find_data);
// The next match; FALSE with ERROR_NO_MORE_FILES after the last one.
KX_API BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW find_data);
KX_API BOOL FindClose(HANDLE search);

// The current local date and time.
KX_API void GetLocalTime(LPSYSTEMTIME time);
