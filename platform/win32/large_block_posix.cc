// Transparent huge pages on request (madvise), for the whole 2 MiB pages that
// lie inside the block: the system's setting is usually "madvise", so nothing
// else gets them.
#include <sys/mman.h>

#include <cstdint>

#include "win32/large_block.h"

namespace kx {
namespace detail {

void AdviseLargeBlock(const void* block, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (bytes < 2 * kHugePage) return;
  uintptr_t begin = reinterpret_cast<uintptr_t>(block);
  uintptr_t end = begin + bytes;
  begin = (begin + kHugePage - 1) & ~(kHugePage - 1);
  end &= ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace detail
}  // namespace kx
