// A private X server (Xvfb) for a test: it picks a free display number itself
// (-displayfd), start-up is bounded in time, and it is stopped (terminated,
// killed if it lingers) when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace kxtest {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { Stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  static bool Installed();
  // Starts the server; false when it did not report its display in time.
  bool Start(int timeout_ms = 10000);
  void Stop();
  // ":N" once started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace kxtest
