// Another process that holds a file so that this one cannot open it, for the
// tests of share locks. On Linux it is Debian's Python under an flock lock
// (FileLockPeer); on Windows a Windows program of this build holding the file
// open without sharing it (exclusive) or sharing it for reading only.
// `system_path` is the file's system path in UTF-8 (FilesTempDir::Sys).
// Start() returns once the file is held; the peer lets go after `hold_ms`
// milliseconds and then exits (the destructor waits for it).
#pragma once

#include <memory>
#include <string>

namespace kxtest {

class ShareLockPeer {
 public:
  ShareLockPeer(const std::string& system_path, bool exclusive, int hold_ms);
  ~ShareLockPeer();
  ShareLockPeer(const ShareLockPeer&) = delete;
  ShareLockPeer& operator=(const ShareLockPeer&) = delete;
  bool Start();

  struct Holder;  // the system's part

 private:
  std::unique_ptr<Holder> holder_;
};

}  // namespace kxtest
