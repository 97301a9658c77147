#include "support/scratch_folder.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace kxtest {

namespace stdfs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
  // create_directory makes the folder only when the name is new, so two runs
  // never share one.
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  stdfs::path base = stdfs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-";
    for (int i = 0; i < 8; ++i) name += kDigits[random() % (sizeof(kDigits) - 1)];
    std::error_code ec;
    if (stdfs::create_directory(base / name, ec) && !ec) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder in " + base.string());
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
