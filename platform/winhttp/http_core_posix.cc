// The HTTP core over libcurl's multi interface. Each exchange is one easy
// handle on its channel's multi handle; the caller's blocking steps drive the
// multi handle until the condition of the step holds.
#include "winhttp/http_core.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kxkernel/win32/winhttp.h"

namespace kxhttp {
namespace {

constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallTimeoutSeconds = 30;
constexpr long kNetworkChunk = 256 * 1024;  // CURLOPT_BUFFERSIZE
constexpr int kPollMs = 100;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl results as the codes WinHTTP reports for the same failure.
DWORD MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_WINHTTP_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_WINHTTP_TIMEOUT;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_SEND_FAIL_REWIND: return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING: return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_WINHTTP_OPERATION_CANCELLED;
    default: return ERROR_WINHTTP_CONNECTION_ERROR;
  }
}

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string HeaderName(const std::string& line) {
  return LowerAscii(line.substr(0, line.find(':')));
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// ---- channel ----

struct HttpChannel::Impl {
  CURLM* multi = nullptr;
};

HttpChannel::HttpChannel() : impl_(new Impl) {
  GlobalInit();
  impl_->multi = curl_multi_init();
}

HttpChannel::~HttpChannel() {
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

// ---- exchange ----

struct HttpExchange::Impl {
  std::shared_ptr<HttpChannel> channel;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  bool added = false;     // easy handle is on the multi handle
  bool done = false;      // transfer finished (result in `result`)
  CURLcode result = CURLE_OK;

  // Upload side.
  uint64_t body_left = 0;          // announced bytes not yet handed over
  const char* pending = nullptr;   // bytes of the current WriteBody
  size_t pending_size = 0;
  bool send_paused = false;
  bool upload_started = false;     // the read callback was asked for bytes

  // Receive side: buffer_[begin_, buffer_.size()) are unread body bytes.
  std::string buffer;
  size_t begin = 0;
  bool receive_paused = false;
  bool body_started = false;
  std::vector<std::string> head_lines;
  std::vector<std::string> final_head;  // the head of the last complete response

  size_t buffered() const { return buffer.size() - begin; }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    Impl* self = static_cast<Impl*>(user);
    size_t n = size * count;
    self->body_started = true;
    if (self->begin > 0 && self->begin == self->buffer.size()) {
      self->buffer.clear();
      self->begin = 0;
    }
    if (self->buffered() > 0 && self->buffered() + n > kReceiveBufferSize) {
      self->receive_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->begin > 0 && self->buffer.size() + n > kReceiveBufferSize) {
      self->buffer.erase(0, self->begin);
      self->begin = 0;
    }
    self->buffer.append(data, n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    Impl* self = static_cast<Impl*>(user);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) self->head_lines.clear();
    if (line.empty()) {
      // The end of a head; a 1xx head or a redirect that is followed is not
      // the final one, but the latest complete head answers header queries.
      self->final_head = self->head_lines;
    } else {
      self->head_lines.push_back(line);
    }
    return n;
  }

  static size_t OnRead(char* out, size_t size, size_t count, void* user) {
    Impl* self = static_cast<Impl*>(user);
    self->upload_started = true;
    if (self->body_left == 0) return 0;
    if (self->pending_size == 0) {
      self->send_paused = true;
      return CURL_READFUNC_PAUSE;
    }
    size_t n = std::min(size * count, self->pending_size);
    std::memcpy(out, self->pending, n);
    self->pending += n;
    self->pending_size -= n;
    self->body_left -= n;
    return n;
  }

  static int OnSeek(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

  // Runs the transfer until ready() holds or the transfer ends. Returns
  // false only when the multi handle itself fails.
  template <typename Ready>
  bool Drive(Ready ready) {
    CURLM* multi = channel->impl()->multi;
    while (!ready() && !done) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
      Collect();
      if (ready() || done) break;
      if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) return false;
    }
    return true;
  }

  // One pass without waiting: takes in what the sockets have ready.
  void Pump() {
    int running = 0;
    curl_multi_perform(channel->impl()->multi, &running);
    Collect();
  }

  void Collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(channel->impl()->multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        done = true;
        result = message->data.result;
        // A redirect from https to http is not followed: the redirect
        // response itself is the answer (libcurl has dropped its body).
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        if (result == CURLE_UNSUPPORTED_PROTOCOL && code >= 300 && code < 400) {
          result = CURLE_OK;
        }
      }
    }
  }

  void ResumeReceive() {
    if (receive_paused && kReceiveBufferSize - buffered() >= static_cast<size_t>(kNetworkChunk)) {
      receive_paused = false;
      curl_easy_pause(easy, send_paused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
    }
  }

  void ResumeSend() {
    if (send_paused) {
      send_paused = false;
      curl_easy_pause(easy, receive_paused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
    }
  }
};

HttpExchange::HttpExchange(std::shared_ptr<HttpChannel> channel) : impl_(new Impl) {
  GlobalInit();
  impl_->channel = std::move(channel);
}

HttpExchange::~HttpExchange() {
  if (impl_->easy) {
    if (impl_->added) curl_multi_remove_handle(impl_->channel->impl()->multi, impl_->easy);
    curl_easy_cleanup(impl_->easy);
  }
  curl_slist_free_all(impl_->headers);
}

bool HttpExchange::Send(const HttpRequestOptions& options, uint64_t body_length) {
  Impl& d = *impl_;
  if (d.easy) {
    error_ = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    return false;
  }
  if (!ValidateTarget(options.url)) {
    error_ = ERROR_WINHTTP_INVALID_URL;
    return false;
  }
  for (const std::string& line : options.header_lines) {
    if (!ValidateHeaderLine(line)) {
      error_ = ERROR_WINHTTP_INVALID_HEADER;
      return false;
    }
  }
  if (!d.channel->impl()->multi || !(d.easy = curl_easy_init())) {
    error_ = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  CURL* e = d.easy;
  bool secure = options.url.compare(0, 8, "https://") == 0;
  curl_easy_setopt(e, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // No signal handling of libcurl's own: the host's handlers stay as they are
  // (libcurl sends with MSG_NOSIGNAL and resolves names on a thread).
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   options.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kNetworkChunk);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
  if (!options.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.use_proxy_environment) curl_easy_setopt(e, CURLOPT_PROXY, "");
  if (options.follow_redirects) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  }
  if (secure) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* bundle = std::getenv("KX_CA_BUNDLE");
    if (bundle && *bundle) curl_easy_setopt(e, CURLOPT_CAINFO, bundle);
  }

  // Header lines: the caller's, in order; then switch off what libcurl would
  // add of its own accord.
  bool has_accept = false, has_content_type = false, has_expect = false;
  for (const std::string& line : options.header_lines) {
    std::string name = HeaderName(line);
    has_accept |= name == "accept";
    has_content_type |= name == "content-type";
    has_expect |= name == "expect";
    d.headers = curl_slist_append(d.headers, line.c_str());
  }
  if (!has_accept) d.headers = curl_slist_append(d.headers, "Accept:");
  if (!has_expect) d.headers = curl_slist_append(d.headers, "Expect:");
  const std::string& method = options.method;
  bool has_body = body_length > 0 || method == "POST" || method == "PUT";
  if (has_body && !has_content_type) d.headers = curl_slist_append(d.headers, "Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, d.headers);

  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_length));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, &d);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::OnSeek);
    // A redirect of a POST keeps the method libcurl's way only for 307/308
    // (which then fails, the body being gone); 301-303 turn into GET.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  d.body_left = body_length;
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &d);

  if (curl_multi_add_handle(d.channel->impl()->multi, e) != CURLM_OK) {
    error_ = ERROR_WINHTTP_INTERNAL_ERROR;
    return false;
  }
  d.added = true;
  // With a body: connected once libcurl asks for body bytes. Without one:
  // once the response has started.
  bool ok = body_length > 0 ? d.Drive([&] { return d.upload_started; })
                            : d.Drive([&] { return d.body_started; });
  if (!ok) {
    error_ = ERROR_WINHTTP_INTERNAL_ERROR;
    return false;
  }
  if (d.done && d.result != CURLE_OK && d.final_head.empty()) {
    error_ = MapCurlError(d.result);
    return false;
  }
  return true;
}

