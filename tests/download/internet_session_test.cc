// CInternetSession, CHttpConnection and CHttpFile against the loopback
// recording server: what goes on the wire, how replies are read, and which
// failures are thrown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "kxkernel/afx/internet.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "support/caught_exception.h"
#include "support/wine.h"

namespace {

using kxdownloadtest::LoopbackTest;
using kxdownloadtest::Utf8;
using kxdownloadtest::Wide;
using kxtest::ScriptedResponse;

// Runs `body` and returns the WinINet code of the CInternetException it threw
// (0 when it threw none).
template <class F>
DWORD InternetErrorOf(F body) {
  // Zero doubles as "nothing thrown", so a test that expects a nonzero code also fails when the
  // body returns normally.
  kxtest::CaughtPtr<CInternetException> e = kxtest::Caught<CInternetException>(body);
  return e ? e->m_dwError : 0;
}

// Collects lines until ReadString returns false. An empty line still counts as a line and becomes
// an empty element; only the end of the body stops the loop.
std::vector<std::string> ReadLines(CInternetFile& file) {
  std::vector<std::string> lines;
  CString line;
  while (file.ReadString(line)) lines.push_back(Utf8(line));
  return lines;
}

// Keeps the connection behind the latest request as a member, so that it lives as long as the test
// while the caller owns the file.
class InternetSessionTest : public LoopbackTest {
 protected:
  // Opens server/path with `flags` on a fresh session and connection.
  std::unique_ptr<CHttpFile> Request(CInternetSession& session, const wchar_t* verb,
                                     const std::string& path, DWORD flags = 0) {
    // Replaces the connection of an earlier Request() call, which is deleted here. The returned
    // file is opened but not sent; the caller adds headers and calls SendRequest itself.
    connection_.reset(session.GetHttpConnection(L"127.0.0.1", server_.port()));
    return std::unique_ptr<CHttpFile>(
        connection_->OpenRequest(verb, Wide(path), nullptr, 1, nullptr, L"HTTP/1.1", flags));
  }
  std::unique_ptr<CHttpConnection> connection_;
};

TEST_F(InternetSessionTest, OpenUrlSendsAGetWithTheApplicationNameAsAgent) {
  server_.Script("/a/b", ScriptedResponse::Fixed(200, "body"));
  CInternetSession session;
  EXPECT_STREQ(L"kxtest_download", session.GetAgentName().GetString());
  // Two extra headers travel in one string, parted by CR LF with none after the last; both must
  // arrive as separate headers.
  std::unique_ptr<CInternetFile> file(session.OpenURL(
      Url("/a/b?x=1"), 1, INTERNET_FLAG_TRANSFER_ASCII, L"X-One: 1\r\nX-Two: 2", 0));
  ASSERT_NE(nullptr, file);
  // Zero-filled, so the 4 bytes read are already a terminated string for the comparison below.
  char buffer[16] = {};
  EXPECT_EQ(4u, file->Read(buffer, sizeof(buffer)));
  EXPECT_STREQ("body", buffer);

  kxtest::RecordedRequest request = server_.last_request();
  EXPECT_EQ("GET /a/b?x=1 HTTP/1.1", request.request_line);
  EXPECT_EQ("kxtest_download", request.Header("User-Agent"));
  EXPECT_EQ("1", request.Header("X-One"));
  EXPECT_EQ("2", request.Header("X-Two"));
  EXPECT_EQ("*/*", request.Header("Accept"));  // as WinINet's OpenURL asks
  EXPECT_FALSE(request.HasHeader("Cookie"));
}

TEST_F(InternetSessionTest, ReadStringSplitsLinesAndDecodesTheAnsiCodePage) {
  struct Row {
    const char* comment;
    ScriptedResponse reply;
    std::vector<std::string> lines;
  };
  // Set before any reply is read, because the row with the bytes D6 D0 CE C4 decodes to 中文 only
  // under code page 936.
  ASSERT_TRUE(KxSetAnsiCodePage(936));
  const std::string long_line(10000, 'x');  // spans several internal reads
  // The rows pin what counts as a line: "\r\n\n" gives two empty lines, an empty body gives none,
  // and a last line without an end is still returned. In the chunked row the CR ends one chunk and
  // the LF starts the next, yet "abc" must come out without a stray CR or an extra empty line.
  const std::vector<Row> rows = {
      {"CR LF ends", ScriptedResponse::Fixed(200, "one\r\ntwo\r\n"), {"one", "two"}},
      {"LF ends, last line open", ScriptedResponse::Fixed(200, "one\ntwo"), {"one", "two"}},
      {"empty lines", ScriptedResponse::Fixed(200, "\r\n\n"), {"", ""}},
      {"empty body", ScriptedResponse::Fixed(200, ""), {}},
      {"code page 936", ScriptedResponse::Fixed(200, "\xD6\xD0\xCE\xC4\r\n"), {"中文"}},
      {"line split across chunks",
       ScriptedResponse::Chunked(200, {"ab", "c\r", "\nd"}, 5),
       {"abc", "d"}},
      {"long line", ScriptedResponse::Fixed(200, long_line + "\n"), {long_line}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Scripts the same path anew for each row, and a new session opens it, so no row depends on
    // the one before.
    server_.Script("/lines", row.reply);
    CInternetSession session;
    std::unique_ptr<CInternetFile> file(session.OpenURL(Url("/lines")));
    EXPECT_EQ(row.lines, ReadLines(*file));
  }
}

TEST_F(InternetSessionTest, ReadContinuesWhereReadStringStopped) {
  server_.Script("/mix", ScriptedResponse::Fixed(200, "head\nrest of body"));
  CInternetSession session;
  std::unique_ptr<CInternetFile> file(session.OpenURL(Url("/mix")));
  CString line;
  ASSERT_TRUE(file->ReadString(line));
  EXPECT_STREQ(L"head", line.GetString());
  char buffer[64] = {};
  // The body is 17 bytes and the line with its LF takes 5, so 12 remain. Whatever ReadString
  // fetched beyond the line must be handed out here, not lost.
  EXPECT_EQ(12u, file->Read(buffer, sizeof(buffer)));
  EXPECT_STREQ("rest of body", buffer);
  // A read of 0 bytes marks the end of the body; it is not an error and does not throw.
  EXPECT_EQ(0u, file->Read(buffer, sizeof(buffer)));
}

TEST_F(InternetSessionTest, RedirectsAreFollowedUnlessTheRequestForbidsThem) {
  // The redirect carries a body of its own, so the text read shows which of the two replies the
  // caller got.
  ScriptedResponse moved = ScriptedResponse::Fixed(302, "moved", {"Location: /final"});
  server_.Script("/old", moved);
  server_.Script("/final", ScriptedResponse::Fixed(200, "final"));
  CInternetSession session;
  for (DWORD flags : {DWORD{0}, DWORD{INTERNET_FLAG_NO_AUTO_REDIRECT}}) {
    bool follow = flags == 0;
    SCOPED_TRACE(follow ? "following" : "not following");
    std::unique_ptr<CHttpFile> file = Request(session, L"GET", "/old", flags);
    file->SendRequest();
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfoStatusCode(status));
    EXPECT_EQ(follow ? 200u : 302u, status);
    char buffer[16] = {};
    // Reads one byte less than the buffer holds, so the zero at the end survives and the text
    // stays terminated.
    file->Read(buffer, sizeof(buffer) - 1);
    EXPECT_STREQ(follow ? "final" : "moved", buffer);
  }
  // OpenURL follows too, unless told not to.
  std::unique_ptr<CInternetFile> file(session.OpenURL(
      Url("/old"), 1, INTERNET_FLAG_TRANSFER_ASCII | INTERNET_FLAG_NO_AUTO_REDIRECT));
  CString line;
  ASSERT_TRUE(file->ReadString(line));
  EXPECT_STREQ(L"moved", line.GetString());
}

TEST_F(InternetSessionTest, AddRequestHeadersFlags) {
  CInternetSession session;
  std::unique_ptr<CHttpFile> file = Request(session, L"POST", "/h");
  // The three spaces after the colon are deliberate: the check on the wire below shows whether the
  // line is sent as given.
  EXPECT_TRUE(file->AddRequestHeaders(L"Accept:   */*", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  // A second line of the same name is refused by ADD_IF_NEW, whatever its case.
  EXPECT_FALSE(file->AddRequestHeaders(L"accept: text/plain", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  EXPECT_EQ(static_cast<DWORD>(ERROR_HTTP_HEADER_ALREADY_EXISTS), GetLastError());
  EXPECT_TRUE(file->AddRequestHeaders(L"X-A: 1\r\nX-B: 2\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  // Replacing drops "X-A: 1" and puts the new line at the end, which is why X-B comes before X-A
  // in the expected list.
  EXPECT_TRUE(file->AddRequestHeaders(L"X-A: 3", HTTP_ADDREQ_FLAG_REPLACE));
  char body[] = "payload";
  // The length 7 counts the letters of "payload" without the terminating zero of the array.
  EXPECT_TRUE(file->SendRequest(nullptr, 0, body, 7));
  // Headers cannot change once the request is out.
  EXPECT_FALSE(file->AddRequestHeaders(L"X-C: 4", HTTP_ADDREQ_FLAG_ADD));

  kxtest::RecordedRequest request = server_.last_request();
  EXPECT_EQ("POST /h HTTP/1.1", request.request_line);
  std::vector<std::string> ours;
  // rfind with position 0 tests for a prefix. The lines are kept in the order they were sent, so
  // the comparison checks order as well as content.
  for (const std::string& line : request.header_lines)
    if (line.rfind("Accept", 0) == 0 || line.rfind("X-", 0) == 0) ours.push_back(line);
  // WinINet on Windows sends the Accept line rewritten with one space.
  const char* accept = kxtest::kWindowsBuild ? "Accept: */*" : "Accept:   */*";
  EXPECT_EQ((std::vector<std::string>{accept, "X-B: 2", "X-A: 3"}), ours);
  EXPECT_EQ("payload", request.body);
  // The test adds no such header; it must follow from the length given to SendRequest.
  EXPECT_EQ("7", request.Header("Content-Length"));
}

TEST_F(InternetSessionTest, AHeaderWithAControlCharacterStopsTheRequest) {
  // The cases are a bare LF that would start a second header, a bare CR, a control character and a
  // line without a colon.
  for (const wchar_t* bad : {L"X-A: 1\nInjected: 1", L"X-A: a\rb", L"X-A: \x01", L"No colon"}) {
    SCOPED_TRACE(Utf8(bad));
    CInternetSession session;
    std::unique_ptr<CHttpFile> file = Request(session, L"GET", "/x");
    // The refusal alone is not the end of it: the request remembers the bad header, and
    // SendRequest throws even though the caller ignored the result.
    EXPECT_FALSE(file->AddRequestHeaders(bad, HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER),
              InternetErrorOf([&] { file->SendRequest(); }));
  }
  // Checked once after the loop: none of the four requests may have reached the server.
  EXPECT_FALSE(server_.WaitForRequests(1, 200));
}

TEST_F(InternetSessionTest, QueryInfoReadsTheReplyHead) {
  server_.Script("/q", ScriptedResponse::Fixed(404, "missing!", {"Content-Type: text/plain"}));
  CInternetSession session;
  std::unique_ptr<CHttpFile> file = Request(session, L"GET", "/q");
  CString text;
  EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, text));  // nothing sent yet
  file->SendRequest();
  DWORD status = 0;
  EXPECT_TRUE(file->QueryInfoStatusCode(status));
  EXPECT_EQ(404u, status);
  EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, text));
  // "missing!" is 8 bytes long. The 404 is an ordinary reply here: its head can be queried and
  // nothing is thrown.
  EXPECT_STREQ(L"8", text.GetString());
  EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_TYPE, text));
  EXPECT_STREQ(L"text/plain", text.GetString());
  // With the number flag the value is written as a binary DWORD instead of text, so the caller
  // passes the size of its variable.
  DWORD number = 0, size = sizeof(number);
  EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &size));
  EXPECT_EQ(8u, number);
  // text still holds "text/plain" from the query above; a header that is absent must empty it, not
  // leave the old value.
  EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_LOCATION, text));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND), GetLastError());
}

