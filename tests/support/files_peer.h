// Another process that holds a file under an flock lock, played by Debian's
// Python. Start() returns once the lock is held; the peer lets go after
// `hold_ms` milliseconds and then exits (the destructor waits for it).
#pragma once

#include <cstdio>
#include <string>

namespace kxtest {

class FileLockPeer {
 public:
  FileLockPeer(const std::string& system_path, bool exclusive, int hold_ms);
  ~FileLockPeer();
  bool Start();

 private:
  std::string command_;
  FILE* pipe_ = nullptr;
};

}  // namespace kxtest
