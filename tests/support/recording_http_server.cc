/*
 * Runs an HTTP server whose accept loop gives each connection a thread, where requests are cut
 * from a byte buffer, matched to a script, recorded and answered. Scripts and recorded requests
 * are shared under mutex_, the thread list under threads_mutex_. Start must succeed before the
 * port and URL are of use. Stop raises stopping_, which the loops check between short waits, and
 * joins the accept thread before the connection threads, so the list can no longer grow while it
 * is emptied.
 */
#include "support/recording_http_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "support/loopback_socket.h"

namespace kxtest {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string StatusHead(int status, const std::vector<std::string>& header_lines) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  for (const std::string& line : header_lines) head += line + "\r\n";
  return head;
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::method() const {
  return request_line.substr(0, request_line.find(' '));
}

// Takes what lies between the first and the last space: in "POST /a HTTP/1.1" these are at 4 and
// 7, giving "/a". With a single space the rest of the line is the target.
std::string RecordedRequest::target() const {
  size_t first = request_line.find(' ');
  if (first == std::string::npos) return std::string();
  size_t last = request_line.rfind(' ');
  if (last <= first) return request_line.substr(first + 1);
  return request_line.substr(first + 1, last - first - 1);
}

std::string RecordedRequest::Header(const std::string& name) const {
  std::string wanted = Lower(name);
  for (const std::string& line : header_lines) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || Lower(line.substr(0, colon)) != wanted) continue;
    size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return std::string();
}

// Tells a header with an empty value from an absent one; Header returns an empty string for both.
bool RecordedRequest::HasHeader(const std::string& name) const {
  std::string wanted = Lower(name);
  for (const std::string& line : header_lines) {
    if (Lower(line.substr(0, line.find(':'))) == wanted) return true;
  }
  return false;
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const std::string& line : header_lines) names.push_back(line.substr(0, line.find(':')));
  return names;
}

// ---- ScriptedResponse ----

ScriptedResponse ScriptedResponse::Fixed(int status, const std::string& body,
                                         const std::vector<std::string>& header_lines) {
  ScriptedResponse response;
  std::vector<std::string> lines = header_lines;
  lines.push_back("Content-Length: " + std::to_string(body.size()));
  response.head = StatusHead(status, lines) + "\r\n";
  if (!body.empty()) response.body.push_back({body, 0, 0});
  return response;
}

ScriptedResponse ScriptedResponse::Chunked(int status, const std::vector<std::string>& chunks,
                                           int pause_ms) {
  ScriptedResponse response;
  response.head = StatusHead(status, {"Transfer-Encoding: chunked"}) + "\r\n";
  char size[32];
  for (size_t i = 0; i < chunks.size(); ++i) {
    // The size line is hexadecimal: a chunk of 26 bytes is sent as "1a", CR LF, the bytes, CR LF.
    std::snprintf(size, sizeof size, "%zx\r\n", chunks[i].size());
    response.body.push_back({size + chunks[i] + "\r\n", i == 0 ? 0 : pause_ms, 0});
  }
  response.body.push_back({"0\r\n\r\n", chunks.empty() ? 0 : pause_ms, 0});
  return response;
}

// With 100 announced and 3 bytes sent, the client is still waiting for 97 when the connection
// ends. The cut comes from `ending`: kKeepAlive would leave the connection open instead.
ScriptedResponse ScriptedResponse::CutShort(uint64_t announced, const std::string& sent,
                                            Ending ending) {
  ScriptedResponse response;
  response.head = StatusHead(200, {"Content-Length: " + std::to_string(announced)}) + "\r\n";
  response.body.push_back({sent, 0, 0});
  // Let the bytes leave before the connection goes away.
  response.body.push_back({std::string(), 200, 0});
  response.ending = ending;
  return response;
}

ScriptedResponse ScriptedResponse::Generated(uint64_t size) {
  ScriptedResponse response;
  response.head = StatusHead(200, {"Content-Length: " + std::to_string(size)}) + "\r\n";
  // A piece with `generated` 0 means literal bytes, so size 0 adds no piece.
  if (size > 0) response.body.push_back({std::string(), 0, size});
  return response;
}

// ---- Connection ----

RecordingHttpServer::Connection::~Connection() {
  if (fd_ >= 0) net::Close(fd_);
}

