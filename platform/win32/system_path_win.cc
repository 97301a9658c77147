// Names as the zip kit stores them on Windows: a file name is UTF-16, so its
// UTF-8 form is exact (surrogate pairs joined); there are no raw name bytes to
// carry, and invalid UTF-8 read back becomes U+FFFD.
#include <cwchar>
#include <string>

#include "text/utf_codec.h"
#include "win32/system_path.h"

namespace kx {
namespace detail {

std::string NameToSystem(const wchar_t* name) {
  return WideToUtf8String(name, std::wcslen(name));
}

std::wstring NameFromSystem(const char* name) {
  size_t n = std::char_traits<char>::length(name);
  std::wstring out(Utf8ToWideLength(name, n), L'\0');
  if (!out.empty()) out.resize(Utf8ToWide(name, n, &out[0], out.size()));
  return out;
}

}  // namespace detail
}  // namespace kx
