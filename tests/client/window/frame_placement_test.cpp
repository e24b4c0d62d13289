// Where a restore from outside puts the frame, for screens of every kind and any request.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "client/window/frame_placement.h"

namespace {

struct PlacementCase {
  const char* name;
  std::uint32_t widthTenths;
  std::int32_t heightTenths;
  FrameScreen screen;
  RECT expected;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

// 1920 x 1080 with no panels, the frame's smallest size 720 x 480 (BrowserWnd.xml).
constexpr FrameScreen kFull{1920, 1080, {0, 0, 1920, 1080}, {720, 480}};
// The same screen with a 40-pixel panel at the top and a 60-pixel dock on the left.
constexpr FrameScreen kPanels{1920, 1080, {60, 40, 1920, 1080}, {720, 480}};
// 1920 x 1080 at display scale 2: 960 x 540 in the toolkit's pixels.
constexpr FrameScreen kScale2{960, 540, {0, 0, 960, 540}, {720, 480}};
// A screen smaller than the frame's smallest size: the kit bounds that size by the work area.
constexpr FrameScreen kTiny{640, 400, {0, 0, 640, 400}, {640, 400}};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, StaysInsideTheWorkArea) {
  const PlacementCase& c = GetParam();
  const RECT r = RestoredFrameRect(c.widthTenths, c.heightTenths, c.screen);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
  const RECT& work = c.screen.workArea;
  EXPECT_GE(r.left, work.left);
  EXPECT_GE(r.top, work.top);
  EXPECT_LE(r.right, work.right);
  EXPECT_LE(r.bottom, work.bottom);
}

constexpr std::uint32_t kMaxUnsigned = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t kMaxSigned = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Requests, Placement,
    testing::Values(
        // Sizes the screen holds keep the tenths rule: 7 / 10.0 * 1440 is 1007.999..., cut.
        PlacementCase{"EightTenths", 8, 8, kFull, {192, 108, 1728, 972}},
        PlacementCase{"SevenTenthsCut", 7, 6, {1440, 900, {0, 0, 1440, 900}, {720, 480}},
                      {216, 180, 1223, 720}},
        // Larger than the screen: the whole work area, not 32767 pixels.
        PlacementCase{"HundredTimesTheScreen", 1000, 1000, kFull, {0, 0, 1920, 1080}},
        PlacementCase{"LargestValues", kMaxUnsigned, kMaxSigned, kFull, {0, 0, 1920, 1080}},
        PlacementCase{"LargestWidthOneTenthHigh", kMaxUnsigned, 1, kFull, {0, 300, 1920, 780}},
        // Smaller than the frame can be: placed by the size it takes, 720 x 480.
        PlacementCase{"OneTenth", 1, 1, kFull, {600, 300, 1320, 780}},
        // Centred on the screen, then moved clear of the panels.
        PlacementCase{"NineTenthsBesidePanels", 9, 9, kPanels, {96, 54, 1824, 1026}},
        PlacementCase{"WholeScreenBesidePanels", 10, 10, kPanels, {60, 40, 1920, 1080}},
        // Scale 2: the smallest size still fits, the work area bounds the rest.
        PlacementCase{"HalfAtScale2", 5, 5, kScale2, {120, 30, 840, 510}},
        PlacementCase{"OneTenthAtScale2", 1, 1, kScale2, {120, 30, 840, 510}},
        PlacementCase{"LargeAtScale2", 30, 30, kScale2, {0, 0, 960, 540}},
        PlacementCase{"TinyScreen", 5, 5, kTiny, {0, 0, 640, 400}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

}  // namespace
