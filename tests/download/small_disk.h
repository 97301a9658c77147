// A full disk for the download tests: a small tmpfs mounted on a scratch
// folder. Mounting needs root (and a system that allows it); elsewhere
// mounted() is false and reason() says why, so the caller skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

namespace kxdownloadtest {

class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size = "64k") {
    if (mount("tmpfs", path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      reason_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  kxtest::ScratchFolder folder_{"kx_small_disk"};
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace kxdownloadtest
