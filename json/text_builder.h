// The sink the writers build their text with: pieces are gathered in a
// staging block and appended to the target string a block at a time. A piece
// then costs a copy into memory that is already in cache, and the string
// grows only by what was written (no zero fill of spare capacity, no copy of
// the text for each small piece).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace Json {
namespace detail {

class TextBuilder {
 public:
  // Appends to `text`, which must outlive the builder; call flush() before
  // reading `text`.
  explicit TextBuilder(std::string& text)
      : text_(text),
        stage_(new char[kStageSize]),
        cursor_(stage_.get()),
        limit_(stage_.get() + kStageSize) {}
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  void append(const char* data, size_t size) {
    if (size > size_t(limit_ - cursor_)) {
      flush();
      if (size > kStageSize) {
        text_.append(data, size);
        return;
      }
    }
    std::memcpy(cursor_, data, size);
    cursor_ += size;
  }
  void append(const std::string& piece) { append(piece.data(), piece.size()); }
  void put(char c) {
    if (cursor_ == limit_) flush();
    *cursor_++ = c;
  }

  // The last byte written so far; 0 when nothing has been written.
  char last() const {
    if (cursor_ != stage_.get()) return cursor_[-1];
    return text_.empty() ? 0 : text_.back();
  }

  // Moves what the staging block holds into the string.
  void flush() {
    text_.append(stage_.get(), size_t(cursor_ - stage_.get()));
    cursor_ = stage_.get();
  }

 private:
  static constexpr size_t kStageSize = 32 * 1024;

  std::string& text_;
  std::unique_ptr<char[]> stage_;
  char* cursor_;
  char* limit_;
};

}  // namespace detail
}  // namespace Json
