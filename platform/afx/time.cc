// CTime over time_t and the C library's local-time conversion.
#include <time.h>

#include <cwchar>

#include "kxkernel/afx/time.h"
#include "win32/local_time.h"

namespace {

// Holds a time as whole seconds and converts it to calendar fields in local time on each request.
// The constructor goes the other way, from local fields to seconds through mktime. The getters and
// Format share this helper, so they all follow the same time zone rules.
struct tm LocalParts(INT64 seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm parts = {};
  kx::detail::LocalTimeOf(t, &parts);
  return parts;
}

}  // namespace

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  // struct tm counts years from 1900 and months from 0, so 2024 and 3 are stored as 124 and 2.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value lets mktime decide whether daylight saving time applies on that date.
  parts.tm_isdst = -1;
  m_time = static_cast<INT64>(mktime(&parts));
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<INT64>(time(nullptr))); }

int CTime::GetYear() const { return LocalParts(m_time).tm_year + 1900; }
int CTime::GetMonth() const { return LocalParts(m_time).tm_mon + 1; }
int CTime::GetDay() const { return LocalParts(m_time).tm_mday; }
int CTime::GetHour() const { return LocalParts(m_time).tm_hour; }
int CTime::GetMinute() const { return LocalParts(m_time).tm_min; }
int CTime::GetSecond() const { return LocalParts(m_time).tm_sec; }
// tm_wday is 0 for Sunday, so the result runs from 1 for Sunday to 7 for Saturday.
int CTime::GetDayOfWeek() const { return LocalParts(m_time).tm_wday + 1; }

CString CTime::Format(const wchar_t* format) const {
  if (!format || !*format) return CString();
  struct tm parts = LocalParts(m_time);
  wchar_t buffer[512];
  // The result is 0 when the text does not fit the buffer, and the string is then empty, not cut
  // short.
  size_t n = wcsftime(buffer, sizeof(buffer) / sizeof(buffer[0]), format, &parts);
  return CString(buffer, static_cast<int>(n));
}