long RecordingHttpServer::Connection::Read(char* buffer, size_t size, int timeout_ms,
                                           bool* timed_out) {
  *timed_out = false;
  int ready = net::WaitReadable(fd_, timeout_ms);
  if (ready == 0) {
    *timed_out = true;
    return 0;
  }
  if (ready < 0) return -1;
  return net::Receive(fd_, buffer, size);
}

bool RecordingHttpServer::Connection::Write(const char* data, size_t size) {
  return net::SendAll(fd_, data, size);
}

void RecordingHttpServer::Connection::SetResetOnClose() { net::ResetOnClose(fd_); }

// ---- RecordingHttpServer ----

RecordingHttpServer::RecordingHttpServer() = default;

RecordingHttpServer::~RecordingHttpServer() { Stop(); }

bool RecordingHttpServer::Start(const std::string& address) {
  // A running server refuses a second Start; Stop sets listen_fd_ back to -1 and so allows a new
  // one.
  if (listen_fd_ >= 0) return false;
  uint16_t port = 0;
  int fd = net::ListenLoopback(address, &port);
  if (fd < 0) return false;
  port_ = port;
  address_ = address;
  // listen_fd_ and stopping_ must be set before the thread starts, because AcceptLoop reads both
  // at once and would end immediately on a stopping_ left true by an earlier Stop.
  listen_fd_ = fd;
  stopping_ = false;
  accept_thread_ = std::thread(&RecordingHttpServer::AcceptLoop, this);
  return true;
}

void RecordingHttpServer::Stop() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  // The listener is closed only after this join, since AcceptLoop still polls it until then.
  if (accept_thread_.joinable()) accept_thread_.join();
  net::Close(listen_fd_);
  listen_fd_ = -1;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    threads.swap(connection_threads_);
  }
  // Joined outside the lock. A thread in a scripted pause sleeps it out before it looks at
  // stopping_, so long delays also delay Stop.
  for (std::thread& t : threads) t.join();
}

std::string RecordingHttpServer::base_url() const {
  std::string host = address_.find(':') != std::string::npos ? "[" + address_ + "]" : address_;
  return std::string(scheme()) + "://" + host + ":" + std::to_string(port_);
}

void RecordingHttpServer::Script(const std::string& path, const ScriptedResponse& response) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier script for the path; a request already looked up keeps its own copy.
  scripts_[path] = response;
}

std::vector<RecordedRequest> RecordingHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

RecordedRequest RecordingHttpServer::last_request() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.empty() ? RecordedRequest() : requests_.back();
}

bool RecordingHttpServer::WaitForRequests(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before waiting, so requests recorded earlier count too, unless
  // ClearRequests removed them.
  return recorded_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return requests_.size() >= n; });
}

void RecordingHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

std::unique_ptr<RecordingHttpServer::Connection> RecordingHttpServer::Wrap(int fd) {
  return std::make_unique<Connection>(fd);
}

void RecordingHttpServer::AcceptLoop() {
  while (!stopping_) {
    // The 50 ms bound is how soon stopping_ is noticed when nobody connects. Time-outs and errors
    // both go round again.
    if (net::WaitReadable(listen_fd_, 50) <= 0) continue;
    int fd = net::Accept(listen_fd_);
    if (fd < 0) continue;
    std::unique_ptr<Connection> connection = Wrap(fd);
    std::lock_guard<std::mutex> lock(threads_mutex_);
    // Ownership passes through the lambda as a raw pointer to Serve's unique_ptr, which closes the
    // socket when Serve returns. The finished thread stays in the list until Stop joins it.
    connection_threads_.emplace_back(
        [this, c = connection.release()]() { Serve(std::unique_ptr<Connection>(c)); });
  }
}

ScriptedResponse RecordingHttpServer::Lookup(const std::string& target) const {
  // "/up.aspx?id=7" is looked up as "/up.aspx"; without a '?' the whole target is the path.
  std::string path = target.substr(0, target.find('?'));
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = scripts_.find(path);
  if (it == scripts_.end()) it = scripts_.find("*");
  if (it != scripts_.end()) return it->second;
  return ScriptedResponse::Fixed(200, "ok");
}

