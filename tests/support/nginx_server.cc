#include "support/nginx_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/recording_http_server.h"

namespace kxtest {
namespace {

const char kNginx[] = "/usr/sbin/nginx";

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
  if (!ProgramAvailable(kNginx)) {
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
  const std::string prefix = PeerPath(scratch_.path());
  // The port is free when chosen; another program may take it before nginx
  // binds it, so a failed start is tried again on a new port.
  for (int attempt = 0; attempt < 3 && !nginx_; ++attempt) {
    port_ = UnusedLoopbackPort();
    std::string filled = config;
    ReplaceAll(filled, "@PORT@", std::to_string(port_));
    ReplaceAll(filled, "@ROOT@", PeerPath(root_));
    ReplaceAll(filled, "@TEMP@", PeerPath(temp));
    for (const auto& [name, value] : extra) ReplaceAll(filled, "@" + name + "@", value);
    const std::filesystem::path config_path = scratch_ / "nginx.conf";
    std::filesystem::remove(temp / "nginx.pid", ignored);
    std::ofstream(config_path) << filled;
    auto nginx = std::make_unique<SpawnedProgram>();
    if (!nginx->Start({kNginx, "-p", prefix + "/", "-e", PeerPath(temp) + "/error.log", "-c",
                       PeerPath(config_path)}))
      break;
    // nginx writes its pid file once its socket listens; it ends at once when
    // it cannot listen (the port was taken, say).
    const long long deadline = MonotonicMs() + 20000;
    bool up = false;
    while (!(up = std::filesystem::exists(temp / "nginx.pid")) && MonotonicMs() < deadline) {
      if (nginx->WaitForExit(0)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (up) nginx_ = std::move(nginx);
  }
  if (!nginx_) {
    std::ifstream log(temp / "error.log");
    std::stringstream reason;
    reason << log.rdbuf();
    failure_ = "nginx did not start: " + reason.str();
    return false;
  }
  return true;
}

void NginxServer::Stop() {
  if (nginx_) nginx_->Stop(5000);  // SIGTERM: a fast shutdown
  nginx_.reset();
}

}  // namespace kxtest
