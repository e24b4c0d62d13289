#include "platform/browser/direct_rendering.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

bool DisplayHasDirectRendering() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(xdisplay, "DRI3", &opcode, &event, &error) ||
         XQueryExtension(xdisplay, "DRI2", &opcode, &event, &error);
}

void ChooseEngineRenderer() {
  if (!DisplayHasDirectRendering()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}
