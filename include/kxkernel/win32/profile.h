// Profile strings: one value of an INI file by section and key.
//
// File rules:
// - A file that starts with the bytes FF FE is UTF-16 (little-endian) and is
//   written back as UTF-16; any other file is text in the ANSI code page
//   (GetACP), and values are written in that code page ('?' for characters it
//   lacks).
// - A line "[name]" opens a section; a line "key=value" is an entry of the
//   current section; a line whose first non-blank character is ';' is a
//   comment. Section and key names are compared without regard to case, blanks
//   around names and values do not count, and the first match wins.
// - Writing changes only the line of the entry (or adds one line, or a section
//   header and one line); every other byte of the file stays as it was. A new
//   entry goes after the last entry of its section; a new section goes at the
//   end of the file. New lines end like the file's first line (CR LF for a new
//   file). The file is replaced as a whole (a new file in the same folder,
//   renamed over the old one), so a failed write leaves the old file intact.
// - A relative path is taken from the current folder; a missing file is
//   created by WritePrivateProfileStringW.
//
// A section, key or value holding CR or LF is refused (ERROR_INVALID_PARAMETER):
// it would break the entry's line and be read back as other entries.
//
// Calls are serialised process-wide, so threads may use the same file.
// Enumerating sections or keys (a null section or key) and deleting entries (a
// null value) are not provided: they fail with ERROR_INVALID_PARAMETER.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

// Copies the value of `key` in `section` -- or `default_value` (null: empty)
// when the file, section or key is missing -- into `buffer` of `size` wide
// characters, cut to size - 1 characters and always terminated. Returns the
// number of characters copied without the terminator (0 when buffer is null or
// size is 0). The last error is ERROR_FILE_NOT_FOUND when the file is missing,
// else ERROR_SUCCESS.
KX_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                                      LPWSTR buffer, DWORD size, LPCWSTR file_name);

// Sets the value of `key` in `section` to `value`, adding the key, the section
// or the file as needed. Returns TRUE when the file was written, else FALSE
// with the last error set (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
KX_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                       LPCWSTR file_name);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
