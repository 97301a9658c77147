// The bytes WinINet sends for each request the simple HTTP client makes (the
// GET of OpenURL, the one-request exchange with its header lines and body),
// as the recording peer receives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance_files.h"
#include "conformance_rows.h"
#include "internet_calls.h"
#include "recording_peer.h"

namespace {

struct InternetRow {
  const wchar_t* verb;  // null: OpenURL of the target
  const wchar_t* target;
  std::vector<std::wstring> added;
  std::string body;
  std::string windows_request_line;
  std::vector<std::string> windows_lines;   // header lines that are sent (besides Host)
  std::vector<std::string> windows_absent;  // header names that are not
  const char* comment;
  const char* wine_deviation = nullptr;
};

TEST(WinInetRequestConformance, RequestBytes) {
  const InternetRow rows[] = {
      {nullptr,
       L"/page.aspx?x=1",
       {},
       "",
       "GET /page.aspx?x=1 HTTP/1.1",
       {"User-Agent: kxtest_platform", "Accept: */*"},
       {"Content-Length", "Transfer-Encoding", "Expect"},
       "OpenURL: a GET named after the application that accepts any type"},
      {L"POST",
       L"/up.aspx",
       {L"Content-Type: application/json; charset=utf-8", L"Accept:   */*"},
       "{\"a\":1}",
       "POST /up.aspx HTTP/1.1",
       {"User-Agent: kxtest_platform", "Content-Type: application/json; charset=utf-8",
        "Content-Length: 7"},
       {"Transfer-Encoding", "Expect"},
       "the exchange: a POST framed by its length"},
      {L"GET",
       L"/q.aspx",
       {L"Authorization: Basic a2V5", L"Accept:   */*"},
       "",
       "GET /q.aspx HTTP/1.1",
       {"Authorization: Basic a2V5"},
       {"Transfer-Encoding", "Expect"},
       "the exchange: a GET with the caller's line"},
  };
  conformance::ScratchDir dir;
  conformance::RecordingPeer peer(dir, static_cast<int>(std::size(rows)));
  ASSERT_TRUE(peer.ready()) << "the recording peer (/usr/bin/python3) did not start";
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  const std::wstring server = L"127.0.0.1";
  int index = 0;
  for (const InternetRow& row : rows) {
    const bool sent =
        row.verb ? conformance::InternetExchange(server, static_cast<unsigned short>(peer.port()),
                                                 row.verb, row.target, row.added, row.body)
                 : conformance::InternetGetUrl(L"http://" + server + L":" +
                                               std::to_wstring(peer.port()) + row.target);
    const conformance::RecordedRequest request(sent ? peer.Request(index++) : std::string());
    conformance::CheckRecordedRow(row, sent, request, host);
  }
}

}  // namespace
