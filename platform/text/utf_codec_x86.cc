// SSE2, SSSE3 and AVX2 steps of the UTF codec (the AVX-512 steps are in
// utf_codec_avx512.cc). Only these functions are compiled for those
// instruction sets (target attributes), so the library runs on any x86-64
// and the codec picks the steps after asking CPUID.
//
// Decoding works on a window at a character boundary: 16 bytes (SSSE3), or 32
// with 16 as the fallback (AVX2). A window is taken when every character that
// starts in its first 14 (30) bytes is ASCII or a valid two- or three-byte
// sequence (the continuation bytes are exactly where the lead bytes put them,
// no C0/C1/F0..FF, no overlong E0 form, no encoded surrogate). Those
// characters end inside the window; each position gets the value it would
// have as a first byte (in 16-bit lanes, enough for the BMP), and a shuffle
// keeps the positions where a character starts.
//
// Encoding takes BMP characters outside the surrogates, four units (SSSE3) or
// sixteen (AVX2) a step: each unit becomes one to three bytes in a 4-byte
// slot, and a shuffle, chosen by the lengths, packs four slots at a time.
// SSE2 steps take runs of ASCII only.
#include "text/utf_codec_simd.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <array>

#define KX_SSE2 __attribute__((target("sse2")))
#define KX_SSSE3 __attribute__((target("ssse3")))
#define KX_AVX2 __attribute__((target("avx2,popcnt")))

namespace kx {
namespace detail {

namespace {

// Shuffle that moves the 16-bit lanes picked by an 8-bit mask to the front.
struct CompactTable {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t count[256];
};

constexpr CompactTable MakeCompactTable() {
  CompactTable t{};
  for (int mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (mask & (1 << lane)) {
        t.shuffle[mask][2 * k] = static_cast<uint8_t>(2 * lane);
        t.shuffle[mask][2 * k + 1] = static_cast<uint8_t>(2 * lane + 1);
        ++k;
      }
    }
    for (int i = 2 * k; i < 16; ++i) t.shuffle[mask][i] = 0x80;
    t.count[mask] = static_cast<uint8_t>(k);
  }
  return t;
}

constexpr CompactTable kCompact = MakeCompactTable();

// Shuffle that packs four 4-byte slots of 1..3 bytes each. The index has bit k
// set when unit k takes two bytes or more, and bit 4 + k when it takes three.
struct PackTable {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t length[256];
};

constexpr PackTable MakePackTable() {
  PackTable t{};
  for (int index = 0; index < 256; ++index) {
    int k = 0;
    for (int unit = 0; unit < 4; ++unit) {
      int bytes = 1 + ((index >> unit) & 1) + ((index >> (4 + unit)) & 1);
      for (int b = 0; b < bytes; ++b) t.shuffle[index][k++] = static_cast<uint8_t>(4 * unit + b);
    }
    for (int i = k; i < 16; ++i) t.shuffle[index][i] = 0x80;
    t.length[index] = static_cast<uint8_t>(k);
  }
  return t;
}

constexpr PackTable kPack = MakePackTable();

// ---- stores of widened units ---------------------------------------------

// Writes the 8 16-bit lanes of v as units.
template <class Unit>
KX_SSE2 inline void StoreLanes16(Unit* out, __m128i v) {
  if constexpr (sizeof(Unit) == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  } else {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(v, zero));
  }
}

// Writes 16 ASCII bytes as units.
template <class Unit>
KX_SSE2 inline void StoreAscii16(Unit* out, __m128i bytes) {
  const __m128i zero = _mm_setzero_si128();
  StoreLanes16(out, _mm_unpacklo_epi8(bytes, zero));
  StoreLanes16(out + 8, _mm_unpackhi_epi8(bytes, zero));
}

// ---- UTF-8 -> units --------------------------------------------------------

template <class Unit>
KX_SSE2 void DecodeSse2(const unsigned char** src, const unsigned char* end, Unit** out,
                        Unit* out_end) {
  const unsigned char* s = *src;
  Unit* o = *out;
  while (end - s >= 16 && out_end - o >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(v) != 0) break;
    StoreAscii16(o, v);
    s += 16;
    o += 16;
  }
  *src = s;
  *out = o;
}

