/*
 * Records, on a thread of its own, each map of a top-level window on the root of $DISPLAY, with
 * the owning process from _NET_WM_PID and the time the event was taken from the queue. The
 * constructor asks for substructure events on the root and starts Watch. The destructor sets
 * m_stop, joins the thread and only then closes the connection that Watch used. Watch appends to
 * m_shown under m_mutex, and FirstShown and AnyShown read it under the same mutex.
 */
#include "bench/client/frame_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>

namespace vemlo::bench {

namespace {

// A window can be gone before its owner is read: such errors are expected, not fatal.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

FrameWatch::FrameWatch() {
  m_display = XOpenDisplay(nullptr);
  if (!m_display) return;
  XSetErrorHandler(IgnoreError);
  m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
  // Without SubstructureNotifyMask on the root, no MapNotify for top-level windows reaches this
  // connection. XSync waits until the server has applied the selection.
  XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
  XSync(m_display, False);
  m_thread = std::thread([this] { Watch(); });
}

FrameWatch::~FrameWatch() {
  if (!m_display) return;
  m_stop = true;
  m_thread.join();
  XCloseDisplay(m_display);
}

void FrameWatch::Watch() {
  const int fd = ConnectionNumber(m_display);
  while (!m_stop) {
    while (XPending(m_display) > 0) {
      XEvent event;
      XNextEvent(m_display, &event);
      // Override-redirect windows are skipped.
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      const Clock::time_point shown = Clock::now();
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      pid_t owner = 0;
      // Xlib returns 32-bit properties as an array of long, hence the unsigned long read. A window
      // without the property, or already gone, is recorded with owner 0.
      if (XGetWindowProperty(m_display, event.xmap.window, m_pidAtom, 0, 1, False, XA_CARDINAL,
                             &type, &format, &count, &after, &data) == Success &&
          data && format == 32 && count == 1)
        owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      if (data) XFree(data);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_shown.emplace_back(owner, shown);
    }
    // The 50 ms timeout bounds how long the destructor's join waits for m_stop to be seen when no
    // events arrive.
    pollfd wait = {fd, POLLIN, 0};
    poll(&wait, 1, 50);
  }
}

std::optional<FrameWatch::Clock::time_point> FrameWatch::FirstShown(const std::vector<pid_t>& pids,
                                                                    Clock::time_point since) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& [owner, shown] : m_shown)
    if (shown >= since && std::find(pids.begin(), pids.end(), owner) != pids.end()) return shown;
  return std::nullopt;
}

bool FrameWatch::AnyShown(Clock::time_point since) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_shown.empty() && m_shown.back().second >= since;
}

}  // namespace vemlo::bench
