// Child programs of the Linux build: posix_spawn, waitpid.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_program.h"
#include "support/spawned_program.h"

extern char** environ;

namespace kxtest {

struct ChildProgram::State {
  pid_t pid = -1;
  bool ended = false;
  int exit_code = -1;
};

std::string ThisProgram() {
  std::string self(4096, '\0');
  // `readlink` writes no terminator; its return value is the length, to which the string is then
  // cut.
  ssize_t n = readlink("/proc/self/exe", &self[0], self.size());
  if (n <= 0) return std::string();
  self.resize(static_cast<size_t>(n));
  return self;
}

ChildProgram::ChildProgram() : state_(new State) {}

ChildProgram::~ChildProgram() {
  // `Wait(0)` only polls, and collects a child that has already ended. After the kill, the second
  // wait collects the exit status so that no zombie remains.
  if (state_->pid > 0 && !Wait(0)) {
    kill(state_->pid, SIGKILL);
    Wait(60000);
  }
}

bool ChildProgram::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& variables,
                         const std::filesystem::path& output) {
  if (state_->pid > 0) return false;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // Inherited entries that `variables` replaces are left out, so the child sees each such name
    // once, with the new value.
    if (!variables.count(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  int out = 1;
  if (!output.empty()) {
    out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
  }
  state_->pid = SpawnOnDescriptors(argv, {0, out, 2}, &environment);
  // The child has its own descriptor by now; the parent's is closed whether or not the spawn
  // worked. Descriptor 1 is the test's own output and must stay open.
  if (out != 1) close(out);
  return state_->pid > 0;
}

unsigned long ChildProgram::Id() const {
  return state_->pid > 0 ? static_cast<unsigned long>(state_->pid) : 0;
}

bool ChildProgram::Wait(int ms, int* exit_code) {
  if (state_->pid > 0 && !state_->ended) {
    int status = -1;
    if (!WaitForExit(state_->pid, ms, &status)) return false;
    // Once collected, the process id may be reused, so later calls answer from the stored code and
    // do not wait on it again.
    state_->ended = true;
    // A status still at -1 or an end by signal both give -1.
    state_->exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (exit_code) *exit_code = state_->exit_code;
  return true;
}

}  // namespace kxtest
