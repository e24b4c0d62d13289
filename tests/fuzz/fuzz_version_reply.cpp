// Fuzz target for the two readings of the version-check reply and for the request URL.
// The first byte picks how the rest becomes reply text: as UTF-8, byte by byte (JSON structure
// survives any byte), or as raw UTF-16 units (lone surrogates included).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/text_encoding.h"
#include "shared/version_check.h"

namespace {

std::u16string ReplyText(const uint8_t* data, size_t size, uint8_t mode) {
  std::u16string text;
  switch (mode % 3) {
    case 0:
      return Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    case 1:
      text.assign(data, data + size);
      return text;
    default:
      for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
      return text;
  }
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::u16string reply = ReplyText(data + 1, size - 1, data[0]);

  const bool due = IsUpdateDue(reply, "1.0.0.0");
  std::vector<UpdateFileInfo> files;
  const bool listed = ReadUpdateFileList(reply, files);
  Check(listed == !files.empty());
  Check(!due || listed);  // an update is due only with a non-empty file list
  for (const UpdateFileInfo& file : files) Check(file.strTmpName == file.strName + "_tmp");

  const std::string url = CheckVersionUrl(reply);
  static const std::string kSuffix = "common/checkVersions.jhtml";
  Check(url == WideToUtf8(reply) ||
        (url.size() >= kSuffix.size() && url.compare(url.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0));
  return 0;
}
