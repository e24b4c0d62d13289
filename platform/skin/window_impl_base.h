#pragma once
// A skinned, undecorated top-level window built from a skin file, in the manner of the
// desktop window kit the system was designed for. Subclasses name the skin and react to
// messages and notifications; the kit draws the frame, drags by the caption, resizes by the
// size box and handles "closebtn", "minbtn", "maxbtn" and "restorebtn".
#include <string>

#include "platform/os/win_types.h"
#include "platform/skin/controls.h"
#include "platform/skin/messages.h"

enum UILIB_RESOURCETYPE { UILIB_FILE = 1 };

class CPaintManagerUI {
 public:
  static void SetInstance(void* instance);
  static std::u16string GetInstancePath();  // the executable's folder, ending in "/"
  static void SetResourcePath(const std::u16string& path);
  static const std::u16string& GetResourcePath();
  // Runs the thread's message loop until WM_QUIT.
  static void MessageLoop();

  CControlUI* FindControl(const std::u16string& name) const;
  HWND GetPaintWindow() const;
};

class WindowImplBase : public INotifyUI {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  HWND Create(HWND parent, const std::u16string& name, DWORD style, DWORD exStyle,
              int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
              int cy = CW_USEDEFAULT);
  void CenterWindow();
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Shows the window, disables its owner and runs a nested loop until the window is gone or
  // WM_QUIT arrives (posted again outward); the result is the wParam of WM_CLOSE.
  UINT ShowModal();
  // Posts WM_CLOSE with the result to the window.
  void Close(UINT result = 1);
  HWND GetHWND() const;

  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void InitWindow() {}
  void Notify(TNotifyUI& msg) override;
  virtual void OnFinalMessage(HWND hwnd);
  virtual std::u16string GetSkinFolder() = 0;
  virtual std::u16string GetSkinFile() = 0;
  virtual const char16_t* GetWindowClassName() const = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }

 protected:
  CPaintManagerUI m_PaintManager;
};
