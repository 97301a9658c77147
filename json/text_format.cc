// Number formatting and the escape table of the Json writers.
#include "json/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Json {
namespace detail {

namespace {

constexpr size_t kPrintfBuffer = 32;  // the formatting buffer: 31 characters and the terminator

const char* FormatFor(int precision) {
  static const char* const kFixed[] = {"%.1f", "%.2f", "%.3f", "%.4f", "%.5f", "%.6f"};
  if (precision >= 1 && precision <= 6) return kFixed[precision - 1];
  if (precision == 7) return "%.7g";
  return "%#.16g";
}

// The eight decimal digits of `value` (below 10^8), with leading zeros.
void WriteEightDigits(uint32_t value, char* out) {
  uint32_t high = value / 10000, low = value % 10000;
  std::memcpy(out, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kDigitPairs + 2 * (low % 100), 2);
}

bool RoundsBeyondTheLargestDouble(const char* begin, const char* end) {
  double readBack;
  return std::from_chars(begin, end, readBack).ec == std::errc::result_out_of_range;
}

// The 16 significant digits of `magnitude` (finite and above zero),
// correctly rounded with ties to even as printf rounds them, and the decimal
// exponent of the first digit; false when the value lies outside the range
// this way covers (below 1e-7 or from 1e16 on, and subnormals).
//
// The digits are the integer nearest to magnitude * 10^k for the k that
// gives 16 of them. With magnitude = m * 2^q and 10^k = 5^k * 2^k, the
// product m * 5^k (k <= 22) is exact in 128 bits, and the power of two is a
// shift whose lost bits decide the rounding.
bool Digits16(double magnitude, char* digits, int& exponent) {
  static const uint64_t kPowersOf5[] = {1ull,
                                        5ull,
                                        25ull,
                                        125ull,
                                        625ull,
                                        3125ull,
                                        15625ull,
                                        78125ull,
                                        390625ull,
                                        1953125ull,
                                        9765625ull,
                                        48828125ull,
                                        244140625ull,
                                        1220703125ull,
                                        6103515625ull,
                                        30517578125ull,
                                        152587890625ull,
                                        762939453125ull,
                                        3814697265625ull,
                                        19073486328125ull,
                                        95367431640625ull,
                                        476837158203125ull,
                                        2384185791015625ull};
  constexpr uint64_t kLowest = 1000000000000000ull;  // 10^15, the smallest 16-digit integer
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = int(bits >> 52);
  const int binaryExponent = biased - 1023;
  if (biased == 0 || binaryExponent < -30 || binaryExponent > 60) return false;
  const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  const int q = binaryExponent - 52;  // magnitude = m * 2^q
  // floor(log10(2^binaryExponent)): the decimal exponent is this or one more.
  int decimal = (binaryExponent * 78913) >> 18;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = 15 - decimal;
    if (k < 0 || k > 22) return false;
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * kPowersOf5[k];
    const int shift = -(q + k);
    uint64_t n;
    if (shift <= 0) {
      n = uint64_t(product << -shift);  // an integer below 2^64 here
    } else {
      n = uint64_t(product >> shift);
      const unsigned __int128 rest = product - (static_cast<unsigned __int128>(n) << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    }
    if (n < kLowest) {
      --decimal;
    } else if (n > 10 * kLowest) {
      ++decimal;
    } else {
      if (n == 10 * kLowest) {  // rounded up to the next power of ten
        n = kLowest;
        ++decimal;
      }
      WriteEightDigits(uint32_t(n / 100000000), digits);
      WriteEightDigits(uint32_t(n % 100000000), digits + 8);
      exponent = decimal;
      return true;
    }
  }
  return false;
}

// The 16 digits written by Digits16 or taken from to_chars, then 16 zeros,
// so that the layout may copy 16 bytes from any digit on.
struct Digits {
  char of[32];
};

// "%#.16g" of a value with these `digits` and decimal `exponent`, trimmed as
// FormatReal trims: the fixed layout for exponents from -4 to 15 keeps one
// zero after the last significant digit of its fraction (or after the
// point), the scientific one stays whole. The text is followed by a zero.
size_t LayOut16(bool negative, const Digits& digits, int exponent, char* buffer) {
  const char* d = digits.of;
  char* out = buffer;
  *out = '-';
  out += negative;
  if (exponent < -4 || exponent >= 16) {
    *out++ = d[0];
    *out++ = '.';
    std::memcpy(out, d + 1, 16);
    out += 15;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    unsigned magnitude = unsigned(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100) *out++ = char('0' + magnitude / 100);
    *out++ = char('0' + magnitude / 10 % 10);
    *out++ = char('0' + magnitude % 10);
    *out = 0;
    return static_cast<size_t>(out - buffer);
  }
  // The zeros that end the 16 digits: the last digits are the high bytes.
  constexpr uint64_t kZeros = 0x3030303030303030ull;
  uint64_t first, last;
  std::memcpy(&first, d, sizeof first);
  std::memcpy(&last, d + 8, sizeof last);
  first ^= kZeros;
  last ^= kZeros;
  const size_t trailingZeros = last != 0    ? size_t(__builtin_clzll(last)) / 8
                               : first != 0 ? 8 + size_t(__builtin_clzll(first)) / 8
                                            : 16;
  if (exponent >= 0) {
    // The integral digits, the point, and the fraction of 15 - exponent
    // digits, of which the zeros at its end but one are dropped.
    const size_t fraction = static_cast<size_t>(15 - exponent);
    const size_t kept = trailingZeros == 0 && fraction > 0
                            ? fraction
                            : fraction - std::min(trailingZeros, fraction) + 1;
    std::memcpy(out, d, 16);
    out[exponent + 1] = '.';
    std::memcpy(out + exponent + 2, d + exponent + 1, 16);
    out += static_cast<size_t>(exponent) + 2 + kept;
  } else {
    // "0.", the zeros of the exponent and the 16 digits, of which the zeros
    // at their end but one are dropped (the first digit is not zero).
    std::memcpy(out, "0.000000", 8);
    out += 1 - exponent;
    std::memcpy(out, d, 16);
    out += trailingZeros == 0 ? 16 : 17 - trailingZeros;
  }
  *out = 0;
  return static_cast<size_t>(out - buffer);
}

// "%#.16g" without printf, trimmed as FormatReal trims: the digits come from
// Digits16 where it covers the value, otherwise from to_chars, which gives
// the 16 correctly rounded significant digits and the exponent.
size_t FormatGeneral16(double value, char* buffer) {
  Digits digits;
  std::memset(digits.of, '0', sizeof digits.of);
  int exponent = 0;
  if (value == 0 || Digits16(std::fabs(value), digits.of, exponent))
    return LayOut16(std::signbit(value), digits, exponent, buffer);
  char scientific[kNumberBufferSize];
  std::to_chars_result r = std::to_chars(scientific, scientific + sizeof scientific, value,
                                         std::chars_format::scientific, 15);
  const char* p = scientific;
  const bool negative = *p == '-';
  p += negative;
  digits.of[0] = *p++;
  ++p;  // the point
  std::memcpy(digits.of + 1, p, 15);
  p += 15;
  ++p;  // 'e'
  bool negativeExponent = *p++ == '-';
  for (; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;
  if (exponent == 308 && RoundsBeyondTheLargestDouble(scientific, r.ptr)) {
    // The four largest finite magnitudes round up to 16 digits beyond the
    // range of double; their 17 digits read back as the value itself.
    r = std::to_chars(scientific, scientific + sizeof scientific, value,
                      std::chars_format::scientific, 16);
    size_t length = static_cast<size_t>(r.ptr - scientific);
    std::memcpy(buffer, scientific, length);
    buffer[length] = 0;
    return length;
  }
  return LayOut16(negative, digits, exponent, buffer);
}

size_t FormatUntrimmed(double value, int precision, char* buffer) {
  if (!std::isfinite(value)) {
    // The C library's own texts: inf, -inf, nan, -nan.
    int n = std::snprintf(buffer, kPrintfBuffer, FormatFor(precision), value);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (precision >= 1 && precision <= 6) {
    std::to_chars_result r = std::to_chars(buffer, buffer + kNumberBufferSize, value,
                                           std::chars_format::fixed, precision);
    size_t length = r.ec == std::errc() ? static_cast<size_t>(r.ptr - buffer) : kNumberBufferSize;
    // A fixed-point text that does not fit the formatting buffer is not cut:
    // it is given in the general form instead.
    if (length < kPrintfBuffer) return length;
    return FormatGeneral16(value, buffer);
  }
  if (precision == 7) {
    std::to_chars_result r =
        std::to_chars(buffer, buffer + kNumberBufferSize, value, std::chars_format::general, 7);
    return static_cast<size_t>(r.ptr - buffer);
  }
  return FormatGeneral16(value, buffer);
}

}  // namespace

size_t FormatReal(double value, int precision, char* buffer) {
  // The general form comes trimmed.
  if (std::isfinite(value) && (precision < 1 || precision > 7))
    return FormatGeneral16(value, buffer);
  size_t length = FormatUntrimmed(value, precision, buffer);
  // "%#.16g" keeps the point of a 16-digit integral value ("1234567890123456."),
  // which JSON readers refuse: a zero after it makes it a JSON number.
  if (length > 0 && buffer[length - 1] == '.') buffer[length++] = '0';
  buffer[length] = 0;
  // Trailing zeros after the point are cut down to one; a run of zeros that
  // belongs to the integral part or to an exponent stays.
  if (length == 0 || buffer[length - 1] != '0') return length;
  char* ch = buffer + length - 1;
  while (ch > buffer && *ch == '0') --ch;
  char* lastNonZero = ch;
  while (ch >= buffer) {
    if (*ch >= '0' && *ch <= '9') {
      --ch;
      continue;
    }
    if (*ch == '.') {
      lastNonZero[2] = 0;
      return static_cast<size_t>(lastNonZero + 2 - buffer);
    }
    return length;
  }
  return length;
}

}  // namespace detail
}  // namespace Json
