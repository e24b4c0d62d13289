#pragma once
// Helpers for tests of skinned windows under the private Xvfb of XvfbEnvironment: running
// the main loop until something holds, finding controls on screen, driving modal loops.
// GoogleTest first: the X11 headers define macros (None, Bool, Status) it would trip over.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/skin/child_window.h"
#include "platform/skin/messages.h"
#include "platform/skin/window_impl_base.h"

namespace vemlo::test {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// Runs the main context until `done` holds or `limit` passes; returns done().
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

// Runs the main context for everything already due (no waiting).
inline void PumpPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

inline unsigned long XWindowOf(HWND hwnd) {
  GtkWidget* widget = GetWindowWidget(hwnd);
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  return window ? gdk_x11_window_get_xid(window) : 0;
}

// True once the X server shows the window (asked from the server itself, after everything
// this process sent has reached it).
inline bool OnScreen(HWND hwnd) {
  unsigned long xid = XWindowOf(hwnd);
  if (!xid) return false;
  GdkDisplay* display = gdk_display_get_default();
  gdk_display_sync(display);
  XWindowAttributes attributes;
  return XGetWindowAttributes(gdk_x11_display_get_xdisplay(display), xid, &attributes) &&
         attributes.map_state == IsViewable;
}

// The window's client origin on the screen, asked from the X server.
inline std::optional<ScreenPoint> ClientOrigin(HWND hwnd) {
  GtkWidget* widget = GetWindowWidget(hwnd);
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!window) return std::nullopt;
  ScreenPoint origin;
  gdk_window_get_origin(window, &origin.x, &origin.y);
  return origin;
}

inline CControlUI* Control(HWND hwnd, const std::u16string& name) {
  CPaintManagerUI* manager = CPaintManagerUI::FromWindow(hwnd);
  return manager ? manager->FindControl(name) : nullptr;
}

// The centre of a control on the screen: the window's origin plus the control's GetPos.
inline std::optional<ScreenPoint> ControlCenter(HWND hwnd, const std::u16string& name) {
  CControlUI* control = Control(hwnd, name);
  auto origin = ClientOrigin(hwnd);
  if (!control || !origin) return std::nullopt;
  RECT pos = control->GetPos();
  if (pos.right <= pos.left || pos.bottom <= pos.top) return std::nullopt;
  return ScreenPoint{origin->x + (pos.left + pos.right) / 2, origin->y + (pos.top + pos.bottom) / 2};
}

// Runs `action` from the main loop once `ready` holds (checked every 20 ms): the way to act
// while a modal loop runs. After `limit` the test fails and every loop is ended.
inline void WhenReady(std::function<bool()> ready, std::function<void()> action,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  struct Pending {
    std::function<bool()> ready;
    std::function<void()> action;
    std::chrono::steady_clock::time_point deadline;
  };
  auto* pending = new Pending{std::move(ready), std::move(action),
                              std::chrono::steady_clock::now() + limit};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        if (p->ready()) {
          p->action();
          return G_SOURCE_REMOVE;
        }
        if (std::chrono::steady_clock::now() > p->deadline) {
          ADD_FAILURE() << "the awaited state did not come";
          PostQuitMessage(1);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace vemlo::test
