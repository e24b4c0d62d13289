/*
 * Converts between FILETIME values (100-nanosecond ticks since 1601, split into two 32-bit
 * halves), Unix time and calendar fields. Local time comes from a table of UTC-offset spans that
 * PrepareLocalTimeZone fills ahead of time with localtime_r. FileTimeToLocalFileTime then only
 * reads that table. Until the first PrepareLocalTimeZone call, local conversion fails.
 */
#include "platform/crash/file_time.h"

#include <atomic>
#include <ctime>

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kSecondsPerDay = 86400;

// One stretch of time with one UTC offset, starting at a Unix time.
struct OffsetSpan {
  std::int64_t nFrom;
  std::int32_t nOffset;  // seconds east of UTC
};

constexpr int kMaxSpans = 64;

struct OffsetTable {
  OffsetSpan spans[kMaxSpans];
  int nCount;
};

// Two tables so that a rebuild never shows a half-built table to a fault filter: the rebuild
// fills the idle one and then publishes its index.
OffsetTable g_tables[2];
std::atomic<int> g_nPublished{-1};

std::int32_t OffsetAt(std::int64_t t) {
  std::tm fields{};
  const std::time_t value = static_cast<std::time_t>(t);
  // A time that localtime_r cannot convert counts as offset 0.
  if (!localtime_r(&value, &fields)) return 0;
  return static_cast<std::int32_t>(fields.tm_gmtoff);
}

std::uint64_t ToTicks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void FromTicks(std::uint64_t ticks, FILETIME* pTime) {
  pTime->dwLowDateTime = static_cast<DWORD>(ticks);
  pTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

}  // namespace

void PrepareLocalTimeZone() {
  tzset();
  // The table that is not published gets filled: table 0 on the first call, and the two alternate
  // after that.
  const int nTarget = g_nPublished.load(std::memory_order_acquire) == 0 ? 1 : 0;
  OffsetTable& table = g_tables[nTarget];
  const std::int64_t nStart = static_cast<std::int64_t>(std::time(nullptr)) - kSecondsPerDay;
  // The table covers one day back to about three years ahead; later times take the last span's
  // offset.
  const std::int64_t nEnd = nStart + 3 * 366 * kSecondsPerDay;
  table.spans[0] = {nStart, OffsetAt(nStart)};
  table.nCount = 1;
  // Step a day at a time; where the offset changes, search for the second it changes at.
  for (std::int64_t t = nStart + kSecondsPerDay; t <= nEnd && table.nCount < kMaxSpans;
       t += kSecondsPerDay) {
    const std::int32_t nOffset = OffsetAt(t);
    // Example: with offset 3600 at one daily sample and 7200 at the next, the search below narrows
    // to the first second that shows 7200.
    if (nOffset == table.spans[table.nCount - 1].nOffset) continue;
    std::int64_t nLow = t - kSecondsPerDay;  // old offset here
    std::int64_t nHigh = t;                  // new offset here
    while (nHigh - nLow > 1) {
      const std::int64_t nMid = nLow + (nHigh - nLow) / 2;
      if (OffsetAt(nMid) == nOffset) nHigh = nMid; else nLow = nMid;
    }
    table.spans[table.nCount++] = {nHigh, nOffset};
  }
  // The release store pairs with the readers' acquire load, so a reader that sees the new index
  // also sees the whole table.
  g_nPublished.store(nTarget, std::memory_order_release);
}

void GetSystemTimeAsFileTime(FILETIME* pTime) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(now.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond +
      static_cast<std::uint64_t>(now.tv_nsec / 100);
  FromTicks(ticks, pTime);
}

bool FileTimeToLocalFileTime(const FILETIME* pUtc, FILETIME* pLocal) {
  const int nIndex = g_nPublished.load(std::memory_order_acquire);
  if (nIndex < 0 || !pUtc || !pLocal) return false;
  const OffsetTable& table = g_tables[nIndex];
  const std::uint64_t ticks = ToTicks(*pUtc);
  const std::int64_t nUnix =
      static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  std::int32_t nOffset = table.spans[0].nOffset;
  // The offset comes from the last span starting at or before the time; times before the table
  // take the first span's offset.
  for (int i = 1; i < table.nCount && table.spans[i].nFrom <= nUnix; ++i) {
    nOffset = table.spans[i].nOffset;
  }
  const std::int64_t nShift = static_cast<std::int64_t>(nOffset) * kTicksPerSecond;
  // A negative offset larger than the time itself would wrap below zero, so the call fails
  // instead.
  if (nShift < 0 && ticks < static_cast<std::uint64_t>(-nShift)) return false;
  FromTicks(ticks + static_cast<std::uint64_t>(nShift), pLocal);
  return true;
}

bool FileTimeToSystemTime(const FILETIME* pTime, SYSTEMTIME* pSystemTime) {
  if (!pTime || !pSystemTime) return false;
  const std::uint64_t ticks = ToTicks(*pTime);
  // Values with the top bit set are refused because they do not fit the signed arithmetic below.
  if (ticks >> 63) return false;
  const std::int64_t nSeconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
  // Days since 1970-01-01 (may be negative), then the civil date of that day.
  const std::int64_t nSince1970 = nSeconds - kSecondsFrom1601To1970;
  std::int64_t nDays = nSince1970 / kSecondsPerDay;
  std::int64_t nSecondOfDay = nSince1970 % kSecondsPerDay;
  // Example: Unix second -1 gives day -1 at second 86399, that is, 23:59:59 on the day before
  // 1970-01-01.
  if (nSecondOfDay < 0) {
    nSecondOfDay += kSecondsPerDay;
    --nDays;
  }
  const std::int64_t z = nDays + 719468;
  // The day count is regrouped into 400-year eras of 146097 days, with years counted from March,
  // so January and February fall at the end of a year and are moved to the next year below.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year > 30827) return false;
  // Example: day -1 gives ((-1 % 7) + 7 + 4) % 7 = 3, one before Thursday's 4; Sunday is 0.
  const std::int64_t weekday = ((nDays % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
  pSystemTime->wYear = static_cast<std::uint16_t>(year);
  pSystemTime->wMonth = static_cast<std::uint16_t>(month);
  pSystemTime->wDayOfWeek = static_cast<std::uint16_t>(weekday);
  pSystemTime->wDay = static_cast<std::uint16_t>(day);
  pSystemTime->wHour = static_cast<std::uint16_t>(nSecondOfDay / 3600);
  pSystemTime->wMinute = static_cast<std::uint16_t>(nSecondOfDay / 60 % 60);
  pSystemTime->wSecond = static_cast<std::uint16_t>(nSecondOfDay % 60);
  // Milliseconds come straight from the ticks, since the date fields above use whole seconds.
  pSystemTime->wMilliseconds = static_cast<std::uint16_t>(ticks / 10000 % 1000);
  return true;
}
