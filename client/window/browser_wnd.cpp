/*
 * The main frame window. InitWindow records its handle globally, finds the title panel and body
 * controls, and starts the endpoint; OpenBrowser creates the embedded browser over the body's
 * rectangle. HandleMessage dispatches the window messages. The browser child follows the body
 * control whenever it moves, title requests recolour or relabel the title bar, and frame requests
 * restore, maximize or show the window. Both ways out, quitting and clearing the cache before a
 * restart, go through BeginEnding, so each runs at most once.
 */
#include "client/window/browser_wnd.h"

#include <string>

#include "client/window/browser_event_handler.h"
#include "client/window/dbus_endpoint.h"
#include "client/window/folder_walk.h"
#include "client/window/frame_placement.h"
#include "client/window/message_box.h"
#include "client/window/messages.h"
#include "platform/browser/cef_app.h"
#include "platform/browser/cef_browser.h"
#include "platform/os/module_path.h"
#include "platform/os/shell_open.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/state_folder.h"
#include "shared/text_encoding.h"

namespace {

void MoveOnto(HWND hwnd, const CControlUI* control, bool repaint) {
  RECT rc = control->GetPos();
  // RECT right and bottom are exclusive edges, so width is right - left and height is bottom -
  // top.
  MoveWindow(hwnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, repaint);
}

}  // namespace

CBrowserWnd::CBrowserWnd() = default;

CBrowserWnd::~CBrowserWnd() = default;

void CBrowserWnd::InitWindow() {
  SetIcon(101);
  // The browser handler sends title requests to g_hMainWnd, so it is set before any browser
  // exists.
  g_hMainWnd = GetHWND();
  m_pTitlePanel = m_PaintManager.FindControl(u"pan_title");
  m_pBody = m_PaintManager.FindControl(u"body");
  m_pEndpoint = std::make_unique<CDbusEndpoint>(GetHWND(), StateFolder());
}

void CBrowserWnd::OpenBrowser(std::u16string url) {
  m_strUrl = std::move(url);
  m_strUrl = ReadLoginUrl();
  if (CControlUI* body = m_PaintManager.FindControl(u"body")) CreateBrowserInRect(body->GetPos());
}

void CBrowserWnd::CreateBrowserInRect(const RECT& rc) {
  // Kept in m_pHandler so that F5 and Ctrl+R can reach it and OnFinalMessage can release it.
  m_pHandler = new CefBrowserEventHandler(this);
  CefWindowInfo info;
  info.parent_window = m_PaintManager.GetPaintWindow();
  info.x = rc.left;
  info.y = rc.top;
  info.width = rc.right - rc.left;
  info.height = rc.bottom - rc.top;
  info.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
  CefBrowserSettings settings;
  // CreateBrowser returns before the browser exists; its window handle arrives later in
  // WM_BROWSER_CREATED.
  CefBrowserHost::CreateBrowser(info, m_pHandler.get(), m_strUrl, settings, nullptr);
  PostMessage(GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void CBrowserWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == u"PosChanged" && msg.pSender && msg.pSender->GetName() == u"body") {
    // Body moves are ignored until WM_BROWSER_CREATED sets g_hBrowserWnd, which also does the
    // first placement.
    if (m_pBody && g_hBrowserWnd) MoveOnto(g_hBrowserWnd, m_pBody, true);
  } else if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"close") {
    PostMessage(GetHWND(), WM_CLOSE, 0, 0);
  }
  WindowImplBase::Notify(msg);
}

