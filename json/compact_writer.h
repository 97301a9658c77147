// The compact layout shared by FastWriter (into a string) and FastWriterFile
// (into a stream): one procedure, so both give the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <type_traits>
#include <vector>

#include "json/length_estimate.h"
#include "json/object_values.h"
#include "json/scalar_text.h"
#include "json/text_builder.h"
#include "json/text_format.h"
#include "kxkernel/json/value.h"

namespace Json {
namespace detail {

// Walks the tree depth first with an explicit stack of open arrays and
// objects, so that no depth of a tree built in code exhausts the stack.
//
// Each element goes to the sink as one piece where it can: the comma, the
// member name with its quotation marks and colon, and a scalar value or the
// brackets of a container are written straight into the sink's room (or,
// where the room ends, into a buffer that is then appended).
//
// The walk waits on memory more than on anything else: a parsed container
// lies apart from its parent, so each nested container costs a cache miss.
// The containers a few elements ahead are therefore fetched in advance.
template <class Sink>
class CompactWriter {
 public:
  CompactWriter(Sink& sink, bool yamlCompatible, int doubleLen)
      : sink_(sink), yamlCompatible_(yamlCompatible), doubleLen_(doubleLen) {}

  void writeValue(const Value& root) {
    const Value::ObjectValues* opened = writeNode(root, startPiece());
    if (opened == nullptr) return;
    Level level(*opened, root.type_ == objectValue, length());
    while (true) {
      if constexpr (std::is_same_v<Sink, TextBuilder>) {
        if (sink_.wantsTotal()) announceTotal(level);
      }
      const Value::Member* element = level.elements.next();
      if (element == nullptr) {
        sink_.put(level.isObject ? '}' : ']');
        if (open_.empty()) return;
        level = open_.back();
        open_.pop_back();
        continue;
      }
      if (const Value::Member* ahead = level.ahead.next()) PrefetchElements(ahead->value);
      if (!level.isObject) {
        // Elements in index order; the holes of a sparse array read as null.
        for (UInt index = element->key.index(); level.written < index; ++level.written) {
          if (level.written > 0) sink_.put(',');
          sink_.append("null", 4);
        }
      }
      ++level.begun;
      Piece piece = startPiece();
      *piece.end = ',';
      piece.end += level.written++ > 0;
      // Members in name order, the order of getMemberNames().
      if (level.isObject) piece = writeName(element->key, piece);
      const Value& value = element->value;
      if ((opened = writeNode(value, piece)) != nullptr) {
        open_.push_back(level);
        level = Level(*opened, value.type_ == objectValue, length());
      }
    }
  }

 private:
  // A container being written.
  struct Level {
    Level(const Value::ObjectValues& of, bool object, size_t textLength)
        : elements(of), ahead(of), start(textLength), count(of.size()), isObject(object) {
      for (int k = 0; k < kAhead; ++k)
        if (const Value::Member* element = ahead.next()) PrefetchElements(element->value);
    }
    Value::ObjectValues::Cursor elements;  // the elements still to write
    Value::ObjectValues::Cursor ahead;     // kAhead elements further on
    size_t start;                          // the text's length where it opened
    UInt count;                            // the stored elements
    UInt begun = 0;                        // the stored elements begun so far
    UInt written = 0;                      // members or array positions written so far
    bool isObject;
  };

  size_t length() const { return LengthForEstimate(sink_); }

  // Gives the builder an estimate of the whole text's length when it asks
  // for one. After an estimate that fell short the string at least doubles
  // at each step, as it would without estimates.
  void announceTotal(const Level& current) {
    const size_t written = sink_.written();
    size_t estimate = EstimateWholeLength(written, open_.size() + 1, [&](size_t i) -> const Level& {
      return i < open_.size() ? open_[i] : current;
    });
    if (estimated_) estimate = std::max(estimate, 2 * written);
    sink_.reserveEstimate(estimate);
    estimated_ = true;
  }

