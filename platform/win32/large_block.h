// Large blocks that are filled once from start to end (a download received
// into its final storage): a hint to the system that the block is best backed
// by huge pages, so that the first touch of its memory costs one fault per
// huge page instead of one per small page.
//
// The block stays an ordinary new[] block: the caller allocates and releases
// it as usual. The hint covers only the whole huge pages inside the block;
// blocks below kLargeBlockHintMin are left alone. It never fails visibly:
// where the system offers no such hint it does nothing.
#pragma once

#include <cstddef>

namespace kx {
namespace platform {

constexpr size_t kLargeBlockHintMin = 8u << 20;

void AdviseLargeBlock(void* block, size_t size);

}  // namespace platform
}  // namespace kx
