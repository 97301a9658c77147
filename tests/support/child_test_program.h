// This test program started again as a child process that runs one of its
// tests, for tests that need other processes running the library (many
// writers of one file, a process that has ended). The child's test reads its
// orders from environment variables and skips when they are missing, so it
// passes unnoticed in a normal run. The program is a program of this system
// (a Windows program in the Windows build), unlike the peers of
// spawned_program.h.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace kxtest {

class ChildTestProgram {
 public:
  ChildTestProgram();
  ~ChildTestProgram();  // kills a child that is still running
  ChildTestProgram(const ChildTestProgram&) = delete;
  ChildTestProgram& operator=(const ChildTestProgram&) = delete;

  // Starts the child running the test `test_name` ("Suite.Name") with
  // `variables` added to this process's environment. False when it could
  // not be started (or was started before).
  bool Start(const std::string& test_name, const std::map<std::string, std::string>& variables);

  // The child's process id (0 before Start).
  unsigned long Id() const;

  // Waits up to `ms` for the child to end. True once it has; `exit_code` then
  // gets its exit code (-1 when a signal ended it). The id is free after.
  bool Wait(int ms, int* exit_code = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kxtest
