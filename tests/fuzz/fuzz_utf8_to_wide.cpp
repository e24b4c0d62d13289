// Fuzzes the UTF-8/UTF-16 conversions and checks their invariants against each other:
// strict decoding round-trips, agrees with the replacing decoder and with iconv's UTF-8 reader;
// encoding UTF-16 round-trips when the UTF-16 is well-formed; the trims remove only what they should.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/code_page.h"
#include "shared/text_encoding.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsWellFormedUtf16(const std::u16string& wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF) {
      if (i + 1 == wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (wide[i] >= 0xDC00 && wide[i] <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool IsTrimmed(char16_t unit) { return unit < 30 || unit == 32; }

void CheckUtf8Input(const std::string& bytes) {
  const std::u16string strict = Utf8ToWide(bytes);
  std::u16string replaced;
  Check(MultiByteToWide(CodePage::Utf8, bytes, replaced));
  if (!strict.empty()) {
    Check(WideToUtf8(strict) == bytes);
    Check(strict == replaced);
    Check(AnsiToWide(bytes) == strict);  // the locale is UTF-8: iconv must read it alike
  } else if (!bytes.empty()) {
    Check(replaced.find(u'\xFFFD') != std::u16string::npos);
  }
  // Utf8ToAnsi in a UTF-8 locale: the text up to its first zero byte, ill-formed parts as U+FFFD.
  char* ansi = Utf8ToAnsi(bytes.c_str());
  Check(ansi != nullptr);
  std::u16string upToZero;
  MultiByteToWide(CodePage::Utf8, bytes.c_str(), upToZero);
  Check(std::string(ansi) == WideToMultiByte(CodePage::Utf8, upToZero));
  std::free(ansi);
}

void CheckUtf16Input(const std::u16string& wide) {
  const std::string utf8 = WideToUtf8(wide);
  if (IsWellFormedUtf16(wide)) {
    Check(Utf8ToWide(utf8) == wide || wide.empty());
  } else if (utf8.empty()) {
    Check(!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF);
  }
  char* buffer = WideToUtf8Buffer(wide);
  Check(buffer != nullptr);
  const std::u16string upToZero(wide.c_str());
  Check(std::string(buffer) == WideToMultiByte(CodePage::Utf8, upToZero));
  if (IsWellFormedUtf16(upToZero)) Check(std::string(buffer) == WideToUtf8(upToZero));
  delete[] buffer;

  const std::u16string left = TrimLeftCtl(wide.c_str());
  const std::u16string right = TrimRightCtl(wide.c_str());
  Check(upToZero.ends_with(left) && (left.empty() || !IsTrimmed(left.front())));
  Check(upToZero.starts_with(right) && (right.empty() || !IsTrimmed(right.back())));
  for (std::size_t i = 0; i < upToZero.size() - left.size(); ++i) Check(IsTrimmed(upToZero[i]));
  for (std::size_t i = right.size(); i < upToZero.size(); ++i) Check(IsTrimmed(upToZero[i]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Check(std::setlocale(LC_ALL, "C.UTF-8") != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckUtf8Input(bytes);
  std::u16string wide(size / 2, u'\0');
  std::memcpy(wide.data(), data, wide.size() * 2);
  CheckUtf16Input(wide);
  return 0;
}
