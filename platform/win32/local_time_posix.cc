// GetLocalTime over the real-time clock and the local time zone.
#include <time.h>

#include "kxkernel/win32/file.h"

namespace {

// The local time of one second of the clock. The zone's offset changes only
// on whole seconds, so a thread converts each second once: the conversion
// costs more than the rest of GetLocalTime, and loggers ask many times a
// second.
struct ConvertedSecond {
  time_t second = -1;
  struct tm parts = {};
};

const struct tm& LocalPartsOf(time_t second) {
  thread_local ConvertedSecond converted;  // trivially destroyed: usable until the thread ends
  if (converted.second != second) {
    converted.parts = {};
    localtime_r(&second, &converted.parts);
    converted.second = second;
  }
  return converted.parts;
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME out) {
  if (!out) return;
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const struct tm& parts = LocalPartsOf(now.tv_sec);
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  out->wSecond = static_cast<WORD>(parts.tm_sec);
  out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

namespace kx {
namespace detail {

bool LocalTimeOf(time_t time, struct tm* parts) {
  struct tm result = {};
  if (!localtime_r(&time, &result)) return false;
  *parts = result;
  return true;
}

}  // namespace detail
}  // namespace kx