// What a window tells about its characters.
struct WindowShape {
  int starts;   // bit i: a character starts at byte i (i < 14)
  int advance;  // bytes up to the end of the last of those characters
};

// Classifies a 16-byte window that begins at a character boundary; false when
// the window holds anything but valid one-, two- and three-byte characters.
KX_SSE2 inline bool ShapeOf(__m128i v, WindowShape* shape) {
  const __m128i cont = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));  // 80..BF
  const __m128i lead3 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))),
                                       _mm_set1_epi8(char(0xE0)));
  const __m128i lead2 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xE0))),
                                       _mm_set1_epi8(char(0xC0)));
  const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))),
                                      _mm_set1_epi8(char(0xF0)));  // F0..FF
  const __m128i c0c1 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))),
                                      _mm_set1_epi8(char(0xC0)));
  const __m128i next = _mm_srli_si128(v, 1);
  // E0 80..9F is overlong; ED A0..BF encodes a surrogate.
  const __m128i overlong = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xE0))),
                                         _mm_cmplt_epi8(next, _mm_set1_epi8(char(0xA0))));
  const __m128i surrogate = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED))),
                                          _mm_cmpgt_epi8(next, _mm_set1_epi8(char(0x9F))));
  const int bad = _mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(high, c0c1), _mm_or_si128(overlong, surrogate)));
  const int c = _mm_movemask_epi8(cont);
  const int l2 = _mm_movemask_epi8(lead2);
  const int l3 = _mm_movemask_epi8(lead3);
  const int expected = (((l2 | l3) << 1) | (l3 << 2)) & 0xFFFF;
  if ((bad & 0x3FFF) != 0 || c != expected) return false;
  const int starts = ~c & 0x3FFF;  // bit 0 is set: c == expected has no bit 0
  const int last = 31 - __builtin_clz(static_cast<unsigned>(starts));
  shape->starts = starts;
  shape->advance = last + 1 + ((l2 >> last) & 1) + 2 * ((l3 >> last) & 1);
  return true;
}

// Value of each position as the first byte of a character, from that byte
// (b0) and the next two (b1, b2), in 16-bit lanes.
KX_SSE2 inline __m128i LeadValues(__m128i b0, __m128i b1, __m128i b2) {
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6),
                                   _mm_and_si128(b1, low6));
  const __m128i three = _mm_or_si128(
      _mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(_mm_and_si128(b1, low6), 6)),
      _mm_and_si128(b2, low6));
  const __m128i is3 = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF));
  const __m128i is2 = _mm_andnot_si128(is3, _mm_cmpgt_epi16(b0, _mm_set1_epi16(0x7F)));
  const __m128i is1 = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(is1, b0), _mm_and_si128(is2, two)),
                      _mm_and_si128(is3, three));
}

KX_SSSE3 inline __m128i Compact(__m128i lanes, int mask) {
  return _mm_shuffle_epi8(lanes,
                          _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[mask])));
}

template <class Unit>
KX_SSSE3 void DecodeSsse3(const unsigned char** src, const unsigned char* end, Unit** out,
                          Unit* out_end) {
  const unsigned char* s = *src;
  Unit* o = *out;
  const __m128i zero = _mm_setzero_si128();
  while (end - s >= 16 && out_end - o >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(v) == 0) {
      StoreAscii16(o, v);
      s += 16;
      o += 16;
      continue;
    }
    WindowShape shape;
    if (!ShapeOf(v, &shape)) break;
    const __m128i n1 = _mm_srli_si128(v, 1);
    const __m128i n2 = _mm_srli_si128(v, 2);
    const __m128i lo = LeadValues(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(n1, zero),
                                  _mm_unpacklo_epi8(n2, zero));
    const __m128i hi = LeadValues(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(n1, zero),
                                  _mm_unpackhi_epi8(n2, zero));
    const int mask_lo = shape.starts & 0xFF;
    const int mask_hi = shape.starts >> 8;
    StoreLanes16(o, Compact(lo, mask_lo));
    o += kCompact.count[mask_lo];
    StoreLanes16(o, Compact(hi, mask_hi));
    o += kCompact.count[mask_hi];
    s += shape.advance;
  }
  *src = s;
  *out = o;
}

