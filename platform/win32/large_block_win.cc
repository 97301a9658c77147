// Windows backs ordinary heap blocks with small pages and offers large pages
// only to processes holding a special privilege, so the hint does nothing.
#include "win32/large_block.h"

namespace kx {
namespace detail {

void AdviseLargeBlock(const void* /*block*/, size_t /*bytes*/) {}

}  // namespace detail
}  // namespace kx
