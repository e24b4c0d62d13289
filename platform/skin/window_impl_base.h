#pragma once
// A skinned, undecorated top-level window built from a skin file, in the manner of the
// desktop window kit the system was designed for. Subclasses name the skin and react to
// messages and notifications; the kit draws the frame, drags by the caption, resizes by the
// size box and handles "closebtn", "minbtn", "maxbtn" and "restorebtn".
// Everything here runs on the GTK main thread (the thread that started the kit).
#include <memory>
#include <string>

#include "platform/os/win_types.h"
#include "platform/skin/controls.h"
#include "platform/skin/messages.h"

enum UILIB_RESOURCETYPE { UILIB_FILE = 1 };

namespace skin {
struct PaintManagerState;
class TopWindow;
class WindowAccess;
}

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Starts the kit (GTK) on the calling thread, which becomes the thread of every window.
  // The instance itself is not used.
  static void SetInstance(void* instance);
  static std::u16string GetInstancePath();  // the executable's folder, ending in "/"
  // The folder skin files are read from; stored ending in "/".
  static void SetResourcePath(const std::u16string& path);
  static const std::u16string& GetResourcePath();
  // Runs the thread's message loop until WM_QUIT.
  static void MessageLoop();
  // The paint manager of a live skinned window; nullptr for any other handle.
  static CPaintManagerUI* FromWindow(HWND hwnd);

  CControlUI* FindControl(const std::u16string& name) const;
  HWND GetPaintWindow() const;
  // The smallest size the window can take: the skin's "mininfo", bounded by the work area of
  // the primary monitor. 0 x 0 before the window exists or without "mininfo".
  SIZE GetMinInfo() const;

  skin::PaintManagerState& State() const { return *m_pState; }

 private:
  std::unique_ptr<skin::PaintManagerState> m_pState;
};

class WindowImplBase : public INotifyUI {
 public:
  WindowImplBase();
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // Creates the window and builds its skin (the kit sends WM_CREATE, whose default handling
  // loads the skin and calls InitWindow). A skin that cannot be loaded ends the process with
  // exit code 1 after an error dialog. Returns nullptr when there is no display.
  // cx/cy CW_USEDEFAULT: the skin's size; x/y CW_USEDEFAULT: the kit places the window.
  HWND Create(HWND parent, const std::u16string& name, DWORD style, DWORD exStyle,
              int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
              int cy = CW_USEDEFAULT);
  // Centres the window over its owner, or on the primary monitor's work area.
  void CenterWindow();
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Shows the window, disables its owner and runs a nested loop until the window is gone or
  // WM_QUIT arrives (posted again outward); the result is the wParam of the last WM_CLOSE
  // posted to the window while the loop ran (0 if none).
  UINT ShowModal();
  // Posts WM_CLOSE with the result to the window.
  void Close(UINT result = 1);
  // The program's icon resource `id`: "icon_<id>.png" in the resource path becomes the
  // window's icon. False when there is no such image or no window.
  bool SetIcon(UINT id);
  HWND GetHWND() const;

  // Default handling: WM_CREATE builds the skin and calls InitWindow; WM_CLOSE destroys the
  // window; WM_SYSCOMMAND maximises, restores, minimises or (SC_CLOSE) sends WM_CLOSE.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void InitWindow() {}
  // Default handling of "click" on "closebtn", "minbtn", "maxbtn" and "restorebtn".
  void Notify(TNotifyUI& msg) override;
  // Called once the window is destroyed and its handle dead. The default does nothing.
  virtual void OnFinalMessage(HWND hwnd);
  virtual std::u16string GetSkinFolder() = 0;
  virtual std::u16string GetSkinFile() = 0;
  virtual const char16_t* GetWindowClassName() const = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }

 protected:
  CPaintManagerUI m_PaintManager;

 private:
  friend class skin::WindowAccess;
  void OnCreate();

  std::unique_ptr<skin::TopWindow> m_pFrame;  // the GTK window while it exists
  HWND m_hWnd = nullptr;
  int m_nDispatchDepth = 0;      // nested HandleMessage calls in progress
  bool m_bFinalPending = false;  // destroyed during a dispatch: OnFinalMessage when it ends
};
