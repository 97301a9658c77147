/*
 * Makes a folder for one test and moves raw bytes in and out of it. The constructor stores the new
 * folder in path_, and the destructor deletes the whole tree. Native() builds the path that the
 * reading and writing methods hand to the standard library, while Path() rewrites that same path
 * for the API under test.
 */
#include "conformance_files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace conformance {

namespace stdfs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    // The counter is shared by the whole process, so two folders made in one clock tick still
    // differ in name.
    name << "kxconformance-" << stamp << "-" << counter++;
    stdfs::path candidate = stdfs::temp_directory_path() / name.str();
    // False means the name is already taken: the next counter value is tried. Other errors throw.
    if (stdfs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch folder could be made");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(path_, ec); !ec && it != stdfs::end(it);
       ++it) {
    // Owner rights are added before remove_all, as read-only entries can block deletion; a folder
    // gets them before ++it descends into it.
    stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  }
  stdfs::remove_all(path_, ec);
}

stdfs::path ScratchDir::Native(const std::string& name) const {
  return name.empty() ? path_ : path_ / stdfs::path(name).make_preferred();
}

std::wstring ScratchDir::Path(const std::string& name) const {
  std::wstring path = Native(name).wstring();
  for (wchar_t& c : path) {
    // On Linux /tmp/x/a.txt becomes \tmp\x\a.txt.
    if (c == L'/') c = L'\\';
  }
  return path;
}

void ScratchDir::WriteBytes(const std::string& name, const std::string& bytes) const {
  stdfs::path file = Native(name);
  stdfs::create_directories(file.parent_path());
  // Binary mode keeps CR, LF and zero bytes exactly as given, which tests on file bytes rely on.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ScratchDir::ReadBytes(const std::string& name) const {
  std::ifstream in(Native(name), std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::Exists(const std::string& name) const {
  std::error_code ec;
  return stdfs::exists(Native(name), ec);
}

void ScratchDir::MakeFolder(const std::string& name) const { stdfs::create_directories(Native(name)); }

}  // namespace conformance
