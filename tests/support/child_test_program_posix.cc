// The child test program of the Linux build: /proc/self/exe again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "support/child_test_program.h"
#include "support/spawned_program.h"

extern char** environ;

namespace kxtest {

// A pid that is not above 0 means no child is running, so a failed spawn leaves Start free to be
// tried again.
struct ChildTestProgram::State {
  pid_t pid = -1;
  bool ended = false;
  int exit_code = -1;
};

ChildTestProgram::ChildTestProgram() : state_(new State) {}

ChildTestProgram::~ChildTestProgram() {
  // Wait(0) only polls; the second Wait, after the kill, collects the child so that no zombie
  // stays behind.
  if (state_->pid > 0 && !Wait(0)) {
    kill(state_->pid, SIGKILL);
    Wait(60000);
  }
}

bool ChildTestProgram::Start(const std::string& test_name,
                             const std::map<std::string, std::string>& variables) {
  if (state_->pid > 0) return false;
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &self[0], self.size());
  if (n <= 0) return false;
  // readlink adds no terminator and returns the length, so the buffer is cut to it.
  self.resize(static_cast<size_t>(n));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // An inherited entry whose name is given anew is dropped, since a name listed twice could
    // still yield the old value; "A=1" is looked up as "A".
    if (!variables.count(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  state_->pid = SpawnOnDescriptors({self, "--gtest_filter=" + test_name}, {0, 1, 2}, &environment);
  return state_->pid > 0;
}

unsigned long ChildTestProgram::Id() const {
  return state_->pid > 0 ? static_cast<unsigned long>(state_->pid) : 0;
}

bool ChildTestProgram::Wait(int ms, int* exit_code) {
  // Once the child has been collected its pid may be reused, so later calls return the saved code
  // instead of waiting again.
  if (state_->pid > 0 && !state_->ended) {
    int status = -1;
    if (!WaitForExit(state_->pid, ms, &status)) return false;
    state_->ended = true;
    state_->exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (exit_code) *exit_code = state_->exit_code;
  return true;
}

}  // namespace kxtest
