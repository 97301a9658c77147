// A small tmpfs mounted on a scratch folder, so that a test can fill the disk
// and see what a writer leaves behind when a write fails. Mounting needs root
// (CAP_SYS_ADMIN); without it Mounted() is false and SkipReason() says why,
// for GTEST_SKIP. The file system is unmounted, with everything on it, when
// the object goes away.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/files_temp_dir.h"

namespace kxtest {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(size_t bytes = size_t{1} << 20);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& SkipReason() const { return skip_reason_; }
  // The mounted folder, with its path forms and file helpers.
  const FilesTempDir& dir() const { return dir_; }

  // Fills the disk with the file kFiller so that about `bytes` stay free
  // (tmpfs counts whole pages, so the figure is rounded down to one).
  void LeaveFree(size_t bytes) const;
  // The names in the mounted folder, sorted (to spot a temporary file left).
  std::vector<std::string> Names() const;

  static constexpr const char* kFiller = "filler.bin";

 private:
  FilesTempDir dir_;
  bool mounted_ = false;
  std::string skip_reason_;
};

}  // namespace kxtest
