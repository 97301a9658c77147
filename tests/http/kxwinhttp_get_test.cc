// GET operations of CKxWinHTTP against the recording server: the request
// bytes, the scripted responses, failure texts and message boxes.
#include <cstring>
#include <thread>

#include "http_fixtures.h"
#include "support/environment_variable.h"
#include "support/scratch_folder.h"
#include "support/wine.h"

namespace kxtest {
namespace {

using GetTest = HttpTest;

// Runs GETs through CKxWinHTTP against a loopback server and compares what the server recorded and
// what the caller got back. A typical test scripts a reply for a path, calls the text form, the
// bytes form or both, then checks results, outputs, last error text and message boxes. Paths
// without a script answer "ok", and a script for "/t" also serves "/t?n=0". Blocks from the bytes
// form belong to the caller, who frees them with delete[]. AnsiDecoded computes expected text with
// the library's own conversion, so the expectation follows the machine's ANSI code page.
std::string AnsiDecoded(const std::string& bytes) {
  wchar_t* wide = KxKernel::Fun::Kx_A2T(bytes.c_str());
  std::string out = Utf8(wide);
  KX_UNREGISTER(wide);
  delete[] wide;
  return out;
}

// Wine's WinHttpCrackUrl ends the host only at '/' (tests/http/winhttp_test.cc).
const char kWineHostEndsOnlyAtSlash[] =
    "Wine's WinHttpCrackUrl keeps a '?' right after the host in the host name";

// url_tail is narrow text that passes through Url(), while params goes to the call as wide text,
// so a row can bring in non-ASCII characters by either route.
struct TargetRow {
  const char* url_tail;  // appended to http://127.0.0.1:PORT
  const wchar_t* params;
  const char* target;    // what the server must see
  const char* wine_deviation = nullptr;
};

// The target is the URL, a question mark and the parameters joined without regard to what the URL
// already holds, then escaped. For example, U+6587 in the parameters becomes the UTF-8 bytes E6 96
// 87 and is sent as %E6%96%87.
TEST_F(GetTest, ComposesTheTargetFromUrlQuestionMarkAndParameters) {
  const TargetRow rows[] = {
      {"/page", L"a=1&b=2", "/page?a=1&b=2"},
      {"/page", L"", "/page?"},                     // the question mark stays
      {"/page?x=1", L"y=2", "/page?x=1?y=2"},       // even after a query
      {"", L"", "/?", kWineHostEndsOnlyAtSlash},    // no path at all
      {"/a b", L"q=c d", "/a%20b?q=c%20d"},         // libcurl refuses a raw space
      {"/%41%2f", L"", "/%41%2f?"},                 // escapes pass unchanged
      {"/\xE4\xB8\xAD", L"\x6587", "/%E4%B8%AD?%E6%96%87"},  // UTF-8, escaped
      {"/a/../b", L"", "/a/../b?"},                 // dot segments kept
  };
  for (const TargetRow& row : rows) {
    SCOPED_TRACE(row.target);
    if (SkipUnderWine(row.target, row.wine_deviation)) continue;
    // Without this, a call that sent nothing would be compared with the request of the row before.
    server_.ClearRequests();
    CKxWinHTTP http;
    CString result;
    EXPECT_EQ(1, http.GetDataFromHTTP(result, Url(row.url_tail), row.params, 0));
    EXPECT_EQ("ok", Utf8(result));
    EXPECT_EQ(std::string("GET ") + row.target + " HTTP/1.1", server_.last_request().request_line);
  }
}

TEST_F(GetTest, SendsExactlyTheEngineHeaderLinesAndTheCookie) {
  TestableWinHTTP http;
  CString result;
  ASSERT_EQ(1, http.GetDataFromHTTP(result, Url("/h"), L"", 0));
  RecordedRequest plain = server_.last_request();
  // Where WinHTTP places its lines differs by system; which lines go out does not.
  EXPECT_EQ((std::vector<std::string>{"Cache-Control", "Connection", "Host", "Pragma",
                                      "User-Agent"}),
            SortedHeaderNames(plain));
  EXPECT_EQ("127.0.0.1:" + std::to_string(server_.port()), plain.Header("Host"));
  EXPECT_EQ("WinHTTP Example/1.0", plain.Header("User-Agent"));
  EXPECT_EQ("Keep-Alive", plain.Header("Connection"));
  EXPECT_EQ("no-cache", plain.Header("Pragma"));
  EXPECT_EQ("no-cache", plain.Header("Cache-Control"));
  EXPECT_TRUE(plain.body.empty());

  // The same object is used again, so the second request differs from the first only by the
  // cookie.
  http.SetCookie(L"a=1; b=2");
  ASSERT_EQ(1, http.GetDataFromHTTP(result, Url("/h"), L"", 0));
  RecordedRequest with_cookie = server_.last_request();
  // Six is the five lines checked above plus Cookie. CallerLines then drops those five, which
  // leaves the cookie alone.
  ASSERT_EQ(6u, with_cookie.header_lines.size());
  EXPECT_EQ((std::vector<std::string>{"Cookie: a=1; b=2"}), CallerLines(with_cookie));
}

// One reply fetched through both GET forms: as text and as bytes.
struct BothForms {
  // The results start at -1, which is neither success (1) nor failure (0), so a result that was
  // not set shows up in a comparison.
  int text_result = -1;
  std::string text;  // UTF-8
  int bytes_result = -1;
  std::string bytes;
};

// Fetches the URL twice with one client, text first, so the server sees two requests and the
// script must hold for both.
BothForms GetBothForms(const CString& url) {
  BothForms got;
  CKxWinHTTP http;
  CString text;
  got.text_result = http.GetDataFromHTTP(text, url, L"", 0);
  got.text = Utf8(text);
  unsigned char* data = nullptr;
  long length = 0;
  got.bytes_result = http.GetDataFromHTTP(url, L"", data, length);
  // Copying by length keeps zero bytes that a C string copy would stop at.
  if (data) got.bytes.assign(reinterpret_cast<char*>(data), static_cast<size_t>(length));
  delete[] data;
  return got;
}

// The pause in the zero-byte row matters: if both chunks arrived in one read, the zero could cut
// off "ghi" from the text as well.
TEST_F(GetTest, TextAndBytesFormsOfAReply) {
  std::vector<std::string> small_chunks;
  std::string small_whole;
  // Builds "0," to "299,", which is 10 * 2 + 90 * 3 + 200 * 4 = 1090 bytes in 300 chunks, to show
  // that no small piece is lost or reordered.
  for (int i = 0; i < 300; ++i) {
    small_chunks.push_back(std::to_string(i) + ",");
    small_whole += small_chunks.back();
  }
  // The length is given because the constructor without it would stop at the zero and keep only
  // "abc".
  const std::string with_zero("abc\0def", 7);
  struct Row {
    const char* what;
    ScriptedResponse reply;
    std::string text;
    std::string bytes;
  };
  const Row rows[] = {
      // An error status is a successful transfer of the page.
      {"404 page", ScriptedResponse::Fixed(404, "<html>gone</html>"), "<html>gone</html>",
       "<html>gone</html>"},
      {"500 page", ScriptedResponse::Fixed(500, "<html>gone</html>"), "<html>gone</html>",
       "<html>gone</html>"},
      // Two network chunks with a pause between them; the first holds a zero,
      // which ends the text of its chunk while the bytes keep it.
      {"zero byte in a chunk", ScriptedResponse::Chunked(200, {with_zero, "ghi"}, 300), "abcghi",
       with_zero + "ghi"},
      {"many small chunks arrive whole", ScriptedResponse::Chunked(200, small_chunks), small_whole,
       small_whole},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    server_.Script("/r", row.reply);
    BothForms got = GetBothForms(Url("/r"));
    EXPECT_EQ(1, got.text_result);
    EXPECT_EQ(row.text, got.text);
    EXPECT_EQ(1, got.bytes_result);
    EXPECT_EQ(row.bytes, got.bytes);
  }
}

TEST_F(GetTest, Utf8FlagReinterpretsTheAnsiDecodedText) {
  // 文中 ok: its UTF-8 bytes are also valid code page 936 text, so the
  // round trip through the ANSI code page gives them back.
  const std::string utf8 = "\xE6\x96\x87\xE4\xB8\xAD ok";
  server_.Script("/u", ScriptedResponse::Fixed(200, utf8));
  CKxWinHTTP http;
  CString as_ansi, as_utf8;
  ASSERT_EQ(1, http.GetDataFromHTTP(as_ansi, Url("/u"), L"", 0));
  ASSERT_EQ(1, http.GetDataFromHTTP(as_utf8, Url("/u"), L"", 1));
  // The expectation is computed, since the unflagged text depends on the ANSI code page. A new
  // sample string must survive that code page both ways, or the flagged call below cannot restore
  // it.
  EXPECT_EQ(AnsiDecoded(utf8), Utf8(as_ansi));
  EXPECT_EQ(utf8, Utf8(as_utf8));
}

TEST_F(GetTest, SlowResponseIsWaitedFor) {
  ScriptedResponse slow = ScriptedResponse::Chunked(200, {"one ", "two ", "three"}, 150);
  // Together with the two pauses of 150 ms between the chunks, the reply takes about 600 ms.
  slow.delay_ms = 300;
  server_.Script("/slow", slow);
  CKxWinHTTP http;
  CString text;
  EXPECT_EQ(1, http.GetDataFromHTTP(text, Url("/slow"), L"", 0));
  EXPECT_EQ("one two three", Utf8(text));
}

// Each row announces 1000 bytes but sends only the 7 of "partial". The two forms then differ: the
// text form replaces the caller's text with the part received, while the bytes form writes neither
// of its outputs.
TEST_F(GetTest, BrokenBodyFailsKeepsThePartAndTheTextSurvivesLaterSuccess) {
  struct Row {
    const char* name;
    ScriptedResponse response;
    const char* wine_deviation;
  };
  const Row rows[] = {
      {"reset", ScriptedResponse::CutShort(1000, "partial", ScriptedResponse::Ending::kReset),
       "Wine's WinHTTP reports a reset with the socket's code, 10054, for "
       "ERROR_WINHTTP_CONNECTION_ERROR"},
      {"short", ScriptedResponse::CutShort(1000, "partial", ScriptedResponse::Ending::kClose),
       "Wine's WinHTTP ends a body cut short by a close as if it were whole"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (SkipUnderWine(row.name, row.wine_deviation)) continue;
    server_.Script("/broken", row.response);
    CKxWinHTTP http;
    CString text = L"before";
    EXPECT_EQ(0, http.GetDataFromHTTP(text, Url("/broken"), L"", 0));
    EXPECT_EQ("partial", Utf8(text));
    EXPECT_EQ("Error 12030 in WinHttpQueryDataAvailable.\n", Utf8(http.GetWinHTTPLastError()));

    // A non-null pointer and a negative length cannot be mistaken for values the call stored, so
    // the checks below prove that both were left alone. Nothing is freed because no block was
    // handed out.
    unsigned char sentinel = 0;
    unsigned char* data = &sentinel;
    long length = -5;
    EXPECT_EQ(0, http.GetDataFromHTTP(Url("/broken"), L"", data, length));
    EXPECT_EQ(&sentinel, data);
    EXPECT_EQ(-5, length);

    ASSERT_EQ(1, http.GetDataFromHTTP(text, Url("/fine"), L"", 0));
    EXPECT_EQ("ok", Utf8(text));
    // A later success does not clear the error text, so callers must judge a transfer by its
    // return value and not by this string.
    EXPECT_EQ("Error 12030 in WinHttpQueryDataAvailable.\n", Utf8(http.GetWinHTTPLastError()));
  }
}

TEST_F(GetTest, BytesVariantHandsOutAnUnregisteredBlock) {
  server_.Script("/bin", ScriptedResponse::Fixed(200, std::string("\x00\x01\xFF", 3)));
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  CKxWinHTTP http;
  unsigned char* data = nullptr;
  long length = 0;
  ASSERT_EQ(1, http.GetDataFromHTTP(Url("/bin"), L"", data, length));
  ASSERT_EQ(3, length);
  EXPECT_EQ(0, std::memcmp(data, "\x00\x01\xFF", 3));
  EXPECT_FALSE(CKxMemoryManager::Instance()->IsRegistered(data));
  // The count is compared while the block is still held, so equality means the block was never
  // left on the register, not that it was already freed.
  EXPECT_EQ(live, CKxMemoryManager::Instance()->GetLiveCount());
  delete[] data;
}

TEST_F(GetTest, SessionFailureShowsBothMessageBoxes) {
  // A proxy setting that cannot be used keeps the session from opening. The
  // setting is the Linux layer's proxy variable; Windows' WinHTTP reads no
  // environment, so the row holds the Linux layer only.
  if (kWindowsBuild) GTEST_SKIP() << "the proxy variables are the Linux layer's own";
  int result = 0;
  CString text = L"untouched";
  {
    // The inner scope ends the proxy setting before the checks. The client is declared after it
    // and so is destroyed first, while the variable is still set.
    ScopedEnvironmentVariable proxy("http_proxy", "http://bad proxy");
    CKxWinHTTP http;
    result = http.GetDataFromHTTP(text, Url("/x"), L"", 0);
  }
  EXPECT_EQ(0, result);
  // One failed call shows two boxes here, the second with the error code added. A failed
  // connection, in the next test, shows only the one with the code.
  EXPECT_EQ((std::vector<std::string>{"连接失败!", "连接失败!12005"}), boxes_.utf8_texts());
  EXPECT_EQ("", Utf8(text));  // written: the URL could be split
  EXPECT_EQ(0u, server_.requests().size());
}

// The Linux layer's WinHttpConnect refuses a host name with a space; Windows'
// WinHTTP checks no host name there (it fails to resolve it at the send), so
// the row holds the Linux layer only.
TEST_F(GetTest, ConnectionFailureShowsTheBoxWithTheCode) {
  if (kWindowsBuild) GTEST_SKIP() << "the refusal of the host name is the Linux layer's own";
  CKxWinHTTP http;
  CString text;
  unsigned char* data = nullptr;
  long length = 0;
  EXPECT_EQ(0, http.GetDataFromHTTP(text, L"http://bad host/x", L"", 0));
  EXPECT_EQ(0, http.GetDataFromHTTP(L"http://bad host/x", L"", data, length));
  // Two calls give one box each, so the text form and the bytes form report this failure alike.
  // 12005 is ERROR_WINHTTP_INVALID_URL.
  EXPECT_EQ((std::vector<std::string>{"连接失败!12005", "连接失败!12005"}),
            boxes_.utf8_texts());
}

TEST_F(GetTest, RefusedConnectionFailsWithoutMessages) {
  uint16_t port = UnusedLoopbackPort();
  ASSERT_NE(0, port);
  CString url = Wide("http://127.0.0.1:" + std::to_string(port) + "/x");
  CKxWinHTTP http;
  CString text;
  EXPECT_EQ(0, http.GetDataFromHTTP(text, url, L"", 0));
  // WinHttpConnect does not touch the network, so the refusal appears only when the request is
  // sent. At that stage there is neither a box nor an error text, and the result 0 is all the
  // caller gets.
  EXPECT_TRUE(boxes_.utf8_texts().empty());
  EXPECT_EQ("", Utf8(http.GetWinHTTPLastError()));
}

// A line break in the path would end the request line early and turn "X-Injected: 1" into a header
// of its own. The \x01 and \x7F cases show that the refusal covers other control characters too,
// in the parameters and in the cookie.
TEST_F(GetTest, ControlCharactersNeverReachTheWire) {
  TestableWinHTTP http;
  CString text;
  unsigned char* data = nullptr;
  long length = 0;
  // In the URL's path or query.
  EXPECT_EQ(0, http.GetDataFromHTTP(text, Url("/a\r\nX-Injected: 1"), L"", 0));
  EXPECT_EQ(0, http.GetDataFromHTTP(text, Url("/a"), L"b\nc", 0));
  EXPECT_EQ(0, http.GetDataFromHTTP(Url("/a"), L"\x01", data, length));
  // In the cookie.
  http.SetCookie(L"a=1\r\nX-Injected: 1");
  // The URL is a plain one from here on, so the cookie alone causes the failure.
  EXPECT_EQ(0, http.GetDataFromHTTP(text, Url("/a"), L"", 0));
  http.SetCookie(L"a=\x7F");
  EXPECT_EQ(0, http.GetDataFromHTTP(Url("/a"), L"", data, length));
  // Waits up to 200 ms for a stray request, since checking for an empty list at once could miss
  // one still on its way.
  EXPECT_TRUE(server_.WaitForRequests(1, 200) == false);
  EXPECT_EQ(0u, server_.requests().size());
  EXPECT_TRUE(boxes_.utf8_texts().empty());  // the session and connection opened
}

TEST_F(GetTest, SeparateObjectsTransferOnSeparateThreadsAtOnce) {
  // The pause between the two chunks keeps transfers open long enough for the threads to overlap.
  server_.Script("/t", ScriptedResponse::Chunked(200, {"par", "allel"}, 20));
  const int kThreads = 6, kCalls = 5;
  // Each thread writes only its own element and the vector is not resized while they run, so no
  // lock is needed. The elements may be read only after the joins.
  std::vector<int> successes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the other captures are
    // references to locals that live until the joins.
    threads.emplace_back([&, t] {
      CKxWinHTTP http;
      for (int i = 0; i < kCalls; ++i) {
        unsigned char* data = nullptr;
        long length = 0;
        // The comparison with 1 comes first, so data is read only after a successful call.
        if (http.GetDataFromHTTP(Url("/t"), L"n=" + CString(std::to_wstring(t).c_str()), data,
                                 length) == 1 &&
            std::string(reinterpret_cast<char*>(data), length) == "parallel") {
          ++successes[t];
        }
        delete[] data;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::vector<int>(kThreads, kCalls), successes);
  // 6 threads with 5 calls each must give 30 requests, so no call was dropped or sent twice.
  EXPECT_EQ(static_cast<size_t>(kThreads * kCalls), server_.requests().size());
}

TEST_F(GetTest, BracketedIpv6HostKeepsItsColons) {
  if (SkipUnderWine("a bracketed IPv6 host",
                    "Wine's WinHttpCrackUrl splits it at its first colon and Wine cannot connect "
                    "to [::1]"))
    return;
  // A second server is needed because the one in the fixture listens on 127.0.0.1.
  RecordingHttpServer v6;
  if (!v6.Start("::1")) GTEST_SKIP() << "no IPv6 loopback";
  CKxWinHTTP http;
  CString text;
  ASSERT_EQ(1, http.GetDataFromHTTP(text, Wide(v6.base_url() + "/six"), L"p=1", 0));
  EXPECT_EQ("ok", Utf8(text));
  RecordedRequest r = v6.last_request();
  EXPECT_EQ("GET /six?p=1 HTTP/1.1", r.request_line);
  // The header must keep the brackets, since without them the colons of the address could not be
  // told from the one before the port.
  EXPECT_EQ("[::1]:" + std::to_string(v6.port()), r.Header("Host"));
}

TEST_F(GetTest, CallsLeaveNoRegisteredBlocks) {
  server_.Script("/t", ScriptedResponse::Chunked(200, {"a", "b"}));
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  CKxWinHTTP http;
  CString text;
  ASSERT_EQ(1, http.GetDataFromHTTP(text, Url("/t"), L"", 1));
  ASSERT_EQ(0, http.GetDataFromHTTP(text, L"no scheme", L"", 0));
  // Covers a successful call with the UTF-8 conversion and a call that fails at the URL. The
  // client is still alive here, so neither path may leave a registered block behind, not even one
  // held by the object.
  EXPECT_EQ(live, CKxMemoryManager::Instance()->GetLiveCount());
}

TEST_F(GetTest, UnsplittableUrlWritesNoOutput) {
  struct Row {
    const wchar_t* url;  // the GET adds "?"
    const char* wine_deviation;
  };
  const Row rows[] = {
      {L"no scheme", nullptr},
      {L"ftp://127.0.0.1/x", nullptr},
      {L"http://", kWineHostEndsOnlyAtSlash},  // "http://?": an empty host
      {L"http://h:99999/", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.url));
    if (SkipUnderWine(Utf8(row.url).c_str(), row.wine_deviation)) continue;
    CKxWinHTTP http;
    // The text must keep this value because the URL could not be split. In
    // SessionFailureShowsBothMessageBoxes the URL can be split, and there the same starting text
    // comes back empty.
    CString text = L"untouched";
    unsigned char sentinel = 0;
    unsigned char* data = &sentinel;
    long length = 7;
    EXPECT_EQ(0, http.GetDataFromHTTP(text, row.url, L"", 0));
    EXPECT_EQ(0, http.GetDataFromHTTP(row.url, L"", data, length));
    EXPECT_EQ("untouched", Utf8(text));
    EXPECT_EQ(&sentinel, data);
    EXPECT_EQ(7, length);
  }
  // Checked once after the loop: a malformed URL is reported by the result alone, for both forms
  // and each row that ran.
  EXPECT_TRUE(boxes_.utf8_texts().empty());
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

// Reads the whole error log of `dir` (a system path).
std::string ReadLog(const std::string& dir) {
  // A log that cannot be opened gives an empty string, which makes the searches for the expected
  // lines fail. Binary mode keeps the \r\n that those searches include.
  std::string text;
  std::FILE* f = std::fopen((dir + "/error.log").c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

TEST(CrackFailureTest, WritesTheErrorLogLineWithoutTheCookie) {
  ScratchFolder dir("kx_http_log");
  // The log folder is a static setting that outlives this test's objects. It has to be set before
  // the failing calls and changed again before the scratch folder goes away.
  KXERROR::SetErrorLogDir(LibPath(dir.path().string()));
  TestableWinHTTP http;
  // The cookie is set before both failures, so it would appear in the log if the error line
  // included the client's request data.
  http.SetCookie(L"secret-session=42");
  CString text;
  EXPECT_EQ(0, http.GetDataFromHTTP(text, L"no scheme", L"", 0));
  EXPECT_EQ(0, http.GetDataFromHTTP(text, L"http://h:70000/", L"", 0));
  KXERROR::SetErrorLogDir(L"");
  std::string log = ReadLog(dir.path().string());
  // "no scheme" gives 12006, ERROR_WINHTTP_UNRECOGNIZED_SCHEME. Port 70000 exceeds the largest
  // port, 65535, and gives 12005 in the next check.
  EXPECT_NE(std::string::npos, log.find("...Error 12006 in WinHttpCrackUrl.\n,1000 \r\n")) << log;
  EXPECT_NE(std::string::npos, log.find("...Error 12005 in WinHttpCrackUrl.\n,1000 \r\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("secret-session"));
}

}  // namespace
}  // namespace kxtest
