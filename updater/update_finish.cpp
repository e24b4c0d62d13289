/*
 * Closes an update run: reads the update state, sets the attempt's outcome and its failure count,
 * writes the state back, and starts the client from the program folder.
 */
#include "updater/update_finish.h"

#include <ctime>

#include "platform/os/shell_open.h"
#include "shared/update_state.h"

void RecordUpdateOutcome(const std::string& stateFolder, const UpdateResult& result) {
  if (stateFolder.empty()) return;
  UpdateState state = ReadUpdateState(stateFolder);
  // Only an empty version counts as a missing record; the announced version and the current time
  // then fill it.
  if (state.strVersion.empty()) {
    state.strVersion = result.strVersion;
    state.nLastAttempt = static_cast<std::int64_t>(std::time(nullptr));
  }
  switch (result.failure) {
    case UpdateFailure::None: state.outcome = UpdateOutcome::Succeeded; break;
    case UpdateFailure::Cancelled: state.outcome = UpdateOutcome::Cancelled; break;
    default: state.outcome = UpdateOutcome::Failed; break;
  }
  if (result.failure != UpdateFailure::None) ++state.nFailures;
  WriteUpdateState(stateFolder, state);
}

bool StartClient(const std::string& programDir) {
  return StartProgram(programDir + "VemloClient", {});
}
