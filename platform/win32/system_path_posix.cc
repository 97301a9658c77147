// Path and name conversions at the system boundary (see system_path.h).
#include "system_path.h"

#include <cstring>
#include <cwchar>

#include "text/utf_codec.h"
namespace kx {
namespace detail {

namespace {

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp >= 0xDC80 && cp <= 0xDCFF) {  // an escaped raw byte goes out as itself
    out += static_cast<char>(cp - 0xDC00);
    return;
  }
  kx::detail::AppendUtf8(cp, &out);
}

std::string Encode(const wchar_t* text, bool map_separators) {
  std::string out;
  if (!text) return out;
  out.reserve(std::wcslen(text));
  for (const wchar_t* p = text; *p; ++p) {
    unsigned cp = static_cast<unsigned>(*p);
    if (map_separators && cp == L'\\') cp = L'/';
    if (cp < 0x80) {
      out += static_cast<char>(cp);  // most paths are ASCII: no call per character
      continue;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::wstring Decode(const char* text, bool map_separators) {
  std::wstring out;
  if (!text) return out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = std::strlen(text);
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out += (map_separators && c == '/') ? L'\\' : static_cast<wchar_t>(c);
      ++i;
      continue;
    }
    // A sequence is valid when the codec takes all of it; an invalid one
    // stops short (its maximal subpart), and each of its bytes is kept raw.
    uint32_t cp = 0;
    size_t len = DecodeUtf8Sequence(s + i, s + n, &cp);
    if (len > 1 && len == Utf8SequenceLength(static_cast<unsigned char>(c))) {
      out += static_cast<wchar_t>(cp);
      i += len;
    } else {
      out += static_cast<wchar_t>(0xDC00 + c);  // keep the raw byte
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string ToSystemPath(const wchar_t* path, bool* is_drive_path) {
  if (is_drive_path) {
    *is_drive_path = path && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                     path[1] == L':';
  }
  return Encode(path, true);
}

std::wstring FromSystemPath(const char* path) { return Decode(path, true); }
std::string NameToSystem(const wchar_t* name) { return Encode(name, false); }
std::wstring NameFromSystem(const char* name) { return Decode(name, false); }

}  // namespace detail
}  // namespace kx
