// Internal: where the read loop of CKxWinHTTP puts the reply. Library-only.
//
// The loop asks a sink for room for each read (Space), reads into it, and
// tells the sink how many bytes arrived (Take); a reply that announces its
// length says so first (Expect), and Finish ends the reply (also after a
// failure). Space returns null and Take throws std::bad_alloc when memory
// runs out; the loop turns both into "Out of memory".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/win32/types.h"

namespace kxwinhttp {

class ReadSink {
 public:
  virtual ~ReadSink() = default;
  // The reply's Content-Length, before the first read.
  virtual void Expect(ULONGLONG length) {}
  // Room for `count` bytes; null when it cannot be had.
  virtual unsigned char* Space(DWORD count) = 0;
  // The last read put `count` bytes at the room Space gave.
  virtual void Take(DWORD count) = 0;
  // The reply has ended (or the loop stopped).
  virtual void Finish() {}
  // True when the loop waits 100 ms before its next availability query.
  virtual bool WaitBeforeQuery() const { return false; }
};

// Turns a stream of bytes into text piece by piece, carrying the bytes of a
// character that a read cut off over to the next read, so that the text is
// the same however the reply was split. A zero byte ends the text of its read
// (what follows it in that read is dropped).
class CarryDecoder {
 public:
  enum class Encoding {
    kAnsi,          // the ANSI code page (Kx_A2T)
    kUtf8,          // UTF-8 (Kx_UTF82W)
    kUtf8AsConvert  // UTF-8 as ConvertUtf82T decodes it (MultiByteToWideChar)
  };
  explicit CarryDecoder(Encoding encoding);
  // Decodes bytes[0, count) after the carried bytes and appends the text.
  void Feed(const char* bytes, size_t count, CString& out);
  // Decodes what is still carried.
  void Flush(CString& out);

 private:
  // How many bytes at the end of `bytes` start a character not yet complete.
  size_t IncompleteTail(const unsigned char* bytes, size_t count) const;
  void Decode(std::string& bytes, size_t count, CString& out);

  Encoding encoding_;
  bool lead_[256] = {};  // DBCS lead bytes of the ANSI code page
  bool ansi_is_utf8_ = false;
  std::string scratch_;  // carried bytes, then the new ones
};

// Text replies: decoded from the ANSI code page, as UTF-8, or from the ANSI
// code page and then as UTF-8 once more (the text GET with utf8 set). The
// text is reserved from the announced length, so it does not grow by copies.
class TextSink : public ReadSink {
 public:
  enum class Mode { kAnsi, kUtf8, kAnsiThenUtf8 };
  TextSink(Mode mode, bool wait_between_chunks);
  void Expect(ULONGLONG length) override;
  unsigned char* Space(DWORD count) override;
  void Take(DWORD count) override;
  void Finish() override;
  bool WaitBeforeQuery() const override { return wait_ && !text_.IsEmpty(); }
  // The text so far; TakeText moves it out.
  const CString& text() const { return text_; }
  CString TakeText() { return std::move(text_); }

 private:
  bool wait_;
  CarryDecoder first_;
  std::unique_ptr<CarryDecoder> second_;  // kAnsiThenUtf8: the UTF-8 step
  std::vector<char> read_;                // room for one read, reused
  CString piece_;
  CString text_;
};

// Keeps the reply byte for byte. An announced length is received straight
// into one block of that size; otherwise (or beyond it) into segments that
// are joined at the end.
class BlockSink : public ReadSink {
 public:
  ~BlockSink() override;
  void Expect(ULONGLONG length) override;
  unsigned char* Space(DWORD count) override;
  void Take(DWORD count) override { filled_ += count; }
  size_t total() const { return total_ + filled_; }
  // A new[] block of total() bytes holding the reply (not registered); null
  // when memory runs out. The sink is empty afterwards.
  unsigned char* Release();

 private:
  struct Segment {
    unsigned char* data;
    size_t size;  // bytes filled
  };
  void Close();  // files the current storage as a segment

  unsigned char* current_ = nullptr;  // storage being filled
  size_t capacity_ = 0;
  size_t filled_ = 0;
  std::vector<Segment> segments_;
  size_t total_ = 0;  // bytes in segments_
};

}  // namespace kxwinhttp
