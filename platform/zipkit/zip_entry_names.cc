// Entry-name encoding and the extraction path rules (see zip_entry_names.h).
#include "zipkit/zip_entry_names.h"

#include <algorithm>

#include "kxkernel/win32/codepage.h"

namespace kx {
namespace zipkit {

std::string EncodeEntryName(const wchar_t* name) {
  std::wstring text(name ? name : L"");
  std::replace(text.begin(), text.end(), L'\\', L'/');
  if (text.empty()) return std::string();
  int length = static_cast<int>(text.size());
  int needed = WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0)
    WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, &out[0], needed, nullptr, nullptr);
  return out;
}

bool IsUtf8Name(uint16_t version_made_by, uint16_t flag) {
  unsigned host = version_made_by >> 8;
  return host == kHostUnix || host == kHostMacintosh || host == kHostOsX ||
         (flag & kFlagUtf8Name) != 0;
}

std::wstring DecodeEntryName(const std::string& raw, bool utf8) {
  std::string bytes = raw.substr(0, raw.find('\0'));
  if (bytes.empty()) return std::wstring();
  UINT code_page = utf8 ? CP_UTF8 : CP_OEMCP;
  int length = static_cast<int>(bytes.size());
  int needed = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
  if (needed > 0) MultiByteToWideChar(code_page, 0, bytes.data(), length, &out[0], needed);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

bool RelativeExtractPath(const std::wstring& name, std::wstring* relative, bool* is_folder) {
  std::wstring rest = name;
  std::replace(rest.begin(), rest.end(), L'/', L'\\');
  *is_folder = !rest.empty() && rest.back() == L'\\';
  if (rest.size() >= 2 && rest[1] == L':' &&
      ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'))) {
    rest.erase(0, 2);
  }
  std::wstring out;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(L'\\', start);
    if (end == std::wstring::npos) end = rest.size();
    std::wstring part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") return false;
    if (!out.empty()) out += L'\\';
    out += part;
  }
  *relative = out;
  return true;
}

}  // namespace zipkit
}  // namespace kx