void RecordingHttpServer::Serve(std::unique_ptr<Connection> connection) {
  if (!connection->Handshake()) return;
  // Bytes received but not yet consumed. What follows the current request stays here, so a
  // pipelined request is parsed without another read.
  std::string pending;
  char buffer[65536];
  auto last_activity = std::chrono::steady_clock::now();
  // Appends at least one byte to `pending` or reports the end. It reads in 50 ms slices to notice
  // stopping_, and each read that brings bytes restarts the idle clock.
  auto fill = [&]() -> bool {  // false: connection over
    for (;;) {
      if (stopping_) return false;
      if (std::chrono::steady_clock::now() - last_activity >
          std::chrono::milliseconds(kIdleTimeoutMs))
        return false;
      bool timed_out = false;
      long n = connection->Read(buffer, sizeof buffer, 50, &timed_out);
      if (timed_out) continue;
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
      last_activity = std::chrono::steady_clock::now();
      return true;
    }
  };
  for (;;) {
    size_t end;
    // The head may arrive over several reads, so the whole buffer is searched again after each
    // one.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return;
    }
    RecordedRequest request;
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    size_t line_end = head.find("\r\n");
    request.request_line = head.substr(0, line_end);
    // For "GET / HTTP/1.1" and one header, line_end is 14 and the header starts at 16. The next
    // search finds nothing, so substr takes the rest and the loop ends. A head without headers
    // skips the loop.
    while (line_end != std::string::npos) {
      size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      request.header_lines.push_back(head.substr(start, line_end - start));
    }
    // Looked up before the body is read, because answer_before_body decides whether to wait for
    // it.
    ScriptedResponse response = Lookup(request.target());
    std::string length_text = request.Header("Content-Length");
    // A length of 0 skips the wait below and makes the request count as complete.
    uint64_t length = length_text.empty() || response.answer_before_body
                          ? 0
                          : std::stoull(length_text);
    while (pending.size() < length) {
      // Breaks rather than returns, so that an upload cut off midway is still recorded with the
      // bytes that came.
      if (!fill()) break;
    }
    // With 10 announced and 4 received the body is those 4 and `complete` is false; with 25
    // pending it is the first 10, and 15 stay for the next request.
    request.body = pending.substr(0, static_cast<size_t>(std::min<uint64_t>(length, pending.size())));
    pending.erase(0, request.body.size());
    bool complete = request.body.size() == length;
    {
      // Recorded before the answer goes out, so a client that has its response finds the request
      // in requests(), and WaitForRequests can return while the answer is still delayed.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    recorded_.notify_all();
    if (!complete) return;
    if (!SendResponse(*connection, response, request.method() == "HEAD")) return;
    // Must come before the return, as the socket is closed when `connection` is destroyed there.
    if (response.ending == ScriptedResponse::Ending::kReset) connection->SetResetOnClose();
    if (response.ending != ScriptedResponse::Ending::kKeepAlive) return;
  }
}

bool RecordingHttpServer::SendResponse(Connection& connection, const ScriptedResponse& response,
                                       bool head_only) {
  SleepMs(response.delay_ms);
  if (!connection.Write(response.head.data(), response.head.size())) return false;
  // A HEAD answer keeps the scripted headers, Content-Length included, but sends no body and skips
  // the pauses of its pieces.
  if (head_only) return true;
  std::string block;
  for (const ScriptedResponse::Piece& piece : response.body) {
    SleepMs(piece.delay_ms);
    if (stopping_) return false;
    if (piece.generated == 0) {
      if (!connection.Write(piece.bytes.data(), piece.bytes.size())) return false;
      continue;
    }
    // Generated bodies go out in blocks; the pattern repeats every 26 bytes,
    // so one block of a multiple of 26 serves every offset.
    const size_t kBlock = 26 * 10082;  // about 256 KiB
    // Filled on the first generated piece and reused for later ones in this response.
    if (block.empty()) {
      block.resize(kBlock);
      for (size_t i = 0; i < kBlock; ++i) block[i] = ScriptedResponse::PatternByte(i);
    }
    for (uint64_t left = piece.generated; left > 0;) {
      // For 300000 bytes this sends 262132, then 37868. Each full block ends in 'z', so the next
      // one starts correctly at 'a'.
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
      if (stopping_ || !connection.Write(block.data(), n)) return false;
      left -= n;
    }
  }
  return true;
}

// Nothing reserves the port after the return, so a caller must cope with finding it taken.
uint16_t UnusedLoopbackPort() {
  RecordingHttpServer probe;
  if (!probe.Start("127.0.0.1")) return 0;
  uint16_t port = probe.port();
  probe.Stop();
  return port;
}

}  // namespace kxtest
