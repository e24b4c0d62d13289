#pragma once
// Attribute values of the skin markup and the GTK CSS generated from a control's style.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/win_types.h"
#include "platform/skin/control_state.h"

namespace skin {

// "#AARRGGBB", "#RRGGBB" (opaque) or "0xAARRGGBB".
std::optional<std::uint32_t> ParseColor(std::string_view text);
// "a,b,c,d" of integers.
std::optional<RECT> ParseRect(std::string_view text);
// "a,b" of integers.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);
std::optional<int> ParseInt(std::string_view text);
// "true" or "false".
std::optional<bool> ParseBool(std::string_view text);
// An image attribute: a file name, or "file='NAME'" with further keys ignored.
std::optional<std::string> ParseImageFile(std::string_view text);

// CSS for the control's own widget (applied through a provider of its own).
std::string BuildCss(ControlKind kind, const ControlStyle& style);

// "rgba(r,g,b,a)" for 0xAARRGGBB, independent of the locale.
std::string CssColor(std::uint32_t argb);

}  // namespace skin
