/*
 * Creates and checks files under one scratch folder, whose path goes in front of each relative
 * name. Sys does the joining; Lib converts the result for the library, and the file methods
 * convert it for std::filesystem.
 */
#include "support/files_temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kxtest {
namespace {

// A UTF-8 path as the system's path (Windows takes a narrow path in its ANSI
// code page otherwise).
std::filesystem::path SysPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

}  // namespace

FilesTempDir::FilesTempDir() = default;
FilesTempDir::~FilesTempDir() = default;

std::string FilesTempDir::Sys(const std::string& relative) const {
  // With root_ "/t/x", "a/b" gives "/t/x/a/b" and "" gives "/t/x" without a trailing slash.
  return relative.empty() ? root_ : root_ + "/" + relative;
}

CString FilesTempDir::Lib(const std::string& relative) const { return LibPath(Sys(relative)); }

void FilesTempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path path = SysPath(Sys(relative));
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps Windows from turning "\n" into "\r\n"; an existing file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FilesTempDir::WriteReadOnly(const std::string& relative, const std::string& bytes) const {
  Write(relative, bytes);
  // This replaces the whole permission set, so it has to follow the write.
  std::filesystem::permissions(SysPath(Sys(relative)), std::filesystem::perms::owner_read);
}

std::string FilesTempDir::Read(const std::string& relative) const {
  std::ifstream in(SysPath(Sys(relative)), std::ios::binary);
  std::ostringstream out;
  // A missing file reads as an empty string, just like an empty one; Exists tells them apart.
  out << in.rdbuf();
  return out.str();
}

bool FilesTempDir::Exists(const std::string& relative) const {
  std::error_code ec;
  return std::filesystem::exists(SysPath(Sys(relative)), ec);
}

}  // namespace kxtest
