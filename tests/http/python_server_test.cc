// Python's own servers beside the HTTP engine: a CONNECT proxy in front of the
// TLS peer, and http.server as an independent peer. Each prints its port on
// its first line of output.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http_fixtures.h"
#include "kxkernel/win32/winhttp.h"
#include "support/environment_variable.h"
#include "support/python_peer.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"
#include "support/tls_recording_peer.h"
#include "support/trusted_certificate.h"
#include "support/wine.h"

namespace kxtest {
namespace {

// A Python server of the test's own that prints its port on its first line;
// stopped when the object goes away.
class PythonServer {
 public:
  PythonServer(const std::filesystem::path& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kPython, PeerPath(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string line;
    if (program_.Start(argv, PeerErrors::kShown) &&
        program_.WaitForOutput(MonotonicMs() + 20000, line, /*first_line_only=*/true))
      port_ = line.substr(0, line.find('\n'));
  }
  ~PythonServer() { program_.Stop(); }
  // Empty when the server did not start.
  const std::string& port() const { return port_; }

 private:
  SpawnedProgram program_;
  std::string port_;
};

// A CONNECT proxy in Python between the engine and the TLS server: the
// proxy's "200 Connection established" is not the server's reply.
TEST(TlsProxyTest, HttpsThroughAConnectProxyAnswersWithTheServersReply) {
  // The proxy comes from https_proxy, a variable of the Linux layer; Windows'
  // WinHTTP takes its default proxy from its own setting.
  if (kWindowsBuild) GTEST_SKIP() << "the proxy variables are the Linux layer's own";
  TlsRecordingPeer secure("IP:127.0.0.1");
  ASSERT_TRUE(secure.ready());
  secure.Script("/secure", ScriptedResponse::Fixed(201, "through the tunnel"));
  TrustedCertificate trust(secure);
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
    ScopedEnvironmentVariable proxy_variable("https_proxy", proxy.c_str());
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
  }
  ASSERT_FALSE(proxy_server.port().empty()) << "the proxy did not start";
  EXPECT_EQ(1, result);
  EXPECT_EQ("through the tunnel", Utf8(text));
  EXPECT_EQ(201u, status);
  EXPECT_EQ(2u, secure.requests().size());
}

// Python's http.server as an independent peer.
TEST(PythonFileServerTest, BytesGetOfAFileServedByPythonIsByteIdentical) {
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
    PythonServer server(dir / "serve.py", {PeerPath(dir.path())});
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
