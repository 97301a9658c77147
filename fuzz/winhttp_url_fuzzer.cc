// URL splitting and the form encoding: WinHttpCrackUrl must keep every part
// inside the URL, and URLDecode must undo URLEncode for codes 1 to 255.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kxkernel/kxwinhttp.h"
#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/winhttp.h"

namespace {

// The using declarations make both names public here, so the test can call them even if the base
// declares them protected.
class Coding : public CKxWinHTTP {
 public:
  using CKxWinHTTP::URLDecode;
  using CKxWinHTTP::URLEncode;
};

void CheckPart(const wchar_t* url, size_t length, const wchar_t* part, DWORD part_length) {
  if (!part) return;
  // A part may end exactly at the URL's end, so an empty part at url + length passes.
  if (part < url || part + part_length > url + length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  // The first call only measures. A count of 0, from empty input or a failure, leaves url empty
  // and skips the second call.
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
  std::wstring url(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), &url[0], n);
  url = url.c_str();  // up to the first zero, as the callers pass it

  URL_COMPONENTS c;
  std::memset(&c, 0, sizeof c);
  c.dwStructSize = sizeof c;
  // A length of -1 with a null pointer asks for a pointer into the URL instead of a copy, which is
  // what lets CheckPart compare it against the URL's bounds.
  c.dwSchemeLength = c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength =
      c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) {
    CheckPart(url.c_str(), url.size(), c.lpszScheme, c.dwSchemeLength);
    CheckPart(url.c_str(), url.size(), c.lpszHostName, c.dwHostNameLength);
    CheckPart(url.c_str(), url.size(), c.lpszUserName, c.dwUserNameLength);
    CheckPart(url.c_str(), url.size(), c.lpszPassword, c.dwPasswordLength);
    CheckPart(url.c_str(), url.size(), c.lpszUrlPath, c.dwUrlPathLength);
    CheckPart(url.c_str(), url.size(), c.lpszExtraInfo, c.dwExtraInfoLength);
    if (c.dwHostNameLength == 0) std::abort();
  }

  Coding coding;
  CString decoded = coding.URLDecode(url.c_str());
  (void)decoded;
  std::wstring latin;
  // Keeps the low byte, with 0 replaced by 1 so that c_str() passes the whole string: 0x0141
  // becomes 0x41 and 0x0100 becomes 1.
  for (wchar_t ch : url) latin += static_cast<wchar_t>(ch & 0xFF ? ch & 0xFF : 1);
  CString encoded = coding.URLEncode(latin.c_str());
  for (int i = 0; i < encoded.GetLength(); ++i) {
    if (encoded[i] > 0x7E || encoded[i] < 0x20) std::abort();  // ASCII only
  }
  if (coding.URLDecode(encoded) != CString(latin.c_str())) std::abort();
  return 0;
}
