// Profile strings: one value of an INI file by section and key.
//
// File rules (Windows' own):
// - A file that starts with the bytes FF FE is UTF-16 (little-endian), one
//   that starts with EF BB BF is UTF-8; both are written back in their form,
//   mark kept. Any other file is text in the ANSI code page (GetACP), and
//   values are written in that code page ('?' for characters it lacks).
// - CR LF, LF and CR alone end a line. A line "[name]" opens a section named
//   by what lies between '[' and the line's last ']' ("[a]b]" is "a]b"); a
//   line "[name" without ']' opens none. Lines before the first header belong
//   to a section without name. Any other line "key=value" is an entry; a line
//   without '=' holds no value, and a key whose name starts with ';' is a
//   comment (found by name, never listed).
// - Blanks around names and values do not count, on the file's side and on
//   the caller's; names compare without regard to case; the first matching
//   section, and in it the first matching key, is the one that counts.
// - Quotes (" or ') around a value or the default are dropped when it is read.
// - Writing changes only the line of the entry (or adds one line, or a section
//   header and one line, or removes lines); every other byte of the file stays
//   as it was. An existing key keeps the file's spelling of its name. A new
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
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

// Copies the value of `key` in `section` -- or `default_value` (null: empty;
// blanks at its end dropped) when the file, section or key is missing -- into
// `buffer` of `size` wide characters, cut to size - 1 characters and always
// terminated. When the buffer is no larger than a quoted value without its
// opening quote, the cut text also loses its last character (Windows' rule).
// A null `key` gives the names of the section's keys instead, a null `section`
// the names of the file's sections: each name ends with a zero and a second
// zero ends the list; a list that does not fit is cut, ends with two zeros and
// gives size - 2; a section without keys gives the default. Returns the number
// of characters copied without the final zero (0 when buffer is null or size
// is 0). The last error is ERROR_FILE_NOT_FOUND when the file is missing, else
// ERROR_SUCCESS.
KX_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                                      LPWSTR buffer, DWORD size, LPCWSTR file_name);

// Sets the value of `key` in `section` to `value`, adding the key, the section
// or the file as needed. A null `value` deletes the key, a null `key` every
// section of that name (a missing file stays missing). Returns TRUE when the
// file was written, else FALSE with the last error set (ERROR_FILE_NOT_FOUND
// for a null section, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
KX_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                       LPCWSTR file_name);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
