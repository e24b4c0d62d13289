/*
 * RunUpdateCheck posts to the server, logs the exchange and clears the hand-off record once the
 * program is at the announced version. For a due update it then needs a state folder and an
 * executable updater before DecideHandOver may turn the verdict from kOpen. HandOverToUpdater
 * writes a Started record before it launches the updater, so even an updater that dies at once
 * leaves a counted attempt. If the launch fails, the record is rewritten as Failed.
 */
#include "client/app/update_check.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

#include "client/app/update_backoff.h"
#include "platform/os/shell_open.h"
#include "shared/config.h"
#include "shared/http_client.h"
#include "shared/log.h"
#include "shared/product_version.h"
#include "shared/start_token.h"
#include "shared/state_folder.h"
#include "shared/text_encoding.h"
#include "shared/update_state.h"
#include "shared/updater_lock.h"
#include "shared/version_check.h"

namespace {

std::u16string UpdaterPath() { return GetModuleDir() + u"VemloUpdate"; }

// X_OK: a file that exists but this process cannot execute counts as absent.
bool UpdaterPresent() { return access(WideToUtf8(UpdaterPath()).c_str(), X_OK) == 0; }

// Wall-clock seconds, not steady_clock, because the value is stored as nLastAttempt and compared
// by later processes.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

const char* ExchangeOutcome(const std::u16string& reply, bool due, const std::string& announced,
                            const std::string& localVersion, const std::atomic<bool>* cancel) {
  // The cancel flag is consulted only for an empty reply, so a reply that arrived before a cancel
  // is still reported as such.
  if (reply.empty()) return cancel != nullptr && cancel->load() ? "cancelled" : "no-reply";
  if (due) return "due";
  // "not-due": the server names another version but IsUpdateDue rejected the reply.
  return announced == localVersion ? "current" : "not-due";
}

// " status=N" for a reply whose status is outside 2xx (its body is still read as the reply),
// so a wrong address or a failing server is told apart from a server that never answered.
std::string StatusDetail(long status) {
  // 0 means no status was recorded. For example, 404 gives " status=404", while 204 gives nothing.
  if (status == 0 || (status >= 200 && status <= 299)) return {};
  return " status=" + std::to_string(status);
}

}  // namespace

UpdateCheckResult RunUpdateCheck(const std::string& url, const std::string& localVersion,
                                 const std::string& stateFolder, const std::atomic<bool>* cancel) {
  const auto started = std::chrono::steady_clock::now();
  CHttpClient client;
  client.m_pCancel = cancel;
  const std::u16string reply = client.HttpPost(url);
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
  const bool due = IsUpdateDue(reply, localVersion);
  UpdateCheckResult result;
  result.strVersion = AnnouncedVersion(reply);
  LogInfo("version-check", "address=" + LoggableUrl(url) + " outcome=" +
                               ExchangeOutcome(reply, due, result.strVersion, localVersion, cancel) +
                               StatusDetail(client.m_nStatus) + " version=" + result.strVersion +
                               " local=" + localVersion +
                               " duration_ms=" + std::to_string(milliseconds));

  const UpdateState state = ReadUpdateState(stateFolder);
  // A non-empty reply is needed, and the record is rewritten only when an attempt was recorded, so
  // a steady state causes no writes.
  if (!reply.empty() && result.strVersion == localVersion && state.outcome != UpdateOutcome::None) {
    // The program reached the version the server names: earlier attempts are history.
    WriteUpdateState(stateFolder, UpdateState{});
  }
  if (!due) return result;
  if (stateFolder.empty()) {
    // No attempt could be recorded, so nothing would keep the client the updater starts from
    // handing over again at once, for ever.
    LogWarn("update-skipped", "reason=no-state-folder root=" + StateRoot());
    return result;
  }
  if (!UpdaterPresent()) {
    LogWarn("update-skipped", "reason=no-updater path=" + WideToUtf8(UpdaterPath()));
    return result;
  }
  // The running-updater test is made at decision time, after the exchange, which may have taken a
  // while.
  const HandOverDecision decision = DecideHandOver(state, result.strVersion,
                                                   IsUpdaterRunning(stateFolder), Now(),
                                                   UpdateBackoffBase());
  switch (decision.verdict) {
    case HandOverVerdict::kNow:
      result.verdict = UpdateCheckResult::Verdict::kHandOver;
      break;
    // The verdict stays kOpen, so the client opens its page normally.
    case HandOverVerdict::kDeferred:
      LogWarn("update-deferred", "version=" + result.strVersion + " last=" +
                                     UpdateOutcomeName(state.outcome) +
                                     " retry_in_s=" + std::to_string(decision.nWaitLeft));
      break;
    case HandOverVerdict::kUpdaterRunning:
      result.verdict = UpdateCheckResult::Verdict::kUpdaterRunning;
      break;
  }
  return result;
}

bool HandOverToUpdater(const std::string& announced, const std::string& stateFolder) {
  // StartedState carries the unsuccessful count forward only for the same version. After one
  // failed attempt at 1.2, a second hand-off of 1.2 records nFailures=1.
  UpdateState attempt = StartedState(ReadUpdateState(stateFolder), announced, Now());
  if (!WriteUpdateState(stateFolder, attempt)) {
    // Unrecorded, the attempt would not hold the next client back: no hand-off at all.
    LogWarn("update-skipped", "reason=state-not-written version=" + announced + " folder=" + stateFolder);
    return false;
  }
  const std::u16string updater = UpdaterPath();
  if (!ShellOpen(updater, kUpdateStartToken)) {
    // Failed keeps nFailures as it is. UnsuccessfulAttempts then gives at least 1, so the back-off
    // of at least one base wait applies.
    attempt.outcome = UpdateOutcome::Failed;
    WriteUpdateState(stateFolder, attempt);
    LogError("hand-off", "version=" + announced + " outcome=not-started updater=" + WideToUtf8(updater));
    return false;
  }
  LogInfo("hand-off", "version=" + announced + " updater=" + WideToUtf8(updater) +
                          " attempt=" + std::to_string(attempt.nFailures + 1));
  return true;
}

bool ShellOpen(const std::u16string& path, const std::u16string& params) {
  // Trims from the left first, then from the right.
  const std::u16string trimmed = TrimRightCtl(TrimLeftCtl(path.c_str()).c_str());
  std::vector<std::string> args;
  // The params are passed as one argument, never split on spaces.
  if (!params.empty()) args.push_back(WideToUtf8(params));
  return ShellExecuteOpen(WideToUtf8(trimmed), args);
}
