// The indented writers: StyledWriter into a string, StyledStreamWriter into a
// stream. Both run the same layout; they differ in the indentation unit and
// in how a new line starts (see StyledLayout::writeIndent).
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/object_values.h"
#include "json/text_builder.h"
#include "json/text_format.h"
#include "kxkernel/json/writer.h"

namespace Json {

namespace {
constexpr int kRightMargin = 74;
constexpr int kStyledPrecision = 16;
}  // namespace

namespace detail {

// Counts the bytes a pass of the layout writes, and keeps the last of them
// (the layout looks back at it).
struct CountingSink {
  size_t size = 0;
  char lastByte = 0;

  void append(const char* data, size_t length) {
    if (length == 0) return;
    size += length;
    lastByte = data[length - 1];
  }
  void append(const std::string& piece) { append(piece.data(), piece.size()); }
  template <size_t kReadable = 0>
  void appendSmall(const char* data, size_t length) {
    append(data, length);
  }
  void put(char c) {
    ++size;
    lastByte = c;
  }
  char last() const { return lastByte; }
};

// Value lets this class read its storage; the layout itself is a pass over
// the tree into a sink: the text builder, or a counter that tells how long
// the rest of the text will be.
class StyledLayout {
 public:
  template <class Sink>
  class Pass;

 private:
  // An array or object whose elements go on lines of their own, while its
  // elements are written.
  struct Open {
    bool isObject;
    bool started = false;                        // an element has been written
    Value::ObjectValues::Cursor members;  // objects: the members still to write
    std::vector<const Value*> elements;  // arrays: every element, holes as null
    size_t index = 0;                    // arrays: the next element
    const Value* current = nullptr;      // the element written last

    bool atEnd() const { return isObject ? members.atEnd() : index == elements.size(); }
  };
};

template <class Sink>
class StyledLayout::Pass {
 public:
  // `streamStyle`: every line break is followed by the indentation, even when
  // the text already ends a line (the stream writer cannot look back at what
  // it wrote).
  Pass(Sink& out, std::string indentUnit, bool streamStyle, int rightMargin)
      : out_(out),
        indentUnit_(std::move(indentUnit)),
        streamStyle_(streamStyle),
        rightMargin_(rightMargin) {}

  // A pass into `out` that takes up `other` where it stands: the same open
  // containers, indentation and root.
  template <class OtherSink>
  Pass(Sink& out, const Pass<OtherSink>& other)
      : out_(out),
        indentUnit_(other.indentUnit_),
        streamStyle_(other.streamStyle_),
        rightMargin_(other.rightMargin_),
        indentString_(other.indentString_),
        open_(other.open_),
        root_(other.root_) {}

  void writeRoot(const Value& root) {
    root_ = &root;
    writeCommentBeforeValue(root);
    openNode(root);
    writeRest();
  }

 private:
  template <class>
  friend class Pass;


  // Writes the open containers' remaining elements and what follows the
  // root. Depth first with an explicit stack of open containers, so that no
  // depth of a tree built in code exhausts the stack.
  void writeRest() {
    while (!open_.empty()) {
      if constexpr (std::is_same_v<Sink, TextBuilder>) {
        if (out_.wantsTotal()) announceTotal();
      }
      Open& top = open_.back();
      if (top.started) {
        const bool last = top.atEnd();
        if (!last) out_.put(',');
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
        const Value::Member& member = *top.members.next();
        child = &member.value;
        writeCommentBeforeValue(*child);
        writeIndent();
        out_.put('"');
        Value::ObjectValues::AppendName(out_, member.key);
        out_.append("\" : ", 4);
      } else {
        child = top.elements[top.index++];
        writeCommentBeforeValue(*child);
        writeIndent();
      }
      top.current = child;
      openNode(*child);  // may open a container: `top` is not used after it
    }
    writeCommentAfterValueOnSameLine(*root_);
    out_.put('\n');
  }

