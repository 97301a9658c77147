// A loopback HTTP/1.1 server for tests, benchmarks and the kxtool tour. It
// records every request byte for byte (request line, header lines in order,
// body) and answers with scripted responses: fixed length, chunked, pieces
// sent with pauses, a reset or a close in the middle of a body, generated
// bodies of any size that are never held in memory.
//
// No test framework is involved, so kxtool can use it too. It binds only
// loopback addresses (127.0.0.1 or ::1) on a port the system chooses. Each
// connection runs on a thread of its own; a connection idle for
// kIdleTimeoutMs is closed, and Stop (or the destructor) ends every thread.
// Script and the request accessors may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxtest {

struct RecordedRequest {
  std::string request_line;               // "POST /up.aspx?id=7 HTTP/1.1"
  std::vector<std::string> header_lines;  // in order, without CR LF
  std::string body;                       // exactly the bytes of the body

  std::string method() const;
  std::string target() const;  // the request target as sent
  // The value of the first header `name` (case-insensitive), without the
  // white space after the colon; empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // Header names in order ("Host", "User-Agent", ...).
  std::vector<std::string> HeaderNames() const;
};

// One answer: a head, body pieces sent one after another (each after its
// pause), then what happens to the connection.
struct ScriptedResponse {
  enum class Ending {
    kKeepAlive,  // wait for the next request on the connection
    kClose,      // close the connection (a clean end of stream)
    kReset,      // reset the connection (TCP RST)
  };
  struct Piece {
    std::string bytes;
    int delay_ms = 0;          // pause before the piece is sent
    uint64_t generated = 0;    // > 0: send this many pattern bytes instead
  };

  std::string head;  // status line and header lines, blank line included
  std::vector<Piece> body;
  Ending ending = Ending::kKeepAlive;
  int delay_ms = 0;  // pause before the head is sent
  // Answer as soon as the request head has arrived, without reading the body
  // (which is then not recorded).
  bool answer_before_body = false;

  // Status with Content-Length and the body in one piece.
  static ScriptedResponse Fixed(int status, const std::string& body,
                                const std::vector<std::string>& header_lines = {});
  // Transfer-Encoding: chunked, one piece per chunk, `pause_ms` before each
  // chunk but the first, then the last-chunk marker.
  static ScriptedResponse Chunked(int status, const std::vector<std::string>& chunks,
                                  int pause_ms = 0);
  // Content-Length: `announced`, then `sent` and a reset (or a close).
  static ScriptedResponse CutShort(uint64_t announced, const std::string& sent, Ending ending);
  // Content-Length: size, then `size` pattern bytes (PatternByte) streamed.
  static ScriptedResponse Generated(uint64_t size);
  // The byte at offset i of a generated body.
  static char PatternByte(uint64_t i) { return static_cast<char>('a' + i % 26); }
};

class RecordingHttpServer {
 public:
  static constexpr int kIdleTimeoutMs = 10000;

  RecordingHttpServer();
  virtual ~RecordingHttpServer();
  RecordingHttpServer(const RecordingHttpServer&) = delete;
  RecordingHttpServer& operator=(const RecordingHttpServer&) = delete;

  // Binds `address` (127.0.0.1 or ::1) and starts accepting; false on failure.
  bool Start(const std::string& address = "127.0.0.1");
  void Stop();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" ("http://[::1]:PORT", "https://..." for TLS).
  std::string base_url() const;

  // The answer to requests whose path (target up to '?') is `path`; the path
  // "*" answers every other request. Without a script: 200 with body "ok".
  void Script(const std::string& path, const ScriptedResponse& response);

  std::vector<RecordedRequest> requests() const;
  RecordedRequest last_request() const;  // empty when none arrived
  // Waits until at least n requests were recorded or timeout_ms passed.
  bool WaitForRequests(size_t n, int timeout_ms) const;
  void ClearRequests();

 public:
  // One accepted connection; the TLS variant wraps the socket.
  class Connection {
   public:
    explicit Connection(int fd) : fd_(fd) {}
    virtual ~Connection();
    // Reads what is there (waits up to timeout_ms): > 0 bytes, 0 end of
    // stream or time-out (*timed_out set), < 0 error.
    virtual long Read(char* buffer, size_t size, int timeout_ms, bool* timed_out);
    virtual bool Write(const char* data, size_t size);
    virtual bool Handshake() { return true; }
    // Makes the close a reset (SO_LINGER 0).
    void SetResetOnClose();
    int fd() const { return fd_; }

   protected:
    int fd_;
  };
 protected:
  virtual std::unique_ptr<Connection> Wrap(int fd);
  virtual const char* scheme() const { return "http"; }

 private:
  void AcceptLoop();
  void Serve(std::unique_ptr<Connection> connection);
  bool SendResponse(Connection& connection, const ScriptedResponse& response, bool head_only);
  ScriptedResponse Lookup(const std::string& target) const;

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::string address_;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex threads_mutex_;
  std::vector<std::thread> connection_threads_;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, ScriptedResponse> scripts_;
};

// A port on 127.0.0.1 where nothing listens: a server takes it and is
// stopped at once. 0 when no server could be started.
uint16_t UnusedLoopbackPort();

}  // namespace kxtest
