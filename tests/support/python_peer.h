// Runs Debian's Python 3 (/usr/bin/python3, the interpreter whose packages the
// tests rely on) as an independent peer.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

constexpr const char kPython[] = "/usr/bin/python3";

// Runs `script` with the given arguments (no shell); standard output goes to
// *output. Returns the exit status, or -1 when the interpreter cannot run or
// the script has not ended after five minutes (it is killed then).
int RunPython(const std::string& script, const std::string& args, std::string* output);

// The same with the arguments as given. With `with_errors` standard error is
// added to *output too; otherwise it goes to the test's own.
int RunPython(const std::string& script, const std::vector<std::string>& args,
              std::string* output, bool with_errors = false);

}  // namespace kxtest
