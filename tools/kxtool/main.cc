// kxtool: the command-line front end of the library and its guided tour.
#include <algorithm>
#include <cstdio>

#include "arguments.h"
#include "command.h"

namespace kxtool {

// Keeps the table of commands and runs the one the user names. Static Registrars elsewhere add to
// the table during static initialisation, so it lives inside Registry() and is built at the first
// call, whatever order the source files are initialised in. main() looks up the first argument
// there, while help and the tour sort copies and leave the registration order alone.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void TourHeading(const std::string& title) { std::printf("\n== %s ==\n", title.c_str()); }

int UsageError(const std::string& name) {
  for (const Command& c : Registry())
    if (c.name == name) std::fprintf(stderr, "usage: kxtool %s\n", c.usage.c_str());
  return 2;
}

}  // namespace kxtool

namespace {

std::vector<kxtool::Command> SortedCommands() {
  std::vector<kxtool::Command> commands = kxtool::Registry();
  std::sort(commands.begin(), commands.end(),
            [](const kxtool::Command& a, const kxtool::Command& b) { return a.name < b.name; });
  return commands;
}

void PrintHelp() {
  std::printf("kxtool: command-line front end of the KxKernel library\n\n");
  std::printf("usage: kxtool COMMAND [ARGS...]\n\n");
  std::printf("  %-44s %s\n", "tour", "guided tour of what the library does");
  std::printf("  %-44s %s\n", "--help", "this text");
  for (const kxtool::Command& c : SortedCommands())
    std::printf("  %-44s %s\n", c.usage.c_str(), c.summary.c_str());
}

int RunTour() {
  std::vector<kxtool::Command> steps;
  for (const kxtool::Command& c : kxtool::Registry())
    if (c.tour) steps.push_back(c);
  // Steps with the same tour_order, such as the default 1000, keep their registration order:
  // orders 60, 1000, 60 run as first 60, second 60, 1000.
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
    return a.tour_order < b.tour_order;
  });
  std::printf("KxKernel guided tour: %zu steps\n", steps.size());
  int failed = 0;
  for (const kxtool::Command& step : steps) {
    if (!step.tour()) {
      std::printf("!! step '%s' failed\n", step.name.c_str());
      ++failed;
    }
  }
  std::printf("\ntour finished: %zu steps, %d failed\n", steps.size(), failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  kxtool::Args args = kxtool::CommandLineArguments(argc, argv);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp();
    // A bare call shows the same help but exits with 2, as UsageError does; asking for help exits
    // with 0.
    return args.empty() ? 2 : 0;
  }
  const std::string& name = args[0];
  if (name == "tour") return RunTour();
  for (const kxtool::Command& c : kxtool::Registry()) {
    // The first command registered under a name wins, and args goes in whole so that args[0] is
    // still the name.
    if (c.name == name) return c.run(args);
  }
  std::fprintf(stderr, "kxtool: unknown command '%s' (try kxtool --help)\n", name.c_str());
  return 2;
}
