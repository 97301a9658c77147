// The common-case reading of a decimal number (see decimal_real.h).
//
// A token of at most 19 significant digits is the integer w < 10^19 times
// 10^q. When w and 10^q are both exact doubles (w <= 2^53, |q| <= 22), one
// multiplication or division rounds correctly by itself. Otherwise w, shifted
// to fill 64 bits, is multiplied by a 128-bit approximation of 5^q (its top
// 128 bits, or for q < 0 a reciprocal rounded up); the top bits of the product
// hold the significand, the power of two follows from q and the shift, and
// the product's lower bits tell whether the rounding could be in doubt, in
// which case the caller's general conversion decides.
#include "json/decimal_real.h"

#include <cstdint>
#include <cstring>

namespace Json {
namespace detail {

namespace {

constexpr int kSmallestQ = -342;  // below: zero for any w of 19 digits
constexpr int kLargestQ = 308;    // above: beyond the range of double

// An unsigned integer of up to kLimbs 32-bit limbs, from the lowest up; just
// what the table below is computed with, at compile time.
class BigNumber {
 public:
  static constexpr int kLimbs = 60;  // 1,920 bits: 2^1800 and 5^342 fit
  constexpr explicit BigNumber(uint32_t value) { limbs_[0] = value; }
  static constexpr BigNumber PowerOfTwo(int exponent) {
    BigNumber n(0);
    n.count_ = exponent / 32 + 1;
    n.limbs_[exponent / 32] = uint32_t(1) << (exponent % 32);
    return n;
  }
  constexpr void multiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < count_; ++i) {
      uint64_t product = uint64_t(limbs_[i]) * factor + carry;
      limbs_[i] = uint32_t(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[count_++] = uint32_t(carry);
  }
  constexpr void divideBy(uint32_t divisor) {  // rounds down
    uint64_t remainder = 0;
    for (int i = count_; i-- > 0;) {
      uint64_t part = (remainder << 32) | limbs_[i];
      limbs_[i] = uint32_t(part / divisor);
      remainder = part % divisor;
    }
    trim();
  }
  constexpr void addOne() {
    for (int i = 0; i < count_; ++i)
      if (++limbs_[i] != 0) return;
    limbs_[count_++] = 1;
  }
  constexpr int bitLength() const {
    uint32_t top = limbs_[count_ - 1];
    int bits = 0;
    for (; top != 0; top >>= 1) ++bits;
    return (count_ - 1) * 32 + bits;
  }
  // The bits from `low` up (a shift to the right, rounding down).
  constexpr BigNumber shiftedRight(int low) const {
    BigNumber n(0);
    const int skip = low / 32;
    const int bits = low % 32;
    n.count_ = 0;
    for (int i = skip; i < count_; ++i) {
      uint64_t part = limbs_[i] >> bits;
      if (bits != 0 && i + 1 < count_) part |= uint64_t(limbs_[i + 1]) << (32 - bits);
      n.limbs_[n.count_++] = uint32_t(part);
    }
    if (n.count_ == 0) n.count_ = 1;
    n.trim();
    return n;
  }
  // The 128 bits of a number below 2^128, as its high and low halves.
  constexpr uint64_t high64() const { return uint64_t(limbs_[3]) << 32 | limbs_[2]; }
  constexpr uint64_t low64() const { return uint64_t(limbs_[1]) << 32 | limbs_[0]; }

 private:
  constexpr void trim() {
    while (count_ > 1 && limbs_[count_ - 1] == 0) --count_;
  }
  uint32_t limbs_[kLimbs] = {};  // zero above count_
  int count_ = 1;
};

// The 128-bit approximations of 5^q for q from kSmallestQ to kLargestQ: for
// q >= 0 the top 128 bits of 5^q; for q = -k the top 128 bits of
// floor(2^b / 5^k) + 1, with b = z + 127 for k <= 27 and 2z + 128 beyond,
// where 2^z is the least power of two above 5^k.
struct PowersOfFive {
  static constexpr int kCount = kLargestQ - kSmallestQ + 1;
  uint64_t high[kCount] = {};
  uint64_t low[kCount] = {};

