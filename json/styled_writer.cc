// The indented writers: StyledWriter into a string, StyledStreamWriter into a
// stream. Both run the same layout; they differ in the indentation unit and
// in how a new line starts (see StyledLayout::writeIndent).
#include <ostream>
#include <string>
#include <vector>

#include "json/text_format.h"
#include "kxkernel/json/writer.h"

namespace Json {

namespace {
constexpr int kRightMargin = 74;
constexpr int kStyledPrecision = 16;
}  // namespace

namespace detail {

class StyledLayout {
 public:
  // `streamStyle`: every line break is followed by the indentation, even when
  // the text already ends a line (the stream writer cannot look back at what
  // it wrote).
  StyledLayout(std::string& document, std::string indentUnit, bool streamStyle, int rightMargin)
      : document_(document),
        indentUnit_(std::move(indentUnit)),
        streamStyle_(streamStyle),
        rightMargin_(rightMargin) {}

  void writeRoot(const Value& root) {
    writeCommentBeforeValue(root);
    writeValue(root);
    writeCommentAfterValueOnSameLine(root);
    document_ += "\n";
  }

 private:
  // An array or object whose elements go on lines of their own, while its
  // elements are written.
  struct Open {
    bool isObject;
    bool started = false;                          // an element has been written
    Value::ObjectValues::const_iterator member;    // objects: the next member
    Value::ObjectValues::const_iterator memberEnd;
    std::vector<const Value*> elements;            // arrays: every element, holes as null
    size_t index = 0;                              // arrays: the next element
    const Value* current = nullptr;                // the element written last

    bool atEnd() const { return isObject ? member == memberEnd : index == elements.size(); }
  };

  // Depth first with an explicit stack of open containers, so that no depth
  // of a tree built in code exhausts the stack.
  void writeValue(const Value& root) {
    openNode(root);
    while (!open_.empty()) {
      Open& top = open_.back();
      if (top.started) {
        const bool last = top.atEnd();
        if (!last) document_ += ",";
        writeCommentAfterValueOnSameLine(*top.current);
        if (last) {
          const bool isObject = top.isObject;
          open_.pop_back();
          unindent();
          writeWithIndent(isObject ? "}" : "]");
          continue;
        }
      }
      top.started = true;
      const Value* child;
      if (top.isObject) {
        const auto& member = *top.member++;
        child = &member.second;
        writeCommentBeforeValue(*child);
        writeIndent();
        document_ += '"';
        StringSink sink{document_};
        AppendEscaped(sink, member.first.c_str());
        document_ += "\" : ";
      } else {
        child = top.elements[top.index++];
        writeCommentBeforeValue(*child);
        writeIndent();
      }
      top.current = child;
      openNode(*child);  // may open a container: `top` is not used after it
    }
  }

  // Writes a scalar or a container that needs no line of its own per
  // element; opens the others for writeValue.
  void openNode(const Value& value) {
    switch (value.type_) {
      case nullValue:
        pushValue("null");
        break;
      case intValue:
        pushValue(valueToString(value.value_.int_));
        break;
      case uintValue:
        pushValue(valueToString(value.value_.uint_));
        break;
      case realValue:
        pushValue(valueToString(value.value_.real_, kStyledPrecision));
        break;
      case stringValue:
      case fastStringValue: {
        // Escaped into a scratch text that lives across values: no allocation per text.
        const bool quoted = value.type_ == stringValue;
        scratch_.clear();
        if (quoted) scratch_ += '"';
        StringSink sink{scratch_};
        if (value.value_.string_ != nullptr) AppendEscaped(sink, value.value_.string_);
        if (quoted) scratch_ += '"';
        pushValue(scratch_);
        break;
      }
      case booleanValue:
        pushValue(value.value_.bool_ ? "true" : "false");
        break;
      case arrayValue:
        openArray(value);
        break;
      case objectValue: {
        const Value::ObjectValues& members = *value.value_.map_;
        if (members.empty()) {
          pushValue("{}");
          break;
        }
        writeWithIndent("{");
        indent();
        Open open;
        open.isObject = true;
        open.member = members.begin();
        open.memberEnd = members.end();
        open_.push_back(std::move(open));
        break;
      }
      default:
        break;
    }
  }

  void openArray(const Value& value) {
    // Every element by index; the holes of a sparse array read as null.
    std::vector<const Value*> elements;
    elements.reserve(value.value_.map_->size());
    for (const auto& element : *value.value_.map_) {
      while (elements.size() < element.first.index()) elements.push_back(&Value::null);
      elements.push_back(&element.second);
    }
    size_t size = elements.size();
    if (size == 0) {
      pushValue("[]");
      return;
    }
    if (!isMultilineArray(elements)) {
      document_ += "[ ";
      for (size_t index = 0; index < size; ++index) {
        if (index > 0) document_ += ", ";
        document_ += childValues_[index];
      }
      document_ += " ]";
      return;
    }
    writeWithIndent("[");
    indent();
    if (childValues_.empty()) {
      Open open;
      open.isObject = false;
      open.elements = std::move(elements);
      open_.push_back(std::move(open));
      return;
    }
    // Scalars already written into childValues_, each on a line of its own.
    for (size_t index = 0; index < size; ++index) {
      const Value& childValue = *elements[index];
      writeCommentBeforeValue(childValue);
      writeWithIndent(childValues_[index]);
      if (index + 1 < size) document_ += ",";
      writeCommentAfterValueOnSameLine(childValue);
    }
    unindent();
    writeWithIndent("]");
  }