KX_AVX2 inline __m256i LeadValues256(__m256i b0, __m256i b1, __m256i b2) {
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i two = _mm256_or_si256(
      _mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6),
      _mm256_and_si256(b1, low6));
  const __m256i three = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(b0, 12),
                      _mm256_slli_epi16(_mm256_and_si256(b1, low6), 6)),
      _mm256_and_si256(b2, low6));
  const __m256i is3 = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF));
  const __m256i is23 = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0x7F));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(b0, two, is23), three, is3);
}

template <class Unit>
KX_AVX2 inline void StoreLanes16Avx2(Unit* out, __m128i v) {
  if constexpr (sizeof(Unit) == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu16_epi32(v));
  }
}

template <class Unit>
KX_AVX2 inline void StoreAscii32Avx2(Unit* out, __m256i bytes) {
  const __m128i lo = _mm256_castsi256_si128(bytes);
  const __m128i hi = _mm256_extracti128_si256(bytes, 1);
  if constexpr (sizeof(Unit) == 2) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(lo));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi16(hi));
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi32(lo));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                        _mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi32(hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24),
                        _mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)));
  }
}

// Two control vectors of the compaction table, one a 128-bit lane.
KX_AVX2 inline __m256i CompactControl(int mask_lane0, int mask_lane1) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[mask_lane0]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[mask_lane1])), 1);
}

// A 32-byte window: the characters that start in its first 30 bytes, when
// they are all valid one- to three-byte characters; false otherwise. The
// same rules as ShapeOf, over 32 bytes.
KX_AVX2 inline bool Shape32Of(__m256i v, __m256i n1, uint32_t* starts, int* advance) {
  const __m256i cont = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v);  // 80..BF
  const __m256i lead23 = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(char(0xC0))), v);
  const __m256i lead3 = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(char(0xE0))), v);
  const __m256i high = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(char(0xF0))), v);
  const __m256i c0c1 = _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(char(0xFE))),
                                         _mm256_set1_epi8(char(0xC0)));
  const __m256i overlong =
      _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(0xE0))),
                       _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xA0)), n1));
  const __m256i surrogate =
      _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(0xED))),
                       _mm256_cmpgt_epi8(n1, _mm256_set1_epi8(char(0x9F))));
  const uint32_t bad = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_or_si256(high, c0c1), _mm256_or_si256(overlong, surrogate))));
  const uint32_t c = static_cast<uint32_t>(_mm256_movemask_epi8(cont));
  const uint64_t l23 = static_cast<uint32_t>(_mm256_movemask_epi8(lead23));
  const uint64_t l3 = static_cast<uint32_t>(_mm256_movemask_epi8(lead3));
  const uint32_t expected = static_cast<uint32_t>((l23 << 1) | (l3 << 2));
  if ((bad & 0x3FFFFFFFu) != 0 || c != expected) return false;
  *starts = ~c & 0x3FFFFFFFu;
  // The last of those characters ends where bytes 30 and 31 stop continuing it.
  const uint32_t c30 = (c >> 30) & 1, c31 = (c >> 31) & 1;
  *advance = static_cast<int>(30 + c30 + (c30 & c31));
  return true;
}

