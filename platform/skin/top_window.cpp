/*
 * Gives each skinned top-level window a borderless GTK window that holds the skin's root widget in
 * an overlay. Resize grips and a caption drag area come from the frame attributes, and GTK input
 * and window-manager events are turned into window messages through DispatchToWindow. Maximising
 * uses the window manager when it advertises the maximise hint. Otherwise the code fills the work
 * area itself and remembers the old rectangle. Both paths meet in SetZoomed, which swaps
 * maxbtn/restorebtn, hides the grips and redoes the rounded shape. Teardown runs once, guarded by
 * m_destroying, from either the destructor or Destroy.
 */
#include "platform/skin/top_window.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/skin/child_window_impl.h"
#include "platform/skin/dispatch.h"
#include "platform/skin/handle_table.h"
#include "platform/skin/message_queue.h"
#include "platform/skin/window_impl_base.h"

namespace skin {
namespace {

// Maps a GdkWindowEdge to a cursor name. EdgeAt's -1 lands in default and gives nullptr, which
// OnMotion turns into the default cursor.
const char* EdgeCursor(int edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    default: return nullptr;
  }
}

// The virtual-key code of a key (messages.h), 0 for a key without one.
WPARAM VirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_space: return VK_SPACE;
    default: break;
  }
  // GDK's F1 to F12 keyvals are consecutive, so F5 maps to VK_F1 + 4.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + (keyval - GDK_KEY_F1);
  // Upper-casing first gives 'a' and 'A' the same code, 0x41.
  const guint upper = gdk_keyval_to_upper(keyval);
  if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9)) {
    return upper;  // the keyvals of ASCII letters and digits are their codes
  }
  return 0;
}

// An unknown name or a missing manager is ignored, so skins without these buttons still work.
void SetControlVisible(PaintManagerState* manager, const char16_t* name, bool visible) {
  if (!manager) return;
  auto found = manager->byName.find(name);
  if (found != manager->byName.end()) found->second->SetVisible(visible);
}

}  // namespace

TopWindow::TopWindow(WindowImplBase& owner, HWND ownerWindow, DWORD exStyle)
    : m_owner(owner), m_ownerWindow(ownerWindow) {
  // The masks let the window itself receive presses, motion, keys and state changes. The overlay
  // holds the skin root as its main child, and holds grips and child windows as overlays placed by
  // OnChildPosition.
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
  gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
  m_overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(m_window), m_overlay);
  gtk_widget_show(m_overlay);

  g_signal_connect(m_window, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(m_window, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(m_window, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(m_window, "map-event", G_CALLBACK(OnMap), this);
  g_signal_connect(m_overlay, "get-child-position", G_CALLBACK(OnChildPosition), this);

  // The window is made transient only when the owner is a live TopWindow that still has its GTK
  // window.
  if (TopWindow* parent = LookupTop(ownerWindow)) {
    if (parent->m_window) {
      gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(parent->m_window));
    }
  }
  SetExStyle(exStyle);
  // SetExStyle keeps the old topmost bit, so a topmost request in `exStyle` must be applied here
  // explicitly.
  if (exStyle & WS_EX_TOPMOST) SetTopmost(true);
}

TopWindow::~TopWindow() {
  // This does nothing if Destroy has already run. Unlike Destroy, it sends no WM_DESTROY; it only
  // releases the handle and drops queued messages before the widgets go.
  if (!m_window || m_destroying) return;
  m_destroying = true;
  ReleaseHandle(m_hwnd);
  DiscardMessagesFor(m_hwnd);
  DestroyWidgets();
}

void TopWindow::SetSkin(GtkWidget* root, const FrameAttributes& frame,
                        PaintManagerState* manager) {
  m_manager = manager;
  m_frame = frame;
  gtk_container_add(GTK_CONTAINER(m_overlay), root);
  // The default size is set only when both dimensions are given.
  if (frame.width > 0 && frame.height > 0) {
    gtk_window_set_default_size(GTK_WINDOW(m_window), frame.width, frame.height);
  }
  const SIZE minimum = MinimumSize();
  // Minimum-size hints are set only when at least one bound is positive.
  if (minimum.cx > 0 || minimum.cy > 0) {
    GdkGeometry hints{};
    hints.min_width = minimum.cx;
    hints.min_height = minimum.cy;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // The max and restore buttons are matched to the current zoom state. The grips are added after
  // the root so they sit above it.
  SetControlVisible(m_manager, u"maxbtn", !m_zoomed);
  SetControlVisible(m_manager, u"restorebtn", m_zoomed);
  AddGrips();
}

void TopWindow::AddGrips() {
  const RECT& box = m_frame.sizeBox;
  // A window with no positive size-box side gets no grips and so cannot be resized.
  if (box.left <= 0 && box.top <= 0 && box.right <= 0 && box.bottom <= 0) return;
  for (int edge = 0; edge < 4; ++edge) {
    GtkWidget* grip = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(grip), FALSE);
    gtk_widget_add_events(grip, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    // Presses and motion go up to the window's own handlers, which pick the edge.
    g_object_set_data(G_OBJECT(grip), "vemlo-grip", GINT_TO_POINTER(edge + 1));
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), grip);
    gtk_widget_set_visible(grip, !m_zoomed);
    m_grips.push_back(grip);
  }
}

