// The system a test runs on, for rows whose expectation differs by system.
// The Windows build of the suite runs under Wine, which stands in for
// Windows: where Wine is known to give another result than Windows, the row
// keeps Windows' expectation and is not checked under Wine; SkipUnderWine
// says so with the reason.
#pragma once

#include <iostream>
#include <string>

#include "kxkernel/win32/library.h"

namespace kxtest {

// True in the Windows build (wchar_t is 16-bit there, 32-bit on Linux).
constexpr bool kWindowsBuild = sizeof(wchar_t) == 2;

// True when the Windows build runs under Wine: Wine's ntdll exports its version.
inline bool UnderWine() {
  static const bool wine = [] {
    if (!kWindowsBuild) return false;
    HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// True (and the reason printed) when a row with a known Wine deviation, named
// by `reason` (null: none), runs under Wine; the caller then skips the row.
inline bool SkipUnderWine(const char* what, const char* reason) {
  if (!reason || !UnderWine()) return false;
  std::cout << "Wine deviation, row not checked: " << what << ": " << reason << "\n";
  return true;
}

// `reason` when Wine runs as root, else null: Wine keeps the read-only
// attribute in the permission bits, which do not stop root.
inline const char* WhenWineRunsAsRoot(const char* reason) {
#ifdef _WIN32
  wchar_t name[64] = {};
  DWORD size = 64;
  if (UnderWine() && GetUserNameW(name, &size) && std::wstring(name) == L"root") return reason;
#endif
  return nullptr;
}

}  // namespace kxtest
