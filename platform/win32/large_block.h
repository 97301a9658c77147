// A hint for large blocks that are filled once (internal to the library).
//
// The first touch of a fresh 4 KiB page costs microseconds, and that, not the
// copying, bounds a reader that fills hundreds of MiB. AdviseLargeBlock asks
// the system to back the untouched block at `block` (`bytes` long) with large
// pages where it can; blocks under a few MiB, and systems without the hint,
// are left alone. It never fails and never changes the block's content.
#pragma once

#include <cstddef>

namespace kx {
namespace detail {

void AdviseLargeBlock(const void* block, size_t bytes);

}  // namespace detail
}  // namespace kx
