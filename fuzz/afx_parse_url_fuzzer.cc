// AfxParseURL on arbitrary text: it never crashes, and whatever it accepts is
// a usable request: an http or https service, a server without white space or
// path characters, an object that starts with '/', a nonzero port.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kxkernel/afx/internet.h"
#include "kxkernel/win32/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
  std::wstring url(static_cast<size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), &url[0], n);

  DWORD service = 0;
  CString server, object;
  INTERNET_PORT port = 0;
  if (!AfxParseURL(url.c_str(), service, server, object, port)) {
    if (!server.IsEmpty() || !object.IsEmpty() || port != 0) std::abort();
    return 0;
  }
  if (service != AFX_INET_SERVICE_HTTP && service != AFX_INET_SERVICE_HTTPS) std::abort();
  if (server.IsEmpty() || port == 0) std::abort();
  if (object.IsEmpty() || object[0] != L'/') std::abort();
  for (int i = 0; i < server.GetLength(); ++i) {
    wchar_t c = server[i];
    if (c <= L' ' || c == L'/' || c == L'?' || c == L'#' || c == L'@') std::abort();
  }
  return 0;
}
