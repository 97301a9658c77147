// AVX-512 steps of the UTF codec (AVX512F, BW, VL and VBMI2). Only these
// functions are compiled for that instruction set (target attributes); the
// codec runs them after CPUID and XGETBV report it.
//
// Both steps use the compress instructions of VBMI2, so one step needs no
// table and no shuffle control:
//  - decoding takes a 64-byte window at a character boundary when every
//    character that starts in its first 62 bytes is ASCII or a valid two- or
//    three-byte sequence (the same rules as the 32-byte AVX2 window); each
//    position gets its value as a first byte in 16-bit lanes, and the lanes
//    where a character starts are compressed to the front;
//  - encoding takes sixteen BMP units outside the surrogates: each becomes
//    one to three bytes in a 4-byte slot, and the bytes in use are
//    compressed to the front.
// An ASCII-only encoding step narrows 64 units a step, and the count of
// bytes that start a character takes 64 bytes a step.
#include "text/utf_codec_simd.h"

#include <cstdint>

#if defined(__x86_64__)

// GCC 12 takes the undefined vectors that its own AVX-512 intrinsics pass
// to their builtins for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define KX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,popcnt")))

namespace kx {
namespace detail {

namespace {

// ---- UTF-8 -> units --------------------------------------------------------

// Writes 32 16-bit lanes as units.
template <class Unit>
KX_AVX512 inline void StoreLanes16(Unit* out, __m512i lanes) {
  if constexpr (sizeof(Unit) == 2) {
    _mm512_storeu_si512(out, lanes);
  } else {
    _mm512_storeu_si512(out, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(lanes)));
    _mm512_storeu_si512(out + 16, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(lanes, 1)));
  }
}

// Writes the 64 ASCII bytes at `ascii` as units, widened straight from memory.
template <class Unit>
KX_AVX512 inline void StoreAscii64(Unit* out, const unsigned char* ascii) {
  for (int i = 0; i < 64; i += 64 / static_cast<int>(sizeof(Unit))) {
    const __m128i* from = reinterpret_cast<const __m128i*>(ascii + i);
    if constexpr (sizeof(Unit) == 2) {
      _mm512_storeu_si512(out + i, _mm512_cvtepu8_epi16(_mm256_loadu_si256(
                                       reinterpret_cast<const __m256i*>(from))));
    } else {
      _mm512_storeu_si512(out + i, _mm512_cvtepu8_epi32(_mm_loadu_si128(from)));
    }
  }
}

// The 32 bytes of one half of a window in 16-bit lanes.
KX_AVX512 inline __m512i Widen(__m256i bytes) { return _mm512_cvtepu8_epi16(bytes); }

// Value of each position as the first byte of a character (b0 followed by
// b1 and b2), in 16-bit lanes; `two` and `three` mark the lead bytes.
KX_AVX512 inline __m512i LeadValues(__m512i b0, __m512i b1, __m512i b2, __mmask32 two,
                                    __mmask32 three) {
  const __m512i low6 = _mm512_set1_epi16(0x3F);
  const __m512i t1 = _mm512_and_si512(b1, low6);
  const __m512i v2 =
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1F)), 6), t1);
  const __m512i v3 = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi16(b0, 12), _mm512_slli_epi16(t1, 6)),
      _mm512_and_si512(b2, low6));
  return _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(b0, two, v2), three, v3);
}

