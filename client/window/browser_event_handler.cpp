/*
 * Turns the browser client's callbacks into window messages for the frame window, or hands them to
 * the CLoadRecovery object. Address and title changes are sent synchronously, so the string
 * pointer in lParam stays valid while the window handles it; loading state and creation are
 * posted. m_browsers tracks live browsers from OnAfterCreated to OnBeforeClose. Reload uses the
 * first entry, and removing the last entry ends the message loop. Title requests from page script
 * arrive as process messages and are forwarded to the main window.
 */
#include "client/window/browser_event_handler.h"

#include <cstring>
#include <memory>
#include <string>

#include "client/window/browser_wnd.h"
#include "client/window/messages.h"
#include "platform/browser/cef_app.h"
#include "platform/skin/messages.h"
#include "shared/text_encoding.h"

namespace {

HWND BrowserWindow(const CefRefPtr<CefBrowser>& browser) {
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  // Null when the browser or its host is missing; the message then carries a null browser window.
  return host ? host->GetWindowHandle() : nullptr;
}

WPARAM AsWParam(HWND hwnd) { return reinterpret_cast<WPARAM>(hwnd); }

}  // namespace

CefBrowserEventHandler::CefBrowserEventHandler(CBrowserWnd* pWnd) : m_pWnd(pWnd) {}

CefBrowserEventHandler::~CefBrowserEventHandler() = default;

HWND CefBrowserEventHandler::WindowHandle() const { return m_pWnd ? m_pWnd->GetHWND() : nullptr; }

void CefBrowserEventHandler::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                             const CefString& url) {
  SendMessage(WindowHandle(), WM_BROWSER_ADDRESS, AsWParam(BrowserWindow(browser)),
              reinterpret_cast<LPARAM>(url.c_str()));
}

void CefBrowserEventHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  // The local copy's buffer lives until SendMessage returns, which is as long as the window needs
  // the pointer.
  std::u16string copy = title;
  SendMessage(WindowHandle(), WM_BROWSER_TITLE, AsWParam(BrowserWindow(browser)),
              reinterpret_cast<LPARAM>(copy.c_str()));
}

void CefBrowserEventHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool,
                                                  bool canGoBack, bool canGoForward) {
  // canGoBack goes in bit 16 and canGoForward in bit 0, so both true gives 0x10001.
  LPARAM flags = (static_cast<LPARAM>(canGoBack ? 1 : 0) << 16) | (canGoForward ? 1 : 0);
  PostMessage(WindowHandle(), WM_BROWSER_LOADING, AsWParam(BrowserWindow(browser)), flags);
}

void CefBrowserEventHandler::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {
  m_pRecovery->OnLoadStart();
}

void CefBrowserEventHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         ErrorCode errorCode, const CefString& errorText,
                                         const CefString& failedUrl) {
  // Aborted loads get neither an error page nor a report to recovery.
  if (errorCode == ERR_ABORTED) return;
  const std::string url = WideToUtf8(failedUrl);
  const std::string text = WideToUtf8(errorText);
  std::string html = "<html><body bgcolor=\"white\"><h2>Failed to load URL " + url +
                     " with error " + text + " (" + std::to_string(static_cast<int>(errorCode)) +
                     ").</h2></body></html>";
  // The error page is loaded under the failed URL, so the address shown stays the one that failed.
  frame->LoadString(CefString(html), failedUrl);
  m_pRecovery->OnLoadError(browser, errorCode, text, url);
}

void CefBrowserEventHandler::Reload() {
  // Targets the earliest created browser still open; with none, it does nothing.
  if (!m_browsers.empty()) m_pRecovery->Reload(m_browsers.front());
}

void CefBrowserEventHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                                       TerminationStatus status, bool reloading) {
  m_pRecovery->OnProcessEnded(browser, status, reloading);
}

bool CefBrowserEventHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                           const CefString& targetUrl, const CefString&,
                                           WindowOpenDisposition targetDisposition, bool) {
  switch (targetDisposition) {
    case WOD_NEW_FOREGROUND_TAB:
    case WOD_NEW_BACKGROUND_TAB:
    case WOD_NEW_POPUP:
    case WOD_NEW_WINDOW:
      // New tabs, windows and pop-ups open in the existing main frame instead; returning true
      // cancels the separate window, and other dispositions proceed normally.
      browser->GetMainFrame()->LoadURL(targetUrl);
      return true;
    default:
      return false;
  }
}

void CefBrowserEventHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  // Recovery learns of the browser before it is tracked and before the window is told.
  m_pRecovery->OnBrowserCreated(browser);
  m_browsers.push_back(browser);
  PostMessage(WindowHandle(), WM_BROWSER_CREATED, AsWParam(BrowserWindow(browser)), 0);
}

bool CefBrowserEventHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  std::lock_guard<std::mutex> guard(m_lock);
  PostMessage(WindowHandle(), WM_BROWSER_DOCLOSE, AsWParam(BrowserWindow(browser)), 0);
  // Returning false lets the close go ahead; the window only gets a posted notice.
  return false;
}

void CefBrowserEventHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto it = m_browsers.begin(); it != m_browsers.end(); ++it) {
    if ((*it)->IsSame(browser)) {
      m_browsers.erase(it);
      break;
    }
  }
  // The loop quits only once no tracked browser remains.
  if (m_browsers.empty()) CefQuitMessageLoop();
}

void CefBrowserEventHandler::OnBeforeDownload(CefRefPtr<CefBrowser>,
                                              CefRefPtr<CefDownloadItem> downloadItem,
                                              const CefString&,
                                              CefRefPtr<CefBeforeDownloadCallback> callback) {
  // Continue is given the item's URL as the suggested path, and true to show the save dialog.
  callback->Continue(downloadItem->GetURL(), true);
}

void CefBrowserEventHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                 CefRefPtr<CefContextMenuParams>,
                                                 CefRefPtr<CefMenuModel> model) {
  // An emptied model leaves no menu entries.
  model->Clear();
}

bool CefBrowserEventHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId,
                                                      CefRefPtr<CefProcessMessage> message) {
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  if (name == "setTitleText") {
    if (args->GetSize() == 1) {
      std::string text = args->GetString(0).ToString();
      // The copy keeps its closing zero, so the window can read it as a C string.
      auto buffer = std::make_unique<char[]>(text.size() + 1);
      std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
      // The buffer must outlive the send: the window reads it while handling the message.
      SendMessage(g_hMainWnd, WM_TITLE_TEXT, reinterpret_cast<WPARAM>(buffer.get()), 0);
    }
  } else if (name == "setTitleColor") {
    // The three integers go into bits 16, 8 and 0 under a fixed 0xFF top byte: (255, 128, 0) gives
    // 0xFFFF8000.
    if (args->GetSize() == 3) {
      // 32-bit arithmetic without masking: out-of-range components spill into their neighbours.
      std::uint32_t color = 0xFF000000u | (static_cast<std::uint32_t>(args->GetInt(0)) << 16) |
                            (static_cast<std::uint32_t>(args->GetInt(1)) << 8) |
                            static_cast<std::uint32_t>(args->GetInt(2));
      PostMessage(g_hMainWnd, WM_TITLE_COLOR, color, 0);
    }
  }
  // Returning false reports every message as not handled, including the two title requests.
  return false;
}
