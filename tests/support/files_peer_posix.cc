// The file-holding peer of the Linux build: Python under an flock lock.
#include "support/files_peer.h"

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

struct FileLockPeer::Peer {
  SpawnedProgram program;
};

FileLockPeer::FileLockPeer(const std::string& system_path, bool exclusive, int hold_ms)
    : path_(system_path), exclusive_(exclusive), hold_ms_(hold_ms), peer_(new Peer) {}

bool FileLockPeer::Start() {
  // No shell: the path reaches the script as one argument, whatever it holds.
  if (!peer_->program.Start({kPython, "-c", kLockScript, path_, exclusive_ ? "x" : "s",
                             std::to_string(hold_ms_)},
                            PeerErrors::kShown, hold_ms_ + 2 * kStartBoundMs))
    return false;
  std::string line;
  peer_->program.WaitForOutput(MonotonicMs() + kStartBoundMs, line, /*first_line_only=*/true);
  return line.compare(0, 6, "locked") == 0;
}

FileLockPeer::~FileLockPeer() {
  // The peer ends by itself once it lets go; one that hangs is stopped.
  if (!peer_->program.WaitForExit(hold_ms_ + kStartBoundMs)) peer_->program.Stop(0);
}

}  // namespace kxtest
