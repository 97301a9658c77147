// Entry-name encoding and the extraction path rules (see zip_entry_names.h).
#include "zipkit/zip_entry_names.h"

#include <algorithm>

#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "win32/system_path.h"

namespace kx {
namespace zipkit {

namespace {

// The OEM code page form of `text`, when it decodes back to exactly `text`.
bool EncodeOem(const std::wstring& text, std::string* out) {
  int length = static_cast<int>(text.size());
  BOOL used_default = FALSE;
  BOOL* used_default_arg = &used_default;
  // The sizing pass can already report a replaced character, so such a name is turned away before
  // a buffer is made for it.
  int needed =
      WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, nullptr, 0, nullptr, used_default_arg);
  if (needed <= 0 && GetLastError() == ERROR_INVALID_PARAMETER) {
    // UTF-8 as the OEM code page takes no default-character flag.
    used_default_arg = nullptr;
    needed = WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  }
  if (needed <= 0 || used_default) return false;
  std::string bytes(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, &bytes[0], needed, nullptr,
                      used_default_arg);
  if (used_default) return false;
  // A best-fit conversion can swap a character for a lookalike without setting used_default.
  // Decoding the bytes again and comparing catches that; a failed decode leaves an empty string,
  // which cannot equal the nonempty text.
  int back = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), needed, nullptr, 0);
  std::wstring decoded(static_cast<size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), needed, &decoded[0], back);
  if (decoded != text) return false;
  *out = std::move(bytes);
  return true;
}

}  // namespace

std::string EncodeEntryName(const wchar_t* name, NameForm* form) {
  std::wstring text(name ? name : L"");
  std::replace(text.begin(), text.end(), L'\\', L'/');
  *form = NameForm::kOem;
  std::string out;
  // A null or empty name ends here as kOem with no bytes, so EncodeOem is not asked to convert
  // zero characters, which the conversion call treats as an error.
  if (text.empty() || EncodeOem(text, &out)) return out;
  bool raw_bytes =
      std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
  *form = raw_bytes ? NameForm::kSystemBytes : NameForm::kUtf8;
  return detail::NameToSystem(text.c_str());
}

// The host byte alone can decide: 0x0314 gives host 3 (Unix), so the name is UTF-8 even with a
// flag of 0, while 0x0014 gives host 0 and needs bit 0x0800 set.
bool IsUtf8Name(uint16_t version_made_by, uint16_t flag) {
  unsigned host = version_made_by >> 8;
  return host == kHostUnix || host == kHostMacintosh || host == kHostOsX ||
         (flag & kFlagUtf8Name) != 0;
}

std::wstring DecodeEntryName(const std::string& raw, bool utf8) {
  std::string bytes = raw.substr(0, raw.find('\0'));
  if (bytes.empty()) return std::wstring();
  std::wstring out;
  if (utf8) {
    out = detail::NameFromSystem(bytes.c_str());
  } else {
    int length = static_cast<int>(bytes.size());
    int needed = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, nullptr, 0);
    out.assign(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, &out[0], needed);
  }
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
    // After the last part this is size + 1, which ends the loop; a trailing separator adds one
    // empty part, skipped below.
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
