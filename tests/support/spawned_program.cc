// What both systems' peer runners share (see spawned_program.h).
#include "support/spawned_program.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace kxtest {

long long MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool SpawnedProgram::WaitForOutput(long long deadline_ms, std::string& out, bool first_line_only) {
  for (;;) {
    const bool ended = WaitForExit(0);
    // The program writes the file as it goes; it is read again whole.
    std::ifstream in(OutputFile(), std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    if (first_line_only && out.find('\n') != std::string::npos) return true;
    if (ended) return !first_line_only;
    if (MonotonicMs() >= deadline_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kxtest
