// The free window functions over the handle table: messages, geometry, styles, state.
#include <gtk/gtk.h>

#include "platform/skin/child_window.h"
#include "platform/skin/child_window_impl.h"
#include "platform/skin/dispatch.h"
#include "platform/skin/handle_table.h"
#include "platform/skin/kit.h"
#include "platform/skin/message_queue.h"
#include "platform/skin/messages.h"
#include "platform/skin/top_window.h"

namespace {

// The top-level window behind a handle, on the main thread only.
skin::TopWindow* Top(HWND hwnd) {
  // Returns null off the main thread and for a top-level window whose widget is gone or whose
  // destruction has begun. Every function below that uses it therefore fails quietly in those
  // cases instead of touching GTK.
  if (!skin::IsMainThread()) return nullptr;
  skin::TopWindow* top = skin::LookupTop(hwnd);
  return top && top->Alive() ? top : nullptr;
}

}  // namespace

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return skin::PostToQueue(hwnd, msg, wParam, lParam);
}

std::optional<LRESULT> SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // On the main thread the message is handled at once, nested inside the caller. From any other
  // thread it goes through the queue, and the result is whatever that path returns.
  if (skin::IsMainThread()) return skin::DispatchToWindow(hwnd, msg, wParam, lParam);
  return skin::SendThroughQueue(hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) { skin::PostQuit(exitCode); }

bool IsWindow(HWND hwnd) { return skin::IsLiveHandle(hwnd); }

bool DestroyWindow(HWND hwnd) {
  // A top-level window goes through the whole Destroy sequence (WM_DESTROY, handle released,
  // OnFinalMessage), while a child window is ended only by destroying its widget.
  if (skin::TopWindow* top = Top(hwnd)) {
    top->Destroy();
    return true;
  }
  if (skin::IsMainThread() && skin::LookupChild(hwnd)) {
    gtk_widget_destroy(GetWindowWidget(hwnd));  // the child's handle dies with its widget
    return true;
  }
  return false;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool) {
  if (skin::TopWindow* top = Top(hwnd)) return top->Move(x, y, width, height);
  if (!skin::IsMainThread()) return false;
  // Child windows take a left/top/right/bottom rectangle, so (10, 20, 100, 50) becomes {10, 20,
  // 110, 70}.
  return skin::MoveChildWindow(hwnd, RECT{x, y, x + width, y + height});
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return false;
  if (skin::TopWindow* top = Top(hwnd)) {
    *rect = top->Rect();
    return true;
  }
  return skin::IsMainThread() && skin::ChildWindowScreenRect(hwnd, rect);
}

bool SetWindowTopmost(HWND hwnd, bool topmost) {
  skin::TopWindow* top = Top(hwnd);
  if (!top) return false;
  top->SetTopmost(topmost);
  return true;
}

bool EnableWindow(HWND hwnd, bool enable) {
  GtkWidget* widget = GetWindowWidget(hwnd);
  if (!widget) return false;
  // Works on any handle with a widget, child windows included. gtk_widget_is_sensitive below
  // reports the effective state, so a child of a disabled window also reads as disabled.
  gtk_widget_set_sensitive(widget, enable);
  return true;
}

bool IsWindowEnabled(HWND hwnd) {
  GtkWidget* widget = GetWindowWidget(hwnd);
  return widget && gtk_widget_is_sensitive(widget);
}

bool IsZoomed(HWND hwnd) {
  skin::TopWindow* top = Top(hwnd);
  return top && top->Zoomed();
}

namespace {

GdkMonitor* PrimaryMonitor() {
  if (!skin::EnsureKit()) return nullptr;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a primary monitor set, the first monitor stands in.
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

}  // namespace

int GetSystemMetrics(int index) {
  GdkMonitor* monitor = PrimaryMonitor();
  if (!monitor) return 0;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  // Only the primary monitor's width and height are known. Every other index, and a missing
  // display, gives 0.
  switch (index) {
    case SM_CXSCREEN: return geometry.width;
    case SM_CYSCREEN: return geometry.height;
    default: return 0;
  }
}

bool SystemParametersInfoW(UINT action, UINT, void* param, UINT) {
  // Only SPI_GETWORKAREA with a non-null param is answered. GDK's x/y/width/height becomes
  // left/top/right/bottom, so x 0, y 32, 1920 x 1048 becomes {0, 32, 1920, 1080}.
  GdkMonitor* monitor = action == SPI_GETWORKAREA && param ? PrimaryMonitor() : nullptr;
  if (!monitor) return false;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  *static_cast<RECT*>(param) = RECT{area.x, area.y, area.x + area.width, area.y + area.height};
  return true;
}

std::int16_t GetKeyState(int virtualKey) {
  GdkModifierType state;
  // The modifiers come from the event being handled. Outside event handling
  // gtk_get_current_event_state fails and every key reads as up.
  if (!skin::IsMainThread() || !gtk_get_current_event_state(&state)) return 0;
  guint mask = 0;
  switch (virtualKey) {
    case VK_SHIFT: mask = GDK_SHIFT_MASK; break;
    case VK_CONTROL: mask = GDK_CONTROL_MASK; break;
    case VK_MENU: mask = GDK_MOD1_MASK; break;
    default: return 0;
  }
  // INT16_MIN sets only the high bit, so callers testing for a negative value or 0x8000 see the
  // key as down. The toggle bit is never set.
  return (state & mask) ? INT16_MIN : 0;
}

HWND FindWindowW(const char16_t* className, const char16_t* windowName) {
  return skin::FindTopWindow(className, windowName);
}

std::int32_t SetWindowLongW(HWND hwnd, int index, std::int32_t value) {
  skin::TopWindow* top = Top(hwnd);
  // Only GWL_EXSTYLE of a live top-level window is supported. Any other index, or handle, returns
  // 0 and changes nothing.
  if (!top || index != GWL_EXSTYLE) return 0;
  auto previous = static_cast<std::int32_t>(top->ExStyle());
  top->SetExStyle(static_cast<DWORD>(value));
  return previous;
}

std::int32_t GetWindowLongW(HWND hwnd, int index) {
  skin::TopWindow* top = Top(hwnd);
  if (!top || index != GWL_EXSTYLE) return 0;
  return static_cast<std::int32_t>(top->ExStyle());
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  skin::TopWindow* top = Top(hwnd);
  if (!top) return false;
  // Of the insertAfter values, only the topmost pair does anything; any other Z-order request is
  // ignored.
  if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
    top->SetTopmost(insertAfter == HWND_TOPMOST);
  }
  RECT rect = top->Rect();
  // SWP_NOMOVE and SWP_NOSIZE take the current values from Rect, so Move always gets a full
  // rectangle. Other flags are ignored.
  if (flags & SWP_NOMOVE) {
    x = rect.left;
    y = rect.top;
  }
  if (flags & SWP_NOSIZE) {
    cx = rect.right - rect.left;
    cy = rect.bottom - rect.top;
  }
  return top->Move(x, y, cx, cy);
}
