#pragma once
// The client of a browser and its event handlers, called in the client process on the GTK
// main thread (the engine runs there), so a handler may touch windows directly or through
// SendMessage / PostMessage. Every operation has a default; a client overrides what it needs.
//
// Signals of the view and what they become:
//   notify::uri                      OnAddressChange (main frame)
//   notify::title                    OnTitleChange (a new document first reports an empty
//                                    title; a page without a title reports nothing more)
//   load-changed, back/forward list  OnLoadingStateChange (only when one of the three flags
//                                    changes), OnLoadStart, OnLoadEnd (main frame)
//   load-failed                      OnLoadError (main frame; the engine reports no sub-frame
//                                    failures to the client process)
//   decide-policy (new-window action) OnBeforePopup for links and forms with a target of
//   and create (script's window.open) their own; no second window is ever opened
//   context-menu                     OnBeforeContextMenu; an empty model shows no menu
//   download decide-destination      OnBeforeDownload
//   user-message-received            CefClient::OnProcessMessageReceived
//   web-process-terminated           CefRequestHandler::OnRenderProcessTerminated
#include <cstdint>

#include "platform/browser/cef_browser.h"
#include "platform/browser/cef_process_message.h"
#include "platform/browser/cef_ref.h"
#include "platform/browser/cef_string.h"

class CefContextMenuHandler;
class CefDisplayHandler;
class CefDownloadHandler;
class CefLifeSpanHandler;
class CefLoadHandler;
class CefRequestHandler;

class CefClient : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
  // A message from a renderer (sourceProcess PID_RENDERER). The result is only informative.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/,
                                        CefProcessId /*sourceProcess*/,
                                        CefRefPtr<CefProcessMessage> /*message*/) {
    return false;
  }
};

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString& /*url*/) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*title*/) {}
};

class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  // Load error codes (negative, in the manner of the network stack the system was written
  // for). load_errors.cpp maps the engine's errors onto them; anything else is ERR_FAILED.
  enum ErrorCode {
    ERR_NONE = 0,
    ERR_FAILED = -2,             // any other failure
    ERR_ABORTED = -3,            // load cancelled, replaced, or turned into a download
    ERR_FILE_NOT_FOUND = -6,     // file:// address without a file
    ERR_TIMED_OUT = -7,
    ERR_ACCESS_DENIED = -10,
    ERR_CONNECTION_CLOSED = -100,
    ERR_CONNECTION_RESET = -101,
    ERR_CONNECTION_REFUSED = -102,
    ERR_CONNECTION_FAILED = -104,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_INTERNET_DISCONNECTED = -106,
    ERR_SSL_PROTOCOL_ERROR = -107,
    ERR_ADDRESS_UNREACHABLE = -109,
    ERR_CERT_INVALID = -207,     // certificate not trusted
    ERR_INVALID_URL = -300,
    ERR_UNKNOWN_URL_SCHEME = -302,
    ERR_TOO_MANY_REDIRECTS = -310,
    ERR_UNSAFE_PORT = -312,      // port the engine refuses to use
  };

  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> /*browser*/, bool /*isLoading*/,
                                    bool /*canGoBack*/, bool /*canGoForward*/) {}
  virtual void OnLoadStart(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/) {}
  // httpStatusCode: the main resource's HTTP status, 0 when there is none.
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                         int /*httpStatusCode*/) {}
  // errorText is the engine's message. Calling frame->LoadString(html, failedUrl) here shows
  // that page instead of the engine's own error page. Besides the engine's own failures: a
  // load stopped by the browser's commit limit (ERR_TIMED_OUT), and a load the engine refused
  // to make, which it would silently replace with an empty page (ERR_UNSAFE_PORT).
  virtual void OnLoadError(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                           ErrorCode /*errorCode*/, const CefString& /*errorText*/,
                           const CefString& /*failedUrl*/) {}
};

