// The WinHTTP subset over the HTTP core: sessions and connections keep the
// settings of their requests; a request handle runs one HttpExchange.
#include "kxkernel/win32/winhttp.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kxkernel/win32/codepage.h"
#include "kxkernel/win32/error.h"
#include "winhttp/http_core.h"

namespace {

// Implements the WinHTTP calls by turning wide-character arguments into UTF-8 options for an HTTP
// exchange and passing the exchange's results and errors back through SetLastError. A session's
// settings are copied into each connection opened from it, and from there into each request, which
// then owns its own options and exchange. Handles are pointers kept in one mutex-guarded set, and
// the calls that take a handle look it up there first. A request moves in one direction: add
// headers, send, write the body, receive the reply head, then query headers and read data. The
// `sent`, `received` and `resend` flags enforce that order. URL cracking stands apart and uses no
// handle.
enum class Kind { kSession, kConnect, kRequest };

// Common base of what an HINTERNET points to. Each derived constructor fixes `kind`, which Lookup
// compares before it casts down, so a new handle type needs its own Kind value.
struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  // Must stay virtual: WinHttpCloseHandle deletes through a Handle pointer and relies on this to
  // destroy the strings, channel and exchange of the derived type.
  virtual ~Handle() = default;
  Kind kind;
};

struct Session : Handle {
  Session() : Handle(Kind::kSession) {}
  std::string agent;
  bool use_proxy_environment = true;
};

// Holds copies of the session's settings rather than a pointer to it, so a connection does not
// depend on its session staying open. The one channel is passed to the exchange of every request
// opened here.
struct Connect : Handle {
  Connect() : Handle(Kind::kConnect) {}
  std::string agent;
  bool use_proxy_environment = true;
  std::string host;
  INTERNET_PORT port = 0;
  std::shared_ptr<kxhttp::HttpChannel> channel;
};

// State of one request. The options collect method, URL and headers until the request is sent; the
// flags below then decide which calls are still accepted.
struct Request : Handle {
  Request() : Handle(Kind::kRequest) {}
  kxhttp::HttpRequestOptions options;
  std::unique_ptr<kxhttp::HttpExchange> exchange;
  bool refused = false;  // a header line was refused: never send
  // Set just before the exchange is asked to send, so even a failed send closes the request to
  // further headers.
  bool sent = false;
  // Set only once ReceiveHead has succeeded; it ends body writes and opens the query and read
  // calls.
  bool received = false;
  bool resend = false;  // a 307/308 asks for the request to be sent again
};

// Live handles, so that a stale or foreign pointer is refused instead of
// being used.
std::mutex& HandlesMutex() {
  // A function-local static is built on first use, and C++11 makes that thread-safe, so no other
  // static initializer can reach it too early.
  static std::mutex mutex;
  return mutex;
}
std::set<Handle*>& Handles() {
  static std::set<Handle*> handles;
  return handles;
}

// Takes ownership of the object until WinHttpCloseHandle deletes it. The set stores the base
// pointer, and that same value is handed out, so Lookup can cast the HINTERNET straight back to
// Handle.
HINTERNET Register(Handle* handle) {
  std::lock_guard<std::mutex> lock(HandlesMutex());
  Handles().insert(handle);
  return handle;
}

// Finds a handle by pointer value alone and reads its `kind` only after the set has confirmed it,
// so an unknown pointer is never dereferenced. Null is not in the set and fails as an invalid
// handle, while a live handle of another type gets its own error code. T must be the type that
// belongs to `kind`, since the cast is unchecked.
template <typename T>
T* Lookup(HINTERNET h, Kind kind) {
  std::lock_guard<std::mutex> lock(HandlesMutex());
  auto it = Handles().find(static_cast<Handle*>(h));
  if (it == Handles().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((*it)->kind != kind) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return static_cast<T*>(*it);
}

// Converts in two calls: the first measures, the second fills. The length is passed explicitly, so
// no terminator is counted in the result. Null, empty or unconvertible text comes back as an empty
// string, with no separate sign of failure.
std::string Utf8(const wchar_t* text, size_t length) {
  if (!text || length == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
  }
  return out;
}

std::string Utf8(const wchar_t* text) { return text ? Utf8(text, std::wcslen(text)) : ""; }

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  }
  return out;
}

