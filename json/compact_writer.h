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
    switch (value.type()) {
      case nullValue:
        sink_.append("null", 4);
        break;
      case intValue: {
        Int v = value.asInt();
        sink_.append(number, FormatUInt(v < 0 ? 0u - UInt(v) : UInt(v), v < 0, number));
        break;
      }
      case uintValue:
        sink_.append(number, FormatUInt(value.asUInt(), false, number));
        break;
      case realValue:
        sink_.append(number, FormatReal(value.asDouble(), doubleLen_, number));
        break;
      case stringValue:
        writeQuoted(value.asCString());
        break;
      case booleanValue:
        if (value.asBool())
          sink_.append("true", 4);
        else
          sink_.append("false", 5);
        break;
      case arrayValue:
        writeArray(value);
        break;
      case objectValue:
        writeObject(value);
        break;
      case fastStringValue:
        if (const char* text = value.asCString()) AppendEscaped(sink_, text);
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
  void writeArray(const Value& value) {
    sink_.put('[');
    UInt next = 0;
    for (Value::const_iterator it = value.begin(); it != value.end(); ++it) {
      for (UInt index = it.index(); next < index; ++next) {
        if (next > 0) sink_.put(',');
        sink_.append("null", 4);
      }
      if (next > 0) sink_.put(',');
      writeValue(*it);
      ++next;
    }
    sink_.put(']');
  }

  // Members in name order, the order of getMemberNames().
  void writeObject(const Value& value) {
    sink_.put('{');
    bool first = true;
    for (Value::const_iterator it = value.begin(); it != value.end(); ++it) {
      if (!first) sink_.put(',');
      first = false;
      writeQuoted(it.memberName());
      if (yamlCompatible_)
        sink_.append(": ", 2);
      else
        sink_.put(':');
      writeValue(*it);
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
  void append(const char* data, size_t size) { out.write(data, static_cast<std::streamsize>(size)); }
  void put(char c) { out.put(c); }
};

}  // namespace detail
}  // namespace Json
