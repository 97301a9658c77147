// The small file system on Windows: none. Mounting one needs the Linux
// kernel's mount(2), which a Windows program (also under Wine) cannot call,
// so the tests that fill a disk skip with the reason.
#include "support/small_tmpfs.h"

namespace kxtest {

SmallTmpfs::SmallTmpfs(size_t) {
  skip_reason_ = "a small file system to fill is mounted only by the Linux build (tmpfs)";
}

SmallTmpfs::~SmallTmpfs() = default;

void SmallTmpfs::LeaveFree(size_t) const {}

}  // namespace kxtest
