// CHttpClient: the body it builds, the exact request of doPost_NetRockey, and
// how doGet and doPost_NetRockey read replies and failures.
#include "kxkernel/httpclient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_fixture.h"
#include "kxkernel/afx/internet.h"
#include "kxkernel/win32/codepage.h"
#include "support/caught_exception.h"
#include "support/wine.h"

namespace {

using kxdownloadtest::LoopbackTest;
using kxdownloadtest::Utf8;
using kxdownloadtest::Wide;
using kxtest::ScriptedResponse;

// The using-declarations make these members public here, so the tests can look at the body and the
// lists without sending a request.
class InspectableClient : public CHttpClient {
 public:
  using CHttpClient::m_lstParamNames;
  using CHttpClient::m_lstParamValues;
  using CHttpClient::m_nBodyLen;
  using CHttpClient::m_strBody;
  using CHttpClient::m_strRawBody;
};

// GetNext returns the current item and moves `pos` on; a null position ends the loop, at once for
// an empty list.
std::vector<std::string> Items(const CStringList& list) {
  std::vector<std::string> items;
  for (POSITION pos = list.GetHeadPosition(); pos;) items.push_back(Utf8(list.GetNext(pos)));
  return items;
}

TEST(HttpClientBody, AddParamAppendsPairsUnescaped) {
  InspectableClient client;
  EXPECT_TRUE(client.m_strBody.IsEmpty());
  client.addParam(L"a", L"1");
  client.addParam(L"b", L"2");
  EXPECT_STREQ(L"a=1&b=2&", client.m_strBody.GetString());
  // The '&' after the last pair belongs to the body and is counted: "a=1&" and "b=2&" make 4 + 4 =
  // 8.
  EXPECT_EQ(8, client.m_nBodyLen);
  // A space or '&' in a value goes in as it is.
  client.addParam(L"c", L"x y&z");
  EXPECT_STREQ(L"a=1&b=2&c=x y&z&", client.m_strBody.GetString());
  // "c=x y&z&" adds another 8 characters to the 8 already there.
  EXPECT_EQ(16, client.m_nBodyLen);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Items(client.m_lstParamNames));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "x y&z"}), Items(client.m_lstParamValues));
  // SetBody replaces what addParam built; the lists keep their pairs.
  client.SetBody(CString(L"{}"));
  EXPECT_STREQ(L"{}", client.m_strBody.GetString());
  EXPECT_EQ(2, client.m_nBodyLen);
  // The lists and the body are separate state: after SetBody the lists no longer describe what
  // would be sent.
  EXPECT_EQ(3, client.m_lstParamNames.GetCount());
}

TEST(HttpClientBody, RawBodyAssignedToItselfStaysIntact) {
  InspectableClient client;
  client.SetBody(std::string("raw"));
  // Argument and member are the same string here. A SetBody that emptied the member before copying
  // would lose the text.
  client.SetBody(client.m_strRawBody);
  EXPECT_EQ("raw", client.m_strRawBody);
}

// Sets code page 936 for each test, because the expected bytes depend on it: 中文 is D6 D0 CE C4
// there. The base SetUp runs first and starts the server.
class HttpClientTest : public LoopbackTest {
 protected:
  void SetUp() override {
    LoopbackTest::SetUp();
    ASSERT_TRUE(KxSetAnsiCodePage(936));
  }
};

