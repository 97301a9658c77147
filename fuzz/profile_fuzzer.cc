// Profile strings over arbitrary file bytes: reading never fails or overruns,
// and a value just written always reads back, whatever the rest of the file
// holds (ANSI or UTF-16, broken lines, stray bytes).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kxkernel/kxkernel.h"

namespace {

// Kept for the whole run (never destroyed, so the exit hook can still use it).
const std::string& ScratchFile() {
  static const std::string* path = new std::string(
      (std::filesystem::temp_directory_path() /
       ("kx-profile-fuzz-" + std::to_string(GetCurrentProcessId()) + ".ini"))
          .string());
  return *path;
}

void RemoveScratchFile() {
  std::error_code ignored;
  std::filesystem::remove(ScratchFile(), ignored);
}

std::wstring LibraryPath(const std::string& path) {
  std::wstring out;
  for (char c : path) out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return out;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooked = std::atexit(RemoveScratchFile) == 0;
  (void)hooked;
  const std::string& path = ScratchFile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::wstring file = LibraryPath(path);
  wchar_t buffer[64];
  const wchar_t* sections[] = {L"General", L"s", L"网络", L""};
  const wchar_t* keys[] = {L"Name", L"k", L"服务器", L""};
  for (const wchar_t* section : sections)
    for (const wchar_t* key : keys) {
      DWORD n = GetPrivateProfileStringW(section, key, L"-", buffer, 64, file.c_str());
      Check(n < 64 && buffer[n] == L'\0');
    }
  // Small buffers keep their bounds too.
  wchar_t tiny[2] = {L'#', L'#'};
  Check(GetPrivateProfileStringW(L"General", L"Name", L"default", tiny, 1, file.c_str()) == 0);
  Check(tiny[0] == L'\0' && tiny[1] == L'#');

  if (WritePrivateProfileStringW(L"General", L"Name", L"written", file.c_str())) {
    DWORD n = GetPrivateProfileStringW(L"general", L"NAME", L"-", buffer, 64, file.c_str());
    Check(std::wstring(buffer, n) == L"written");
  }
  if (WritePrivateProfileStringW(L"New", L"k", L"v", file.c_str())) {
    DWORD n = GetPrivateProfileStringW(L"New", L"k", L"-", buffer, 64, file.c_str());
    Check(std::wstring(buffer, n) == L"v");
  }
  return 0;
}
