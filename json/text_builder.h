// The sink the writers build their text with: it writes straight into the
// target string, which grows geometrically ahead of the writing, and finish()
// cuts the string to what was written. The text is never held twice: a
// second full copy (pieces gathered elsewhere, then copied into a string of
// the final size) doubles what the writer takes from the C library's heap,
// and once a caller frees the text the heap returns that much memory to the
// system, so that every later call faults its pages in again. For the same
// reason a writer that can tell how long its text will be gives the builder
// the whole length once the string reaches 512 KiB (wantsTotal), and the
// string grows to that length: an estimate (reserveEstimate, again while
// the estimates are cut to a bound), and should one fall short, the exact
// length (reserveTotal).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Json {
namespace detail {

class TextBuilder {
 public:
  // Appends to `text`, which must outlive the builder; finish() leaves the
  // text there. Until then the string holds unwritten room past the text.
  // wantsTotal() holds from a capacity of `estimateFrom` on.
  explicit TextBuilder(std::string& text, size_t estimateFrom = kSecondCapacity)
      : text_(text), start_(text.size()), estimateFrom_(estimateFrom) {
    grow(text.size(), kStep);
  }
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  void append(const char* data, size_t size) {
    if (size > size_t(limit_ - cursor_)) return appendBeyondRoom(data, size);
    std::memcpy(cursor_, data, size);
    cursor_ += size;
  }
  void append(const std::string& piece) { append(piece.data(), piece.size()); }
  // Room to write in place: the end of the text when at least `size` bytes
  // of room follow it, nullptr otherwise. The caller writes there, and
  // advanceTo() then takes the bytes up to the new end into the text.
  char* room(size_t size) { return size_t(limit_ - cursor_) >= size ? cursor_ : nullptr; }
  void advanceTo(char* end) { cursor_ = end; }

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
    if (cursor_ == limit_) return appendBeyondRoom(&c, 1);
    *cursor_++ = c;
  }

  // Whether the builder would take the length of the whole text now: the
  // string has grown to estimateFrom (or to an estimate) and is nearly
  // full, and no exact total was given. From here on the doublings would
  // leave behind as much as the text itself, and a heap that releases that
  // much returns it to the system (every later text then faults its pages in
  // again): a writer that can tell how long its text will be calls
  // reserveEstimate() or reserveTotal() instead.
  bool wantsTotal() const { return reinterpret_cast<uintptr_t>(cursor_) >= asksAt_; }
  // Grows the string to an estimate of the whole length, `total` (the
  // string's own text included), taken 1/16 more (the estimate may fall
  // short a little) and at most kEstimateBound times the text so far;
  // returns whether the estimate was taken whole (not cut to that bound).
  // The builder asks for the total again (wantsTotal) when that room runs
  // out; finish() moves a text that took less than 4/5 of the room into a
  // string of its size. Only while the text is in the string.
  bool reserveEstimate(size_t total) {
    const size_t used = written();
    const size_t bound = kEstimateBound * used;
    total += total / 16;
    estimated_ = true;
    const size_t capacity = std::max(std::min(total, bound), used + kStep);
    if (capacity > text_.capacity()) reallocate(used, capacity);
    opened(used, kStep);
    return total <= bound;
  }
  // The string's length so far, its own text included. Only while the
  // text is in the string (before kMostInString is passed).
  size_t written() const { return size_t(cursor_ - &text_[0]); }
  // The text's length so far, the string's own text included.
  size_t length() const {
    if (blocks_.empty()) return written();
    return text_.size() + (blocks_.size() - 1) * kStep + size_t(cursor_ - blocks_.back().get());
  }
  // Grows the string once to the `total` bytes the text will have (the
  // string's own text included); a text that turns out longer still goes on
  // growing. Only while the text is in the string.
  void reserveTotal(size_t total) {
    totalGiven_ = true;
    const size_t used = written();
    if (total > text_.capacity()) reallocate(used, total);
    opened(used, kStep);
  }

  // The last byte written so far, the string's own text included; 0 when
  // there is none.
  char last() const {
    if (!blocks_.empty()) return cursor_ != blocks_.back().get() ? cursor_[-1] : lastBefore_;
    return cursor_ != &text_[0] ? cursor_[-1] : 0;
  }

