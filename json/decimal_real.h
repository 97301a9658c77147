// Reads the value of a decimal number token as the correctly rounded double
// in one pass over its bytes, for the common case: at most 19 significant
// digits and a result in the normal range of double. Any other token (more
// digits, a subnormal or an overflowing result, a form outside
// -?digits[.digits][(e|E)[+|-]digits]) is left to the caller's general
// conversion, so that a value is never read differently from it.
#pragma once

namespace Json {
namespace detail {

// true with the double nearest the token's value in *value (ties to even), or
// false with *value untouched when the token is not of the common case.
bool ReadCommonReal(const char* begin, const char* end, double* value);

}  // namespace detail
}  // namespace Json
