/*
 * Tracks the browser's failed main-frame load and retries it. OnLoadError records the failed
 * address and, for network failures, posts a delayed RetryTask; OnLoadStart clears the record when
 * a real page commits; Reload and RetryDue load the failed address again. A generation counter,
 * bumped by each error, recovery and manual reload, lets only the latest pending retry act. A flag
 * swallows the error page's own commit so that it is not taken for a recovery.
 */
#include "client/window/load_recovery.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/browser/cef_task.h"
#include "shared/log.h"

namespace {

constexpr int kLoadLimitMs = 30'000;
constexpr int kFirstPauseMs = 3'000;
constexpr int kLongestPauseMs = 60'000;

// A positive number of milliseconds from the environment, else `fallback`.
int MillisecondsFrom(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  int value = 0;
  const char* end = text + std::strlen(text);
  // Only a full, positive decimal parse is accepted: "0", "-5", "12x" or an overflowing value fall
  // back with a warning.
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value <= 0) {
    LogWarn("setting-ignored", std::string(name) + "=" + text + " (not a positive number)");
    return fallback;
  }
  return value;
}

// Failures of the way to the server, which may heal by themselves.
bool IsNetworkFailure(CefLoadHandler::ErrorCode code) {
  switch (code) {
    case CefLoadHandler::ERR_TIMED_OUT:
    case CefLoadHandler::ERR_CONNECTION_CLOSED:
    case CefLoadHandler::ERR_CONNECTION_RESET:
    case CefLoadHandler::ERR_CONNECTION_REFUSED:
    case CefLoadHandler::ERR_CONNECTION_FAILED:
    case CefLoadHandler::ERR_NAME_NOT_RESOLVED:
    case CefLoadHandler::ERR_INTERNET_DISCONNECTED:
    case CefLoadHandler::ERR_ADDRESS_UNREACHABLE:
      return true;
    default:
      return false;
  }
}

const char* StatusName(CefRequestHandler::TerminationStatus status) {
  switch (status) {
    case CefRequestHandler::TS_ABNORMAL_TERMINATION: return "abnormal-exit";
    case CefRequestHandler::TS_PROCESS_WAS_KILLED: return "killed";
    case CefRequestHandler::TS_PROCESS_CRASHED: return "crashed";
    case CefRequestHandler::TS_PROCESS_OOM: return "out-of-memory";
  }
  return "unknown";
}

std::string AddressOf(const CefRefPtr<CefBrowser>& browser) {
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  return frame ? LoggableUrl(frame->GetURL().ToString()) : std::string();
}

}  // namespace

class CLoadRecovery::RetryTask : public CefTask {
 public:
  // The task holds references to the recovery object and the browser, so both live until it runs.
  RetryTask(CefRefPtr<CLoadRecovery> owner, CefRefPtr<CefBrowser> browser, unsigned generation)
      : m_pOwner(std::move(owner)), m_pBrowser(std::move(browser)), m_nGeneration(generation) {}
  void Execute() override { m_pOwner->RetryDue(m_pBrowser, m_nGeneration); }

 private:
  CefRefPtr<CLoadRecovery> m_pOwner;
  CefRefPtr<CefBrowser> m_pBrowser;
  unsigned m_nGeneration;
  IMPLEMENT_REFCOUNTING(RetryTask);
};

CLoadRecovery::CLoadRecovery()
    : m_nLoadLimitMs(MillisecondsFrom("VEMLO_LOAD_LIMIT_MS", kLoadLimitMs)),
      m_nFirstPauseMs(MillisecondsFrom("VEMLO_RETRY_PAUSE_MS", kFirstPauseMs)),
      m_nPauseMs(m_nFirstPauseMs) {}

void CLoadRecovery::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  if (CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr) {
    host->SetLoadCommitLimit(m_nLoadLimitMs);
  }
}

void CLoadRecovery::OnLoadStart() {
  // The first commit after an error is the error page's own, not a recovery.
  if (m_bErrorPagePending) {
    m_bErrorPagePending = false;
    return;
  }
  if (m_strFailedUrl.empty()) return;
  LogInfo("load-recovered",
          "address=" + LoggableUrl(m_strFailedUrl) + " retries=" + std::to_string(m_nAttempts));
  m_strFailedUrl.clear();
  // A page loaded: the next failure starts again from the first pause, and the bumped generation
  // voids any retry still pending.
  m_nPauseMs = m_nFirstPauseMs;
  m_nAttempts = 0;
  ++m_nGeneration;
}

void CLoadRecovery::OnLoadError(CefRefPtr<CefBrowser> browser, CefLoadHandler::ErrorCode errorCode,
                                const std::string& errorText, const std::string& failedUrl) {
  LogWarn("load-error", "address=" + LoggableUrl(failedUrl) + " code=" +
                            std::to_string(static_cast<int>(errorCode)) + " error=" + errorText);
  m_strFailedUrl = failedUrl;
  m_bErrorPagePending = true;
  const unsigned generation = ++m_nGeneration;
  // Other failures are recorded but not retried; the generation bump above still cancels an
  // earlier retry.
  if (!IsNetworkFailure(errorCode)) return;
  CefPostDelayedTask(TID_UI, new RetryTask(this, browser, generation), m_nPauseMs);
  const long long longest = std::max(kLongestPauseMs, m_nFirstPauseMs);
  // The pause doubles with each network failure, capped at a minute or at the first pause if that
  // is longer: 3000, 6000, 12000, 24000, 48000, then 60000 ms. The doubling is done in 64 bits so
  // that a large first pause cannot overflow.
  m_nPauseMs = static_cast<int>(std::min(2LL * m_nPauseMs, longest));
}

void CLoadRecovery::RetryDue(CefRefPtr<CefBrowser> browser, unsigned generation) {
  // A newer error, recovery or reload has bumped the generation, or the failed address was
  // cleared, so this retry is stale.
  if (generation != m_nGeneration || m_strFailedUrl.empty()) return;
  ++m_nAttempts;
  LogInfo("load-retry", "address=" + LoggableUrl(m_strFailedUrl) +
                            " attempt=" + std::to_string(m_nAttempts));
  LoadFailedAddress(browser);
}

void CLoadRecovery::Reload(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  // No error page is showing, so the current page is reloaded as it is.
  if (m_strFailedUrl.empty()) {
    LogInfo("reload", "address=" + AddressOf(browser));
    browser->Reload();
    return;
  }
  LogInfo("reload", "address=" + LoggableUrl(m_strFailedUrl));
  ++m_nGeneration;  // this load replaces the retry that was due
  LoadFailedAddress(browser);
}

void CLoadRecovery::LoadFailedAddress(CefRefPtr<CefBrowser> browser) {
  m_bErrorPagePending = false;  // a new load replaces the error page's, if it is still coming
  browser->GetMainFrame()->LoadURL(m_strFailedUrl);
}

void CLoadRecovery::OnProcessEnded(CefRefPtr<CefBrowser> browser,
                                   CefRequestHandler::TerminationStatus status, bool reloading) {
  LogWarn("web-process-ended", std::string("reason=") + StatusName(status) +
                                   (reloading ? " action=reload" : " action=crash-page") +
                                   " address=" + AddressOf(browser));
}
