// TLS: the peer's certificate and host name are verified, the CA file comes
// from KX_CA_BUNDLE.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "http_fixtures.h"
#include "support/recording_https_server.h"

namespace kxtest {
namespace {

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/kx_tls_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    ASSERT_EQ(0, mkdir((dir_ + "/ip").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir_ + "/other").c_str(), 0700));
  }
  static void TearDownTestSuite() {
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
  }
  void TearDown() override { unsetenv("KX_CA_BUNDLE"); }
  static std::string dir_;
};
std::string TlsTest::dir_;

TEST_F(TlsTest, TrustedCertificateForTheHostSucceedsOtherwiseTheRequestFails) {
  RecordingHttpsServer right(dir_ + "/ip", "IP:127.0.0.1");
  RecordingHttpsServer wrong_name(dir_ + "/other", "DNS:kx.invalid");
  ASSERT_TRUE(right.ready() && wrong_name.ready());
  ASSERT_TRUE(right.Start());
  ASSERT_TRUE(wrong_name.Start());
  right.Script("/secure", ScriptedResponse::Fixed(200, "secret page"));
  struct Row {
    const char* name;
    const RecordingHttpsServer* server;
    const char* bundle;  // null: the system's store
    int result;
  };
  const Row rows[] = {
      {"trusted", &right, right.cert_file().c_str(), 1},
      {"system store does not know it", &right, nullptr, 0},
      {"another CA", &right, wrong_name.cert_file().c_str(), 0},
      {"wrong host name", &wrong_name, wrong_name.cert_file().c_str(), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.bundle) setenv("KX_CA_BUNDLE", row.bundle, 1); else unsetenv("KX_CA_BUNDLE");
    CKxWinHTTP http;
    CString text;
    EXPECT_EQ(row.result, http.GetDataFromHTTP(text, Wide(row.server->base_url() + "/secure"),
                                               L"k=1", 0));
    EXPECT_EQ(row.result ? "secret page" : "", Utf8(text));
    unsigned char* data = nullptr;
    int length = 0;
    EXPECT_EQ(row.result, http.PostDataToHTTP_Buffer(data, length,
                                                     Wide(row.server->base_url() + "/secure"),
                                                     L"a", L"b"));
    KX_UNREGISTER(data);
    delete[] data;
  }
  // Only the trusted requests got through the handshake.
  std::vector<RecordedRequest> seen = right.requests();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("GET /secure?k=1 HTTP/1.1", seen[0].request_line);
  EXPECT_EQ("a=b", seen[1].body);
  EXPECT_EQ(0u, wrong_name.requests().size());
}

TEST_F(TlsTest, RedirectFromHttpsToHttpIsNotFollowed) {
  RecordingHttpsServer secure(dir_ + "/ip", "IP:127.0.0.1");
  RecordingHttpServer plain;
  ASSERT_TRUE(secure.ready());
  ASSERT_TRUE(secure.Start());
  ASSERT_TRUE(plain.Start());
  setenv("KX_CA_BUNDLE", secure.cert_file().c_str(), 1);
  secure.Script("/go", ScriptedResponse::Fixed(302, "moved", {"Location: " + plain.base_url() + "/x"}));
  CKxWinHTTP http;
  CString text;
  EXPECT_EQ(1, http.GetDataFromHTTP(text, Wide(secure.base_url() + "/go"), L"", 0));
  EXPECT_EQ(0u, plain.requests().size());
}

// Python's http.server as an independent peer.
TEST(IndependentServerTest, BytesGetOfAFileServedByPythonIsByteIdentical) {
  char dir[] = "/tmp/kx_pyhttp_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string content;
  for (unsigned i = 0; i < 300000; ++i) content += static_cast<char>((i * 7919u) % 256);
  {
    std::FILE* f = std::fopen((std::string(dir) + "/data.bin").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // The server picks a free port, prints it, and stops by itself after 60 s.
  std::string script =
      "import functools,http.server,os,sys,threading\n"
      "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
      "h.log_message=lambda *a:None\n"
      "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
      "print(s.server_address[1],flush=True)\n"
      "threading.Timer(60,lambda:os._exit(0)).start()\n"
      "s.serve_forever()\n";
  std::string script_file = std::string(dir) + "/serve.py";
  {
    std::FILE* f = std::fopen(script_file.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  int out[2];
  ASSERT_EQ(0, pipe(out));
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl("/usr/bin/python3", "python3", script_file.c_str(), dir, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Read the port line; the pipe stays open until the server is gone.
  char port[16] = {0};
  size_t have = 0;
  while (have < sizeof port - 1 && !std::strchr(port, '\n')) {
    ssize_t n = read(out[0], port + have, sizeof port - 1 - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ASSERT_NE(nullptr, std::strchr(port, '\n'));
  std::string url = std::string("http://127.0.0.1:") + std::string(port, strcspn(port, "\n")) +
                    "/data.bin";
  CKxWinHTTP http;
  unsigned char* data = nullptr;
  long length = 0;
  // The query the GET always adds is ignored by the file server.
  int result = http.GetDataFromHTTP(Wide(url), L"", data, length);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(out[0]);
  std::remove((std::string(dir) + "/data.bin").c_str());
  std::remove(script_file.c_str());
  rmdir(dir);
  ASSERT_EQ(1, result);
  ASSERT_EQ(static_cast<long>(content.size()), length);
  EXPECT_EQ(0, std::memcmp(content.data(), data, content.size()));
  delete[] data;
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

TEST_F(TlsTest, ServerThatHangsUpDuringATlsUploadFailsTheCallNotTheProcess) {
  RecordingHttpsServer secure(dir_ + "/ip", "IP:127.0.0.1");
  ASSERT_TRUE(secure.ready());
  ASSERT_TRUE(secure.Start());
  setenv("KX_CA_BUNDLE", secure.cert_file().c_str(), 1);
  ScriptedResponse hang_up = ScriptedResponse::Fixed(413, "too large");
  hang_up.answer_before_body = true;
  hang_up.ending = ScriptedResponse::Ending::kClose;
  secure.Script("/up.aspx", hang_up);
  TempFile file("big.bin", std::string(32u << 20, 'u'));
  CKxWinHTTP http;
  CStringArray names, values;
  CString result;
  EXPECT_EQ(0, http.PostLbxImageToHTTP(result, Wide(secure.base_url() + "/up.aspx"), names,
                                       values, file.path()));
}

}  // namespace
}  // namespace kxtest
