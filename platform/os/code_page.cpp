/*
 * Converts between UTF-16 and byte text. UTF-8 is decoded and encoded by hand, while the locale's
 * character set goes through iconv, with native-endian UTF-32 as the middle form. MultiByteToWide
 * picks one of two paths: Utf8ToWide, which steps through DecodeUtf8Step and AppendUtf16, or
 * AnsiToWide, which runs a Converter and then re-encodes each 32-bit unit. WideToMultiByte first
 * turns UTF-16 into code points with CodePoints, then either writes UTF-8 with AppendUtf8 or runs
 * a Converter the other way. When iconv cannot open the locale's set, both directions fall back to
 * ASCII with '?'.
 */
#include "platform/os/code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace {

// U+FFFD stands in for each ill-formed UTF-8 subpart and each unpaired surrogate.
constexpr char32_t kReplacement = 0xFFFD;

struct Utf8Step {
  char32_t codePoint;
  std::size_t length;
  bool wellFormed;
};

// Decodes the sequence at the start of `in` (not empty). For an ill-formed sequence the
// length is that of its maximal subpart: the lead byte and the continuation bytes that could
// still have begun a well-formed sequence.
Utf8Step DecodeUtf8Step(std::string_view in) {
  const auto lead = static_cast<unsigned char>(in[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t trail;
  char32_t codePoint;
  // Allowed range of the first continuation byte. Leads E0, ED, F0 and F4 narrow it, and after the
  // first byte it widens back to 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only start overlong two-byte forms of ASCII, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false};  // C0, C1, F5..FF, or a continuation byte in lead position
  }
  for (std::size_t i = 1; i <= trail; ++i) {
    // A truncated sequence: the length i covers the lead and the continuation bytes seen so far,
    // which become one U+FFFD. Example: E2 82 at the very end gives length 2.
    if (i >= in.size()) return {0, i, false};
    const auto byte = static_cast<unsigned char>(in[i]);
    // The offending byte is not consumed, so the next step decodes it again as a possible lead.
    if (byte < low || byte > high) return {0, i, false};
    low = 0x80;
    high = 0xBF;
    // Example: E2 82 AC gives 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C =
    // 0x20AC.
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  return {codePoint, trail + 1, true};
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
  } else {
    // Example: U+1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    // Callers pass only values up to U+10FFFF, so the pair stays in range.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// Code points of UTF-16 text; an unpaired surrogate counts as U+FFFD.
std::u32string CodePoints(std::u16string_view wide) {
  std::u32string points;
  points.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      points.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      points.push_back(kReplacement);
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

const char* Utf32Native() {
  // The byte order is named explicitly, so the UTF-32 bytes iconv reads or writes can be memcpy'd
  // to and from char32_t directly.
  return std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
}

// One iconv conversion descriptor, owned for one conversion.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : m_cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (IsOpen()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports failure as (iconv_t)-1, which the destructor must not close.
  bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in` into `out`. Input the converter cannot take (a sequence it cannot
  // read or map, or one cut off at the end) is skipped `step` bytes at a time; each skip
  // appends `substitute`, written in the output's initial shift state, or fails the conversion.
  bool Run(std::string_view in, std::size_t step, std::string_view substitute,
           InvalidInput onInvalid, std::string& out) {
    out.clear();
    char* inPtr = const_cast<char*>(in.data());  // iconv's signature; it does not write there
    std::size_t inLeft = in.size();
    char chunk[4096];
    while (inLeft > 0) {
      char* outPtr = chunk;
      std::size_t outLeft = sizeof chunk;
      // iconv converts as much as fits in chunk and advances inPtr and inLeft. errno is saved
      // before the append can change it.
      const std::size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
      const int error = errno;
      out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
      if (result != static_cast<std::size_t>(-1)) continue;
      // E2BIG after some output only means the chunk filled, so the next pass goes on. Any other
      // stop, including E2BIG with nothing written, is handled as input that cannot be taken.
      if (error == E2BIG && outPtr != chunk) continue;
      if (onInvalid == InvalidInput::Fail) {
        out.clear();
        return false;
      }
      // The min keeps a cut-off tail shorter than step from overrunning the input. Example:
      // WideToAnsi skips four bytes, one whole code point.
      const std::size_t skip = std::min(step, inLeft);
      inPtr += skip;
      inLeft -= skip;
      // The state is reset before the substitute so that a stateful target writes it from the
      // initial shift state, as the substitute bytes assume.
      ResetShiftState(out);
      out.append(substitute);
    }
    // Writes any closing shift sequence, so the output ends in the initial state.
    ResetShiftState(out);
    return true;
  }

 private:
  void ResetShiftState(std::string& out) {
    char chunk[64];
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    // Null input asks iconv only for the bytes that return the output to its initial shift state.
    iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
  }

  iconv_t m_cd;
};

bool Utf8ToWide(std::string_view bytes, std::u16string& wide, InvalidInput onInvalid) {
  // Every byte gives at most one UTF-16 unit, and a four-byte sequence gives two, so the byte
  // count is an upper bound.
  wide.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = DecodeUtf8Step(bytes);
    if (!step.wellFormed && onInvalid == InvalidInput::Fail) {
      wide.clear();
      return false;
    }
    AppendUtf16(wide, step.wellFormed ? step.codePoint : kReplacement);
    // step.length is at least 1, so the loop always advances.
    bytes.remove_prefix(step.length);
  }
  return true;
}

// Without a converter for the locale's character set, ASCII is what every locale can show.
bool AsciiToWide(std::string_view bytes, std::u16string& wide, InvalidInput onInvalid) {
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80 && onInvalid == InvalidInput::Fail) {
      wide.clear();
      return false;
    }
    wide.push_back(value < 0x80 ? value : u'?');
  }
  return true;
}

bool AnsiToWide(std::string_view bytes, std::u16string& wide, InvalidInput onInvalid) {
  Converter converter(Utf32Native(), AnsiCodePageName());
  if (!converter.IsOpen()) return AsciiToWide(bytes, wide, onInvalid);
  const char32_t question = U'?';
  std::string utf32;
  // With step 1, each unreadable byte is skipped alone. The substitute is the native-endian bytes
  // of U'?', so it reads back like any converted unit.
  if (!converter.Run(bytes, 1, {reinterpret_cast<const char*>(&question), sizeof question},
                     onInvalid, utf32)) {
    return false;
  }
  wide.reserve(utf32.size() / 4);
  // A trailing partial unit is ignored. Values above U+10FFFF or in the surrogate range become
  // '?'.
  for (std::size_t i = 0; i + 4 <= utf32.size(); i += 4) {
    char32_t codePoint;
    std::memcpy(&codePoint, utf32.data() + i, sizeof codePoint);
    const bool valid = codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    AppendUtf16(wide, valid ? codePoint : U'?');
  }
  return true;
}

std::string WideToAnsi(std::u16string_view wide) {
  // Code points are taken first, so an unpaired surrogate reaches iconv as U+FFFD rather than as
  // an invalid UTF-32 value.
  const std::u32string points = CodePoints(wide);
  std::string out;
  Converter converter(AnsiCodePageName(), Utf32Native());
  if (!converter.IsOpen()) {
    for (const char32_t point : points) out.push_back(point < 0x80 ? static_cast<char>(point) : '?');
    return out;
  }
  // Each code point the target set lacks is dropped whole and written as '?'. With Replace, Run
  // never reports failure, so its result is not checked.
  converter.Run({reinterpret_cast<const char*>(points.data()), points.size() * sizeof(char32_t)},
                sizeof(char32_t), "?", InvalidInput::Replace, out);
  return out;
}

}  // namespace

bool MultiByteToWide(CodePage codePage, std::string_view bytes, std::u16string& wide,
                     InvalidInput onInvalid) {
  // Cleared here so that both helpers append onto an empty string.
  wide.clear();
  return codePage == CodePage::Utf8 ? Utf8ToWide(bytes, wide, onInvalid)
                                    : AnsiToWide(bytes, wide, onInvalid);
}

std::string WideToMultiByte(CodePage codePage, std::u16string_view wide) {
  if (codePage == CodePage::Ansi) return WideToAnsi(wide);
  std::string out;
  // A BMP unit takes at most three UTF-8 bytes and a surrogate pair takes four for two units, so
  // three per unit is enough.
  out.reserve(wide.size() * 3);
  for (const char32_t point : CodePoints(wide)) AppendUtf8(out, point);
  return out;
}

std::string AnsiCodePageName() {
  const char* name = nl_langinfo(CODESET);
  // A null or empty answer falls back to the ASCII character set's name.
  return name != nullptr && *name != '\0' ? name : "ANSI_X3.4-1968";
}