template <class Unit>
KX_AVX2 void DecodeAvx2(const unsigned char** src, const unsigned char* end, Unit** out,
                        Unit* out_end) {
  const unsigned char* s = *src;
  Unit* o = *out;
  const __m256i zero = _mm256_setzero_si256();
  while (end - s >= 32 && out_end - o >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    if (_mm256_movemask_epi8(v) == 0) {
      StoreAscii32Avx2(o, v);
      s += 32;
      o += 32;
      continue;
    }
    // The bytes one and two places further on, across the two lanes.
    const __m256i upper = _mm256_permute2x128_si256(v, v, 0x81);
    const __m256i n1 = _mm256_alignr_epi8(upper, v, 1);
    const __m256i n2 = _mm256_alignr_epi8(upper, v, 2);
    uint32_t starts;
    int advance;
    if (Shape32Of(v, n1, &starts, &advance)) {
      // In-lane unpacking: `a` holds positions 0-7 and 16-23, `b` 8-15 and 24-31.
      const __m256i a = LeadValues256(_mm256_unpacklo_epi8(v, zero), _mm256_unpacklo_epi8(n1, zero),
                                      _mm256_unpacklo_epi8(n2, zero));
      const __m256i b = LeadValues256(_mm256_unpackhi_epi8(v, zero), _mm256_unpackhi_epi8(n1, zero),
                                      _mm256_unpackhi_epi8(n2, zero));
      const int m0 = starts & 0xFF, m1 = (starts >> 8) & 0xFF;
      const int m2 = (starts >> 16) & 0xFF, m3 = starts >> 24;
      const __m256i pa = _mm256_shuffle_epi8(a, CompactControl(m0, m2));
      const __m256i pb = _mm256_shuffle_epi8(b, CompactControl(m1, m3));
      StoreLanes16Avx2(o, _mm256_castsi256_si128(pa));
      o += kCompact.count[m0];
      StoreLanes16Avx2(o, _mm256_castsi256_si128(pb));
      o += kCompact.count[m1];
      StoreLanes16Avx2(o, _mm256_extracti128_si256(pa, 1));
      o += kCompact.count[m2];
      StoreLanes16Avx2(o, _mm256_extracti128_si256(pb, 1));
      o += kCompact.count[m3];
      s += advance;
      continue;
    }
    // Something the 32-byte window does not take: try the first 16 bytes.
    const __m128i v16 = _mm256_castsi256_si128(v);
    WindowShape shape;
    if (!ShapeOf(v16, &shape)) break;
    const __m256i b0 = _mm256_cvtepu8_epi16(v16);
    const __m256i b1 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(n1));
    const __m256i b2 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(n2));
    const int mask_lo = shape.starts & 0xFF;
    const int mask_hi = shape.starts >> 8;
    const __m256i packed =
        _mm256_shuffle_epi8(LeadValues256(b0, b1, b2), CompactControl(mask_lo, mask_hi));
    StoreLanes16Avx2(o, _mm256_castsi256_si128(packed));
    o += kCompact.count[mask_lo];
    StoreLanes16Avx2(o, _mm256_extracti128_si256(packed, 1));
    o += kCompact.count[mask_hi];
    s += shape.advance;
  }
  *src = s;
  *out = o;
}

// ---- units -> UTF-8 --------------------------------------------------------

// Four units as 32-bit lanes.
template <class Unit>
KX_SSE2 inline __m128i LoadFour(const Unit* p) {
  if constexpr (sizeof(Unit) == 2) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128());
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

// True when the 16 units at p are ASCII; then *bytes holds them.
template <class Unit>
KX_SSE2 inline bool Ascii16Units(const Unit* p, __m128i* bytes) {
  __m128i a, b;
  if constexpr (sizeof(Unit) == 2) {
    a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i any = _mm_or_si128(a, b);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, _mm_set1_epi16(~0x7F)),
                                          _mm_setzero_si128())) != 0xFFFF)
      return false;
  } else {
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    const __m128i any = _mm_or_si128(_mm_or_si128(w0, w1), _mm_or_si128(w2, w3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, _mm_set1_epi32(~0x7F)),
                                          _mm_setzero_si128())) != 0xFFFF)
      return false;
    a = _mm_packs_epi32(w0, w1);
    b = _mm_packs_epi32(w2, w3);
  }
  *bytes = _mm_packus_epi16(a, b);
  return true;
}

template <class Unit>
KX_SSE2 void EncodeSse2(const Unit** src, const Unit* end, unsigned char** out,
                        unsigned char* out_end) {
  const Unit* s = *src;
  unsigned char* o = *out;
  __m128i bytes;
  while (end - s >= 16 && out_end - o >= 16 && Ascii16Units(s, &bytes)) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
    s += 16;
    o += 16;
  }
  *src = s;
  *out = o;
}

