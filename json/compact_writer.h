// The compact layout shared by FastWriter (into a string) and FastWriterFile
// (into a stream): one procedure, so both give the same bytes.
#pragma once

#include <ostream>

#include "json/text_format.h"
#include "kxkernel/json/value.h"

namespace Json {
namespace detail {

template <class Sink>
class CompactWriter {
 public:
  CompactWriter(Sink& sink, bool yamlCompatible, int doubleLen)
      : sink_(sink), yamlCompatible_(yamlCompatible), doubleLen_(doubleLen) {}

  void writeValue(const Value& value) {
    char number[kNumberBufferSize];
    switch (value.type_) {
      case nullValue:
        sink_.append("null", 4);
        break;
      case intValue: {
        Int v = value.value_.int_;
        sink_.append(number, FormatUInt(v < 0 ? 0u - UInt(v) : UInt(v), v < 0, number));
        break;
      }
      case uintValue:
        sink_.append(number, FormatUInt(value.value_.uint_, false, number));
        break;
      case realValue:
        sink_.append(number, FormatReal(value.value_.real_, doubleLen_, number));
        break;
      case stringValue:
        writeQuoted(value.value_.string_);
        break;
      case booleanValue:
        if (value.value_.bool_)
          sink_.append("true", 4);
        else
          sink_.append("false", 5);
        break;
      case arrayValue:
        writeArray(*value.value_.map_);
        break;
      case objectValue:
        writeObject(*value.value_.map_);
        break;
      case fastStringValue:
        if (value.value_.string_ != nullptr) AppendEscaped(sink_, value.value_.string_);
        break;
      default:
        break;
    }
  }

 private:
  void writeQuoted(const char* text) {
    sink_.put('"');
    if (text != nullptr) AppendEscaped(sink_, text);
    sink_.put('"');
  }

  // Elements in index order; the holes of a sparse array read as null.
  void writeArray(const Value::ObjectValues& elements) {
    sink_.put('[');
    UInt next = 0;
    for (const auto& element : elements) {
      for (UInt index = element.first.index(); next < index; ++next) {
        if (next > 0) sink_.put(',');
        sink_.append("null", 4);
      }
      if (next > 0) sink_.put(',');
      writeValue(element.second);
      ++next;
    }
    sink_.put(']');
  }

  // Members in name order, the order of getMemberNames().
  void writeObject(const Value::ObjectValues& members) {
    sink_.put('{');
    bool first = true;
    for (const auto& member : members) {
      if (!first) sink_.put(',');
      first = false;
      writeQuoted(member.first.c_str());
      if (yamlCompatible_)
        sink_.append(": ", 2);
      else
        sink_.put(':');
      writeValue(member.second);
    }
    sink_.put('}');
  }

  Sink& sink_;
  bool yamlCompatible_;
  int doubleLen_;
};

// Sink that inserts every piece into a stream at once.
struct StreamSink {
  std::ostream& out;
  void append(const char* data, size_t size) {
    out.write(data, static_cast<std::streamsize>(size));
  }
  void put(char c) { out.put(c); }
};

}  // namespace detail
}  // namespace Json
