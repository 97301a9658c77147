/*
 * Sets soft and hard RLIMIT_AS alike, so an unprivileged process cannot raise it again.
 */
#include <sys/resource.h>

#include <cstddef>

#include "support/memory_limit.h"

namespace kxtest {
namespace detail {

bool SetThisProcessMemoryLimit(size_t bytes) {
  rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace detail
}  // namespace kxtest