  // Cuts the string to the text; the builder takes nothing more after it. A
  // string left with more than twice its text in capacity (only a text below
  // 256 KiB can be, or one whose estimate was far too long) is moved into
  // one of its size, so that a short text does not keep the first 64 KiB;
  // so is one that grew to an estimate and holds more than a quarter of its
  // text in spare room.
  // A text that went on in blocks is put together in a string of its size.
  void finish() {
    if (blocks_.empty()) {
      text_.resize(written());
      const size_t spare = text_.capacity() - text_.size();
      if (spare > text_.size() || (estimated_ && spare > text_.size() / 4)) text_.shrink_to_fit();
    } else {
      size_t inLast = size_t(cursor_ - blocks_.back().get());
      std::string whole;
      whole.reserve(text_.size() + (blocks_.size() - 1) * kStep + inLast);
      whole.append(text_);
      for (size_t i = 0; i + 1 < blocks_.size(); ++i) whole.append(blocks_[i].get(), kStep);
      whole.append(blocks_.back().get(), inLast);
      text_.swap(whole);
      blocks_.clear();
    }
    cursor_ = limit_ = nullptr;
  }

 private:
  static constexpr size_t kStep = 64 * 1024;           // the room opened at a time
  static constexpr size_t kSecondCapacity = 512 * 1024;  // the first reallocation
  // Beyond this capacity the text goes on in blocks of kStep: a larger string
  // would be mapped by the C library for each text and its pages faulted in
  // every time.
  static constexpr size_t kMostInString = 16 * 1024 * 1024;
  // An estimate reserves at most this many times the text so far.
  static constexpr size_t kEstimateBound = 8;

  // Makes room for at least `needed` bytes past the first `used` ones. The
  // capacity at least doubles with the text, and the first reallocation
  // takes 512 KiB at once: the blocks a text leaves behind then add up to
  // clearly less than twice its final block, so the heap keeps them for the
  // next text instead of handing them back to the system. The string's
  // length grows by steps of 64 KiB within the capacity, so that the pages
  // past the text are not touched.
  size_t capacityFor(size_t used, size_t needed) const {
    size_t held = used - std::min(used, start_);
    size_t capacity = std::max(used + needed, start_ + 2 * held);
    return held > 0 ? std::max(capacity, start_ + kSecondCapacity) : capacity;
  }

  void grow(size_t used, size_t needed) {
    if (used + needed > text_.capacity()) reallocate(used, capacityFor(used, needed));
    opened(used, std::max(needed, kStep));
  }

  // Moves the first `used` bytes into a string of `capacity` bytes; the
  // caller then opens room (opened).
  void reallocate(size_t used, size_t capacity) {
    std::string larger;
    larger.reserve(capacity);
    larger.append(text_.data(), used);
    text_.swap(larger);
  }

  // Opens room of at least `needed` bytes (up to the capacity) past `used`.
  void opened(size_t used, size_t needed) {
    text_.resize(std::min(text_.capacity(), used + needed));
    cursor_ = &text_[0] + used;
    limit_ = &text_[0] + text_.size();
    // wantsTotal() from less than kStep before the capacity's end on.
    const size_t capacity = text_.capacity();
    asksAt_ = !totalGiven_ && capacity >= estimateFrom_
                  ? reinterpret_cast<uintptr_t>(&text_[0]) + capacity - kStep + 1
                  : UINTPTR_MAX;
  }

  void appendBeyondRoom(const char* data, size_t size) {
    if (blocks_.empty()) {
      size_t used = written();
      if (used + size <= text_.capacity() || capacityFor(used, size) <= kMostInString) {
        grow(used, size);
        std::memcpy(cursor_, data, size);
        cursor_ += size;
        return;
      }
    }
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

  // The string keeps the text it has; what follows goes in blocks.
  void startBlock() {
    if (blocks_.empty()) {
      text_.resize(written());
      lastBefore_ = text_.empty() ? 0 : text_.back();
    } else {
      lastBefore_ = cursor_[-1];  // a full block ends in its last byte
    }
    blocks_.emplace_back(new char[kStep]);
    cursor_ = blocks_.back().get();
    limit_ = cursor_ + kStep;
    asksAt_ = UINTPTR_MAX;  // the length is no longer taken
  }

  std::string& text_;
  const size_t start_;  // the string's length before the builder
  const size_t estimateFrom_;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::vector<std::unique_ptr<char[]>> blocks_;  // past kMostInString: all full but the last
  char lastBefore_ = 0;                          // the byte before the current block
  bool totalGiven_ = false;                      // reserveTotal() was called
  bool estimated_ = false;                       // reserveEstimate() was called
  uintptr_t asksAt_ = UINTPTR_MAX;               // the cursor from which wantsTotal() holds
};

}  // namespace detail
}  // namespace Json
