// Helper programs through posix_spawn: standard input is one end of a socket
// pair (so writing to a helper that has gone never raises SIGPIPE), standard
// output a pipe or /dev/null, and every other descriptor closed in the child.
#include "helper_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// A helper is located on the PATH, spawned with redirected standard streams, fed its input while
// its output is drained, and then reaped. One monotonic deadline covers both the exchange and the
// wait for the exit. Whatever the outcome after a successful spawn, the parent's descriptors are
// closed before the wait begins.
extern char** environ;

namespace kx {
namespace detail {

namespace {

// The monotonic clock keeps deadlines unaffected by changes to the wall clock.
long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Setting the descriptor to -1 makes repeated calls harmless and marks the stream as done for the
// loop in RunHelper.
void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Waits for `pid` until `deadline`; kills it when the time is up.
bool WaitBounded(pid_t pid, long long deadline, int* exit_code) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // True also covers a helper ended by a signal, which leaves the exit code at -1.
    if (r == pid) {
      *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be ignored, so this blocking wait ends soon; it reaps the child, which
      // would otherwise remain a zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

std::string FindProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return std::string();
  std::string folders(path);
  size_t start = 0;
  // For "/usr/bin:/bin" (13 characters) the starts are 0 and 9, and then 14 ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // An empty entry would mean the current folder; it is never searched.
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

HelperResult RunHelper(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input, bool capture_output, int timeout_ms) {
  HelperResult result;
  int in_pair[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // Close-on-exec, like the pairs below, so a program started by another thread does not inherit
  // these descriptors.
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return result;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0 ||
      (capture_output && pipe2(out_pipe, O_CLOEXEC) != 0)) {
    CloseIfOpen(&in_pair[0]);
    CloseIfOpen(&in_pair[1]);
    close(null_fd);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, capture_output ? out_pipe[1] : null_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
  // Must come last: it closes the originals that the dup2 actions copy from.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t signals;
  sigemptyset(&signals);
  // The attribute keeps its own copy, so the set can be reused below. The mask and ignored signals
  // would otherwise pass through exec to the helper.
  posix_spawnattr_setsigmask(&attr, &signals);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, sig);
  posix_spawnattr_setsigdefault(&attr, &signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop the child's ends: while it held the write end of the output pipe, read
  // would never report the end of output.
  CloseIfOpen(&in_pair[1]);
  CloseIfOpen(&out_pipe[1]);
  close(null_fd);
  if (spawned != 0) {
    CloseIfOpen(&in_pair[0]);
    CloseIfOpen(&out_pipe[0]);
    return result;
  }
  result.started = true;

  const long long deadline = NowMs() + timeout_ms;
  int in_fd = in_pair[0];
  int out_fd = out_pipe[0];
  // With a blocking socket, a large input could stall here while the helper is itself stuck
  // writing output that nobody reads.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // Closing at once lets the helper see the end of its input.
  if (input.empty()) CloseIfOpen(&in_fd);
  bool timed_out = false;
  while (in_fd >= 0 || out_fd >= 0) {
    long long left = deadline - NowMs();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    struct pollfd fds[2];
    int count = 0;
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t n = send(in_fd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
        if (n > 0) written += static_cast<size_t>(n);
        // Closing after the last byte signals the end of input. A helper that stops reading early
        // only ends this side; its output is still collected.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
          CloseIfOpen(&in_fd);
      } else {
        char chunk[8192];
        ssize_t n = read(out_fd, chunk, sizeof(chunk));
        if (n > 0) {
          result.output.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          CloseIfOpen(&out_fd);
        }
      }
    }
  }
  CloseIfOpen(&in_fd);
  CloseIfOpen(&out_fd);
  int exit_code = -1;
  // After a timeout the deadline is already past, so a helper still running is killed at the first
  // check. One that has just exited is reaped but still reported as not finished.
  result.finished = WaitBounded(pid, timed_out ? NowMs() : deadline, &exit_code) && !timed_out;
  result.exit_code = exit_code;
  return result;
}

}  // namespace detail
}  // namespace kx
