// The HTTP core of the platform layer: one HTTP/1.x exchange at a time per
// HttpExchange, streamed through libcurl's multi interface. Both the WinHTTP
// subset (platform/winhttp) and the WinINet classes (platform/wininet) sit on
// it; nothing above platform/ includes this header.
//
// Contract:
// - An HttpChannel stands for a connection handle: it owns the connection
//   cache, so exchanges opened one after another on the same channel reuse an
//   open connection. A channel is shared by its exchanges (shared_ptr), so
//   either side may be destroyed first.
// - HttpExchange runs one request: Send (connect, TLS, request head), then
//   WriteBody for the announced body bytes, ReceiveHead, then Available/Read
//   until Available reports 0. Every step blocks the calling thread; no thread
//   is started. Each step returns false on failure and leaves the code that
//   WinHTTP would report (ERROR_WINHTTP_*) in error(); outputs are untouched on
//   failure.
// - Wire rules: HTTP/1.1 unless http10; exactly these header lines
//   (the caller's lines in their order, plus Host, User-Agent when
//   user_agent is not empty, Content-Length when a body is announced);
//   no Accept line, no Accept-Encoding, no Expect: 100-continue, no Content-
//   Type of the transport's own; bodies are never decompressed (transfer
//   chunking is decoded).
// - Proxy: use_proxy_environment true follows http_proxy, https_proxy,
//   all_proxy and no_proxy; false connects directly.
// - TLS: https URLs verify the peer and its host name; the CA file comes from
//   KX_CA_BUNDLE when set (read at Send), else the system's store.
// - Redirects (when follow_redirects) at most 10, then
//   ERROR_WINHTTP_REDIRECT_FAILED; one to a scheme other than http/https or
//   from https to http fails the same way (WinHTTP's rule for a change of
//   scheme). 301/302 turn POST into GET, 303 everything but HEAD. A
//   307/308 to a request with a body makes ReceiveHead fail with
//   ERROR_WINHTTP_RESEND_REQUEST; Send and WriteBody on the same exchange
//   then send the request again to the new location.
// - An answer that arrives before the body is sent whole ends WriteBody with
//   success; the rest of the body is dropped and the connection not reused.
// - Time-outs: 60 s to connect, 30 s without any progress while sending or
//   receiving.
// - Receive buffer: body bytes wait in a buffer of at most kReceiveBufferSize
//   bytes (plus one network chunk when a chunk is larger than the free room
//   of an empty buffer); when it is full the connection is paused until Read
//   makes room, so memory does not grow with the response.
// - Refusal: ValidateHeaderLine / ValidateTarget / ValidateHost tell the
//   layers above whether a value may reach the wire; Send itself refuses a
//   request whose URL or header lines hold a control character
//   (ERROR_WINHTTP_INVALID_HEADER / ERROR_WINHTTP_INVALID_URL) before any
//   connection is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kxkernel/win32/types.h"

namespace kxhttp {

// Bytes a response may have waiting in an exchange before the connection is
// paused.
constexpr size_t kReceiveBufferSize = 1 << 20;

// What to request. All texts are UTF-8 bytes.
struct HttpRequestOptions {
  std::string method = "GET";  // GET, POST, HEAD or any other token
  std::string url;             // absolute http:// or https:// URL (see ComposeUrl)
  bool http10 = false;         // HTTP/1.0 instead of HTTP/1.1
  std::string user_agent;      // empty: no User-Agent line
  bool use_proxy_environment = true;
  bool follow_redirects = true;
  std::vector<std::string> header_lines;  // "Name: value", without line ends
};

// A connection handle's state: the connection cache its exchanges share.
class HttpChannel {
 public:
  HttpChannel();
  ~HttpChannel();
  HttpChannel(const HttpChannel&) = delete;
  HttpChannel& operator=(const HttpChannel&) = delete;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

class HttpExchange {
 public:
  explicit HttpExchange(std::shared_ptr<HttpChannel> channel);
  ~HttpExchange();  // abandons a running exchange
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Connects and sends the head. body_length bytes are to follow through
  // WriteBody. Without a body it returns once the response head has arrived.
  bool Send(const HttpRequestOptions& options, uint64_t body_length);
  // Hands `size` body bytes to the connection; returns when all are sent on.
  bool WriteBody(const void* data, size_t size);
  // Waits until the final response head has arrived (after redirects).
  bool ReceiveHead();
  // Blocks until at least one body byte is buffered or the body has ended;
  // then takes in whatever the connection has ready and sets *count to the
  // bytes buffered (0: the body ended). Buffered bytes are reported before a
  // failure of the connection is.
  bool Available(size_t* count);
  // Copies up to `size` buffered bytes (waiting for some when none are
  // buffered); *count 0 at the end of the body.
  bool Read(void* data, size_t size, size_t* count);

  // Response of the final request (after redirects); valid after ReceiveHead.
  long status() const;
  // The value of the last header line `name` (case-insensitive) of the final
  // response, without surrounding white space; false when absent.
  bool FindHeader(const std::string& name, std::string* value) const;
  // Every header line of the final response (status line first), as received.
  const std::vector<std::string>& head_lines() const;

  DWORD error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DWORD error_ = 0;
};

// True when `line` is "Name: value" with a token name and a value free of
// control characters (horizontal tab allowed).
bool ValidateHeaderLine(const std::string& line);
// True when the request target holds no control character (C0 or DEL).
bool ValidateTarget(const std::string& target);
// True when the host is not empty and holds no control character, space or
// one of / ? # @ (a bracketed IPv6 literal is a host).
bool ValidateHost(const std::string& host);
// The request target as it goes on the wire: control characters, spaces, '#'
// and bytes from 0x80 up percent-escaped (upper-case hex), everything else,
// '%' included, kept.
// An empty target becomes "/"; a target starting with '?' gets a '/' first.
std::string EscapeTarget(const std::string& utf8_target);
// scheme://host[:port]target with the host bracketed when it is an IPv6
// literal, the port left out when it is the scheme's default, and the target
// escaped by EscapeTarget.
std::string ComposeUrl(bool secure, const std::string& host, uint16_t port,
                       const std::string& utf8_target);

}  // namespace kxhttp
