#include "client/app/tarn_browser.h"

#include <chrono>
#include <cstdlib>

#include "client/app/cef_browser_app.h"
#include "client/app/crash_filter.h"
#include "client/app/crash_reports.h"
#include "client/app/login_config.h"
#include "client/app/update_check_thread.h"
#include "client/window/browser_wnd.h"
#include "client/window/message_box.h"
#include "platform/browser/cef_app.h"
#include "platform/browser/direct_rendering.h"
#include "platform/skin/messages.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/product_version.h"
#include "shared/state_folder.h"
#include "shared/text_encoding.h"
#include "shared/updater_lock.h"
#include "shared/version_check.h"

namespace {

// A reply this quick (counted from the request, which runs while the engine starts and the
// frame is built) is acted on before the frame shows, so a client that hands over at once
// never flashes a frame or asks for its page. Any slower reply is acted on once it comes.
constexpr std::chrono::milliseconds kQuickReply(250);

// The folder's updater is at work (it starts the client it wants when it ends): this one ends.
void LogEndForUpdater() { LogInfo("end", "reason=updater-running"); }

bool UpdaterHoldsFolder(const std::string& stateFolder) {
  if (!IsUpdaterRunning(stateFolder)) return false;
  LogEndForUpdater();
  return true;
}

}  // namespace

// The order departs from the design's strict sequence in one place: the update check runs on
// a worker thread beside the engine's start and the frame's creation (update_check_thread.h),
// so no server can keep the frame from showing.
bool CTarnBrowser::InitInstance() {
  const std::string stateFolder = StateFolder();
  const std::string version = GetProductVersion();
  LogInfo("start", "version=" + version + " folder=" + WideToUtf8(GetModuleDir()));
  if (UpdaterHoldsFolder(stateFolder)) return false;

  InstallCrashFilter();

  CPaintManagerUI::SetInstance(m_hInstance);
  CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + u"skin");
  if (GetSystemMetrics(SM_CXSCREEN) == 0) {
    const char* display = std::getenv("DISPLAY");
    LogError("no-display", std::string("DISPLAY=") + (display ? display : "(unset)"));
    m_nExitCode = kExitNoDisplay;
    return false;
  }
  ChooseEngineRenderer();  // changes the environment: before the update check's thread starts

  switch (ClaimProgramFolder(m_instanceLock, stateFolder)) {
    case InstanceClaim::kOurs:
      break;
    case InstanceClaim::kOtherShown:
      LogInfo("already-running", "the client of this folder was asked to come to the front");
      return false;
    case InstanceClaim::kOtherSilent:
      LogWarn("already-running", "the client of this folder neither answers nor ends");
      return false;
  }
  // While this client waited for a predecessor to end, an updater may have started.
  if (UpdaterHoldsFolder(stateFolder)) return false;

  const std::u16string url = ReadLoginUrl();
  if (std::optional<ConfigProblem> problem = CheckLoginConfig(g_strIniPath, url)) {
    LogError("config-error", problem->strLogDetail);
    ShowMessageBox(nullptr, problem->strMessage, false);
    m_nExitCode = kExitConfigError;
    return false;
  }

  CUpdateCheckThread check;
  check.Start(CheckVersionUrl(url), version, stateFolder);

  CefEnableHighDPISupport();
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.multi_threaded_message_loop = 1;
  settings.cache_path.FromString(GetCachePath());
  CefRefPtr<CefBrowserApp> app(new CefBrowserApp);
  if (!CefInitialize(CefMainArgs(m_hInstance), settings, app.get(), nullptr)) {
    // The cache folder cannot be made (a read-only home): without this the frame would stay
    // empty for ever. The page's data is kept in memory for this run instead.
    LogWarn("cache-folder-unusable", "folder=" + settings.cache_path.ToString() + " using=memory");
    settings.cache_path.FromString(std::string());
    if (!CefInitialize(CefMainArgs(m_hInstance), settings, app.get(), nullptr)) {
      LogError("no-display", "the engine could not open the display");
      m_nExitCode = kExitNoDisplay;
      return false;
    }
  }

  m_pBrowserWnd = new CBrowserWnd();
  const HWND frame = m_pBrowserWnd->Create(nullptr, u"Vemlo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0,
                                           CW_USEDEFAULT, CW_USEDEFAULT);
  if (!frame) {  // the kit has said why
    CefShutdown();
    return false;
  }
  m_pBrowserWnd->CenterWindow();

  check.WaitSinceStart(kQuickReply);
  if (std::optional<UpdateCheckResult> early = check.OutcomeOrNotify(frame);
      early && early->verdict != UpdateCheckResult::Verdict::kOpen) {
    if (EndForUpdate(*early, stateFolder)) {
      DestroyWindow(frame);  // never shown
      CefShutdown();
      return false;
    }
  }

  m_pBrowserWnd->OpenBrowser(url);
  StartCrashReports();  // earlier runs' dumps: tidied and sent in the background
  m_pBrowserWnd->ShowModal();
  // The frame's loop has ended: the user or another program quit, or the check told it to.
  if (std::optional<UpdateCheckResult> late = check.Finish()) {
    EndForUpdate(*late, stateFolder);
    return false;
  }
  LogInfo("quit", "code=0");
  return false;
}

bool CTarnBrowser::EndForUpdate(const UpdateCheckResult& outcome, const std::string& stateFolder) {
  if (outcome.verdict == UpdateCheckResult::Verdict::kUpdaterRunning) {
    LogEndForUpdater();
    return true;
  }
  return HandOverToUpdater(outcome.strVersion, stateFolder);
}
