// The share-lock peer on Windows: share_lock_holder.exe (tests/files), a
// Windows program beside the test program, holds the file with CreateFileW's
// share mode. Windows programs' pipes and exit codes come back under Wine too.
#include <string>

#include "support/child_program.h"
#include "support/loaded_module.h"
#include "support/share_lock_peer.h"

namespace kxtest {

namespace {
const int kStartBoundMs = 30000;
}

struct ShareLockPeer::Holder {
  std::string file;  // UTF-8
  bool exclusive;
  int hold_ms;
  ChildProgram program;
};

ShareLockPeer::ShareLockPeer(const std::string& system_path, bool exclusive, int hold_ms)
    : holder_(new Holder{system_path, exclusive, hold_ms, {}}) {}

ShareLockPeer::~ShareLockPeer() { holder_->program.Wait(holder_->hold_ms + kStartBoundMs); }

bool ShareLockPeer::Start() {
  const std::filesystem::path holder = ExecutableFile().parent_path() / "share_lock_holder.exe";
  if (!holder_->program.Start({holder.u8string(), holder_->file, holder_->exclusive ? "x" : "s",
                               std::to_string(holder_->hold_ms)}))
    return false;
  std::string line;
  holder_->program.ReadLine(kStartBoundMs, &line);
  return line == "locked";
}

}  // namespace kxtest
