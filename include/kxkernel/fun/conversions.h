// Text conversions between wide text, the ANSI code page and UTF-8.
//
// Each function returns a new zero-terminated buffer that the caller owns. The
// buffer is registered with the allocation registry (CKxMemoryManager) before
// it is returned, and no other block stays registered; the caller unregisters
// it (RemoveMemoryInfo) and then releases it with delete[] -- except
// Kx_UTF82W, whose result comes from the C allocator (malloc) and is released
// with free. Nothing is kept between calls; any number of threads may convert
// at once.
//
// A null argument is taken as an empty text by every function: the result is a
// registered buffer holding an empty string.
//
// Sizes: Kx_A2W gives n + 1 wide characters (n = bytes of the argument);
// Kx_W2A gives at least 2 * m + 2 bytes (m = wide characters of the argument),
// more when the ANSI code page needs more than two bytes for a character, so no
// character is ever cut; Kx_UTF82W gives exactly what the conversion needs,
// terminator included. Kx_W2UTF8 gives m + 1 bytes for ASCII text; other text
// gets its ASCII front and room for three bytes a wide character after it,
// or exactly what the conversion needs where a character beyond U+FFFF takes
// four (32-bit wchar_t). Invalid input bytes become U+FFFD (for UTF-8 one per
// maximal subpart of an invalid sequence, as Windows converts CP_UTF8); a lone
// surrogate in wide text is written as U+FFFD.
#pragma once

#include "kxkernel/export.h"

namespace KxKernel {
namespace Fun {

KX_API wchar_t* Kx_A2W(char const* ansi);
KX_API wchar_t* Kx_A2T(char const* ansi);
KX_API char* Kx_W2A(wchar_t const* wide);
KX_API char* Kx_T2A(wchar_t const* wide);
KX_API wchar_t* Kx_T2W(wchar_t const* wide);
KX_API wchar_t* Kx_W2T(wchar_t const* wide);
KX_API wchar_t* Kx_UTF82W(char const* const utf8);
KX_API char* Kx_W2UTF8(wchar_t const* const wide);
KX_API char* Kx_A2UTF8(char const* ansi);
KX_API char* Kx_UTF82A(char const* utf8);

}  // namespace Fun
}  // namespace KxKernel
