/*
 * Adds TLS to the recording server. The openssl command writes a self-signed certificate and its
 * key, which are loaded into one SSL_CTX, and each accepted socket gets its own SSL object from
 * that context. The base class calls Handshake on the connection's thread before it reads or
 * writes. Without a context, Wrap hands out plain connections.
 */
#include "support/recording_https_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace kxtest {
namespace {

class TlsConnection : public RecordingHttpServer::Connection {
 public:
  TlsConnection(int fd, SSL_CTX* context) : Connection(fd), ssl_(SSL_new(context)) {
    if (ssl_) SSL_set_fd(ssl_, fd);
  }
  // Runs before the base destructor closes the socket, so the TLS close notice can still be sent.
  ~TlsConnection() override {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool Handshake() override {
    // SSL_write to a client that hung up raises SIGPIPE. Blocked on this
    // connection's thread only, it leaves the write failing with EPIPE and
    // the rest of the process (the client under test included) untouched.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // A client that refuses the certificate aborts here; bound the wait.
    pollfd p{fd_, POLLIN, 0};
    return ssl_ && ::poll(&p, 1, 5000) > 0 && SSL_accept(ssl_) == 1;
  }
  long Read(char* buffer, size_t size, int timeout_ms, bool* timed_out) override {
    *timed_out = false;
    // Bytes OpenSSL has already decrypted no longer show on the socket; polling then could time
    // out with data at hand.
    if (SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, timeout_ms);
      if (ready == 0) {
        *timed_out = true;
        return 0;
      }
      if (ready < 0) return -1;
    }
    int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    // No application data is complete yet. Reporting a time-out makes the caller try again instead
    // of ending the connection.
    if (n <= 0 && SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ) {
      *timed_out = true;
      return 0;
    }
    return n;
  }
  bool Write(const char* data, size_t size) override {
    while (size > 0) {
      // SSL_write takes an int, so each call is capped at 1 MiB.
      int n = SSL_write(ssl_, data, static_cast<int>(size > (1 << 20) ? (1 << 20) : size));
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  SSL* ssl_;
};

}  // namespace

RecordingHttpsServer::RecordingHttpsServer(const std::string& dir, const std::string& san)
    : cert_file_(dir + "/cert.pem"), key_file_(dir + "/key.pem") {
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
      " -subj /CN=kxtest -addext subjectAltName=" + san + " -keyout '" + key_file_ +
      "' -out '" + cert_file_ + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context && SSL_CTX_use_certificate_file(context, cert_file_.c_str(), SSL_FILETYPE_PEM) == 1 &&
      SSL_CTX_use_PrivateKey_file(context, key_file_.c_str(), SSL_FILETYPE_PEM) == 1) {
    // context_ takes ownership only once certificate and key have both loaded.
    context_ = context;
  } else if (context) {
    SSL_CTX_free(context);
  }
}

// The base destructor's own Stop would be too late, because Wrap no longer reaches this class by
// then.
RecordingHttpsServer::~RecordingHttpsServer() {
  Stop();  // before the context goes away
  if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::unique_ptr<RecordingHttpServer::Connection> RecordingHttpsServer::Wrap(int fd) {
  if (!context_) return RecordingHttpServer::Wrap(fd);
  return std::make_unique<TlsConnection>(fd, static_cast<SSL_CTX*>(context_));
}

}  // namespace kxtest