// Places a grip along its edge of the overlay's current allocation. For an 800x600 overlay with a
// right size box of 4, the right grip gets {796, 0, 4, 600}. A zero side is widened to one pixel.
// A non-grip child returns false so that ChildWindowRect can place it.
bool TopWindow::GripRect(GtkWidget* grip, GdkRectangle* rect) const {
  int edge = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(grip), "vemlo-grip"));
  if (edge == 0) return false;
  const RECT& box = m_frame.sizeBox;
  int width = gtk_widget_get_allocated_width(m_overlay);
  int height = gtk_widget_get_allocated_height(m_overlay);
  switch (edge) {
    case 1: *rect = {0, 0, box.left, height}; break;
    case 2: *rect = {0, 0, width, box.top}; break;
    case 3: *rect = {width - box.right, 0, box.right, height}; break;
    default: *rect = {0, height - box.bottom, width, box.bottom}; break;
  }
  rect->width = std::max(rect->width, 1);
  rect->height = std::max(rect->height, 1);
  return true;
}

void TopWindow::ShowLater() {
  // At most one deferred show is pending.
  if (m_showIdle) return;
  m_showIdle = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<TopWindow*>(data);
        // The id is cleared before Show runs, so Show does not remove the source that is
        // dispatching right now.
        self->m_showIdle = 0;
        self->Show(true, true);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void TopWindow::Show(bool show, bool takeFocus) {
  // Any queued deferred show is cancelled first, so an explicit hide or show wins over an earlier
  // ShowLater.
  if (m_showIdle) {
    g_source_remove(m_showIdle);
    m_showIdle = 0;
  }
  if (!show) {
    gtk_widget_hide(m_window);
    return;
  }
  if (!takeFocus) {
    gtk_window_set_focus_on_map(GTK_WINDOW(m_window), FALSE);
    gtk_widget_show(m_window);
    return;
  }
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), TRUE);
  // Without a window manager nobody gives the new window the focus; the kit asks for it
  // again once the window is on screen.
  m_focusOnMap = !gtk_widget_get_mapped(m_window);
  gtk_window_present(GTK_WINDOW(m_window));
}

void TopWindow::Center() {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
  GdkRectangle work = WorkArea();
  GdkRectangle area = work;
  TopWindow* parent = LookupTop(m_ownerWindow);
  if (parent && parent->Alive() && gtk_widget_get_visible(parent->m_window)) {
    RECT rect = parent->Rect();
    area = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }
  // With no visible owner this centres on the work area. For a 1920x1040 work area at the origin
  // and an 800x600 window, the result is (560, 220).
  int x = area.x + (area.width - width) / 2;
  int y = area.y + (area.height - height) / 2;
  // Keep the window inside the work area where it fits.
  x = std::max(work.x, std::min(x, work.x + work.width - width));
  y = std::max(work.y, std::min(y, work.y + work.height - height));
  gtk_window_move(GTK_WINDOW(m_window), x, y);
}

bool TopWindow::Move(int x, int y, int width, int height) {
  gtk_window_move(GTK_WINDOW(m_window), x, y);
  // Sizes are clamped to one pixel because gtk_window_resize takes only positive sizes.
  gtk_window_resize(GTK_WINDOW(m_window), std::max(width, 1), std::max(height, 1));
  return true;
}

RECT TopWindow::Rect() const {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
  // Right and bottom are exclusive: position plus size.
  return {x, y, x + width, y + height};
}

