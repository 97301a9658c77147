#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/recording_http_server.h"
#include "support/spawned_program.h"

namespace kxtest {
namespace {

const char kNginx[] = "/usr/sbin/nginx";

bool Accepts(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

NginxServer::NginxServer() : root_(scratch_ / "root") {}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool NginxServer::Start(const std::string& template_path,
                        const std::map<std::string, std::string>& extra) {
  if (access(kNginx, X_OK) != 0) {
    failure_ = "nginx is not installed (Debian package nginx-light)";
    return false;
  }
  std::ifstream in(template_path);
  if (!in) {
    failure_ = "no nginx config template at " + template_path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  std::filesystem::path temp = scratch_ / "temp";
  std::error_code ignored;
  std::filesystem::create_directories(root_, ignored);
  std::filesystem::create_directories(temp, ignored);
  // The port is free when chosen; another program may take it before nginx
  // binds it, so a failed start is tried again on a new port.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = UnusedLoopbackPort();
    std::string filled = config;
    ReplaceAll(filled, "@PORT@", std::to_string(port_));
    ReplaceAll(filled, "@ROOT@", root_.string());
    ReplaceAll(filled, "@TEMP@", temp.string());
    for (const auto& [name, value] : extra) ReplaceAll(filled, "@" + name + "@", value);
    std::string config_path = (scratch_ / "nginx.conf").string();
    std::ofstream(config_path) << filled;
    pid_t pid = SpawnOnDescriptors({kNginx, "-p", scratch_.path().string() + "/", "-e",
                                    (temp / "error.log").string(), "-c", config_path},
                                   {0, 1, 2});
    if (pid < 0) break;
    long long deadline = MonotonicMs() + 20000;
    bool up = false;
    while (!(up = Accepts(port_)) && MonotonicMs() < deadline) {
      if (WaitForExit(pid, 0)) break;  // nginx gave up (the port was taken, say)
      usleep(20000);
    }
    if (up) {
      pid_ = pid;
    } else {
      kill(pid, SIGKILL);
      WaitForExit(pid, 5000);
    }
  }
  if (pid_ < 0) {
    std::ifstream log(temp / "error.log");
    std::stringstream reason;
    reason << log.rdbuf();
    failure_ = "nginx did not start: " + reason.str();
    return false;
  }
  return true;
}

void NginxServer::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);  // a fast shutdown
  if (!WaitForExit(pid_, 5000)) {
    kill(pid_, SIGKILL);
    WaitForExit(pid_, 5000);
  }
  pid_ = -1;
}

}  // namespace kxtest