  // Tells the sink how long the whole text will be: a second pass from here
  // counts the rest.
  void announceTotal() {
    CountingSink counter;
    counter.lastByte = out_.last();
    Pass<CountingSink>(counter, *this).writeRest();
    out_.reserveTotal(out_.written() + counter.size);
  }

  // Writes a scalar or a container that needs no line of its own per
  // element; opens the others for writeValue.
  void openNode(const Value& value) {
    char number[kNumberBufferSize];
    switch (value.type_) {
      case nullValue:
        pushValue("null", 4);
        break;
      case intValue: {
        Int v = value.value_.int_;
        pushNumber(number, FormatUInt(v < 0 ? 0u - UInt(v) : UInt(v), v < 0, number));
        break;
      }
      case uintValue:
        pushNumber(number, FormatUInt(value.value_.uint_, false, number));
        break;
      case realValue:
        pushNumber(number, FormatReal(value.value_.real_, kStyledPrecision, number));
        break;
      case stringValue:
      case fastStringValue: {
        const bool quoted = value.type_ == stringValue;
        if (!addChildValues_) {
          if (quoted) out_.put('"');
          if (value.value_.string_ != nullptr)
            AppendEscaped(out_, value.value_.string_, value.textLength());
          if (quoted) out_.put('"');
          break;
        }
        // A child text is escaped into a scratch text that lives across values.
        scratch_.clear();
        if (quoted) scratch_ += '"';
        StringSink sink{scratch_};
        if (value.value_.string_ != nullptr)
          AppendEscaped(sink, value.value_.string_, value.textLength());
        if (quoted) scratch_ += '"';
        pushValue(scratch_.data(), scratch_.size());
        break;
      }
      case booleanValue:
        if (value.value_.bool_)
          pushValue("true", 4);
        else
          pushValue("false", 5);
        break;
      case arrayValue:
        openArray(value);
        break;
      case objectValue: {
        const Value::ObjectValues& members = *value.value_.map_;
        if (members.empty()) {
          pushValue("{}", 2);
          break;
        }
        writeWithIndent("{");
        indent();
        Open open;
        open.isObject = true;
        open.members = Value::ObjectValues::Cursor(members);
        open_.push_back(std::move(open));
        break;
      }
      default:
        break;
    }
  }

