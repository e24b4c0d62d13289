#pragma once
// The client's application object: its whole life is InitInstance on the main thread.
#include <sys/types.h>

#include "platform/os/win_app.h"

class CBrowserWnd;

class CTarnBrowser : public CWinAppEx {
 public:
  CTarnBrowser() = default;
  ~CTarnBrowser() override = default;

  // Always false: the process ends after it, with exit code 0.
  bool InitInstance() override;

 private:
  CBrowserWnd* m_pBrowserWnd = nullptr;  // not owned: the window deletes itself
};

// The process id of a running "VemloUpdate", or 0.
pid_t FindUpdaterProcess();
