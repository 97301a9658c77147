#include "support/files_peer.h"

#include <cstring>

namespace kxtest {

FileLockPeer::FileLockPeer(const std::string& system_path, bool exclusive, int hold_ms) {
  std::string script =
      "import fcntl, sys, time\n"
      "f = open(sys.argv[1], 'ab')\n"
      "fcntl.flock(f, fcntl.LOCK_EX if sys.argv[2] == 'x' else fcntl.LOCK_SH)\n"
      "print('locked', flush=True)\n"
      "time.sleep(int(sys.argv[3]) / 1000.0)\n";
  command_ = "/usr/bin/python3 -c \"" + script + "\" '" + system_path + "' " +
             (exclusive ? "x" : "s") + " " + std::to_string(hold_ms);
}

bool FileLockPeer::Start() {
  pipe_ = popen(command_.c_str(), "r");
  if (!pipe_) return false;
  char line[64] = {};
  return std::fgets(line, sizeof(line), pipe_) && std::strncmp(line, "locked", 6) == 0;
}

FileLockPeer::~FileLockPeer() {
  if (pipe_) pclose(pipe_);
}

}  // namespace kxtest
