#pragma once
// Bookkeeping of hand-offs to the updater for one program folder: the file "update" in the
// state folder. The client records an attempt before it hands over; the updater records how it
// ended. Lines of "key=value"; an unknown, broken or missing file reads as the empty state.
#include <cstdint>
#include <string>

enum class UpdateOutcome { None, Started, Failed, Cancelled, Succeeded };

struct UpdateState {
  std::string strVersion;           // the version the server announced for this attempt
  std::int64_t nLastAttempt = 0;    // when the attempt was made, seconds since 1970
  UpdateOutcome outcome = UpdateOutcome::None;
  // Unsuccessful attempts in a row for this version: the updater adds one when it records a
  // failure or a cancel; the client counts the rest (client/app/update_backoff.h).
  int nFailures = 0;
};

UpdateState ReadUpdateState(const std::string& stateFolder);
bool WriteUpdateState(const std::string& stateFolder, const UpdateState& state);

const char* UpdateOutcomeName(UpdateOutcome outcome);
