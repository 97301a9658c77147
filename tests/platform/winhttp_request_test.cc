// The bytes WinHTTP sends for each request the HTTP engine makes (GET and POST
// with WINHTTP_FLAG_REFRESH and the caller's header lines, the download's HEAD
// and GET named HTTP/1.1), as the recording peer receives them: request line
// and target escaping, Host with the port, the header lines that must and must
// not be there (Connection: Keep-Alive among them), and the body framing. The
// order of the lines is not held: Windows and Wine differ in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance.h"
#include "conformance_files.h"
#include "conformance_rows.h"
#include "recording_peer.h"

namespace {

struct HttpRow {
  const wchar_t* verb;
  const wchar_t* target;
  const wchar_t* version;  // null: WinHTTP's default
  DWORD flags;
  std::vector<const wchar_t*> added;  // header lines, WinHttpAddRequestHeaders
  std::string body;                   // announced in WinHttpSendRequest, sent by WinHttpWriteData
  std::string windows_request_line;
  std::vector<std::string> windows_lines;   // header lines that are sent (besides Host)
  std::vector<std::string> windows_absent;  // header names that are not
  const char* comment;
  const char* wine_deviation = nullptr;
};

// Sends one request to the peer; false when a call fails.
bool Send(int port, const HttpRow& row) {
  HINTERNET session = WinHttpOpen(L"WinHTTP Example/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connect =
      session ? WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0)
              : nullptr;
  HINTERNET request =
      connect ? WinHttpOpenRequest(connect, row.verb, row.target, row.version, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, row.flags)
              : nullptr;
  bool ok = request != nullptr;
  for (const wchar_t* line : row.added)
    ok = ok &&
         WinHttpAddRequestHeaders(request, line, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
  const DWORD length = static_cast<DWORD>(row.body.size());
  ok = ok && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, length, 0);
  DWORD written = 0;
  if (ok && length > 0)
    ok = WinHttpWriteData(request, const_cast<char*>(row.body.data()), length, &written);
  ok = ok && WinHttpReceiveResponse(request, nullptr);
  if (request) WinHttpCloseHandle(request);
  if (connect) WinHttpCloseHandle(connect);
  if (session) WinHttpCloseHandle(session);
  return ok;
}

TEST(WinHttpRequestConformance, RequestBytes) {
  const HttpRow rows[] = {
      {L"GET",
       L"/query.aspx?id=7",
       nullptr,
       WINHTTP_FLAG_REFRESH,
       {L"X-Kx: 1", L"Cookie: a=b"},
       "",
       "GET /query.aspx?id=7 HTTP/1.1",
       {"User-Agent: WinHTTP Example/1.0", "Connection: Keep-Alive", "Pragma: no-cache",
        "Cache-Control: no-cache", "X-Kx: 1", "Cookie: a=b"},
       {"Content-Length", "Transfer-Encoding", "Expect", "Accept-Encoding", "Referer"},
       "a GET with a fresh copy asked for and the caller's lines"},
      {L"POST",
       L"/up.aspx",
       nullptr,
       WINHTTP_FLAG_REFRESH,
       {L"Content-Type: application/json"},
       "{\"a\":1}",
       "POST /up.aspx HTTP/1.1",
       {"Content-Length: 7", "Content-Type: application/json", "Connection: Keep-Alive",
        "Pragma: no-cache"},
       {"Transfer-Encoding", "Expect"},
       "a POST: the announced length frames the body, no 100-continue"},
      {L"HEAD",
       L"/file.zip",
       L"HTTP/1.1",
       0,
       {},
       "",
       "HEAD /file.zip HTTP/1.1",
       {"User-Agent: WinHTTP Example/1.0", "Connection: Keep-Alive"},
       {"Pragma", "Cache-Control", "Content-Length"},
       "the download's HEAD: no cache lines without the flag"},
      {L"GET",
       L"/a b/c?d=e f&g=\x4E2D",
       nullptr,
       0,
       {},
       "",
       "GET /a%20b/c?d=e%20f&g=%E4%B8%AD HTTP/1.1",
       {},
       {},
       "blanks and characters beyond ASCII in the target are escaped as UTF-8"},
      {L"GET", L"/old", L"HTTP/1.0", 0, {}, "", "GET /old HTTP/1.0", {"Connection: Keep-Alive"},
       {}, "an HTTP/1.0 request asks to keep the connection too"},
  };
  conformance::ScratchDir dir;
  conformance::RecordingPeer peer(dir, static_cast<int>(std::size(rows)));
  ASSERT_TRUE(peer.ready()) << "the recording peer (/usr/bin/python3) did not start";
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  int index = 0;
  for (const HttpRow& row : rows) {
    const bool sent = Send(peer.port(), row);
    const conformance::RecordedRequest request(sent ? peer.Request(index++) : std::string());
    conformance::CheckRecordedRow(row, sent, request, host);
  }
}

}  // namespace
