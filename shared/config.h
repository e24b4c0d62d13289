#pragma once
// The configuration file pelo.ini and the locations derived from the executable's folder.
#include <optional>
#include <string>

// Folder of the running executable, ending in "/"; empty when it cannot be found.
std::u16string GetModuleDir();
// Full path of pelo.ini beside the executable (empty when the folder cannot be found); built
// during static initialisation, before the program's ordinary static objects.
extern const std::u16string g_strIniPath;
// Section "System", key "loginurl" of pelo.ini, read anew on every call; empty when absent.
std::u16string ReadLoginUrl();
// Section "System", key "trustedorigins": the origins and site patterns, besides the login
// page's site, whose pages get the native functions (client/bridge/trusted_origins.h); empty
// when absent. Read anew on every call.
std::u16string ReadTrustedOrigins();
// Section "System", key "crashurl" of pelo.ini (UTF-8): the crash server that dumps are sent
// to; empty when absent (then no dump leaves the machine).
std::string ReadCrashUrl();
// Section "System", key "crashdumps": how many dumps are kept at most (oldest removed first);
// kDefaultCrashDumps when absent or not a number, clamped to 1..kMaxCrashDumps.
inline constexpr int kDefaultCrashDumps = 20;
inline constexpr int kMaxCrashDumps = 1000;
int ReadCrashDumpLimit();
// The user's home folder without its trailing slashes ("" for the root folder): $HOME when it
// holds an absolute path, else the password file's entry; nullopt when neither gives one.
std::optional<std::string> HomeFolder();
// The browser's cache folder: $XDG_CACHE_HOME (or ~/.cache) followed by "/TarnBrowser/".
// Only absolute paths count; with no HOME the user's home folder comes from the password file.
std::string GetCachePath();