TEST_F(HttpClientTest, PostSendsTheExactRequest) {
  struct Row {
    const char* comment;
    int method;
    const wchar_t* header_text;
    std::string request_line;
    // Every header line but Host, User-Agent, Content-Length: as the Linux
    // layer sends them, and as WinINet does on Windows (it rewrites the
    // caller's Accept line, asks for keep-alive and marks a POST no-cache).
    std::vector<std::string> our_lines;
    std::vector<std::string> windows_lines;
  };
  // In the method column 1 stands for POST and 0 for GET. An empty header text keeps the JSON
  // content type, while a non-empty one takes its place; the default Accept line is added unless
  // the text brings its own.
  const std::vector<Row> rows = {
      {"POST with the JSON type",
       1,
       L"",
       "POST /api/v1?k=2 HTTP/1.1",
       {"Content-Type: application/json; charset=utf-8", "Accept:   */*"},
       {"Content-Type: application/json; charset=utf-8", "Accept: */*", "Cache-Control: no-cache",
        "Connection: Keep-Alive"}},
      {"GET still carries the body",
       0,
       L"",
       "GET /api/v1?k=2 HTTP/1.1",
       {"Content-Type: application/json; charset=utf-8", "Accept:   */*"},
       {"Content-Type: application/json; charset=utf-8", "Accept: */*", "Connection: Keep-Alive"}},
      {"header text replaces the type",
       1,
       L"Authorization: Bearer t",
       "POST /api/v1?k=2 HTTP/1.1",
       {"Authorization: Bearer t", "Accept:   */*"},
       {"Authorization: Bearer t", "Accept: */*", "Cache-Control: no-cache",
        "Connection: Keep-Alive"}},
      {"several header lines",
       0,
       L"X-A: 1\r\nX-B: 2",
       "GET /api/v1?k=2 HTTP/1.1",
       {"X-A: 1", "X-B: 2", "Accept:   */*"},
       {"X-A: 1", "X-B: 2", "Accept: */*", "Connection: Keep-Alive"}},
      {"header text with its own Accept",
       1,
       L"Accept: text/plain",
       "POST /api/v1?k=2 HTTP/1.1",
       {"Accept: text/plain"},
       {"Accept: text/plain", "Cache-Control: no-cache", "Connection: Keep-Alive"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Empties the record, so that last_request() below can only be this row's request.
    server_.ClearRequests();
    CHttpClient client;
    client.SetBody(Wide("{\"name\":\"中文\"}"));
    // Despite its name the setter takes whole header lines, several of them separated by CR LF.
    client.SetHttpAuth(row.header_text);
    CString reply = L"untouched";
    EXPECT_EQ(1, client.doPost_NetRockey(row.method, Url("/api/v1?k=2"), reply));
    EXPECT_STREQ(L"ok", reply.GetString());

    kxtest::RecordedRequest request = server_.last_request();
    EXPECT_EQ(row.request_line, request.request_line);
    // Keeps the remaining lines in the order they arrived, so the comparison checks their order
    // and finds unexpected extra lines. User-Agent and Content-Length are left out here and
    // checked on their own below.
    std::vector<std::string> ours;
    for (const std::string& line : request.header_lines) {
      std::string name = line.substr(0, line.find(':'));
      if (name != "Host" && name != "User-Agent" && name != "Content-Length") ours.push_back(line);
    }
    EXPECT_EQ(kxtest::kWindowsBuild ? row.windows_lines : row.our_lines, ours);
    EXPECT_EQ("kxtest_download", request.Header("User-Agent"));
    // The wide body goes out in the ANSI code page, not in UTF-8.
    EXPECT_EQ("{\"name\":\"\xD6\xD0\xCE\xC4\"}", request.body);
    // The length counts converted bytes, not wide characters: 9 before the name, 4 for 中文 and 2
    // after it make 15, where the wide text has 13 characters.
    EXPECT_EQ(std::to_string(request.body.size()), request.Header("Content-Length"));
  }
}

// A chunked reply that also announces a misleading Content-Length.
ScriptedResponse ChunkedWithLength(const std::string& length) {
  // The reply is put together by hand because it carries both framings at once, Content-Length and
  // chunked.
  ScriptedResponse reply;
  reply.head = "HTTP/1.1 200 OK\r\nContent-Length: " + length +
               "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunks of 5 and 6 bytes give the 11 bytes "hello world", and the chunk of size 0 ends the
  // body. A reader that obeyed a length of 3 would stop at "hel"; with 400 it would go on waiting.
  reply.body.push_back({"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"});
  return reply;
}

TEST_F(HttpClientTest, PostRepliesAreReadWhateverTheirStatusAndFraming) {
  struct Row {
    const char* comment;
    ScriptedResponse reply;
    std::string expected_utf8;
    // Null in rows without a known difference under Wine, so the rows need not all spell it out.
    const char* wine_deviation = nullptr;  // why Wine gives another result
  };
  const std::vector<Row> rows = {
      {"chunked wins over a shorter Content-Length", ChunkedWithLength("3"), "hello world"},
      {"chunked wins over a longer Content-Length", ChunkedWithLength("400"), "hello world",
       "Wine's WinINet waits for the announced length after the last chunk and reports the "
       "connection aborted (12030)"},
      {"500 page", ScriptedResponse::Fixed(500, "server error"), "server error"},
      {"chunked, no Content-Length", ScriptedResponse::Chunked(200, {"part one, ", "part two"}, 5),
       "part one, part two"},
      {"ANSI text", ScriptedResponse::Fixed(200, "\xD6\xD0\xCE\xC4"), "中文"},
      {"ends at a zero byte", ScriptedResponse::Fixed(200, std::string("abc\0def", 7)), "abc"},
      {"empty", ScriptedResponse::Fixed(204, ""), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    if (kxtest::SkipUnderWine(row.comment, row.wine_deviation)) continue;
    server_.Script("/r", row.reply);
    CHttpClient client;
    // The starting text makes the empty reply meaningful: the call must really assign an empty
    // string, not just leave the variable alone.
    CString reply = L"untouched";
    // The exception is thrown as a pointer and must be released with Delete. Catching it here
    // records a failure for this row and lets the following rows run.
    try {
      EXPECT_EQ(1, client.doPost_NetRockey(1, Url("/r"), reply));
    } catch (CInternetException* e) {  // a broken transfer leaves the call
      ADD_FAILURE() << "CInternetException " << e->m_dwError;
      e->Delete();
    }
    EXPECT_EQ(row.expected_utf8, Utf8(reply));
  }
}

TEST_F(HttpClientTest, ByteFormSendsTheRawBodyAndConvertsTheReplyToAnsi) {
  server_.Script("/b", ScriptedResponse::Fixed(200, "中文 ok"));  // UTF-8 on the wire
  CHttpClient client;
  // The explicit length of 10 keeps the zero byte and "hidden" inside the string; a plain literal
  // would stop at "raw".
  client.SetBody(std::string("raw\0hidden", 10));
  std::string reply = "untouched";
  // The type of the last argument picks the overload: a std::string reply selects the byte form,
  // which sends the body set from a std::string.
  EXPECT_EQ(1, client.doPost_NetRockey(1, Url("/b"), reply));
  EXPECT_EQ("\xD6\xD0\xCE\xC4 ok", reply);
  // The body ends at its first zero byte.
  EXPECT_EQ("raw", server_.last_request().body);
}

TEST_F(HttpClientTest, PostFailuresReturnZeroAndLeaveTheReply) {
  struct Row {
    const char* comment;
    CString url;
    const wchar_t* header_text;
  };
  // The last row uses the address of the running server, so its failure comes from the header text
  // and not from the connection. A lone LF could otherwise slip in a second header line.
  const std::vector<Row> rows = {
      {"unreachable", ClosedPortUrl("/x"), L""},
      {"not a URL", L"no scheme here", L""},
      {"header text with a bare LF", Url("/x"), L"X-A: 1\nX-Injected: 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    CHttpClient client;
    client.SetBody(CString(L"secret"));
    client.SetHttpAuth(row.header_text);
    CString wide_reply = L"untouched";
    std::string byte_reply = "untouched";
    // Both overloads run on the same client, so the first failure must not disturb the second
    // call.
    EXPECT_EQ(0, client.doPost_NetRockey(1, row.url, wide_reply));
    EXPECT_EQ(0, client.doPost_NetRockey(1, row.url, byte_reply));
    EXPECT_STREQ(L"untouched", wide_reply.GetString());
    EXPECT_EQ("untouched", byte_reply);
  }
  // Looks through every request the server recorded, so a body sent in spite of the returned 0
  // would be noticed.
  for (const kxtest::RecordedRequest& request : server_.requests())
    EXPECT_EQ(std::string::npos, request.body.find("secret")) << request.request_line;
}

// The reply announces 100 bytes and breaks off after 7. Unlike the failures in the test above,
// which return 0, a transfer that breaks while the body is read ends in an exception the caller
// has to catch.
TEST_F(HttpClientTest, PostBodyCutShortThrows) {
  server_.Script("/cut",
                 ScriptedResponse::CutShort(100, "partial", ScriptedResponse::Ending::kReset));
  CHttpClient client;
  CString reply = L"untouched";
  EXPECT_NE(nullptr, kxtest::Caught<CInternetException>(
                         [&] { client.doPost_NetRockey(1, Url("/cut"), reply); }));
  // The part already received is not handed over: the reply keeps its old text.
  EXPECT_STREQ(L"untouched", reply.GetString());
}

TEST_F(HttpClientTest, GetReturnsLinesEndedWithCrLf) {
  struct Row {
    const char* comment;
    ScriptedResponse reply;
    std::string expected_utf8;
  };
  // Each line is returned with CR LF whatever ended it in the reply, so an open last line gains
  // one too. An empty reply has no line and gives no CR LF, and an error page is read like any
  // other.
  const std::vector<Row> rows = {
      {"two lines", ScriptedResponse::Fixed(200, "first\r\nsecond\r\n"), "first\r\nsecond\r\n"},
      {"LF only, last line open", ScriptedResponse::Fixed(200, "first\nsecond"),
       "first\r\nsecond\r\n"},
      {"empty reply", ScriptedResponse::Fixed(200, ""), ""},
      {"404 page", ScriptedResponse::Fixed(404, "not here"), "not here\r\n"},
      {"code page 936", ScriptedResponse::Fixed(200, "\xD6\xD0\xCE\xC4"), "中文\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    server_.Script("/page", row.reply);
    CHttpClient client;
    client.SetHttpAuth(L"X-Ignored: 1");  // request settings play no part in doGet
    EXPECT_EQ(row.expected_utf8, Utf8(client.doGet(Url("/page?x=1"))));
    kxtest::RecordedRequest request = server_.last_request();
    EXPECT_EQ("GET /page?x=1 HTTP/1.1", request.request_line);
    EXPECT_FALSE(request.HasHeader("X-Ignored"));
  }
}

// A refused connection, a scheme other than HTTP and an empty URL end the same way, without an
// exception. An empty reply also gives an empty text, so the caller cannot tell it from a failure.
TEST_F(HttpClientTest, GetFailuresGiveAnEmptyText) {
  CHttpClient client;
  EXPECT_TRUE(client.doGet(ClosedPortUrl("/x")).IsEmpty());
  EXPECT_TRUE(client.doGet(L"ftp://127.0.0.1/x").IsEmpty());
  EXPECT_TRUE(client.doGet(L"").IsEmpty());
}

}  // namespace
