// The read-loop sinks: text decoded with split characters carried over, and
// bytes received into their final block.
#include "source/kxwinhttp_sinks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "kxkernel/fun/conversions.h"
#include "kxkernel/kxmemorymanager.h"
#include "platform/text/utf_codec.h"
#include "kxkernel/win32/codepage.h"
#include "win32/large_block.h"

using KxKernel::Fun::Kx_A2T;
using KxKernel::Fun::Kx_T2A;
using KxKernel::Fun::Kx_UTF82W;

namespace kxwinhttp {
namespace {

constexpr size_t kFirstSegment = 1u << 20;
constexpr size_t kLargestSegment = 64u << 20;

}  // namespace

// ---- CarryDecoder ----

CarryDecoder::CarryDecoder(Encoding encoding) : encoding_(encoding) {
  if (encoding != Encoding::kAnsi) return;
  UINT code_page = GetACP();
  ansi_is_utf8_ = code_page == CP_UTF8;
  // A lead byte is one that makes a character together with the byte after
  // it: followed by 0xA1 (a trail byte in every double-byte code page) it
  // decodes to one character, where any other byte gives two.
  for (int b = 0x80; b < 0x100 && !ansi_is_utf8_; ++b) {
    const char pair[2] = {static_cast<char>(b), static_cast<char>(0xA1)};
    lead_[b] = MultiByteToWideChar(code_page, 0, pair, 2, nullptr, 0) == 1;
  }
}

size_t CarryDecoder::IncompleteTail(const unsigned char* bytes, size_t count) const {
  if (encoding_ != Encoding::kAnsi || ansi_is_utf8_) {
    for (size_t back = 1; back <= std::min<size_t>(3, count); ++back) {
      unsigned char b = bytes[count - back];
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      return kx::detail::Utf8SequenceLength(b) > back ? back : 0;
    }
    return 0;
  }
  // A byte that cannot lead ends a character, so the bytes after the last
  // such byte pair up; an odd one out at the end is a lead byte alone.
  size_t run = 0;
  while (run < count && lead_[bytes[count - 1 - run]]) ++run;
  return run % 2;
}

void CarryDecoder::Decode(std::string& bytes, size_t count, CString& out) {
  if (count == 0) return;
  char saved = bytes[count];
  bytes[count] = '\0';
  const char* text = bytes.data();
  switch (encoding_) {
    case Encoding::kAnsi: {
      wchar_t* wide = Kx_A2T(text);
      out += wide;
      KX_UNREGISTER(wide);
      delete[] wide;
      break;
    }
    case Encoding::kUtf8: {
      wchar_t* wide = Kx_UTF82W(text);
      out += wide;
      KX_UNREGISTER(wide);
      std::free(wide);
      break;
    }
    case Encoding::kUtf8AsConvert: {
      int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(count), nullptr, 0);
      if (n > 0) {
        std::wstring wide(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(count), &wide[0], n);
        out += wide.c_str();
      }
      break;
    }
  }
  bytes[count] = saved;
  bytes.erase(0, count);
}

void CarryDecoder::Feed(const char* bytes, size_t count, CString& out) {
  const void* zero = std::memchr(bytes, 0, count);
  size_t end = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : count;
  scratch_.append(bytes, end);
  size_t keep = zero ? 0
                     : IncompleteTail(reinterpret_cast<const unsigned char*>(scratch_.data()),
                                      scratch_.size());
  Decode(scratch_, scratch_.size() - keep, out);
}

void CarryDecoder::Flush(CString& out) { Decode(scratch_, scratch_.size(), out); }

// ---- TextSink ----

TextSink::TextSink(Mode mode, bool wait_between_chunks)
    : wait_(wait_between_chunks),
      first_(mode == Mode::kUtf8 ? CarryDecoder::Encoding::kUtf8 : CarryDecoder::Encoding::kAnsi) {
  if (mode == Mode::kAnsiThenUtf8)
    second_ = std::make_unique<CarryDecoder>(CarryDecoder::Encoding::kUtf8AsConvert);
}

void TextSink::Expect(ULONGLONG length) {
  // A character takes at least one byte, so the length bounds the text. The
  // reservation is address space only until the text fills it; one that
  // cannot be had leaves the text to grow as it comes.
  ULONGLONG limit = static_cast<ULONGLONG>(std::numeric_limits<int>::max());
  try {
    text_.Preallocate(static_cast<int>(std::min(length, limit)));
  } catch (const std::bad_alloc&) {
  }
}

unsigned char* TextSink::Space(DWORD count) {
  if (read_.size() < count) read_.resize(count);
  return reinterpret_cast<unsigned char*>(read_.data());
}

void TextSink::Take(DWORD count) {
  if (!second_) {
    first_.Feed(read_.data(), count, text_);
    return;
  }
  // The ANSI text is encoded back to the ANSI code page and decoded as
  // UTF-8, one read at a time, so no whole-size intermediate copy exists.
  piece_.Empty();
  first_.Feed(read_.data(), count, piece_);
  char* bytes = Kx_T2A(piece_);
  second_->Feed(bytes, std::strlen(bytes), text_);
  KX_UNREGISTER(bytes);
  delete[] bytes;
}

void TextSink::Finish() {
  if (!second_) {
    first_.Flush(text_);
    return;
  }
  piece_.Empty();
  first_.Flush(piece_);
  char* bytes = Kx_T2A(piece_);
  second_->Feed(bytes, std::strlen(bytes), text_);
  KX_UNREGISTER(bytes);
  delete[] bytes;
  second_->Flush(text_);
}

// ---- BlockSink ----

BlockSink::~BlockSink() {
  delete[] current_;
  for (Segment& segment : segments_) delete[] segment.data;
}

void BlockSink::Expect(ULONGLONG length) {
  if (current_ || !segments_.empty() || length == 0 ||
      length > std::numeric_limits<size_t>::max() / 2)
    return;
  current_ = new (std::nothrow) unsigned char[static_cast<size_t>(length)];
  if (!current_) return;  // the segments take the reply instead
  capacity_ = static_cast<size_t>(length);
  kx::detail::AdviseLargeBlock(current_, capacity_);
}

void BlockSink::Close() {
  if (!current_) return;
  segments_.push_back({current_, filled_});
  total_ += filled_;
  current_ = nullptr;
  capacity_ = filled_ = 0;
}

unsigned char* BlockSink::Space(DWORD count) {
  if (current_ && capacity_ - filled_ >= count) return current_ + filled_;
  Close();
  size_t size = std::max<size_t>(
      count, std::min(kLargestSegment, std::max(kFirstSegment, total_ / 2)));
  current_ = new (std::nothrow) unsigned char[size];
  if (!current_) return nullptr;
  capacity_ = size;
  kx::detail::AdviseLargeBlock(current_, capacity_);  // a large segment is filled once, too
  return current_;
}

unsigned char* BlockSink::Release() {
  unsigned char* out;
  if (segments_.empty()) {
    // Received straight into its block (or nothing arrived at all).
    out = current_ ? current_ : new (std::nothrow) unsigned char[0];
    current_ = nullptr;
    capacity_ = filled_ = 0;
    return out;
  }
  Close();
  out = new (std::nothrow) unsigned char[total_];
  if (!out) return nullptr;
  unsigned char* at = out;
  for (Segment& segment : segments_) {
    if (segment.size > 0) std::memcpy(at, segment.data, segment.size);
    at += segment.size;
    delete[] segment.data;
  }
  segments_.clear();
  total_ = 0;
  return out;
}

}  // namespace kxwinhttp