bool TopWindow::WindowManaged() const {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(m_window);
  // On X11, the window counts as managed only if the window manager advertises the
  // vertical-maximise state. Other backends are assumed to have one.
  if (GDK_IS_X11_SCREEN(screen)) {
    return gdk_x11_screen_supports_net_wm_hint(
        screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
  }
#endif
  return true;
}

SIZE TopWindow::MinimumSize() const {
  // A smallest size beyond the work area (a small screen, a large display scale) would push
  // the window off the screen: the work area wins.
  GdkRectangle work = WorkArea();
  auto bound = [](int size, int limit) { return limit > 0 ? std::min(size, limit) : size; };
  // A limit of 0 means no monitor was found, and then the skin's minimum stands. With a work area
  // 1024 wide, minWidth 1200 becomes 1024.
  return SIZE{bound(m_frame.minWidth, work.width), bound(m_frame.minHeight, work.height)};
}

GdkRectangle TopWindow::WorkArea() const {
  GdkDisplay* display = gtk_widget_get_display(m_window);
  GdkWindow* window = gtk_widget_get_window(m_window);
  // The window's own monitor is used once the window is realized; otherwise the primary monitor,
  // then the first one. With no monitor at all the area is all zeros.
  GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

void TopWindow::Maximize() {
  if (m_zoomed) return;
  if (WindowManaged()) {
    // In the managed case, m_zoomed changes only later, when OnWindowState sees the maximised
    // state.
    gtk_window_maximize(GTK_WINDOW(m_window));
    return;
  }
  // No window manager: the kit fills the work area itself and remembers the old place.
  m_restoreRect = Rect();
  m_emulatedZoom = true;
  GdkRectangle area = WorkArea();
  Move(area.x, area.y, area.width, area.height);
  SetZoomed(true);
}

void TopWindow::Restore() {
  GdkWindow* window = gtk_widget_get_window(m_window);
  // A minimised window is brought back first, then any maximise is undone.
  if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED)) {
    gtk_window_deiconify(GTK_WINDOW(m_window));
  }
  if (m_emulatedZoom) {
    m_emulatedZoom = false;
    const RECT& r = m_restoreRect;
    Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
    SetZoomed(false);
  } else if (m_zoomed) {
    // The resulting state event clears m_zoomed through OnWindowState.
    gtk_window_unmaximize(GTK_WINDOW(m_window));
  }
}

void TopWindow::Minimize() { gtk_window_iconify(GTK_WINDOW(m_window)); }

void TopWindow::SetZoomed(bool zoomed) {
  if (m_zoomed == zoomed) return;
  m_zoomed = zoomed;
  SetControlVisible(m_manager, u"maxbtn", !zoomed);
  SetControlVisible(m_manager, u"restorebtn", zoomed);
  for (GtkWidget* grip : m_grips) gtk_widget_set_visible(grip, !zoomed);
  // The cached shape size is reset so ApplyShape rebuilds even at an unchanged size, because a
  // zoomed window drops the rounded corners.
  m_shapeWidth = m_shapeHeight = -1;
  ApplyShape();
}

void TopWindow::SetTopmost(bool topmost) {
  gtk_window_set_keep_above(GTK_WINDOW(m_window), topmost);
  // The topmost bit in m_exStyle is kept in step with the keep-above hint.
  m_exStyle = topmost ? (m_exStyle | WS_EX_TOPMOST) : (m_exStyle & ~WS_EX_TOPMOST);
}

void TopWindow::SetExStyle(DWORD exStyle) {
  // The topmost bit follows SetWindowPos / SetWindowTopmost only.
  m_exStyle = (exStyle & ~WS_EX_TOPMOST) | (m_exStyle & WS_EX_TOPMOST);
  bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
  // Tool windows stay out of the taskbar and the pager.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), tool);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(m_window), tool);
}

bool TopWindow::Enabled() const { return gtk_widget_get_sensitive(m_window); }

void TopWindow::AddChild(GtkWidget* widget) {
  gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), widget);
  // Reorder position -1 moves each grip to the end of the overlay list, which draws it on top.
  // This keeps the grips above every child window added later.
  for (GtkWidget* grip : m_grips) gtk_overlay_reorder_overlay(GTK_OVERLAY(m_overlay), grip, -1);
}

// Converts root coordinates to coordinates relative to the window's origin. It returns false until
// the window has a GdkWindow.
bool TopWindow::ClientPoint(double rootX, double rootY, int* x, int* y) const {
  GdkWindow* window = gtk_widget_get_window(m_window);
  if (!window) return false;
  int originX = 0, originY = 0;
  gdk_window_get_origin(window, &originX, &originY);
  *x = static_cast<int>(std::floor(rootX)) - originX;
  *y = static_cast<int>(std::floor(rootY)) - originY;
  return true;
}

