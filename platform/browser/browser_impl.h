#pragma once
// Layer-internal: a browser of the client process, one WebKitWebView placed as a child
// window of the frame window. Main thread only. Its owner (the runtime) holds a reference from
// CreateBrowser until Close; Close runs DoClose, lets the owner detach, destroys the view and
// its child window and ends with OnBeforeClose, after which the browser drops its client.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/browser/cef_browser.h"
#include "platform/browser/cef_client.h"

class BrowserImpl;

// What a browser needs from the runtime that made it; the runtime implements it, so the
// browser's code never calls up into the runtime.
class BrowserOwner {
 public:
  // The browser is closing, before its view and window go: the owner detaches what it
  // attached to the view and drops its reference to the browser.
  virtual void OnBrowserClosing(BrowserImpl& browser) = 0;

 protected:
  ~BrowserOwner() = default;
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(WebKitWebView* view, HWND hwnd, CefRefPtr<CefClient> client, BrowserOwner& owner);

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  int GetIdentifier() override { return identifier_; }
  bool SendProcessMessage(CefProcessId targetProcess,
                          CefRefPtr<CefProcessMessage> message) override;
  void Reload() override;
  bool IsLoading() override;
  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  HWND GetWindowHandle() override { return hwnd_; }
  void SetLoadCommitLimit(int milliseconds) override;

  // The open browser showing `view`, or null.
  static CefRefPtr<BrowserImpl> FromView(WebKitWebView* view);

  WebKitWebView* View() const { return view_; }  // null once closed
  CefRefPtr<CefClient> Client() const { return client_; }

  // Runs OnAfterCreated on the next main-loop turn, then loads `url` (when not empty).
  void StartAfterCreated(const CefString& url);
  // Closes the browser (see above). `viewDestroyed`: the view is already being destroyed
  // with its parent window.
  void Close(bool viewDestroyed = false);

  void LoadUrl(const CefString& url);
  // Inside the load failure of `url`, the page replaces the engine's error page.
  void LoadString(const CefString& html, const CefString& url);
  CefString Url() const;

  // State of the view's events (browser_events.cpp).
  struct EventState {
    bool loading = false;
    bool canGoBack = false;
    bool canGoForward = false;
    bool stateReported = false;
    bool loadFailed = false;            // the current load failed: no OnLoadEnd
    const char* failingUri = nullptr;   // set while OnLoadError runs
    bool errorPageShown = false;        // LoadString answered the failure
    int crashReloads = 0;               // reloads of the current run of crashes
    gint64 lastCrash = 0;               // monotonic clock, µs
    bool crashPagePending = false;      // the crash page was asked for, not yet started
    bool showingCrashPage = false;      // the current load is the crash page
    std::string startedUri;             // the address the current load started with
    int commitLimitMs = 0;              // see SetLoadCommitLimit
    guint commitTimer = 0;              // the current load's commit limit (load_watchdog.cpp)
    bool commitTimedOut = false;        // the current load was stopped by that limit
  };
  EventState& Events() { return events_; }

 private:
  static gboolean RunAfterCreated(gpointer data);
  void FireAfterCreated();

  WebKitWebView* view_;  // own reference until Close
  HWND hwnd_;
  CefRefPtr<CefClient> client_;
  BrowserOwner& owner_;
  int identifier_;
  guint afterCreatedSource_ = 0;
  bool afterCreatedDone_ = false;
  bool closed_ = false;
  std::string initialUrl_;
  EventState events_;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};