// How a new window was asked for.
enum WindowOpenDisposition {
  WOD_UNKNOWN = 0,
  WOD_CURRENT_TAB = 1,
  WOD_SINGLETON_TAB = 2,
  WOD_NEW_FOREGROUND_TAB = 4,      // link with a blank or unknown target, window.open by a click
  WOD_NEW_BACKGROUND_TAB = 5,      // same with Ctrl or the middle button
  WOD_NEW_POPUP = 6,               // window.open without a user gesture
  WOD_NEW_WINDOW = 7,              // same with Shift
};

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  // A page asks for a new window (a link or form with a blank or unknown target, or
  // window.open, with or without a user gesture). Return true to cancel it (the handler may
  // load targetUrl itself). The engine's new window is never created here: returning false
  // drops the request as well, like a pop-up blocker. targetFrameName is the link's target
  // name ("" for "_blank"); the engine gives none for window.open.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                             const CefString& /*targetUrl*/, const CefString& /*targetFrameName*/,
                             WindowOpenDisposition /*targetDisposition*/, bool /*userGesture*/) {
    return false;
  }
  // The browser and its window exist (one main-loop turn after CreateBrowser returned).
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
  // The browser is about to close (CefShutdown, or its parent window going away). The result
  // is not used: the browser closes anyway.
  virtual bool DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }
  // Last call for the browser; its window handle is gone afterwards.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> /*browser*/) {}
};

class CefDownloadItem : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetURL() = 0;
  virtual CefString GetSuggestedFileName() = 0;
  virtual CefString GetMimeType() = 0;
};

class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  // Goes on with the download. showDialog: a save dialog (owned by the browser's top-level
  // window) asks where to save, proposing the last component of downloadPath (or the
  // suggested name when that is empty); dismissing it cancels the download. Without the
  // dialog, downloadPath must be an absolute file path, else the download is cancelled.
  // A callback dropped without Continue cancels the download. Only the first call counts.
  virtual void Continue(const CefString& downloadPath, bool showDialog) = 0;
};

class CefDownloadHandler : public virtual CefBaseRefCounted {
 public:
  // The reply of a navigation or link is a download. Continue the callback (now or later)
  // to save it; the default cancels it.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> /*browser*/,
                                CefRefPtr<CefDownloadItem> /*downloadItem*/,
                                const CefString& /*suggestedName*/,
                                CefRefPtr<CefBeforeDownloadCallback> /*callback*/) {}
};

// Navigation and resource loads always take the engine's default course.
class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  enum TerminationStatus {
    TS_ABNORMAL_TERMINATION,  // ended with an error status
    TS_PROCESS_WAS_KILLED,    // killed by a signal (the engine tells this apart from a crash
                              // only where it can; a kill usually reads as a crash)
    TS_PROCESS_CRASHED,       // crashed, or killed
    TS_PROCESS_OOM,           // ended by the engine for exceeding its memory limit
  };
  // The web process of the browser's page ended on its own (never for CefShutdown). The layer
  // recovers by itself: `reloading` true, it loads the page again; false, the page crashed
  // too often in a row and the layer shows a short crash page instead.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> /*browser*/,
                                         TerminationStatus /*status*/, bool /*reloading*/) {}
};

// What was under the pointer when the menu was asked for.
class CefContextMenuParams : public virtual CefBaseRefCounted {
 public:
  virtual int GetXCoord() = 0;  // view coordinates
  virtual int GetYCoord() = 0;
  virtual CefString GetLinkUrl() = 0;    // empty when not on a link
  virtual CefString GetSourceUrl() = 0;  // image or media address, empty when none
  virtual bool IsEditable() = 0;
};

// The items of the menu about to be shown.
class CefMenuModel : public virtual CefBaseRefCounted {
 public:
  virtual bool Clear() = 0;
  virtual size_t GetCount() = 0;
};

class CefContextMenuHandler : public virtual CefBaseRefCounted {
 public:
  // Edit `model` to change the menu; a model left empty shows no menu at all.
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefContextMenuParams> /*params*/,
                                   CefRefPtr<CefMenuModel> /*model*/) {}
};
