// Runs a peer program for a test: no shell, a fixed argument vector, input on
// standard input, a time bound after which the program is killed.
//
// Peers are Linux programs on both systems. The Linux build starts them
// itself (spawned_program_posix.cc). The Windows build runs under Wine, where
// CreateProcessW starts a Linux program but hands back neither its standard
// output nor its exit code: there a small runner (spawned_runner.py, run by
// /usr/bin/python3) starts the peer and reports through files in a job
// folder (spawned_program_win.cc). The program is looked up on the Linux
// PATH either way, and paths handed to a peer are Linux paths (PeerPath).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kxtest {

struct SpawnedRun {
  bool started = false;
  bool finished = false;  // ended by itself within the time bound
  int exit_code = -1;     // its exit code once finished, -1 when killed by a signal
  std::string output;     // standard output, when captured
};

// Where a peer's standard error goes.
enum class PeerErrors {
  kDiscarded,   // to /dev/null
  kShown,       // to the test program's own standard error (a traceback shows)
  kWithOutput,  // into the captured standard output
};

// `argv[0]` is the program: a full path, or a name looked up on the PATH.
// Without `capture_output` the program's standard output goes to /dev/null
// (needed for programs that leave a background copy of themselves running,
// such as xclip). A program that does not end within `timeout_ms` is killed
// (finished stays false); one that cannot be started leaves started false.
SpawnedRun RunSpawned(const std::vector<std::string>& argv, const std::string& input = "",
                      bool capture_output = true, int timeout_ms = 20000,
                      PeerErrors errors = PeerErrors::kDiscarded);

// True when `name` is an executable on the PATH (or `name` is an executable path).
bool ProgramAvailable(const std::string& name);

// Milliseconds on the monotonic clock, for deadlines.
long long MonotonicMs();

// The name under which a peer finds the file or folder that `path` (a path
// of this system) names: `path` itself on Linux, its Linux path under Wine.
// Empty when it has none.
std::string PeerPath(const std::filesystem::path& path);

// A peer kept running while the test works with it (a server, a process that
// holds a lock), with its standard output kept for the test to read. Standard
// input is empty. The program is stopped when the object goes away.
class SpawnedProgram {
 public:
  SpawnedProgram();
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // Starts `argv` (`argv[0]` as for RunSpawned). False when it could not be
  // started (or was started before). Under Wine, where the test program
  // cannot end a Linux program itself, the runner also kills it once
  // `lifetime_ms` have passed or the test program has gone without stopping
  // it; the Linux build stops it from the destructor.
  bool Start(const std::vector<std::string>& argv, PeerErrors errors = PeerErrors::kDiscarded,
             int lifetime_ms = 600000);

  // Sets `out` to the standard output so far. With `first_line_only`, waits
  // until it holds a newline; otherwise until the program has ended. False
  // when `deadline_ms` (on MonotonicMs) passed first, or the program ended
  // without the newline; `out` holds what came.
  bool WaitForOutput(long long deadline_ms, std::string& out, bool first_line_only = false);

  // Waits up to `ms` for the program to end. True once it has ended (or was
  // never started); `exit_code` then gets its exit code, -1 when a signal or
  // the time bound ended it.
  bool WaitForExit(int ms, int* exit_code = nullptr);

  // Asks the program to end (SIGTERM) and kills it when it has not ended
  // after `grace_ms`; returns once it has ended. Nothing when it has.
  void Stop(int grace_ms = 5000);

 private:
  std::filesystem::path OutputFile() const;

  struct State;
  std::unique_ptr<State> state_;
};

// The pieces below serve the Linux-only helpers that keep a program on
// descriptors of their choosing (the private X server, the TLS server, the
// sensors' child): the Windows build has no descriptors to hand a Linux
// program, so only spawned_program_posix.cc defines them.

// A process id (pid_t) of the Linux build.
using ProcessId = int;

// Starts `argv` (`argv[0]` as for RunSpawned) with the program's descriptor i
// set to `child_fds[i]`; every other descriptor is closed in the program. The
// program gets `environment` ("NAME=value" entries) when it is given, this
// process's environment otherwise. Returns its process id, or -1 when it
// could not be started.
ProcessId SpawnOnDescriptors(const std::vector<std::string>& argv,
                             const std::vector<int>& child_fds,
                             const std::vector<std::string>* environment = nullptr);

// Appends what `fd` delivers to `out` until the end of the stream, or with
// `first_line_only` until a newline has arrived. False when `deadline_ms`
// (on MonotonicMs) passed first.
bool ReadBefore(int fd, long long deadline_ms, std::string& out, bool first_line_only = false);

// Waits up to `ms` for `pid` to end. True once it is reaped; `status` then
// holds its wait status (-1 when another waiter took it).
bool WaitForExit(ProcessId pid, int ms, int* status = nullptr);

}  // namespace kxtest