  void openArray(const Value& value) {
    const Value::ObjectValues& stored = *value.value_.map_;
    if (stored.empty()) {
      pushValue("[]", 2);
      return;
    }
    // Every element by index; the holes of a sparse array read as null. The
    // list is kept from array to array: while it is in use only empty arrays
    // come here, and they return above.
    std::vector<const Value*>& elements = elements_;
    elements.clear();
    Value::ObjectValues::Cursor cursor(stored);
    for (const Value::Member* element = cursor.next(); element != nullptr;
         element = cursor.next()) {
      while (elements.size() < element->key.index()) elements.push_back(&Value::null);
      elements.push_back(&element->value);
    }
    size_t size = elements.size();
    if (!isMultilineArray(elements)) {
      out_.append("[ ", 2);
      for (size_t index = 0; index < size; ++index) {
        if (index > 0) out_.append(", ", 2);
        out_.append(childValues_[index]);
      }
      out_.append(" ]", 2);
      return;
    }
    writeWithIndent("[");
    indent();
    if (childCount_ == 0) {
      Open open;
      open.isObject = false;
      open.elements = elements;
      open_.push_back(std::move(open));
      return;
    }
    // Scalars already written into childValues_, each on a line of its own.
    for (size_t index = 0; index < size; ++index) {
      const Value& childValue = *elements[index];
      writeCommentBeforeValue(childValue);
      writeIndent();
      out_.append(childValues_[index]);
      if (index + 1 < size) out_.put(',');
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
    childCount_ = 0;
    for (size_t index = 0; index < size && !isMultiLine; ++index) {
      const Value& childValue = *elements[index];
      isMultiLine = (childValue.type_ == arrayValue || childValue.type_ == objectValue) &&
                    !childValue.value_.map_->empty();
    }
    if (!isMultiLine) {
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

  // The text of a scalar: into the document, or kept as the next child text
  // (the strings of childValues_ are reused from array to array).
  void pushValue(const char* text, size_t length) {
    if (!addChildValues_) {
      out_.append(text, length);
      return;
    }
    if (childCount_ == childValues_.size()) childValues_.emplace_back();
    childValues_[childCount_++].assign(text, length);
  }

  // pushValue for a number's text in a buffer of kNumberBufferSize bytes.
  void pushNumber(const char* text, size_t length) {
    if (addChildValues_) return pushValue(text, length);
    static_assert(kNumberBufferSize >= TextBuilder::kSmallPiece, "the copy stays in the buffer");
    out_.appendSmall(text, length);
  }

  void writeIndent() {
    if (streamStyle_) {
      out_.put('\n');
    } else {
      char last = out_.last();
      if (last == ' ') return;  // already indented
      if (last != '\n' && last != 0) out_.put('\n');
    }
    out_.append(indentString_);
  }

  void writeWithIndent(const char* text) {
    writeIndent();
    out_.append(text, std::strlen(text));
  }

  void indent() { indentString_ += indentUnit_; }
  void unindent() { indentString_.resize(indentString_.size() - indentUnit_.size()); }

  void writeCommentBeforeValue(const Value& root) {
    if (root.comments_ == nullptr || !root.hasComment(commentBefore)) return;
    writeNormalizedEOL(root.getComment(commentBefore));
    out_.put('\n');
  }

  void writeCommentAfterValueOnSameLine(const Value& root) {
    if (root.comments_ == nullptr) return;
    if (root.hasComment(commentAfterOnSameLine)) {
      out_.put(' ');
      writeNormalizedEOL(root.getComment(commentAfterOnSameLine));
    }
    if (root.hasComment(commentAfter)) {
      out_.put('\n');
      writeNormalizedEOL(root.getComment(commentAfter));
      out_.put('\n');
    }
  }

  static bool hasCommentForValue(const Value& value) {
    return value.comments_ != nullptr &&
           (value.hasComment(commentBefore) || value.hasComment(commentAfterOnSameLine) ||
            value.hasComment(commentAfter));
  }

  // Writes `text` with "\r\n" and a lone "\r" turned into "\n".
  void writeNormalizedEOL(const std::string& text) {
    for (size_t i = 0; i < text.length(); ++i) {
      char c = text[i];
      if (c == '\r') {
        if (i + 1 < text.length() && text[i + 1] == '\n') ++i;
        c = '\n';
      }
      out_.put(c);
    }
  }

  Sink& out_;
  const std::string indentUnit_;
  const bool streamStyle_;
  const int rightMargin_;
  std::string indentString_;
  std::vector<std::string> childValues_;
  size_t childCount_ = 0;  // the texts of childValues_ that belong to the current array
  bool addChildValues_ = false;
  std::string scratch_;
  std::vector<const Value*> elements_;  // the elements of the array being laid out
  std::vector<Open> open_;
  const Value* root_ = nullptr;
};

}  // namespace detail

StyledWriter::StyledWriter() : rightMargin_(kRightMargin), indentSize_(3) {}

StyledWriter::~StyledWriter() {}

std::string StyledWriter::write(const Value& root) {
  document_.clear();
  detail::TextBuilder out(document_);
  detail::StyledLayout::Pass<detail::TextBuilder>(out, std::string(size_t(indentSize_), ' '),
                                                 false, rightMargin_)
      .writeRoot(root);
  out.finish();
  // Handed over, not copied: the writer keeps nothing of it.
  return std::move(document_);
}

StyledStreamWriter::StyledStreamWriter(std::string indentation)
    : indentation_(std::move(indentation)), rightMargin_(kRightMargin) {}

StyledStreamWriter::~StyledStreamWriter() {}

void StyledStreamWriter::write(std::ostream& out, const Value& root) {
  std::string document;
  detail::TextBuilder builder(document);
  detail::StyledLayout::Pass<detail::TextBuilder>(builder, indentation_, true, rightMargin_)
      .writeRoot(root);
  builder.finish();
  out << document;
}

}  // namespace Json
