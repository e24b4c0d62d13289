#pragma once
// The process snapshot: the running processes by name, as /proc lists them.
#include <string>
#include <sys/types.h>

// The first process (lowest id first, as /proc lists them) whose name, /proc/PID/comm, equals
// `name` exactly and case-sensitively; 0 when there is none. The kernel keeps at most 15 bytes of
// a process name, so a longer `name` never matches.
pid_t FindProcessByName(const std::string& name);
