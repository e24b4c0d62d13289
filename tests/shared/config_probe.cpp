// Test helper: prints what the configuration functions give, one "name=value" line each.
// The config tests copy it into folders of their own. Usage: config_probe [folder-to-enter]
// (the folder becomes the current directory before the login address is read).
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "shared/config.h"
#include "shared/text_encoding.h"

namespace {

// Read while this program's own static objects are built, which may come before the
// configuration module's.
struct StaticReader {
  std::u16string iniPath = g_strIniPath;
  std::u16string loginUrl = ReadLoginUrl();
};
const StaticReader g_staticReader;

void Print(const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc > 1 && chdir(argv[1]) != 0) return 2;
  const std::u16string loginUrl = ReadLoginUrl();
  Print("module_dir", WideToUtf8(GetModuleDir()));
  Print("ini_path", WideToUtf8(g_strIniPath));
  Print("static_ini_path", WideToUtf8(g_staticReader.iniPath));
  Print("static_login_url", WideToUtf8(g_staticReader.loginUrl));
  Print("login_url", WideToUtf8(loginUrl));
  Print("login_url_units", std::to_string(loginUrl.size()));
  Print("cache_path", GetCachePath());
  Print("crash_url", ReadCrashUrl());
  Print("crash_dumps", std::to_string(ReadCrashDumpLimit()));
  return 0;
}
