// CKxWinHTTP::DownloadFile against the loopback recording server: the HEAD
// then GET exchange, the 1024-byte steps with their progress calls, the saved
// file, the target left as it was by a failure, and the error-log line of a
// failed download.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "download_fixture.h"
#include "support/small_tmpfs.h"
#include "support/wine.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxwinhttp.h"

namespace {

using kxdownloadtest::FolderNames;
using kxdownloadtest::LibraryPath;
using kxdownloadtest::LoopbackTest;
using kxdownloadtest::Pattern;
using kxdownloadtest::ReadAll;
using kxdownloadtest::WriteAll;
using kxtest::ScriptedResponse;

using Calls = std::vector<std::pair<int, int>>;
// The progress callback is a plain function without a context argument, so its calls are collected
// in a global. SetUp clears it, and the tests that compare it clear it again before a download.
Calls g_calls;
void RecordProgress(int total, int done) { g_calls.emplace_back(total, done); }

// The using-declaration makes SetCookie callable from the tests, whatever its access in the base
// class.
class CookieClient : public CKxWinHTTP {
 public:
  using CKxWinHTTP::SetCookie;
};

// The error log is written into the same folder as the target. A listing of that folder therefore
// shows leftover temporary files and also any log line written during a download.
class DownloadFileTest : public LoopbackTest {
 protected:
  void SetUp() override {
    LoopbackTest::SetUp();
    g_calls.clear();
    KXERROR::SetErrorLogDir(LibraryPath(dir_));
    KXERROR::SetErrorLogFileName(L"error.log");
  }
  void TearDown() override {
    // The log folder is a static setting that outlives the fixture; it is reset so that later
    // tests do not log into this test's folder.
    KXERROR::SetErrorLogDir(L"");
    LoopbackTest::TearDown();
  }
  // A log that was never written reads as empty text, because ReadAll gives an empty string for a
  // file it cannot open.
  std::string Log() const { return ReadAll(dir_ / "error.log"); }
  std::filesystem::path target() const { return dir_ / "saved.bin"; }
  CString Target() const { return LibraryPath(target()); }
};

TEST_F(DownloadFileTest, SavesTheResourceInSteps) {
  struct Row {
    const char* comment;
    ScriptedResponse reply;
    std::string saved;
    Calls calls;
  };
  const std::string page = "<html>not found</html>";
  // Each pair is (announced total, bytes so far). In the last row the chunks hold 1500 and 2
  // bytes, yet the calls come at 1024 and 1502: a step is filled across chunk borders and only the
  // last one is shorter.
  const std::vector<Row> rows = {
      {"2500 bytes: steps of 1024, 1024 and 452",
       ScriptedResponse::Generated(2500),
       Pattern(2500),
       {{2500, 1024}, {2500, 2048}, {2500, 2500}}},
      {"exactly one step", ScriptedResponse::Generated(1024), Pattern(1024), {{1024, 1024}}},
      {"zero length: no progress call", ScriptedResponse::Generated(0), "", {}},
      {"error page saved like any body",
       ScriptedResponse::Fixed(404, page),
       page,
       {{int(page.size()), int(page.size())}}},
      // A HEAD without Content-Length: the GET is saved to its end, total 0.
      {"no announced length",
       ScriptedResponse::Chunked(200, {std::string(1500, 'x'), "yz"}, 5),
       std::string(1500, 'x') + "yz",
       {{0, 1024}, {0, 1502}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    server_.Script("/file.bin", row.reply);
    g_calls.clear();
    CKxWinHTTP http;
    EXPECT_EQ(1, http.DownloadFile(Url("/file.bin"), Target(), RecordProgress));
    EXPECT_EQ(row.saved, ReadAll(target()));
    EXPECT_EQ(row.calls, g_calls);
    // The exact list shows that neither a temporary file nor an error log was left. From the
    // second row on, the download also replaces the file saved by the row before.
    EXPECT_EQ(std::vector<std::string>{"saved.bin"}, FolderNames(dir_));
  }
  EXPECT_EQ("", Log());
}

TEST_F(DownloadFileTest, SendsHeadThenGetWithoutAgentOrCookie) {
  server_.Script("/f", ScriptedResponse::Generated(10));
  CookieClient http;
  // The cookie is set only to show below that DownloadFile does not send it.
  http.SetCookie(L"session=1");
  // A null progress function is accepted; the download then runs without reporting.
  EXPECT_EQ(1, http.DownloadFile(Url("/f?v=2"), Target(), nullptr));
  EXPECT_TRUE(http.GetWinHTTPLastError().IsEmpty());
  std::vector<kxtest::RecordedRequest> requests = server_.requests();
  // Fatal, because the lines below index both requests.
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("HEAD /f?v=2 HTTP/1.1", requests[0].request_line);
  EXPECT_EQ("GET /f?v=2 HTTP/1.1", requests[1].request_line);
  for (const kxtest::RecordedRequest& request : requests) {
    EXPECT_FALSE(request.HasHeader("User-Agent"));
    EXPECT_FALSE(request.HasHeader("Cookie"));
    EXPECT_EQ("no-cache", request.Header("Pragma"));
    EXPECT_EQ("no-cache", request.Header("Cache-Control"));
  }
}

// A failed download leaves the target exactly as it was: absent, or with its
// old bytes; no temporary file stays beside it.
struct Before {
  const char* comment;
  bool exists;
};
// The failure tests run once with each state, since a failed download must neither create a file
// nor touch an old one.
const Before kBefore[] = {{"no target yet", false}, {"an existing target", true}};
const char kPrecious[] = "precious\n";
const char kWineLosesTheBytesBeforeACut[] =
    "Wine's WinHTTP drops the last bytes received before the connection ends early";

TEST_F(DownloadFileTest, ACutShortBodyFailsAndLeavesTheTargetAsItWas) {
  for (const Before& before : kBefore) {
    for (auto ending : {ScriptedResponse::Ending::kClose, ScriptedResponse::Ending::kReset}) {
      SCOPED_TRACE(before.comment);
      std::filesystem::remove(target());
      if (before.exists) WriteAll(target(), kPrecious);
      // The reply announces 2500 bytes but sends only 1100 before the connection ends, so the
      // second step gets 1100 - 1024 = 76 bytes.
      server_.Script("/cut", ScriptedResponse::CutShort(2500, Pattern(1100), ending));
      g_calls.clear();
      // The log is removed before each pass, so the text read below can come only from this
      // download.
      std::filesystem::remove(dir_ / "error.log");
      CKxWinHTTP http;
      CString url = Url("/cut");
      EXPECT_EQ(0, http.DownloadFile(url, Target(), RecordProgress));
      EXPECT_EQ(before.exists, std::filesystem::exists(target()));
      if (before.exists) EXPECT_EQ(kPrecious, ReadAll(target()));
      // The progress and the log line name the bytes received before the cut.
      std::string log = Log();
      if (!kxtest::SkipUnderWine(before.comment, kWineLosesTheBytesBeforeACut)) {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Calls{{2500, 1024}, {2500, 1100}}), g_calls);
        EXPECT_NE(std::string::npos, log.find("..." + server_.base_url() + "/cut,1100 \r\n"))
            << log;
      }
      // Removed before the listing, so that only the target, if there was one, may remain in the
      // folder.
      std::filesystem::remove(dir_ / "error.log");
      std::vector<std::string> expected;
      if (before.exists) expected.push_back("saved.bin");
      EXPECT_EQ(expected, FolderNames(dir_));
    }
  }
}

TEST_F(DownloadFileTest, FailuresBeforeTheBodyLeaveTheTargetAsItWas) {
  // One client makes all the calls of this test, so each failure must leave it fit for the next
  // download.
  CKxWinHTTP http;
  for (const Before& before : kBefore) {
    SCOPED_TRACE(before.comment);
    std::filesystem::remove(target());
    if (before.exists) WriteAll(target(), kPrecious);
    CString unreachable = ClosedPortUrl("/x");
    EXPECT_EQ(0, http.DownloadFile(unreachable, Target(), RecordProgress));
    EXPECT_EQ(before.exists, std::filesystem::exists(target()));
    if (before.exists) EXPECT_EQ(kPrecious, ReadAll(target()));
    // The log keeps growing here, so the check looks for the line with this URL; the 0 after it is
    // the number of bytes received.
    EXPECT_NE(std::string::npos, Log().find(kxdownloadtest::Utf8(unreachable) + ",0 \r\n"))
        << Log();
  }

  // A target that cannot be created: 0 and the log line.
  server_.Script("/f", ScriptedResponse::Generated(3000));
  CString url = Url("/f");
  // The parent folder does not exist, so the file cannot be created although the server would
  // deliver the body.
  std::filesystem::path missing = dir_ / "no such folder" / "x.bin";
  EXPECT_EQ(0, http.DownloadFile(url, LibraryPath(missing), RecordProgress));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_NE(std::string::npos, Log().find(kxdownloadtest::Utf8(url) + ",0 \r\n")) << Log();

  // A read-only target is not replaced.
  WriteAll(target(), kPrecious);
  namespace fs = std::filesystem;
  fs::permissions(target(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(0, http.DownloadFile(url, Target(), RecordProgress));
  EXPECT_EQ(kPrecious, ReadAll(target()));
  // Write permission is given back before the file is removed below, as some systems refuse to
  // delete a read-only file.
  fs::permissions(target(), fs::perms::owner_write, fs::perm_options::add);

  // A URL that cannot be split creates no file.
  std::filesystem::remove(target());
  // The earlier failures have already written to the log; without this removal the last check
  // could not tell that this call created it.
  std::filesystem::remove(dir_ / "error.log");
  g_calls.clear();
  EXPECT_EQ(0, http.DownloadFile(L"no scheme", Target(), RecordProgress));
  EXPECT_FALSE(std::filesystem::exists(target()));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(std::vector<std::string>{"error.log"}, FolderNames(dir_));  // the WinHttpCrackUrl line
}

TEST_F(DownloadFileTest, AFullDiskFailsAndLeavesTheTargetAsItWas) {
  kxtest::SmallTmpfs disk(64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.SkipReason();
  const std::filesystem::path folder = disk.dir().Sys();
  std::filesystem::path old_target = folder / "kept.bin";
  WriteAll(old_target, kPrecious);
  // The body is 1 MiB, sixteen times the size of the disk, so writing has to fail partway through.
  server_.Script("/f", ScriptedResponse::Generated(1u << 20));
  CKxWinHTTP http;
  EXPECT_EQ(0, http.DownloadFile(Url("/f"), LibraryPath(old_target), RecordProgress));
  EXPECT_EQ(kPrecious, ReadAll(old_target));
  // Only the old file is left: the partly written data was removed as well.
  EXPECT_EQ(std::vector<std::string>{"kept.bin"}, FolderNames(folder));
}

TEST_F(DownloadFileTest, AnErrorLogOnAFullDiskDoesNotEscapeTheTransfers) {
  kxtest::SmallTmpfs disk(16 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.SkipReason();
  disk.LeaveFree(0);
  // The log now goes to the full disk while the target stays in the normal folder, so what fails
  // to be written is the log line.
  KXERROR::SetErrorLogDir(LibraryPath(disk.dir().Sys()));
  CKxWinHTTP http;
  // -1 is not an expected result, so the first check also notices a call that never assigned it.
  int result = -1;
  EXPECT_NO_THROW(result = http.DownloadFile(L"no scheme", Target(), nullptr));
  EXPECT_EQ(0, result);
  EXPECT_NO_THROW(result = http.DownloadFile(ClosedPortUrl("/x"), Target(), nullptr));
  EXPECT_EQ(0, result);
  CString text;
  EXPECT_NO_THROW(result = http.GetDataFromHTTP(text, L"no scheme", L"", 0));
  EXPECT_EQ(0, result);
  // `disk` is destroyed when the test body ends, before TearDown runs, so the log folder must stop
  // pointing at it here.
  KXERROR::SetErrorLogDir(L"");
}

}  // namespace
