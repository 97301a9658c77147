// The recording HTTP peer of the conformance suite (http_recorder.py, run by
// Debian's /usr/bin/python3 on both systems: under Wine it starts as a Linux
// program). It records each request in a file of the test's scratch folder;
// the test waits for the files, as a program started under Wine gives no
// reliable exit code or pipe.
#pragma once

#include <string>
#include <vector>

#include "conformance_files.h"

namespace conformance {

// A recorded request split into its request line, header lines and body.
struct RecordedRequest {
  explicit RecordedRequest(const std::string& bytes);

  // True when `line` was sent exactly so.
  bool Has(const std::string& line) const;
  // True when a line of header `name` (in any case) was sent.
  bool HasName(const std::string& name) const;
  // The value of the first header `name` (in any case) after ": ", or "<none>".
  std::string Header(const std::string& name) const;

  std::string request_line;
  std::vector<std::string> lines;
  std::string body;
};

class RecordingPeer {
 public:
  // Starts the peer for `count` requests; ready() tells whether it listens.
  RecordingPeer(const ScratchDir& dir, int count);
  ~RecordingPeer();
  RecordingPeer(const RecordingPeer&) = delete;
  RecordingPeer& operator=(const RecordingPeer&) = delete;

  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  // The bytes of request `index` (from 0), or "" when none came within 10 s.
  std::string Request(int index) const;

 private:
  const ScratchDir& dir_;
  int port_ = 0;
  long long pid_ = -1;  // the peer's process id on Linux
};

}  // namespace conformance
