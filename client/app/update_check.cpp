#include "client/app/update_check.h"

#include <sys/stat.h>

#include <vector>

#include "client/app/product_version.h"
#include "platform/os/shell_open.h"
#include "shared/config.h"
#include "shared/http_client.h"
#include "shared/start_token.h"
#include "shared/text_encoding.h"
#include "shared/version_check.h"

bool CheckForUpdate() {
  const std::string localVersion = GetProductVersion();
  CHttpClient client;
  const std::u16string reply = client.HttpPost(CheckVersionUrl(ReadLoginUrl()));
  if (!IsUpdateDue(reply, localVersion)) return false;

  const std::u16string updaterPath = GetModuleDir() + u"VemloUpdate";
  struct stat st {};
  if (stat(WideToUtf8(updaterPath).c_str(), &st) != 0) return false;
  ShellOpen(updaterPath, kUpdateStartToken);
  return true;
}

void ShellOpen(const std::u16string& path, const std::u16string& params) {
  const std::u16string trimmed = TrimRightCtl(TrimLeftCtl(path.c_str()).c_str());
  std::vector<std::string> args;
  if (!params.empty()) args.push_back(WideToUtf8(params));
  ShellExecuteOpen(WideToUtf8(trimmed), args);
}
