/*
 * Sets the limit through the platform's call, then probes it with one nothrow allocation.
 */
#include "support/memory_limit.h"

#include <new>

namespace kxtest {

bool LimitThisProcessMemory(size_t bytes) {
  if (!detail::SetThisProcessMemoryLimit(bytes)) return false;
  char* probe = new (std::nothrow) char[2 * bytes];
  delete[] probe;
  return probe == nullptr;
}

}  // namespace kxtest
