/*
 * Starts a Python HTTP recorder beside a test and splits what it recorded into parts the test can
 * compare. Constructing the peer launches the script with a folder and a request count, then reads
 * the port from a file in that folder. The test sends its requests to that port and fetches each
 * one by index, again from a file. Both reads share one polling wait, which gives an empty string
 * when time runs out.
 */
#include "recording_peer.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "support/wine_paths.h"
#else
#include "support/spawned_program.h"
#endif

namespace conformance {
namespace {

const char kPython[] = "/usr/bin/python3";

// Waits up to `seconds` for `name` to appear whole in the folder.
std::string WaitForFile(const ScratchDir& dir, const std::string& name, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (dir.Exists(name)) return dir.ReadBytes(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::string();
}

#ifdef _WIN32
bool StartPython(const std::string& script, const std::string& folder, int count) {
  std::wstring command = L"python3";
  for (const std::string& arg : {script, folder, std::to_string(count)})
    command += L" \"" + std::wstring(arg.begin(), arg.end()) + L"\"";
  const std::string program = kPython;
  std::wstring application = L"Z:" + std::wstring(program.begin(), program.end());
  for (wchar_t& c : application) {
    if (c == L'/') c = L'\\';
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The command is passed as a writable buffer because CreateProcessW may modify it.
  if (!CreateProcessW(application.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  // Closing these handles does not end the process; it runs on by itself.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
#endif

// The length of the name of a header line "Name: value" when it is `name`
// in any case, else 0.
size_t NameLength(const std::string& line, const std::string& name) {
  // The size test keeps line[name.size()] in range. For the name "Host", "Host: a" has its colon
  // at 4 and passes, while "Hostname: a" does not.
  if (line.size() <= name.size() || line[name.size()] != ':') return 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) !=
        std::tolower(static_cast<unsigned char>(name[i])))
      return 0;
  }
  return name.size();
}

}  // namespace

RecordedRequest::RecordedRequest(const std::string& bytes) {
  const size_t end = bytes.find("\r\n\r\n");
  const std::string head = bytes.substr(0, end);
  if (end != std::string::npos) body = bytes.substr(end + 4);
  // For "GET / HTTP/1.1\r\nHost: a" the first round takes 0 to 14 and moves to 16; the second
  // finds no line end, takes the rest and stops. Empty input runs once and leaves all parts empty.
  for (size_t at = 0; at <= head.size();) {
    size_t next = head.find("\r\n", at);
    if (next == std::string::npos) next = head.size();
    (request_line.empty() ? request_line : lines.emplace_back()) = head.substr(at, next - at);
    at = next + 2;
  }
}

bool RecordedRequest::Has(const std::string& line) const {
  for (const std::string& sent : lines) {
    if (sent == line) return true;
  }
  return false;
}

bool RecordedRequest::HasName(const std::string& name) const {
  for (const std::string& sent : lines) {
    if (NameLength(sent, name)) return true;
  }
  return false;
}

std::string RecordedRequest::Header(const std::string& name) const {
  for (const std::string& sent : lines) {
    if (size_t n = NameLength(sent, name)) {
      size_t value = sent.find_first_not_of(' ', n + 1);
      return value == std::string::npos ? std::string() : sent.substr(value);
    }
  }
  return "<none>";
}

// The folder is kept by reference, so it must outlive the peer.
RecordingPeer::RecordingPeer(const ScratchDir& dir, int count) : dir_(dir) {
  const std::string script = std::string(KX_SOURCE_DIR) + "/tests/platform/http_recorder.py";
#ifdef _WIN32
  const std::string folder = kxtest::WineUnixPath(dir.Path());
  if (folder.empty() || !StartPython(script, folder, count)) return;
#else
  std::string folder;
  for (wchar_t c : dir.Path()) folder += c == L'\\' ? '/' : static_cast<char>(c);
  pid_ = kxtest::SpawnOnDescriptors({kPython, script, folder, std::to_string(count)}, {0, 1, 2});
  if (pid_ < 0) return;
#endif
  // A wait that times out gives "", which atoi turns into 0, so ready() stays false.
  port_ = std::atoi(WaitForFile(dir, "port", 10).c_str());
}

RecordingPeer::~RecordingPeer() {
#ifndef _WIN32
  // The peer ends after its requests (or when it has waited long enough).
  if (pid_ > 0) kxtest::WaitForExit(static_cast<pid_t>(pid_), 2000);
#endif
}

std::string RecordingPeer::Request(int index) const {
  return WaitForFile(dir_, "request-" + std::to_string(index), 10);
}

}  // namespace conformance
