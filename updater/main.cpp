// VemloUpdate: started by the client with the start token. Holds the updater lock of its
// program folder for the whole run, runs the update job beside building its progress window
// (the version request and the first download need not wait for the window), shows a failure
// for a few seconds, records the outcome for the client, releases the lock and starts the
// client: the new one after an update, the old one after a failure or a cancel. Exit codes and
// other arguments: command_line.h.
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
  if (!StartWindowKit()) {
    UpdateResult result;
    result.failure = UpdateFailure::NoDisplay;
    LogUpdateEnd(result);
    RecordUpdateOutcome(stateFolder, result);
    return kExitNoDisplay;
  }

  // Lives until the process ends; the window is never deleted.
  CUpdateWnd* pWnd = new CUpdateWnd();
  CUpdateJob job(UpdateJobSettings{programDir, CheckVersionUrl(ReadLoginUrl()),
                                   WideToUtf8(ReadUpdateKey()), GetProductVersion()},
                 *pWnd);
  const bool started = job.Start();
  if (!pWnd->Create(nullptr, u"Vemlo--升级", 0x100,
                    WS_EX_APPWINDOW | WS_EX_STATICEDGE | WS_EX_TOOLWINDOW)) {
    pWnd->Cancel();
    job.Wait();
    UpdateResult result;
    result.failure = UpdateFailure::NoDisplay;
    LogUpdateEnd(result);
    RecordUpdateOutcome(stateFolder, result);
    return kExitNoDisplay;
  }
  pWnd->CenterWindow();
  pWnd->ShowWindow(true, true);
  UpdateResult result;
  if (started) {
    CPaintManagerUI::MessageLoop();
    pWnd->Cancel();  // only matters when the loop ended some other way than by the job
    job.Wait();
    result = pWnd->Result();
  } else {
    result.failure = UpdateFailure::WriteFailed;
    result.strDetail = "no thread for the job";
    LogUpdateEnd(result);
    pWnd->ShowFailure(result);
    CPaintManagerUI::MessageLoop();
  }
  RecordUpdateOutcome(stateFolder, result);

  // The client tests the lock at its start and would end at once if it met ours.
  lock.Release();
  if (!StartClient(programDir)) {
    UpdateResult notStarted;
    notStarted.failure = UpdateFailure::ClientNotStarted;
    notStarted.strVersion = result.strVersion;
    notStarted.strDetail = "path=" + programDir + "VemloClient";
    LogUpdateEnd(notStarted);
    if (result.failure == UpdateFailure::None) RecordUpdateOutcome(stateFolder, notStarted);
    pWnd->ShowFailure(notStarted);
    CPaintManagerUI::MessageLoop();
    return kExitUpdateFailed;
  }
  LogInfo("client-started", "path=" + programDir + "VemloClient");
  return result.failure == UpdateFailure::None ? kExitUpdated : kExitUpdateFailed;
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