  constexpr PowersOfFive() {
    // 5^q upwards, moved up until its top bit is bit 127, or cut to its top 128.
    BigNumber power(1);
    for (int q = 0; q <= kLargestQ; ++q) {
      if (q > 0) power.multiplyBy(5);
      const int bits = power.bitLength();
      const BigNumber top = bits > 128 ? power.shiftedRight(bits - 128) : power;
      uint64_t h = top.high64(), l = top.low64();
      if (bits < 128) {
        const int up = 128 - bits;
        if (up >= 64) {
          h = l << (up - 64);
          l = 0;
        } else {
          h = (h << up) | (up != 0 ? l >> (64 - up) : 0);
          l <<= up;
        }
      }
      high[q - kSmallestQ] = h;
      low[q - kSmallestQ] = l;
    }
    // floor(2^B / 5^k) for one B large enough for every b, divided down by
    // 5 at each step: floor(2^b / 5^k) is its top bits.
    constexpr int kB = 1800;
    BigNumber quotient = BigNumber::PowerOfTwo(kB);
    BigNumber fives(1);
    for (int k = 1; k <= -kSmallestQ; ++k) {
      quotient.divideBy(5);
      fives.multiplyBy(5);
      const int z = fives.bitLength();  // 5^k is no power of two
      const int b = k <= 27 ? z + 127 : 2 * z + 128;
      BigNumber c = quotient.shiftedRight(kB - b);
      c.addOne();
      const int bits = c.bitLength();
      if (bits > 128) c = c.shiftedRight(bits - 128);
      high[-k - kSmallestQ] = c.high64();
      low[-k - kSmallestQ] = c.low64();
    }
  }
};

constexpr PowersOfFive kPowers;

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The bits of the double nearest w * 10^q (w != 0, 64-bit, q in the table's
// range), or false when the product leaves the rounding in doubt or the
// result is not a normal double.
// Inline: its result is read at once, and a call would pass it through memory.
__attribute__((always_inline)) inline bool NearestNormal(uint64_t w, int q, uint64_t* bits) {
  const int leadingZeros = __builtin_clzll(w);
  w <<= leadingZeros;
  const PowersOfFive& powers = kPowers;
  const int index = q - kSmallestQ;
  unsigned __int128 first = static_cast<unsigned __int128>(w) * powers.high[index];
  uint64_t upper = uint64_t(first >> 64);
  uint64_t lower = uint64_t(first);
  // 52 bits of significand, an implicit one and two more to round with: the
  // 9 bits below them all set means the truncated part of 5^q could carry.
  constexpr uint64_t kBelowRounding = 0x1FF;
  if ((upper & kBelowRounding) == kBelowRounding) {
    unsigned __int128 second = static_cast<unsigned __int128>(w) * powers.low[index];
    uint64_t secondUpper = uint64_t(second >> 64);
    lower += secondUpper;
    if (secondUpper > lower) ++upper;
    // Still all ones: the exact product could lie on either side.
    if ((upper & kBelowRounding) == kBelowRounding && lower == ~uint64_t(0)) return false;
  }
  const int upperBit = int(upper >> 63);
  const int shift = upperBit + 9;
  uint64_t mantissa = upper >> shift;
  // floor(q * log2(10)) + 63, as a fixed-point product.
  const int powerOfQ = ((152170 + 65536) * q >> 16) + 63;
  int power2 = powerOfQ + upperBit - leadingZeros + 1023;
  if (power2 <= 0) return false;  // subnormal
  // Exactly halfway between two doubles (only possible where 5^q is exact):
  // ties go to the even one.
  if (lower <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == upper)
    mantissa &= ~uint64_t(1);
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= (uint64_t(2) << 52)) {
    mantissa = uint64_t(1) << 52;
    ++power2;
  }
  mantissa &= ~(uint64_t(1) << 52);
  if (power2 >= 0x7FF) return false;  // beyond the range of double
  *bits = mantissa | (uint64_t(power2) << 52);
  return true;
}

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The value of the first `count` (1 to 8) digits of `word`: they are moved
// to the top (the most significant digits) with zeros below them, and the
// eight digits are added up in pairs, then pairs of pairs, then halves.
inline uint64_t DigitsValue(uint64_t word, int count) {
  uint64_t v = (word - 0x3030303030303030) << (8 * (8 - count));
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FF) * (100 + (uint64_t(1000000) << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (uint64_t(10000) << 32)))) >>
      32;
  return uint32_t(v);
}
#endif

// Reads the digits from `p` into w (w = w * 10 + digit each); returns the end.
// While eight bytes are left they are taken a word at a time: the whole
// words of digits, then the digits at the start of the next word.
inline const char* TakeDigits(const char* p, const char* end, uint64_t& w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const int count = LeadingDigits(word);
    if (count != 0) w = w * kPowersOfTen[count] + DigitsValue(word, count);
    p += count;
    if (count != 8) return p;
  }
#endif
  for (; p != end && IsDigit(*p); ++p) w = w * 10 + unsigned(*p - '0');
  return p;
}