// Slots of one to three UTF-8 bytes for four BMP units outside the surrogates,
// and the pack-table index of their lengths; false for any other unit.
KX_SSE2 inline bool Slots(__m128i c, __m128i* slots, int* index) {
  const __m128i bmp = _mm_cmpeq_epi32(_mm_srli_epi32(c, 16), _mm_setzero_si128());
  const __m128i surrogate = _mm_cmpeq_epi32(_mm_and_si128(c, _mm_set1_epi32(0xF800)),
                                            _mm_set1_epi32(0xD800));
  if (_mm_movemask_epi8(_mm_andnot_si128(surrogate, bmp)) != 0xFFFF) return false;
  const __m128i low6 = _mm_set1_epi32(0x3F);
  const __m128i mark = _mm_set1_epi32(0x80);
  const __m128i last = _mm_or_si128(_mm_and_si128(c, low6), mark);
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 6), low6), mark);
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0xC0)),
                                   _mm_slli_epi32(last, 8));
  const __m128i three = _mm_or_si128(
      _mm_or_si128(_mm_srli_epi32(c, 12), _mm_set1_epi32(0xE0)),
      _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
  const __m128i is23 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F));
  const __m128i is3 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
  const __m128i is2 = _mm_andnot_si128(is3, is23);
  *slots = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(is23, c), _mm_and_si128(is2, two)),
                        _mm_and_si128(is3, three));
  *index = _mm_movemask_ps(_mm_castsi128_ps(is23)) | (_mm_movemask_ps(_mm_castsi128_ps(is3)) << 4);
  return true;
}

KX_SSSE3 inline unsigned char* PackSlots(unsigned char* o, __m128i slots, int index) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                   _mm_shuffle_epi8(slots, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                               kPack.shuffle[index]))));
  return o + kPack.length[index];
}

template <class Unit>
KX_SSSE3 void EncodeSsse3(const Unit** src, const Unit* end, unsigned char** out,
                          unsigned char* out_end) {
  const Unit* s = *src;
  unsigned char* o = *out;
  bool ascii = true;  // try 16 ASCII units only while the text was ASCII
  while (end - s >= 16 && out_end - o >= 48) {
    __m128i bytes;
    if (ascii && Ascii16Units(s, &bytes)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      s += 16;
      o += 16;
      continue;
    }
    __m128i slots0, slots1;
    int index0, index1;
    if (!Slots(LoadFour(s), &slots0, &index0) || !Slots(LoadFour(s + 4), &slots1, &index1))
      break;
    o = PackSlots(o, slots0, index0);
    o = PackSlots(o, slots1, index1);
    ascii = (index0 | index1) == 0;
    s += 8;
  }
  *src = s;
  *out = o;
}

template <class Unit>
KX_AVX2 inline __m256i LoadEight(const Unit* p) {
  if constexpr (sizeof(Unit) == 2) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
}

// Sixteen units as 16-bit lanes in order; false when one is above U+FFFF.
template <class Unit>
KX_AVX2 inline bool LoadSixteen(const Unit* p, __m256i* units) {
  if constexpr (sizeof(Unit) == 2) {
    *units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return true;
  } else {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_set1_epi32(static_cast<int>(0xFFFF0000u))))
      return false;
    // packus works lane by lane: the quarter swap puts the units back in order.
    *units = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    return true;
  }
}

