/*
 * Reruns the current test executable as a child, limited by the gtest filter to one named test.
 */
#include "support/child_program.h"

namespace kxtest {

bool ChildProgram::StartTest(const std::string& test_name,
                             const std::map<std::string, std::string>& variables) {
  const std::string self = ThisProgram();
  return !self.empty() && Start(self, {"--gtest_filter=" + test_name}, variables);
}

}  // namespace kxtest
