// Child programs on Linux, over the spawning pieces of spawned_program.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_program.h"
#include "support/spawned_program.h"

extern char** environ;

namespace kxtest {

struct ChildProgram::Process {
  pid_t pid = -1;
  int output = -1;
  bool reaped = false;
};

ChildProgram::ChildProgram() = default;

ChildProgram::~ChildProgram() {
  if (!process_) return;
  if (!process_->reaped && process_->pid > 0) {
    kill(process_->pid, SIGKILL);
    waitpid(process_->pid, nullptr, 0);
  }
  if (process_->output >= 0) close(process_->output);
}

bool ChildProgram::Start(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!environment.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  process_ = std::make_unique<Process>();
  process_->pid = SpawnOnDescriptors(argv, {null_fd, out[1], 2}, &env);
  process_->output = out[0];
  close(out[1]);
  close(null_fd);
  return process_->pid > 0;
}

bool ChildProgram::ReadOutput(int timeout_ms, bool until_newline, std::string* more) {
  if (!process_ || process_->output < 0) return true;
  return ReadBefore(process_->output, MonotonicMs() + timeout_ms, *more, until_newline);
}

bool ChildProgram::Wait(int timeout_ms, int* exit_code) {
  if (!process_ || process_->pid <= 0 || process_->reaped) return false;
  int status = -1;
  if (!WaitForExit(process_->pid, timeout_ms, &status)) {
    kill(process_->pid, SIGKILL);
    waitpid(process_->pid, nullptr, 0);
    process_->reaped = true;
    return false;
  }
  process_->reaped = true;
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace kxtest
