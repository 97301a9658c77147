// Extracts arbitrary bytes as an archive into a scratch folder. Nothing may
// crash, and nothing may appear outside the target folder: no file beside
// it, no link inside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kxkernel/win32/codepage.h"
#include "kxkernel/zip/zip_archive_manager.h"

namespace {

namespace stdfs = std::filesystem;

std::wstring LibPath(const stdfs::path& path) {
  std::string utf8 = path.string();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

// A folder of this process, removed when it exits.
struct SandboxFolder {
  stdfs::path path;
  SandboxFolder()
      : path(stdfs::temp_directory_path() / ("kx-zip-fuzz-" + std::to_string(getpid()))) {
    stdfs::create_directories(path);
  }
  ~SandboxFolder() {
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
};

const stdfs::path& Sandbox() {
  static const SandboxFolder sandbox;
  return sandbox.path;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "zip_extract_fuzzer: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const stdfs::path& root = Sandbox();
  // The target sits two levels down, so a "../" escape still lands in the sandbox.
  stdfs::path archive = root / "input.zip", target = root / "a" / "b" / "target";
  std::error_code ec;
  stdfs::remove_all(root / "a", ec);
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    CZipArchiveManager manager;
    manager.ExtractZipFile(LibPath(archive).c_str(), LibPath(target).c_str());
  } catch (CException* e) {
    e->Delete();
  }
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
    stdfs::path rel = stdfs::relative(it->path(), root);
    std::string text = rel.string();
    bool inside = text == "input.zip" || text == "a" || text == "a/b" || text == "a/b/target" ||
                  text.rfind("a/b/target/", 0) == 0;
    if (!inside) Fail("written outside the target: " + text);
    if (it->is_symlink()) Fail("a link was made: " + text);
  }
  stdfs::remove_all(root / "a", ec);
  return 0;
}