template <class Unit>
KX_AVX512 void DecodeAvx512(const unsigned char** src, const unsigned char* end, Unit** out,
                            Unit* out_end) {
  const unsigned char* s = *src;
  Unit* o = *out;
  constexpr uint64_t kFirst62 = (uint64_t{1} << 62) - 1;
  // The window and the bytes one and two places on are loaded whole.
  while (end - s >= 66 && out_end - o >= 64) {
    const __m512i v = _mm512_loadu_si512(s);
    if (_mm512_movepi8_mask(v) == 0) {
      StoreAscii64(o, s);
      s += 64;
      o += 64;
      continue;
    }
    const __m512i n1 = _mm512_loadu_si512(s + 1);
    const uint64_t cont = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64));  // 80..BF
    const uint64_t lead23 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xC0)));
    const uint64_t lead3 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xE0)));
    // F0..FF, C0/C1, E0 80..9F (overlong), ED A0..BF (a surrogate).
    const uint64_t bad =
        _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xF0))) |
        _mm512_mask_cmplt_epu8_mask(lead23, v, _mm512_set1_epi8(char(0xC2))) |
        _mm512_mask_cmplt_epu8_mask(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(0xE0))), n1,
                                    _mm512_set1_epi8(char(0xA0))) |
        _mm512_mask_cmpgt_epu8_mask(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(0xED))), n1,
                                    _mm512_set1_epi8(char(0x9F)));
    if ((bad & kFirst62) != 0 || cont != ((lead23 << 1) | (lead3 << 2))) break;
    const uint64_t starts = ~cont & kFirst62;
    // The last of those characters ends where bytes 62 and 63 stop continuing it.
    const uint64_t c62 = (cont >> 62) & 1, c63 = cont >> 63;
    const __m512i n2 = _mm512_loadu_si512(s + 2);
    const __m512i lo = LeadValues(
        Widen(_mm512_castsi512_si256(v)), Widen(_mm512_castsi512_si256(n1)),
        Widen(_mm512_castsi512_si256(n2)), static_cast<__mmask32>(lead23),
        static_cast<__mmask32>(lead3));
    const __m512i hi = LeadValues(
        Widen(_mm512_extracti64x4_epi64(v, 1)), Widen(_mm512_extracti64x4_epi64(n1, 1)),
        Widen(_mm512_extracti64x4_epi64(n2, 1)), static_cast<__mmask32>(lead23 >> 32),
        static_cast<__mmask32>(lead3 >> 32));
    const __mmask32 starts_lo = static_cast<__mmask32>(starts);
    const __mmask32 starts_hi = static_cast<__mmask32>(starts >> 32);
    StoreLanes16(o, _mm512_maskz_compress_epi16(starts_lo, lo));
    o += __builtin_popcount(starts_lo);
    StoreLanes16(o, _mm512_maskz_compress_epi16(starts_hi, hi));
    o += __builtin_popcount(starts_hi);
    s += 62 + c62 + (c62 & c63);
  }
  *src = s;
  *out = o;
}

// ---- units -> UTF-8 --------------------------------------------------------

// Sixteen units as 32-bit lanes.
template <class Unit>
KX_AVX512 inline __m512i LoadSixteen(const Unit* p) {
  if constexpr (sizeof(Unit) == 2) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  } else {
    return _mm512_loadu_si512(p);
  }
}

template <class Unit>
KX_AVX512 void EncodeAvx512(const Unit** src, const Unit* end, unsigned char** out,
                            unsigned char* out_end) {
  const Unit* s = *src;
  unsigned char* o = *out;
  const __m512i low6 = _mm512_set1_epi32(0x3F), mark = _mm512_set1_epi32(0x80);
  while (end - s >= 16 && out_end - o >= 64) {
    const __m512i c = LoadSixteen(s);
    const __mmask16 beyond = _mm512_cmpge_epu32_mask(c, _mm512_set1_epi32(0x10000)) |
                             _mm512_cmpeq_epi32_mask(_mm512_and_si512(c, _mm512_set1_epi32(0xF800)),
                                                     _mm512_set1_epi32(0xD800));
    if (beyond != 0) break;
    const __mmask16 two = _mm512_cmpgt_epu32_mask(c, _mm512_set1_epi32(0x7F));
    if (two == 0) {  // sixteen ASCII units
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm512_cvtepi32_epi8(c));
      s += 16;
      o += 16;
      continue;
    }
    const __mmask16 three = _mm512_cmpgt_epu32_mask(c, _mm512_set1_epi32(0x7FF));
    const __m512i shifted6 = _mm512_srli_epi32(c, 6);
    const __m512i last = _mm512_or_si512(_mm512_and_si512(c, low6), mark);
    const __m512i middle = _mm512_or_si512(_mm512_and_si512(shifted6, low6), mark);
    const __m512i v2 = _mm512_or_si512(_mm512_or_si512(shifted6, _mm512_set1_epi32(0xC0)),
                                       _mm512_slli_epi32(last, 8));
    const __m512i v3 = _mm512_or_si512(
        _mm512_or_si512(_mm512_srli_epi32(c, 12), _mm512_set1_epi32(0xE0)),
        _mm512_or_si512(_mm512_slli_epi32(middle, 8), _mm512_slli_epi32(last, 16)));
    const __m512i slots = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(c, two, v2), three, v3);
    // The bytes in use: one, two or three of each slot.
    const __m512i used = _mm512_mask_mov_epi32(
        _mm512_mask_mov_epi32(_mm512_set1_epi32(0xFF), two, _mm512_set1_epi32(0xFFFF)), three,
        _mm512_set1_epi32(0xFFFFFF));
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(_mm512_test_epi8_mask(used, used), slots));
    o += 16 + __builtin_popcount(two) + __builtin_popcount(three);
    s += 16;
  }
  *src = s;
  *out = o;
}

