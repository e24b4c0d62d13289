#include "shared/config.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/os/module_path.h"
#include "platform/os/profile_reader.h"
#include "shared/text_encoding.h"

namespace {

// Buffer sizes of the [System] keys, in UTF-16 units with the terminator.
constexpr std::size_t kLoginUrlBufferSize = 260;
constexpr std::size_t kTrustedOriginsBufferSize = 4096;
constexpr std::size_t kCrashUrlBufferSize = 2080;
constexpr std::size_t kCrashDumpsBufferSize = 16;

// Built on first use, so that code running during static initialisation (in any translation
// unit, in any order) gets the path too. Empty when the executable's folder is unknown: then
// no file is read at all, rather than a pelo.ini in whatever the current directory is.
const std::u16string& IniPath() {
  static const std::u16string path = [] {
    const std::u16string dir = GetModuleDir();
    return dir.empty() ? std::u16string() : dir + u"pelo.ini";
  }();
  return path;
}

std::u16string ReadSystemKey(const char16_t* key, std::size_t bufferSize) {
  return GetPrivateProfileStringW(u"System", key, u"", bufferSize, IniPath());
}

std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// An environment variable that holds an absolute path, without its trailing slashes (so the
// root folder is the empty text); nullopt when unset, empty or relative.
std::optional<std::string> AbsolutePathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return WithoutTrailingSlashes(value);
}

std::optional<std::string> HomeFromPasswordFile() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return WithoutTrailingSlashes(found->pw_dir);
}

}  // namespace

// Constructed before the program's ordinary static objects, which may read it directly.
const std::u16string g_strIniPath __attribute__((init_priority(101))) = IniPath();

std::u16string GetModuleDir() {
  const std::u16string path = GetModuleFileNameW();
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string ReadLoginUrl() { return ReadSystemKey(u"loginurl", kLoginUrlBufferSize); }

std::u16string ReadTrustedOrigins() {
  return ReadSystemKey(u"trustedorigins", kTrustedOriginsBufferSize);
}

std::string ReadCrashUrl() { return WideToUtf8(ReadSystemKey(u"crashurl", kCrashUrlBufferSize)); }

int ReadCrashDumpLimit() {
  const std::string text = WideToUtf8(ReadSystemKey(u"crashdumps", kCrashDumpsBufferSize));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) {
    return kDefaultCrashDumps;
  }
  return std::clamp(std::stoi(text), 1, kMaxCrashDumps);
}

std::optional<std::string> HomeFolder() {
  std::optional<std::string> home = AbsolutePathFromEnvironment("HOME");
  return home ? home : HomeFromPasswordFile();
}

std::string GetCachePath() {
  std::optional<std::string> base = AbsolutePathFromEnvironment("XDG_CACHE_HOME");
  if (!base) {
    if (std::optional<std::string> home = HomeFolder()) base = *home + "/.cache";
  }
  // Without any home folder the cache folder is "/TarnBrowser/", in the root folder.
  return base.value_or(std::string()) + "/TarnBrowser/";
}
