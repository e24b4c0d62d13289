/*
 * Parses skin markup attribute values into typed values and turns a control's style into the GTK
 * CSS text for that control's widget. Each parser trims ASCII whitespace first and returns nullopt
 * unless the whole text is consumed, so a malformed attribute reads as absent rather than
 * half-parsed. BuildCss writes one rule for the widget itself and, for buttons only, adds :hover,
 * :active and :focus rules built by StateRule. Every colour passes through CssColor.
 */
#include "platform/skin/skin_style.h"

#include <glib.h>

#include <charconv>
#include <vector>

namespace skin {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
  return text;
}

// Splits on commas and needs exactly `count` fields, each a whole integer. With count 4, "1,2,3"
// fails on the count, and "1,,2,3" or "1,2,3,4," fails because the empty field is rejected by
// ParseInt.
std::optional<std::vector<int>> ParseInts(std::string_view text, std::size_t count) {
  std::vector<int> values;
  while (true) {
    std::size_t comma = text.find(',');
    auto value = ParseInt(text.substr(0, comma));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

std::string Px(int value) { return std::to_string(value) + "px"; }

// When the path cannot be turned into a file URI, the property gets "none" instead of a malformed
// url().
std::string CssUrl(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string result = uri ? std::string("url(\"") + uri + "\")" : std::string("none");
  g_free(uri);
  return result;
}

// One rule's declarations for a state of the control.
std::string StateRule(const char* selector, const std::optional<std::uint32_t>& bk,
                      const std::string& image, const std::optional<std::uint32_t>& text) {
  std::string body;
  if (bk) body += "background-color:" + CssColor(*bk) + ";";
  if (!image.empty()) body += "background-image:" + CssUrl(image) + ";background-size:100% 100%;";
  if (text) body += "color:" + CssColor(*text) + ";";
  // A state with no colour or image yields an empty string, so no empty rule is emitted.
  if (body.empty()) return {};
  return std::string(selector) + "{" + body + "}\n";
}

}  // namespace

std::optional<int> ParseInt(std::string_view text) {
  text = Trim(text);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The trimmed text must be consumed entirely, and from_chars takes no leading '+'. So "12px" and
  // "+3" fail, while " -7 " gives -7.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ParseColor(std::string_view text) {
  text = Trim(text);
  std::string_view digits;
  if (text.starts_with("#")) {
    digits = text.substr(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    digits = text.substr(2);
  } else {
    return std::nullopt;
  }
  // Six digits mean RGB and eight mean ARGB; any other length fails before the digits are parsed.
  if (digits.size() != 8 && digits.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Six digits get an opaque alpha: "#336699" becomes 0xFF336699.
  if (digits.size() == 6) value |= 0xFF000000u;
  return value;
}

std::optional<RECT> ParseRect(std::string_view text) {
  auto values = ParseInts(text, 4);
  if (!values) return std::nullopt;
  return RECT{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
  auto values = ParseInts(text, 2);
  if (!values) return std::nullopt;
  return std::pair<int, int>{(*values)[0], (*values)[1]};
}

std::optional<bool> ParseBool(std::string_view text) {
  text = Trim(text);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<std::string> ParseImageFile(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  auto key = text.find("file='");
  if (key == std::string_view::npos) {
    // A bare name containing '=' names some other key, not a file, so it is rejected.
    if (text.find('=') != std::string_view::npos) return std::nullopt;
    return std::string(text);
  }
  // Six is the length of "file='". For "file='bk.png' corner='2,2,2,2'" the result is "bk.png",
  // and an empty "file=''" fails at the next check.
  auto start = key + 6;
  auto end = text.find('\'', start);
  if (end == std::string_view::npos || end == start) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

std::string CssColor(std::uint32_t argb) {
  unsigned alpha = (argb >> 24) & 0xFF;
  // The alpha is rounded to thousandths and the decimal point is written by hand, so no locale can
  // insert a comma. For example, alpha 128 gives (128000+127)/255 = 502, written "0.502". Alpha 5
  // gives 20, zero-padded to "0.020". Alpha 255 gives 1000, written "1".
  unsigned thousandths = (alpha * 1000 + 127) / 255;
  std::string a = thousandths >= 1000 ? "1" : "0." + std::string(3 - std::to_string(thousandths).size(), '0') + std::to_string(thousandths);
  return "rgba(" + std::to_string((argb >> 16) & 0xFF) + "," + std::to_string((argb >> 8) & 0xFF) +
         "," + std::to_string(argb & 0xFF) + "," + a + ")";
}

std::string BuildCss(ControlKind kind, const ControlStyle& style) {
  std::string base;
  // The reset comes first in the same rule, so a skin background colour or border declared later
  // overrides its transparent background and zero border.
  if (kind == ControlKind::Button) {
    // Clear the theme's button look so the skin alone decides it.
    base += "background-image:none;box-shadow:none;text-shadow:none;-gtk-icon-shadow:none;"
            "outline-style:none;min-height:0;min-width:0;border-image:none;"
            "border-style:none;border-width:0;background-color:transparent;"
            "transition:background-color 120ms ease-out,color 120ms ease-out;";
  }
  if (style.bkColor) base += "background-color:" + CssColor(*style.bkColor) + ";";
  // For a button, the normal-state image takes the place of the plain background image when both
  // are set.
  const std::string& image = kind == ControlKind::Button && !style.normalImage.empty()
                                 ? style.normalImage
                                 : style.bkImage;
  if (!image.empty()) base += "background-image:" + CssUrl(image) + ";background-size:100% 100%;";
  if (style.textColor) base += "color:" + CssColor(*style.textColor) + ";";
  if (style.borderSize > 0) {
    base += "border-style:solid;border-width:" + Px(style.borderSize) + ";border-color:" +
            CssColor(style.borderColor.value_or(0xFF000000u)) + ";";
  }
  if (style.borderRound > 0) base += "border-radius:" + Px(style.borderRound) + ";";
  if (kind == ControlKind::Label || kind == ControlKind::Text || kind == ControlKind::Button) {
    const RECT& in = style.inset;
    // This uses the CSS shorthand order, top right bottom left.
    base += "padding:" + Px(in.top) + " " + Px(in.right) + " " + Px(in.bottom) + " " + Px(in.left) + ";";
  }
  if (style.font) {
    if (!style.font->family.empty()) base += "font-family:\"" + style.font->family + "\",sans-serif;";
    if (style.font->size > 0) base += "font-size:" + Px(style.font->size) + ";";
    // Once a font is given, weight and style are always written, so a bold or italic theme font
    // does not carry over.
    base += style.font->bold ? "font-weight:bold;" : "font-weight:normal;";
    base += style.font->italic ? "font-style:italic;" : "font-style:normal;";
  }
  std::string css = "* {" + base + "}\n";
  if (kind == ControlKind::Button) {
    css += StateRule("*:hover", style.hotBkColor, style.hotImage, style.hotTextColor);
    css += StateRule("*:active", style.pushedBkColor, style.pushedImage, style.pushedTextColor);
    // Drawn with the background (not as an outline, which the toolkit shows only after
    // keyboard use), so the button that Return would press is always marked.
    if (style.focusBorderColor) {
      css += "*:focus{box-shadow:inset 0 0 0 2px " + CssColor(*style.focusBorderColor) + ";}\n";
    }
  }
  return css;
}

}  // namespace skin
