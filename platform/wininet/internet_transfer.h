// The pieces shared by the internet classes (internal to platform/wininet).
//
// The internet classes run over the platform's HTTP core (winhttp/http_core.h),
// the same one the WinHTTP subset uses, so both clients speak alike on the
// wire. A CHttpConnection holds an HttpChannel (the connection cache of its
// requests); each CHttpFile holds one HttpExchange on that channel, so files
// outlive the connection and the session they came from.
//
// What the classes rely on here:
// - ToInternetError maps the core's code (ERROR_WINHTTP_*) to the WinINet code
//   a CInternetException carries; codes of the same meaning share a number.
// - ToUtf8 gives the UTF-8 bytes of a wide text (characters that have none,
//   lone surrogates, become U+FFFD).
// - ApplicationName is the executable's file name without its extension.
#pragma once

#include <memory>
#include <string>

#include "kxkernel/afx/internet.h"
#include "winhttp/http_core.h"

namespace kx {
namespace detail {

struct InternetSettings {
  CString agent;
  DWORD access_type = PRE_CONFIG_INTERNET_ACCESS;
};

struct HttpTransfer {
  std::shared_ptr<kxhttp::HttpChannel> channel;
  std::unique_ptr<kxhttp::HttpExchange> exchange;
  bool sent = false;        // SendRequest has run (successfully or not)
  bool ended = false;       // the body has been read to its end, or the exchange failed
  DWORD pending_error = 0;  // a read failure not yet thrown (bytes before it came first)

  // Ends the exchange; a running transfer is abandoned.
  void Close() {
    exchange.reset();
    ended = true;
  }
};

DWORD ToInternetError(DWORD core_error);
std::string ToUtf8(const CString& text);
CString ApplicationName();

}  // namespace detail
}  // namespace kx
