// Multipart and cloud-file uploads: the body builders, File2Mem and the
// request bytes of the posts.
#include <cstring>
#include <filesystem>

#include "http_fixtures.h"
#include "support/caught_exception.h"

namespace kxtest {
namespace {

using UploadTest = HttpTest;

// Kept as a separate literal, so the layout checks don't depend on the object's own boundary. A
// delimiter line puts two more hyphens in front of it, and the closing one also adds two behind.
const std::string B = "---------------------------7d33afd30ada";

// Adds each name and its value together, so the arrays stay equally long; the body builders throw
// when values run short. It appends and doesn't clear what the arrays already hold.
void Fill(CStringArray& names, CStringArray& values,
          std::vector<std::pair<CString, CString>> fields) {
  for (auto& f : fields) {
    names.Add(f.first);
    values.Add(f.second);
  }
}

TEST(MultipartBodyTest, VariantWithoutFieldNameMatchesTheLayout) {
  TempFile file("x.txt", "hi");
  TestableWinHTTP http;
  CStringArray names, values;
  Fill(names, values, {{L"a", L"1"}, {L"b", L"2"}});
  ASSERT_EQ(1, http.BuildMultipartDataContent(names, values, file.path()));
  // TempFile's on-disk name is taken from the path instead of being assumed. If there were no
  // slash, rfind would give npos, and npos + 1 wraps to 0, which keeps the whole string.
  const std::string name = file.system_path().substr(file.system_path().rfind('/') + 1);
  // The fields come first in array order and the file part last. Each part is a delimiter line,
  // its headers, an empty line, the content and a CR LF; the content itself has no length, so the
  // delimiter alone ends it.
  EXPECT_EQ("--" + B + "\r\n"
            "Content-Disposition: form-data; name=\"a\"\r\n"
            "\r\n"
            "1\r\n"
            "--" + B + "\r\n"
            "Content-Disposition: form-data; name=\"b\"\r\n"
            "\r\n"
            "2\r\n"
            "--" + B + "\r\n"
            "Content-Disposition: form-data; name=\"FileUpload\"; filename=\"" + name + "\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n"
            "hi\r\n"
            "--" + B + "--\r\n",
            http.body());
}

TEST(MultipartBodyTest, VariantWithFieldNameUsesUtf8AndItsContentType) {
  // The explicit length of 4 is needed because the third byte is zero: built from a plain literal,
  // the string would stop after two bytes. The zero also shows that the builder copies the file by
  // length and not as text.
  TempFile file("d.bin", std::string("\xD6\xD0\x00\xFF", 4));  // file bytes never converted
  TestableWinHTTP http;
  CStringArray names, values;
  Fill(names, values, {{L"\x540d", L"\x4E2D\x6587"}});  // 名 = 中文
  // The extra argument before the path selects the overload that names the file part itself, where
  // the other one writes "FileUpload". This overload also encodes the fields as UTF-8, so 名 goes
  // out as E5 90 8D.
  ASSERT_EQ(1, http.BuildMultipartDataContent(names, values, L"upfile", file.path()));
  const std::string name = file.system_path().substr(file.system_path().rfind('/') + 1);
  EXPECT_EQ("--" + B + "\r\n"
            "Content-Disposition: form-data; name=\"\xE5\x90\x8D\"\r\n"
            "\r\n"
            "\xE4\xB8\xAD\xE6\x96\x87\r\n"
            "--" + B + "\r\n"
            "Content-Disposition: form-data; name=\"upfile\"; filename=\"" + name + "\"\r\n"
            "Content-Type: application/octet-stream,charset=utf-8\r\n"
            "\r\n" + std::string("\xD6\xD0\x00\xFF", 4) + "\r\n"
            "--" + B + "--\r\n",
            http.body());
}

TEST(MultipartBodyTest, AnsiVariantConvertsChineseValuesToCodePage936) {
  TempFile file("e.txt", "");
  TestableWinHTTP http;
  CStringArray names, values;
  Fill(names, values, {{L"k", L"\x4E2D\x6587"}});
  ASSERT_EQ(1, http.BuildMultipartDataContent(names, values, file.path()));
  // The search includes the empty line before the value and the CR LF after it, so the four bytes
  // must be the entire value and not part of a longer one.
  EXPECT_NE(std::string::npos, http.body().find("\r\n\r\n\xD6\xD0\xCE\xC4\r\n"));
  // An empty file: the closing CR LF follows the header's empty line at once.
  EXPECT_NE(std::string::npos,
            http.body().find("application/octet-stream\r\n\r\n\r\n--" + B + "--\r\n"));
}

TEST(MultipartBodyTest, EdgeCasesOfArraysPathsAndRebuilds) {
  TempFile file("f.txt", "z");
  TestableWinHTTP http;
  CStringArray none, none_values;
  ASSERT_EQ(1, http.BuildMultipartDataContent(none, none_values, file.path()));
  // Position 0 matters: with no fields, the body has to open with the file part's delimiter, with
  // nothing before it.
  EXPECT_EQ(0u, http.body().find("--" + B + "\r\nContent-Disposition: form-data; name=\"FileUpload\""));

  // A path without a backslash is the file name whole.
  std::string forward = file.system_path();
  // The same file is opened through its forward-slash path. Only a backslash separates directories
  // when the builder picks the file name, so the full path ends up in the header.
  ASSERT_EQ(1, http.BuildMultipartDataContent(none, none_values, Wide(forward)));
  EXPECT_NE(std::string::npos, http.body().find("filename=\"" + forward + "\""));

  // A failed rebuild releases the old body and names the cause.
  ASSERT_EQ(0, http.BuildMultipartDataContent(none, none_values, L"\\no\\such\\file.txt"));
  EXPECT_EQ(nullptr, http.m_pPostData);
  EXPECT_FALSE(http.GetWinHTTPLastError().IsEmpty());

  // Values shorter than names: the index check throws, the body stays null.
  ASSERT_EQ(1, http.BuildMultipartDataContent(none, none_values, file.path()));
  CStringArray names, values;
  names.Add(L"a");
  EXPECT_NE(nullptr, kxtest::Caught<CInvalidArgException>(
                         [&] { http.BuildMultipartDataContent(names, values, L"f", file.path()); }));
  EXPECT_EQ(nullptr, http.m_pPostData);
}

TEST(File2MemTest, ReadsWholeFileWithATrailingZero) {
  TempFile file("m.bin", std::string("ab\0c", 4));
  TestableWinHTTP http;
  unsigned char* data = nullptr;
  long length = 0;
  ASSERT_EQ(1, http.File2Mem(&data, file.path(), &length));
  ASSERT_EQ(4, length);
  // Compares five bytes although the length is 4: the extra one is the terminating zero, which the
  // reported length leaves out. The zero inside the content must not shorten the result.
  EXPECT_EQ(0, std::memcmp(data, "ab\0c\0", 5));
  // This block is released with free, unlike the registered blocks elsewhere that need
  // KX_UNREGISTER and delete[].
  std::free(data);

  // An arbitrary non-null address used as a marker and never dereferenced. If the failing call
  // wrote to its output, even a null, the comparison would show it; length likewise still holds 4
  // from the read above.
  unsigned char* untouched = reinterpret_cast<unsigned char*>(&length);
  data = untouched;
  EXPECT_EQ(0, http.File2Mem(&data, L"\\no\\such\\file", &length));
  EXPECT_EQ(untouched, data);
  EXPECT_EQ(4, length);
  EXPECT_FALSE(http.GetWinHTTPLastError().IsEmpty());
  EXPECT_LE(http.GetWinHTTPLastError().GetLength(), 255);
}

// A file longer than `long` can count (2 GiB where long is 32-bit, on
// Windows) is refused before anything is read: 0, the outputs untouched and
// the cause named. The file is sparse, so the row costs no disk.
TEST(File2MemTest, AFileLongerThanItsLengthCanCountIsRefused) {
  if (sizeof(long) > 4) GTEST_SKIP() << "long is 64-bit here: every file's length fits";
  TempFile file("huge.bin", "");
  // 1 << 31 is 2147483648, one more than the largest 32-bit long, 2147483647, so this is the
  // smallest size that has to be refused.
  std::filesystem::resize_file(file.system_path(), std::uintmax_t{1} << 31);
  TestableWinHTTP http;
  unsigned char* untouched = reinterpret_cast<unsigned char*>(&http);
  unsigned char* data = untouched;
  long length = 7;
  EXPECT_EQ(0, http.File2Mem(&data, file.path(), &length));
  EXPECT_EQ(untouched, data);
  EXPECT_EQ(7, length);
  EXPECT_FALSE(http.GetWinHTTPLastError().IsEmpty());
}

TEST_F(UploadTest, MultipartPostsSendTheBodyWithTheirHeaders) {
  TempFile file("up.txt", "hi");
  struct Row {
    bool with_field;
    const char* language;
  };
  // The two overloads differ in the language header they send and in how they encode the fields,
  // so each row pairs an overload with its expected language.
  for (const Row& row : {Row{true, "utf-8"}, Row{false, "zh-cn"}}) {
    SCOPED_TRACE(row.language);
    // Drops the request of the previous row, so last_request can only return the one sent by this
    // row.
    server_.ClearRequests();
    TestableWinHTTP http;
    http.SetCookie(L"c=3");
    CStringArray names, values;
    Fill(names, values, {{L"a", L"\x4E2D"}});
    CString result;
    int ok = row.with_field
                 ? http.PostMultipartDataToHTTP(result, Url("/mp"), names, values, L"file",
                                                file.path(), 0)
                 : http.PostMultipartDataToHTTP(result, Url("/mp"), names, values, file.path(), 0);
    ASSERT_EQ(1, ok);
    EXPECT_EQ("ok", Utf8(result));
    RecordedRequest r = server_.last_request();
    EXPECT_EQ("POST /mp HTTP/1.1", r.request_line);
    // Comparing with the object's own body covers both encodings of the field value: three UTF-8
    // bytes for the overload with a field name, two code page 936 bytes for the other.
    EXPECT_EQ(http.body(), r.body);  // the body stays built after the post
    std::vector<std::string> tail = CallerLines(r);
    EXPECT_EQ((std::vector<std::string>{
                  "Content-Type: multipart/form-data; boundary=" + B,
                  std::string("Accept-Language: ") + row.language,
                  "Accept-Encoding: gzip, deflate", "Cookie: c=3",
                  "Content-Length: " + std::to_string(r.body.size())}),
              tail)
        << testing::PrintToString(r.header_lines);
  }
}

TEST_F(UploadTest, UnreadableFileFailsBeforeAnyNetworkActivity) {
  TestableWinHTTP http;
  CStringArray names, values;
  // A preset text shows that a failed upload leaves the caller's result alone instead of emptying
  // it.
  CString result = L"untouched";
  EXPECT_EQ(0, http.PostMultipartDataToHTTP(result, Url("/mp"), names, values, L"f",
                                            L"\\missing.bin", 1));
  EXPECT_EQ(0, http.PostMultipartDataToHTTP(result, Url("/mp"), names, values,
                                            L"\\missing.bin", 1));
  EXPECT_EQ(0, http.PostLbxDataToHTTP(result, Url("/up"), names, values, L"\\missing.bin"));
  EXPECT_EQ(0, http.PostLbxImageToHTTP(result, Url("/up"), names, values, L"\\missing.bin"));
  EXPECT_EQ("untouched", Utf8(result));
  EXPECT_FALSE(http.GetWinHTTPLastError().IsEmpty());
  // The absence of a request can only be observed over time, so this waits 100 ms for one and
  // expects the wait to fail.
  EXPECT_FALSE(server_.WaitForRequests(1, 100));
}

TEST_F(UploadTest, CloudUploadsSendTheFileAloneToTheirTargets) {
  TempFile file("db.clouddb", "abc");
  struct Row {
    bool data;  // PostLbxDataToHTTP, else PostLbxImageToHTTP
    const char* url_tail;
    const char* target;
  };
  const Row rows[] = {
      {true, "/up.aspx", "/up.aspx?PostType=Accept&filetype=.clouddb"},
      {true, "/up.aspx?id=7", "/up.aspx?id=7?PostType=Accept&filetype=.clouddb"},
      {false, "/up.aspx", "/up.aspx"},
      {false, "/up.aspx?id=7", "/up.aspx?id=7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    TestableWinHTTP http;
    CStringArray names, values;
    // The field is there to be left out: the body must be exactly the file's three bytes, which
    // also gives the Content-Length of 3.
    Fill(names, values, {{L"ignored", L"x"}});
    CString result;
    ASSERT_EQ(1, row.data ? http.PostLbxDataToHTTP(result, Url(row.url_tail), names, values,
                                                   file.path())
                          : http.PostLbxImageToHTTP(result, Url(row.url_tail), names, values,
                                                    file.path()));
    RecordedRequest r = server_.last_request();
    EXPECT_EQ(std::string("POST ") + row.target + " HTTP/1.1", r.request_line);
    EXPECT_EQ("abc", r.body);
    std::vector<std::string> tail = CallerLines(r);
    EXPECT_EQ((std::vector<std::string>{"Content-Type: multipart/form-data",
                                        "Accept-Language: zh-cn", "Accept: */*",
                                        "Content-Length: 3"}),
              tail)
        << testing::PrintToString(r.header_lines);
  }
}

// An empty file is a valid upload, not a failure: the request still goes out, with an empty body
// and an explicit Content-Length of 0.
TEST_F(UploadTest, CloudUploadOfAnEmptyFileAndItsReplyDecoding) {
  TempFile file("empty.clouddb", "");
  server_.Script("/up.aspx", ScriptedResponse::Fixed(200, "\xE4\xB8\xAD"));  // UTF-8 中
  TestableWinHTTP http;
  CStringArray names, values;
  CString result;
  ASSERT_EQ(1, http.PostLbxDataToHTTP(result, Url("/up.aspx"), names, values, file.path()));
  EXPECT_EQ("", server_.last_request().body);
  EXPECT_EQ("0", server_.last_request().Header("Content-Length"));
  // Decoded from the ANSI code page, whatever the bytes are.
  wchar_t* expected = KxKernel::Fun::Kx_A2T("\xE4\xB8\xAD");
  // The expected text comes from the same conversion instead of a literal, because these three
  // UTF-8 bytes don't form whole two-byte characters in code page 936.
  EXPECT_EQ(Utf8(expected), Utf8(result));
  KX_UNREGISTER(expected);
  delete[] expected;
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

TEST_F(UploadTest, ServerThatHangsUpDuringTheUploadEndsTheCallNotTheProcess) {
  // A body far larger than the socket buffers, so that the writes meet the
  // reset connection (a broken pipe must not end the process). Whether the
  // answer is read before the reset arrives is up to the kernel; when it is,
  // it is the reply.
  TempFile file("big.clouddb", std::string(32u << 20, 'u'));
  ScriptedResponse hang_up = ScriptedResponse::Fixed(413, "too large");
  // The server answers without waiting for the body and then closes, so the client is still
  // writing when the connection goes away.
  hang_up.answer_before_body = true;
  hang_up.ending = ScriptedResponse::Ending::kClose;
  server_.Script("/up.aspx", hang_up);
  TestableWinHTTP http;
  CStringArray names, values;
  CString result = L"untouched";
  // Both outcomes are accepted, so the return value isn't asserted. Only a reported success has to
  // carry the server's text; the 413 status doesn't turn a reply that was read into a failure.
  if (http.PostLbxImageToHTTP(result, Url("/up.aspx"), names, values, file.path()))
    EXPECT_EQ(L"too large", result);
  // Reaching this line is the main check, since the process survived the failed writes. The wait
  // confirms that the server did get the request, so the call didn't fail before connecting.
  EXPECT_TRUE(server_.WaitForRequests(1, 1000));
}

}  // namespace
}  // namespace kxtest
