// An endless reply under an address-space limit: every transfer that keeps
// the reply in memory runs out of memory and must return its failure result,
// with no exception leaving it. The test runs this program again under
// `prlimit --as` with only the child test selected; the child talks to the
// parent's recording server and prints one line per transfer.
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>

#include "http_fixtures.h"
#include "kxkernel/httpclient.h"
#include "support/spawned_program.h"

namespace kxtest {
namespace {

const char kUrlVariable[] = "KX_ENDLESS_REPLY_URL";
const char kFileVariable[] = "KX_ENDLESS_REPLY_FILE";

struct Transfer {
  const char* name;
  std::function<int(const CString& url, const CString& file)> run;
};

std::vector<Transfer> MemoryTransfers() {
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

// The child: runs each transfer and prints "transfer NAME: RESULT" (RESULT
// is "threw" when an exception left it).
TEST(EndlessReplyChild, EveryTransferGivesItsFailureResult) {
  const char* url = std::getenv(kUrlVariable);
  const char* file = std::getenv(kFileVariable);
  if (!url || !file) GTEST_SKIP() << "runs only as the child of EndlessReplyTest";
  for (const Transfer& transfer : MemoryTransfers()) {
    std::string outcome;
    try {
      outcome = std::to_string(transfer.run(Wide(url), LibPath(file)));
    } catch (...) {
      outcome = "threw";
    }
    std::cout << kLinePrefix << transfer.name << ": " << outcome << std::endl;
  }
}

TEST(EndlessReplyTest, TransfersUnderAnAddressSpaceLimitReturnZero) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  if (!ProgramAvailable("prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  RecordingHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Script("*", ScriptedResponse::Generated(1ull << 40));  // a terabyte: never ends here
  TempFile upload("endless_upload.bin", "file bytes");
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &self[0], self.size());
  ASSERT_GT(n, 0);
  self.resize(static_cast<size_t>(n));
  setenv(kUrlVariable, (server.base_url() + "/endless").c_str(), 1);
  setenv(kFileVariable, upload.system_path().c_str(), 1);
  SpawnedRun run = RunSpawned({"prlimit", "--as=1073741824", self,
                               "--gtest_filter=EndlessReplyChild.*"},
                              "", /*capture_output=*/true, /*timeout_ms=*/600000);
  unsetenv(kUrlVariable);
  unsetenv(kFileVariable);
  ASSERT_TRUE(run.finished) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  size_t reported = 0;
  while (std::getline(lines, line)) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line.rfind(kLinePrefix, 0) != 0) continue;
    ++reported;
    EXPECT_EQ("0", line.substr(colon + 2)) << line;
  }
  EXPECT_EQ(MemoryTransfers().size(), reported) << run.output;
  EXPECT_EQ(0, run.exit_code) << run.output;
}

}  // namespace
}  // namespace kxtest