  // An array goes on several lines when it is long, holds a non-empty array
  // or object, has a commented element, or does not fit the right margin. For
  // a short array the texts of its elements are left in childValues_.
  bool isMultilineArray(const std::vector<const Value*>& elements) {
    size_t size = elements.size();
    bool isMultiLine = size * 3 >= size_t(rightMargin_);
    childValues_.clear();
    for (size_t index = 0; index < size && !isMultiLine; ++index) {
      const Value& childValue = *elements[index];
      isMultiLine = (childValue.type_ == arrayValue || childValue.type_ == objectValue) &&
                    !childValue.value_.map_->empty();
    }
    if (!isMultiLine) {
      childValues_.reserve(size);
      addChildValues_ = true;
      size_t lineLength = 4 + (size - 1) * 2;  // "[ " + ", " between elements + " ]"
      for (size_t index = 0; index < size; ++index) {
        // A comment needs a line of its own: it would be lost on a single line.
        if (hasCommentForValue(*elements[index])) isMultiLine = true;
        openNode(*elements[index]);  // a scalar or an empty container: no line of its own
        lineLength += childValues_[index].length();
      }
      addChildValues_ = false;
      isMultiLine = isMultiLine || lineLength >= size_t(rightMargin_);
    }
    return isMultiLine;
  }

  void pushValue(const std::string& value) {
    if (addChildValues_)
      childValues_.push_back(value);
    else
      document_ += value;
  }

  void writeIndent() {
    if (!streamStyle_ && !document_.empty()) {
      char last = document_.back();
      if (last == ' ') return;  // already indented
      if (last != '\n') document_ += '\n';
    } else if (streamStyle_) {
      document_ += '\n';
    }
    document_ += indentString_;
  }

  void writeWithIndent(const std::string& value) {
    writeIndent();
    document_ += value;
  }

  void indent() { indentString_ += indentUnit_; }
  void unindent() { indentString_.resize(indentString_.size() - indentUnit_.size()); }

  void writeCommentBeforeValue(const Value& root) {
    if (root.comments_ == nullptr || !root.hasComment(commentBefore)) return;
    document_ += normalizeEOL(root.getComment(commentBefore));
    document_ += "\n";
  }

  void writeCommentAfterValueOnSameLine(const Value& root) {
    if (root.comments_ == nullptr) return;
    if (root.hasComment(commentAfterOnSameLine))
      document_ += " " + normalizeEOL(root.getComment(commentAfterOnSameLine));
    if (root.hasComment(commentAfter)) {
      document_ += "\n";
      document_ += normalizeEOL(root.getComment(commentAfter));
      document_ += "\n";
    }
  }

  static bool hasCommentForValue(const Value& value) {
    return value.comments_ != nullptr &&
           (value.hasComment(commentBefore) || value.hasComment(commentAfterOnSameLine) ||
            value.hasComment(commentAfter));
  }

  // Turns "\r\n" and a lone "\r" into "\n".
  static std::string normalizeEOL(const std::string& text) {
    std::string normalized;
    normalized.reserve(text.length());
    for (size_t i = 0; i < text.length(); ++i) {
      char c = text[i];
      if (c == '\r') {
        if (i + 1 < text.length() && text[i + 1] == '\n') ++i;
        normalized += '\n';
      } else {
        normalized += c;
      }
    }
    return normalized;
  }

  std::string& document_;
  const std::string indentUnit_;
  const bool streamStyle_;
  const int rightMargin_;
  std::string indentString_;
  std::vector<std::string> childValues_;
  bool addChildValues_ = false;
  std::string scratch_;
  std::vector<Open> open_;
};

}  // namespace detail

StyledWriter::StyledWriter() : rightMargin_(kRightMargin), indentSize_(3) {}

StyledWriter::~StyledWriter() {}

std::string StyledWriter::write(const Value& root) {
  document_.clear();
  detail::StyledLayout(document_, std::string(size_t(indentSize_), ' '), false, rightMargin_)
      .writeRoot(root);
  return document_;
}

StyledStreamWriter::StyledStreamWriter(std::string indentation)
    : indentation_(std::move(indentation)), rightMargin_(kRightMargin) {}

StyledStreamWriter::~StyledStreamWriter() {}

void StyledStreamWriter::write(std::ostream& out, const Value& root) {
  std::string document;
  detail::StyledLayout(document, indentation_, true, rightMargin_).writeRoot(root);
  out << document;
}

}  // namespace Json
