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
constexpr int kMaxRedirects = 10;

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

// The value of the last header line `name` (lower case) of `lines`, without
// surrounding white space; line 0 is the status line.
bool FindHeaderIn(const std::vector<std::string>& lines, const std::string& name,
                  std::string* value) {
  for (size_t i = lines.size(); i-- > 1;) {
    size_t colon = lines[i].find(':');
    if (colon != std::string::npos && HeaderName(lines[i]) == name) {
      *value = Trim(lines[i].substr(colon + 1));
      return true;
    }
  }
  return false;
}

// `location` (absolute or relative) resolved against `base`; false when it
// does not parse. Schemes libcurl does not speak are resolved too, so that
// the caller can refuse them.
bool ResolveUrl(const std::string& base, const std::string& location, std::string* out) {
  CURLU* url = curl_url();
  if (!url) return false;
  char* text = nullptr;
  bool ok = curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
            curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                CURLUE_OK &&
            curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK;
  if (ok) *out = text;
  curl_free(text);
  curl_url_cleanup(url);
  return ok;
}

// scheme://host:port of an http(s) URL (the port always written).
std::string Origin(const std::string& url_text) {
  CURLU* url = curl_url();
  if (!url) return std::string();
  std::string origin;
  if (curl_url_set(url, CURLUPART_URL, url_text.c_str(), 0) == CURLUE_OK) {
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* text = nullptr;
      if (curl_url_get(url, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) origin += text;
      origin += '|';
      curl_free(text);
    }
  }
  curl_url_cleanup(url);
  return LowerAscii(origin);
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

  // The request on the wire now (its URL and method change with redirects).
  HttpRequestOptions options;
  uint64_t body_length = 0;
  int redirects = 0;             // redirects followed or handed back so far
  bool resend_pending = false;   // a 307/308 asks for the body again
  HttpRequestOptions resend_options;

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
  bool head_complete = false;  // a final (non-1xx) head has ended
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
      // The end of a head; a 1xx head is not the final one, but the latest
      // complete head answers header queries.
      self->final_head = self->head_lines;
      if (!self->head_lines.empty() && self->head_lines[0].compare(0, 5, "HTTP/") == 0) {
        size_t space = self->head_lines[0].find(' ');
        bool interim = space != std::string::npos && space + 1 < self->head_lines[0].size() &&
                       self->head_lines[0][space + 1] == '1';
        if (!interim) self->head_complete = true;
      }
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

  // Creates the easy handle for `options` with `body_length` body bytes to
  // come through WriteBody and puts it on the multi handle. Redirects are not
  // left to libcurl: FollowRedirect decides them, so that a redirect that is
  // not followed delivers its own body and a 307/308 can send the body again.
  bool Start(DWORD* error) {
    const HttpRequestOptions& o = options;
    if (!channel->impl()->multi || !(easy = curl_easy_init())) {
      *error = ERROR_NOT_ENOUGH_MEMORY;
      return false;
    }
    CURL* e = easy;
    bool secure = o.url.compare(0, 8, "https://") == 0;
    curl_easy_setopt(e, CURLOPT_URL, o.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // No signal handling of libcurl's own: the host's handlers stay as they
    // are (libcurl sends with MSG_NOSIGNAL and resolves names on a thread).
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     o.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kNetworkChunk);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
    if (!o.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, o.user_agent.c_str());
    if (!o.use_proxy_environment) curl_easy_setopt(e, CURLOPT_PROXY, "");
    // A proxy's answer to CONNECT is not the server's head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (secure) {
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
      const char* bundle = std::getenv("KX_CA_BUNDLE");
      if (bundle && *bundle) curl_easy_setopt(e, CURLOPT_CAINFO, bundle);
    }

    // Header lines: the caller's, in order; then switch off what libcurl
    // would add of its own accord.
    bool has_accept = false, has_content_type = false, has_expect = false;
    for (const std::string& line : o.header_lines) {
      std::string name = HeaderName(line);
      has_accept |= name == "accept";
      has_content_type |= name == "content-type";
      has_expect |= name == "expect";
      headers = curl_slist_append(headers, line.c_str());
    }
    if (!has_accept) headers = curl_slist_append(headers, "Accept:");
    if (!has_expect) headers = curl_slist_append(headers, "Expect:");
    const std::string& method = o.method;
    bool has_body = body_length > 0 || method == "POST" || method == "PUT";
    if (has_body && !has_content_type) headers = curl_slist_append(headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

    if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (has_body) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_length));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::OnRead);
      curl_easy_setopt(e, CURLOPT_READDATA, this);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::OnSeek);
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    body_left = body_length;
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);

    if (curl_multi_add_handle(channel->impl()->multi, e) != CURLM_OK) {
      *error = ERROR_WINHTTP_INTERNAL_ERROR;
      return false;
    }
    added = true;
    return true;
  }

  // Drops the easy handle and everything of its response.
  void Teardown() {
    if (easy) {
      if (added) curl_multi_remove_handle(channel->impl()->multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
    easy = nullptr;
    headers = nullptr;
    added = done = false;
    result = CURLE_OK;
    body_left = 0;
    pending = nullptr;
    pending_size = 0;
    send_paused = upload_started = false;
    buffer.clear();
    begin = 0;
    receive_paused = body_started = head_complete = false;
    head_lines.clear();
    final_head.clear();
  }

  enum class Redirect { kAnswer, kFollowed, kResend, kFailed };

  // Decides what the final head of the current request asks for. A redirect
  // is followed to http or https only, never from https to http (as WinHTTP,
  // such a change of scheme fails with ERROR_WINHTTP_REDIRECT_FAILED), at
  // most kMaxRedirects times. 301/302 turn a POST into a GET and 303 anything but HEAD; the
  // others keep the method, so a request with a body hands it back to the
  // caller (kResend) to be sent again. Authorization and Cookie lines do not
  // travel to another origin.
  Redirect FollowRedirect(DWORD* error) {
    if (!options.follow_redirects) return Redirect::kAnswer;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308)
      return Redirect::kAnswer;
    std::string location, next;
    if (!FindHeaderIn(final_head, "location", &location) || location.empty() ||
        !ResolveUrl(options.url, location, &next))
      return Redirect::kAnswer;
    bool next_secure = next.compare(0, 8, "https://") == 0;
    bool next_plain = next.compare(0, 7, "http://") == 0;
    bool from_secure = options.url.compare(0, 8, "https://") == 0;
    if ((!next_secure && !next_plain) || (from_secure && !next_secure) ||
        redirects >= kMaxRedirects) {
      *error = ERROR_WINHTTP_REDIRECT_FAILED;
      return Redirect::kFailed;
    }
    ++redirects;
    HttpRequestOptions redirected = options;
    redirected.url = next;
    if (Origin(options.url) != Origin(next)) {
      auto& lines = redirected.header_lines;
      lines.erase(std::remove_if(lines.begin(), lines.end(),
                                 [](const std::string& line) {
                                   std::string name = HeaderName(line);
                                   return name == "authorization" || name == "cookie";
                                 }),
                  lines.end());
    }
    const std::string& method = options.method;
    bool to_get = (code == 303 && method != "HEAD") ||
                  ((code == 301 || code == 302) && method == "POST");
    if (to_get) redirected.method = "GET";
    bool keeps_body = !to_get && body_length > 0;
    Teardown();
    if (keeps_body) {
      resend_options = redirected;
      resend_pending = true;
      *error = ERROR_WINHTTP_RESEND_REQUEST;
      return Redirect::kResend;
    }
    options = redirected;
    body_length = 0;
    return Start(error) ? Redirect::kFollowed : Redirect::kFailed;
  }

  // Waits for the final head of the request, following redirects. False
  // with *error when no final head came, a redirect failed or the body must
  // be sent again (ERROR_WINHTTP_RESEND_REQUEST).
  bool AwaitFinalHead(DWORD* error) {
    for (;;) {
      if (!Drive([&] { return head_complete; })) {
        *error = ERROR_WINHTTP_INTERNAL_ERROR;
        return false;
      }
      if (!head_complete) {
        *error = MapCurlError(result != CURLE_OK ? result : CURLE_GOT_NOTHING);
        return false;
      }
      switch (FollowRedirect(error)) {
        case Redirect::kAnswer: return true;
        case Redirect::kFollowed: continue;
        case Redirect::kResend:
        case Redirect::kFailed: return false;
      }
    }
  }
};

