#include "client/window/frame_placement.h"

#include <algorithm>

namespace {

// A size in tenths of `screenSize`, kept within [minimum, available]. The bounds apply in
// double precision, before the cut to an integer, so no tenth overflows.
int TenthsWithin(double tenths, int screenSize, int minimum, int available) {
  const double size = tenths / 10.0 * screenSize;
  const int low = std::min(minimum, available);
  return static_cast<int>(std::clamp(size, static_cast<double>(low),
                                     static_cast<double>(available)));
}

// The start of a span of `size` centred in [0, screenSize), moved into [low, high).
int CentredWithin(int screenSize, int size, int low, int high) {
  return std::max(low, std::min((screenSize - size) / 2, high - size));
}

}  // namespace

RECT RestoredFrameRect(std::uint32_t widthTenths, std::int32_t heightTenths,
                       const FrameScreen& screen) {
  const RECT& work = screen.workArea;
  const int width =
      TenthsWithin(widthTenths, screen.width, screen.minimum.cx, work.right - work.left);
  const int height =
      TenthsWithin(heightTenths, screen.height, screen.minimum.cy, work.bottom - work.top);
  const int x = CentredWithin(screen.width, width, work.left, work.right);
  const int y = CentredWithin(screen.height, height, work.top, work.bottom);
  return RECT{x, y, x + width, y + height};
}
