/*
 * Drives a skinned window's life on top of TopWindow and the handle table. Create makes the frame,
 * registers a handle for it, and only then dispatches WM_CREATE synchronously; the default
 * HandleMessage answers by building the skin that SkinPath locates, handing it to the frame and
 * calling InitWindow. After that Create applies the requested size and position, lays the window
 * out while hidden and, for WS_VISIBLE, defers the show. Close, the caption buttons and system
 * commands all reach the window as posted or sent messages. ShowModal runs a nested loop keyed on
 * the handle.
 */
#include "platform/skin/window_impl_base.h"

#include <glib.h>

#include "platform/skin/control_state.h"
#include "platform/skin/dispatch.h"
#include "platform/skin/handle_table.h"
#include "platform/skin/kit.h"
#include "platform/skin/message_queue.h"
#include "platform/skin/skin_builder.h"
#include "platform/skin/skin_error.h"
#include "platform/skin/skin_layout.h"
#include "platform/skin/top_window.h"

namespace {

// Only a regular file counts, so a folder of the same name or a missing file leaves the caller on
// its fallback.
bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }

// The skin file: "<folder>/<file>" for an absolute folder; "<resource path><folder>/<file>"
// when the folder is given and holds the file; otherwise "<resource path><file>" (the
// resource path usually is the skin folder itself).
std::string SkinPath(const std::u16string& folder, const std::u16string& file) {
  std::string name = skin::ToUtf8(file);
  std::string subfolder = skin::ToUtf8(folder);
  // Folder "/opt/skins" with "main.xml" gives "/opt/skins/main.xml", unchecked. With folder "dark"
  // and resource path "/app/res/", the result is "/app/res/dark/main.xml" if it exists, else
  // "/app/res/main.xml".
  if (subfolder.starts_with("/")) return subfolder + "/" + name;
  std::string base = skin::ToUtf8(CPaintManagerUI::GetResourcePath());
  if (!subfolder.empty()) {
    std::string inFolder = base + subfolder + "/" + name;
    if (Exists(inFolder)) return inFolder;
  }
  return base + name;
}

}  // namespace

// The paint manager's state points back at its window, so code holding only the state can reach
// it.
WindowImplBase::WindowImplBase() { m_PaintManager.State().window = this; }

WindowImplBase::~WindowImplBase() {
  // The GTK window goes first (without messages: the object is half gone), then the controls.
  m_pFrame.reset();
  m_PaintManager.State().Clear();
}

HWND WindowImplBase::Create(HWND parent, const std::u16string& name, DWORD style, DWORD exStyle, int x,
                            int y, int cx, int cy) {
  // A second Create on the same object, or a missing display, returns nullptr.
  if (m_hWnd || !skin::EnsureKit()) return nullptr;
  m_pFrame = std::make_unique<skin::TopWindow>(*this, parent, exStyle);
  // The handle exists before WM_CREATE, so OnCreate and InitWindow can already use m_hWnd and the
  // paint manager's hwnd.
  HWND hwnd = skin::AllocateHandle(m_pFrame.get(), GetWindowClassName(), name);
  m_pFrame->SetHandle(hwnd);
  m_hWnd = hwnd;
  m_PaintManager.State().hwnd = hwnd;
  if (!name.empty()) {
    gtk_window_set_title(GTK_WINDOW(m_pFrame->Widget()), skin::ToUtf8(name).c_str());
  }
  skin::DispatchToWindow(hwnd, WM_CREATE, 0, 0);
  // The WM_CREATE handling may have destroyed the window, so only the local handle is checked
  // before the frame is used again.
  if (!skin::IsLiveHandle(hwnd)) return nullptr;
  if (cx != CW_USEDEFAULT && cy != CW_USEDEFAULT) {
    // gtk_window_resize needs positive sizes, so 0 or negative values become 1.
    gtk_window_resize(GTK_WINDOW(m_pFrame->Widget()), std::max(cx, 1), std::max(cy, 1));
  }
  if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) {
    gtk_window_move(GTK_WINDOW(m_pFrame->Widget()), x, y);
  }
  skin::LayOutHiddenWindow(m_pFrame->Widget());
  if (style & WS_VISIBLE) m_pFrame->ShowLater();
  return hwnd;
}

