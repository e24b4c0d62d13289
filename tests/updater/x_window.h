#pragma once
// Looking at and closing another program's windows on the current X display, as a window
// manager would. Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#include <string>
#include <sys/types.h>
#include <vector>

namespace vemlo::test {

// The visible windows of a process (by _NET_WM_PID, through xdotool).
std::vector<unsigned long> VisibleWindowsOf(pid_t pid);
// The atom names of the window's _NET_WM_STATE, sorted.
std::vector<std::string> WindowStates(unsigned long window);
// Sends WM_DELETE_WINDOW, what a window manager sends when the user closes the window.
void RequestClose(unsigned long window);

}  // namespace vemlo::test
