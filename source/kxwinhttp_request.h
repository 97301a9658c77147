// Internal: the request skeleton and read loop that every transfer of
// CKxWinHTTP shares, the URL splitter and the read-loop sinks. Library-only.
//
// RunRequest runs one exchange: it splits the URL, opens session, connection
// and request, adds the header lines (then the cookie line), sends and writes
// the body, receives the response, runs the read loop into the sink and closes
// the handles it opened. It never throws for a transfer failure; a new[] that
// fails outside the read loop throws as usual.
#pragma once

#include <vector>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/win32/types.h"
#include "kxkernel/win32/winhttp.h"

namespace kxwinhttp {

// Receives what each successful read of the read loop delivered.
class ReadSink {
 public:
  virtual ~ReadSink() = default;
  // `chunk` is a new[] block of count + 1 bytes, the byte after the data zero.
  // Returns true when the sink keeps the block (it then releases it with
  // delete[] itself); otherwise the loop releases it.
  virtual bool Take(unsigned char* chunk, DWORD count) = 0;
  // True when the loop waits 100 ms before its next availability query.
  virtual bool WaitBeforeQuery() const { return false; }
};

// Text sinks: append each chunk's text up to its first zero byte, decoded from
// the ANSI code page or as UTF-8.
class TextSink : public ReadSink {
 public:
  TextSink(bool utf8, bool wait_between_chunks) : utf8_(utf8), wait_(wait_between_chunks) {}
  bool Take(unsigned char* chunk, DWORD count) override;
  bool WaitBeforeQuery() const override { return wait_ && !text_.IsEmpty(); }
  const CString& text() const { return text_; }

 private:
  bool utf8_;
  bool wait_;
  CString text_;
};

// Keeps the chunks in arrival order.
class ChunkListSink : public ReadSink {
 public:
  ~ChunkListSink() override;
  bool Take(unsigned char* chunk, DWORD count) override;
  // Sum of the chunk counts.
  size_t total() const { return total_; }
  // Copies the chunks in order to `out` (total() bytes), releasing each after
  // its copy.
  void MoveTo(unsigned char* out);

 private:
  struct Chunk {
    unsigned char* data;
    DWORD count;
  };
  std::vector<Chunk> chunks_;
  size_t total_ = 0;
};

struct RequestPlan {
  CString url;                    // the composed request URL
  const wchar_t* verb = L"GET";
  std::vector<CString> header_lines;  // added in order, before the cookie line
  CString cookie;                 // sent as "Cookie: ..." when not empty
  const unsigned char* body = nullptr;
  DWORD body_length = 0;
  CString path_suffix;            // appended to the split path before the request opens
  bool connect_messages = false;  // the "连接失败!" boxes of the GET operations
};

enum class RequestOutcome {
  kUrlNotSplit,  // nothing was opened; the caller writes no out-parameter
  kFailed,       // result 0, the reply read so far is in the sink
  kSucceeded,    // result 1
};

// Runs the skeleton; read-loop failures go to `last_error`.
RequestOutcome RunRequest(const RequestPlan& plan, ReadSink& sink, CString& last_error);

// Splits url into host (without port; a bracketed IPv6 literal stays whole),
// path (everything after host and port, query included, unchanged), port and
// secure (scheme https). On failure writes "Error %u in WinHttpCrackUrl.\n"
// with 1000 to the error log and leaves the outputs unchanged.
bool CrackURL(const wchar_t* url, CString& host, CString& path, INTERNET_PORT& port,
              bool& secure);

}  // namespace kxwinhttp
