// Shared helpers of the kxtool commands (see tool_support.h).
#include "tool_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <system_error>

namespace kxtool {

// Carries text and whole files between the kxtool commands and the library. Each text conversion
// copies the library's result into a value first, then takes the buffer out of the allocation
// registry, and only then frees it in the way that matches its allocation. Both LibraryPath forms
// go through FromUtf8, and TempFolder ties a scratch folder to the life of an object.
CString FromUtf8(const std::string& text) {
  // Kx_UTF82W's buffer comes from calloc: it is released with free.
  wchar_t* wide = KxKernel::Fun::Kx_UTF82W(text.c_str());
  CString out(wide);
  KX_UNREGISTER(wide);
  std::free(wide);
  return out;
}

std::string ToUtf8(const wchar_t* text) {
  char* bytes = KxKernel::Fun::Kx_W2UTF8(text);
  std::string out(bytes);
  KX_UNREGISTER(bytes);
  delete[] bytes;
  return out;
}

CString LibraryPath(const std::string& system_path) {
  CString path = FromUtf8(system_path);
  path.Replace(L'/', L'\\');
  return path;
}

CString LibraryPath(const std::filesystem::path& path) { return LibraryPath(path.u8string()); }

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also flushes buffered bytes, so a full disk may show up only here.
  return std::fclose(file) == 0 && written;
}

std::string ReadStdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

std::string HexBytes(const char* text) {
  std::string out;
  char hex[4];
  // The unsigned type keeps byte 0xE4 at 228, printed as " E4"; a signed char would widen to
  // FFFFFFE4 and be cut off by the buffer.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    std::snprintf(hex, sizeof hex, " %02X", *p);
    out += hex;
  }
  return out;
}

TempFolder::TempFolder(const std::string& prefix) {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
  std::error_code ignored;
  std::filesystem::create_directories(path_, ignored);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kxtool
