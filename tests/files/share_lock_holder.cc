// Holds a file open for the share-lock tests on Windows:
//   share_lock_holder FILE x|s MILLISECONDS
// opens FILE for reading without sharing it (x) or sharing it for reading
// only (s), prints "locked", keeps it open for MILLISECONDS and exits 0. It
// prints the error and exits 1 when the file cannot be opened. The arguments
// are read as wide text, so any file name arrives whole.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 4) return 2;
  const DWORD share = std::wcscmp(argv[2], L"x") == 0 ? 0 : FILE_SHARE_READ;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("failed %u\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
