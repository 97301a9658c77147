// CHttpClient over TLS: an https URL is spoken over TLS with the peer
// verified. The peer is OpenSSL's s_server with a certificate made here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "download_fixture.h"
#include "kxkernel/httpclient.h"
#include "support/scratch_folder.h"

namespace {

using kxdownloadtest::Utf8;
using kxdownloadtest::Wide;

// True once something accepts TCP connections on 127.0.0.1:port, polled until
// `patience` has passed (a slow machine, valgrind, takes its time).
bool WaitUntilListening(uint16_t port, std::chrono::seconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  do {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address),
                                        sizeof address) == 0;
    if (fd >= 0) close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

class TlsPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cert_ = (dir_ / "cert.pem").string();
    std::string key = (dir_ / "key.pem").string();
    std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert_ + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(make.c_str()));
    // A free loopback port: taken by a server that is stopped at once.
    port_ = kxtest::UnusedLoopbackPort();
    ASSERT_NE(0, port_);
    // s_server -www answers every request with a status page; it stops by
    // itself after 10 minutes if TearDown does not end it first.
    std::string serve = "echo $$; exec timeout 600 openssl s_server -quiet -www -accept 127.0.0.1:" +
                        std::to_string(port_) + " -cert '" + cert_ + "' -key '" + key +
                        "' >/dev/null 2>&1";
    pipe_ = popen(serve.c_str(), "r");
    ASSERT_NE(nullptr, pipe_);
    ASSERT_EQ(1, std::fscanf(pipe_, "%d", &pid_));
  }
  void TearDown() override {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_) pclose(pipe_);
    unsetenv("KX_CA_BUNDLE");
  }
  CString Url() const { return Wide("https://127.0.0.1:" + std::to_string(port_) + "/"); }

  kxtest::ScratchFolder scratch_{"kxtls"};
  const std::filesystem::path dir_ = scratch_.path();
  std::string cert_;
  uint16_t port_ = 0;
  FILE* pipe_ = nullptr;
  int pid_ = 0;
};

TEST_F(TlsPeerTest, HttpsUrlsAreSpokenOverVerifiedTls) {
  setenv("KX_CA_BUNDLE", cert_.c_str(), 1);
  CHttpClient client;
  client.SetBody(CString(L"{\"q\":1}"));
  // The server needs a moment to listen: the test waits for the port, not for
  // a call to succeed, so a slow machine only makes it slower.
  ASSERT_TRUE(WaitUntilListening(port_, std::chrono::seconds(300)));
  CString reply;
  ASSERT_EQ(1, client.doPost_NetRockey(0, Url(), reply));
  // The status page comes without Content-Length and is read to its end.
  std::string page = Utf8(reply);
  EXPECT_NE(std::string::npos, page.find("<HTML>")) << page;
  EXPECT_NE(std::string::npos, page.find("</HTML>")) << page;
  EXPECT_NE(std::string::npos, Utf8(client.doGet(Url())).find("<HTML>"));

  // Without the CA the peer is not trusted: no reply, the text untouched.
  unsetenv("KX_CA_BUNDLE");
  reply = L"untouched";
  EXPECT_EQ(0, client.doPost_NetRockey(0, Url(), reply));
  EXPECT_STREQ(L"untouched", reply.GetString());
}

}  // namespace
