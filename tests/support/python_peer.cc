#include "support/python_peer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace kxtest {

int RunPython(const std::string& script, const std::string& args, std::string* output) {
  char path[] = "/tmp/kxpeerXXXXXX.py";
  int fd = mkstemps(path, 3);
  if (fd < 0) return -1;
  close(fd);
  { std::ofstream(path) << script; }
  // Arguments are split on spaces: tests pass only plain tokens.
  std::vector<std::string> words = {kPython, path};
  size_t pos = 0;
  while (pos < args.size()) {
    size_t next = args.find(' ', pos);
    if (next == std::string::npos) next = args.size();
    if (next > pos) words.push_back(args.substr(pos, next - pos));
    pos = next + 1;
  }
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    execv(kPython, argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::remove(path);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kxtest