int TopWindow::EdgeAt(int x, int y) const {
  const RECT& box = m_frame.sizeBox;
  // A zoomed window or one with no size box has no resize edges.
  if (m_zoomed || (box.left <= 0 && box.top <= 0 && box.right <= 0 && box.bottom <= 0)) {
    return -1;
  }
  int width = gtk_widget_get_allocated_width(m_window);
  int height = gtk_widget_get_allocated_height(m_window);
  bool left = x < box.left, right = x >= width - box.right;
  bool top = y < box.top, bottom = y >= height - box.bottom;
  // Corners are tested before single sides. In an 800x600 window with a size box of 4, the point
  // (798, 2) is both right and top, so it gives NORTH_EAST.
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return -1;
}

bool TopWindow::InCaption(int x, int y) const {
  const RECT& caption = m_frame.caption;
  int width = gtk_widget_get_allocated_width(m_window);
  // caption.right is measured inward from the right edge, while caption.bottom is an absolute y.
  // For a caption of {0,0,100,32} in an 800-wide window, a point hits when x is in [0,700) and y
  // is in [0,32).
  return x >= caption.left && x < width - caption.right && y >= caption.top && y < caption.bottom;
}

gboolean TopWindow::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TopWindow*>(data);
  // Only the primary button counts, and a disabled window takes no drags or clicks.
  if (event->button != GDK_BUTTON_PRIMARY || !self->Enabled()) return FALSE;
  int x = 0, y = 0;
  if (!self->ClientPoint(event->x_root, event->y_root, &x, &y)) return FALSE;
  auto root = [&](double value) { return static_cast<gint>(value); };
  if (event->type == GDK_BUTTON_PRESS) {
    int edge = self->EdgeAt(x, y);
    // A resize edge takes priority over the caption. A zoomed window is never dragged by its
    // caption.
    if (edge >= 0) {
      gtk_window_begin_resize_drag(GTK_WINDOW(self->m_window), static_cast<GdkWindowEdge>(edge),
                                   event->button, root(event->x_root), root(event->y_root),
                                   event->time);
      return TRUE;
    }
    if (self->InCaption(x, y) && !self->m_zoomed) {
      gtk_window_begin_move_drag(GTK_WINDOW(self->m_window), event->button, root(event->x_root),
                                 root(event->y_root), event->time);
      return TRUE;
    }
    return FALSE;
  }
  const RECT& box = self->m_frame.sizeBox;
  bool resizable = box.left > 0 || box.top > 0 || box.right > 0 || box.bottom > 0;
  // GTK reports a double click as GDK_2BUTTON_PRESS after the second single press. Only a
  // resizable window toggles between maximised and restored.
  if (event->type == GDK_2BUTTON_PRESS && resizable && self->InCaption(x, y)) {
    // The handle is copied to a local because dispatching may destroy this object.
    HWND hwnd = self->m_hwnd;
    DispatchToWindow(hwnd, WM_SYSCOMMAND, self->m_zoomed ? SC_RESTORE : SC_MAXIMIZE, 0);
    return TRUE;
  }
  return FALSE;
}

gboolean TopWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<TopWindow*>(data);
  GdkWindow* window = gtk_widget_get_window(self->m_window);
  int x = 0, y = 0;
  if (!window || !self->ClientPoint(event->x_root, event->y_root, &x, &y)) return FALSE;
  // A disabled window, or a point on no edge, clears the cursor back to the default.
  const char* name = self->Enabled() ? EdgeCursor(self->EdgeAt(x, y)) : nullptr;
  GdkCursor* cursor = name ? gdk_cursor_new_from_name(gdk_window_get_display(window), name) : nullptr;
  gdk_window_set_cursor(window, cursor);
  // The GdkWindow keeps its own reference to the cursor, so this one is dropped.
  if (cursor) g_object_unref(cursor);
  // Motion is never consumed, so widgets below still receive it.
  return FALSE;
}

gboolean TopWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<TopWindow*>(data);
  if (!self->Enabled()) return FALSE;
  HWND hwnd = self->m_hwnd;
  // Alt+F4 closes through the same system command as the window's close box.
  if (event->keyval == GDK_KEY_F4 && (event->state & GDK_MOD1_MASK)) {
    DispatchToWindow(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
  }
  const WPARAM key = VirtualKey(event->keyval);
  if (key == 0) return FALSE;
  // The window may be gone when this returns: only locals from here on.
  std::optional<LRESULT> result = DispatchToWindow(hwnd, WM_KEYDOWN, key, 0);
  // The key counts as consumed only when the handler returns nonzero. Otherwise GTK's own key
  // handling runs.
  return result && *result != 0;
}