// The double nearest w * 10^q, negated when `negative`; false when the
// one-pass reading leaves it in doubt or it is not a normal double (or zero).
inline bool Nearest(uint64_t w, int q, bool negative, double* value) {
  double result;
  if (w == 0) {
    result = 0.0;
  } else if (q < kSmallestQ || q > kLargestQ) {
    return false;
  } else if (w <= (uint64_t(1) << 53) && q >= -22 && q <= 22) {
    result = double(w);
    result = q < 0 ? result / kExactPowersOfTen[-q] : result * kExactPowersOfTen[q];
  } else {
    uint64_t bits;
    if (!NearestNormal(w, q, &bits)) return false;
    std::memcpy(&result, &bits, sizeof result);
  }
  *value = negative ? -result : result;
  return true;
}

}  // namespace

const char* ScanCommonNumber(const char* p, const char* end, CommonNumber* number) {
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const first = p;
  uint64_t w = 0;
  p = TakeDigits(p, end, w);
  if (p == first) return nullptr;
  long digits = long(p - first);
  int q = 0;
  const bool fraction = p != end && *p == '.';
  if (fraction) {
    const char* fractionDigits = ++p;
    p = TakeDigits(p, end, w);
    if (p == fractionDigits) return nullptr;
    q = -int(p - fractionDigits);
    digits += long(p - fractionDigits);
  }
  if (digits > 19) {
    // w holds the significant digits only: the leading zeros added nothing.
    long leading = 0;
    for (const char* z = first; z != p && (*z == '0' || *z == '.'); ++z) leading += *z == '0';
    if (digits - leading > 19) return nullptr;
  }
  number->negative = negative;
  const bool exponent = p != end && (*p == 'e' || *p == 'E');
  if (!fraction && !exponent) {
    number->integer = true;
    number->digits = w;
    return p;
  }
  if (exponent) {
    ++p;
    const bool negativeExponent = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* exponentDigits = p;
    int e = 0;
    for (; p != end && IsDigit(*p); ++p)
      if (e < 100000) e = e * 10 + (*p - '0');
    if (p == exponentDigits) return nullptr;
    q += negativeExponent ? -e : e;
  }
  number->integer = false;
  number->digits = w;
  if (!Nearest(w, q, negative, &number->real)) return nullptr;
  return p;
}

bool CommonIntegerAsReal(uint64_t digits, bool negative, double* value) {
  return Nearest(digits, 0, negative, value);
}

bool ReadCommonReal(const char* begin, const char* end, double* value) {
  CommonNumber number;
  if (ScanCommonNumber(begin, end, &number) != end) return false;
  if (number.integer) return CommonIntegerAsReal(number.digits, number.negative, value);
  *value = number.real;
  return true;
}

}  // namespace detail
}  // namespace Json
