#include "support/python_peer.h"

#include <vector>

#include "support/spawned_program.h"

namespace kxtest {

int RunPython(const std::string& script, const std::string& args, std::string* output) {
  // Arguments are split on spaces: tests pass only plain tokens.
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < args.size()) {
    size_t next = args.find(' ', pos);
    if (next == std::string::npos) next = args.size();
    if (next > pos) words.push_back(args.substr(pos, next - pos));
    pos = next + 1;
  }
  return RunPython(script, words, output);
}

int RunPython(const std::string& script, const std::vector<std::string>& args,
              std::string* output, bool with_errors) {
  std::vector<std::string> words = {kPython, "-c", script};
  words.insert(words.end(), args.begin(), args.end());
  // A generous bound: a peer that hangs must not hang the test program.
  // Without `with_errors` standard error stays the test's, so a failing
  // script shows its traceback.
  SpawnedRun run = RunSpawned(words, "", true, 300000,
                              with_errors ? PeerErrors::kWithOutput : PeerErrors::kShown);
  if (output) *output = run.output;
  return run.finished ? run.exit_code : -1;
}

}  // namespace kxtest