// Sixteen BMP units outside the surrogates a step, in 16-bit lanes: the first
// two bytes of each unit's UTF-8 form in one vector and the third in another,
// interleaved into 4-byte slots and packed four units at a time.
template <class Unit>
KX_AVX2 void EncodeAvx2(const Unit** src, const Unit* end, unsigned char** out,
                        unsigned char* out_end) {
  const Unit* s = *src;
  unsigned char* o = *out;
  // Few constants: the loop needs every vector register it can get.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low6 = _mm256_set1_epi16(0x3F), mark = _mm256_set1_epi16(0x80);
  const __m256i kc0 = _mm256_set1_epi16(0xC0), ke0 = _mm256_set1_epi16(0xE0);
  const __m256i surrogate_top = _mm256_set1_epi16(0xD800 >> 11);
  // Per lane: the "one byte" flags of units 0-3, their "at most two bytes"
  // flags, then the same for units 4-7, so that one byte mask gives (inverted)
  // the four pack-table indexes.
  const __m256i group = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15, 0,
                                         1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  bool ascii = true;  // try 16 ASCII units only while the text was ASCII
  while (end - s >= 16 && out_end - o >= 64) {
    __m128i bytes;
    if (ascii && Ascii16Units(s, &bytes)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      s += 16;
      o += 16;
      continue;
    }
    __m256i w;
    if (!LoadSixteen(s, &w)) break;
    const __m256i top5 = _mm256_srli_epi16(w, 11);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(top5, surrogate_top)) != 0) break;
    const __m256i shifted6 = _mm256_srli_epi16(w, 6);
    const __m256i last = _mm256_or_si256(_mm256_and_si256(w, low6), mark);
    const __m256i middle = _mm256_or_si256(_mm256_and_si256(shifted6, low6), mark);
    const __m256i two = _mm256_or_si256(_mm256_or_si256(shifted6, kc0), _mm256_slli_epi16(last, 8));
    const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(w, 12), ke0),
                                          _mm256_slli_epi16(middle, 8));
    const __m256i one_byte = _mm256_cmpeq_epi16(_mm256_srli_epi16(w, 7), zero);  // below 80
    const __m256i two_or_less = _mm256_cmpeq_epi16(top5, zero);                  // below 800
    const __m256i first =
        _mm256_blendv_epi8(three, _mm256_blendv_epi8(two, w, one_byte), two_or_less);
    // Slots of units 0-3 and 8-11 (lo), 4-7 and 12-15 (hi).
    const __m256i slots_lo = _mm256_unpacklo_epi16(first, last);
    const __m256i slots_hi = _mm256_unpackhi_epi16(first, last);
    const uint32_t mask = ~static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_shuffle_epi8(_mm256_packs_epi16(one_byte, two_or_less), group)));
    const unsigned i0 = mask & 0xFF, i1 = (mask >> 8) & 0xFF;
    const unsigned i2 = (mask >> 16) & 0xFF, i3 = mask >> 24;
    const __m256i packed_lo = _mm256_shuffle_epi8(
        slots_lo,
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(
                                    reinterpret_cast<const __m128i*>(kPack.shuffle[i0]))),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[i2])),
                                1));
    const __m256i packed_hi = _mm256_shuffle_epi8(
        slots_hi,
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(
                                    reinterpret_cast<const __m128i*>(kPack.shuffle[i1]))),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[i3])),
                                1));
    // Four units take 4 + (bits of their index) bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed_lo));
    o += 4 + __builtin_popcount(i0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed_hi));
    o += 4 + __builtin_popcount(i1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(packed_lo, 1));
    o += 4 + __builtin_popcount(i2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(packed_hi, 1));
    o += 4 + __builtin_popcount(i3);
    ascii = (mask & 0x0F0F0F0F) == 0;
    s += 16;
  }
  *src = s;
  *out = o;
}

// ---- UTF-8 length of 32-bit units ------------------------------------------

// For BMP text a unit takes 1 + (c > 7F) + (c > 7FF) bytes. The steps keep
// the largest unit beside the sums; when it is above U+FFFF (a character
// beyond the BMP, or no code point at all) the portable count is used. The
// sums are separate chains and are emptied before they could overflow.
constexpr size_t kLengthChunk = 1u << 20;

template <class Unit>
size_t Length32Scalar(const Unit* src, size_t n) {
  size_t total = n;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = static_cast<uint32_t>(src[i]);
    total += (c > 0x7Fu) + (c > 0x7FFu) + (c > 0xFFFFu) - (c > 0x10FFFFu);
  }
  return total;
}

template <class Unit>
KX_SSE2 size_t Length32Sse2(const Unit* src, size_t n) {
  const __m128i k7f = _mm_set1_epi32(0x7F), k7ff = _mm_set1_epi32(0x7FF);
  const __m128i kffff = _mm_set1_epi32(0xFFFF);
  // Set bits where a unit was above U+FFFF (compared with sign) or had its
  // top bit set.
  __m128i beyond = _mm_setzero_si128();
  size_t total = n, i = 0;
  while (n - i >= 4) {
    const size_t stop = i + (n - i < kLengthChunk ? (n - i) & ~size_t{3} : kLengthChunk);
    __m128i two = _mm_setzero_si128(), three = _mm_setzero_si128();  // minus the extra bytes
    for (; i < stop; i += 4) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      beyond = _mm_or_si128(beyond, _mm_or_si128(c, _mm_cmpgt_epi32(c, kffff)));
      two = _mm_add_epi32(two, _mm_cmpgt_epi32(c, k7f));
      three = _mm_add_epi32(three, _mm_cmpgt_epi32(c, k7ff));
    }
    alignas(16) int32_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), two);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), three);
    for (int32_t lane : lanes) total -= static_cast<size_t>(static_cast<int64_t>(lane));
  }
  if (_mm_movemask_ps(_mm_castsi128_ps(beyond)) != 0) return Length32Scalar(src, n);
  return total - n + i + Length32Scalar(src + i, n - i);
}

