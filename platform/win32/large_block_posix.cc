// Transparent huge pages on request (madvise) for the 2 MiB-aligned interior
// of the block: the system's setting is usually "madvise", so nothing else
// gets them.
#include "win32/large_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx {
namespace detail {

void AdviseLargeBlock(const void* block, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (!block || bytes < kLargeBlockHintMin) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace detail
}  // namespace kx
