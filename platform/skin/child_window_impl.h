#pragma once
// Kit-internal side of child windows. Main thread only.
#include <gtk/gtk.h>

#include "platform/os/win_types.h"

namespace skin {

// The child window's rectangle in its parent's client area; false if `widget` is not a
// child window.
bool ChildWindowRect(GtkWidget* widget, GdkRectangle* rect);
// `rect` in the parent's client coordinates.
bool MoveChildWindow(HWND hwnd, const RECT& rect);
// The child's rectangle in screen coordinates.
bool ChildWindowScreenRect(HWND hwnd, RECT* rect);

}  // namespace skin
