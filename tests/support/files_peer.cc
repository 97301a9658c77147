/*
 * Runs a Python child that takes an flock lock on a file and reports through a pipe once it holds
 * it. Start spawns the child and waits for its "locked" line. The destructor lets the hold time
 * run out, then kills and collects a child that overstays.
 */
#include "support/files_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/python_peer.h"
#include "support/spawned_program.h"

namespace kxtest {

namespace {

constexpr const char* kLockScript =
    "import fcntl, sys, time\n"
    "f = open(sys.argv[1], 'ab')\n"
    "fcntl.flock(f, fcntl.LOCK_EX if sys.argv[2] == 'x' else fcntl.LOCK_SH)\n"
    "print('locked', flush=True)\n"
    "time.sleep(int(sys.argv[3]) / 1000.0)\n";

constexpr int kStartBoundMs = 10000;

}  // namespace

FileLockPeer::FileLockPeer(const std::string& system_path, bool exclusive, int hold_ms)
    : path_(system_path), exclusive_(exclusive), hold_ms_(hold_ms) {}

bool FileLockPeer::Start() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // No shell: the path reaches the script as one argument, whatever it holds.
  pid_ = SpawnOnDescriptors({kPython, "-c", kLockScript, path_, exclusive_ ? "x" : "s",
                             std::to_string(hold_ms_)},
                            {null_fd, out[1], 2});
  // While the parent kept its copy of the write end, a child that died before printing would never
  // show as end of file.
  close(out[1]);
  close(null_fd);
  output_ = out[0];
  if (pid_ < 0) return false;
  std::string line;
  ReadBefore(output_, MonotonicMs() + kStartBoundMs, line, /*first_line_only=*/true);
  // An empty or partial line, as after a timeout, counts as failure.
  return line.compare(0, 6, "locked") == 0;
}

FileLockPeer::~FileLockPeer() {
  if (pid_ > 0 && !WaitForExit(pid_, hold_ms_ + kStartBoundMs)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

}  // namespace kxtest
