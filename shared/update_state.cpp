/*
 * Reads and writes the update bookkeeping as key=value lines through the state folder's file
 * helpers. ReadUpdateState parses line by line, checking numbers with ParseNumber and outcomes
 * with OutcomeFromName, and returns the empty state at the first fault. WriteUpdateState writes
 * the four keys in a fixed order, and UpdateOutcomeName gives the names both directions share.
 */
#include "shared/update_state.h"

#include <cstdlib>
#include <sstream>

#include "shared/state_folder.h"

namespace {

constexpr const char* kFileName = "update";

UpdateOutcome OutcomeFromName(const std::string& name) {
  // "none" is not in the list, so an outcome written as "none" reads back as a broken file.
  for (UpdateOutcome outcome : {UpdateOutcome::Started, UpdateOutcome::Failed,
                                UpdateOutcome::Cancelled, UpdateOutcome::Succeeded}) {
    if (name == UpdateOutcomeName(outcome)) return outcome;
  }
  return UpdateOutcome::None;
}

// A whole decimal number in range, or nothing.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  // At most 19 characters; strtoll clamps a value beyond its range, which the bounds then reject,
  // and trailing text such as "12x" fails.
  if (text.empty() || text.size() > 19) return false;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

}  // namespace

const char* UpdateOutcomeName(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::None: return "none";
    case UpdateOutcome::Started: return "started";
    case UpdateOutcome::Failed: return "failed";
    case UpdateOutcome::Cancelled: return "cancelled";
    case UpdateOutcome::Succeeded: return "succeeded";
  }
  return "none";
}

UpdateState ReadUpdateState(const std::string& stateFolder) {
  std::istringstream in(ReadStateFile(stateFolder, kFileName));
  UpdateState state;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    // One line without '=' discards the whole file; keys not named below are skipped, and a
    // repeated key keeps its last value.
    if (eq == std::string::npos) return {};
    // Only the first '=' splits, so the version "1=2" reads back unchanged.
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    long long number = 0;
    if (key == "version") {
      state.strVersion = value;
    } else if (key == "attempt") {
      if (!ParseNumber(value, 0, 1LL << 40, number)) return {};
      state.nLastAttempt = number;
    } else if (key == "outcome") {
      state.outcome = OutcomeFromName(value);
      if (state.outcome == UpdateOutcome::None) return {};
    } else if (key == "failures") {
      if (!ParseNumber(value, 0, 1000000, number)) return {};
      state.nFailures = static_cast<int>(number);
    }
  }
  // version and outcome are required; attempt and failures default to 0.
  if (state.strVersion.empty() || state.outcome == UpdateOutcome::None) return {};
  return state;
}

bool WriteUpdateState(const std::string& stateFolder, const UpdateState& state) {
  std::string version = state.strVersion;
  for (char& c : version) {
    // A line break in the version would start a new line of the file, so it becomes a blank.
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::ostringstream out;
  out << "version=" << version << "\n"
      << "attempt=" << state.nLastAttempt << "\n"
      << "outcome=" << UpdateOutcomeName(state.outcome) << "\n"
      << "failures=" << state.nFailures << "\n";
  return WriteStateFile(stateFolder, kFileName, out.str());
}
