// Number formatting and the escape table of the Json writers.
#include "json/text_format.h"

#include <charconv>
#include <cmath>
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

bool RoundsBeyondTheLargestDouble(const char* begin, const char* end) {
  double readBack;
  return std::from_chars(begin, end, readBack).ec == std::errc::result_out_of_range;
}

// "%#.16g" without printf: to_chars gives the 16 correctly rounded significant
// digits and the exponent; the layout is then chosen as %g chooses it.
size_t FormatGeneral16(double value, char* buffer) {
  char scientific[kNumberBufferSize];
  std::to_chars_result r = std::to_chars(scientific, scientific + sizeof scientific, value,
                                         std::chars_format::scientific, 15);
  const char* p = scientific;
  char* out = buffer;
  if (*p == '-') *out++ = *p++;
  char digits[16];
  digits[0] = *p++;
  ++p;  // the point
  std::memcpy(digits + 1, p, 15);
  p += 15;
  ++p;  // 'e'
  bool negativeExponent = *p++ == '-';
  int exponent = 0;
  for (; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;
  if (exponent == 308 && RoundsBeyondTheLargestDouble(scientific, r.ptr)) {
    // The four largest finite magnitudes round up to 16 digits beyond the
    // range of double; their 17 digits read back as the value itself.
    r = std::to_chars(scientific, scientific + sizeof scientific, value,
                      std::chars_format::scientific, 16);
  }
  if (exponent < -4 || exponent >= 16) {
    size_t length = static_cast<size_t>(r.ptr - scientific);
    std::memcpy(buffer, scientific, length);
    return length;
  }
  if (exponent >= 0) {
    std::memcpy(out, digits, static_cast<size_t>(exponent) + 1);
    out += exponent + 1;
    *out++ = '.';
    std::memcpy(out, digits + exponent + 1, static_cast<size_t>(15 - exponent));
    out += 15 - exponent;
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    std::memcpy(out, digits, 16);
    out += 16;
  }
  return static_cast<size_t>(out - buffer);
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

size_t FormatUInt(unsigned int value, bool negative, char* buffer) {
  // The digits are counted first and then written from the last, two at a time.
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  size_t count = 1;
  for (unsigned int rest = value; rest >= 10; rest /= 10) ++count;
  char* out = buffer;
  if (negative) *out++ = '-';
  char* current = out + count;
  *current = 0;
  while (value >= 100) {
    unsigned int pair = value % 100;
    value /= 100;
    current -= 2;
    std::memcpy(current, kPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    current -= 2;
    std::memcpy(current, kPairs + 2 * value, 2);
  } else {
    *--current = static_cast<char>('0' + value);
  }
  return static_cast<size_t>(out + count - buffer);
}

}  // namespace detail
}  // namespace Json