// True for characters below 0x20 and for DEL (0x7F). A plain space passes, so callers that cannot
// accept one must check for it themselves.
bool HasControl(const wchar_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < 0x20 || text[i] == 0x7F) return true;
  }
  return false;
}

// The proxy variables libcurl reads; a value it cannot use makes the
// default-proxy session unusable.
bool ProxyEnvironmentUsable() {
  // The upper-case HTTP_PROXY is left out because libcurl deliberately ignores that spelling; the
  // other names are read in the cases listed.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    for (const char* p = value; *p; ++p) {
      // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
      // would be refused as control characters. An empty value passes, as the loop never runs.
      unsigned char c = static_cast<unsigned char>(*p);
      if (c <= 0x20 || c == 0x7F) return false;
    }
  }
  return true;
}

// Copies a part of a cracked URL as WinHTTP does: into the caller's buffer,
// or as a pointer into the URL when the caller gave a length and no buffer.
bool StorePart(const wchar_t* start, size_t length, LPWSTR* pointer, DWORD* size) {
  // Pointer and size together select the mode: both zero skips the part, a null pointer with a
  // non-zero size asks for a pointer into the URL, and a non-null pointer is a buffer of `size`
  // characters. In pointer mode the result has no terminator of its own, so it must be used with
  // the returned length.
  if (*size == 0 && *pointer == nullptr) return true;  // not wanted
  if (*pointer == nullptr) {
    *pointer = const_cast<LPWSTR>(start);
    *size = static_cast<DWORD>(length);
    return true;
  }
  // One extra character is needed for the terminator: an 11-character host needs a size of at
  // least 12, and 11 is refused. On success the size is set to 11, without the terminator.
  if (length + 1 > *size) {
    *size = static_cast<DWORD>(length + 1);
    return false;
  }
  std::wmemcpy(*pointer, start, length);
  (*pointer)[length] = L'\0';
  *size = static_cast<DWORD>(length);
  return true;
}

