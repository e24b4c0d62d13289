#pragma once
// The update check at start-up and the hand-off to the updater.
#include <atomic>
#include <string>

struct UpdateCheckResult {
  enum class Verdict {
    kOpen,            // no update, a failed exchange, no updater beside us, or backing off
    kHandOver,        // hand strVersion to the updater
    kUpdaterRunning,  // this folder's updater works already: the client ends
  };
  Verdict verdict = Verdict::kOpen;
  std::string strVersion;  // the version the server announced
};

// Asks the server at `url` for its version and decides (update_backoff.h) whether to hand over:
// only when the announced version differs from `localVersion`, the list of files is not empty,
// VemloUpdate sits beside this program, `stateFolder` is known (an attempt that cannot be
// recorded is never made) and the back-off for that version has passed. A reply
// naming `localVersion` clears the bookkeeping of earlier hand-offs. Logs the exchange. Any
// thread; `cancel` (may be null) ends a running exchange as failed.
UpdateCheckResult RunUpdateCheck(const std::string& url, const std::string& localVersion,
                                 const std::string& stateFolder, const std::atomic<bool>* cancel);

// Records the attempt for `announced` and starts VemloUpdate with the start token as its only
// argument. False when the attempt could not be recorded (nothing is started) or the updater
// could not be started (the attempt then counts as failed).
bool HandOverToUpdater(const std::string& announced, const std::string& stateFolder);

// Starts `path` (trimmed of blanks and control characters at both ends) through the shell's
// "open", with `params` as its one argument when not empty. False when nothing was started.
bool ShellOpen(const std::u16string& path, const std::u16string& params);