TEST_F(InternetSessionTest, FailuresAreThrownWithTheirCodes) {
  CInternetSession session;
  // The delete matters only when OpenURL fails to throw: the object is then freed, and the
  // returned 0 fails the comparison.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME),
            InternetErrorOf([&] { delete session.OpenURL(L"ftp://127.0.0.1/x"); }));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INVALID_URL),
            InternetErrorOf([&] { delete session.OpenURL(L"not a url"); }));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT),
            InternetErrorOf([&] { delete session.OpenURL(ClosedPortUrl("/x")); }));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INVALID_URL),
            InternetErrorOf([&] { delete session.GetHttpConnection(L""); }));
  // Logging on with a user name and password is refused as soon as the connection is asked for.
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), InternetErrorOf([&] {
              delete session.GetHttpConnection(L"127.0.0.1", 80, L"user", L"pw");
            }));
  std::unique_ptr<CHttpConnection> connection(
      session.GetHttpConnection(L"127.0.0.1", server_.port()));
  // A CR LF in the path would end the request line and add a header, so OpenRequest refuses the
  // path before anything is sent.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INVALID_URL),
            InternetErrorOf([&] { delete connection->OpenRequest(L"GET", L"/a\r\nX: 1"); }));

  // Opening the session and the connection with a proxy works; the refusal comes when a request is
  // opened.
  CInternetSession proxied(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, L"proxy:3128");
  std::unique_ptr<CHttpConnection> via_proxy(
      proxied.GetHttpConnection(L"127.0.0.1", server_.port()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED),
            InternetErrorOf([&] { delete via_proxy->OpenRequest(L"GET", L"/"); }));
}