template <class Unit>
KX_AVX2 size_t Length32Avx2(const Unit* src, size_t n) {
  const __m256i k7f = _mm256_set1_epi32(0x7F), k7ff = _mm256_set1_epi32(0x7FF);
  __m256i largest = _mm256_setzero_si256();
  size_t total = n, i = 0;
  while (n - i >= 8) {
    const size_t stop = i + (n - i < kLengthChunk ? (n - i) & ~size_t{7} : kLengthChunk);
    __m256i two = _mm256_setzero_si256(), three = _mm256_setzero_si256();
    for (; i < stop; i += 8) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      largest = _mm256_max_epu32(largest, c);
      two = _mm256_add_epi32(two, _mm256_cmpgt_epi32(c, k7f));
      three = _mm256_add_epi32(three, _mm256_cmpgt_epi32(c, k7ff));
    }
    alignas(32) int32_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), two);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), three);
    for (int32_t lane : lanes) total -= static_cast<size_t>(static_cast<int64_t>(lane));
  }
  const __m256i beyond = _mm256_cmpeq_epi32(_mm256_max_epu32(largest, _mm256_set1_epi32(0xFFFF)),
                                            _mm256_set1_epi32(0xFFFF));
  if (_mm256_movemask_epi8(beyond) != -1) return Length32Scalar(src, n);
  return total - n + i + Length32Scalar(src + i, n - i);
}

// ---- bytes that start a character ------------------------------------------

// Byte sums in 8-bit lanes, emptied every 255 steps.
KX_SSE2 size_t StartsSse2(const unsigned char* src, size_t n) {
  const __m128i limit = _mm_set1_epi8(-65);  // bytes above it (signed) are not 80..BF
  size_t total = 0, i = 0;
  while (n - i >= 16) {
    const size_t stop = i + (n - i < 255 * 16 ? (n - i) & ~size_t{15} : 255 * 16);
    __m128i sum = _mm_setzero_si128();
    for (; i < stop; i += 16)
      sum = _mm_sub_epi8(
          sum, _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), limit));
    const __m128i sums = _mm_sad_epu8(sum, _mm_setzero_si128());
    total += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
  for (; i < n; ++i) total += (src[i] & 0xC0) != 0x80;
  return total;
}

KX_AVX2 size_t StartsAvx2(const unsigned char* src, size_t n) {
  const __m256i limit = _mm256_set1_epi8(-65);
  size_t total = 0, i = 0;
  while (n - i >= 32) {
    const size_t stop = i + (n - i < 255 * 32 ? (n - i) & ~size_t{31} : 255 * 32);
    __m256i sum = _mm256_setzero_si256();
    for (; i < stop; i += 32)
      sum = _mm256_sub_epi8(
          sum, _mm256_cmpgt_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)),
                                 limit));
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_sad_epu8(sum, _mm256_setzero_si256()));
    total += static_cast<size_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  }
  for (; i < n; ++i) total += (src[i] & 0xC0) != 0x80;
  return total;
}

}  // namespace

Utf8StartCount Utf8StartCountFor(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx512: return Utf8StartCountAvx512();
    case SimdLevel::kAvx2: return &StartsAvx2;
    case SimdLevel::kSsse3:
    case SimdLevel::kSse2: return &StartsSse2;
    default: return nullptr;
  }
}

