#pragma once
// The GTK side of a skinned top-level window: an undecorated GtkWindow holding an overlay
// whose main child is the skin and whose other children are the embedded child windows.
// Implements the frame: caption drag, size-box resize, Alt+F4 and the window manager's close
// (both become WM_SYSCOMMAND / SC_CLOSE), zoom state, keep-above, tool-window style, owner
// disabling. Main thread only.
#include <gtk/gtk.h>

#include <vector>

#include "platform/os/win_types.h"
#include "platform/skin/control_state.h"

class WindowImplBase;

namespace skin {

class TopWindow {
 public:
  TopWindow(WindowImplBase& owner, HWND ownerWindow, DWORD exStyle);
  // Destroys the GTK window if it still exists, without messages.
  ~TopWindow();
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;

  WindowImplBase& Owner() { return m_owner; }
  void SetHandle(HWND hwnd) { m_hwnd = hwnd; }
  HWND OwnerWindow() const { return m_ownerWindow; }
  GtkWidget* Widget() const { return m_window; }
  bool Alive() const { return m_window != nullptr && !m_destroying; }

  // Puts the built skin into the window and applies the frame attributes.
  void SetSkin(GtkWidget* root, const FrameAttributes& frame, PaintManagerState* manager);
  void ShowLater();  // WS_VISIBLE: shown when the loop runs, unless shown before
  void Show(bool show, bool takeFocus);
  void Center();
  bool Move(int x, int y, int width, int height);
  RECT Rect() const;
  void Maximize();
  void Restore();
  void Minimize();
  bool Zoomed() const { return m_zoomed; }
  // The skin's smallest size, bounded by the work area.
  SIZE MinimumSize() const;
  void SetTopmost(bool topmost);
  DWORD ExStyle() const { return m_exStyle; }
  void SetExStyle(DWORD exStyle);

  // Embedding: adds a child window's widget above the skin.
  void AddChild(GtkWidget* widget);

  // The whole destruction: WM_DESTROY, handle released, queued messages dropped, widgets
  // destroyed, then the owner's OnFinalMessage. `this` may be gone when it returns.
  void Destroy();

 private:
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* rect, gpointer self);

  bool Enabled() const;
  bool WindowManaged() const;
  // The pointer's position in client coordinates.
  bool ClientPoint(double rootX, double rootY, int* x, int* y) const;
  // The resize edge under a client point, or -1.
  int EdgeAt(int x, int y) const;
  bool InCaption(int x, int y) const;
  GdkRectangle WorkArea() const;
  void SetZoomed(bool zoomed);
  void ApplyShape();
  void DestroyWidgets();
  // Input strips along the size box, kept above child windows so the edges stay grippable.
  void AddGrips();
  bool GripRect(GtkWidget* grip, GdkRectangle* rect) const;

  WindowImplBase& m_owner;
  HWND m_hwnd = nullptr;
  HWND m_ownerWindow = nullptr;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_overlay = nullptr;
  PaintManagerState* m_manager = nullptr;
  FrameAttributes m_frame;
  DWORD m_exStyle = 0;
  bool m_zoomed = false;
  bool m_emulatedZoom = false;  // maximised by the kit itself (no window manager)
  RECT m_restoreRect;
  bool m_focusOnMap = false;
  bool m_destroying = false;
  guint m_showIdle = 0;
  std::vector<GtkWidget*> m_grips;
  int m_shapeWidth = -1, m_shapeHeight = -1;
};

}  // namespace skin
