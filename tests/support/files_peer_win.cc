// The file-holding peer of the Windows build: this test program again, as a
// child that opens the file with the share mode asked for, tells so through
// a mark file in a folder of its own, holds it and closes it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/child_program.h"
#include "support/files_peer.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"
#include "support/utf8_text.h"

namespace kxtest {

namespace {

constexpr int kStartBoundMs = 30000;
const char kPathVariable[] = "KX_HELD_FILE";
const char kModeVariable[] = "KX_HELD_FILE_MODE";
const char kHoldVariable[] = "KX_HELD_FILE_MS";
const char kMarkVariable[] = "KX_HELD_FILE_MARK";

}  // namespace

// The child: opens the file, marks it held, waits, closes it.
TEST(FileLockPeerChild, HoldsTheFileForItsTime) {
  const char* path = std::getenv(kPathVariable);
  const char* mode = std::getenv(kModeVariable);
  const char* hold = std::getenv(kHoldVariable);
  const char* mark = std::getenv(kMarkVariable);
  if (!path || !mode || !hold || !mark) GTEST_SKIP() << "runs only as the child of a FileLockPeer";
  const DWORD share = std::string(mode) == "x" ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileW(Wide(path).GetString(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  std::ofstream(std::filesystem::u8path(mark)) << "held";
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
  CloseHandle(file);
}

struct FileLockPeer::Peer {
  ScratchFolder folder{"kxheld"};
  std::filesystem::path mark = folder / "held";
  ChildProgram child;
};

FileLockPeer::FileLockPeer(const std::string& system_path, bool exclusive, int hold_ms)
    : path_(system_path), exclusive_(exclusive), hold_ms_(hold_ms), peer_(new Peer) {}

bool FileLockPeer::Start() {
  if (!peer_->child.StartTest("FileLockPeerChild.HoldsTheFileForItsTime",
                          {{kPathVariable, path_},
                           {kModeVariable, exclusive_ ? "x" : "s"},
                           {kHoldVariable, std::to_string(hold_ms_)},
                           {kMarkVariable, peer_->mark.u8string()}}))
    return false;
  const long long deadline = MonotonicMs() + kStartBoundMs;
  std::error_code ec;
  while (!std::filesystem::exists(peer_->mark, ec)) {
    if (peer_->child.Wait(0) || MonotonicMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

FileLockPeer::~FileLockPeer() {
  // The child ends by itself once it lets go; its destructor kills one that hangs.
  peer_->child.Wait(hold_ms_ + kStartBoundMs);
}

}  // namespace kxtest
