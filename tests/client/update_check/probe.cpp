// Runs the client's update check once, as the client does at start: exit code 10 when it
// started the updater, 20 when the client would open normally, 30 when it would end because
// this folder's updater runs, 40 when the updater could not be started.
#include <clocale>

#include "client/app/update_check.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/product_version.h"
#include "shared/state_folder.h"
#include "shared/version_check.h"

int main() {
  SetLogProgram("VemloClient");
  std::setlocale(LC_ALL, "");
  const std::string stateFolder = StateFolder();
  const UpdateCheckResult result =
      RunUpdateCheck(CheckVersionUrl(ReadLoginUrl()), GetProductVersion(), stateFolder, nullptr);
  switch (result.verdict) {
    case UpdateCheckResult::Verdict::kHandOver:
      return HandOverToUpdater(result.strVersion, stateFolder) ? 10 : 40;
    case UpdateCheckResult::Verdict::kUpdaterRunning:
      return 30;
    case UpdateCheckResult::Verdict::kOpen:
      break;
  }
  return 20;
}