void WindowImplBase::OnCreate() {
  std::string path = SkinPath(GetSkinFolder(), GetSkinFile());
  skin::PaintManagerState& state = m_PaintManager.State();
  std::string error = skin::BuildSkin(path, state);
  if (!error.empty()) skin::FailSkinLoad(path, error);
  m_pFrame->SetSkin(state.root, state.frame, &state);
  InitWindow();
}

void WindowImplBase::CenterWindow() {
  if (skin::IsLiveHandle(m_hWnd)) m_pFrame->Center();
}

void WindowImplBase::ShowWindow(bool show, bool takeFocus) {
  if (skin::IsLiveHandle(m_hWnd)) m_pFrame->Show(show, takeFocus);
}

UINT WindowImplBase::ShowModal() {
  HWND hwnd = m_hWnd;
  if (!skin::IsLiveHandle(hwnd)) return 0;
  HWND owner = m_pFrame->OwnerWindow();
  // The owner is disabled only if it was enabled, so the re-enabling below never enables an owner
  // disabled by someone else. An owner without a widget reads as disabled and is left alone.
  bool disableOwner = IsWindowEnabled(owner);
  ShowWindow(true, true);
  if (disableOwner) EnableWindow(owner, false);
  skin::LoopFrame frame{.modal = hwnd};
  skin::RunLoop(frame);
  // The object may be gone by now (a window may delete itself when destroyed): only locals.
  if (disableOwner && IsWindow(owner)) {
    EnableWindow(owner, true);
    // Give the owner the focus back.
    skin::TopWindow* top = skin::LookupTop(owner);
    // A hidden owner stays hidden; only a visible one is shown again to take the focus.
    if (top && gtk_widget_get_visible(top->Widget())) top->Show(true, true);
  }
  return frame.result;
}

// Posted, so the window closes after the caller returns. The result travels as WM_CLOSE's wParam,
// which ShowModal reports.
void WindowImplBase::Close(UINT result) { PostMessage(m_hWnd, WM_CLOSE, result, 0); }

bool WindowImplBase::SetIcon(UINT id) {
  if (!skin::IsLiveHandle(m_hWnd)) return false;
  std::string path = skin::ToUtf8(CPaintManagerUI::GetResourcePath()) + "icon_" +
                     std::to_string(id) + ".png";
  return gtk_window_set_icon_from_file(GTK_WINDOW(m_pFrame->Widget()), path.c_str(), nullptr);
}

HWND WindowImplBase::GetHWND() const { return m_hWnd; }

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_CLOSE:
      // The default ignores wParam; the window is destroyed before this returns.
      DestroyWindow(m_hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // After destruction the frame may be gone, so nothing acts on a dead handle.
      if (!skin::IsLiveHandle(m_hWnd)) return 0;
      // The low four bits are masked off, so for example SC_MAXIMIZE | 2 still maximises.
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
          m_pFrame->Maximize();
          break;
        case SC_RESTORE:
          m_pFrame->Restore();
          break;
        case SC_MINIMIZE:
          m_pFrame->Minimize();
          break;
        case SC_CLOSE:
          // Sent, not posted, so the window is already destroyed when the system command returns.
          SendMessage(m_hWnd, WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const std::u16string& name = msg.pSender->GetName();
  if (name == u"closebtn") {
    // Posted, so the window is destroyed only after this click notification has returned. The
    // other buttons act synchronously.
    PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  } else if (name == u"minbtn") {
    SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"maxbtn") {
    SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == u"restorebtn") {
    SendMessage(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

void WindowImplBase::OnFinalMessage(HWND) {}
