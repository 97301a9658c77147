// The switch of the conformance suite: the Win32 and MFC-shaped API that the
// rows call, from <windows.h> and the Windows CRT in the mingw-w64 build (run
// under Wine) and from the platform layer on Linux. Rows include only this
// header for the API, so each row is written once and holds on both systems.
//
// Where MFC itself is needed (mingw has none), a few functions below stand for
// the MFC call and do what MFC does with the Win32 API: FormatWide for
// CString::Format (MFC formats with the CRT's wide printf), RenameFile for
// CFile::Rename (MFC calls MoveFileW and throws the error).
#pragma once

#include <cstdarg>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/exceptions.h"
#include "kxkernel/afx/file.h"
#include "kxkernel/win32.h"
#endif

namespace conformance {

// True in the Windows build when Wine runs it: Wine's ntdll exports its version.
inline bool UnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// "Windows" or "Linux", for messages.
inline const char* SystemName() { return UnderWine() ? "Wine" : (sizeof(wchar_t) == 2 ? "Windows" : "Linux"); }

// CString::Format of `format` with the arguments: the text it produces.
inline std::wstring FormatWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
#ifdef _WIN32
  // MFC formats with the Universal CRT (ucrtbase.dll): its one wide printf
  // entry, with the wide build's %s/%c meaning wide text and snprintf's count.
  using CommonPrintf = int(__cdecl*)(unsigned long long, wchar_t*, size_t, const wchar_t*, void*,
                                     va_list);
  constexpr unsigned long long kStandardSnprintf = 0x2, kLegacyWideSpecifiers = 0x4;
  static const auto print = reinterpret_cast<CommonPrintf>(reinterpret_cast<void*>(
      GetProcAddress(LoadLibraryW(L"ucrtbase.dll"), "__stdio_common_vswprintf")));
  const unsigned long long options = kStandardSnprintf | kLegacyWideSpecifiers;
  va_list count_args;
  va_copy(count_args, args);
  int length = print(options, nullptr, 0, format, nullptr, count_args);
  va_end(count_args);
  std::wstring text(length > 0 ? length : 0, L'\0');
  if (length > 0) print(options, &text[0], text.size() + 1, format, nullptr, args);
#else
  CString formatted;
  formatted.FormatV(format, args);
  std::wstring text(static_cast<const wchar_t*>(formatted));
#endif
  va_end(args);
  return text;
}

// CFile::Rename(old_name, new_name): 0 when it succeeds, else the operating
// system's error code of the CFileException it raises.
inline DWORD RenameFile(const wchar_t* old_name, const wchar_t* new_name) {
#ifdef _WIN32
  return MoveFileW(old_name, new_name) ? 0 : GetLastError();
#else
  try {
    CFile::Rename(old_name, new_name);
  } catch (CFileException* e) {
    DWORD error = static_cast<DWORD>(e->m_lOsError);
    e->Delete();
    return error;
  }
  return 0;
#endif
}

}  // namespace conformance
