// The share-lock peer on Linux: Python's flock (files_peer.h).
#include "support/files_peer.h"
#include "support/share_lock_peer.h"

namespace kxtest {

struct ShareLockPeer::Holder {
  FileLockPeer peer;
};

ShareLockPeer::ShareLockPeer(const std::string& system_path, bool exclusive, int hold_ms)
    : holder_(new Holder{FileLockPeer(system_path, exclusive, hold_ms)}) {}

ShareLockPeer::~ShareLockPeer() = default;

bool ShareLockPeer::Start() { return holder_->peer.Start(); }

}  // namespace kxtest