bool HttpExchange::WriteBody(const void* data, size_t size) {
  Impl& d = *impl_;
  if (!d.easy || size > d.body_left) {
    error_ = !d.easy ? ERROR_WINHTTP_INCORRECT_HANDLE_STATE : ERROR_INVALID_PARAMETER;
    return false;
  }
  d.pending = static_cast<const char*>(data);
  d.pending_size = size;
  d.ResumeSend();
  bool ok = d.Drive([&] { return d.pending_size == 0; });
  bool all_sent = d.pending_size == 0;
  d.pending = nullptr;
  d.pending_size = 0;
  if (!ok) {
    error_ = ERROR_WINHTTP_INTERNAL_ERROR;
    return false;
  }
  if (!all_sent) {
    error_ = d.result != CURLE_OK ? MapCurlError(d.result) : ERROR_WINHTTP_CONNECTION_ERROR;
    return false;
  }
  return true;
}

bool HttpExchange::ReceiveHead() {
  Impl& d = *impl_;
  if (!d.easy || d.body_left > 0) {
    error_ = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    return false;
  }
  if (!d.Drive([&] { return d.body_started; })) {
    error_ = ERROR_WINHTTP_INTERNAL_ERROR;
    return false;
  }
  if (d.done && d.result != CURLE_OK && d.final_head.empty()) {
    error_ = MapCurlError(d.result);
    return false;
  }
  return true;
}

