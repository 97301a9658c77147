// The compact layout shared by FastWriter (into a string) and FastWriterFile
// (into a stream): one procedure, so both give the same bytes.
#pragma once

#include <ostream>
#include <vector>

#include "json/object_values.h"
#include "json/text_format.h"
#include "kxkernel/json/value.h"

namespace Json {
namespace detail {

// Walks the tree depth first with an explicit stack of open arrays and
// objects, so that no depth of a tree built in code exhausts the stack.
template <class Sink>
class CompactWriter {
 public:
  CompactWriter(Sink& sink, bool yamlCompatible, int doubleLen)
      : sink_(sink), yamlCompatible_(yamlCompatible), doubleLen_(doubleLen) {}

  void writeValue(const Value& root) {
    writeNode(root);
    while (!open_.empty()) {
      Open& top = open_.back();
      const Value::Member* element = top.elements.next();
      if (element == nullptr) {
        sink_.put(top.isObject ? '}' : ']');
        open_.pop_back();
        continue;
      }
      if (top.isObject) {
        // Members in name order, the order of getMemberNames().
        if (top.written++ > 0) sink_.put(',');
        sink_.put('"');
        Value::ObjectValues::AppendName(sink_, element->key);
        sink_.put('"');
        if (yamlCompatible_)
          sink_.append(": ", 2);
        else
          sink_.put(':');
      } else {
        // Elements in index order; the holes of a sparse array read as null.
        for (UInt index = element->key.index(); top.written < index; ++top.written) {
          if (top.written > 0) sink_.put(',');
          sink_.append("null", 4);
        }
        if (top.written++ > 0) sink_.put(',');
      }
      writeNode(element->value);  // may open a container: `top` is not used after it
    }
  }

 private:
  struct Open {
    Value::ObjectValues::Cursor elements;
    UInt written;  // members or array positions written so far
    bool isObject;
  };

  // Writes a scalar, an empty container, or the opening bracket of a
  // container whose elements the loop of writeValue then writes.
  void writeNode(const Value& value) {
    char number[kNumberBufferSize];  // appendSmall may read all of it
    switch (value.type_) {
      case nullValue:
        sink_.append("null", 4);
        break;
      case intValue: {
        Int v = value.value_.int_;
        sink_.appendSmall(number, FormatUInt(v < 0 ? 0u - UInt(v) : UInt(v), v < 0, number));
        break;
      }
      case uintValue:
        sink_.appendSmall(number, FormatUInt(value.value_.uint_, false, number));
        break;
      case realValue:
        sink_.appendSmall(number, FormatReal(value.value_.real_, doubleLen_, number));
        break;
      case stringValue:
        if (value.value_.string_ != nullptr)
          writeQuoted(value.value_.string_, value.textLength());
        else
          sink_.append("\"\"", 2);
        break;
      case booleanValue:
        if (value.value_.bool_)
          sink_.append("true", 4);
        else
          sink_.append("false", 5);
        break;
      case arrayValue:
      case objectValue: {
        const bool isObject = value.type_ == objectValue;
        const Value::ObjectValues& elements = *value.value_.map_;
        sink_.put(isObject ? '{' : '[');
        if (elements.empty())
          sink_.put(isObject ? '}' : ']');
        else
          open_.push_back({Value::ObjectValues::Cursor(elements), 0, isObject});
        break;
      }
      case fastStringValue:
        if (value.value_.string_ != nullptr)
          AppendEscaped(sink_, value.value_.string_, value.textLength());
        break;
      default:
        break;
    }
  }

  void writeQuoted(const char* text, size_t length) {
    sink_.put('"');
    AppendEscaped(sink_, text, length);
    sink_.put('"');
  }

  Sink& sink_;
  bool yamlCompatible_;
  int doubleLen_;
  std::vector<Open> open_;
};

// Sink that inserts every piece into a stream at once.
struct StreamSink {
  std::ostream& out;
  void append(const char* data, size_t size) {
    out.write(data, static_cast<std::streamsize>(size));
  }
  template <size_t kReadable = 0>
  void appendSmall(const char* data, size_t size) {
    append(data, size);
  }
  void put(char c) { out.put(c); }
};

}  // namespace detail
}  // namespace Json
