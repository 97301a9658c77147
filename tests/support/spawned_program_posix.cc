// Peers of the Linux build: started with posix_spawn, watched with waitpid.
#include "support/spawned_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "support/scratch_folder.h"

// Starts peer programs, collects their output and reaps them within time bounds. RunSpawned and
// SpawnedProgram both start theirs through SpawnOnDescriptors. RunSpawned handles one complete
// run: it spawns, writes the input, reads the pipe to its end, then waits or kills. SpawnedProgram
// keeps the process id and the result in State and sends output to a file, so a long-running peer
// cannot block on a full pipe while the test is busy elsewhere.
extern char** environ;

namespace kxtest {

bool ProgramAvailable(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  // For "/bin:/usr/bin" (13 characters) the folders start at 0 and 5; start then becomes 14 and
  // the loop ends. Empty entries are passed over by the end > start test.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

ProcessId SpawnOnDescriptors(const std::vector<std::string>& argv,
                             const std::vector<int>& child_fds,
                             const std::vector<std::string>* environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (size_t i = 0; i < child_fds.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, child_fds[i], static_cast<int>(i));
  // Must follow the dup2 actions, since it may close their sources: with three entries, everything
  // from descriptor 3 up goes.
  posix_spawn_file_actions_addclosefrom_np(&actions, static_cast<int>(child_fds.size()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (environment) {
    for (const std::string& e : *environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  pid_t pid = -1;
  // The search uses this process's PATH even when environment is given.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                        environment ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool ReadBefore(int fd, long long deadline_ms, std::string& out, bool first_line_only) {
  for (;;) {
    if (first_line_only && out.find('\n') != std::string::npos) return true;
    long long left = deadline_ms - MonotonicMs();
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready <= 0) continue;  // interrupted or not yet: the deadline decides
    char chunk[8192];
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    // End of stream and read errors both count as done, so with first_line_only a true result does
    // not prove that a newline came.
    if (n <= 0) return true;
    out.append(chunk, static_cast<size_t>(n));
  }
}

bool WaitForExit(ProcessId pid, int ms, int* status) {
  const long long deadline = MonotonicMs() + ms;
  for (;;) {
    int got = 0;
    pid_t r = waitpid(pid, &got, WNOHANG);
    // ECHILD means there is no such child left to wait for, so it counts as ended, with status -1.
    // With ms 0 the loop asks once and never sleeps.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      if (status) *status = r == pid ? got : -1;
      return true;
    }
    if (MonotonicMs() >= deadline) return false;
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

namespace {

// The descriptor that standard error gets: `output` (the captured output),
// the test's own, or /dev/null.
int ErrorDescriptor(PeerErrors errors, int output, int null_fd) {
  switch (errors) {
    case PeerErrors::kShown: return 2;
    case PeerErrors::kWithOutput: return output;
    case PeerErrors::kDiscarded: break;
  }
  return null_fd;
}

}  // namespace

std::string PeerPath(const std::filesystem::path& path) { return path.string(); }

SpawnedRun RunSpawned(const std::vector<std::string>& argv, const std::string& input,
                      bool capture_output, int timeout_ms, PeerErrors errors) {
  SpawnedRun run;
  int in_pipe[2], out_pipe[2] = {-1, -1};
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return run;
  if (capture_output && pipe2(out_pipe, O_CLOEXEC) != 0) return run;
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int output = capture_output ? out_pipe[1] : null_fd;
  pid_t pid = SpawnOnDescriptors(argv, {in_pipe[0], output, ErrorDescriptor(errors, output, null_fd)});
  close(in_pipe[0]);
  // While this process held the write end, ReadBefore would not see the end of the stream even
  // after the program exits.
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(null_fd);
  if (pid < 0) {
    close(in_pipe[1]);
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    return run;
  }
  run.started = true;
  // Peers get small inputs: write them whole (ignoring SIGPIPE meanwhile),
  // then read until the program closes its output or the time is up.
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
    // A peer that closes its input early causes EPIPE here; the rest of the input is dropped, and
    // its output and exit code are still collected.
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  close(in_pipe[1]);
  sigaction(SIGPIPE, &saved, nullptr);
  const long long deadline = MonotonicMs() + timeout_ms;
  bool timed_out = false;
  if (out_pipe[0] >= 0) {
    timed_out = !ReadBefore(out_pipe[0], deadline, run.output);
    close(out_pipe[0]);
  }
  // After a timeout the wait gets 0 ms: one look, then the kill. A program that ended just then
  // still gives its exit code, but finished stays false.
  long long left = timed_out ? 0 : deadline - MonotonicMs();
  int status = -1;
  if (WaitForExit(pid, left > 0 ? static_cast<int>(left) : 0, &status)) {
    run.finished = !timed_out;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return run;
}

struct SpawnedProgram::State {
  ScratchFolder folder{"kxpeer"};
  pid_t pid = -1;
  bool ended = false;
  int exit_code = -1;
};

SpawnedProgram::SpawnedProgram() : state_(new State) {}

// Stop comes before state_ is destroyed, so the program is ended before the folder holding its
// output goes.
SpawnedProgram::~SpawnedProgram() { Stop(); }

std::filesystem::path SpawnedProgram::OutputFile() const { return state_->folder / "output"; }

bool SpawnedProgram::Start(const std::vector<std::string>& argv, PeerErrors errors, int) {
  // The Linux build stops the program from the destructor: no time bound of
  // its own is needed.
  if (state_->pid >= 0 || argv.empty()) return false;
  int output = open(OutputFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (output >= 0 && null_fd >= 0)
    state_->pid = SpawnOnDescriptors(argv, {null_fd, output, ErrorDescriptor(errors, output, null_fd)});
  if (output >= 0) close(output);
  if (null_fd >= 0) close(null_fd);
  return state_->pid >= 0;
}

bool SpawnedProgram::WaitForExit(int ms, int* exit_code) {
  if (state_->pid >= 0 && !state_->ended) {
    int status = -1;
    if (!kxtest::WaitForExit(state_->pid, ms, &status)) return false;
    // Once reaped, the process id may be reused by the system, so later calls answer from State
    // and Stop sends no signal to it.
    state_->ended = true;
    state_->exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (exit_code) *exit_code = state_->exit_code;
  return true;
}

void SpawnedProgram::Stop(int grace_ms) {
  // Also true when nothing was started, which keeps a pid of -1 away from kill, where it would
  // address every process this one may signal.
  if (WaitForExit(0)) return;
  kill(state_->pid, SIGTERM);
  if (WaitForExit(grace_ms)) return;
  kill(state_->pid, SIGKILL);
  WaitForExit(60000);
}

}  // namespace kxtest