bool HttpExchange::Available(size_t* count) {
  Impl& d = *impl_;
  if (!d.easy) {
    error_ = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    return false;
  }
  if (d.buffered() == 0) {
    d.ResumeReceive();
    if (!d.Drive([&] { return d.buffered() > 0; })) {
      error_ = ERROR_WINHTTP_INTERNAL_ERROR;
      return false;
    }
  }
  // Take in what has arrived meanwhile, as long as there is room.
  if (!d.done && !d.receive_paused) d.Pump();
  if (d.buffered() == 0 && d.done && d.result != CURLE_OK) {
    error_ = MapCurlError(d.result);
    return false;
  }
  *count = d.buffered();
  return true;
}

bool HttpExchange::Read(void* data, size_t size, size_t* count) {
  Impl& d = *impl_;
  if (!d.easy) {
    error_ = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    return false;
  }
  if (d.buffered() == 0 && size > 0) {
    d.ResumeReceive();
    if (!d.Drive([&] { return d.buffered() > 0; })) {
      error_ = ERROR_WINHTTP_INTERNAL_ERROR;
      return false;
    }
    if (d.buffered() == 0 && d.done && d.result != CURLE_OK) {
      error_ = MapCurlError(d.result);
      return false;
    }
  }
  size_t n = std::min(size, d.buffered());
  if (n > 0) std::memcpy(data, d.buffer.data() + d.begin, n);
  d.begin += n;
  if (d.begin == d.buffer.size()) {
    d.buffer.clear();
    d.begin = 0;
  }
  d.ResumeReceive();
  *count = n;
  return true;
}

long HttpExchange::status() const {
  long code = 0;
  if (impl_->easy) curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool HttpExchange::FindHeader(const std::string& name, std::string* value) const {
  std::string wanted = LowerAscii(name);
  const std::vector<std::string>& lines = head_lines();
  for (size_t i = lines.size(); i-- > 1;) {  // line 0 is the status line
    if (HeaderName(lines[i]) == wanted && lines[i].find(':') != std::string::npos) {
      *value = Trim(lines[i].substr(lines[i].find(':') + 1));
      return true;
    }
  }
  return false;
}

const std::vector<std::string>& HttpExchange::head_lines() const { return impl_->final_head; }

}  // namespace kxhttp
