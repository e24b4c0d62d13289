#pragma once
// What the client does when its page does not come, beside the error page the event handler
// shows for every failed main-frame load:
// - a load that has not committed within the load limit (30 s) is stopped and fails;
// - after a network failure (refused, unreachable, name not found, timed out, ...) the failed
//   address is tried again by itself, after a pause that starts at a few seconds and doubles up
//   to a minute, until a load commits; other failures (a refused port, a bad scheme or
//   certificate) wait for the user;
// - Reload (F5, Ctrl+R) loads the page again in every state; on the error page it loads the
//   address that failed.
// Each failure, retry, recovery, reload and ended web process is logged. Tests shorten the
// limits through VEMLO_LOAD_LIMIT_MS and VEMLO_RETRY_PAUSE_MS (the first pause), both in
// milliseconds. Main thread only: the runtime calls its handler there and runs the retries as
// tasks there; a pending retry holds a reference.
#include <string>

#include "platform/browser/cef_client.h"

class CLoadRecovery : public virtual CefBaseRefCounted {
 public:
  CLoadRecovery();

  // The browser exists: its loads get the load limit.
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser);
  // A main-frame load committed (the error page's own load included).
  void OnLoadStart();
  // A main-frame load failed (never ERR_ABORTED) and the error page is on its way.
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefLoadHandler::ErrorCode errorCode,
                   const std::string& errorText, const std::string& failedUrl);
  void OnProcessEnded(CefRefPtr<CefBrowser> browser, CefRequestHandler::TerminationStatus status,
                      bool reloading);
  // The user asks for the page again.
  void Reload(CefRefPtr<CefBrowser> browser);

 private:
  class RetryTask;
  void RetryDue(CefRefPtr<CefBrowser> browser, unsigned generation);
  void LoadFailedAddress(CefRefPtr<CefBrowser> browser);

  const int m_nLoadLimitMs;
  const int m_nFirstPauseMs;
  std::string m_strFailedUrl;     // the address behind the error page; empty when none shows
  bool m_bErrorPagePending = false;  // the error page's own commit is still to come
  int m_nPauseMs;                 // before the next retry
  int m_nAttempts = 0;            // retries since the last page that loaded
  unsigned m_nGeneration = 0;     // a retry runs only while it is the latest one asked for

  IMPLEMENT_REFCOUNTING(CLoadRecovery);
};
