// The WinHTTP subset of the platform layer against the recording server.
#include "kxkernel/win32/winhttp.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "http_fixtures.h"
#include "kxkernel/win32/error.h"
#include "support/environment_variable.h"
#include "support/wine.h"

namespace kxtest {
namespace {

// One URL and what cracking it should give. When error is not 0, the parts are not compared and
// the test checks only the error code and that the host pointer was left alone.
struct CrackRow {
  const wchar_t* url;
  DWORD error;  // 0: cracks
  INTERNET_SCHEME scheme;
  const char* host;
  INTERNET_PORT port;
  const char* path;
  const char* extra;
  const char* wine_deviation = nullptr;  // why Wine gives another result
};

// Wine 8's WinHttpCrackUrl scans for '/' and ':' only.
const char kWineHostEndsOnlyAtSlash[] =
    "Wine's WinHttpCrackUrl ends the host only at '/': a '?' or '#' right after it stays in the "
    "host name";
const char kWineExtraStartsOnlyAtQuestionMark[] =
    "Wine's WinHttpCrackUrl starts the extra information only at '?', a '#f' stays in the path";
const char kWineNoBracketedHost[] =
    "Wine's WinHttpCrackUrl splits a bracketed IPv6 host at its first colon";
const char kWineHostAndPortUnchecked[] =
    "Wine's WinHttpCrackUrl accepts an empty host or port and reads a port up to its first "
    "non-digit";
// The row with port 65536 expects a null host pointer after the failure, which does not hold once
// the host has been written.
const char kWineWritesBeforeFailing[] =
    "Wine's WinHttpCrackUrl has written the host part when it refuses the port";

// The pointers lead into the original URL and are not terminated at the end of the part, so the
// length is needed to cut it out. A null pointer gives "(null)", which keeps a part that was not
// returned apart from an empty one.
std::string Part(const wchar_t* start, DWORD length) {
  return start ? Utf8(std::wstring(start, length).c_str()) : "(null)";
}

TEST(WinHttpCrackUrlTest, SplitsHttpUrls) {
  // Without a port the scheme decides: 80 for http and 443 for https. A user name and password
  // before the '@' are not part of the host, so "u:pw@h:81" gives "h" and 81. Port 65536 is one
  // more than 16 bits can hold and is refused, not cut down to 0.
  const CrackRow rows[] = {
      {L"http://h/a/b.aspx?x=1", 0, INTERNET_SCHEME_HTTP, "h", 80, "/a/b.aspx", "?x=1"},
      {L"http://h:8080/p", 0, INTERNET_SCHEME_HTTP, "h", 8080, "/p", ""},
      {L"https://h/p", 0, INTERNET_SCHEME_HTTPS, "h", 443, "/p", ""},
      {L"HTTPS://h:444", 0, INTERNET_SCHEME_HTTPS, "h", 444, "", ""},
      {L"http://h", 0, INTERNET_SCHEME_HTTP, "h", 80, "", ""},
      {L"http://h?q", 0, INTERNET_SCHEME_HTTP, "h", 80, "", "?q", kWineHostEndsOnlyAtSlash},
      {L"http://h/p#f", 0, INTERNET_SCHEME_HTTP, "h", 80, "/p", "#f",
       kWineExtraStartsOnlyAtQuestionMark},
      {L"http://[::1]:8080/x", 0, INTERNET_SCHEME_HTTP, "[::1]", 8080, "/x", "",
       kWineNoBracketedHost},
      {L"http://[::1]/x", 0, INTERNET_SCHEME_HTTP, "[::1]", 80, "/x", "", kWineNoBracketedHost},
      {L"http://u:pw@h:81/x", 0, INTERNET_SCHEME_HTTP, "h", 81, "/x", ""},
      {L"no scheme", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, 0, "", 0, "", ""},
      {L"ftp://h/x", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, 0, "", 0, "", ""},
      {L"http://", ERROR_WINHTTP_INVALID_URL, 0, "", 0, "", ""},
      {L"http:///x", ERROR_WINHTTP_INVALID_URL, 0, "", 0, "", "", kWineHostAndPortUnchecked},
      {L"http://h:/x", ERROR_WINHTTP_INVALID_URL, 0, "", 0, "", "", kWineHostAndPortUnchecked},
      {L"http://h:65536/x", ERROR_WINHTTP_INVALID_URL, 0, "", 0, "", "", kWineWritesBeforeFailing},
      {L"http://h:8a/x", ERROR_WINHTTP_INVALID_URL, 0, "", 0, "", "", kWineHostAndPortUnchecked},
      {L"http://[::1/x", ERROR_WINHTTP_INVALID_URL, 0, "", 0, "", "", kWineNoBracketedHost},
  };
  for (const CrackRow& row : rows) {
    SCOPED_TRACE(Utf8(row.url));
    if (SkipUnderWine(Utf8(row.url).c_str(), row.wine_deviation)) continue;
    URL_COMPONENTS c;
    // Zeroing leaves the user name and password with a null pointer and a length of 0, which means
    // that they are not wanted. The check at the end of the loop relies on it.
    std::memset(&c, 0, sizeof c);
    c.dwStructSize = sizeof c;
    // A null pointer with a length other than 0 asks for a pointer into the caller's URL instead
    // of a copy. The URL must therefore outlive the structure, as the literals in rows do.
    c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    BOOL ok = WinHttpCrackUrl(row.url, 0, 0, &c);
    if (row.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(row.error, GetLastError());
      EXPECT_EQ(nullptr, c.lpszHostName);  // untouched
      // The parts hold nothing to compare after a failure, so the row ends here.
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(row.scheme, c.nScheme);
    EXPECT_EQ(row.host, Part(c.lpszHostName, c.dwHostNameLength));
    EXPECT_EQ(row.port, c.nPort);
    EXPECT_EQ(row.path, Part(c.lpszUrlPath, c.dwUrlPathLength));
    EXPECT_EQ(row.extra, Part(c.lpszExtraInfo, c.dwExtraInfoLength));
    EXPECT_EQ(nullptr, c.lpszUserName);  // not asked for
  }
}

// With a buffer in lpszHostName the host is copied and terminated. The length field works both
// ways: it carries the capacity in characters into the call and the length without the terminator
// out of it.
TEST(WinHttpCrackUrlTest, CopiesIntoCallerBuffers) {
  wchar_t host[4];
  URL_COMPONENTS c;
  std::memset(&c, 0, sizeof c);
  c.dwStructSize = sizeof c;
  c.lpszHostName = host;
  c.dwHostNameLength = 4;
  ASSERT_TRUE(WinHttpCrackUrl(L"http://abc/x", 0, 0, &c));
  EXPECT_EQ("abc", Utf8(host));
  EXPECT_EQ(3u, c.dwHostNameLength);
  // The first call left 3 here, so the capacity has to be set again. The four characters of "abcd"
  // need a fifth place for the terminator, one more than host has.
  c.dwHostNameLength = 4;
  EXPECT_FALSE(WinHttpCrackUrl(L"http://abcd/x", 0, 0, &c));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

// Session, connection and request on the recording server, closed at the end.
class WinHttpTest : public HttpTest {
 protected:
  void TearDown() override {
    // Children are closed before their parents: the request, then the connection, then the
    // session. A handle is null when the test never opened it or has already closed it and reset
    // the member.
    for (HINTERNET h : {request_, connect_, session_}) {
      if (h) WinHttpCloseHandle(h);
    }
  }
  // Opens all three levels and keeps them in the members, so the caller does not close the
  // returned request. No step is checked here; a failure shows up as a null request or in the
  // calls that follow. A second call overwrites the members, so a test that needs one must first
  // close and reset them.
  HINTERNET Open(const wchar_t* verb, const wchar_t* path, const wchar_t* agent = L"t/1",
                 DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, const wchar_t* version = nullptr,
                 DWORD flags = 0) {
    session_ = WinHttpOpen(agent, access, nullptr, nullptr, 0);
    connect_ = WinHttpConnect(session_, L"127.0.0.1", server_.port(), 0);
    request_ = WinHttpOpenRequest(connect_, verb, path, version, nullptr, nullptr, flags);
    return request_;
  }
  // Reads until the query reports 0 bytes, which marks the end of the body. When a query or a read
  // fails, the part read so far is returned, so a broken transfer appears as a mismatch in the
  // caller's comparison.
  std::string ReadAll(HINTERNET request, DWORD* largest = nullptr) {
    std::string body;
    DWORD n = 0;
    do {
      if (!WinHttpQueryDataAvailable(request, &n)) break;
      if (largest && n > *largest) *largest = n;
      std::string chunk(n, '\0');
      DWORD got = 0;
      if (!WinHttpReadData(request, &chunk[0], n, &got)) break;
      // Only the bytes actually read are kept, since a read may deliver fewer than the query
      // announced.
      body.append(chunk, 0, got);
    } while (n > 0);
    return body;
  }
  HINTERNET session_ = nullptr, connect_ = nullptr, request_ = nullptr;
};

TEST_F(WinHttpTest, WritesTheBodyInPiecesAndReadsTheReply) {
  server_.Script("/echo", ScriptedResponse::Fixed(201, "created", {"X-Tag: 5"}));
  // The null agent keeps User-Agent out of the request, which the list of header names below
  // depends on.
  HINTERNET r = Open(L"POST", L"/echo", nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, L"HTTP/1.0");
  ASSERT_NE(nullptr, r);
  // A length of -1 says that the string is terminated. One call adds both lines; they are
  // separated by CR LF and the last needs none.
  ASSERT_TRUE(WinHttpAddRequestHeaders(r, L"A: 1\r\nB: 2", static_cast<DWORD>(-1),
                                       WINHTTP_ADDREQ_FLAG_ADD));
  // The body does not go along with this call; only its total length is announced. The 6 becomes
  // the Content-Length line, so the two writes of 3 bytes below must add up to it before the
  // response is received.
  ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 6, 0));
  DWORD written = 0;
  ASSERT_TRUE(WinHttpWriteData(r, "abc", 3, &written));
  EXPECT_EQ(3u, written);
  ASSERT_TRUE(WinHttpWriteData(r, "def", 3, &written));
  ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
  EXPECT_EQ("created", ReadAll(r));

  RecordedRequest got = server_.last_request();
  EXPECT_EQ("POST /echo HTTP/1.0", got.request_line);
  // The lines WinHTTP adds take their own places (Windows, Wine and the Linux
  // layer each differ); the caller's lines keep their order.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "Connection", "Content-Length", "Host"}),
            SortedHeaderNames(got));
  EXPECT_EQ((std::vector<std::string>{"A: 1", "B: 2", "Content-Length: 6"}), CallerLines(got));
  EXPECT_EQ("abcdef", got.body);

  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                  nullptr, &status, &size, nullptr));
  EXPECT_EQ(201u, status);
  wchar_t tag[8];
  // Sizes are in bytes, also for text. Two bytes cannot hold the "5" and its terminator, so the
  // call fails and puts the size needed, two wide characters, into size.
  size = 2;
  EXPECT_FALSE(WinHttpQueryHeaders(r, WINHTTP_QUERY_CUSTOM, L"x-tag", tag, &size, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(2 * sizeof(wchar_t), size);
  size = sizeof tag;
  // The server sent "X-Tag" and the query asks for "x-tag", so this also shows that the case of a
  // header name does not matter.
  ASSERT_TRUE(WinHttpQueryHeaders(r, WINHTTP_QUERY_CUSTOM, L"x-tag", tag, &size, nullptr));
  EXPECT_EQ("5", Utf8(tag));
  // The previous call stored the length of the value in size, so the full capacity is set again.
  // Otherwise the next query could fail for lack of room and not for the missing header.
  size = sizeof tag;
  EXPECT_FALSE(WinHttpQueryHeaders(r, WINHTTP_QUERY_LOCATION, nullptr, tag, &size, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_HEADER_NOT_FOUND), GetLastError());
}

TEST_F(WinHttpTest, HeadReportsTheContentLengthAsANumber) {
  server_.Script("/file", ScriptedResponse::Fixed(200, std::string(2500, 'x')));
  HINTERNET r = Open(L"HEAD", L"/file", nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, L"HTTP/1.1",
                     WINHTTP_FLAG_REFRESH);
  ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
  DWORD total = 0, size = sizeof total;
  ASSERT_TRUE(WinHttpQueryHeaders(r, 0x20000005, nullptr, &total, &size, nullptr));
  EXPECT_EQ(2500u, total);
  // The reply to a HEAD announces 2500 bytes but carries none, so reading must end at once instead
  // of waiting for them.
  EXPECT_EQ("", ReadAll(r));
  RecordedRequest got = server_.last_request();
  EXPECT_EQ("HEAD /file HTTP/1.1", got.request_line);
  EXPECT_FALSE(got.HasHeader("User-Agent"));  // the session has no agent

  // A second request on the same connection handle.
  HINTERNET get = WinHttpOpenRequest(connect_, L"GET", L"/file", nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(WinHttpSendRequest(get, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(get, nullptr));
  // The whole body arrives on the same connection handle, so the bytes announced to the HEAD and
  // never sent do not disturb the next request.
  EXPECT_EQ(std::string(2500, 'x'), ReadAll(get));
  // This request is not held in a member, so TearDown does not close it.
  WinHttpCloseHandle(get);
}

TEST_F(WinHttpTest, HeaderLinesNeedANameAndAColon) {
  HINTERNET r = Open(L"GET", L"/x");
  // The first line has no colon and the second has a space within the name. Each is refused when
  // it is added, before anything is sent.
  for (const wchar_t* bad : {L"NoColon", L"Bad Name: 1"}) {
    SCOPED_TRACE(Utf8(bad));
    EXPECT_FALSE(WinHttpAddRequestHeaders(r, bad, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD));
    EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_INVALID_HEADER), GetLastError());
  }
  // A tab is a control character too, but it is allowed within a value.
  EXPECT_TRUE(WinHttpAddRequestHeaders(r, L"Tab: a\tb", static_cast<DWORD>(-1),
                                       WINHTTP_ADDREQ_FLAG_ADD));
}

TEST_F(WinHttpTest, ControlCharactersInTheTargetAreEscaped) {
  // Sent as it is, the CR LF would end the request line and turn "X: 1" into a header. Escaped, CR
  // becomes %0D, LF %0A, the space %20 and the byte 1 becomes %01, while the colon stays.
  HINTERNET r = Open(L"GET", L"/a\r\nX: 1\x01");
  ASSERT_NE(nullptr, r);
  ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
  EXPECT_EQ("GET /a%0D%0AX:%201%01 HTTP/1.1", server_.last_request().request_line);
}

// The Linux layer refuses a control character in a header line or a host
// name, and then sends nothing. Windows' WinHTTP documents no such check (it
// splits header lines at line ends), so these rows hold the Linux layer only;
// the library makes the same refusal itself on both systems
// (GetTest.ControlCharactersNeverReachTheWire).
TEST_F(WinHttpTest, ControlCharactersAreRefusedAndNothingIsSent) {
  if (kWindowsBuild) GTEST_SKIP() << "the refusal of control characters is the Linux layer's own";
  HINTERNET r = Open(L"GET", L"/x");
  for (const wchar_t* bad : {L"A: 1\rB: 2", L"A: 1\nB: 2", L"A: \x01"}) {
    SCOPED_TRACE(Utf8(bad));
    EXPECT_FALSE(WinHttpAddRequestHeaders(r, bad, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD));
    EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_INVALID_HEADER), GetLastError());
  }
  // The refusal stays with the request: after the bad lines the send fails with the same error,
  // although none of them was added.
  EXPECT_FALSE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_INVALID_HEADER), GetLastError());
  // A request could reach the server's log a little later than the call returns, so the test waits
  // for one before it concludes that none came.
  EXPECT_FALSE(server_.WaitForRequests(1, 100));

  // An empty name, a space, a CR, a slash and a bracket without its end are each refused when
  // connecting, before any request exists. The results are null, so there is nothing to close.
  for (const wchar_t* host : {L"", L"a b", L"a\rb", L"a/b", L"[::1"}) {
    EXPECT_EQ(nullptr, WinHttpConnect(session_, host, 80, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_INVALID_URL), GetLastError());
  }
}

