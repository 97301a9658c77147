// A real nginx on loopback for tests and benchmarks: started from a config
// template with its own port, prefix and temporary folders, stopped (and its
// folders removed) when the object goes away.
//
// The template is an nginx config in which @PORT@ (the port chosen here),
// @ROOT@ (the folder served as the document root) and @TEMP@ (the private
// folder for the pid file, logs and body buffers) are replaced, along with
// any extra name given to Start. nginx is a Linux program on both systems
// (a SpawnedProgram, tests/support/spawned_program.h): the paths in its config
// are the Linux ones. No test framework is involved, so the benchmarks use it
// as well. Start fails (with a reason in failure()) when nginx is not
// installed or does not come up; callers then skip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/scratch_folder.h"
#include "support/spawned_program.h"

namespace kxtest {

class NginxServer {
 public:
  NginxServer();
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Writes the config from `template_path` and starts nginx on a free
  // 127.0.0.1 port; true once it accepts connections (waits up to 20 s).
  bool Start(const std::string& template_path,
             const std::map<std::string, std::string>& extra = {});
  void Stop();

  const std::string& failure() const { return failure_; }
  uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"
  // The document root: files put here are served.
  const std::filesystem::path& root() const { return root_; }

 private:
  ScratchFolder scratch_{"kx_nginx"};
  std::filesystem::path root_;
  uint16_t port_ = 0;
  std::unique_ptr<SpawnedProgram> nginx_;  // set while it runs
  std::string failure_;
};

}  // namespace kxtest
