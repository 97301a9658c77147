// Wine's conversions between its Windows names and Linux paths, for the
// Windows build's tests that hand files to Linux peers. They are kernel32
// exports of Wine only, which allocate the result on the process heap; on
// Windows itself there are none and the results are empty. Only the system's
// header is used, so the conformance suite can include it too.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace kxtest {
namespace wine_detail {

template <typename To, typename From>
std::basic_string<To> Convert(const char* conversion, const From* name) {
  using Converter = To*(__cdecl*)(const From*);
  const auto convert = reinterpret_cast<Converter>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), conversion)));
  To* converted = convert ? convert(name) : nullptr;
  if (!converted) return std::basic_string<To>();
  std::basic_string<To> result(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

}  // namespace wine_detail

// The Linux path of a Windows path ("" when there is none).
inline std::string WineUnixPath(const std::wstring& path) {
  return wine_detail::Convert<char>("wine_get_unix_file_name", path.c_str());
}

// The Windows name of a Linux path (L"" when there is none).
inline std::wstring WineDosPath(const std::string& path) {
  return wine_detail::Convert<wchar_t>("wine_get_dos_file_name", path.c_str());
}

}  // namespace kxtest
#endif
