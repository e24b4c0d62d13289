#pragma once
// Stand-in for the C runtime's command pipes (_popen, _pclose) for the two console commands
// the system runs: "arp -a", optionally followed by one IPv4 address, and "ipconfig". There is
// no shell and no child process: when the pipe opens, the command's whole output is built from
// the kernel's tables (console_listings.h, LISTINGS.md) and the caller reads it through an
// ordinary stdio stream (fgets, feof, ferror). Words are separated by blanks; any other command
// line cannot be started here. The tables are read on the calling thread's route socket.
#include <cstdio>

// Opens the output of the command for reading; mode is "r" (or "rt"). Null with errno set when
// the command cannot be started: EINVAL for another mode, ENOENT for a command line other than
// the two above, the route socket's errno value when the kernel's tables cannot be read.
FILE* _popen(const char* command, const char* mode);

// Closes a stream from _popen; the command's exit status: 0. -1 with errno EINVAL for null.
int _pclose(FILE* stream);
