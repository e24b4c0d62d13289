#pragma once
// The update check at start-up and the hand-off to the updater.
#include <string>

// Asks the server for its version; when it differs from this program's product version, the
// list of files is not empty and VemloUpdate sits beside this program, starts VemloUpdate with
// the start token as its only argument and returns true (the client then ends). False in every
// other case, including a failed exchange.
bool CheckForUpdate();

// Starts `path` (trimmed of blanks and control characters at both ends) through the shell's
// "open", with `params` as its one argument when not empty. The outcome is not reported.
void ShellOpen(const std::u16string& path, const std::u16string& params);