HttpExchange::HttpExchange(std::shared_ptr<HttpChannel> channel) : impl_(new Impl) {
  GlobalInit();
  impl_->channel = std::move(channel);
}

HttpExchange::~HttpExchange() { impl_->Teardown(); }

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
  // After a 307/308 the same request goes to the new location.
  d.options = d.resend_pending ? d.resend_options : options;
  if (!d.resend_pending) d.redirects = 0;
  d.resend_pending = false;
  d.body_length = body_length;
  if (!d.Start(&error_)) return false;
  // With a body: connected once libcurl asks for body bytes (or the server
  // has answered already). Without one: once the final head has arrived.
  if (body_length == 0) return d.AwaitFinalHead(&error_);
  if (!d.Drive([&] { return d.upload_started || d.head_complete; })) {
    error_ = ERROR_WINHTTP_INTERNAL_ERROR;
    return false;
  }
  if (d.done && !d.head_complete && d.result != CURLE_OK) {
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
  // A server may answer before it has read the body (a 401, 404 or 405
  // page): that answer is the reply, and the rest of the body is not sent.
  bool ok = d.Drive([&] { return d.pending_size == 0 || d.head_complete; });
  bool all_sent = d.pending_size == 0;
  d.pending = nullptr;
  d.pending_size = 0;
  if (!ok) {
    error_ = ERROR_WINHTTP_INTERNAL_ERROR;
    return false;
  }
  if (!all_sent && d.head_complete) {
    d.body_left = 0;  // the upload ends here; the connection is not reused
    curl_easy_setopt(d.easy, CURLOPT_FORBID_REUSE, 1L);
    d.ResumeSend();
    return true;
  }
  if (!all_sent) {
    error_ = d.result != CURLE_OK ? MapCurlError(d.result) : ERROR_WINHTTP_CONNECTION_ERROR;
    return false;
  }
  return true;
}

bool HttpExchange::ReceiveHead() {
  Impl& d = *impl_;
  if (!d.easy || (d.body_left > 0 && !d.head_complete)) {
    error_ = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    return false;
  }
  return d.AwaitFinalHead(&error_);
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
  return FindHeaderIn(head_lines(), LowerAscii(name), value);
}

const std::vector<std::string>& HttpExchange::head_lines() const { return impl_->final_head; }

}  // namespace kxhttp
