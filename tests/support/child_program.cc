#include "support/child_program.h"

namespace kxtest {

bool ChildProgram::ReadLine(int timeout_ms, std::string* line) {
  size_t end = pending_.find('\n');
  if (end == std::string::npos) {
    std::string more;
    ReadOutput(timeout_ms, true, &more);
    pending_ += more;
    end = pending_.find('\n');
  }
  if (end == std::string::npos) {
    *line = pending_;
    pending_.clear();
    return false;
  }
  *line = pending_.substr(0, end > 0 && pending_[end - 1] == '\r' ? end - 1 : end);
  pending_.erase(0, end + 1);
  return true;
}

bool ChildProgram::ReadToEnd(int timeout_ms, std::string* output) {
  std::string more;
  bool ended = ReadOutput(timeout_ms, false, &more);
  *output = pending_ + more;
  pending_.clear();
  return ended;
}

ChildRun RunChild(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& environment, int timeout_ms) {
  ChildRun run;
  ChildProgram child;
  run.started = child.Start(argv, environment);
  if (!run.started) return run;
  child.ReadToEnd(timeout_ms, &run.output);
  run.finished = child.Wait(timeout_ms, &run.exit_code);
  return run;
}

}  // namespace kxtest
