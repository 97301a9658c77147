// Runs a peer program for a test: no shell, a fixed argument vector, input on
// standard input, a time bound after which the program is killed.
#pragma once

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

}  // namespace kxtest
