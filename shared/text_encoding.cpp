/*
 * Converts text between UTF-16, UTF-8 and the locale's character set, and trims control
 * characters. WideToUtf8 encodes by hand; the other conversions go through MultiByteToWide and
 * WideToMultiByte with a CodePage. The functions that return buffers copy the result into a new
 * zero-terminated array, freed as the header states. ZeroTerminated lets a null pointer read as
 * empty text.
 */
#include "shared/text_encoding.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os/code_page.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The characters the trims remove: codes below 30, and the space.
bool IsTrimmed(char16_t unit) { return unit < 30 || unit == 32; }

std::u16string_view ZeroTerminated(const char16_t* text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

std::u16string Utf8ToWide(const std::string& utf8) {
  std::u16string wide;
  // InvalidInput::Fail makes ill-formed input give empty text; the other calls here use the
  // default mode.
  MultiByteToWide(CodePage::Utf8, utf8, wide, InvalidInput::Fail);
  return wide;
}

std::string WideToUtf8(const std::u16string& wide) {
  std::string utf8;
  utf8.reserve(wide.size() * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t codePoint = wide[i];
    if (IsHighSurrogate(wide[i])) {
      if (i + 1 == wide.size()) return {};  // the one error: text ends inside a pair
      if (IsLowSurrogate(wide[i + 1])) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
        ++i;
      }
    }
    // Unpaired surrogates fall through and are written on their own, like any BMP unit.
    if (codePoint < 0x80) {
      utf8.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
  }
  return utf8;
}

char* WideToUtf8Buffer(std::u16string wide) {
  // Zero-terminated text: everything up to the first zero unit, then the terminator.
  const std::string utf8 = WideToMultiByte(CodePage::Utf8, ZeroTerminated(wide.c_str()));
  // The () zero-fills the array, so after the copy its last byte is the terminator.
  char* buffer = new (std::nothrow) char[utf8.size() + 1]();
  if (buffer != nullptr) std::memcpy(buffer, utf8.data(), utf8.size());
  return buffer;
}

char* Utf8ToAnsi(const char* utf8) {
  std::u16string wide;
  // A null pointer converts as empty text.
  MultiByteToWide(CodePage::Utf8, utf8 != nullptr ? std::string_view(utf8) : std::string_view(),
                  wide);
  const std::string ansi = WideToMultiByte(CodePage::Ansi, wide);
  // calloc zero-fills, so the array ends in a zero byte.
  auto* buffer = static_cast<char*>(std::calloc(ansi.size() + 1, 1));
  if (buffer != nullptr) std::memcpy(buffer, ansi.data(), ansi.size());
  return buffer;
}

std::u16string AnsiToWide(const std::string& ansi) {
  std::u16string wide;
  MultiByteToWide(CodePage::Ansi, ansi, wide);
  return wide;
}

std::u16string TrimLeftCtl(const char16_t* text) {
  std::u16string_view view = ZeroTerminated(text);
  std::size_t start = 0;
  while (start < view.size() && IsTrimmed(view[start])) ++start;
  return std::u16string(view.substr(start));
}

std::u16string TrimRightCtl(const char16_t* text) {
  std::u16string_view view = ZeroTerminated(text);
  std::size_t end = view.size();
  while (end > 0 && IsTrimmed(view[end - 1])) --end;
  return std::u16string(view.substr(0, end));
}
