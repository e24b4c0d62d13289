#pragma once
// State that outlives a run but is not configuration (update back-off, locks, pending crash
// uploads): $XDG_STATE_HOME/vemlo/ (or ~/.local/state/vemlo/), with one subfolder per program
// folder named by a short hash of the folder's real path. Folders are created with mode 0700.
// Files are replaced whole (temporary file + rename) and a missing, unreadable or foreign file
// reads as empty, so a broken state file never stops a program.
#include <string>

// $XDG_STATE_HOME/vemlo (no trailing "/"); empty when no home folder is known. Not created.
std::string StateRoot();

// The subfolder for a program folder (its real path when it exists); empty when unknown.
// Not created.
std::string StateFolderFor(const std::string& programDir);

// The subfolder for the running program's folder, created (with its parents) on first use;
// empty when it cannot be created.
std::string StateFolder();

// Creates folder and missing parents with mode 0700; true when it exists as a folder afterwards.
bool MakeStateFolder(const std::string& folder);

// Reads a whole file of the state folder; empty when missing or unreadable, or when it is not a
// regular file owned by this user.
std::string ReadStateFile(const std::string& folder, const std::string& name);

// Replaces a file of the state folder whole (temporary file, fsync, rename); false on failure.
bool WriteStateFile(const std::string& folder, const std::string& name, const std::string& text);
