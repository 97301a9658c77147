// madvise(MADV_HUGEPAGE) on the 2 MiB-aligned interior of the block; the
// kernel's transparent huge pages then serve its first touches.
#include "win32/large_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx {
namespace platform {

void AdviseLargeBlock(void* block, size_t size) {
  constexpr uintptr_t kHugePage = 2u << 20;
  if (!block || size < kLargeBlockHintMin) return;
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace platform
}  // namespace kx
