// Form posts of CKxWinHTTP and the class's form encoding.
#include <cstring>

#include "http_fixtures.h"
#include "support/caught_exception.h"

namespace kxtest {
namespace {

using PostTest = HttpTest;

const std::vector<std::string> kSingleFieldHeaders = {
    "Host", "User-Agent", "Pragma", "Cache-Control", "Content-Type", "Accept-Language",
    "Accept-Encoding", "Content-Length"};

TEST_F(PostTest, SingleFieldPostSendsTheEncodedForm) {
  server_.Script("/form", ScriptedResponse::Fixed(200, "done"));
  TestableWinHTTP http;
  http.SetCookie(L"sid=7");
  CString result;
  ASSERT_EQ(1, http.PostDataToHTTP(result, Url("/form?x=1"), L"q", L"a b&c", 0));
  EXPECT_EQ("done", Utf8(result));
  RecordedRequest r = server_.last_request();
  EXPECT_EQ("POST /form?x=1 HTTP/1.1", r.request_line);  // URL unchanged, no '?' added
  EXPECT_EQ("q=a+b%26c", r.body);
  EXPECT_EQ("9", r.Header("Content-Length"));
  EXPECT_EQ("application/x-www-form-urlencoded", r.Header("Content-Type"));
  EXPECT_EQ("zh-cn", r.Header("Accept-Language"));
  EXPECT_EQ("gzip, deflate", r.Header("Accept-Encoding"));
  EXPECT_EQ("sid=7", r.Header("Cookie"));
  EXPECT_FALSE(r.HasHeader("Expect"));
  EXPECT_FALSE(r.HasHeader("Accept"));
}

TEST_F(PostTest, FieldNameGoesOutInTheAnsiCodePage) {
  CKxWinHTTP http;
  CString result;
  ASSERT_EQ(1, http.PostDataToHTTP(result, Url("/f"), L"\x540d", L"\x503c", 0));  // 名=值
  // 名 in code page 936 is C3 FB; the value is escaped from its UTF-8 bytes.
  EXPECT_EQ("\xC3\xFB=%E5%80%BC", server_.last_request().body);
}

TEST_F(PostTest, ReplyDecodingFollowsTheUtf8Flag) {
  const std::string gbk = "\xD6\xD0\xCE\xC4";           // 中文 in code page 936
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8
  server_.Script("/gbk", ScriptedResponse::Fixed(200, gbk));
  server_.Script("/utf8", ScriptedResponse::Fixed(200, utf8));
  CKxWinHTTP http;
  CString result;
  ASSERT_EQ(1, http.PostDataToHTTP(result, Url("/gbk"), L"a", L"1", 0));
  EXPECT_EQ(utf8, Utf8(result));
  ASSERT_EQ(1, http.PostDataToHTTP(result, Url("/utf8"), L"a", L"1", 1));
  EXPECT_EQ(utf8, Utf8(result));
}

TEST_F(PostTest, CharactersSplitBetweenReadsComeBackWhole) {
  // Each reply goes out once in the pieces shown (300 ms apart, so each is a
  // read of its own) and once whole; the texts must agree with each other and
  // with the expected text.
  struct Row {
    const char* comment;
    bool utf8;
    std::vector<std::string> pieces;
    std::string expected;  // as UTF-8; empty: whatever the whole reply gives
    bool same_as_whole = true;  // false where a zero byte ends a read's text
  };
  const std::vector<Row> rows = {
      {"UTF-8, 中 cut after one byte", true, {"a\xE4", "\xB8\xAD" "b"}, "a\xE4\xB8\xAD" "b"},
      {"UTF-8, 中 cut after two bytes", true, {"a\xE4\xB8", "\xAD" "b"}, "a\xE4\xB8\xAD" "b"},
      {"UTF-8, a four-byte character cut in three", true,
       {"\xF0\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
      {"UTF-8, a sequence cut short at the very end", true, {"ok\xE4", "\xB8"}, ""},
      {"UTF-8, a zero byte ends the text of its read", true,
       {"x\xE4\xB8", std::string("\xAD\0zz", 4), "y"}, "x\xE4\xB8\xADy", false},
      // 中文 in code page 936: D6 D0 CE C4.
      {"GBK, cut after a lead byte", false, {"\xD6", "\xD0\xCE\xC4"}, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"GBK, cut after a whole pair", false, {"\xD6\xD0", "\xCE\xC4"}, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"GBK, a pair and a lead byte before the cut", false,
       {"a\xD6\xD0\xCE", "\xC4" "b"}, "a\xE4\xB8\xAD\xE6\x96\x87" "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    std::string whole;
    for (const std::string& piece : row.pieces) whole += piece;
    server_.Script("/pieces", ScriptedResponse::Chunked(200, row.pieces, 300));
    server_.Script("/whole", ScriptedResponse::Fixed(200, whole));
    CKxWinHTTP http;
    CString split_text, whole_text;
    ASSERT_EQ(1, http.PostDataToHTTP(split_text, Url("/pieces"), L"a", L"1", row.utf8 ? 1 : 0));
    ASSERT_EQ(1, http.PostDataToHTTP(whole_text, Url("/whole"), L"a", L"1", row.utf8 ? 1 : 0));
    if (!row.expected.empty()) EXPECT_EQ(row.expected, Utf8(split_text));
    if (!row.same_as_whole) continue;
    EXPECT_EQ(Utf8(whole_text), Utf8(split_text));
    if (!row.utf8) continue;
    // The text GET with utf8 set decodes the same bytes through the ANSI code
    // page first; pieces and whole must still agree.
    ASSERT_EQ(1, http.GetDataFromHTTP(split_text, Url("/pieces"), L"", 1));
    ASSERT_EQ(1, http.GetDataFromHTTP(whole_text, Url("/whole"), L"", 1));
    EXPECT_EQ(Utf8(whole_text), Utf8(split_text));
  }
}

TEST_F(PostTest, BufferPostKeepsASplitCharacterByteForByte) {
  server_.Script("/split", ScriptedResponse::Chunked(200, {"a\xE4\xB8", "\xAD" "b"}, 300));
  CKxWinHTTP http;
  unsigned char* data = nullptr;
  int length = -1;
  ASSERT_EQ(1, http.PostDataToHTTP_Buffer(data, length, Url("/split"), L"a", L"1"));
  EXPECT_EQ("a\xE4\xB8\xAD" "b", std::string(reinterpret_cast<char*>(data), length));
  EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(data));
  KX_UNREGISTER(data);
  delete[] data;
}

TEST_F(PostTest, BufferPostHandsOutARegisteredBlockOnEveryPathAfterSplitting) {
  server_.Script("/empty", ScriptedResponse::Fixed(200, ""));
  server_.Script("/broken",
                 ScriptedResponse::CutShort(100, "xyz", ScriptedResponse::Ending::kReset));
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  struct Row {
    const char* path;
    int result;
    std::string bytes;
  };
  const Row rows[] = {
      {"/empty", 1, ""},      // zero bytes, still a block
      {"/broken", 0, "xyz"},  // failure: what arrived
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    CKxWinHTTP http;
    unsigned char* data = nullptr;
    int length = -1;
    EXPECT_EQ(row.result, http.PostDataToHTTP_Buffer(data, length, Url(row.path), L"q", L"v"));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(row.bytes, std::string(reinterpret_cast<char*>(data), length));
    EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(data));
    KX_UNREGISTER(data);
    delete[] data;
  }
  EXPECT_EQ(live, CKxMemoryManager::Instance()->GetLiveCount());

  CKxWinHTTP http;
  unsigned char* data = nullptr;
  int length = -1;
  EXPECT_EQ(0, http.PostDataToHTTP_Buffer(data, length, L"nowhere", L"q", L"v"));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(-1, length);
}

TEST_F(PostTest, ArrayOverloadPostsTheFieldsAsOneForm) {
  server_.Script("/arr", ScriptedResponse::Fixed(200, "\xD6\xD0"));  // 中 in code page 936
  CKxWinHTTP http;
  CStringArray names, values;
  CUIntArray types;
  names.Add(L"a");
  values.Add(L"1 2");
  names.Add(L"b");
  values.Add(L"x&y");
  names.Add(L"c");
  values.Add(L"");
  types.Add(7);  // shorter than the names and not interpreted
  CString result = L"old";
  ASSERT_EQ(1, http.PostDataToHTTP(result, Url("/arr"), names, values, types));
  EXPECT_EQ("\xE4\xB8\xAD", Utf8(result));
  RecordedRequest r = server_.last_request();
  EXPECT_EQ("POST /arr HTTP/1.1", r.request_line);
  EXPECT_EQ("a=1+2&b=x%26y&c=", r.body);
  std::vector<std::string> tail = CallerLines(r);
  EXPECT_EQ((std::vector<std::string>{"Accept: text/plain, */*", "Accept-Language: zh-cn",
                                      "Content-Type: application/x-www-form-urlencoded",
                                      "Accept-Encoding: gzip, deflate", "Content-Length: 16"}),
            tail)
        << testing::PrintToString(r.header_lines);
}

TEST_F(PostTest, ArrayOverloadWithShortValuesThrowsBeforeSending) {
  CKxWinHTTP http;
  CStringArray names, values;
  CUIntArray types;
  names.Add(L"a");
  names.Add(L"b");
  values.Add(L"1");
  CString result = L"old";
  EXPECT_NE(nullptr, kxtest::Caught<CInvalidArgException>(
                         [&] { http.PostDataToHTTP(result, Url("/arr"), names, values, types); }));
  EXPECT_EQ("old", Utf8(result));
  EXPECT_EQ(0u, server_.requests().size());
}

TEST_F(PostTest, ControlCharacterInTheCookieRefusesThePost) {
  TestableWinHTTP http;
  http.SetCookie(L"a=1\nX: 2");
  CString result;
  unsigned char* data = nullptr;
  int length = 0;
  EXPECT_EQ(0, http.PostDataToHTTP(result, Url("/p"), L"a", L"1", 0));
  EXPECT_EQ(0, http.PostDataToHTTP_Buffer(data, length, Url("/p"), L"a", L"1"));
  KX_UNREGISTER(data);
  delete[] data;
  EXPECT_FALSE(server_.WaitForRequests(1, 200));
}

// ---- URLEncode / URLDecode ----

struct CodingRow {
  const wchar_t* input;
  const char* expected;  // UTF-8 of the expected result
};

TEST(UrlCodingTest, Encode) {
  TestableWinHTTP http;
  const CodingRow rows[] = {
      {L"a/b:c~d", "a/b:c~d"},                 // unreserved and kept
      {L"!'()*-._", "!'()*-._"},
      {L"100%", "100%25"},
      {L"a+b", "a%2Bb"},
      {L"a b", "a+b"},
      {L"\x00E9", "%E9"},                      // U+00E9 as its own code
      {L"\t", "%09"},
      {L"\"#$&,;<=>?@[\\]^`{|}", "%22%23%24%26%2C%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {L"\x7F\x80\x00FF", "%7F%80%FF"},
      {L"\x4E2D", "%E4%B8%AD"},                // above U+00FF: its UTF-8 bytes
      {L"\U0001F600", "%F0%9F%98%80"},         // above U+FFFF: one unit or a pair, by width
      {L"\xD83D", "%EF%BF%BD"},                // a lone surrogate: U+FFFD
      {L"a\xDE00", "a%EF%BF%BD"},
#if WCHAR_MAX > 0xFFFF  // width of wchar_t: two units that are each a surrogate
      {L"\xD83D\xDE00", "%EF%BF%BD%EF%BF%BD"},
#else                   // or the pair of one character
      {L"\xD83D\xDE00", "%F0%9F%98%80"},
#endif
      {L"", ""},
  };
  for (const CodingRow& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(row.expected, Utf8(http.URLEncode(row.input)));
  }
}

TEST(UrlCodingTest, Decode) {
  TestableWinHTTP http;
  const CodingRow rows[] = {
      {L"a+b%20c", "a b c"},
      {L"%41%62", "Ab"},
      {L"abc%4", "abc"},         // cut short at the end: dropped
      {L"abc%", "abc"},
      {L"a%2Bb", "a+b"},
      {L"%e9", "\xC3\xA9"},       // a byte from 0x80 up: the character of that code
      {L"%zz%4g", "%zz%4g"},     // not two hexadecimal digits: kept
      {L"%%41", "%A"},
      {L"\x4E2D", "\xE4\xB8\xAD"},
  };
  for (const CodingRow& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(row.expected, Utf8(http.URLDecode(row.input)));
  }
}

TEST(UrlCodingTest, DecodeUndoesEncodeForEveryCodeUpToFF) {
  TestableWinHTTP http;
  CString all;
  for (wchar_t c = 1; c <= 0xFF; ++c) all += c;
  CString round = http.URLDecode(http.URLEncode(all));
  EXPECT_EQ(Utf8(all), Utf8(round));
}

}  // namespace
}  // namespace kxtest
