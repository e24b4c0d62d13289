/*
 * Reads the executable's path from the /proc/self/exe link, doubling the buffer until readlink
 * returns fewer bytes than the buffer holds.
 */
#include "platform/os/module_path.h"

#include <unistd.h>

#include "platform/os/code_page.h"

std::string GetModuleFileNameA() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    // A full buffer may hold a truncated path, because readlink does not report truncation.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);  // may have been cut: try again with more room
  }
}

std::u16string GetModuleFileNameW() {
  std::u16string path;
  MultiByteToWide(CodePage::Utf8, GetModuleFileNameA(), path);
  return path;
}
