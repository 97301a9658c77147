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

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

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

#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif
#ifndef ERROR_UNABLE_TO_MOVE_REPLACEMENT
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT 1176L
#endif
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008
#define REPLACEFILE_WRITE_THROUGH 0x00000001
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002

// Creates an empty file named <path>\<prefix><hex>.tmp (prefix: up to three
// characters) and returns its number; with a non-zero `unique` only the name
// is formed. temp_file_name receives the name; it must hold the folder's
// length plus 14 characters. 0 on failure: ERROR_DIRECTORY for a missing
// folder, the system's reason otherwise.
KX_API UINT GetTempFileNameW(LPCWSTR path_name, LPCWSTR prefix, UINT unique,
                             LPWSTR temp_file_name);
// Renames a file; a move to its own name succeeds and changes nothing. An
// existing target gives ERROR_ALREADY_EXISTS unless MOVEFILE_REPLACE_EXISTING
// is set; a read-only target or a folder gives
// ERROR_ACCESS_DENIED; another volume ERROR_NOT_SAME_DEVICE (no copy is made).
// MOVEFILE_WRITE_THROUGH makes the content durable before the rename.
KX_API BOOL MoveFileExW(LPCWSTR existing_file, LPCWSTR new_file, DWORD flags);
// Puts replacement_file in place of the existing replaced_file in one rename;
// the result keeps the replaced file's permission bits, and a symbolic link
// keeps naming the file that now holds the new content. Fails, with both
// files unchanged, when the replaced file is missing (ERROR_FILE_NOT_FOUND),
// read-only or not a regular file (ERROR_ACCESS_DENIED), or on another volume
// than the replacement (ERROR_UNABLE_TO_MOVE_REPLACEMENT). backup_file must
// be null (ERROR_NOT_SUPPORTED otherwise); the flags are accepted.
KX_API BOOL ReplaceFileW(LPCWSTR replaced_file, LPCWSTR replacement_file, LPCWSTR backup_file,
                         DWORD flags, LPVOID exclude, LPVOID reserved);

// The current local date and time.
KX_API void GetLocalTime(LPSYSTEMTIME time);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