SimdLevel DetectSimdLevel() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return SimdLevel::kPortable;
  const bool sse2 = (edx & bit_SSE2) != 0;
  const bool ssse3 = (ecx & bit_SSSE3) != 0;
  // AVX2 also needs the operating system to save the 256-bit registers.
  // AVX-512 needs the opmask and 512-bit registers saved as well.
  bool avx2 = false, avx512 = false;
  if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
    if ((xcr0_lo & 6) == 6 && __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7)) {
      avx2 = (ebx7 & bit_AVX2) != 0;
      const unsigned avx512_parts = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
      avx512 = avx2 && (xcr0_lo & 0xE6) == 0xE6 && (ebx7 & avx512_parts) == avx512_parts &&
               (ecx7 & bit_AVX512VBMI2) != 0;
    }
  }
  const bool popcnt = (ecx & bit_POPCNT) != 0;
  if (avx512 && ssse3 && popcnt) return SimdLevel::kAvx512;
  if (avx2 && ssse3 && popcnt) return SimdLevel::kAvx2;
  if (ssse3) return SimdLevel::kSsse3;
  if (sse2) return SimdLevel::kSse2;
  return SimdLevel::kPortable;
}

template <class Unit>
Utf8DecodeBulk<Unit> Utf8DecodeBulkFor(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx512: return Utf8DecodeBulkAvx512<Unit>();
    case SimdLevel::kAvx2: return &DecodeAvx2<Unit>;
    case SimdLevel::kSsse3: return &DecodeSsse3<Unit>;
    case SimdLevel::kSse2: return &DecodeSse2<Unit>;
    default: return nullptr;
  }
}

template <class Unit>
Utf8EncodeBulk<Unit> Utf8EncodeBulkFor(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx512: return Utf8EncodeBulkAvx512<Unit>();
    case SimdLevel::kAvx2: return &EncodeAvx2<Unit>;
    case SimdLevel::kSsse3: return &EncodeSsse3<Unit>;
    case SimdLevel::kSse2: return &EncodeSse2<Unit>;
    default: return nullptr;
  }
}

template <class Unit>
Utf8EncodeBulk<Unit> AsciiEncodeBulkFor(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx512: return AsciiEncodeBulkAvx512<Unit>();
    case SimdLevel::kAvx2:
    case SimdLevel::kSsse3:
    case SimdLevel::kSse2: return &EncodeSse2<Unit>;  // the SSE2 step takes ASCII only
    default: return nullptr;
  }
}

template <class Unit>
Utf8Length32<Unit> Utf8Length32For(SimdLevel level) {
  if constexpr (sizeof(Unit) != 4) {
    return nullptr;
  } else {
    switch (level) {
      case SimdLevel::kAvx512:
      case SimdLevel::kAvx2: return &Length32Avx2<Unit>;
      case SimdLevel::kSsse3:
      case SimdLevel::kSse2: return &Length32Sse2<Unit>;
      default: return nullptr;
    }
  }
}

#else  // not x86: the portable code only

namespace kx {
namespace detail {

SimdLevel DetectSimdLevel() { return SimdLevel::kPortable; }

Utf8StartCount Utf8StartCountFor(SimdLevel) { return nullptr; }

template <class Unit>
Utf8DecodeBulk<Unit> Utf8DecodeBulkFor(SimdLevel) {
  return nullptr;
}
template <class Unit>
Utf8EncodeBulk<Unit> Utf8EncodeBulkFor(SimdLevel) {
  return nullptr;
}
template <class Unit>
Utf8EncodeBulk<Unit> AsciiEncodeBulkFor(SimdLevel) {
  return nullptr;
}
template <class Unit>
Utf8Length32<Unit> Utf8Length32For(SimdLevel) {
  return nullptr;
}

#endif

template Utf8DecodeBulk<wchar_t> Utf8DecodeBulkFor<wchar_t>(SimdLevel);
template Utf8DecodeBulk<char16_t> Utf8DecodeBulkFor<char16_t>(SimdLevel);
template Utf8EncodeBulk<wchar_t> Utf8EncodeBulkFor<wchar_t>(SimdLevel);
template Utf8EncodeBulk<char16_t> Utf8EncodeBulkFor<char16_t>(SimdLevel);
template Utf8EncodeBulk<wchar_t> AsciiEncodeBulkFor<wchar_t>(SimdLevel);
template Utf8EncodeBulk<char16_t> AsciiEncodeBulkFor<char16_t>(SimdLevel);
template Utf8Length32<wchar_t> Utf8Length32For<wchar_t>(SimdLevel);
template Utf8Length32<char16_t> Utf8Length32For<char16_t>(SimdLevel);

}  // namespace detail
}  // namespace kx
