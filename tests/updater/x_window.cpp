/*
 * Helpers through which a test can inspect or close another process's X windows. Finding windows
 * is handed to SearchWindows with a visibility filter and a pid filter. The two X helpers each
 * open their own connection to the default display, make one request and close it again. They
 * share no state and need no particular call order. With no display, WindowStates returns an empty
 * list and RequestClose does nothing.
 */
#include "tests/updater/x_window.h"

#include <algorithm>

#include "tests/support/xvfb_session.h"

// After every other header: Xlib's macros (None, Status, ...) would break GoogleTest's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vemlo::test {

std::vector<unsigned long> VisibleWindowsOf(pid_t pid) {
  return SearchWindows({"--onlyvisible", "--pid", std::to_string(pid)});
}

std::vector<std::string> WindowStates(unsigned long window) {
  std::vector<std::string> names;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return names;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Offset and length are in 32-bit units, so at most 64 state atoms are read. With format 32,
  // Xlib hands back each item as a long in memory, which is why data is read as an Atom array.
  // When the property is missing, data stays null and the list stays empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data) {
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
      names.emplace_back(name);
      XFree(name);
    }
    XFree(data);
  }
  XCloseDisplay(display);
  // The list is sorted so a test can compare it with a fixed list, whatever order the window
  // manager stored the atoms in.
  std::sort(names.begin(), names.end());
  return names;
}

void RequestClose(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // l[0] names the protocol and l[1] carries the timestamp; whether the window actually closes is
  // up to the receiving client.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

}  // namespace vemlo::test
