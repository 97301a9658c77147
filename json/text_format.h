// The pieces of text that every Json writer emits: integers, reals and
// escaped texts. Escaping appends straight into the writer's sink, so a long
// text is never copied first.
//
// A Sink has append(const char*, size_t) and put(char).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Json {
namespace detail {

// Room for every text FormatReal and FormatUInt produce.
constexpr size_t kNumberBufferSize = 64;

// The text of valueToString(double, int) into `buffer`; returns its length.
size_t FormatReal(double value, int precision, char* buffer);

// The two digits of 0 to 99, one pair after another.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of `value` (1 for 0): the bit length gives
// the count or one more, and one comparison decides.
inline size_t DecimalDigits(uint32_t value) {
  static constexpr uint32_t kTens[] = {0,       10,       100,       1000,      10000,
                                       100000,  1000000,  10000000,  100000000, 1000000000};
  const unsigned guess = unsigned(32 - __builtin_clz(value | 1)) * 1233 >> 12;
  return guess + 1 - size_t(value < kTens[guess]);
}

// Decimal digits of `value`, with a leading '-' when `negative`, and a zero
// byte after them; returns the length written into `buffer` (the zero
// byte not counted). The digits are written from the last, two at a time.
inline size_t FormatUInt(uint32_t value, bool negative, char* buffer) {
  *buffer = '-';
  const size_t length = size_t(negative) + DecimalDigits(value);
  char* current = buffer + length;
  *current = 0;
  while (value >= 100) {
    const uint32_t pair = value % 100;
    value /= 100;
    current -= 2;
    std::memcpy(current, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10)
    std::memcpy(current - 2, kDigitPairs + 2 * value, 2);
  else
    current[-1] = char('0' + value);
  return length;
}

// The escape of each byte: 0 for a byte copied unchanged, 'u' for "\u00XX",
// or the letter of a two-character escape (\" \\ \b \f \n \r \t).
struct EscapeTable {
  char of[256];
  constexpr EscapeTable() : of() {
    for (int c = 1; c < 0x20; ++c) of[c] = 'u';
    of[0x08] = 'b';
    of[0x09] = 't';
    of[0x0A] = 'n';
    of[0x0C] = 'f';
    of[0x0D] = 'r';
    of[static_cast<unsigned char>('"')] = '"';
    of[static_cast<unsigned char>('\\')] = '\\';
  }
};
inline constexpr EscapeTable kEscapes{};

inline bool NeedsEscape(unsigned char c) { return kEscapes.of[c] != 0; }

// The high bit of each of the eight bytes of `word` that needs an escape:
// below 0x20 (a zero byte too), '"' or '\\'. Whether there is one is exact,
// and so is the lowest bit; a bit above a match may be set by its borrow.
inline uint64_t EscapableBytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto zeros = [](uint64_t v) { return (v - kOnes) & ~v; };
  uint64_t control = (word - 0x20 * kOnes) & ~word;
  return (control | zeros(word ^ (0x22 * kOnes)) | zeros(word ^ (0x5C * kOnes))) & kHigh;
}

// Whether one of the eight bytes of `word` needs an escape.
inline bool HasEscapable(uint64_t word) { return EscapableBytes(word) != 0; }

// The position (0 to 7) of the first byte of `word`, in memory order, that
// needs an escape or is zero; 8 when there is none.
inline size_t FirstEscapable(uint64_t word) {
  const uint64_t found = EscapableBytes(word);
  return found != 0 ? size_t(__builtin_ctzll(found)) / 8 : 8;
}

// The length of the run of bytes at `bytes` (16 of which may be read) that
// ends at the first one that is zero or needs an escape; 16 when none does.
// A name kept inside its key (followed by zeros) is plain when the byte
// that ends the run is its zero.
inline size_t PlainRunIn16(const char* bytes) {
  uint64_t low, high;
  std::memcpy(&low, bytes, sizeof low);
  std::memcpy(&high, bytes + 8, sizeof high);
  const size_t length = FirstEscapable(low);
  return length == 8 ? 8 + FirstEscapable(high) : length;
}

// Appends the `length` bytes of `text` with JSON escapes: runs of plain bytes
// go out in one piece, and the runs are found eight bytes at a time.
template <class Sink>
void AppendEscaped(Sink& sink, const char* text, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  const char* p = text;
  const char* end = text + length;
  const char* run = text;
  while (true) {
    for (uint64_t word; end - p >= 8; p += 8) {
      std::memcpy(&word, p, sizeof word);
      if (HasEscapable(word)) break;
    }
    while (p != end && !NeedsEscape(static_cast<unsigned char>(*p))) ++p;
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (p != run) sink.append(run, static_cast<size_t>(p - run));
    run = ++p;
    char escape = kEscapes.of[c];
    if (escape == 'u') {
      char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      sink.append(unicode, 6);
    } else {
      char pair[2] = {'\\', escape};
      sink.append(pair, 2);
    }
  }
  if (p != run) sink.append(run, static_cast<size_t>(p - run));
}

// Appends the zero-terminated `text` with JSON escapes.
template <class Sink>
void AppendEscaped(Sink& sink, const char* text) {
  AppendEscaped(sink, text, std::strlen(text));
}

// Sink that appends to a std::string.
struct StringSink {
  std::string& text;
  void append(const char* data, size_t size) { text.append(data, size); }
  void put(char c) { text.push_back(c); }
};

}  // namespace detail
}  // namespace Json
