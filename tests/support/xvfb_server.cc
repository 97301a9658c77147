/*
 * Starts Xvfb with a pipe as its descriptor 3 and reads the display number from it, so a
 * successful Start() means the server has reported itself ready. Stop() ends the process and
 * clears the display name, and a failed start goes through it too.
 */
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "support/spawned_program.h"

namespace kxtest {

bool XvfbServer::Installed() { return ProgramAvailable("Xvfb"); }

bool XvfbServer::Start(int timeout_ms) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  // The server writes its display number to descriptor 3 once it is ready.
  pid_ = SpawnOnDescriptors(
      {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24"},
      {null_fd, null_fd, null_fd, fds[1]});
  // The parent's copy of the write end must go, or the read below would not see the end of the
  // pipe if the server died early.
  close(fds[1]);
  close(null_fd);
  if (pid_ < 0) {
    close(fds[0]);
    return false;
  }
  std::string number;
  ReadBefore(fds[0], MonotonicMs() + timeout_ms, number, /*first_line_only=*/true);
  close(fds[0]);
  size_t end = number.find('\n');
  // Only a complete, non-empty line counts: "7\n" gives ":7", while "7" without its newline may be
  // cut short.
  if (end == std::string::npos || end == 0) {
    Stop();
    return false;
  }
  display_ = ":" + number.substr(0, end);
  return true;
}

void XvfbServer::Stop() {
  // This makes a second call, or one without a start, do nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, 5000)) {
    kill(pid_, SIGKILL);
    WaitForExit(pid_, 5000);
  }
  pid_ = -1;
  display_.clear();
}

}  // namespace kxtest
