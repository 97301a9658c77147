// Another process that holds a file, so that the library's unshared opens
// find it taken. Start() returns once the file is held; the peer lets go
// after `hold_ms` milliseconds and then exits (the destructor waits for it).
//
// In the Linux build the peer is Debian's Python holding an flock lock (the
// layer's unshared opens take one). In the Windows build it is this test
// program run again as a child that keeps the file open through CreateFileW,
// sharing nothing (`exclusive`) or sharing reading and writing (the share
// modes are what Windows checks).
#pragma once

#include <memory>
#include <string>

namespace kxtest {

class FileLockPeer {
 public:
  // `system_path` is a path of this system in UTF-8.
  FileLockPeer(const std::string& system_path, bool exclusive, int hold_ms);
  ~FileLockPeer();
  FileLockPeer(const FileLockPeer&) = delete;
  FileLockPeer& operator=(const FileLockPeer&) = delete;
  bool Start();

 private:
  std::string path_;
  bool exclusive_;
  int hold_ms_;
  struct Peer;
  std::unique_ptr<Peer> peer_;
};

}  // namespace kxtest
