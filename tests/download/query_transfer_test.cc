// The RequestSQL query transfers of CKxWinHTTP: the composed request target,
// the reply as a byte block, and the reply saved to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxwinhttp.h"

namespace {

using kxdownloadtest::LibraryPath;
using kxdownloadtest::LoopbackTest;
using kxdownloadtest::Pattern;
using kxdownloadtest::ReadAll;
using kxdownloadtest::Wide;
using kxtest::ScriptedResponse;

// The using-declarations make these members public here, so the tests can call them even where the
// base class keeps them protected.
class QueryClient : public CKxWinHTTP {
 public:
  using CKxWinHTTP::GetMultipartDataFromHTTP;
  using CKxWinHTTP::SaveFileMultipartDataFromHTTP;
  using CKxWinHTTP::SetCookie;
};

class QueryTransferTest : public LoopbackTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the log folder is set and cleared
    // while the base is in place.
    LoopbackTest::SetUp();
    // URL-splitting failures write to the error log; keep it out of the build tree.
    KXERROR::SetErrorLogDir(LibraryPath(dir_));
  }
  void TearDown() override {
    KXERROR::SetErrorLogDir(L"");
    LoopbackTest::TearDown();
  }
  // Runs GetMultipartDataFromHTTP; returns the result, fills `bytes`.
  int Get(QueryClient& http, const CString& url, const CString& query, std::string* bytes) {
    // A null start value shows whether a block was handed out. The caller owns that block and
    // frees it with delete[]. When data stays null, bytes keeps its old content; an empty block
    // sets it to "".
    char* data = nullptr;
    int length = -1;
    int result = http.GetMultipartDataFromHTTP(url, query, &data, &length);
    if (data) {
      bytes->assign(data, static_cast<size_t>(length));
      delete[] data;
    }
    return result;
  }
};

TEST_F(QueryTransferTest, TheQueryTextIsPercentEncodedAsUtf8) {
  struct Row {
    const char* query_utf8;
    std::string target;
  };
  // Letters, digits and - _ . ~ pass unchanged and a space becomes %20, not a plus sign. 中 turns
  // into its three UTF-8 bytes E4 B8 AD. An empty query still sends the parameter name with
  // nothing after the equals sign.
  const std::vector<Row> rows = {
      {"select a from b", "/page.aspx?RequestSQL=select%20a%20from%20b"},
      {"a-b_c.d~e09AZ", "/page.aspx?RequestSQL=a-b_c.d~e09AZ"},
      // Characters that would change the query itself are encoded.
      {"x='1'&y=2#z+%", "/page.aspx?RequestSQL=x%3D%271%27%26y%3D2%23z%2B%25"},
      {"中", "/page.aspx?RequestSQL=%E4%B8%AD"},
      {"", "/page.aspx?RequestSQL="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query_utf8);
    QueryClient http;
    std::string bytes;
    EXPECT_EQ(1, Get(http, Url("/page.aspx"), Wide(row.query_utf8), &bytes));
    kxtest::RecordedRequest request = server_.last_request();
    EXPECT_EQ("GET " + row.target + " HTTP/1.1", request.request_line);
  }
}

TEST_F(QueryTransferTest, GetHandsOutTheReplyByteForByte) {
  // The length is given because the text contains zeros: 4 + 1 + 4 + 1 + 5 = 15. Without it the
  // string would stop after "rows".
  const std::string reply("rows\0with\0zeros", 15);
  // The status is 500 and yet the result is 1: the transfer reports whether the reply was read,
  // not what status it had. The split after 6 bytes puts the first zero inside a chunk.
  server_.Script("/q", ScriptedResponse::Chunked(500, {reply.substr(0, 6), reply.substr(6)}, 5));
  QueryClient http;
  http.SetCookie(L"sid=7");
  std::string bytes;
  EXPECT_EQ(1, Get(http, Url("/q"), L"select 1", &bytes));
  EXPECT_EQ(reply, bytes);
  kxtest::RecordedRequest request = server_.last_request();
  EXPECT_EQ("sid=7", request.Header("Cookie"));
  // The query travels in the request target alone.
  EXPECT_EQ("", request.body);
}

