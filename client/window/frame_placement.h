#pragma once
// Where a restore from outside (WM_FRAME_RESTORE) puts the frame.
#include <cstdint>

#include "platform/os/win_types.h"

struct FrameScreen {
  int width = 0;   // the primary screen's full size
  int height = 0;
  RECT workArea;   // the part of it that panels and docks leave free
  SIZE minimum;    // the frame's smallest size
};

// The frame's rectangle for widthTenths x heightTenths tenths of the screen (both at least
// 1): each size is formed in double precision (the tenth first, then scaled) and cut toward
// zero, then kept between the frame's smallest size and the work area (the work area wins
// where the two disagree); the frame is centred on the screen, then moved inside the work area.
RECT RestoredFrameRect(std::uint32_t widthTenths, std::int32_t heightTenths,
                       const FrameScreen& screen);
