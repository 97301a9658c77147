#include "support/child_program.h"

#include <fstream>
#include <iterator>

#include "support/loaded_module.h"
#include "support/scratch_folder.h"

namespace kxtest {

std::string ThisProgram() { return ExecutableFile().u8string(); }

bool ChildProgram::StartTest(const std::string& test_name,
                             const std::map<std::string, std::string>& variables) {
  const std::string self = ThisProgram();
  return !self.empty() && Start(self, {"--gtest_filter=" + test_name}, variables);
}

ChildRun RunChild(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& variables, int timeout_ms) {
  ChildRun run;
  if (argv.empty()) return run;
  // The output goes to a file: the child cannot block on a full pipe while
  // this side waits for its end.
  ScratchFolder folder("kxchild");
  const std::filesystem::path output = folder / "output";
  ChildProgram child;
  run.started = child.Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                            variables, output);
  if (!run.started) return run;
  run.finished = child.Wait(timeout_ms, &run.exit_code);
  if (!run.finished) return run;  // the destructor kills it
  std::ifstream in(output, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

}  // namespace kxtest
