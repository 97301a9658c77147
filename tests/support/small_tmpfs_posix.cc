// The small file system on Linux: a tmpfs mounted with mount(2).
#include "support/small_tmpfs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kxtest {

// Puts a size-limited tmpfs over the folder of dir_, where LeaveFree can use up its space, and
// takes it away again. A failed start leaves mounted_ false with a reason in skip_reason_, so the
// destructor has nothing to unmount.
SmallTmpfs::SmallTmpfs(size_t bytes) {
  if (geteuid() != 0) {
    skip_reason_ = "mounting a small tmpfs needs root";
    return;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir_.Sys().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    skip_reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH works even while a file there is still open.
  if (mounted_) umount2(dir_.Sys().c_str(), MNT_DETACH);
}

void SmallTmpfs::LeaveFree(size_t bytes) const {
  struct statvfs fs;
  if (statvfs(dir_.Sys().c_str(), &fs) != 0) return;
  size_t page = fs.f_bsize;
  size_t free_now = static_cast<size_t>(fs.f_bavail) * page;
  if (free_now <= bytes) return;
  // Rounds up to whole pages: with 1048576 free, 4096-byte pages and bytes 10000, fill is 1040384
  // and 8192 stay free.
  size_t fill = (free_now - bytes + page - 1) / page * page;
  int fd = open(dir_.Sys(kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string block(page, 'f');
  for (size_t done = 0; done < fill; done += page)
    if (write(fd, block.data(), page) != static_cast<ssize_t>(page)) break;
  close(fd);
}

}  // namespace kxtest
