// The percentage the transfer reports: whole, truncated, 0..100, nothing without a length.
#include <gtest/gtest.h>

#include "updater/file_download.h"

namespace {

// Percentages are truncated, not rounded: 2 of 3 is 66.67 and shows as 66, and 999 of 1000 stays
// at 99 until the last byte. Above the total the value is capped at 100. A zero or negative total,
// or nothing received yet, gives -1. In the 2^62 row, now*100 would overflow 64 bits, so that row
// passes only if the code avoids that product.
TEST(ProgressPercent, Table) {
  const struct {
    curl_off_t total, now;
    int percent;
  } cases[] = {
      {1000, 999, 99},  {1000, 1000, 100}, {1000, 1, 0},     {1000, 10, 1},  {3, 1, 33},
      {3, 2, 66},       {1000, 1500, 100}, {0, 500, -1},     {1000, 0, -1},  {-1, 5, -1},
      {1LL << 40, (1LL << 40) - 1, 99},   {1LL << 62, 1LL << 61, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " of " << c.total);
    EXPECT_EQ(ProgressPercent(c.total, c.now), c.percent);
  }
}

}  // namespace
