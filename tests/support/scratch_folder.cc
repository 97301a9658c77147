#include "support/scratch_folder.h"

#include <stdlib.h>

#include <stdexcept>

namespace kxtest {

namespace stdfs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::string pattern = (stdfs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // A read-only folder left by a test would keep its entries: open them all
  // to the owner first.
  for (auto it = stdfs::recursive_directory_iterator(path_, ec); !ec && it != stdfs::end(it);
       ++it) {
    stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  }
  stdfs::remove_all(path_, ec);
}

}  // namespace kxtest
