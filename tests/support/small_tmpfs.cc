// What both systems share of the small file system fixture.
#include "support/small_tmpfs.h"

#include <algorithm>
#include <filesystem>

namespace kxtest {

std::vector<std::string> SmallTmpfs::Names() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Sys(), ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kxtest
