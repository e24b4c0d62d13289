#pragma once
// Browsers and frames. In the client process a browser is a WebKitWebView placed as a child
// window of the frame window; in a renderer process (the engine's web process) a browser
// stands for the page of such a view. The identifier is the same on both sides (the view's
// page id). Objects of this header are used on the GTK main thread of their process.
#include "platform/browser/cef_process_message.h"
#include "platform/browser/cef_ref.h"
#include "platform/browser/cef_string.h"
#include "platform/os/win_types.h"

class CefBrowser;
class CefBrowserHost;
class CefClient;

// Where and how a browser's window is created.
struct CefWindowInfo {
  HWND parent_window = nullptr;  // the window the browser becomes a child of
  int x = 0;                     // rectangle in the parent's client coordinates
  int y = 0;
  int width = 0;
  int height = 0;
  DWORD style = 0;  // WS_VISIBLE shows the view at once; the other styles are Win32 ones
  CefString window_name;
  int windowless_rendering_enabled = 0;  // must stay 0: only windowed browsers exist

  void SetAsChild(HWND parent, const RECT& rect) {
    parent_window = parent;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
  }
};

// Per-browser settings; every browser uses the engine's defaults (and the switches kept by
// CefInitialize).
struct CefBrowserSettings {
  size_t size = sizeof(CefBrowserSettings);
};

class CefFrame : public virtual CefBaseRefCounted {
 public:
  // Starts loading `url` in this frame. Client process: main frame only (see IsMain).
  // Renderer process: assigns the frame's location from script.
  virtual void LoadURL(const CefString& url) = 0;
  // Shows `html` as the document of `url`. Client process: inside OnLoadError for the failed
  // address it replaces the engine's error page and keeps the history right; elsewhere it
  // loads the text as the page of `url`. Renderer process: has no effect.
  virtual void LoadString(const CefString& html, const CefString& url) = 0;
  virtual CefString GetURL() = 0;
  // The client process only sees main frames: the engine reports no sub-frame events there.
  virtual bool IsMain() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
};

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  // The window side of the browser; null in a renderer process.
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  // Same browser (same identifier), whichever object stands for it.
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual int GetIdentifier() = 0;
  // Sends `message` without waiting: PID_RENDERER from the client process, PID_BROWSER from
  // a renderer. False for the wrong target, a closed browser or an empty name.
  virtual bool SendProcessMessage(CefProcessId targetProcess,
                                  CefRefPtr<CefProcessMessage> message) = 0;
  // Client process only (in a renderer they do nothing). Reload: loads the main frame's address
  // again, ending a load in progress: the address being loaded, or the one shown (for an error
  // page shown through LoadString, the address that failed).
  virtual void Reload() {}
  virtual bool IsLoading() { return false; }
};

class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creates a browser as a child of windowInfo.parent_window at its rectangle and starts
  // loading `url` (an empty url loads nothing). The client's OnAfterCreated follows on a
  // later turn of the main loop. `requestContext` must be null (one shared context).
  // False when CefInitialize has not run, the parent is not a live window, windowless
  // rendering is asked for or a request context is given. Main thread only.
  static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings,
                            void* requestContext);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // The browser's child window handle; MoveWindow on it moves and sizes the view. Null once
  // the browser is closed.
  virtual HWND GetWindowHandle() = 0;
  // A main-frame load that has not committed (received the start of its document) within
  // `milliseconds` of its start is stopped and reported to OnLoadError as ERR_TIMED_OUT; a
  // load already running keeps the limit it started with. 0, the default: no limit.
  virtual void SetLoadCommitLimit(int milliseconds) = 0;
};
