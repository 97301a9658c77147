// Python runs as a child process of the test.
#include <signal.h>
#include <sys/wait.h>

#include "support/python_peer.h"
#include "support/spawned_program.h"
#include "support/tls_recording_peer.h"

namespace kxtest {

// The child shares the test's standard input, output and error, so what the script prints shows up
// with the test's own output.
long long StartPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPython, script};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnOnDescriptors(argv, {0, 1, 2});
}

// A child that outlasts the first wait is killed and waited for again, so the call may take twice
// `wait_ms`.
void WaitForPython(long long process, int wait_ms) {
  const pid_t pid = static_cast<pid_t>(process);
  if (!WaitForExit(pid, wait_ms)) {
    kill(pid, SIGKILL);
    WaitForExit(pid, wait_ms);
  }
}

std::string LinuxPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace kxtest
