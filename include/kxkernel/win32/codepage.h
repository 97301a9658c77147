// Code pages and the two conversions between them and wide text.
//
// The ANSI code page (CP_ACP) is a process-wide setting, default 936, read once
// from the environment variable KX_ANSI_CODEPAGE (a number such as 936, 1252
// or 65001) and changeable with KxSetAnsiCodePage. The OEM code page (CP_OEMCP,
// used for zip entry names) follows the same rule with KX_OEM_CODEPAGE. Change
// them before other threads convert text.
//
// MultiByteToWideChar / WideCharToMultiByte follow Win32: a source length of
// -1 converts through the terminator (which is counted); an output capacity of
// 0 asks for the size needed; otherwise the result is the number of units
// written, or 0 with GetLastError() == ERROR_INSUFFICIENT_BUFFER when the output
// does not fit (what fitted is written). Flags must be 0.
//
// The single- and double-byte code pages (1252, 936, 950, 932, 949 and the
// others IsValidCodePage accepts, except 54936, 51932, 20936, 51949 and UTF-8)
// convert as Windows' own tables do: user-defined areas map to the Private Use
// Area, characters without an encoding take a best-fit encoding where Windows
// has one, and otherwise the default character (the caller's default_char,
// else the code page's, '?' for these); *used_default is then set to TRUE. A
// character above U+FFFF counts as two UTF-16 units: two default characters. A
// lead byte with an invalid trail byte decodes to the code page's default
// character ('?', or U+30FB for 932) and consumes the trail byte unless it is
// NUL; a lead byte at the end of the input decodes to it too. For CP_UTF8 an
// invalid sequence becomes one U+FFFD per maximal subpart, and a lone
// surrogate in wide text is written as U+FFFD, as Windows does.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

KX_API UINT GetACP();
KX_API UINT GetOEMCP();
KX_API BOOL IsValidCodePage(UINT code_page);

KX_API int MultiByteToWideChar(UINT code_page, DWORD flags, const char* source, int source_length,
                               wchar_t* output, int output_length);
KX_API int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* source,
                               int source_length, char* output, int output_length,
                               const char* default_char, BOOL* used_default);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN

// On Windows the system's ANSI and OEM code pages serve: the setters accept
// only the code page already in force.
// Returns FALSE (and changes nothing) for a code page the platform cannot convert.
KX_API BOOL KxSetAnsiCodePage(UINT code_page);
KX_API BOOL KxSetOemCodePage(UINT code_page);