TEST_F(WinHttpTest, HandlesOfTheWrongKindOrClosedAreRefused) {
  HINTERNET r = Open(L"GET", L"/x");
  // A request handle is given where a session is expected. The handle is valid in itself, so the
  // error names its type and differs from the one for a closed handle below.
  EXPECT_EQ(nullptr, WinHttpConnect(r, L"127.0.0.1", 80, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE), GetLastError());
  if (!SkipUnderWine("querying before the response",
                     "Wine's WinHttpQueryDataAvailable answers before WinHttpReceiveResponse")) {
    EXPECT_FALSE(WinHttpQueryDataAvailable(r, nullptr));  // not received yet
    EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE), GetLastError());
  }
  // A handle of its own is used for the double close. Closing request_ here would make TearDown
  // close it once more.
  HINTERNET extra = WinHttpOpenRequest(connect_, L"GET", L"/", nullptr, nullptr, nullptr, 0);
  EXPECT_TRUE(WinHttpCloseHandle(extra));
  EXPECT_FALSE(WinHttpCloseHandle(extra));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  if (!SkipUnderWine("an unknown access type", "Wine's WinHttpOpen takes any access type")) {
    EXPECT_EQ(nullptr, WinHttpOpen(L"a", 2, nullptr, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
}

TEST_F(WinHttpTest, BodyWaitsInABoundedBufferWhileTheCallerDoesNotRead) {
  const uint64_t kSize = 12u << 20;
  server_.Script("/big", ScriptedResponse::Generated(kSize));
  HINTERNET r = Open(L"GET", L"/big");
  ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
  std::string body;
  DWORD largest = 0, n = 0;
  do {
    ASSERT_TRUE(WinHttpQueryDataAvailable(r, &n));
    largest = std::max(largest, n);
    std::string chunk(n, '\0');
    DWORD got = 0;
    ASSERT_TRUE(WinHttpReadData(r, &chunk[0], n, &got));
    // What the query reports must be readable in full by a single read, so a shorter read is an
    // error here and not just a reason to go on.
    ASSERT_EQ(n, got);
    body.append(chunk);
  } while (n > 0);
  ASSERT_EQ(kSize, body.size());
  // Comparing every 4099th byte makes 3070 samples of the 12582912 bytes. The step is odd, so the
  // samples fall on changing offsets within blocks whose size is a power of two, and a lost or
  // repeated piece shifts the pattern.
  for (uint64_t i = 0; i < kSize; i += 4099) {
    ASSERT_EQ(ScriptedResponse::PatternByte(i), body[i]) << i;
  }
  // The limit is 1310720 bytes, about a tenth of the body, so buffering the whole reply would
  // exceed it once the reader falls behind.
  EXPECT_LE(largest, (1u << 20) + (256u << 10));
  // The Linux layer reports everything buffered, more than one network read;
  // Windows' WinHTTP reports at most what one of its own reads holds.
  if (!kWindowsBuild) {
    EXPECT_GT(largest, 16u << 10);
  }
}

// The Linux layer's own promise (Windows' WinHTTP reports at most what one of
// its reads holds, a few KiB).
TEST_F(WinHttpTest, QueryDataAvailableReportsEverythingThatHasArrived) {
  if (kWindowsBuild) GTEST_SKIP() << "reporting every byte that has arrived is the Linux layer's";
  server_.Script("/page", ScriptedResponse::Fixed(200, std::string(200000, 'p')));
  HINTERNET r = Open(L"GET", L"/page");
  ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
  DWORD total = 0, n = 0, queries = 0;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the bytes arrive
    ASSERT_TRUE(WinHttpQueryDataAvailable(r, &n));
    ++queries;
    std::string chunk(n, '\0');
    DWORD got = 0;
    ASSERT_TRUE(WinHttpReadData(r, &chunk[0], n, &got));
    total += got;
  } while (n > 0);
  EXPECT_EQ(200000u, total);
  // At 16384 bytes a read, 200000 bytes would take 13 queries. The limit of 4 includes the last
  // one, which reports 0 and ends the loop.
  EXPECT_LE(queries, 4u);  // not one query per 16 KiB network read
}

TEST_F(WinHttpTest, RedirectsAreFollowedUnlessDisabled) {
  server_.Script("/old", ScriptedResponse::Fixed(302, "", {"Location: /new"}));
  server_.Script("/new", ScriptedResponse::Fixed(200, "moved here"));
  HINTERNET r = Open(L"GET", L"/old");
  ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
  EXPECT_EQ("moved here", ReadAll(r));
  // The answer alone does not show where it came from; the server's log proves that a second
  // request went to the new path.
  EXPECT_EQ("GET /new HTTP/1.1", server_.last_request().request_line);

  HINTERNET stay = WinHttpOpenRequest(connect_, L"GET", L"/old", nullptr, nullptr, nullptr, 0);
  // The option is set on this one request and before it is sent, so redirects stay on for other
  // requests of the connection. The 302 itself is then the answer.
  DWORD off = WINHTTP_DISABLE_REDIRECTS;
  ASSERT_TRUE(WinHttpSetOption(stay, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off));
  ASSERT_TRUE(WinHttpSendRequest(stay, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(stay, nullptr));
  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(WinHttpQueryHeaders(stay, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                  nullptr, &status, &size, nullptr));
  EXPECT_EQ(302u, status);
  WinHttpCloseHandle(stay);
}

TEST_F(WinHttpTest, RedirectsOfRequestsWithABody) {
  // Each row posts "a=1" to /start; what the redirect asks for decides what
  // goes out next and which reply is the answer.
  struct Row {
    const char* comment;
    int status;
    std::string location;
    // This happens when the redirect keeps the method and the body, as 307 and 308 do. The body
    // went out through WinHttpWriteData, so the caller has to write it again.
    int resends;           // ERROR_WINHTTP_RESEND_REQUEST answers before the reply
    std::string last_line;  // request line of the last request recorded
    std::string last_body;
    std::string reply;
    DWORD error = 0;  // WinHttpReceiveResponse's failure, 0: the reply comes
  };
  if (SkipUnderWine("redirects of a posted body",
                    "Wine's WinHTTP does not redirect a request whose body came through "
                    "WinHttpWriteData: WinHttpReceiveResponse fails with 12019, or the redirect "
                    "is the answer"))
    return;
  server_.Script("/next", ScriptedResponse::Fixed(200, "arrived"));
  const std::vector<Row> rows = {
      {"302 turns the post into a GET", 302, "/next", 0, "GET /next HTTP/1.1", "", "arrived"},
      {"303 likewise", 303, "/next", 0, "GET /next HTTP/1.1", "", "arrived"},
      {"307 asks for the body again", 307, "/next", 1, "POST /next HTTP/1.1", "a=1", "arrived"},
      {"308 likewise", 308, "/next", 1, "POST /next HTTP/1.1", "a=1", "arrived"},
      {"another scheme fails the request", 302, "file:///etc/hostname", 0,
       "POST /start HTTP/1.1", "a=1", "", ERROR_WINHTTP_REDIRECT_FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    server_.Script("/start", ScriptedResponse::Fixed(row.status, "moved",
                                                     {"Location: " + row.location}));
    server_.ClearRequests();
    HINTERNET r = Open(L"POST", L"/start");
    int resends = 0;
    BOOL received = FALSE;
    // The limit of three attempts ends the loop even if every answer asks for a resend. In the 307
    // row the first attempt posts to /start and is told to resend, which makes resends 1; the
    // second sends the same body on the same handle, reaches /next and gets the reply.
    for (int attempt = 0; attempt < 3 && !received; ++attempt) {
      ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 3, 0));
      DWORD written = 0;
      ASSERT_TRUE(WinHttpWriteData(r, "a=1", 3, &written));
      received = WinHttpReceiveResponse(r, nullptr);
      // Only the resend error leads to another attempt. Any other is final and compared with the
      // row, so an unexpected failure in a row whose error is 0 is reported with its code.
      if (!received && GetLastError() != ERROR_WINHTTP_RESEND_REQUEST) {
        EXPECT_EQ(row.error, GetLastError());
        break;
      }
      if (!received) ++resends;
    }
    EXPECT_EQ(row.error == 0, received);
    EXPECT_EQ(row.resends, resends);
    if (received) {
      EXPECT_EQ(row.reply, ReadAll(r));
    }
    EXPECT_EQ(row.last_line, server_.last_request().request_line);
    EXPECT_EQ(row.last_body, server_.last_request().body);
    // Open runs once for each row, so the handles are closed here before the next row overwrites
    // them. Resetting the members keeps TearDown from closing the last ones twice.
    for (HINTERNET* h : {&request_, &connect_, &session_}) {
      WinHttpCloseHandle(*h);
      *h = nullptr;
    }
  }
}

TEST_F(WinHttpTest, TheEleventhRedirectFails) {
  server_.Script("/loop", ScriptedResponse::Fixed(302, "", {"Location: /loop"}));
  HINTERNET r = Open(L"GET", L"/loop");
  // Either call may report the failure. The second runs only after the first has succeeded, so the
  // error code checked below comes from the call that failed.
  BOOL ok = WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0) &&
            WinHttpReceiveResponse(r, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_REDIRECT_FAILED), GetLastError());
  EXPECT_EQ(11u, server_.requests().size());  // the request and ten redirects
}

