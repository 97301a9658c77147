#include "support/xvfb_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "support/spawned_program.h"

extern char** environ;

namespace kxtest {

namespace {

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to `ms` for the process to end.
bool Reaped(pid_t pid, int ms) {
  long long deadline = NowMs() + ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (NowMs() >= deadline) return false;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

bool XvfbServer::Installed() { return ProgramAvailable("Xvfb"); }

bool XvfbServer::Start(int timeout_ms) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp",
                                   "-screen", "0", "320x240x24"};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(&a[0]);
  args.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  close(null_fd);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return false;
  }
  std::string number;
  long long deadline = NowMs() + timeout_ms;
  while (number.find('\n') == std::string::npos) {
    long long left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[32];
    ssize_t n = read(fds[0], chunk, sizeof(chunk));
    if (n <= 0) break;
    number.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  size_t end = number.find('\n');
  if (end == std::string::npos || end == 0) {
    Stop();
    return false;
  }
  display_ = ":" + number.substr(0, end);
  return true;
}

void XvfbServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!Reaped(pid_, 5000)) {
    kill(pid_, SIGKILL);
    Reaped(pid_, 5000);
  }
  pid_ = -1;
  display_.clear();
}

}  // namespace kxtest
