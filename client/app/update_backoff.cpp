#include "client/app/update_backoff.h"

#include <cstdlib>

namespace {

constexpr std::int64_t kDefaultBase = 3600;
constexpr std::int64_t kLongestBase = 365LL * 24 * 3600;
constexpr std::int64_t kCapFactor = 24;

}  // namespace

std::int64_t UpdateBackoffBase() {
  const char* text = std::getenv("VEMLO_UPDATE_BACKOFF_SECONDS");
  if (text == nullptr || text[0] == '\0') return kDefaultBase;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < 1 || value > kLongestBase) return kDefaultBase;
  return value;
}

std::int64_t UpdateBackoffSeconds(int earlier, std::int64_t base) {
  std::int64_t wait = base;
  for (int i = 0; i < earlier && wait < kCapFactor * base; ++i) wait *= 2;
  return wait < kCapFactor * base ? wait : kCapFactor * base;
}

int UnsuccessfulAttempts(const UpdateState& state) {
  if (state.outcome == UpdateOutcome::None) return 0;
  const bool unjudged = state.outcome == UpdateOutcome::Started ||
                        state.outcome == UpdateOutcome::Succeeded;
  const int count = state.nFailures + (unjudged ? 1 : 0);
  return count > 1 ? count : 1;
}

HandOverDecision DecideHandOver(const UpdateState& state, const std::string& announced,
                                bool updaterRunning, std::int64_t now, std::int64_t base) {
  if (updaterRunning) return {HandOverVerdict::kUpdaterRunning, 0};
  if (state.outcome == UpdateOutcome::None || state.strVersion != announced) return {};
  // The same version was handed over before and the program is still not at it: whatever the
  // recorded outcome (a "started" that nobody finished means the updater died), that attempt
  // was unsuccessful.
  const std::int64_t wait = UpdateBackoffSeconds(UnsuccessfulAttempts(state) - 1, base);
  const std::int64_t elapsed = now - state.nLastAttempt;
  // A clock set back makes the elapsed time negative: the attempt's time is then unknown.
  if (elapsed < 0 || elapsed >= wait) return {};
  return {HandOverVerdict::kDeferred, wait - elapsed};
}

UpdateState StartedState(const UpdateState& previous, const std::string& announced, std::int64_t now) {
  UpdateState next;
  next.strVersion = announced;
  next.nLastAttempt = now;
  next.outcome = UpdateOutcome::Started;
  next.nFailures = previous.strVersion == announced ? UnsuccessfulAttempts(previous) : 0;
  return next;
}
