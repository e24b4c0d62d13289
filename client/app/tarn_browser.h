#pragma once
// The client's application object: its whole life is InitInstance on the main thread.
#include <string>

#include "client/app/instance_lock.h"
#include "client/app/update_check.h"
#include "platform/os/win_app.h"

class CBrowserWnd;

// The client's exit codes.
constexpr int kExitNormal = 0;          // a quit, a hand-off, another client already there
constexpr int kExitConfigError = 1;     // pelo.ini unusable (a skin that cannot load: also 1)
constexpr int kExitBadCommandLine = 2;
constexpr int kExitNoDisplay = 3;

class CTarnBrowser : public CWinAppEx {
 public:
  CTarnBrowser() = default;
  ~CTarnBrowser() override = default;

  // Always false: the process ends after it, with the code ExitInstance returns.
  bool InitInstance() override;
  int ExitInstance() override { return m_nExitCode; }

 private:
  // Ends the client for an update check's verdict (hand over, or leave it to the running
  // updater). False when the updater could not be started.
  bool EndForUpdate(const UpdateCheckResult& outcome, const std::string& stateFolder);

  CBrowserWnd* m_pBrowserWnd = nullptr;  // not owned: the window deletes itself
  CInstanceLock m_instanceLock;           // held for the whole run
  int m_nExitCode = kExitNormal;
};
