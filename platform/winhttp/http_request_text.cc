// The request texts of the HTTP core that do not depend on the transport:
// which header lines, targets and hosts may reach the wire, and how a URL is
// composed (see http_core.h). Both backends of the core use them.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "winhttp/http_core.h"

namespace kxhttp {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

// Send joins accepted lines with CRLF, so a CR or LF let through here would let one entry become
// several header lines.
bool ValidateHeaderLine(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsTokenChar(static_cast<unsigned char>(line[i]))) return false;
  }
  for (size_t i = colon + 1; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    // Tab is the one control byte a value may hold; bytes from 0x80 up pass unchanged.
    if (IsControl(c) && c != '\t') return false;
  }
  return true;
}

bool ValidateTarget(const std::string& target) {
  return std::none_of(target.begin(), target.end(),
                      [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

bool ValidateHost(const std::string& host) {
  if (host.empty()) return false;
  for (char ch : host) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsControl(c) || c == ' ' || std::strchr("/?#@\\", c) != nullptr) return false;
  }
  // "[::1]" passes, while "[]" fails on its length; the text between the brackets gets no further
  // check here.
  if (host.front() == '[') return host.size() > 2 && host.back() == ']';
  return host.find_first_of("[]") == std::string::npos;
}

std::string EscapeTarget(const std::string& utf8_target) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8_target.size() + 1);
  // An empty target becomes "/" and "?a=1" becomes "/?a=1", so the result is never empty.
  if (utf8_target.empty() || utf8_target[0] == '?') out += '/';
  for (char ch : utf8_target) {
    unsigned char c = static_cast<unsigned char>(ch);
    // '%' passes through, so an existing "%20" is not escaped twice. '#' becomes "%23" and cannot
    // start a fragment.
    if (IsControl(c) || c == ' ' || c == '#' || c >= 0x80) {
      out += '%';
      // The unsigned byte keeps the index within 0 to 15: 0xC3 gives "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ComposeUrl(bool secure, const std::string& host, uint16_t port,
                       const std::string& utf8_target) {
  std::string url = secure ? "https://" : "http://";
  // A bare "::1" gains brackets, which keep its colons apart from the port's.
  bool v6 = host.find(':') != std::string::npos && host.front() != '[';
  url += v6 ? "[" + host + "]" : host;
  uint16_t default_port = secure ? 443 : 80;
  // Port 0 stands for the scheme's default: https with 0 or 443 adds nothing, 8443 adds ":8443".
  if (port != 0 && port != default_port) url += ":" + std::to_string(port);
  std::string target = EscapeTarget(utf8_target);
  if (target[0] != '/') target = "/" + target;
  return url + target;
}

}  // namespace kxhttp
