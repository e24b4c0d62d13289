#pragma once
// The configuration file pelo.ini and the locations derived from the executable's folder.
#include <string>

// Folder of the running executable, ending in "/".
std::u16string GetModuleDir();
// Full path of pelo.ini beside the executable; built during static initialisation.
extern const std::u16string g_strIniPath;
// Section "System", key "loginurl" of pelo.ini, read anew on every call; empty when absent.
std::u16string ReadLoginUrl();
// The browser's cache folder: $XDG_CACHE_HOME (or ~/.cache) followed by "/TarnBrowser/".
std::string GetCachePath();
