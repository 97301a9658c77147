// DownloadFile, the query transfer and CHttpClient::doGet against an
// independent server: Python's http.server serving a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "download_fixture.h"
#include "kxkernel/httpclient.h"
#include "kxkernel/kxdebug.h"
#include "kxkernel/kxwinhttp.h"
#include "kxkernel/win32/codepage.h"
#include "support/python_peer.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"

namespace {

using kxdownloadtest::LibraryPath;
using kxdownloadtest::ReadAll;
using kxdownloadtest::Utf8;
using kxdownloadtest::Wide;

// Python's http.server on 127.0.0.1, serving `folder` for exactly `requests`
// requests (each waits at most 5 s), then exiting by itself.
class PythonServer {
 public:
  // The script binds port 0, so the system picks a free port, and prints the number as its first
  // line. The constructor blocks until that line arrives, for at most 20 s. If the start or the
  // wait fails, port_ stays 0.
  PythonServer(const std::filesystem::path& folder, int requests) {
    // The flush matters: Python buffers output that goes to a pipe, and the port line would
    // otherwise not arrive while the server waits for requests.
    const char* script =
        "import functools, http.server, sys\n"
        "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
        "    def log_message(self, *args): pass\n"
        "handler = functools.partial(Quiet, directory=sys.argv[1])\n"
        "server = http.server.HTTPServer(('127.0.0.1', 0), handler)\n"
        "server.timeout = 5\n"
        "print(server.server_address[1], flush=True)\n"
        "for _ in range(int(sys.argv[2])): server.handle_request()\n";
    std::string line;
    if (server_.Start({kxtest::kPython, "-c", script, kxtest::PeerPath(folder),
                       std::to_string(requests)},
                      kxtest::PeerErrors::kShown) &&
        server_.WaitForOutput(kxtest::MonotonicMs() + 20000, line, /*first_line_only=*/true))
      port_ = std::atoi(line.c_str());
  }
  ~PythonServer() {
    // It ends after its requests (or when they stopped coming for 5 s).
    server_.WaitForExit(10000);
  }
  // Zero means the server did not come up; tests assert on this before they build a Url().
  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  kxtest::SpawnedProgram server_;
  int port_ = 0;
};

class IndependentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    served_ = root_ / "served";
    std::filesystem::create_directories(served_);
    KXERROR::SetErrorLogDir(LibraryPath(root_));
  }
  void TearDown() override {
    KXERROR::SetErrorLogDir(L"");
  }
  kxtest::ScratchFolder scratch_{"kxpeer"};
  // Initialised from scratch_, so it must stay declared after it: members are constructed in
  // declaration order.
  const std::filesystem::path root_ = scratch_.path();
  std::filesystem::path served_;
};

TEST_F(IndependentServerTest, DownloadIsByteIdentical) {
  std::string content(200000, '\0');
  // A fixed seed gives the same bytes on each run; the cast keeps the low 8 bits of each draw, so
  // zeros and line ends occur in the data too.
  std::mt19937 random(5);
  for (char& c : content) c = static_cast<char>(random());
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // server starts.
  std::ofstream(served_ / "data.bin", std::ios::binary) << content;
  PythonServer server(served_, 2);  // HEAD and GET
  ASSERT_NE(0, server.port());
  CKxWinHTTP http;
  EXPECT_EQ(1, http.DownloadFile(Wide(server.Url("/data.bin")), LibraryPath(root_ / "copy.bin"),
                                 nullptr));
  EXPECT_TRUE(ReadAll(root_ / "copy.bin") == content);
}

TEST_F(IndependentServerTest, DoGetReadsAServedTextFile) {
  ASSERT_TRUE(KxSetAnsiCodePage(936));
  // The four escaped bytes are 中文 in code page 936. The lines end in CR LF, in a bare LF and in
  // nothing; the expected text has CR LF after all three, so doGet normalises line ends and closes
  // the last line.
  std::ofstream(served_ / "page.txt", std::ios::binary) << "line one\r\n\xD6\xD0\xCE\xC4\nlast";
  PythonServer server(served_, 1);
  ASSERT_NE(0, server.port());
  CHttpClient client;
  EXPECT_EQ("line one\r\n中文\r\nlast\r\n", Utf8(client.doGet(Wide(server.Url("/page.txt")))));
}

}  // namespace
