/*
 * Decides at startup whether the engine should render with a graphics processor.
 * DisplayHasDirectRendering looks for the DRI3 or DRI2 extension on an X display.
 * ChooseEngineRenderer acts only when neither is present: it sets the DMA-BUF switch and runs
 * LoadNoGlDriverHere. That function makes the EGL dispatch library's first call under an empty
 * driver list, then puts the variable back as it was.
 */
#include "platform/browser/direct_rendering.h"

#include <EGL/egl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The dispatch library's (libglvnd's) list of driver description files.
constexpr char kGlDriverList[] = "__EGL_VENDOR_LIBRARY_FILENAMES";

void LoadNoGlDriverHere() {
  const char* own = std::getenv(kGlDriverList);
  // The value is copied before setenv, which may invalidate the pointer getenv returned, so the
  // original list can be restored afterwards.
  const std::optional<std::string> saved = own ? std::optional<std::string>(own) : std::nullopt;
  setenv(kGlDriverList, "", 1);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);  // the list is read now, and only now
  if (saved) {
    setenv(kGlDriverList, saved->c_str(), 1);
  } else {
    unsetenv(kGlDriverList);
  }
}

}  // namespace

bool DisplayHasDirectRendering() {
  GdkDisplay* display = gdk_display_get_default();
  // Having no display, or a display other than X (such as Wayland), counts as having direct
  // rendering, so nothing is changed for it.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(xdisplay, "DRI3", &opcode, &event, &error) ||
         XQueryExtension(xdisplay, "DRI2", &opcode, &event, &error);
}

void ChooseEngineRenderer() {
  if (DisplayHasDirectRendering()) return;
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  LoadNoGlDriverHere();
}