gboolean TopWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<TopWindow*>(data);
  // A disabled window ignores the close request.
  if (self->Enabled()) {
    HWND hwnd = self->m_hwnd;
    DispatchToWindow(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  return TRUE;  // the window goes only through WM_CLOSE's default handling
}

void TopWindow::OnDestroy(GtkWidget*, gpointer data) {
  // Someone destroyed the GTK window directly: finish the window's life the usual way.
  static_cast<TopWindow*>(data)->Destroy();
}

gboolean TopWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<TopWindow*>(data);
  // During an emulated zoom the window manager's maximised flag is ignored, because the code
  // itself owns m_zoomed then.
  if (!self->m_emulatedZoom && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) {
    self->SetZoomed((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  return FALSE;
}

void TopWindow::OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  // This runs on every allocation; ApplyShape returns at once if the size is unchanged.
  static_cast<TopWindow*>(data)->ApplyShape();
}

gboolean TopWindow::OnMap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<TopWindow*>(data);
  // The second present happens once, for the show that set the flag.
  if (self->m_focusOnMap) {
    self->m_focusOnMap = false;
    gtk_window_present(GTK_WINDOW(self->m_window));
  }
  return FALSE;
}

gboolean TopWindow::OnChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* rect,
                                    gpointer data) {
  // Grips are placed first, then child windows. FALSE lets the overlay use its default placement.
  return static_cast<TopWindow*>(data)->GripRect(child, rect) || ChildWindowRect(child, rect);
}

void TopWindow::ApplyShape() {
  int radius = m_frame.roundCorner;
  if (radius <= 0 || !m_window) return;
  int width = gtk_widget_get_allocated_width(m_window);
  int height = gtk_widget_get_allocated_height(m_window);
  if (width == m_shapeWidth && height == m_shapeHeight) return;
  m_shapeWidth = width;
  m_shapeHeight = height;
  // A zoomed window, or one too small for two corners, gets its shape removed instead.
  if (m_zoomed || width <= 2 * radius || height <= 2 * radius) {
    gtk_widget_shape_combine_region(m_window, nullptr);
    return;
  }
  cairo_region_t* region = cairo_region_create();
  // The region is a full-width band between the corners, plus one-pixel rows cut by a circle of
  // the corner radius.
  cairo_rectangle_int_t middle{0, radius, width, height - 2 * radius};
  cairo_region_union_rectangle(region, &middle);
  for (int row = 0; row < radius; ++row) {
    double dy = radius - row - 0.5;
    // For radius 4: row 0 has dy 3.5 and an inset of lround(4 - sqrt(3.75)) = 2; row 3 has dy 0.5
    // and an inset of 0.
    int inset = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
    cairo_rectangle_int_t top{inset, row, width - 2 * inset, 1};
    cairo_rectangle_int_t bottom{inset, height - 1 - row, width - 2 * inset, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
  gtk_widget_shape_combine_region(m_window, region);
  cairo_region_destroy(region);
}

void TopWindow::DestroyWidgets() {
  // Both pending idle callbacks are cancelled here, so none runs after the widgets are gone.
  if (m_showIdle) {
    g_source_remove(m_showIdle);
    m_showIdle = 0;
  }
  if (m_manager) {
    m_manager->moved.clear();
    if (m_manager->posIdle) {
      g_source_remove(m_manager->posIdle);
      m_manager->posIdle = 0;
    }
  }
  GtkWidget* window = m_window;
  GtkWidget* overlay = m_overlay;
  m_grips.clear();
  // The members are cleared before the destroy, so a call made during teardown sees no window.
  m_window = nullptr;
  m_overlay = nullptr;
  // Disconnecting first keeps OnDestroy from firing for this teardown and calling Destroy again.
  g_signal_handlers_disconnect_by_data(window, this);
  g_signal_handlers_disconnect_by_data(overlay, this);
  gtk_widget_destroy(window);
}

void TopWindow::Destroy() {
  // The order matters. WM_DESTROY is sent while the handle is still valid. Then the handle is
  // released, queued messages are dropped and the widgets are destroyed. Finish comes last because
  // it may delete this object, so the handle and owner are copied to locals first.
  if (m_destroying || !m_window) return;
  m_destroying = true;
  HWND hwnd = m_hwnd;
  WindowImplBase& owner = m_owner;
  DispatchToWindow(hwnd, WM_DESTROY, 0, 0);
  ReleaseHandle(hwnd);
  DiscardMessagesFor(hwnd);
  DestroyWidgets();
  WindowAccess::Finish(owner, hwnd);  // may delete the owner and with it this object
}

}  // namespace skin
