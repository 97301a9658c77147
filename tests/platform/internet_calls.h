// The calls the library makes through the MFC internet classes, on both
// systems: on Linux through the platform layer's CInternetSession classes, on
// Windows through the WinINet calls MFC makes for them (mingw has no MFC). The
// session is made as the library makes it: no agent (so the application's
// name), PRE_CONFIG_INTERNET_ACCESS.
#pragma once

#include <string>
#include <vector>

namespace conformance {

// CInternetSession::OpenURL(url, 1, INTERNET_FLAG_TRANSFER_ASCII) and the
// reply read to its end (InternetOpenUrlW). True when a reply came.
bool InternetGetUrl(const std::wstring& url);

// GetHttpConnection(server, port), OpenRequest(verb, object, no referer,
// context 1, no accept types, "HTTP/1.1", INTERNET_FLAG_EXISTING_CONNECT |
// INTERNET_FLAG_NO_AUTO_REDIRECT), AddRequestHeaders(line,
// HTTP_ADDREQ_FLAG_ADD_IF_NEW) for each line, SendRequest(no headers, body),
// as the library's one-request exchange does. True when a reply came.
bool InternetExchange(const std::wstring& server, unsigned short port, const std::wstring& verb,
                      const std::wstring& object, const std::vector<std::wstring>& lines,
                      const std::string& body);

}  // namespace conformance
