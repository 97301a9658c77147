// AfxParseURL: service type, server, object and port of an http or https URL.
#include <cwctype>

#include "kxkernel/afx/internet.h"

namespace {

// Splits a URL into scheme, authority and object, then splits the authority into host and port.
// Each part is checked before the server, object and port outputs are filled at the very end, so
// on failure those three stay empty or zero. The service type is set as soon as the scheme is
// known and can therefore be meaningful even when the result is FALSE.
bool IsSchemeChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'+' || c == L'-' || c == L'.';
}

}  // namespace

BOOL AfxParseURL(LPCTSTR url, DWORD& service_type, CString& server, CString& object,
                 INTERNET_PORT& port) {
  service_type = AFX_INET_SERVICE_UNK;
  server.Empty();
  object.Empty();
  port = 0;
  if (!url) return FALSE;
  CString text(url);
  text.Trim();

  int colon = 0;
  while (colon < text.GetLength() && IsSchemeChar(text[colon])) ++colon;
  // Requires a non-empty scheme followed by "://". The length test comes before the indexing, so
  // "http:/" is refused without reading past its end.
  if (colon == 0 || colon + 2 >= text.GetLength() || text[colon] != L':' ||
      text[colon + 1] != L'/' || text[colon + 2] != L'/')
    return FALSE;
  CString scheme = text.Left(colon);
  if (scheme.CompareNoCase(L"http") == 0) {
    service_type = AFX_INET_SERVICE_HTTP;
  } else if (scheme.CompareNoCase(L"https") == 0) {
    service_type = AFX_INET_SERVICE_HTTPS;
  } else {
    // These schemes are reported to the caller by type, yet parsing still fails.
    if (scheme.CompareNoCase(L"ftp") == 0) service_type = AFX_INET_SERVICE_FTP;
    if (scheme.CompareNoCase(L"file") == 0) service_type = AFX_INET_SERVICE_FILE;
    return FALSE;
  }

  // The authority runs to the first '/', '?' or '#'.
  int start = colon + 3;
  int end = start;
  while (end < text.GetLength() && text[end] != L'/' && text[end] != L'?' && text[end] != L'#')
    ++end;
  CString authority = text.Mid(start, end - start);
  // The last '@' is the divider, so "a@b@host" yields "host".
  int at = authority.ReverseFind(L'@');
  if (at >= 0) authority = authority.Mid(at + 1);  // user name and password are not kept

  CString host = authority;
  CString port_text;
  if (authority.GetLength() > 0 && authority[0] == L'[') {
    // A bracketed IPv6 literal keeps its colons; only a colon after ']' opens the port.
    int close = authority.Find(L']');
    if (close < 0) return FALSE;
    // The brackets stay part of the host: "[::1]:8080" gives host "[::1]" and port text "8080".
    host = authority.Left(close + 1);
    CString rest = authority.Mid(close + 1);
    if (!rest.IsEmpty()) {
      if (rest[0] != L':') return FALSE;
      port_text = rest.Mid(1);
    }
  } else {
    int port_colon = authority.Find(L':');
    if (port_colon >= 0) {
      host = authority.Left(port_colon);
      port_text = authority.Mid(port_colon + 1);
    }
  }
  if (host.IsEmpty()) return FALSE;
  for (int i = 0; i < host.GetLength(); ++i) {
    wchar_t c = host[i];
    if (c <= L' ' || c == 0x7F || c == L'\\') return FALSE;
  }

  INTERNET_PORT parsed = service_type == AFX_INET_SERVICE_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT
                                                                : INTERNET_DEFAULT_HTTP_PORT;
  // An empty port, as in "host:", keeps the scheme's default.
  if (!port_text.IsEmpty()) {
    unsigned long value = 0;
    for (int i = 0; i < port_text.GetLength(); ++i) {
      wchar_t c = port_text[i];
      if (c < L'0' || c > L'9') return FALSE;
      value = value * 10 + static_cast<unsigned long>(c - L'0');
      // Checking after each digit keeps the value at 655359 or less, so a long run of digits
      // cannot overflow it.
      if (value > 65535) return FALSE;
    }
    if (value == 0) return FALSE;
    parsed = static_cast<INTERNET_PORT>(value);
  }

  server = host;
  object = text.Mid(end);
  if (object.IsEmpty() || object[0] != L'/') object = L"/" + object;
  port = parsed;
  return TRUE;
}
