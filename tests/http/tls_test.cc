// TLS: the peer's certificate and host name are verified, the CA file comes
// from KX_CA_BUNDLE.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http_fixtures.h"
#include "kxkernel/win32/winhttp.h"
#include "support/python_peer.h"
#include "support/recording_https_server.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"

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

// A Python server of the test's own that prints its port on its first line;
// stopped when the object goes away.
class PythonServer {
 public:
  PythonServer(const std::filesystem::path& script, const std::vector<std::string>& args) {
    if (pipe2(out_, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {kPython, script.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = SpawnOnDescriptors(argv, {0, out_[1], 2});
    close(out_[1]);
    std::string line;
    if (pid_ > 0) ReadBefore(out_[0], MonotonicMs() + 20000, line, /*first_line_only=*/true);
    size_t end = line.find('\n');
    if (end != std::string::npos) port_ = line.substr(0, end);
  }
  ~PythonServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(out_[0]);  // the pipe stays open until the server is gone
  }
  // Empty when the server did not start.
  const std::string& port() const { return port_; }

 private:
  int out_[2] = {-1, -1};
  pid_t pid_ = -1;
  std::string port_;
};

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

// A CONNECT proxy in Python between the engine and the TLS server: the
// proxy's "200 Connection established" is not the server's reply.
TEST_F(TlsTest, HttpsThroughAConnectProxyAnswersWithTheServersReply) {
  RecordingHttpsServer secure(dir_ + "/ip", "IP:127.0.0.1");
  ASSERT_TRUE(secure.ready());
  ASSERT_TRUE(secure.Start());
  secure.Script("/secure", ScriptedResponse::Fixed(201, "through the tunnel"));
  setenv("KX_CA_BUNDLE", secure.cert_file().c_str(), 1);
  ScratchFolder dir("kx_connect_proxy");
  // Picks a free port, prints it, relays each CONNECT, stops by itself after 60 s.
  std::string script =
      "import os,socket,sys,threading\n"
      "def pipe(a,b):\n"
      "  try:\n"
      "    while True:\n"
      "      d=a.recv(65536)\n"
      "      if not d: break\n"
      "      b.sendall(d)\n"
      "  except OSError: pass\n"
      "  for s in (a,b):\n"
      "    try: s.shutdown(socket.SHUT_RDWR)\n"
      "    except OSError: pass\n"
      "def serve(c):\n"
      "  head=b''\n"
      "  while b'\\r\\n\\r\\n' not in head:\n"
      "    d=c.recv(4096)\n"
      "    if not d: return\n"
      "    head+=d\n"
      "  host,port=head.split()[1].decode().rsplit(':',1)\n"
      "  u=socket.create_connection((host,int(port)))\n"
      "  c.sendall(b'HTTP/1.1 200 Connection established\\r\\nX-Proxy: 1\\r\\n\\r\\n')\n"
      "  threading.Thread(target=pipe,args=(u,c),daemon=True).start()\n"
      "  pipe(c,u)\n"
      "l=socket.socket(); l.bind(('127.0.0.1',0)); l.listen(8)\n"
      "print(l.getsockname()[1],flush=True)\n"
      "threading.Timer(60,lambda:os._exit(0)).start()\n"
      "while True:\n"
      "  c,_=l.accept(); threading.Thread(target=serve,args=(c,),daemon=True).start()\n";
  { std::ofstream(dir / "proxy.py") << script; }
  PythonServer proxy_server(dir / "proxy.py", {});
  int result = 0;
  CString text;
  DWORD status = 0;
  if (!proxy_server.port().empty()) {
    std::string proxy = "http://127.0.0.1:" + proxy_server.port();
    setenv("https_proxy", proxy.c_str(), 1);
    CKxWinHTTP http;
    result = http.GetDataFromHTTP(text, Wide(secure.base_url() + "/secure"), L"", 0);
    // Right after WinHttpReceiveResponse the status is the server's.
    HINTERNET session = WinHttpOpen(L"t", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
    HINTERNET connect = WinHttpConnect(session, L"127.0.0.1", secure.port(), 0);
    HINTERNET request = WinHttpOpenRequest(connect, L"GET", L"/secure", nullptr, nullptr,
                                           nullptr, WINHTTP_FLAG_SECURE);
    DWORD size = sizeof status;
    if (WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr))
      WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          nullptr, &status, &size, nullptr);
    for (HINTERNET h : {request, connect, session}) WinHttpCloseHandle(h);
    unsetenv("https_proxy");
  }
  ASSERT_FALSE(proxy_server.port().empty()) << "the proxy did not start";
  EXPECT_EQ(1, result);
  EXPECT_EQ("through the tunnel", Utf8(text));
  EXPECT_EQ(201u, status);
  EXPECT_EQ(2u, secure.requests().size());
}

// Python's http.server as an independent peer.
TEST(IndependentServerTest, BytesGetOfAFileServedByPythonIsByteIdentical) {
  ScratchFolder dir("kx_pyhttp");
  std::string content;
  for (unsigned i = 0; i < 300000; ++i) content += static_cast<char>((i * 7919u) % 256);
  {
    std::ofstream data_file(dir / "data.bin", std::ios::binary);
    ASSERT_TRUE(data_file);
    data_file.write(content.data(), static_cast<std::streamsize>(content.size()));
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
  { std::ofstream(dir / "serve.py") << script; }
  int result = 0;
  unsigned char* data = nullptr;
  long length = 0;
  {
    PythonServer server(dir / "serve.py", {dir.path().string()});
    ASSERT_FALSE(server.port().empty()) << "the server did not start";
    std::string url = "http://127.0.0.1:" + server.port() + "/data.bin";
    CKxWinHTTP http;
    // The query the GET always adds is ignored by the file server.
    result = http.GetDataFromHTTP(Wide(url), L"", data, length);
  }
  ASSERT_EQ(1, result);
  ASSERT_EQ(static_cast<long>(content.size()), length);
  EXPECT_EQ(0, std::memcmp(content.data(), data, content.size()));
  delete[] data;
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

TEST_F(TlsTest, ServerThatHangsUpDuringATlsUploadEndsTheCallNotTheProcess) {
  // As over plain TCP: the answer, when it is read before the reset, is the reply.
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
  if (http.PostLbxImageToHTTP(result, Wide(secure.base_url() + "/up.aspx"), names, values,
                              file.path()))
    EXPECT_EQ(L"too large", result);
}

}  // namespace
}  // namespace kxtest