// Folds only ASCII letters, and only in `text`, so `prefix` must be given in lower case. The
// length test comes first because `text` may not be terminated.
bool StartsWithNoCase(const wchar_t* text, size_t length, const wchar_t* prefix) {
  size_t n = std::wcslen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

BOOL WinHttpCrackUrl(LPCWSTR url, DWORD url_length, DWORD flags, LPURL_COMPONENTS components) {
  if (!url || !components) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of zero means the URL is null-terminated; otherwise only the first `url_length`
  // characters are looked at.
  size_t length = url_length ? url_length : std::wcslen(url);
  INTERNET_SCHEME scheme;
  size_t scheme_length;
  if (StartsWithNoCase(url, length, L"https://")) {
    scheme = INTERNET_SCHEME_HTTPS;
    scheme_length = 5;
  } else if (StartsWithNoCase(url, length, L"http://")) {
    scheme = INTERNET_SCHEME_HTTP;
    scheme_length = 4;
  } else {
    SetLastError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  const wchar_t* end = url + length;
  // The scheme length leaves out the "://", hence the 3: for https the authority starts at offset
  // 5 + 3 = 8.
  const wchar_t* authority = url + scheme_length + 3;
  const wchar_t* authority_end = authority;
  // A query or fragment can follow the host directly, so '?' and '#' end the authority as '/'
  // does. The path is then empty.
  while (authority_end < end && *authority_end != L'/' && *authority_end != L'?' &&
         *authority_end != L'#')
    ++authority_end;
  // User information ends at the last '@' of the authority.
  const wchar_t* host = authority;
  const wchar_t* user_end = nullptr;
  for (const wchar_t* p = authority; p < authority_end; ++p) {
    if (*p == L'@') user_end = p;
  }
  if (user_end) host = user_end + 1;
  const wchar_t* host_end = host;
  // A bracketed IPv6 literal contains colons, so its end is the ']' and not the first ':'. The
  // brackets stay part of the host: "[::1]:8080" gives host "[::1]" and port 8080.
  if (host < authority_end && *host == L'[') {
    while (host_end < authority_end && *host_end != L']') ++host_end;
    if (host_end == authority_end) {
      SetLastError(ERROR_WINHTTP_INVALID_URL);
      return FALSE;
    }
    ++host_end;
  } else {
    while (host_end < authority_end && *host_end != L':') ++host_end;
  }
  // Catches an authority with nothing before the port, such as ":80", and one that ends right
  // after the '@'.
  if (host_end == host) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return FALSE;
  }
  INTERNET_PORT port = scheme == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT
                                                       : INTERNET_DEFAULT_HTTP_PORT;
  if (host_end < authority_end) {
    // Only a bracketed host can get here without a colon, as in "[::1]x", because the other branch
    // stops at ':' or at the end.
    if (*host_end != L':') {
      SetLastError(ERROR_WINHTTP_INVALID_URL);
      return FALSE;
    }
    unsigned long value = 0;
    const wchar_t* digit = host_end + 1;
    if (digit == authority_end) {
      SetLastError(ERROR_WINHTTP_INVALID_URL);
      return FALSE;
    }
    for (; digit < authority_end; ++digit) {
      // The limit is tested after every digit, so `value` never grows past 655359 and cannot
      // overflow however many digits follow. "65535" passes; "65536" fails on its last digit, as
      // 6553 * 10 + 6 is above the limit.
      if (*digit < L'0' || *digit > L'9' || (value = value * 10 + (*digit - L'0')) > 65535) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return FALSE;
      }
    }
    port = static_cast<INTERNET_PORT>(value);
  }
  const wchar_t* path = authority_end;
  const wchar_t* path_end = path;
  while (path_end < end && *path_end != L'?' && *path_end != L'#') ++path_end;

  URL_COMPONENTS out = *components;
  bool fits = StorePart(url, scheme_length, &out.lpszScheme, &out.dwSchemeLength);
  fits &= StorePart(host, static_cast<size_t>(host_end - host), &out.lpszHostName,
                    &out.dwHostNameLength);
  const wchar_t* user = authority;
  const wchar_t* colon = user;
  // The first colon separates name and password, so "user:p:q@" yields user "user" and password
  // "p:q". Without an '@' both parts are stored with length zero.
  if (user_end) {
    while (colon < user_end && *colon != L':') ++colon;
  }
  fits &= StorePart(user, user_end ? static_cast<size_t>(colon - user) : 0, &out.lpszUserName,
                    &out.dwUserNameLength);
  fits &= StorePart(user_end && colon < user_end ? colon + 1 : user,
                    user_end && colon < user_end ? static_cast<size_t>(user_end - colon - 1) : 0,
                    &out.lpszPassword, &out.dwPasswordLength);
  fits &= StorePart(path, static_cast<size_t>(path_end - path), &out.lpszUrlPath,
                    &out.dwUrlPathLength);
  // The extra part runs from the first '?' or '#' to the end of the URL: "/a?b#c" gives path "/a"
  // and extra "?b#c".
  fits &= StorePart(path_end, static_cast<size_t>(end - path_end), &out.lpszExtraInfo,
                    &out.dwExtraInfoLength);
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  out.nScheme = scheme;
  out.nPort = port;
  *components = out;
  return TRUE;
}

HINTERNET WinHttpOpen(LPCWSTR agent, DWORD access_type, LPCWSTR proxy_name, LPCWSTR proxy_bypass,
                      DWORD flags) {
  // Only access types that need no proxy name are accepted. Two of them read the proxy settings
  // from the environment; NO_PROXY turns that off.
  if (access_type != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY &&
      access_type != WINHTTP_ACCESS_TYPE_NO_PROXY &&
      access_type != WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The agent string ends up as the user agent of each request, so a CR or LF in it is stopped
  // here, before it can reach a request head.
  if (agent && HasControl(agent, std::wcslen(agent))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool use_proxy = access_type != WINHTTP_ACCESS_TYPE_NO_PROXY;
  if (use_proxy && !ProxyEnvironmentUsable()) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return nullptr;
  }
  auto* session = new Session;
  session->agent = Utf8(agent);
  session->use_proxy_environment = use_proxy;
  return Register(session);
}

HINTERNET WinHttpConnect(HINTERNET session_handle, LPCWSTR server_name, INTERNET_PORT port,
                         DWORD reserved) {
  Session* session = Lookup<Session>(session_handle, Kind::kSession);
  if (!session) return nullptr;
  std::string host = Utf8(server_name);
  // Utf8 turns a null name into an empty string, so the conversion above may run before this test.
  // The control check works on the original wide text, and ValidateHost then judges the UTF-8
  // form.
  if (!server_name || HasControl(server_name, std::wcslen(server_name)) ||
      !kxhttp::ValidateHost(host)) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return nullptr;
  }
  auto* connect = new Connect;
  connect->agent = session->agent;
  connect->use_proxy_environment = session->use_proxy_environment;
  connect->host = host;
  connect->port = port;
  connect->channel = std::make_shared<kxhttp::HttpChannel>();
  return Register(connect);
}

