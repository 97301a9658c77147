// The local-time breakdown of a time_t, thread-safe (internal to the platform
// layer). Returns false and leaves *parts unchanged when the time cannot be
// converted.
#pragma once

#include <time.h>

namespace kx {
namespace detail {

bool LocalTimeOf(time_t time, struct tm* parts);

}  // namespace detail
}  // namespace kx