LRESULT CBrowserWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_BROWSER_CREATED:
      // wParam is the browser's own window handle, as posted by OnAfterCreated.
      g_hBrowserWnd = reinterpret_cast<HWND>(wParam);
      if (m_pBody) MoveOnto(g_hBrowserWnd, m_pBody, false);
      break;
    case WM_TITLE_COLOR:
      // wParam is the colour packed by the browser handler, with its top byte fixed at 0xFF.
      if (m_pTitlePanel) m_pTitlePanel->SetBkColor(static_cast<std::uint32_t>(wParam));
      break;
    case WM_TITLE_TEXT:
      // wParam points into the browser handler's buffer, which stays valid because that handler
      // sends this message synchronously.
      OnTitleText(reinterpret_cast<const char*>(wParam));
      break;
    case WM_FRAME_RESTORE:
      OnFrameRestore(wParam, lParam);
      break;
    case WM_FRAME_MAXIMIZE:
      OnFrameMaximize();
      break;
    case WM_FRAME_SHOW:
      ShowWindow(true, true);
      break;
    case WM_QUIT_CLIENT:
      ShutdownAndQuit();
      break;
    case WM_KEYDOWN:
      // F5 and Ctrl+R load the page again, whatever it shows.
      if (m_pHandler && (wParam == VK_F5 || (wParam == 'R' && GetKeyState(VK_CONTROL) < 0))) {
        m_pHandler->Reload();
        // Returning 1 consumes the key, so the base class does not handle it as well.
        return 1;
      }
      break;
    case WM_CLEAR_CACHE_RESTART:
      ClearCacheAndRestart();
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CBrowserWnd::OnClose() {
  // Only the answer 1 quits; any other answer keeps the window open.
  if (ShowMessageBox(GetHWND(), u"确定退出 Vemlo 吗?", true) == 1) ShutdownAndQuit();
}

// Each way out runs once, and first drops the endpoint: a client that is ending answers
// nobody, so a client started meanwhile waits for it to end instead of asking it to show.
bool CBrowserWnd::BeginEnding() {
  if (m_bEnding) return false;
  m_bEnding = true;
  m_pEndpoint.reset();
  return true;
}

void CBrowserWnd::ShutdownAndQuit() {
  if (!BeginEnding()) return;
  // The runtime is shut down before the quit message is posted, so it is down when the loop ends.
  CefShutdown();
  PostQuitMessage(0);
}

void CBrowserWnd::OnTitleText(const char* utf8) {
  CControlUI* label = m_PaintManager.FindControl(u"lab_title");
  if (!label) return;
  label->SetText(Utf8ToWide(utf8 ? std::string(utf8) : std::string()));
}

void CBrowserWnd::OnFrameRestore(WPARAM widthTenths, LPARAM heightTenths) {
  SendMessage(GetHWND(), WM_SYSCOMMAND, SC_RESTORE, 0);
  if (m_pTitlePanel) m_pTitlePanel->SetVisible(true);
  // Read as signed 32 bits, so a negative height sent through LPARAM fails the check below.
  const auto heightValue = static_cast<std::int32_t>(heightTenths);
  // A zero width or a height below 1 leaves the window restored at its current size, with the
  // title panel shown.
  if (widthTenths == 0 || heightValue < 1) return;
  // Any sender may ask for any size: the frame stays within the work area.
  FrameScreen screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen.workArea, 0);
  screen.minimum = m_PaintManager.GetMinInfo();
  const RECT rc = RestoredFrameRect(static_cast<std::uint32_t>(widthTenths), heightValue, screen);
  MoveWindow(g_hMainWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, false);
}

void CBrowserWnd::OnFrameMaximize() {
  SendMessage(g_hMainWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  // A maximized frame hides the title panel; WM_FRAME_RESTORE shows it again.
  if (m_pTitlePanel) m_pTitlePanel->SetVisible(false);
}

void CBrowserWnd::ClearCacheAndRestart() {
  if (!BeginEnding()) return;  // a second request while one is under way is ignored
  CefShutdown();
  // The cache folder's contents are removed only after CefShutdown; the trailing "*" takes
  // everything inside the folder.
  RemoveFolderContents(GetCachePath() + "*");
  LogInfo("cache-cleared", "folder=" + GetCachePath());
  PostQuitMessage(0);
  // The new instance is started after the quit is posted; if it fails to start, the failure is
  // only logged and this client still quits.
  if (!ShellExecuteOpen(GetModuleFileNameA(), {}))
    LogError("restart", "outcome=not-started program=" + GetModuleFileNameA());
}

void CBrowserWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // The endpoint and the handler are released before the object deletes itself; nothing may use
  // this window after this call.
  m_pEndpoint.reset();
  m_pHandler = nullptr;
  delete this;
}