HINTERNET WinHttpOpenRequest(HINTERNET connect_handle, LPCWSTR verb, LPCWSTR object_name,
                             LPCWSTR version, LPCWSTR referrer, LPCWSTR* accept_types,
                             DWORD flags) {
  Connect* connect = Lookup<Connect>(connect_handle, Kind::kConnect);
  if (!connect) return nullptr;
  // A null or empty verb means GET. Any other verb is kept in the case given.
  std::string method = verb && *verb ? Utf8(verb) : "GET";
  for (char c : method) {
    // The method is the first word of the request line, so a space or control character inside it
    // would break that line apart.
    if (c <= ' ' || c == 0x7F || c == ':') {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  bool http10 = false;
  // A null or empty version means HTTP/1.1. The comparison is case-sensitive, so "http/1.0" is
  // refused.
  if (version && *version) {
    std::string v = Utf8(version);
    if (v == "HTTP/1.0") {
      http10 = true;
    } else if (v != "HTTP/1.1") {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  // The request is allocated only after all arguments have passed, so none of the error returns
  // above has anything to free.
  auto* request = new Request;
  kxhttp::HttpRequestOptions& o = request->options;
  o.method = method;
  o.http10 = http10;
  o.user_agent = connect->agent;
  o.use_proxy_environment = connect->use_proxy_environment;
  o.url = kxhttp::ComposeUrl((flags & WINHTTP_FLAG_SECURE) != 0, connect->host, connect->port,
                             Utf8(object_name));
  // WinHTTP asks every server to keep the connection open, HTTP/1.0 ones too.
  o.header_lines.push_back("Connection: Keep-Alive");
  // These lines go into the same list that WinHttpAddRequestHeaders edits. A caller can therefore
  // replace the built-in Connection line, and adding one with ADD_IF_NEW fails because it already
  // exists.
  if (flags & WINHTTP_FLAG_REFRESH) {
    o.header_lines.push_back("Pragma: no-cache");
    o.header_lines.push_back("Cache-Control: no-cache");
  }
  request->exchange = std::make_unique<kxhttp::HttpExchange>(connect->channel);
  return Register(request);
}

BOOL WinHttpAddRequestHeaders(HINTERNET request_handle, LPCWSTR headers, DWORD headers_length,
                              DWORD modifiers) {
  Request* request = Lookup<Request>(request_handle, Kind::kRequest);
  if (!request) return FALSE;
  if (request->sent) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (!headers) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of -1 means null-terminated text. Zero is taken literally here: no line is added and
  // the call succeeds.
  size_t length = headers_length == static_cast<DWORD>(-1) ? std::wcslen(headers) : headers_length;
  std::wstring text(headers, length);
  // Several lines may be given at once, separated by CR LF; anything else
  // below 0x20 (a lone CR or LF included) refuses the request.
  std::vector<std::string> lines;
  size_t start = 0;
  // Using <= lets text that ends in CR LF finish cleanly. "A: 1\r\nB: 2\r\n" has 12 characters and
  // start goes 0, 6, 12; the last pass finds an empty line, skips it and leaves the loop.
  while (start <= text.size()) {
    size_t end = text.find(L"\r\n", start);
    std::wstring line = text.substr(start, end == std::wstring::npos ? end : end - start);
    if (!line.empty()) lines.push_back(Utf8(line.c_str(), line.size()));
    if (end == std::wstring::npos) break;
    start = end + 2;
  }
  // All lines are checked before the first is added, so one bad line leaves the header list
  // unchanged. It also sets `refused`, which nothing clears, so every later send on this handle
  // fails.
  for (const std::string& line : lines) {
    if (!kxhttp::ValidateHeaderLine(line)) {
      request->refused = true;
      SetLastError(ERROR_WINHTTP_INVALID_HEADER);
      return FALSE;
    }
  }
  for (const std::string& line : lines) {
    std::string name = line.substr(0, line.find(':'));
    // Compares the text before the colon without regard to case, so "accept: x" and "Accept: y"
    // count as the same header.
    auto same_name = [&](const std::string& existing) {
      std::string other = existing.substr(0, existing.find(':'));
      return strcasecmp(other.c_str(), name.c_str()) == 0;
    };
    auto& existing = request->options.header_lines;
    if (modifiers & (WINHTTP_ADDREQ_FLAG_ADD_IF_NEW | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      bool present = false;
      for (const std::string& e : existing) present |= same_name(e);
      // When both flags are given, REPLACE wins and a duplicate is no error. With ADD_IF_NEW alone
      // the call stops at the first duplicate, and lines of the same call added before it stay in
      // the list.
      if (present && (modifiers & WINHTTP_ADDREQ_FLAG_ADD_IF_NEW) &&
          !(modifiers & WINHTTP_ADDREQ_FLAG_REPLACE)) {
        SetLastError(ERROR_WINHTTP_HEADER_ALREADY_EXISTS);
        return FALSE;
      }
      if (modifiers & WINHTTP_ADDREQ_FLAG_REPLACE) {
        existing.erase(std::remove_if(existing.begin(), existing.end(), same_name),
                       existing.end());
      }
    }
    existing.push_back(line);
  }
  return TRUE;
}

BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length) {
  Request* request = Lookup<Request>(handle, Kind::kRequest);
  if (!request) return FALSE;
  // Only the redirect bit has an effect. Setting it is one-way, as no option value turns redirects
  // on again.
  if (option == WINHTTP_OPTION_DISABLE_FEATURE && buffer && buffer_length >= sizeof(DWORD)) {
    DWORD features;
    std::memcpy(&features, buffer, sizeof features);
    if (features & WINHTTP_DISABLE_REDIRECTS) request->options.follow_redirects = false;
    return TRUE;
  }
  SetLastError(ERROR_WINHTTP_INVALID_OPTION);
  return FALSE;
}

BOOL WinHttpSendRequest(HINTERNET request_handle, LPCWSTR headers, DWORD headers_length,
                        LPVOID optional, DWORD optional_length, DWORD total_length,
                        DWORD_PTR context) {
  Request* request = Lookup<Request>(request_handle, Kind::kRequest);
  if (!request) return FALSE;
  // A second send is accepted only after WinHttpReceiveResponse has reported that the request must
  // be sent again, and the flag is used up by this one attempt.
  if (request->sent && !request->resend) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  request->resend = false;
  if (headers && (headers_length != 0) &&
      !WinHttpAddRequestHeaders(request_handle, headers, headers_length,
                                WINHTTP_ADDREQ_FLAG_ADD)) {
    request->refused = true;
  }
  if (request->refused) {
    SetLastError(ERROR_WINHTTP_INVALID_HEADER);
    return FALSE;
  }
  // The announced body is never shorter than the data given here. With 10 optional bytes and a
  // total of 0 the total becomes 10; with a total of 30 the caller supplies the other 20 through
  // WinHttpWriteData.
  if (optional_length > total_length) total_length = optional_length;
  request->sent = true;
  if (!request->exchange->Send(request->options, total_length)) {
    SetLastError(request->exchange->error());
    return FALSE;
  }
  if (optional && optional_length > 0 &&
      !request->exchange->WriteBody(optional, optional_length)) {
    SetLastError(request->exchange->error());
    return FALSE;
  }
  return TRUE;
}

BOOL WinHttpWriteData(HINTERNET request_handle, LPCVOID buffer, DWORD count, LPDWORD written) {
  Request* request = Lookup<Request>(request_handle, Kind::kRequest);
  if (!request) return FALSE;
  // Body data is accepted only between a send and the arrival of the reply head. A null buffer is
  // allowed when the count is zero.
  if (!request->sent || request->received || (!buffer && count > 0)) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (count > 0 && !request->exchange->WriteBody(buffer, count)) {
    SetLastError(request->exchange->error());
    return FALSE;
  }
  if (written) *written = count;
  return TRUE;
}

BOOL WinHttpReceiveResponse(HINTERNET request_handle, LPVOID reserved) {
  Request* request = Lookup<Request>(request_handle, Kind::kRequest);
  if (!request) return FALSE;
  if (!request->sent) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (!request->exchange->ReceiveHead()) {
    // Any other error leaves `resend` false. When it is true the caller must send again and supply
    // the body again, since no copy of it is kept in the request.
    request->resend = request->exchange->error() == ERROR_WINHTTP_RESEND_REQUEST;
    SetLastError(request->exchange->error());
    return FALSE;
  }
  request->received = true;
  return TRUE;
}

BOOL WinHttpQueryDataAvailable(HINTERNET request_handle, LPDWORD available) {
  Request* request = Lookup<Request>(request_handle, Kind::kRequest);
  if (!request) return FALSE;
  // Cleared before the state check, so a caller that ignores the return value sees zero bytes
  // instead of an old count.
  if (available) *available = 0;
  if (!request->received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  size_t count = 0;
  if (!request->exchange->Available(&count)) {
    SetLastError(request->exchange->error());
    return FALSE;
  }
  // A count too large for a DWORD is capped, not truncated: 0x100000000 would otherwise be
  // reported as 0, which reads as the end of the data.
  if (available) *available = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(count);
  return TRUE;
}

BOOL WinHttpReadData(HINTERNET request_handle, LPVOID buffer, DWORD count, LPDWORD read) {
  Request* request = Lookup<Request>(request_handle, Kind::kRequest);
  if (!request) return FALSE;
  if (!request->received || (!buffer && count > 0)) {
    // Two failures share this branch: reading before the reply head is a wrong state, a null
    // buffer after it is a bad parameter.
    SetLastError(request->received ? ERROR_INVALID_PARAMETER : ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  size_t got = 0;
  if (!request->exchange->Read(buffer, count, &got)) {
    SetLastError(request->exchange->error());
    return FALSE;
  }
  if (read) *read = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WinHttpQueryHeaders(HINTERNET request_handle, DWORD info_level, LPCWSTR name, LPVOID buffer,
                         LPDWORD buffer_length, LPDWORD index) {
  Request* request = Lookup<Request>(request_handle, Kind::kRequest);
  if (!request) return FALSE;
  if (!request->received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (!buffer_length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool number = (info_level & WINHTTP_QUERY_FLAG_NUMBER) != 0;
  // The low 16 bits pick the header and the higher bits carry modifiers such as the number flag,
  // so the two are separated before the switch.
  DWORD query = info_level & 0xFFFF;
  std::string value;
  bool found = false;
  switch (query) {
    case WINHTTP_QUERY_STATUS_CODE:
      value = std::to_string(request->exchange->status());
      // A status of 0 is treated as absent and ends as "header not found", not as the text "0".
      found = request->exchange->status() != 0;
      break;
    case WINHTTP_QUERY_CONTENT_LENGTH:
      found = request->exchange->FindHeader("Content-Length", &value);
      break;
    case WINHTTP_QUERY_CONTENT_TYPE:
      found = request->exchange->FindHeader("Content-Type", &value);
      break;
    case WINHTTP_QUERY_LOCATION:
      found = request->exchange->FindHeader("Location", &value);
      break;
    case WINHTTP_QUERY_CUSTOM:
      found = name && request->exchange->FindHeader(Utf8(name), &value);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (!found) {
    SetLastError(ERROR_WINHTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  if (number) {
    // The order of these tests matters: std::stoull throws on text without digits or on overflow,
    // and ten plain digits can cause neither. 4294967295 passes and 4294967296 is refused.
    if (value.empty() || value.size() > 10 ||
        value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(value) > 0xFFFFFFFFull) {
      SetLastError(ERROR_WINHTTP_INVALID_QUERY_REQUEST);
      return FALSE;
    }
    if (*buffer_length < sizeof(DWORD) || !buffer) {
      *buffer_length = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    DWORD n = static_cast<DWORD>(std::stoul(value));
    std::memcpy(buffer, &n, sizeof n);
    *buffer_length = sizeof n;
    return TRUE;
  }
  std::wstring wide = Wide(value);
  // Sizes are in bytes and include the terminator when a buffer is too small, but leave it out on
  // success. With a 4-byte wchar_t, "200" needs 16 bytes and reports 12 after the copy.
  DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
  if (!buffer || *buffer_length < needed) {
    *buffer_length = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, wide.c_str(), needed);
  *buffer_length = needed - sizeof(wchar_t);
  return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  Handle* h;
  {
    std::lock_guard<std::mutex> lock(HandlesMutex());
    auto it = Handles().find(static_cast<Handle*>(handle));
    if (it == Handles().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    h = *it;
    // Erasing under the lock means that of two closes of one handle only one finds it; the other
    // gets an invalid-handle error. The delete runs after the lock is released, so tearing down an
    // exchange does not hold up other calls.
    Handles().erase(it);
  }
  delete h;
  return TRUE;
}
