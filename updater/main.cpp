// VemloUpdate: started by the client with the start token. Holds the updater lock of its
// program folder for the whole run, runs the update job beside starting the window kit and
// building its progress window (the version request and the first download need not wait for
// them; a job done before the window is built needs no window), shows a failure for a few
// seconds, records the outcome for the client, releases the lock and starts the client: the
// new one after an update, the old one after a failure or a cancel. Exit codes and other
// arguments: command_line.h.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "shared/config.h"
#include "shared/log.h"
#include "shared/product_version.h"
#include "shared/state_folder.h"
#include "shared/text_encoding.h"
#include "shared/update_key.h"
#include "shared/updater_lock.h"
#include "updater/command_line.h"
#include "updater/update_finish.h"
#include "updater/update_job.h"
#include "updater/update_wnd.h"

namespace {

// Starts the kit; false when there is no display. The progress window draws nothing with GL,
// and GDK's probe for it (loading the GL driver) is a large part of the start. The probe is
// skipped for this process only: the variable is gone again before anything is started, so
// the client does not inherit it.
bool StartWindowKit() {
  const bool glChosen = std::getenv("GDK_GL") != nullptr;
  if (!glChosen) setenv("GDK_GL", "disable", 0);
  CPaintManagerUI::SetInstance(nullptr);
  if (!glChosen) unsetenv("GDK_GL");
  CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + u"skin");
  return GetSystemMetrics(SM_CXSCREEN) > 0;
}

int EndWithoutDisplay(const std::string& stateFolder) {
  UpdateResult result;
  result.failure = UpdateFailure::NoDisplay;
  LogUpdateEnd(result);
  RecordUpdateOutcome(stateFolder, result);
  return kExitNoDisplay;
}

HWND CreateUpdateWindow(CUpdateWnd* pWnd) {
  const HWND hWnd = pWnd->Create(nullptr, u"Vemlo--升级", 0x100,
                                 WS_EX_APPWINDOW | WS_EX_STATICEDGE | WS_EX_TOOLWINDOW);
  if (hWnd) {
    pWnd->CenterWindow();
    pWnd->ShowWindow(true, true);
  }
  return hWnd;
}

// The end of the run, once the window (when there is one) has shown what it had to: records
// the outcome, lets the lock go and starts the client. A client that cannot be started is shown
// like any failure, in a window built for it if there was none.
int Finish(CUpdateWnd* pWnd, bool windowBuilt, const UpdateResult& result,
           const std::string& programDir, const std::string& stateFolder, CUpdaterLock& lock) {
  RecordUpdateOutcome(stateFolder, result);
  // The client tests the lock at its start and would end at once if it met ours.
  lock.Release();
  if (StartClient(programDir)) {
    LogInfo("client-started", "path=" + programDir + "VemloClient");
    return result.failure == UpdateFailure::None ? kExitUpdated : kExitUpdateFailed;
  }
  UpdateResult notStarted;
  notStarted.failure = UpdateFailure::ClientNotStarted;
  notStarted.strVersion = result.strVersion;
  notStarted.strDetail = "path=" + programDir + "VemloClient";
  LogUpdateEnd(notStarted);
  if (result.failure == UpdateFailure::None) RecordUpdateOutcome(stateFolder, notStarted);
  if (windowBuilt || CreateUpdateWindow(pWnd)) {
    pWnd->ShowFailure(notStarted);
    CPaintManagerUI::MessageLoop();
  }
  return kExitUpdateFailed;
}

int RunUpdate() {
  const std::string programDir = WideToUtf8(GetModuleDir());
  const std::string stateFolder = StateFolder();
  CUpdaterLock lock;
  if (stateFolder.empty()) {
    LogWarn("state-folder", "unavailable: no updater lock, no update record");
  } else if (!lock.Acquire(stateFolder)) {
    // That updater starts the client when it ends.
    LogError("updater-running", "another updater works on " + programDir);
    return kExitUpdateFailed;
  }
  // Without a display name there is nothing to show on: end before anything is fetched.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    return EndWithoutDisplay(stateFolder);

  // Lives until the process ends; the window is never deleted. The job starts before the
  // window kit does, so the version request and the first download overlap the kit's start and
  // the building of the window.
  CUpdateWnd* pWnd = new CUpdateWnd();
  CUpdateJob job(UpdateJobSettings{programDir, CheckVersionUrl(ReadLoginUrl()),
                                   WideToUtf8(ReadUpdateKey()), GetProductVersion()},
                 *pWnd);
  if (!job.Start()) {
    UpdateResult result;
    result.failure = UpdateFailure::WriteFailed;
    result.strDetail = "no thread for the job";
    LogUpdateEnd(result);
    if (!StartWindowKit() || !CreateUpdateWindow(pWnd)) return EndWithoutDisplay(stateFolder);
    pWnd->ShowFailure(result);
    CPaintManagerUI::MessageLoop();
    return Finish(pWnd, true, result, programDir, stateFolder, lock);
  }
  if (!StartWindowKit()) {
    pWnd->Cancel();
    job.Wait();
    return EndWithoutDisplay(stateFolder);
  }
  // A job that has already brought everything into place needs no progress window.
  const bool doneAlready = pWnd->HasEnded() && pWnd->Result().failure == UpdateFailure::None;
  if (!doneAlready && !CreateUpdateWindow(pWnd)) {
    pWnd->Cancel();
    job.Wait();
    return EndWithoutDisplay(stateFolder);
  }
  if (!doneAlready) {
    CPaintManagerUI::MessageLoop();
    pWnd->Cancel();  // only matters when the loop ended some other way than by the job
  }
  job.Wait();
  return Finish(pWnd, !doneAlready, pWnd->Result(), programDir, stateFolder, lock);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  SetLogProgram("VemloUpdate");
  switch (ReadCommandLine(argc, argv)) {
    case UpdaterCommand::Help:
      std::fputs(kUpdaterUsage, stdout);
      return 0;
    case UpdaterCommand::Version:
      std::printf("VemloUpdate %s\n", GetProductVersion().c_str());
      return 0;
    case UpdaterCommand::Bad:
      std::fputs(kUpdaterUsage, stderr);
      return kExitBadCommandLine;
    case UpdaterCommand::Update:
      break;
  }
  return RunUpdate();
}
