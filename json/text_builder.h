// The sink the writers build their text with: pieces are gathered in blocks
// of 64 KiB, and finish() moves them into the target string, which is
// allocated once at its final size. A piece then costs a copy into memory
// that is already in cache; the string is not regrown (each regrowth would
// copy the text and touch new memory), and the blocks, smaller than what the
// C library maps for a request of its own, come back from its heap for the
// next text.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Json {
namespace detail {

class TextBuilder {
 public:
  // Appends to `text`, which must outlive the builder; finish() puts the
  // text there.
  explicit TextBuilder(std::string& text) : text_(text) { startBlock(); }
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  void append(const char* data, size_t size) {
    while (size > size_t(limit_ - cursor_)) {
      size_t room = size_t(limit_ - cursor_);
      std::memcpy(cursor_, data, room);
      cursor_ += room;
      data += room;
      size -= room;
      startBlock();
    }
    std::memcpy(cursor_, data, size);
    cursor_ += size;
  }
  void append(const std::string& piece) { append(piece.data(), piece.size()); }
  // append() for a piece of at most kReadable bytes at `data`, which has
  // kReadable bytes to read (a number's buffer, a key): one copy of fixed size.
  static constexpr size_t kSmallPiece = 32;
  template <size_t kReadable = kSmallPiece>
  void appendSmall(const char* data, size_t size) {
    if (size > kReadable || size_t(limit_ - cursor_) < kReadable) return append(data, size);
    std::memcpy(cursor_, data, kReadable);
    cursor_ += size;
  }
  void put(char c) {
    if (cursor_ == limit_) startBlock();
    *cursor_++ = c;
  }

  // The last byte written so far; 0 when nothing has been written.
  char last() const {
    if (cursor_ != blocks_.back().get()) return cursor_[-1];
    return lastBefore_;
  }

  // Appends what the blocks hold to the string; the builder takes nothing
  // more after it.
  void finish() {
    size_t total = text_.size() + size_t(cursor_ - blocks_.back().get());
    total += (blocks_.size() - 1) * kBlockSize;
    text_.reserve(total);
    for (size_t i = 0; i + 1 < blocks_.size(); ++i) text_.append(blocks_[i].get(), kBlockSize);
    text_.append(blocks_.back().get(), size_t(cursor_ - blocks_.back().get()));
    blocks_.clear();
    cursor_ = limit_ = nullptr;
  }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  void startBlock() {
    if (!blocks_.empty()) lastBefore_ = cursor_[-1];  // a full block ends in its last byte
    else lastBefore_ = text_.empty() ? 0 : text_.back();
    blocks_.emplace_back(new char[kBlockSize]);
    cursor_ = blocks_.back().get();
    limit_ = cursor_ + kBlockSize;
  }

  std::string& text_;
  std::vector<std::unique_ptr<char[]>> blocks_;  // all full but the last
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  char lastBefore_ = 0;  // the byte before the current block
};

}  // namespace detail
}  // namespace Json