TEST_F(InternetSessionTest, ABodyCutShortThrowsWhileReading) {
  for (auto ending : {ScriptedResponse::Ending::kClose, ScriptedResponse::Ending::kReset}) {
    // Announces 5000 bytes but delivers 1000, once with an orderly close and once with a reset.
    // Neither may look like a normal end of the body.
    server_.Script("/cut", ScriptedResponse::CutShort(5000, std::string(1000, 'c'), ending));
    CInternetSession session;
    std::unique_ptr<CInternetFile> file(session.OpenURL(Url("/cut")));
    std::string got;
    // The lambda appends to got by reference, so the bytes read before the exception stay
    // available for the check below.
    DWORD error = InternetErrorOf([&] {
      char buffer[512];
      while (UINT n = file->Read(buffer, sizeof(buffer))) got.append(buffer, n);
    });
    // Accepts any nonzero code, so the test does not tie the two endings to one error.
    EXPECT_NE(0u, error);
    if (!kxtest::SkipUnderWine("the bytes before the cut",
                               "Wine's WinINet drops the last bytes received before the "
                               "connection ends early"))
      EXPECT_EQ(std::string(1000, 'c'), got);
  }
}

TEST_F(InternetSessionTest, AFileOutlivesItsConnectionAndSession) {
  server_.Script("/keep", ScriptedResponse::Fixed(200, "still here"));
  // Declared outside the block so that it outlives both: the connection goes first and then the
  // session, in reverse order of declaration.
  std::unique_ptr<CHttpFile> file;
  {
    CInternetSession session;
    std::unique_ptr<CHttpConnection> connection(
        session.GetHttpConnection(L"127.0.0.1", server_.port()));
    file.reset(connection->OpenRequest(L"GET", L"/keep"));
    // The request is sent while the connection and session still exist; the body is read after
    // they are gone.
    file->SendRequest();
  }
  CString line;
  ASSERT_TRUE(file->ReadString(line));
  EXPECT_STREQ(L"still here", line.GetString());
}

}  // namespace
