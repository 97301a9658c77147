// The text of a number, a boolean or null, written in place: both writers lay
// out each element in room of their own and take its scalar from here.
#pragma once

#include <cstring>

#include "json/text_format.h"
#include "kxkernel/json/value.h"

namespace Json {
namespace detail {

struct ScalarText {
  // Writes null, an integer, a real (with `precision` significant digits)
  // or a boolean at `at`, which has kNumberBufferSize bytes of room, and
  // returns the end of the text; for a value of another type writes nothing
  // and returns `at`.
  static char* Write(const Value& value, int precision, char* at) {
    switch (value.type_) {
      case nullValue:
        std::memcpy(at, "null", 4);
        return at + 4;
      case intValue: {
        const Int v = value.value_.int_;
        return at + FormatUInt(v < 0 ? 0u - UInt(v) : UInt(v), v < 0, at);
      }
      case uintValue:
        return at + FormatUInt(value.value_.uint_, false, at);
      case realValue:
        return at + FormatReal(value.value_.real_, precision, at);
      case booleanValue:
        std::memcpy(at, value.value_.bool_ ? "true" : "false", 5);
        return at + (value.value_.bool_ ? 4 : 5);
      default:
        return at;
    }
  }
};

}  // namespace detail
}  // namespace Json
