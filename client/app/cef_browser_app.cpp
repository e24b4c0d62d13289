#include "client/app/cef_browser_app.h"

#include "shared/config.h"

void CefBrowserApp::OnBeforeCommandLineProcessing(const CefString& processType,
                                                  CefRefPtr<CefCommandLine> commandLine) {
  if (!processType.empty()) {
    // A web process: the switches below belong to the client process only.
    m_trustedOrigins = CTrustedOrigins(commandLine->GetSwitchValue(kLoginUrlSwitch).ToString(),
                                       commandLine->GetSwitchValue(kTrustedOriginsSwitch).ToString());
    return;
  }
  commandLine->AppendSwitch("--disable-web-security");
  commandLine->AppendSwitchWithValue("ppapi-flash-version", "18.0.0.209");
  commandLine->AppendSwitchWithValue("ppapi-flash-path", "pepflashplayer.dll");
}

void CefBrowserApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {
  commandLine->AppendSwitch("--disable-extensions");
  // Which documents of the web process get the native functions (trusted_origins.h).
  commandLine->AppendSwitchWithValue(kLoginUrlSwitch, ReadLoginUrl());
  commandLine->AppendSwitchWithValue(kTrustedOriginsSwitch, ReadTrustedOrigins());
}
