// The free formatting functions of the Json writers.
#include <ostream>
#include <string>

#include "json/text_format.h"
#include "kxkernel/json/writer.h"

namespace Json {

// Turns single values into JSON text and streams whole ones. Each number overload lets a detail
// formatter fill a stack buffer, then builds the string from the length it returns, so no
// terminator is needed. The two text functions share AppendEscaped through a StringSink, and the
// stream operator hands its work to a StyledStreamWriter.
std::string valueToString(Int value) {
  char buffer[detail::kNumberBufferSize];
  // Negated as unsigned, so that minInt has a positive counterpart.
  UInt magnitude = value < 0 ? 0u - UInt(value) : UInt(value);
  return std::string(buffer, detail::FormatUInt(magnitude, value < 0, buffer));
}

std::string valueToString(UInt value) {
  char buffer[detail::kNumberBufferSize];
  return std::string(buffer, detail::FormatUInt(value, false, buffer));
}

std::string valueToString(bool value) { return value ? "true" : "false"; }

std::string valueToString(double value, int precision) {
  char buffer[detail::kNumberBufferSize];
  return std::string(buffer, detail::FormatReal(value, precision, buffer));
}

std::string valueToQuotedString(const char* value) {
  std::string result;
  detail::StringSink sink{result};
  sink.put('"');
  if (value != nullptr) detail::AppendEscaped(sink, value);
  sink.put('"');
  return result;
}

// Puts no quotes around the result on either path, unlike valueToQuotedString, and null gives an
// empty string instead of a quoted one.
std::string valueToFastQuotedString(const char* value) {
  if (value == nullptr) return std::string();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
  while (*p != 0 && !detail::NeedsEscape(*p)) ++p;
  // Nothing to escape: the text as it is.
  if (*p == 0) return std::string(value, reinterpret_cast<const char*>(p));
  std::string result;
  // Only a starting capacity; the string still grows if the escapes need more.
  result.reserve(2 * std::char_traits<char>::length(value) + 3);
  detail::StringSink sink{result};
  detail::AppendEscaped(sink, value);
  return result;
}

std::ostream& operator<<(std::ostream& out, const Value& root) {
  StyledStreamWriter writer;
  writer.write(out, root);
  return out;
}

}  // namespace Json
