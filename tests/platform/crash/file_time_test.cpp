// The time calls of the crash filter: file times to calendar fields, and local time from the
// table prepared ahead of time, checked against the C library's own local time.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <string>
#include <ctime>

#include "platform/crash/file_time.h"

namespace {

// FILETIME counts 100-ns ticks from 1601-01-01 UTC, so there are 10^7 ticks per second and
// 11644473600 seconds between the two epochs.
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// For example, Unix 0 becomes 116444736000000000 ticks, split into the low and high 32-bit halves.
FILETIME FromUnix(std::int64_t nSeconds, std::uint64_t nExtraTicks = 0) {
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(nSeconds + kSecondsFrom1601To1970) * kTicksPerSecond + nExtraTicks;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Integer division drops any sub-second ticks, so a round trip through FromUnix with extra ticks
// loses them.
std::int64_t ToUnix(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

struct CalendarCase {
  std::int64_t nUnix;
  std::uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond;
};

// Makes gtest show only the Unix seconds when a case fails.
void PrintTo(const CalendarCase& c, std::ostream* pOut) { *pOut << c.nUnix; }

class FileTimeToSystemTimeTest : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(FileTimeToSystemTimeTest, GivesCalendarFields) {
  const CalendarCase& c = GetParam();
  const FILETIME time = FromUnix(c.nUnix, 1234567);  // plus 123.4567 ms
  SYSTEMTIME fields{};
  ASSERT_TRUE(FileTimeToSystemTime(&time, &fields));
  EXPECT_EQ(fields.wYear, c.wYear);
  EXPECT_EQ(fields.wMonth, c.wMonth);
  EXPECT_EQ(fields.wDayOfWeek, c.wDayOfWeek);
  EXPECT_EQ(fields.wDay, c.wDay);
  EXPECT_EQ(fields.wHour, c.wHour);
  EXPECT_EQ(fields.wMinute, c.wMinute);
  EXPECT_EQ(fields.wSecond, c.wSecond);
  // The 123.4567 ms must be truncated to 123, not rounded.
  EXPECT_EQ(fields.wMilliseconds, 123);
}

// The cases are the FILETIME epoch, the Unix epoch, the leap day of 2000 and both sides of
// 2100-02-28; 2100 is not a leap year, so Feb 28 is followed by Mar 1. A wDayOfWeek of 0 means
// Sunday.
INSTANTIATE_TEST_SUITE_P(
    Dates, FileTimeToSystemTimeTest,
    ::testing::Values(CalendarCase{-kSecondsFrom1601To1970, 1601, 1, 1, 1, 0, 0, 0},
                      CalendarCase{0, 1970, 1, 4, 1, 0, 0, 0},
                      CalendarCase{951782400, 2000, 2, 2, 29, 0, 0, 0},
                      CalendarCase{1704447007, 2024, 1, 5, 5, 9, 30, 7},
                      CalendarCase{4107542399, 2100, 2, 0, 28, 23, 59, 59},
                      CalendarCase{4107542400, 2100, 3, 1, 1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CalendarCase>& info) {
      // Gives test names such as y2000_2_29.
      const CalendarCase& c = info.param;
      return "y" + std::to_string(c.wYear) + "_" + std::to_string(c.wMonth) + "_" + std::to_string(c.wDay);
    });

TEST(FileTime, SystemTimeIsNow) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The two clocks are read at different instants and truncated to whole seconds, so ±1 s is
  // allowed.
  const std::int64_t nDifference = ToUnix(now) - static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(nDifference, 1);
  EXPECT_GE(nDifference, -1);
}

TEST(FileTime, TimesBeyondTheRangeFail) {
  // Sets the top bit of the 64-bit tick count, which is negative as a signed value; the conversion
  // must report failure.
  const FILETIME negative{0, 0x80000000u};
  SYSTEMTIME fields{};
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &fields));
}

// Local times over the table's span in zones with daylight-saving switches agree with the C
// library's, including the hours around each switch.
TEST(FileTime, LocalTimeMatchesTheZoneRules) {
  for (const char* szZone : {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                             "AEST-10AEDT,M10.1.0,M4.1.0/3", "XYZ-5:30"}) {
    setenv("TZ", szZone, 1);
    // The table is rebuilt after each TZ change and before any conversion in that zone.
    PrepareLocalTimeZone();
    const std::int64_t nNow = std::time(nullptr);
    // Half-hour steps over about three years cover each zone's switches and land on both sides of
    // them.
    for (std::int64_t t = nNow; t < nNow + 3 * 365 * 86400LL; t += 1800) {
      std::tm expected{};
      const std::time_t value = static_cast<std::time_t>(t);
      localtime_r(&value, &expected);
      const FILETIME utc = FromUnix(t);
      FILETIME local{};
      ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
      // The local offset in seconds must equal tm_gmtoff, for example 3600 in CET winter and 7200
      // in summer.
      ASSERT_EQ(ToUnix(local) - t, expected.tm_gmtoff) << szZone << " at " << t;
    }
  }
  unsetenv("TZ");
}

}  // namespace
