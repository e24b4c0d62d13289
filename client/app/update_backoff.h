#pragma once
// Whether the client may hand an announced version to the updater now, from the bookkeeping of
// earlier hand-offs (shared/update_state.h). The client hands each announced version over at
// most once per back-off: after an attempt that did not bring the program to that version (the
// updater failed or was cancelled, died without a word, or reported success while the program
// still carries its old version) it waits, 1 hour after the first such attempt, doubling with
// each further one, at most 24 times the first (a day). VEMLO_UPDATE_BACKOFF_SECONDS replaces
// the first wait (tests shorten it). A different announced version starts afresh.
//
// Counting: the updater adds one to nFailures when it records a failure or a cancel; the
// client counts the attempts the updater could not judge (it died: "started" is left; or the
// program never reached the version: "succeeded") and carries the count into its next attempt.
#include <cstdint>
#include <string>

#include "shared/update_state.h"

enum class HandOverVerdict {
  kNow,             // hand over
  kDeferred,        // open normally; the back-off for this version has not passed
  kUpdaterRunning,  // an updater of this program folder works already: the client ends
};

struct HandOverDecision {
  HandOverVerdict verdict = HandOverVerdict::kNow;
  std::int64_t nWaitLeft = 0;  // seconds until the next attempt may be made (kDeferred)
};

// The first wait: VEMLO_UPDATE_BACKOFF_SECONDS when it holds a whole number from 1 to a year,
// else 3600.
std::int64_t UpdateBackoffBase();

// The wait after `earlier + 1` unsuccessful attempts in a row: base * 2^earlier, at most
// 24 * base.
std::int64_t UpdateBackoffSeconds(int earlier, std::int64_t base);

// The unsuccessful attempts for the state's version so far, the last one included (at least 1
// once an attempt is recorded, since the program is not at that version).
int UnsuccessfulAttempts(const UpdateState& state);

// The decision for an announced version that differs from the program's own.
HandOverDecision DecideHandOver(const UpdateState& state, const std::string& announced,
                                bool updaterRunning, std::int64_t now, std::int64_t base);

// The state to record before handing `announced` over at `now`.
UpdateState StartedState(const UpdateState& previous, const std::string& announced, std::int64_t now);
