#include "shared/product_version.h"

#include <cstdio>

#include "platform/os/version_info.h"

std::string GetProductVersion() {
  const std::optional<VersionNote> note = ReadVersionNote("/proc/self/exe");
  if (!note) return {};
  const auto& version = note->productVersion;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
  return text;
}
