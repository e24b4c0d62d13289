// The hand-off back-off: when an announced version may be handed to the updater again.
#include "client/app/update_backoff.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr std::int64_t kBase = 3600;
constexpr std::int64_t kNow = 1'800'000'000;

// An attempt as recorded: `failures` is the count in the file.
UpdateState Attempt(const char* version, UpdateOutcome outcome, std::int64_t secondsAgo, int failures) {
  UpdateState state;
  state.strVersion = version;
  state.nLastAttempt = kNow - secondsAgo;
  state.outcome = outcome;
  state.nFailures = failures;
  return state;
}

struct Case {
  const char* name;
  UpdateState state;
  bool updaterRunning;
  HandOverVerdict expected;
  std::int64_t waitLeft;
};

class Decision : public testing::TestWithParam<Case> {};

TEST_P(Decision, FollowsTheBackoff) {
  const Case& c = GetParam();
  const HandOverDecision decision = DecideHandOver(c.state, "2.0.0.0", c.updaterRunning, kNow, kBase);
  EXPECT_EQ(decision.verdict, c.expected);
  EXPECT_EQ(decision.nWaitLeft, c.waitLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Decision,
    testing::Values(
        Case{"NoEarlierAttempt", UpdateState{}, false, HandOverVerdict::kNow, 0},
        Case{"AnotherVersionFailed", Attempt("1.5.0.0", UpdateOutcome::Failed, 10, 3), false,
             HandOverVerdict::kNow, 0},
        // The updater counted its failure or cancel.
        Case{"FailedJustNow", Attempt("2.0.0.0", UpdateOutcome::Failed, 10, 1), false,
             HandOverVerdict::kDeferred, kBase - 10},
        Case{"CancelledJustNow", Attempt("2.0.0.0", UpdateOutcome::Cancelled, 0, 1), false,
             HandOverVerdict::kDeferred, kBase},
        // The updater said it succeeded, yet the program still reports its old version.
        Case{"NeverReached", Attempt("2.0.0.0", UpdateOutcome::Succeeded, 5, 0), false,
             HandOverVerdict::kDeferred, kBase - 5},
        // Started, and no updater holds the folder: it died.
        Case{"StaleStart", Attempt("2.0.0.0", UpdateOutcome::Started, 5, 0), false,
             HandOverVerdict::kDeferred, kBase - 5},
        // A failure nobody counted still counts once.
        Case{"UncountedFailure", Attempt("2.0.0.0", UpdateOutcome::Failed, 5, 0), false,
             HandOverVerdict::kDeferred, kBase - 5},
        Case{"FirstWaitOver", Attempt("2.0.0.0", UpdateOutcome::Failed, kBase, 1), false,
             HandOverVerdict::kNow, 0},
        Case{"SecondWaitDoubles", Attempt("2.0.0.0", UpdateOutcome::Failed, kBase, 2), false,
             HandOverVerdict::kDeferred, kBase},
        Case{"SecondNeverReachedDoubles", Attempt("2.0.0.0", UpdateOutcome::Succeeded, kBase, 1),
             false, HandOverVerdict::kDeferred, kBase},
        Case{"WaitsAtMostADay", Attempt("2.0.0.0", UpdateOutcome::Failed, 0, 40), false,
             HandOverVerdict::kDeferred, 24 * kBase},
        Case{"ClockSetBack", Attempt("2.0.0.0", UpdateOutcome::Failed, -100, 1), false,
             HandOverVerdict::kNow, 0},
        Case{"UpdaterRunning", UpdateState{}, true, HandOverVerdict::kUpdaterRunning, 0}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(StartedState, CarriesTheCountOfTheSameVersionOnly) {
  const UpdateState failed = Attempt("2.0.0.0", UpdateOutcome::Failed, kBase * 2, 2);
  UpdateState next = StartedState(failed, "2.0.0.0", kNow);
  EXPECT_EQ(next.strVersion, "2.0.0.0");
  EXPECT_EQ(next.outcome, UpdateOutcome::Started);
  EXPECT_EQ(next.nLastAttempt, kNow);
  EXPECT_EQ(next.nFailures, 2);  // the updater counts this attempt if it fails
  // Attempts the updater could not judge are counted by the client.
  EXPECT_EQ(StartedState(Attempt("2.0.0.0", UpdateOutcome::Succeeded, kBase, 1), "2.0.0.0", kNow).nFailures, 2);
  EXPECT_EQ(StartedState(Attempt("2.0.0.0", UpdateOutcome::Started, kBase, 0), "2.0.0.0", kNow).nFailures, 1);
  EXPECT_EQ(StartedState(failed, "3.0.0.0", kNow).nFailures, 0);
  EXPECT_EQ(StartedState(UpdateState{}, "2.0.0.0", kNow).nFailures, 0);
}

TEST(UpdateBackoffBase, AnHourUnlessTheEnvironmentSaysOtherwise) {
  const struct {
    const char* value;
    std::int64_t expected;
  } cases[] = {{nullptr, 3600}, {"2", 2}, {"0", 3600}, {"-5", 3600}, {"12x", 3600}, {"", 3600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("VEMLO_UPDATE_BACKOFF_SECONDS", c.value, 1);
    else unsetenv("VEMLO_UPDATE_BACKOFF_SECONDS");
    EXPECT_EQ(UpdateBackoffBase(), c.expected);
  }
  unsetenv("VEMLO_UPDATE_BACKOFF_SECONDS");
}

}  // namespace