  // How many elements ahead the containers are fetched.
  static constexpr int kAhead = 6;
  // The cache lines fetched of a container: its header and the first nodes
  // (a parsed container has them in one block; 512 bytes hold the header
  // and twelve nodes).
  static constexpr int kLinesFetched = 8;

  // The lines past the header may lie beyond the container's block: a hint
  // only (see PrefetchLines).
  static void PrefetchElements(const Value& value) {
    if (value.type_ == arrayValue || value.type_ == objectValue)
      PrefetchLines(value.value_.map_, 0, kLinesFetched);
  }

  // The bytes of an element put together at once: a comma, a member name
  // kept inside its key (at most 14 bytes, of which 16 are copied), the
  // quotation marks and separator, and a number (kNumberBufferSize).
  static constexpr size_t kPieceSize = 1 + 1 + 16 + 3 + kNumberBufferSize;

  // A piece is written straight into the sink's room when it has enough,
  // or else into pieceBuffer_ and appended from there.
  struct Piece {
    char* begin;
    char* end;
  };
  Piece startPiece() {
    char* room = sink_.room(kPieceSize);
    if (room == nullptr) room = pieceBuffer_;
    return {room, room};
  }
  void finishPiece(Piece piece) {
    if (piece.begin == pieceBuffer_)
      sink_.append(pieceBuffer_, size_t(piece.end - piece.begin));
    else
      sink_.advanceTo(piece.end);
  }

  // Adds the quoted name of `key` and the separator to `piece`. A name that
  // is not kept inside its key, or that needs an escape, goes to the sink
  // after what the piece holds, and a new piece goes on after it.
  Piece writeName(const Value::CZString& key, Piece piece) {
    *piece.end++ = '"';
    if (char* end = Value::ObjectValues::CopyPlainName(key, piece.end)) {
      piece.end = end;
      return writeSeparator(piece);
    }
    finishPiece(piece);
    AppendEscaped(sink_, key.c_str(), key.length());
    return writeSeparator(startPiece());
  }

  Piece writeSeparator(Piece piece) {
    piece.end[0] = '"';
    piece.end[1] = ':';
    piece.end[2] = ' ';
    piece.end += yamlCompatible_ ? 3 : 2;
    return piece;
  }

  // Writes `piece` with a scalar, an empty container, or the opening bracket
  // of a container after what it holds; returns the elements of the
  // container opened, for the loop of writeValue to write, or nullptr.
  const Value::ObjectValues* writeNode(const Value& value, Piece piece) {
    switch (value.type_) {
      case stringValue:
        *piece.end++ = '"';
        finishPiece(piece);
        if (value.value_.string_ != nullptr)
          AppendEscaped(sink_, value.value_.string_, value.textLength());
        sink_.put('"');
        return nullptr;
      case arrayValue:
      case objectValue: {
        const bool isObject = value.type_ == objectValue;
        const Value::ObjectValues& elements = *value.value_.map_;
        *piece.end++ = isObject ? '{' : '[';
        if (elements.empty()) {
          *piece.end++ = isObject ? '}' : ']';
          break;
        }
        finishPiece(piece);
        return &elements;
      }
      case fastStringValue:
        finishPiece(piece);
        if (value.value_.string_ != nullptr)
          AppendEscaped(sink_, value.value_.string_, value.textLength());
        return nullptr;
      default:
        piece.end = ScalarText::Write(value, doubleLen_, piece.end);
        break;
    }
    finishPiece(piece);
    return nullptr;
  }

  Sink& sink_;
  bool yamlCompatible_;
  int doubleLen_;
  std::vector<Level> open_;  // the containers around the one being written
  bool estimated_ = false;   // the builder took an estimate of the length
  char pieceBuffer_[kPieceSize];
};

// Sink that inserts every piece into a stream at once.
struct StreamSink {
  std::ostream& out;
  void append(const char* data, size_t size) {
    out.write(data, static_cast<std::streamsize>(size));
  }
  void put(char c) { out.put(c); }
  // No room to write in place: every piece is appended.
  char* room(size_t) { return nullptr; }
  void advanceTo(char*) {}
};

}  // namespace detail
}  // namespace Json
