// A fresh folder below the system's temporary folder for one test, removed
// with everything in it when the object goes away (read-only entries left by
// the test included). The name starts with `prefix`, so a folder left behind
// by a crashed run shows which tests made it.
#pragma once

#include <filesystem>
#include <string>

namespace kxtest {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "kxtest");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

}  // namespace kxtest
