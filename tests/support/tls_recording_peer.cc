/*
 * Drives a Python HTTPS server for tests through files in one scratch folder. The constructor
 * starts the program and polls for a `port` file, whose number then makes up base_url(). Script()
 * leaves the answer for one path in a `script-` file, and requests() reads back the numbered
 * `request-` files and splits each into request line, header lines and body. No state is kept here
 * beyond the port, so each call to requests() reads the folder afresh.
 */
#include "support/tls_recording_peer.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/python_peer.h"

namespace kxtest {
namespace {

namespace stdfs = std::filesystem;

std::string ReadFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written beside, then renamed, so the peer never reads half a file.
void WriteFile(const stdfs::path& path, const std::string& bytes) {
  stdfs::path temp = path;
  temp += ".part";
  {
    // The inner scope closes the stream, so buffered bytes reach the file before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::error_code ec;
  stdfs::rename(temp, path, ec);
}

// Two digits a byte keep '/' and '*' out of a file name: "/a" becomes "2f61". The unsigned loop
// variable keeps both digit indexes within 0 to 15.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

RecordedRequest Parse(const std::string& bytes) {
  RecordedRequest request;
  const size_t end = bytes.find("\r\n\r\n");
  const std::string head = bytes.substr(0, end);
  // Without a blank line `end` is npos: the whole input counts as head and the body stays empty.
  if (end != std::string::npos) request.body = bytes.substr(end + 4);
  size_t line_end = head.find("\r\n");
  request.request_line = head.substr(0, line_end);
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // On the last line `line_end` is npos and the huge count is cut at the end of `head`. In "GET
    // / HTTP/1.1\r\nHost: a" the first break is at 14, so the header starts at 16 and runs to the
    // end.
    request.header_lines.push_back(head.substr(start, line_end - start));
  }
  return request;
}

}  // namespace

TlsRecordingPeer::TlsRecordingPeer(const std::string& san) {
  const std::string script = std::string(KX_SOURCE_DIR) + "/tests/support/tls_recorder.py";
  const std::string folder = PeerPath(folder_.path());
  if (folder.empty() || !program_.Start({kPython, script, folder, san}, PeerErrors::kShown)) return;
  // Making the key and starting Python take a moment, longer under Wine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // On a timeout, as on the early return above, port_ stays 0 and ready() is false.
  while (std::chrono::steady_clock::now() < deadline) {
    if (stdfs::exists(folder_ / "port")) {
      port_ = static_cast<uint16_t>(std::stoi(ReadFile(folder_ / "port")));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TlsRecordingPeer::~TlsRecordingPeer() { program_.Stop(2000); }

std::string TlsRecordingPeer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::string TlsRecordingPeer::cert_file() const { return (folder_ / "cert.pem").string(); }

std::string TlsRecordingPeer::cert_der() const { return ReadFile(folder_ / "cert.der"); }

void TlsRecordingPeer::Script(const std::string& path, const ScriptedResponse& response) {
  std::string flags;
  if (response.answer_before_body) flags += "early ";
  if (response.ending != ScriptedResponse::Ending::kKeepAlive) flags += "close";
  // The first line holds the flags, possibly none; the raw response follows it.
  std::string bytes = flags + "\n" + response.head;
  for (const ScriptedResponse::Piece& piece : response.body) {
    bytes += piece.bytes;
    // The pattern index starts again at 0 for each piece.
    for (uint64_t i = 0; i < piece.generated; ++i) bytes += ScriptedResponse::PatternByte(i);
  }
  WriteFile(folder_ / ("script-" + Hex(path)), bytes);
}

std::vector<RecordedRequest> TlsRecordingPeer::requests() const {
  std::vector<RecordedRequest> seen;
  for (int i = 0;; ++i) {
    const stdfs::path file = folder_ / ("request-" + std::to_string(i));
    // Numbers run from 0 without gaps, so the first absent file ends the list.
    if (!stdfs::exists(file)) break;
    seen.push_back(Parse(ReadFile(file)));
  }
  return seen;
}

}  // namespace kxtest
