// The heap bytes in use, from the C library's allocator statistics: a test
// measures what a piece of work leaves allocated, a benchmark what a tree
// holds. Header-only: the JSON oracle program, which links nothing of the
// project, uses it as well. Where the C library keeps no such statistics
// (the Windows build), kHasHeapStatistics is false and HeapInUse() is 0.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kxtest {

#if defined(__GLIBC__)
constexpr bool kHasHeapStatistics = true;
inline size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
#else
constexpr bool kHasHeapStatistics = false;
inline size_t HeapInUse() { return 0; }
#endif

}  // namespace kxtest
