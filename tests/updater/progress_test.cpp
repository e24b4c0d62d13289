// The percentage the transfer reports: whole, truncated, 0..100, nothing without a length.
#include <gtest/gtest.h>

#include "updater/update_job.h"
#include "updater/update_wnd.h"

namespace {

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

TEST(ProgressCallback, GoesOnWithoutAWindowAndStopsWhenCancelled) {
  ASSERT_EQ(g_hUpdateWnd, nullptr);
  EXPECT_EQ(ProgressCallback(nullptr, 1000, 999, 0, 0), 0);
  EXPECT_EQ(ProgressCallback(nullptr, 0, 0, 0, 0), 0);
  g_bUpdateCancelled = true;
  EXPECT_NE(ProgressCallback(nullptr, 1000, 999, 0, 0), 0);
  g_bUpdateCancelled = false;
}

}  // namespace
