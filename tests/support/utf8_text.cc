/*
 * Converts between the library's wide strings and UTF-8 by calling each conversion twice, first
 * for the length and then for the content. LibPath also turns each '/' into '\'.
 */
#include "support/utf8_text.h"

#include "kxkernel/win32/codepage.h"

namespace kxtest {

std::string Utf8(const CString& text) {
  // With an explicit length no closing zero is counted: one "中" gives n = 3. When n is 0 the
  // result is an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.GetString(), text.GetLength(), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.GetString(), text.GetLength(), &out[0], n, nullptr, nullptr);
  return out;
}

namespace {

std::wstring WideString(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

}  // namespace

CString Wide(const std::string& utf8) { return CString(WideString(utf8)); }

CString LibPath(const std::string& system_path) {
  std::wstring path = WideString(system_path);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return CString(path);
}

}  // namespace kxtest
