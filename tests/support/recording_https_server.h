// The TLS variant of the recording server, with a self-signed certificate
// made at run time by the openssl command. Clients trust it by pointing
// KX_CA_BUNDLE at cert_file().
#pragma once

#include <string>

#include "support/recording_http_server.h"

namespace kxtest {

class RecordingHttpsServer : public RecordingHttpServer {
 public:
  // Makes a key and a certificate in `dir` whose subjectAltName is `san`
  // (for example "IP:127.0.0.1"); Start fails when that did not work.
  RecordingHttpsServer(const std::string& dir, const std::string& san);
  ~RecordingHttpsServer() override;

  // False when the certificate could not be made or loaded.
  bool ready() const { return context_ != nullptr; }
  const std::string& cert_file() const { return cert_file_; }

 protected:
  std::unique_ptr<Connection> Wrap(int fd) override;
  const char* scheme() const override { return "https"; }

 private:
  std::string cert_file_;
  std::string key_file_;
  void* context_ = nullptr;  // SSL_CTX
};

}  // namespace kxtest
