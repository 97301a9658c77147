// The command registry of kxtool. Each cmd_*.cc file registers its commands
// and, optionally, a step of the guided tour with a static Registrar:
//
//   static kxtool::Registrar reg({"md5", "md5 [FILE|-s TEXT]", "MD5 digest of a file or text",
//                                 RunMd5, TourMd5, 60});
//
// Commands receive their own arguments (argv[0] is the command name) and
// return the process exit code. Tour steps run in ascending order of `tour_order`
// and print what they show; they return false when the step failed.
#pragma once

#include <string>
#include <vector>

namespace kxtool {

using Args = std::vector<std::string>;

struct Command {
  std::string name;      // what the user types: "md5"
  std::string usage;     // one line: "md5 [FILE|-s TEXT]"
  std::string summary;   // one line for --help
  int (*run)(const Args& args) = nullptr;
  bool (*tour)() = nullptr;  // may be null: the command has no tour step
  int tour_order = 1000;
};

std::vector<Command>& Registry();

struct Registrar {
  explicit Registrar(Command command) { Registry().push_back(std::move(command)); }
};

// Prints a tour heading such as "== MD5 digest ==".
void TourHeading(const std::string& title);

// Prints the usage line of a command to standard error and returns 2.
int UsageError(const std::string& name);

}  // namespace kxtool
