// A program of this build run as a child process for a test, on either
// system: no shell (the arguments reach it one by one, whatever they hold),
// this process's environment with some variables set, standard output read
// through a pipe, standard input empty, standard error shared with this
// process. Every wait has a time bound; a child still running when the object
// goes away is killed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxtest {

class ChildProgram {
 public:
  ChildProgram();
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Starts `argv[0]` (a full path, UTF-8 like the arguments) with the other
  // entries as its arguments and `environment` set on top of this process's
  // variables. False when the program could not be started.
  bool Start(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& environment = {});
  // The next line of the child's output, without its line end. False when the
  // output ended or `timeout_ms` passed first; `line` then holds what came.
  bool ReadLine(int timeout_ms, std::string* line);
  // The rest of the output, until the child closes it. False when `timeout_ms`
  // passed first; `output` then holds what came.
  bool ReadToEnd(int timeout_ms, std::string* output);
  // Waits up to `timeout_ms` for the child to end: true with its exit code.
  // Else the child is killed and the result is false.
  bool Wait(int timeout_ms, int* exit_code = nullptr);

  struct Process;  // the system's part

 private:
  // Appends what the child writes to `more` until a newline came (with
  // `until_newline`) or the output ended. False when `timeout_ms` passed first.
  bool ReadOutput(int timeout_ms, bool until_newline, std::string* more);

  std::unique_ptr<Process> process_;
  std::string pending_;  // output read past the last line handed out
};

struct ChildRun {
  bool started = false;
  bool finished = false;  // ended by itself within the time bound
  int exit_code = -1;
  std::string output;
};

// Starts the program, reads all its output and waits for its end, all within
// `timeout_ms`.
ChildRun RunChild(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& environment = {},
                  int timeout_ms = 60000);

}  // namespace kxtest
