// The indented writers: StyledWriter into a string, StyledStreamWriter into a
// stream. Both run the same layout; they differ in the indentation unit and
// in how a new line starts (see StyledLayout::Pass::writeIndent).
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/length_estimate.h"
#include "json/object_values.h"
#include "json/scalar_text.h"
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

// The text of an array tried on one line: up to kRoom bytes are kept, the
// rest only counted (such a line is too long anyway).
struct LineSink {
  static constexpr size_t kRoom = 128;
  char data[kRoom];
  size_t size = 0;

  bool fits(size_t length) const { return size + length <= kRoom; }
  void append(const char* text, size_t length) {
    if (fits(length)) std::memcpy(data + size, text, length);
    size += length;
  }
  template <size_t kReadable = 0>
  void appendSmall(const char* text, size_t length) {
    append(text, length);
  }
  void put(char c) {
    if (fits(1)) data[size] = c;
    ++size;
  }
};
static_assert(kRightMargin <= int(LineSink::kRoom), "a line that fits the margin is kept whole");

// Value lets this class read its storage; the layout itself is a pass over
// the tree into a sink: the text builder, or a counter that tells how long
// the rest of the text will be.
class StyledLayout {
 public:
  template <class Sink>
  class Pass;

 private:
  // An array or object whose elements go on lines of their own, while its
  // elements are written. An array's elements are taken by position: a
  // position without a stored element (a hole of a sparse array) reads as
  // null.
  struct Open {
    Value::ObjectValues::Cursor members;     // the stored elements still to write
    const Value::Member* pending = nullptr;  // arrays: the next stored element
    UInt index = 0;                          // arrays: the position written next
    const Value* current = nullptr;          // the element written last
    Value::ElementPosition ahead;            // the next stored element to prefetch
    UInt aheadLeft = 0;                      // the stored elements not prefetched yet
    UInt count = 0;                          // the stored elements
    UInt begun = 0;                          // the elements begun so far
    size_t start = 0;                        // the text's length where it opened
    bool isObject = false;
    bool started = false;  // an element has been written

    // An array ends with its last stored element: holes lie only between them.
    bool atEnd() const { return isObject ? members.atEnd() : pending == nullptr; }
    const Value& nextElement() {
      if (pending->key.index() != index++) return Value::null;
      const Value& element = pending->value;
      pending = members.next();
      return element;
    }
  };

  // A nested container is read from memory as its parent reaches it: the
  // first lines of its block (its header and the first nodes),
  // and of a text, are prefetched kPrefetchAhead stored elements earlier.
  static constexpr UInt kPrefetchAhead = 6;
  static constexpr int kPrefetchLines = 8;

  static void StartPrefetch(Open& open, const Value::ObjectValues& stored) {
    open.ahead = stored.begin();
    open.aheadLeft = stored.size();
    open.count = stored.size();
    for (UInt i = 0; i < kPrefetchAhead; ++i) PrefetchNext(open);
  }

  static void PrefetchNext(Open& open) {
    if (open.aheadLeft == 0) return;
    --open.aheadLeft;
    const Value::ObjectValues& stored = *open.ahead.elements;
    const Value::Member* node = stored.at(open.ahead);
    // The nodes of a container made at once lie in order behind its index:
    // the node as far ahead again is on its way before its type is read
    // (for nodes allocated one by one the hint is merely wasted).
    PrefetchLines(node, kPrefetchAhead * sizeof(Value::Member), 1);
    const Value& value = node->value;
    stored.increment(open.ahead);
    if (value.type_ == arrayValue || value.type_ == objectValue)
      PrefetchLines(value.value_.map_, 0, kPrefetchLines);
    else if ((value.type_ == stringValue || value.type_ == fastStringValue) &&
             value.value_.string_ != nullptr)
      PrefetchLines(value.value_.string_, 0, kPrefetchLines);
  }

  // Calls `visit` with each element of a non-empty array by position, the
  // holes as null, until it returns false; returns whether it never did.
  template <class Visit>
  static bool EachElement(const Value::ObjectValues& stored, Visit visit) {
    Value::ObjectValues::Cursor cursor(stored);
    UInt index = 0;
    for (const Value::Member* element = cursor.next(); element != nullptr;
         element = cursor.next()) {
      for (; index < element->key.index(); ++index)
        if (!visit(Value::null)) return false;
      ++index;
      if (!visit(element->value)) return false;
    }
    return true;
  }

