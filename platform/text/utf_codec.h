// The library's one UTF-8 / UTF-16 / UTF-32 codec (internal, both backends).
//
// Every conversion between UTF-8 and wide text goes through these functions:
// the CP_UTF8 side of MultiByteToWideChar/WideCharToMultiByte, the Kx_
// conversions, the file readers, the HTTP, zip and JSON code. They follow
// what Windows does with CP_UTF8:
//   - an invalid UTF-8 sequence becomes one U+FFFD per maximal subpart (the
//     longest prefix of a valid sequence, or one byte when the byte can start
//     none); overlong forms, encoded surrogates (ED A0..BF) and the bytes
//     C0, C1, F5..FF are invalid, and so is a sequence cut off by the end;
//   - a lone surrogate (16-bit units) or a value that is no code point
//     (32-bit units: a surrogate or above U+10FFFF) is encoded as U+FFFD.
// Units are 16-bit (a character above U+FFFF is a surrogate pair) or 32-bit
// (one code point a unit), chosen at compile time by the unit type: `wchar_t`
// has the width of the system, `char16_t` is always 16-bit, so the 16-bit path
// runs and is tested on every system.
//
// Speed: the converters use SSE2, SSSE3, AVX2 or AVX-512 steps, the best level that
// the processor reports (CPUID, read once); `level` lets tests and benchmarks
// run a lower level, down to the portable code, which gives the same results.
// Nothing here keeps state between calls; every function is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx {
namespace detail {

enum class SimdLevel { kPortable = 0, kSse2 = 1, kSsse3 = 2, kAvx2 = 3, kAvx512 = 4 };

// The best level this processor runs (kPortable on other architectures).
SimdLevel BestSimdLevel();
// Display name of a level ("portable", "sse2", "ssse3", "avx2", "avx512").
const char* SimdLevelName(SimdLevel level);

// Returned by the converters below when the output is too small.
constexpr size_t kNoRoom = static_cast<size_t>(-1);

// UTF-8 to units. Converts `n` bytes (a zero byte is a character like any
// other) into `out`, which holds `capacity` units, and returns the units
// written; kNoRoom when they do not fit: then every character that fitted is
// written and the units after it are left as they were. `n` units are always
// enough. The *Length functions return the units the conversion needs.
size_t Utf8ToWide(const char* src, size_t n, wchar_t* out, size_t capacity,
                  SimdLevel level = BestSimdLevel());
size_t Utf8ToUtf16(const char* src, size_t n, char16_t* out, size_t capacity,
                   SimdLevel level = BestSimdLevel());
size_t Utf8ToWideLength(const char* src, size_t n, SimdLevel level = BestSimdLevel());
size_t Utf8ToUtf16Length(const char* src, size_t n, SimdLevel level = BestSimdLevel());

// The bytes of `n` that start a character (all but 80..BF): the units that
// Utf8ToWide gives for valid text where wchar_t is 32-bit, a quick size for a
// first try. Invalid text and surrogate pairs need more (never above `n`).
size_t Utf8CharacterStarts(const char* src, size_t n, SimdLevel level = BestSimdLevel());

// Units to UTF-8, with the same rules for `out` and the result. Three bytes
// a 16-bit unit and four a 32-bit unit are always enough.
size_t WideToUtf8(const wchar_t* src, size_t n, char* out, size_t capacity,
                  SimdLevel level = BestSimdLevel());
size_t Utf16ToUtf8(const char16_t* src, size_t n, char* out, size_t capacity,
                   SimdLevel level = BestSimdLevel());
size_t WideToUtf8Length(const wchar_t* src, size_t n, SimdLevel level = BestSimdLevel());
size_t Utf16ToUtf8Length(const char16_t* src, size_t n, SimdLevel level = BestSimdLevel());

// Copies the ASCII characters at the front of `src` (at most `n`) into `out`
// as bytes and returns how many there were; `out` must hold `n` bytes.
size_t WideAsciiPrefixToUtf8(const wchar_t* src, size_t n, char* out,
                             SimdLevel level = BestSimdLevel());

// The UTF-8 form of a short wide text (names, headers).
std::string WideToUtf8String(const wchar_t* src, size_t n);

// Decodes the one UTF-8 sequence at s (s < end) into *code_point and returns
// the bytes it takes; an invalid sequence gives U+FFFD and the length of its
// maximal subpart, which is always shorter than Utf8SequenceLength of its
// first byte.
size_t DecodeUtf8Sequence(const unsigned char* s, const unsigned char* end, uint32_t* code_point);
// The bytes of a valid sequence that starts with `lead`: 1 for ASCII and for
// bytes that start none (80..C1, F5..FF), else 2, 3 or 4.
size_t Utf8SequenceLength(unsigned char lead);

// The UTF-8 bytes of one code point into `out` (room for 4); a surrogate or
// a value above U+10FFFF gives U+FFFD (EF BF BD). Returns the bytes written.
size_t EncodeUtf8Char(uint32_t code_point, unsigned char out[4]);
// Appends what EncodeUtf8Char gives.
void AppendUtf8(uint32_t code_point, std::string* out);
// Appends the UTF-8 bit pattern of any value up to U+10FFFF, a surrogate
// included (the JSON reader keeps a lone \u escape of one as it is); appends
// nothing for a larger value.
void AppendUtf8Form(uint32_t value, std::string* out);

// The units of one code point (at most U+10FFFF, no surrogate) into `out`
// (room for 2): one unit, or a surrogate pair where Unit is 16-bit
// (UnitsOf tells which). Returns the units written.
template <class Unit>
constexpr size_t UnitsOf(uint32_t code_point) {
  return sizeof(Unit) == 2 && code_point > 0xFFFF ? 2 : 1;
}
template <class Unit>
inline size_t EncodeUnits(uint32_t code_point, Unit* out) {
  if (UnitsOf<Unit>(code_point) == 2) {
    out[0] = static_cast<Unit>(0xD800 + ((code_point - 0x10000) >> 10));
    out[1] = static_cast<Unit>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    return 2;
  }
  out[0] = static_cast<Unit>(code_point);
  return 1;
}

// Decodes UTF-16 given as bytes (little- or big-endian) into wide units:
// `units` whole units from `bytes`. A surrogate pair becomes one character
// (two units where wchar_t is 16-bit), a lone surrogate U+FFFD. With
// `stop_at_zero`, a zero unit ends the text (it is not written) and
// *stopped, when given, tells whether one did. Returns the wide units
// written; `out` must hold `units` of them.
size_t Utf16BytesToWide(const unsigned char* bytes, size_t units, bool big_endian,
                        bool stop_at_zero, wchar_t* out, bool* stopped = nullptr);

}  // namespace detail
}  // namespace kx
