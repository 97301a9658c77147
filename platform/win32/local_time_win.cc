// The local-time breakdown through the C runtime's localtime_s.
#include "win32/local_time.h"

namespace kx {
namespace detail {

bool LocalTimeOf(time_t time, struct tm* parts) {
  struct tm result = {};
  if (localtime_s(&result, &time) != 0) return false;
  *parts = result;
  return true;
}

}  // namespace detail
}  // namespace kx
