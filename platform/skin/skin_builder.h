#pragma once
// Reads a skin file (XML markup, see MARKUP.md) and builds its controls and GTK widgets.
// Main thread only.
#include <string>

#include "platform/skin/control_state.h"

namespace skin {

// Builds the skin at `path` into `manager` (controls, root widget, frame attributes).
// Returns an empty string on success, otherwise why the file cannot be used; unknown
// elements and attributes are reported once each on stderr and skipped.
std::string BuildSkin(const std::string& path, PaintManagerState& manager);

}  // namespace skin
