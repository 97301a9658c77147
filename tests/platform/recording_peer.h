// The recording HTTP peer of the conformance suite (http_recorder.py, run by
// Debian's /usr/bin/python3 on both systems: under Wine it starts as a Linux
// program). It records each request in a file of the test's scratch folder;
// the test waits for the files, as a program started under Wine gives no
// reliable exit code or pipe.
#pragma once

#include <string>
#include <vector>

#include "conformance_files.h"
#include "conformance_rows.h"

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

// Checks one row's recorded request against the request Windows sends: the
// request line, Host, the body, each header line that must be sent and each
// header name that must not. `Row` carries comment, wine_deviation, body,
// windows_request_line, windows_lines and windows_absent.
template <class Row>
void CheckRecordedRow(const Row& row, bool sent, const RecordedRequest& request,
                      const std::string& host) {
  RowCheck check(row.comment, row.wine_deviation);
  check.Expect("sent", true, sent)
      .Expect("request line", row.windows_request_line, request.request_line)
      .Expect("Host", host, request.Header("Host"))
      .Expect("body", row.body, request.body);
  for (const std::string& line : row.windows_lines)
    check.Expect(line.c_str(), true, request.Has(line));
  for (const std::string& name : row.windows_absent)
    check.Expect(("no " + name).c_str(), false, request.HasName(name));
}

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