TEST_F(WinHttpTest, AnAnswerBeforeTheBodyIsTheReply) {
  ScriptedResponse early = ScriptedResponse::Fixed(401, "login first");
  early.answer_before_body = true;
  server_.Script("/login", early);
  const std::string body(8u << 20, 'b');  // far more than the socket buffers hold
  HINTERNET r = Open(L"POST", L"/login");
  ASSERT_TRUE(WinHttpSendRequest(r, nullptr, 0, nullptr, 0, static_cast<DWORD>(body.size()), 0));
  DWORD written = 0;
  // The write has to succeed although the server answers without waiting for these 8388608 bytes.
  // If it failed, a caller would give up here and never see the login page.
  EXPECT_TRUE(WinHttpWriteData(r, body.data(), static_cast<DWORD>(body.size()), &written));
  ASSERT_TRUE(WinHttpReceiveResponse(r, nullptr));
  EXPECT_EQ("login first", ReadAll(r));
}

TEST_F(WinHttpTest, DefaultProxyFollowsTheEnvironmentNoProxyConnectsDirectly) {
  // The recording server plays the proxy for a target where nothing listens.
  // The proxy variable is the Linux layer's setting: Windows' WinHTTP takes
  // its default proxy from its own configuration, so there only the direct
  // row runs.
  INTERNET_PORT dead_port = UnusedLoopbackPort();
  ASSERT_NE(0, dead_port);
  // The variable lasts to the end of the test and is set for both rows, so the second row shows
  // that direct access ignores it.
  ScopedEnvironmentVariable proxy("http_proxy",
                                  kWindowsBuild ? nullptr : server_.base_url().c_str());
  for (DWORD access : {WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_ACCESS_TYPE_NO_PROXY}) {
    if (kWindowsBuild && access == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY) continue;
    SCOPED_TRACE(access);
    // The log is emptied for each row; otherwise the request relayed in the first would spoil the
    // count of 0 in the second.
    server_.ClearRequests();
    HINTERNET s = WinHttpOpen(L"t", access, nullptr, nullptr, 0);
    HINTERNET c = WinHttpConnect(s, L"127.0.0.1", dead_port, 0);
    HINTERNET r = WinHttpOpenRequest(c, L"GET", L"/via", nullptr, nullptr, nullptr, 0);
    BOOL sent = WinHttpSendRequest(r, nullptr, 0, nullptr, 0, 0, 0);
    // The code is saved at once, because later calls can overwrite it before it is compared.
    DWORD error = GetLastError();
    if (access == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY) {
      EXPECT_TRUE(sent);
      // A proxy needs to know the target, so the request line carries the full URL with the dead
      // port. Nothing listens there, and the send can succeed only because it went to the
      // recording server.
      EXPECT_EQ("GET http://127.0.0.1:" + std::to_string(dead_port) + "/via HTTP/1.1",
                server_.last_request().request_line);
    } else {
      EXPECT_FALSE(sent);
      EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT), error);
      EXPECT_EQ(0u, server_.requests().size());
    }
    // These handles are local and replaced in each row, so they are closed here, children first,
    // and TearDown finds only null members.
    for (HINTERNET h : {r, c, s}) WinHttpCloseHandle(h);
  }
}

}  // namespace
}  // namespace kxtest
