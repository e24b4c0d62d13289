/*
 * Looks up "updatekey" in section "System" of the file g_strIniPath names, empty by default.
 */
#include "shared/update_key.h"

#include "platform/os/profile_reader.h"
#include "shared/config.h"

std::u16string ReadUpdateKey() {
  return GetPrivateProfileStringW(u"System", u"updatekey", u"", 260, g_strIniPath);
}