  static bool IsNonEmptyContainer(const Value& value) {
    return (value.type_ == arrayValue || value.type_ == objectValue) && !value.value_.map_->empty();
  }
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
        rightMargin_(rightMargin),
        lineStart_(1, '\n') {
    extendLineStart();
  }

  // A pass into `out` that takes up `other` where it stands: the same open
  // containers, indentation and root.
  template <class OtherSink>
  Pass(Sink& out, const Pass<OtherSink>& other)
      : out_(out),
        indentUnit_(other.indentUnit_),
        streamStyle_(other.streamStyle_),
        rightMargin_(other.rightMargin_),
        lineStart_(other.lineStart_),
        indentLength_(other.indentLength_),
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
      PrefetchNext(top);
      bool commentAfterPrevious = false;
      bool comma = false;  // the comma after the previous element is still to write
      if (top.started) {
        const bool last = top.atEnd();
        commentAfterPrevious = top.current->comments_ != nullptr;
        comma = !last;
        if (commentAfterPrevious) {
          if (comma) out_.put(',');
          comma = false;
          writeCommentAfterValueOnSameLine(*top.current);
        }
        if (last) {
          const bool isObject = top.isObject;
          open_.pop_back();
          unindent();
          writeWithIndent(isObject ? '}' : ']');
          continue;
        }
      }
      top.started = true;
      ++top.begun;
      const Value* child;
      const Value::CZString* name = nullptr;
      if (top.isObject) {
        const Value::Member& member = *top.members.next();
        child = &member.value;
        name = &member.key;
      } else {
        child = &top.nextElement();
      }
      top.current = child;
      Written written = Written::nothing;
      if constexpr (std::is_same_v<Sink, TextBuilder>) {
        if (!commentAfterPrevious && child->comments_ == nullptr)
          written = writeElementAtOnce(comma, name, *child);
      }
      if (written == Written::nothing) {
        if (comma) out_.put(',');
        writeCommentBeforeValue(*child);
        writeIndent();
        if (name != nullptr) writeName(*name);
      }
      // openNode may open a container: `top` is not used after it.
      if (written != Written::element) openNode(*child);
    }
    writeCommentAfterValueOnSameLine(*root_);
    out_.put('\n');
  }

  // Tells the sink how long the whole text will be: an estimate while
  // the sink takes it whole (not cut to a bound), and once an estimate fell
  // short, the exact length: a second pass from here counts the rest.
  void announceTotal() {
    if (!estimated_) {
      estimated_ = out_.reserveEstimate(estimateTotal());
      return;
    }
    CountingSink counter;
    counter.lastByte = out_.last();
    Pass<CountingSink>(counter, *this).writeRest();
    out_.reserveTotal(out_.written() + counter.size);
  }

  // An estimate of the whole text's length from what the open containers
  // wrote so far.
  size_t estimateTotal() const {
    return EstimateWholeLength(out_.written(), open_.size(),
                               [this](size_t i) -> const Open& { return open_[i]; });
  }

  // Writes a scalar or a container that needs no line of its own per
  // element; opens the others for writeRest.
  void openNode(const Value& value) {
    if (value.type_ == arrayValue) return openArray(value);
    if (value.type_ != objectValue) return writeScalar(out_, value);
    const Value::ObjectValues& members = *value.value_.map_;
    if (members.empty()) return out_.append("{}", 2);
    if constexpr (std::is_same_v<Sink, TextBuilder>) {
      if (writeFlatObject(members)) return;
    }
    writeWithIndent('{');
    indent();
    Open open;
    open.start = position();
    open.isObject = true;
    open.members = Value::ObjectValues::Cursor(members);
    StartPrefetch(open, members);
    open_.push_back(open);
  }

  // The count of a number or a quoted text: its length, without writing it.
  // The last byte only matters as a space, a line break or none.
  static void writeScalar(CountingSink& out, const Value& value) {
    switch (value.type_) {
      case intValue: {
        const Int v = value.value_.int_;
        out.size += size_t(v < 0) + DecimalDigits(v < 0 ? 0u - UInt(v) : UInt(v));
        out.lastByte = '0';
        return;
      }
      case uintValue:
        out.size += DecimalDigits(value.value_.uint_);
        out.lastByte = '0';
        return;
      default:
        return writeScalarText(out, value);
    }
  }
  template <class Out>
  static void writeScalar(Out& out, const Value& value) {
    writeScalarText(out, value);
  }

  // Writes a value that is neither an array nor an object, or an empty one.
  template <class Out>
  static void writeScalarText(Out& out, const Value& value) {
    char number[kNumberBufferSize];  // appendSmall may read all of it
    static_assert(kNumberBufferSize >= TextBuilder::kSmallPiece, "the copy stays in the buffer");
    switch (value.type_) {
      case stringValue:
      case fastStringValue: {
        const bool quoted = value.type_ == stringValue;
        if (quoted) out.put('"');
        if (value.value_.string_ != nullptr)
          AppendEscaped(out, value.value_.string_, value.textLength());
        if (quoted) out.put('"');
        break;
      }
      case arrayValue:
        out.append("[]", 2);
        break;
      case objectValue:
        out.append("{}", 2);
        break;
      default:
        out.appendSmall(number,
                        size_t(ScalarText::Write(value, kStyledPrecision, number) - number));
        break;
    }
  }

  // An array goes on one line, "[ 1, 2 ]", when it is short, holds only
  // scalars and empty arrays or objects, none of them commented (a comment
  // would be lost on a single line), and fits the right margin; otherwise
  // each element goes on a line of its own.
  void openArray(const Value& value) {
    const Value::ObjectValues& stored = *value.value_.map_;
    if (stored.empty()) return out_.append("[]", 2);
    // Few enough positions (holes included) and no non-empty container.
    size_t positions = 0;
    if (size_t(stored.size()) * 3 < size_t(rightMargin_) &&
        EachElement(stored, [&](const Value& element) {
          return ++positions * 3 < size_t(rightMargin_) && !IsNonEmptyContainer(element);
        })) {
      LineSink line;
      line.append("[ ", 2);
      bool first = true;
      const bool oneLine = EachElement(stored, [&](const Value& element) {
        if (hasCommentForValue(element)) return false;
        if (!first) line.append(", ", 2);
        first = false;
        writeScalar(line, element);
        return line.size + 2 < size_t(rightMargin_);  // " ]" still to come
      });
      if (oneLine) {
        line.append(" ]", 2);
        return out_.append(line.data, line.size);
      }
    }
    writeWithIndent('[');
    indent();
    Open open;
    open.start = position();
    open.members = Value::ObjectValues::Cursor(stored);
    open.pending = open.members.next();
    StartPrefetch(open, stored);
    open_.push_back(open);
  }

  // Writes an object of at most kFlatMembers members that are scalars or
  // empty containers, none of them commented, in one loop, without opening
  // it for writeRest; returns false, having written nothing, for any other.
  static constexpr UInt kFlatMembers = 8;
  bool writeFlatObject(const Value::ObjectValues& members) {
    if (members.size() > kFlatMembers) return false;
    const Value::Member* flat[kFlatMembers];
    Value::ObjectValues::Cursor cursor(members);
    UInt count = 0;
    for (const Value::Member* member = cursor.next(); member != nullptr; member = cursor.next()) {
      if (member->value.comments_ != nullptr || IsNonEmptyContainer(member->value)) return false;
      flat[count++] = member;
    }
    writeWithIndent('{');
    indent();
    for (UInt i = 0; i < count; ++i) {
      const Value::Member& member = *flat[i];
      const Written written = writeElementAtOnce(i > 0, &member.key, member.value);
      if (written == Written::nothing) {
        if (i > 0) out_.put(',');
        writeIndent();
        writeName(member.key);
      }
      if (written != Written::element) writeScalar(out_, member.value);
    }
    unindent();
    writeWithIndent('}');
    return true;
  }

  size_t position() const { return LengthForEstimate(out_); }

  // What writeElementAtOnce wrote.
  enum class Written { nothing, lineStart, element };

  // Writes the comma after the previous element (with `comma`), starts the
  // line of an element `value`, writes its name when `name` is not null,
  // and a scalar after them: for an element with no comment before it,
  // after the comma or an opening bracket (the text then starts a new line
  // whatever the style), when the indentation is short enough and the
  // string has room; writes nothing otherwise. The line start, a name kept
  // inside its key that needs no escape and a number, a boolean or null go
  // in one piece.
  Written writeElementAtOnce(bool comma, const Value::CZString* name, const Value& value) {
    static constexpr size_t kLineRoom = 32;  // copied from lineStart_ at once
    static constexpr size_t kKeySize = sizeof(Value::CZString);
    const size_t lineLength = 1 + indentLength_;
    if (lineLength > kLineRoom) return Written::nothing;
    char* at = out_.room(1 + kLineRoom + 1 + kKeySize + 4 + kNumberBufferSize);
    if (at == nullptr) return Written::nothing;
    *at = ',';
    at += comma;
    std::memcpy(at, lineStart_.data(), kLineRoom);
    at += lineLength;
    if (name != nullptr) {
      *at++ = '"';
      char* end = Value::ObjectValues::CopyPlainName(*name, at);
      if (end == nullptr) {
        // A longer name, or one that needs an escape, goes to the sink.
        out_.advanceTo(at);
        AppendEscaped(out_, name->c_str(), name->length());
        out_.append("\" : ", 4);
        return Written::lineStart;
      }
      at = end;
      std::memcpy(at, "\" : ", 4);
      at += 4;
    }
    switch (value.type_) {
      case stringValue:
        *at++ = '"';
        out_.advanceTo(at);
        if (value.value_.string_ != nullptr)
          AppendEscaped(out_, value.value_.string_, value.textLength());
        out_.put('"');
        return Written::element;
      case fastStringValue:
      case arrayValue:
      case objectValue:
        out_.advanceTo(at);
        return Written::lineStart;
      default:
        out_.advanceTo(ScalarText::Write(value, kStyledPrecision, at));
        return Written::element;
    }
  }

  // Writes `"name" : `.
  void writeName(const Value::CZString& key) {
    out_.put('"');
    Value::ObjectValues::AppendName(out_, key);
    out_.append("\" : ", 4);
  }

  // Starts the line of an element: a line break and the indentation. The
  // string writer adds no line break where the text already ends a line
  // and nothing after an indentation or a name.
  void writeIndent() {
    const size_t length = 1 + indentLength_;
    if (streamStyle_) return out_.appendSmall(lineStart_.data(), length);
    char last = out_.last();
    if (last == ' ') return;  // already indented
    if (last != '\n' && last != 0) return out_.appendSmall(lineStart_.data(), length);
    out_.appendSmall(lineStart_.data() + 1, length - 1);
  }

  void writeWithIndent(char bracket) {
    writeIndent();
    out_.put(bracket);
  }

  void indent() {
    indentLength_ += indentUnit_.size();
    if (lineStart_.size() < 1 + indentLength_ + TextBuilder::kSmallPiece) extendLineStart();
  }
  void unindent() { indentLength_ -= indentUnit_.size(); }
  // lineStart_ is "\n" and the indentation unit over and over: its first
  // 1 + indentLength_ bytes start a line, and at least kSmallPiece bytes
  // follow them for appendSmall to read. It grows to twice the indentation.
  void extendLineStart() {
    const size_t wanted = 1 + 2 * indentLength_ + TextBuilder::kSmallPiece;
    if (indentUnit_.empty()) return lineStart_.resize(wanted, ' ');
    while (lineStart_.size() < wanted) lineStart_ += indentUnit_;
  }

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
  std::string lineStart_;
  size_t indentLength_ = 0;
  std::vector<Open> open_;
  const Value* root_ = nullptr;
  bool estimated_ = false;  // the sink took an estimate of the length whole
};

}  // namespace detail

StyledWriter::StyledWriter() : rightMargin_(kRightMargin), indentSize_(3) {}

StyledWriter::~StyledWriter() {}

std::string StyledWriter::write(const Value& root) {
  document_.clear();
  detail::TextBuilder out(document_);
  detail::StyledLayout::Pass<detail::TextBuilder>(out, std::string(size_t(indentSize_), ' '), false,
                                                  rightMargin_)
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
