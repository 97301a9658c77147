// Reads the value of a decimal number token as the correctly rounded double
// in one pass over its bytes, for the common case: at most 19 significant
// digits and a result in the normal range of double. Any other token (more
// digits, a subnormal or an overflowing result, a form outside
// -?digits[.digits][(e|E)[+|-]digits]) is left to the caller's general
// conversion, so that a value is never read differently from it.
#pragma once

#include <cstdint>
#include <cstring>

namespace Json {
namespace detail {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The number of decimal digits at the start of the eight bytes of `word` (in
// memory order): a byte is none when its high nibble is not 3 or its low one
// is above 9. (A carry out of a byte that is no digit can only reach the
// bytes after it.)
inline int LeadingDigits(uint64_t word) {
  const uint64_t nonDigits =
      ((word & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030) |
      (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030);
  return nonDigits == 0 ? 8 : __builtin_ctzll(nonDigits) / 8;
}
#endif

// The end of the run of decimal digits from `p` (at most `end`), taken eight
// bytes at a time while eight are left.
inline const char* SkipDigits(const char* p, const char* end) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (uint64_t word; end - p >= 8;) {
    std::memcpy(&word, p, sizeof word);
    const int count = LeadingDigits(word);
    p += count;
    if (count != 8) return p;
  }
#endif
  while (p != end && IsDigit(*p)) ++p;
  return p;
}

// A number token of the common case, read in one pass (ScanCommonNumber).
struct CommonNumber {
  bool negative;
  // Digits only, without a point or an exponent: `digits` holds their value
  // (at most 19 significant digits) and `real` is not set.
  bool integer;
  uint64_t digits;
  double real;  // the nearest double (ties to even) when not `integer`
};

// Reads the number token that starts at `begin` (-?digits[.digits][(e|E)
// [+|-]digits]) and returns where it ends, with *number set; nullptr, with
// *number in an unspecified state, when the token is not of the common case
// (no digits, a point or an exponent without digits after it, more than 19
// significant digits, a result that is subnormal or beyond the range of
// double, or a rounding the one-pass reading leaves in doubt). A token that
// is read ends where the reader's lenient number grammar ends it.
const char* ScanCommonNumber(const char* begin, const char* end, CommonNumber* number);

// true with the double nearest `digits` (negated when `negative`) in *value,
// or false with *value untouched when the one-pass reading leaves it in doubt.
bool CommonIntegerAsReal(uint64_t digits, bool negative, double* value);

// true with the double nearest the token's value in *value (ties to even), or
// false with *value untouched when the token is not of the common case.
bool ReadCommonReal(const char* begin, const char* end, double* value);

}  // namespace detail
}  // namespace Json
