#include "support/python_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/spawned_program.h"

namespace kxtest {

int RunPython(const std::string& script, const std::string& args, std::string* output) {
  // Arguments are split on spaces: tests pass only plain tokens.
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < args.size()) {
    size_t next = args.find(' ', pos);
    if (next == std::string::npos) next = args.size();
    if (next > pos) words.push_back(args.substr(pos, next - pos));
    pos = next + 1;
  }
  return RunPython(script, words, output);
}

int RunPython(const std::string& script, const std::vector<std::string>& args,
              std::string* output, bool with_errors) {
  char path[] = "/tmp/kxpeerXXXXXX.py";
  int fd = mkstemps(path, 3);
  if (fd < 0) return -1;
  close(fd);
  { std::ofstream(path) << script; }
  std::vector<std::string> words = {kPython, path};
  words.insert(words.end(), args.begin(), args.end());
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    std::remove(path);
    return -1;
  }
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Without `with_errors` standard error stays the test's, so a failing
  // script shows its traceback.
  pid_t pid = SpawnOnDescriptors(words, {null_fd, out_pipe[1], with_errors ? out_pipe[1] : 2});
  close(out_pipe[1]);
  close(null_fd);
  std::string out;
  int status = -1;
  if (pid >= 0) {
    // Generous bounds: a peer that hangs must not hang the test program.
    const int kBoundMs = 300000;
    ReadBefore(out_pipe[0], MonotonicMs() + kBoundMs, out);
    if (!WaitForExit(pid, kBoundMs, &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
    }
  }
  close(out_pipe[0]);
  std::remove(path);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kxtest
