#include "support/files_temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>


namespace kxtest {

FilesTempDir::FilesTempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "kxfiles-XXXXXX").string();
  if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
}

FilesTempDir::~FilesTempDir() {
  std::error_code ec;
  // Read-only entries are removed too (the owner may always unlink them).
  std::filesystem::remove_all(root_, ec);
}

std::string FilesTempDir::Sys(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

CString FilesTempDir::Lib(const std::string& relative) const { return LibPath(Sys(relative)); }

void FilesTempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path path(Sys(relative));
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FilesTempDir::Read(const std::string& relative) const {
  std::ifstream in(Sys(relative), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FilesTempDir::Exists(const std::string& relative) const {
  std::error_code ec;
  return std::filesystem::exists(Sys(relative), ec);
}

}  // namespace kxtest
