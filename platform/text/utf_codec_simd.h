// The SIMD steps of the UTF codec (internal to utf_codec.cc).
//
// A bulk step converts from the front of the input for as long as whole SIMD
// steps fit in the input and the output and the text is of the kinds it
// handles (ASCII, and from SSSE3 on also two- and three-byte characters
// outside the surrogates); it stops before anything else and leaves that to
// the portable code, which gives the same result for every input. It advances
// *src and *out past what it converted. The functions return null for the
// portable level (and on processors other than x86).
#pragma once

#include <cstddef>

#include "text/utf_codec.h"

namespace kx {
namespace detail {

template <class Unit>
using Utf8DecodeBulk = void (*)(const unsigned char** src, const unsigned char* end, Unit** out,
                                Unit* out_end);
template <class Unit>
using Utf8EncodeBulk = void (*)(const Unit** src, const Unit* end, unsigned char** out,
                                unsigned char* out_end);
// UTF-8 bytes of `n` 32-bit units (a value that is no code point counts as
// the three bytes of U+FFFD); only for units of 32 bits.
template <class Unit>
using Utf8Length32 = size_t (*)(const Unit* src, size_t n);

// The bytes of `n` that start a character (all but 80..BF).
using Utf8StartCount = size_t (*)(const unsigned char* src, size_t n);
Utf8StartCount Utf8StartCountFor(SimdLevel level);

// `Unit` is wchar_t or char16_t.
template <class Unit>
Utf8DecodeBulk<Unit> Utf8DecodeBulkFor(SimdLevel level);
template <class Unit>
Utf8EncodeBulk<Unit> Utf8EncodeBulkFor(SimdLevel level);
template <class Unit>
Utf8Length32<Unit> Utf8Length32For(SimdLevel level);

// An encoding step for ASCII units only: it stops before the first step
// that holds any other unit (null for the portable level).
template <class Unit>
Utf8EncodeBulk<Unit> AsciiEncodeBulkFor(SimdLevel level);

// The AVX-512 steps (utf_codec_avx512.cc; null where they are not built).
template <class Unit>
Utf8DecodeBulk<Unit> Utf8DecodeBulkAvx512();
template <class Unit>
Utf8EncodeBulk<Unit> Utf8EncodeBulkAvx512();
template <class Unit>
Utf8EncodeBulk<Unit> AsciiEncodeBulkAvx512();
Utf8StartCount Utf8StartCountAvx512();

// The level CPUID reports (kPortable on other processors).
SimdLevel DetectSimdLevel();

}  // namespace detail
}  // namespace kx
