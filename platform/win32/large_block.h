// A hint for large blocks that are filled once from start to end (a download
// received into its final storage, a file's decoded text); internal to the
// library.
//
// The first touch of a fresh 4 KiB page costs microseconds, and that, not the
// copying, bounds a reader that fills hundreds of MiB. AdviseLargeBlock asks
// the system to back the whole huge pages inside the block at `block`
// (`bytes` long) with huge pages, so the first touch costs one fault per huge
// page. The block stays an ordinary block that the caller allocates and
// releases as usual; blocks under kLargeBlockHintMin, and systems without the
// hint, are left alone. It never fails and never changes the block's content.
#pragma once

#include <cstddef>

namespace kx {
namespace detail {

constexpr size_t kLargeBlockHintMin = size_t{4} << 20;

void AdviseLargeBlock(const void* block, size_t bytes);

}  // namespace detail
}  // namespace kx
