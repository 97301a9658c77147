// A program of this system started as a child process: a Windows program in
// the Windows build, unlike the Linux peers of spawned_program.h. It serves
// the tests that need other processes running the library: this test program
// again, running one of its tests (many writers of one file, a process that
// has ended, a file held by another process), or a program built with the
// tests (the JSON twin). A child test reads its orders from environment
// variables and skips when they are missing, so it passes unnoticed in a
// normal run.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxtest {

class ChildProgram {
 public:
  ChildProgram();
  ~ChildProgram();  // kills a child that is still running
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Starts `program` (a path of this system) with `args` and `variables`
  // added to this process's environment. Standard output goes to `output`
  // when it is given, else to the test's own. False when it could not be
  // started (or was started before).
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& variables = {},
             const std::filesystem::path& output = {});

  // Starts this test program running the one test `test_name` ("Suite.Name").
  bool StartTest(const std::string& test_name,
                 const std::map<std::string, std::string>& variables);

  // The child's process id (0 before Start).
  unsigned long Id() const;

  // Waits up to `ms` for the child to end. True once it has; `exit_code` then
  // gets its exit code (-1 when a signal ended it). The id is free after.
  bool Wait(int ms, int* exit_code = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The file of this test program ("" when it cannot be found).
std::string ThisProgram();

}  // namespace kxtest
