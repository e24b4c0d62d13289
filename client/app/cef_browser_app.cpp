#include "client/app/cef_browser_app.h"

void CefBrowserApp::OnBeforeCommandLineProcessing(const CefString& processType,
                                                  CefRefPtr<CefCommandLine> commandLine) {
  if (!processType.empty()) return;  // the switches below belong to the client process only
  commandLine->AppendSwitch("--disable-web-security");
  commandLine->AppendSwitchWithValue("ppapi-flash-version", "18.0.0.209");
  commandLine->AppendSwitchWithValue("ppapi-flash-path", "pepflashplayer.dll");
}

void CefBrowserApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {
  commandLine->AppendSwitch("--disable-extensions");
}
