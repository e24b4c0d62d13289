#pragma once
// Where the running executable lives: the target of /proc/self/exe, in full (no length limit).
#include <string>

// The executable's full path as the kernel names it; empty when it cannot be read.
std::string GetModuleFileNameA();
// The same path as UTF-16 (bytes that are not UTF-8 read as U+FFFD).
std::u16string GetModuleFileNameW();
