// Another process that holds a file under an flock lock, played by Debian's
// Python. Start() returns once the lock is held; the peer lets go after
// `hold_ms` milliseconds and then exits (the destructor waits for it).
#pragma once

#include <sys/types.h>

#include <string>

namespace kxtest {

class FileLockPeer {
 public:
  FileLockPeer(const std::string& system_path, bool exclusive, int hold_ms);
  ~FileLockPeer();
  FileLockPeer(const FileLockPeer&) = delete;
  FileLockPeer& operator=(const FileLockPeer&) = delete;
  bool Start();

 private:
  std::string path_;
  bool exclusive_;
  int hold_ms_;
  pid_t pid_ = -1;
  int output_ = -1;  // the peer's standard output
};

}  // namespace kxtest
