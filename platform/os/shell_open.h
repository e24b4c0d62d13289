#pragma once
// The shell's "open" of a path, without a shell: an executable program is started detached
// (new session, standard input and output on /dev/null, our standard error, no other
// descriptors of ours, our environment) with exactly the arguments given; any other existing path is handed as the one
// argument to /usr/bin/xdg-open, started the same way (the arguments given are then dropped). Nothing is searched in PATH and no text
// is ever read by a command interpreter. The started process is not waited for: it is reaped by
// the system once the caller ends.
#include <string>
#include <vector>

// True when a process was started; false when the path does not exist, names neither an
// executable file nor anything xdg-open could take, or the start failed.
bool ShellExecuteOpen(const std::string& path, const std::vector<std::string>& args);

// The same start for an executable program only: false, and nothing handed to xdg-open, when
// the path is not an executable regular file or the program cannot be started (posix_spawn
// reports a failed exec, so a file that is no program counts as not started).
bool StartProgram(const std::string& path, const std::vector<std::string>& args);