TEST_F(QueryTransferTest, GetFailures) {
  QueryClient http;
  // A read that fails: 0, the bytes received so far, and the read-loop text.
  server_.Script("/cut",
                 ScriptedResponse::CutShort(5000, Pattern(700), ScriptedResponse::Ending::kReset));
  // The old text is a marker: it must be overwritten, which proves that a block came back although
  // the result is 0.
  std::string bytes = "old";
  EXPECT_EQ(0, Get(http, Url("/cut"), L"q", &bytes));
  EXPECT_EQ(Pattern(700), bytes);
  EXPECT_FALSE(http.GetWinHTTPLastError().IsEmpty());

  // Unreachable: 0 and an empty block.
  bytes = "old";
  EXPECT_EQ(0, Get(http, ClosedPortUrl("/x"), L"q", &bytes));
  EXPECT_EQ("", bytes);

  // A URL that cannot be split writes no out-parameter.
  char* data = reinterpret_cast<char*>(&bytes);
  int length = 42;
  EXPECT_EQ(0, http.GetMultipartDataFromHTTP(L"no scheme", L"q", &data, &length));
  EXPECT_EQ(reinterpret_cast<char*>(&bytes), data);
  EXPECT_EQ(42, length);
}

TEST_F(QueryTransferTest, SaveWritesTheReplyToTheFile) {
  std::filesystem::path target = dir_ / "reply.dat";
  std::filesystem::create_directories(dir_);
  { std::ofstream(target) << "an older and longer content that must go"; }
  // The longer reply must replace the old content entirely, so nothing of it may remain in front
  // or behind.
  server_.Script("/q", ScriptedResponse::Generated(300000));
  QueryClient http;
  EXPECT_EQ(1, http.SaveFileMultipartDataFromHTTP(Url("/q"), L"select *", LibraryPath(target)));
  EXPECT_EQ(Pattern(300000), ReadAll(target));
  EXPECT_EQ("GET /q?RequestSQL=select%20%2A HTTP/1.1", server_.last_request().request_line);
}

TEST_F(QueryTransferTest, SaveFailuresLeaveTheTargetAsItWas) {
  QueryClient http;
  std::filesystem::path target = dir_ / "reply.dat";
  server_.Script("/cut",
                 ScriptedResponse::CutShort(5000, Pattern(900), ScriptedResponse::Ending::kReset));
  struct Row {
    const char* comment;
    CString url;
  };
  const Row rows[] = {
      {"unreachable", ClosedPortUrl("/x")},
      {"a read that fails", Url("/cut")},
      {"a URL that cannot be split", L"no scheme"},
  };
  for (const Row& row : rows) {
    // Each failure runs with and without an existing target, six runs in all.
    for (bool exists : {false, true}) {
      SCOPED_TRACE(row.comment);
      std::filesystem::remove(target);
      if (exists) kxdownloadtest::WriteAll(target, "precious");
      EXPECT_EQ(0, http.SaveFileMultipartDataFromHTTP(row.url, L"q", LibraryPath(target)));
      // A failure may neither create the target nor remove it.
      EXPECT_EQ(exists, std::filesystem::exists(target));
      if (exists) EXPECT_EQ("precious", ReadAll(target));
      // Only the target (and the error log) may be there.
      for (const std::string& name : kxdownloadtest::FolderNames(dir_))
        EXPECT_TRUE(name == "reply.dat" || name.find(".log") != std::string::npos) << name;
    }
  }

  // A target that cannot be created: 0 and nothing sent.
  server_.ClearRequests();
  // The folder "missing" does not exist. That no request follows shows the target is tried before
  // the server is contacted.
  EXPECT_EQ(0, http.SaveFileMultipartDataFromHTTP(Url("/q"), L"q",
                                                  LibraryPath(dir_ / "missing" / "r.dat")));
  EXPECT_FALSE(server_.WaitForRequests(1, 200));
}

}  // namespace
