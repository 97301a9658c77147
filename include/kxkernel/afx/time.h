// CTime: a point in time with one-second resolution, held as seconds since
// 1970-01-01 UTC (64-bit) and broken down in the local time zone. A value
// object: copies are independent; reading the parts is thread-safe.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

class KX_API CTime {
 public:
  CTime() = default;
  explicit CTime(INT64 seconds_since_epoch) : m_time(seconds_since_epoch) {}
  // Local date and time; fields out of range are normalised as mktime does.
  CTime(int year, int month, int day, int hour, int minute, int second);

  // The current time.
  static CTime GetCurrentTime();

  INT64 GetTime() const { return m_time; }
  // Local-time parts: year (e.g. 2018), month 1-12, day 1-31, hour 0-23,
  // minute 0-59, second 0-59, day of week 1-7 (1 = Sunday).
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;
  // The local time formatted with strftime codes (%Y-%m-%d %H:%M:%S, ...).
  CString Format(const wchar_t* format) const;

  bool operator==(const CTime& other) const { return m_time == other.m_time; }
  bool operator!=(const CTime& other) const { return m_time != other.m_time; }
  bool operator<(const CTime& other) const { return m_time < other.m_time; }

 private:
  INT64 m_time = 0;
};
