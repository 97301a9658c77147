// Runs a helper program of the desktop (internal): no shell, a fixed argument
// vector, the program found on the PATH before it starts, a time bound.
#pragma once

#include <string>
#include <vector>

namespace kx {
namespace detail {

// The full path of `name` found in the PATH's folders, or empty.
std::string FindProgramOnPath(const std::string& name);

struct HelperResult {
  bool started = false;   // the program could be started
  bool finished = false;  // it ended by itself within the time bound
  int exit_code = -1;     // its exit code when it ended normally
  std::string output;     // what it wrote to standard output (when captured)
};

// Runs `program` (a full path) with `args` (args[0] is the program's name)
// giving it `input` on standard input. Standard output is captured when
// `capture_output`, else it goes to /dev/null, as does standard error. A
// program still running after `timeout_ms` is killed. No other descriptor of
// this process reaches the program.
HelperResult RunHelper(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input, bool capture_output, int timeout_ms);

}  // namespace detail
}  // namespace kx