// ASCII units only: 64 a step while the text is ASCII, then 16 a step up to
// the first block of 16 that holds anything else.
template <class Unit>
KX_AVX512 void EncodeAsciiAvx512(const Unit** src, const Unit* end, unsigned char** out,
                                 unsigned char* out_end) {
  const Unit* s = *src;
  unsigned char* o = *out;
  const __m512i not_ascii = _mm512_set1_epi32(~0x7F);
  while (end - s >= 64 && out_end - o >= 64) {
    const __m512i a = LoadSixteen(s), b = LoadSixteen(s + 16);
    const __m512i c = LoadSixteen(s + 32), d = LoadSixteen(s + 48);
    const __m512i any = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
    if (_mm512_test_epi32_mask(any, not_ascii) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm512_cvtepi32_epi8(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm512_cvtepi32_epi8(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm512_cvtepi32_epi8(c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm512_cvtepi32_epi8(d));
    s += 64;
    o += 64;
  }
  while (end - s >= 16 && out_end - o >= 16) {
    const __m512i a = LoadSixteen(s);
    if (_mm512_test_epi32_mask(a, not_ascii) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm512_cvtepi32_epi8(a));
    s += 16;
    o += 16;
  }
  *src = s;
  *out = o;
}

// ---- bytes that start a character ------------------------------------------

KX_AVX512 size_t StartsAvx512(const unsigned char* src, size_t n) {
  const __m512i limit = _mm512_set1_epi8(-65);  // bytes above it (signed) are not 80..BF
  size_t total = 0, i = 0;
  for (; n - i >= 64; i += 64)
    total += static_cast<size_t>(__builtin_popcountll(
        _mm512_cmpgt_epi8_mask(_mm512_loadu_si512(src + i), limit)));
  for (; i < n; ++i) total += (src[i] & 0xC0) != 0x80;
  return total;
}

}  // namespace

Utf8StartCount Utf8StartCountAvx512() { return &StartsAvx512; }

template <class Unit>
Utf8EncodeBulk<Unit> AsciiEncodeBulkAvx512() {
  return &EncodeAsciiAvx512<Unit>;
}

template <class Unit>
Utf8DecodeBulk<Unit> Utf8DecodeBulkAvx512() {
  return &DecodeAvx512<Unit>;
}

template <class Unit>
Utf8EncodeBulk<Unit> Utf8EncodeBulkAvx512() {
  return &EncodeAvx512<Unit>;
}

#else  // not x86-64: no AVX-512 steps

namespace kx {
namespace detail {

Utf8StartCount Utf8StartCountAvx512() { return nullptr; }

template <class Unit>
Utf8EncodeBulk<Unit> AsciiEncodeBulkAvx512() {
  return nullptr;
}

template <class Unit>
Utf8DecodeBulk<Unit> Utf8DecodeBulkAvx512() {
  return nullptr;
}

template <class Unit>
Utf8EncodeBulk<Unit> Utf8EncodeBulkAvx512() {
  return nullptr;
}

#endif

template Utf8DecodeBulk<wchar_t> Utf8DecodeBulkAvx512<wchar_t>();
template Utf8DecodeBulk<char16_t> Utf8DecodeBulkAvx512<char16_t>();
template Utf8EncodeBulk<wchar_t> Utf8EncodeBulkAvx512<wchar_t>();
template Utf8EncodeBulk<char16_t> Utf8EncodeBulkAvx512<char16_t>();
template Utf8EncodeBulk<wchar_t> AsciiEncodeBulkAvx512<wchar_t>();
template Utf8EncodeBulk<char16_t> AsciiEncodeBulkAvx512<char16_t>();

}  // namespace detail
}  // namespace kx
