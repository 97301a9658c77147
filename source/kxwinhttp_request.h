// Internal: the request skeleton and read loop that every transfer of
// CKxWinHTTP shares, and the URL splitter (the sinks of the read loop are in
// kxwinhttp_sinks.h). Library-only.
//
// RunRequest runs one exchange: it splits the URL, opens session, connection
// and request, adds the header lines (then the cookie line), sends and writes
// the body (again after a 307/308), receives the response, runs the read loop
// into the sink and closes the handles it opened, also when an exception
// leaves it. Memory that runs out in the read loop is a failure with "Out of
// memory\n" as the last error; elsewhere it throws, and TransferResult turns
// that into the operation's 0.
#pragma once

#include <vector>

#include <new>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/exceptions.h"
#include "source/kxwinhttp_sinks.h"
#include "kxkernel/win32/types.h"
#include "kxkernel/win32/winhttp.h"

namespace kxwinhttp {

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

// Closes the handles a transfer opened, however it ends.
struct OpenHandles {
  HINTERNET session = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET request = nullptr;
  OpenHandles() = default;
  OpenHandles(const OpenHandles&) = delete;
  OpenHandles& operator=(const OpenHandles&) = delete;
  ~OpenHandles() {
    if (request) WinHttpCloseHandle(request);
    if (connect) WinHttpCloseHandle(connect);
    if (session) WinHttpCloseHandle(session);
  }
};

// Runs the skeleton; read-loop failures go to `last_error`.
RequestOutcome RunRequest(const RequestPlan& plan, ReadSink& sink, CString& last_error);

// The reply's Content-Length as a 64-bit number; false when the header is
// missing or not a decimal number.
bool QueryContentLength(HINTERNET request, ULONGLONG* length);

// Writes a line to the error log; a log that cannot be written is ignored
// (the caller's result already says that the call failed).
void LogQuietly(const CString& text, unsigned long code);

// Runs one public transfer: memory that runs out gives 0 with "Out of
// memory\n" as the last error, another platform exception gives 0. A
// CInvalidArgException (a values array shorter than the names, which the
// operations document) still leaves the call.
template <typename Call>
int TransferResult(CString& last_error, Call call) {
  bool out_of_memory = false;
  try {
    return call();
  } catch (CInvalidArgException*) {
    throw;
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (CMemoryException* e) {
    e->Delete();
    out_of_memory = true;
  } catch (CException* e) {
    e->Delete();
  }
  try {
    if (out_of_memory) last_error = L"Out of memory\n";
  } catch (const std::bad_alloc&) {  // not even the text fits: the result says enough
  }
  return 0;
}

// Splits url into host (without port; a bracketed IPv6 literal stays whole),
// path (everything after host and port, query included, unchanged), port and
// secure (scheme https). On failure writes "Error %u in WinHttpCrackUrl.\n"
// with 1000 to the error log and leaves the outputs unchanged.
bool CrackURL(const wchar_t* url, CString& host, CString& path, INTERNET_PORT& port,
              bool& secure);

}  // namespace kxwinhttp
