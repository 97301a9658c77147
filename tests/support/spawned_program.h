// Runs a peer program for a test: no shell, a fixed argument vector, input on
// standard input, a time bound after which the program is killed. The pieces
// it is made of (starting a program on chosen descriptors, reading a pipe
// against a deadline, waiting for an exit in bounded time) serve the other
// helpers that keep a program running, such as the private X server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kxtest {

struct SpawnedRun {
  bool started = false;
  bool finished = false;  // ended by itself within the time bound
  int exit_code = -1;
  std::string output;     // standard output, when captured
};

// `argv[0]` is the program: a full path, or a name looked up on the PATH.
// Without `capture_output` the program's standard output goes to /dev/null
// (needed for programs that leave a background copy of themselves running,
// such as xclip). Standard error always goes to /dev/null.
SpawnedRun RunSpawned(const std::vector<std::string>& argv, const std::string& input = "",
                      bool capture_output = true, int timeout_ms = 20000);

// True when `name` is an executable on the PATH (or `name` is an executable path).
bool ProgramAvailable(const std::string& name);

// Milliseconds on the monotonic clock, for deadlines.
long long MonotonicMs();

// Starts `argv` (`argv[0]` as for RunSpawned) with the program's descriptor i
// set to `child_fds[i]`; every other descriptor is closed in the program. The
// program gets `environment` ("NAME=value" entries) when it is given, this
// process's environment otherwise. Returns its process id, or -1 when it
// could not be started.
pid_t SpawnOnDescriptors(const std::vector<std::string>& argv, const std::vector<int>& child_fds,
                         const std::vector<std::string>* environment = nullptr);

// Appends what `fd` delivers to `out` until the end of the stream, or with
// `first_line_only` until a newline has arrived. False when `deadline_ms`
// (on MonotonicMs) passed first.
bool ReadBefore(int fd, long long deadline_ms, std::string& out, bool first_line_only = false);

// Waits up to `ms` for `pid` to end. True once it is reaped; `status` then
// holds its wait status (-1 when another waiter took it).
bool WaitForExit(pid_t pid, int ms, int* status = nullptr);

}  // namespace kxtest
