// The HTTPS peer of the TLS tests: tls_recorder.py, run by Debian's
// /usr/bin/python3 beside the test on both systems (under Wine it starts as a
// Linux program). It makes a self-signed certificate for a subjectAltName,
// records each request and answers with scripted responses; everything
// passes through files of a scratch folder of its own, since a program
// started under Wine gives back no reliable exit code or pipe. It runs as a
// SpawnedProgram (tests/support/spawned_program.h).
//
// A response is sent as one piece: the pauses between pieces, the pause
// before the head and Ending::kReset are not offered (Ending::kClose and
// answer_before_body are). The peer is stopped when the object goes away, and
// ends by itself after ten minutes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/recording_http_server.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"

namespace kxtest {

class TlsRecordingPeer {
 public:
  // Starts the peer with a certificate whose subjectAltName is `san` (for
  // example "IP:127.0.0.1") and waits up to 20 s for it to listen; ready()
  // tells whether it did.
  explicit TlsRecordingPeer(const std::string& san);
  ~TlsRecordingPeer();
  TlsRecordingPeer(const TlsRecordingPeer&) = delete;
  TlsRecordingPeer& operator=(const TlsRecordingPeer&) = delete;

  bool ready() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // "https://127.0.0.1:PORT".
  std::string base_url() const;
  // The certificate: a PEM file (a system path) and its DER bytes.
  std::string cert_file() const;
  std::string cert_der() const;

  // The answer to requests whose path (target up to '?') is `path`; "*"
  // answers every other path. Without a script: 200 with the body "ok".
  void Script(const std::string& path, const ScriptedResponse& response);
  // The requests recorded so far, in arrival order. A request is recorded
  // before it is answered.
  std::vector<RecordedRequest> requests() const;

 private:
  ScratchFolder folder_{"kx_tls"};  // outlives the program
  SpawnedProgram program_;
  uint16_t port_ = 0;
};

}  // namespace kxtest
