#pragma once
// Foreign GTK widgets (such as a browser view) placed as positioned children of a skinned
// window, above its skin. Main thread only.
#include <gtk/gtk.h>

#include "platform/os/win_types.h"

// Places `widget` at `rect` (the parent's client coordinates) above the parent's skin and
// returns its handle from the kit's handle table, so IsWindow, MoveWindow, GetWindowRect and
// DestroyWindow work on it. The parent takes a reference on the widget; the handle dies with
// the widget (when the parent is destroyed or DestroyWindow is called on the handle).
// Returns nullptr when `parent` is not a live top-level window or `widget` is null.
HWND CreateChildWindow(HWND parent, GtkWidget* widget, const RECT& rect);

// The GTK widget behind a handle: the GtkWindow of a top-level window, the widget of a child
// window; nullptr for a handle that no longer exists.
GtkWidget* GetWindowWidget(HWND hwnd);
