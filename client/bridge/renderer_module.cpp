// The renderer module's application object: one per web process, created when the engine
// loads the module. The web process's command line names the client program, whose folder
// receives this process's crash dumps too.
#include <string>

#include "client/app/cef_browser_app.h"
#include "client/app/crash_filter.h"

CefRefPtr<CefApp> CreateRendererApp(CefRefPtr<CefCommandLine> commandLine) {
  const std::u16string program = commandLine->GetProgram();
  const auto slash = program.rfind(u'/');
  if (slash != std::u16string::npos) InstallCrashFilter(program.substr(0, slash + 1));
  return new CefBrowserApp();
}
