// GetLocalTime over the real-time clock and the local time zone.
#include <time.h>

#include "kxkernel/win32/file.h"

void GetLocalTime(LPSYSTEMTIME out) {
  if (!out) return;
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts = {};
  localtime_r(&now.tv_sec, &parts);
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
