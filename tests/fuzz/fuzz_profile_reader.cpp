// Fuzzes the profile reader with arbitrary file contents (UTF-8, UTF-16 with a byte-order mark,
// or garbage) and checks what any value must satisfy: one line, no zero unit, and a lookup
// that does not depend on the case of the section and key names.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os/profile_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  const std::optional<std::u16string> value = FindProfileValue(contents, u"System", u"loginurl");
  if (value) {
    Check(value->find_first_of(u"\r\n") == std::u16string::npos);
    Check(value->find(u'\0') == std::u16string::npos);
    Check(value->size() <= size);
  }
  Check(FindProfileValue(contents, u"SYSTEM", u"LoginURL") == value);
  // A short key found in any section named by a single letter.
  const std::optional<std::u16string> other = FindProfileValue(contents, u"a", u"k");
  if (other) Check(other->find_first_of(u"\r\n") == std::u16string::npos);
  return 0;
}
