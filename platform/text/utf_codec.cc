// The portable code of the UTF codec and the drivers that interleave it with
// the SIMD steps (utf_codec_simd.h). The portable code handles every input;
// the SIMD steps take over the runs they can do faster, so the results never
// depend on the level.
#include "text/utf_codec.h"

#include <cstring>

#include "text/utf_codec_simd.h"

namespace kx {
namespace detail {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// After a SIMD step stops, the portable code converts at least this much
// before the next step is tried, so text the steps cannot take (invalid
// bytes, characters beyond U+FFFF) costs one try per stretch, not per unit.
constexpr size_t kPortableStretch = 16;

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the sequence at s (s < end). Returns the bytes it takes: the whole
// sequence, or its maximal subpart when invalid (then *cp is U+FFFD).
inline size_t DecodeSequence(const unsigned char* s, const unsigned char* end, uint32_t* cp) {
  const unsigned c = s[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  const size_t available = static_cast<size_t>(end - s);
  *cp = kReplacement;
  if (c >= 0xC2 && c <= 0xDF) {
    if (available < 2 || !IsContinuation(s[1])) return 1;
    *cp = ((c & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    // The second byte's range excludes overlong forms (E0) and surrogates (ED).
    const unsigned low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = c == 0xED ? 0x9F : 0xBF;
    if (available < 2 || s[1] < low || s[1] > high) return 1;
    if (available < 3 || !IsContinuation(s[2])) return 2;
    *cp = ((c & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // Overlong forms (F0) and values above U+10FFFF (F4) end at the second byte.
    const unsigned low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned high = c == 0xF4 ? 0x8F : 0xBF;
    if (available < 2 || s[1] < low || s[1] > high) return 1;
    if (available < 3 || !IsContinuation(s[2])) return 2;
    if (available < 4 || !IsContinuation(s[3])) return 3;
    *cp = ((c & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    return 4;
  }
  return 1;  // 80..C1, F5..FF start no sequence
}

inline bool Ascii8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return (v & 0x8080808080808080ull) == 0;
}

// Portable decoding until `limit` (at most `end`) or until the next character
// does not fit; a character that starts before `limit` is taken whole.
template <class Unit>
void DecodePortable(const unsigned char*& s, const unsigned char* limit, const unsigned char* end,
                    Unit*& o, Unit* out_end) {
  while (s < limit) {
    if (end - s >= 8 && out_end - o >= 8 && Ascii8(s)) {
      for (int i = 0; i < 8; ++i) o[i] = static_cast<Unit>(s[i]);
      s += 8;
      o += 8;
      continue;
    }
    uint32_t cp;
    const size_t used = DecodeSequence(s, end, &cp);
    if (size_t(out_end - o) < UnitsOf<Unit>(cp)) return;
    o += EncodeUnits(cp, o);
    s += used;
  }
}

// Decodes [s, end) into [o, out_end) until the input ends or the next
// character does not fit.
template <class Unit>
void Decode(const unsigned char*& s, const unsigned char* end, Unit*& o, Unit* out_end,
            SimdLevel level) {
  const Utf8DecodeBulk<Unit> bulk = Utf8DecodeBulkFor<Unit>(level);
  if (!bulk) {
    DecodePortable(s, end, end, o, out_end);
    return;
  }
  while (s < end) {
    bulk(&s, end, &o, out_end);
    const unsigned char* limit = end - s > static_cast<ptrdiff_t>(kPortableStretch)
                                     ? s + kPortableStretch
                                     : end;
    DecodePortable(s, limit, end, o, out_end);
    if (s < limit) return;  // no room for the next character
  }
}

// The level a caller asked for, never above what the processor runs.
SimdLevel Usable(SimdLevel level) {
  const SimdLevel best = BestSimdLevel();
  return static_cast<int>(level) < static_cast<int>(best) ? level : best;
}

template <class Unit>
size_t ToUnits(const char* src, size_t n, Unit* out, size_t capacity, SimdLevel level) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  const unsigned char* end = s + n;
  Unit* o = out;
  Decode(s, end, o, out + capacity, Usable(level));
  return s == end ? static_cast<size_t>(o - out) : kNoRoom;
}

template <class Unit>
size_t ToUnitsLength(const char* src, size_t n, SimdLevel level) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  const unsigned char* end = s + n;
  level = Usable(level);
  Unit scratch[512];
  size_t total = 0;
  while (s < end) {
    Unit* o = scratch;
    Decode(s, end, o, scratch + 512, level);
    total += static_cast<size_t>(o - scratch);
  }
  return total;
}

// The code point at s[0] (and s[1] for a surrogate pair of 16-bit units), or
// U+FFFD; *used is the units taken.
template <class Unit>
inline uint32_t CodePointAt(const Unit* s, const Unit* end, size_t* used) {
  uint32_t c = static_cast<uint32_t>(s[0]);
  *used = 1;
  if constexpr (sizeof(Unit) == 2) {
    c &= 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && end - s >= 2) {
      const uint32_t low = static_cast<uint32_t>(s[1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        *used = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    return c >= 0xD800 && c <= 0xDFFF ? kReplacement : c;
  } else {
    return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c;
  }
}

inline size_t Utf8Bytes(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of a code point (valid, at most U+10FFFF).
inline unsigned char* PutUtf8(uint32_t cp, unsigned char* o) {
  if (cp < 0x80) {
    *o++ = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
    *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
    *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
    *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  return o;
}

template <class Unit>
void EncodePortable(const Unit*& s, const Unit* limit, const Unit* end, unsigned char*& o,
                    unsigned char* out_end) {
  while (s < limit) {
    const uint32_t first = static_cast<uint32_t>(*s);
    if (first < 0x80) {
      if (o == out_end) return;
      *o++ = static_cast<unsigned char>(first);
      ++s;
      continue;
    }
    size_t used;
    const uint32_t cp = CodePointAt(s, end, &used);
    if (static_cast<size_t>(out_end - o) < Utf8Bytes(cp)) return;
    o = PutUtf8(cp, o);
    s += used;
  }
}

template <class Unit>
void Encode(const Unit*& s, const Unit* end, unsigned char*& o, unsigned char* out_end,
            SimdLevel level) {
  const Utf8EncodeBulk<Unit> bulk = Utf8EncodeBulkFor<Unit>(level);
  if (!bulk) {
    EncodePortable(s, end, end, o, out_end);
    return;
  }
  while (s < end) {
    bulk(&s, end, &o, out_end);
    const Unit* limit = end - s > static_cast<ptrdiff_t>(kPortableStretch) ? s + kPortableStretch
                                                                            : end;
    EncodePortable(s, limit, end, o, out_end);
    if (s < limit) return;  // no room for the next character
  }
}

template <class Unit>
size_t FromUnits(const Unit* src, size_t n, char* out, size_t capacity, SimdLevel level) {
  const Unit* s = src;
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  Encode(s, src + n, o, o + capacity, Usable(level));
  return s == src + n ? static_cast<size_t>(reinterpret_cast<char*>(o) - out) : kNoRoom;
}

template <class Unit>
size_t FromUnitsLength(const Unit* src, size_t n, SimdLevel level) {
  if constexpr (sizeof(Unit) == 4) {
    if (const Utf8Length32<Unit> bulk = Utf8Length32For<Unit>(Usable(level))) return bulk(src, n);
  }
  size_t total = 0;
  for (size_t i = 0; i < n;) {
    size_t used;
    total += Utf8Bytes(CodePointAt(src + i, src + n, &used));
    i += used;
  }
  return total;
}

}  // namespace

SimdLevel BestSimdLevel() {
  static const SimdLevel level = DetectSimdLevel();
  return level;
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx512: return "avx512";
    case SimdLevel::kAvx2: return "avx2";
    case SimdLevel::kSsse3: return "ssse3";
    case SimdLevel::kSse2: return "sse2";
    default: return "portable";
  }
}

size_t Utf8ToWide(const char* src, size_t n, wchar_t* out, size_t capacity, SimdLevel level) {
  return ToUnits(src, n, out, capacity, level);
}

size_t Utf8ToUtf16(const char* src, size_t n, char16_t* out, size_t capacity, SimdLevel level) {
  return ToUnits(src, n, out, capacity, level);
}

size_t Utf8ToWideLength(const char* src, size_t n, SimdLevel level) {
  return ToUnitsLength<wchar_t>(src, n, level);
}

size_t Utf8ToUtf16Length(const char* src, size_t n, SimdLevel level) {
  return ToUnitsLength<char16_t>(src, n, level);
}

size_t Utf8CharacterStarts(const char* src, size_t n, SimdLevel level) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  if (const Utf8StartCount bulk = Utf8StartCountFor(Usable(level))) return bulk(s, n);
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += (s[i] & 0xC0) != 0x80;
  return total;
}

size_t WideToUtf8(const wchar_t* src, size_t n, char* out, size_t capacity, SimdLevel level) {
  return FromUnits(src, n, out, capacity, level);
}

size_t Utf16ToUtf8(const char16_t* src, size_t n, char* out, size_t capacity, SimdLevel level) {
  return FromUnits(src, n, out, capacity, level);
}

size_t WideToUtf8Length(const wchar_t* src, size_t n, SimdLevel level) {
  return FromUnitsLength(src, n, level);
}

size_t Utf16ToUtf8Length(const char16_t* src, size_t n, SimdLevel level) {
  return FromUnitsLength(src, n, level);
}

size_t WideAsciiPrefixToUtf8(const wchar_t* src, size_t n, char* out, SimdLevel level) {
  const wchar_t* s = src;
  const wchar_t* end = src + n;
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  if (const Utf8EncodeBulk<wchar_t> bulk = AsciiEncodeBulkFor<wchar_t>(Usable(level)))
    bulk(&s, end, &o, o + n);
  while (s < end && static_cast<uint32_t>(*s) < 0x80) *o++ = static_cast<unsigned char>(*s++);
  return static_cast<size_t>(s - src);
}

std::string WideToUtf8String(const wchar_t* src, size_t n) {
  std::string out(n * (sizeof(wchar_t) == 2 ? 3 : 4), '\0');
  out.resize(WideToUtf8(src, n, &out[0], out.size()));
  return out;
}

size_t EncodeUtf8Char(uint32_t code_point, unsigned char out[4]) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    code_point = kReplacement;
  return static_cast<size_t>(PutUtf8(code_point, out) - out);
}

void AppendUtf8(uint32_t code_point, std::string* out) {
  unsigned char bytes[4];
  out->append(reinterpret_cast<const char*>(bytes), EncodeUtf8Char(code_point, bytes));
}

void AppendUtf8Form(uint32_t value, std::string* out) {
  if (value > 0x10FFFF) return;
  unsigned char bytes[4];
  const unsigned char* end = PutUtf8(value, bytes);
  out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

size_t Utf16BytesToWide(const unsigned char* bytes, size_t units, bool big_endian,
                        bool stop_at_zero, wchar_t* out, bool* stopped) {
  auto unit_at = [bytes, big_endian](size_t i) -> uint32_t {
    const uint32_t a = bytes[2 * i], b = bytes[2 * i + 1];
    return big_endian ? (a << 8) | b : a | (b << 8);
  };
  if (stopped) *stopped = false;
  size_t k = 0;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit_at(i);
    if (u == 0 && stop_at_zero) {
      if (stopped) *stopped = true;
      break;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        if constexpr (sizeof(wchar_t) == 2) {
          out[k++] = static_cast<wchar_t>(u);
          out[k++] = static_cast<wchar_t>(low);
        } else {
          out[k++] = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        }
        ++i;
        continue;
      }
    }
    out[k++] = static_cast<wchar_t>(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  return k;
}

size_t DecodeUtf8Sequence(const unsigned char* s, const unsigned char* end, uint32_t* code_point) {
  return DecodeSequence(s, end, code_point);
}

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace detail
}  // namespace kx
