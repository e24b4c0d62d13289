#pragma once
// Layer-internal: the view's context-menu signal as OnBeforeContextMenu. `data` is the
// BrowserImpl. Returns TRUE (no menu) when the handler left the model empty.
#include <webkit2/webkit2.h>

gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                       WebKitHitTestResult* hitTest, gpointer data);
