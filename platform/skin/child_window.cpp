/*
 * Tracks foreign GTK widgets placed in a top-level window. CreateChildWindow builds a ChildWindow,
 * gives it a handle from the handle table and stores it on the widget as object data, so both the
 * handle (LookupChild) and the widget (ChildOf) lead back to it. The widget's "destroy" signal
 * frees it, after its handle is released and its queued messages are dropped. Rectangles are kept
 * in the parent's client coordinates.
 */
#include "platform/skin/child_window.h"

#include "platform/skin/child_window_impl.h"
#include "platform/skin/handle_table.h"
#include "platform/skin/kit.h"
#include "platform/skin/message_queue.h"
#include "platform/skin/top_window.h"

namespace skin {

// A foreign widget placed in a top-level window's overlay. Lives until the widget is destroyed.
class ChildWindow {
 public:
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  GtkWidget* widget = nullptr;
  // In the parent's client coordinates; MoveChildWindow replaces it and asks GTK to resize the
  // widget.
  RECT rect;
};

namespace {

constexpr const char* kChildKey = "vemlo-child-window";

ChildWindow* ChildOf(GtkWidget* widget) {
  return static_cast<ChildWindow*>(g_object_get_data(G_OBJECT(widget), kChildKey));
}

void OnChildDestroyed(GtkWidget* widget, gpointer data) {
  auto* child = static_cast<ChildWindow*>(data);
  ReleaseHandle(child->hwnd);
  DiscardMessagesFor(child->hwnd);
  // The key is cleared before the delete, so ChildOf returns null and the widget could be placed
  // again.
  g_object_set_data(G_OBJECT(widget), kChildKey, nullptr);
  g_signal_handlers_disconnect_by_data(widget, child);
  delete child;
}

}  // namespace

bool ChildWindowRect(GtkWidget* widget, GdkRectangle* rect) {
  ChildWindow* child = ChildOf(widget);
  if (!child) return false;
  const RECT& r = child->rect;
  *rect = {r.left, r.top, std::max(r.right - r.left, 1), std::max(r.bottom - r.top, 1)};
  return true;
}

bool MoveChildWindow(HWND hwnd, const RECT& rect) {
  ChildWindow* child = LookupChild(hwnd);
  if (!child) return false;
  child->rect = rect;
  gtk_widget_queue_resize(child->widget);
  return true;
}

bool ChildWindowScreenRect(HWND hwnd, RECT* rect) {
  ChildWindow* child = LookupChild(hwnd);
  if (!child) return false;
  int x = 0, y = 0;
  // Without a live parent the offset stays 0. With the parent at (100, 50), a child at {10, 20,
  // 110, 70} becomes {110, 70, 210, 120}.
  if (TopWindow* parent = LookupTop(child->parent)) {
    RECT outer = parent->Rect();
    x = outer.left;
    y = outer.top;
  }
  const RECT& r = child->rect;
  *rect = {x + r.left, y + r.top, x + r.right, y + r.bottom};
  return true;
}

}  // namespace skin

HWND CreateChildWindow(HWND parent, GtkWidget* widget, const RECT& rect) {
  if (!widget || !skin::IsMainThread()) return nullptr;
  skin::TopWindow* top = skin::LookupTop(parent);
  // A widget that already carries a ChildWindow is refused, so one widget never gets two handles.
  if (!top || !top->Alive() || skin::ChildOf(widget)) return nullptr;
  auto* child = new skin::ChildWindow{nullptr, parent, widget, rect};
  // The handle needs the object's address, so the object is built with a null handle first.
  child->hwnd = skin::AllocateHandle(child);
  g_object_set_data(G_OBJECT(widget), skin::kChildKey, child);
  g_signal_connect(widget, "destroy", G_CALLBACK(skin::OnChildDestroyed), child);
  top->AddChild(widget);
  gtk_widget_show(widget);
  return child->hwnd;
}

GtkWidget* GetWindowWidget(HWND hwnd) {
  if (!skin::IsMainThread()) return nullptr;
  if (skin::TopWindow* top = skin::LookupTop(hwnd)) return top->Widget();
  if (skin::ChildWindow* child = skin::LookupChild(hwnd)) return child->widget;
  return nullptr;
}
