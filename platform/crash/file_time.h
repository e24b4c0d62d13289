#pragma once
// System time as a file time (100-nanosecond units since 1601-01-01 UTC) and its conversion to
// local calendar fields. All three calls are async-signal-safe and allocation-free.
//
// Local time inside a fault filter: the C library's local-time functions may take locks and
// read the zone files, so the UTC offsets are worked out ahead of time. PrepareLocalTimeZone
// (called by SetUnhandledExceptionFilter) asks the C library for the offset in force now and
// for every change of offset (daylight-saving switch) from a day ago to three years ahead.
// FileTimeToLocalFileTime picks the offset for the given time from that table; times outside
// it use the nearest known offset.
#include <cstdint>

#include "platform/os/win_types.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;      // 1..12
  std::uint16_t wDayOfWeek;  // 0 = Sunday
  std::uint16_t wDay;        // 1..31
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

void GetSystemTimeAsFileTime(FILETIME* pTime);
// False when no local-time table has been prepared yet.
bool FileTimeToLocalFileTime(const FILETIME* pUtc, FILETIME* pLocal);
// False for times before 1601 or after 30827.
bool FileTimeToSystemTime(const FILETIME* pTime, SYSTEMTIME* pSystemTime);

// Builds the table of UTC offsets for FileTimeToLocalFileTime from the process's time zone
// (TZ or /etc/localtime). Not async-signal-safe; call it at start-up.
void PrepareLocalTimeZone();
