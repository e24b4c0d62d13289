// Lenient UTF-8 <-> UTF-16 conversions of the browser layer's text type.
#include "platform/browser/cef_string.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points below 0x10000 take one unit. Larger ones have 0x10000 subtracted and the 20
// remaining bits split across two surrogates. For U+1F600, 0xF600 gives 0xD83D and then 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The byte count grows with the range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4.
// Both callers pass at most 0x10FFFF, which still fits in 4 bytes.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode recommended practice).
std::u16string CefUtf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit (4 bytes make at most 2 units), so this reserve
  // is always enough.
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    const auto b0 = static_cast<std::uint8_t>(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    // The lead byte narrows the second byte's range. E0 needs A0..BF (no overlong forms), ED needs
    // 80..9F (no surrogates), F0 needs 90..BF, and F4 needs 80..8F to stay at or below 0x10FFFF.
    // C0, C1, F5..FF and stray continuation bytes take the else branch, one U+FFFD per byte.
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    // On a bad or missing byte the loop breaks before ++j, so j stays on the offending byte and it
    // is decoded again on the next pass. For example, E2 82 41 gives one U+FFFD and then 'A'.
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto b = static_cast<std::uint8_t>(utf8[j]);
      const std::uint8_t min = k == 0 ? lo : 0x80;
      const std::uint8_t max = k == 0 ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    AppendUtf16(out, ok ? cp : kReplacement);
    i = j;
  }
  return out;
}

std::string CefUtf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Non-ASCII text takes 2 or 3 bytes per unit, so this reserve is only a lower bound.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate combines only with a directly following low one, consuming both. Otherwise
    // it becomes U+FFFD and the next unit is handled on its own, as is a lone low surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

void CefString::FromString(std::string_view utf8) { text_ = CefUtf8ToUtf16(utf8); }

std::string CefString::ToString() const { return CefUtf16ToUtf8(text_); }
