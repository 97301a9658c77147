// Runs Debian's Python 3 (/usr/bin/python3, the interpreter whose packages the
// tests rely on) as an independent peer.
#pragma once

#include <string>

namespace kxtest {

constexpr const char kPython[] = "/usr/bin/python3";

// Runs `script` with the given arguments (no shell); standard output goes to
// *output. Returns the exit status, or -1 when the interpreter cannot run.
int RunPython(const std::string& script, const std::string& args, std::string* output);

}  // namespace kxtest
