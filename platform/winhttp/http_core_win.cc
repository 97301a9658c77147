// The HTTP core over WinINet, in its blocking form. Each exchange holds its own
// internet, connection and request handles; WinINet keeps the connections of
// the process in its own pool, so a channel has nothing of its own to hold.
// WinINet follows redirects itself (never from https to http) and reports its
// failures with codes that share their numbers with WinHTTP's (ERROR_INTERNET_*
// and ERROR_HTTP_* are the ERROR_WINHTTP_* of the same meaning).
#include "winhttp/http_core.h"

#include <wininet.h>

#include <algorithm>

namespace kxhttp {
namespace {

constexpr DWORD kConnectTimeoutMs = 60 * 1000;
constexpr DWORD kStallTimeoutMs = 30 * 1000;

std::wstring WideOf(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

void CloseIfOpen(HINTERNET* handle) {
  if (*handle) InternetCloseHandle(*handle);
  *handle = nullptr;
}

// The head of the response as WinINet holds it: the status line first, then
// the header lines, without line ends.
std::vector<std::string> HeadLinesOf(HINTERNET request) {
  DWORD size = 0;
  HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
  std::string raw(size, '\0');
  std::vector<std::string> lines;
  if (size == 0 || !HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, &raw[0], &size, nullptr))
    return lines;
  raw.resize(size);
  size_t begin = 0;
  while (begin < raw.size()) {
    size_t end = raw.find("\r\n", begin);
    if (end == std::string::npos) end = raw.size();
    if (end > begin) lines.push_back(raw.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

}  // namespace

struct HttpChannel::Impl {};

HttpChannel::HttpChannel() : impl_(new Impl) {}

HttpChannel::~HttpChannel() = default;

struct HttpExchange::Impl {
  std::shared_ptr<HttpChannel> channel;
  HINTERNET internet = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  bool body_announced = false;  // sent with HttpSendRequestEx; HttpEndRequest ends it
  bool method_head = false;     // a HEAD answer has no body, whatever its length says
  bool head_received = false;
  long status = 0;
  // The announced body length (-1: none) and the bytes read so far: WinINet
  // reports a body cut short by the peer as its end, so the core checks it.
  long long content_length = -1;
  unsigned long long received = 0;
  std::vector<std::string> head_lines;

  // True when the body has ended before its announced length.
  bool CutShort() const {
    return content_length >= 0 && received < static_cast<unsigned long long>(content_length) &&
           !method_head && status != 204 && status != 304;
  }

  ~Impl() {
    CloseIfOpen(&request);
    CloseIfOpen(&connection);
    CloseIfOpen(&internet);
  }
};

HttpExchange::HttpExchange(std::shared_ptr<HttpChannel> channel) : impl_(new Impl) {
  impl_->channel = std::move(channel);
}

HttpExchange::~HttpExchange() = default;

bool HttpExchange::Send(const HttpRequestOptions& options, uint64_t body_length) {
  auto fail = [this](DWORD code) {
    error_ = code;
    return false;
  };
  if (!ValidateTarget(options.url)) return fail(ERROR_INTERNET_INVALID_URL);
  std::string header_block;
  for (const std::string& line : options.header_lines) {
    if (!ValidateHeaderLine(line)) return fail(ERROR_HTTP_INVALID_HEADER);
    header_block += line + "\r\n";
  }
  // The announced length travels in a DWORD.
  if (body_length > 0xFFFFFFFFull) return fail(ERROR_INVALID_PARAMETER);

  std::wstring url = WideOf(options.url);
  wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH] = {};
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH;
  parts.dwUrlPathLength = 1;  // pointers into `url`
  parts.dwExtraInfoLength = 1;
  parts.dwSchemeLength = 1;
  if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return fail(ERROR_INTERNET_INVALID_URL);
  bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (!secure && parts.nScheme != INTERNET_SCHEME_HTTP)
    return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  std::wstring target(parts.lpszUrlPath ? parts.lpszUrlPath : L"/");
  if (target.empty()) target = L"/";

  Impl& d = *impl_;
  d.method_head = options.method == "HEAD";
  std::wstring agent = WideOf(options.user_agent);
  d.internet = InternetOpenW(agent.empty() ? nullptr : agent.c_str(),
                             options.use_proxy_environment ? INTERNET_OPEN_TYPE_PRECONFIG
                                                           : INTERNET_OPEN_TYPE_DIRECT,
                             nullptr, nullptr, 0);
  if (!d.internet) return fail(GetLastError());
  DWORD connect_timeout = kConnectTimeoutMs, stall_timeout = kStallTimeoutMs;
  InternetSetOptionW(d.internet, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_timeout,
                     sizeof(connect_timeout));
  InternetSetOptionW(d.internet, INTERNET_OPTION_SEND_TIMEOUT, &stall_timeout,
                     sizeof(stall_timeout));
  InternetSetOptionW(d.internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall_timeout,
                     sizeof(stall_timeout));
  d.connection = InternetConnectW(d.internet, host, parts.nPort, nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, 0, 0);
  if (!d.connection) return fail(GetLastError());

  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
  if (secure) flags |= INTERNET_FLAG_SECURE;
  if (!options.follow_redirects) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  std::wstring method = WideOf(options.method);
  d.request = HttpOpenRequestW(d.connection, method.c_str(), target.c_str(),
                               options.http10 ? L"HTTP/1.0" : L"HTTP/1.1", nullptr, nullptr,
                               flags, 0);
  if (!d.request) return fail(GetLastError());
  if (!header_block.empty() &&
      !HttpAddRequestHeadersA(d.request, header_block.c_str(),
                              static_cast<DWORD>(header_block.size()),
                              HTTP_ADDREQ_FLAG_ADD))
    return fail(GetLastError());

  bool has_body = body_length > 0 || options.method == "POST" || options.method == "PUT";
  if (has_body) {
    INTERNET_BUFFERSW buffers = {};
    buffers.dwStructSize = sizeof(buffers);
    buffers.dwBufferTotal = static_cast<DWORD>(body_length);
    if (!HttpSendRequestExW(d.request, &buffers, nullptr, 0, 0)) return fail(GetLastError());
    d.body_announced = true;
    return true;
  }
  if (!HttpSendRequestW(d.request, nullptr, 0, nullptr, 0)) return fail(GetLastError());
  return ReceiveHead();
}

bool HttpExchange::WriteBody(const void* data, size_t size) {
  if (!impl_->request || !impl_->body_announced) {
    error_ = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    DWORD written = 0;
    if (!InternetWriteFile(impl_->request, p, chunk, &written)) {
      error_ = GetLastError();
      return false;
    }
    p += written;
    size -= written;
  }
  return true;
}

bool HttpExchange::ReceiveHead() {
  Impl& d = *impl_;
  if (d.head_received) return true;
  if (!d.request) {
    error_ = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    return false;
  }
  if (d.body_announced && !HttpEndRequestW(d.request, nullptr, 0, 0)) {
    error_ = GetLastError();
    return false;
  }
  DWORD status = 0, size = sizeof(status);
  if (!HttpQueryInfoW(d.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      nullptr)) {
    error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return false;
  }
  d.status = static_cast<long>(status);
  d.head_lines = HeadLinesOf(d.request);
  d.head_received = true;
  std::string length;
  if (FindHeader("Content-Length", &length) && !length.empty() &&
      length.find_first_not_of("0123456789") == std::string::npos)
    d.content_length = std::stoll(length);
  return true;
}

bool HttpExchange::Available(size_t* count) {
  if (!ReceiveHead()) return false;
  DWORD available = 0;
  if (!InternetQueryDataAvailable(impl_->request, &available, 0, 0)) {
    error_ = GetLastError();
    return false;
  }
  if (available == 0 && impl_->CutShort()) {
    error_ = ERROR_INTERNET_CONNECTION_ABORTED;
    return false;
  }
  *count = available;
  return true;
}

bool HttpExchange::Read(void* data, size_t size, size_t* count) {
  if (!ReceiveHead()) return false;
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0x40000000u));
  DWORD read = 0;
  if (!InternetReadFile(impl_->request, data, chunk, &read)) {
    error_ = GetLastError();
    return false;
  }
  impl_->received += read;
  if (read == 0 && size > 0 && impl_->CutShort()) {
    error_ = ERROR_INTERNET_CONNECTION_ABORTED;
    return false;
  }
  *count = read;
  return true;
}


long HttpExchange::status() const { return impl_->status; }

bool HttpExchange::FindHeader(const std::string& name, std::string* value) const {
  // WinINet answers a custom query with the first line of that name; later
  // ones come with the index, so the last one found is the answer.
  if (!impl_->request || !impl_->head_received) return false;
  bool found = false;
  for (DWORD index = 0;;) {
    std::string buffer = name;
    buffer.resize(std::max<size_t>(name.size() + 1, 256));
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD asked = index;
    if (!HttpQueryInfoA(impl_->request, HTTP_QUERY_CUSTOM, &buffer[0], &size, &index)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
      buffer = name;
      buffer.resize(size + 1);
      index = asked;
      if (!HttpQueryInfoA(impl_->request, HTTP_QUERY_CUSTOM, &buffer[0], &size, &index)) break;
    }
    buffer.resize(size);
    *value = buffer;
    found = true;
    if (index == asked) break;  // no further line of that name
  }
  return found;
}

const std::vector<std::string>& HttpExchange::head_lines() const { return impl_->head_lines; }

}  // namespace kxhttp
