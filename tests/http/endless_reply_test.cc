// An endless reply under a memory limit: every transfer that keeps the reply
// in memory runs out of memory and must return its failure result, with no
// exception leaving it. The test runs this program again as a child with only
// the child test selected; the child bounds its own memory
// (tests/support/memory_limit.h), talks to the parent's recording server and
// writes one line per transfer to a report file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "http_fixtures.h"
#include "kxkernel/httpclient.h"
#include "support/child_program.h"
#include "support/memory_limit.h"
#include "support/scratch_folder.h"
#include "support/wine.h"

namespace kxtest {
namespace {

// The parent test scripts an unending reply, starts this same program again with three environment
// variables and waits for it to end. The child reads the variables, lowers its own memory limit
// and runs each entry of MemoryTransfers in turn, adding a line to the report file after each. The
// parent then parses that file, so the line format is a contract between the two tests.
// MemoryTransfers serves both sides: the child runs the list and the parent compares its size with
// the number of lines found.
const char kUrlVariable[] = "KX_ENDLESS_REPLY_URL";
const char kFileVariable[] = "KX_ENDLESS_REPLY_FILE";
const char kReportVariable[] = "KX_ENDLESS_REPLY_REPORT";
// This is 1,073,741,824 bytes, 1024 times less than the 1 << 40 bytes the parent scripts, so no
// transfer can hold the whole reply.
constexpr size_t kMemoryLimit = size_t{1} << 30;
// The child's report when its memory could not be bounded.
const char kNoLimit[] = "no memory limit";

// The name goes into the report line and must not contain a colon followed by a space, because the
// parent cuts the line at the first one. Each run gets both arguments; entries that upload nothing
// ignore the file.
struct Transfer {
  const char* name;
  std::function<int(const CString& url, const CString& file)> run;
};

// Each entry creates its client inside the lambda, so the state and memory of one failed transfer
// are gone before the next begins.
std::vector<Transfer> MemoryTransfers() {
  // The flag is captured by value because the returned lambda outlives this call.
  auto text_get = [](int utf8) {
    return [utf8](const CString& url, const CString&) {
      CKxWinHTTP http;
      CString text;
      return http.GetDataFromHTTP(text, url, L"", utf8);
    };
  };
  auto text_post = [](int utf8) {
    return [utf8](const CString& url, const CString&) {
      CKxWinHTTP http;
      CString text;
      return http.PostDataToHTTP(text, url, L"a", L"b", utf8);
    };
  };
  return {
      {"GetDataFromHTTP text", text_get(0)},
      {"GetDataFromHTTP text utf8", text_get(1)},
      {"GetDataFromHTTP bytes",
       [](const CString& url, const CString&) {
         CKxWinHTTP http;
         unsigned char* data = nullptr;
         long length = 0;
         int result = http.GetDataFromHTTP(url, L"", data, length);
         // A failed call leaves data as it was, which the GET tests check with a sentinel, so
         // there is a block to free only after success.
         if (result) delete[] data;
         return result;
       }},
      {"PostDataToHTTP", text_post(0)},
      {"PostDataToHTTP utf8", text_post(1)},
      {"PostDataToHTTP fields",
       [](const CString& url, const CString&) {
         CKxWinHTTP http;
         CString text;
         CStringArray names, values;
         CUIntArray types;
         return http.PostDataToHTTP(text, url, names, values, types);
       }},
      {"PostDataToHTTP_Buffer",
       [](const CString& url, const CString&) {
         CKxWinHTTP http;
         unsigned char* data = nullptr;
         int length = 0;
         int result = http.PostDataToHTTP_Buffer(data, length, url, L"a", L"b");
         KX_UNREGISTER(data);
         delete[] data;
         return result;
       }},
      {"PostMultipartDataToHTTP",
       [](const CString& url, const CString& file) {
         CKxWinHTTP http;
         CString text;
         CStringArray names, values;
         return http.PostMultipartDataToHTTP(text, url, names, values, L"f", file, 1);
       }},
      {"PostLbxImageToHTTP",
       [](const CString& url, const CString& file) {
         CKxWinHTTP http;
         CString text;
         CStringArray names, values;
         return http.PostLbxImageToHTTP(text, url, names, values, file);
       }},
      {"GetMultipartDataFromHTTP",
       [](const CString& url, const CString&) {
         TestableWinHTTP http;
         struct Open : CKxWinHTTP {
           using CKxWinHTTP::GetMultipartDataFromHTTP;
         } query;
         char* data = nullptr;
         int length = 0;
         int result = query.GetMultipartDataFromHTTP(url, L"q", &data, &length);
         delete[] data;
         return result;
       }},
      {"doGet",
       [](const CString& url, const CString&) {
         CHttpClient client;
         // doGet returns the text itself, so emptiness stands for failure here. A partial reply
         // handed back would count as 1 and fail the parent's check.
         return client.doGet(url).IsEmpty() ? 0 : 1;
       }},
      {"doPost_NetRockey",
       [](const CString& url, const CString&) {
         CHttpClient client;
         CString text;
         return client.doPost_NetRockey(1, url, text);
       }},
      {"doPost_NetRockey bytes",
       [](const CString& url, const CString&) {
         CHttpClient client;
         std::string text;
         return client.doPost_NetRockey(1, url, text);
       }},
  };
}

const char kLinePrefix[] = "transfer ";

// The child: bounds its memory, runs each transfer and reports "transfer
// NAME: RESULT" (RESULT is "threw" when an exception left it), or kNoLimit.
TEST(EndlessReplyChild, EveryTransferGivesItsFailureResult) {
  const char* url = std::getenv(kUrlVariable);
  const char* file = std::getenv(kFileVariable);
  const char* report_path = std::getenv(kReportVariable);
  // The skip comes before the limit is set. Otherwise an ordinary run of the whole test program
  // would bound its own memory and starve the tests after this one.
  if (!url || !file || !report_path) GTEST_SKIP() << "runs only as the child of EndlessReplyTest";
  // Binary mode keeps line ends as a bare newline. In text mode Windows would add a carriage
  // return, and the parent would compare "0" with "0\r".
  std::ofstream report(std::filesystem::u8path(report_path), std::ios::binary);
  if (!LimitThisProcessMemory(kMemoryLimit)) {
    report << kNoLimit << std::endl;
    return;
  }
  for (const Transfer& transfer : MemoryTransfers()) {
    std::string outcome;
    try {
      // The argument conversions are inside the try block too, so an exception from them is also
      // reported as "threw" and the loop goes on.
      outcome = std::to_string(transfer.run(Wide(url), LibPath(file)));
    } catch (...) {
      outcome = "threw";
    }
    // std::endl flushes each line, so the results so far survive if a later transfer kills the
    // process.
    report << kLinePrefix << transfer.name << ": " << outcome << std::endl;
  }
}

TEST(EndlessReplyTest, TransfersUnderAMemoryLimitReturnZero) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  RecordingHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Script("*", ScriptedResponse::Generated(1ull << 40));  // a terabyte: never ends here
  TempFile upload("endless_upload.bin", "file bytes");
  ScratchFolder folder("kx_endless");
  const std::filesystem::path report_path = folder / "report.txt";
  ChildProgram child;
  ASSERT_TRUE(child.StartTest("EndlessReplyChild.EveryTransferGivesItsFailureResult",
                              {{kUrlVariable, server.base_url() + "/endless"},
                               {kFileVariable, upload.system_path()},
                               {kReportVariable, report_path.u8string()}}));
  int exit_code = -1;
  ASSERT_TRUE(child.Wait(600000, &exit_code)) << "the child did not end within 10 minutes";
  std::ifstream in(report_path, std::ios::binary);
  // If the report file is missing this yields an empty string, and the count check below fails
  // with 0 reported lines.
  const std::string report((std::istreambuf_iterator<char>(in)), {});
  // Outside Wine a report of kNoLimit is no excuse: the line lacks the prefix, nothing is counted
  // and the test fails.
  if (report.rfind(kNoLimit, 0) == 0 &&
      SkipUnderWine("the memory limit", "Wine accepts a job's process-memory limit but does "
                                        "not enforce it"))
    return;
  std::istringstream lines(report);
  std::string line;
  size_t reported = 0;
  while (std::getline(lines, line)) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line.rfind(kLinePrefix, 0) != 0) continue;
    ++reported;
    // For "transfer doGet: 0" the colon is at 14, and the text from 16 on is "0". An outcome of
    // "threw" fails here as well.
    EXPECT_EQ("0", line.substr(colon + 2)) << line;
  }
  // Catches a child that died partway: the lines it wrote may all say 0, but there are too few of
  // them.
  EXPECT_EQ(MemoryTransfers().size(), reported) << report;
  EXPECT_EQ(0, exit_code) << report;
}

}  // namespace
}  // namespace kxtest
