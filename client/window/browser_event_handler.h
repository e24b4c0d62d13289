#pragma once
// The client object of the embedded browser: reports the browser's events to the main frame
// window as private window messages, keeps pop-ups in the one window, shows its own error page
// (and, through CLoadRecovery, retries failed loads, reloads on request and logs what happens
// to the page), suppresses the context menu, saves downloads through a save dialog and applies
// the title requests that page script sends. The runtime calls it on the GTK main thread, the
// window's own thread, so its sends are direct calls and its posts go through the window's
// queue.
#include <list>
#include <mutex>

#include "client/window/load_recovery.h"
#include "platform/browser/cef_client.h"

class CBrowserWnd;

class CefBrowserEventHandler : public CefClient,
                               public CefDisplayHandler,
                               public CefLoadHandler,
                               public CefLifeSpanHandler,
                               public CefDownloadHandler,
                               public CefRequestHandler,
                               public CefContextMenuHandler {
 public:
  explicit CefBrowserEventHandler(CBrowserWnd* pWnd);
  ~CefBrowserEventHandler() override;

  // CefClient
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;

  // Loads the page again (F5, Ctrl+R): see CLoadRecovery::Reload.
  void Reload();

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const CefString& targetUrl, const CefString& targetFrameName,
                     WindowOpenDisposition targetDisposition, bool userGesture) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefDownloadHandler
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                        const CefString& suggestedName,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;

  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;

  // CefRequestHandler
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status,
                                 bool reloading) override;

 private:
  HWND WindowHandle() const;

  std::list<CefRefPtr<CefBrowser>> m_browsers;  // in order of creation
  CBrowserWnd* m_pWnd;                          // not owned: the window that made this handler
  std::mutex m_lock;                            // guards m_browsers in DoClose and OnBeforeClose
  CefRefPtr<CLoadRecovery> m_pRecovery = new CLoadRecovery();

  IMPLEMENT_REFCOUNTING(CefBrowserEventHandler);
};
