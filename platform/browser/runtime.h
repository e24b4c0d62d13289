#pragma once
// Layer-internal: the client process's runtime state between CefInitialize and CefShutdown.
// Main thread only.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/browser/cef_app.h"

class BrowserImpl;

struct BrowserRuntime {
  WebKitWebContext* context = nullptr;  // owned
  CefRefPtr<CefApp> app;
  CefRefPtr<CefCommandLine> commandLine;  // the client process's, after the app's additions
  std::string moduleDir;                  // folder of the renderer module
  bool disableWebSecurity = false;  // the switch: cross-origin requests relaxed (local_scheme_guard.h)
  bool directRendering = true;  // see direct_rendering.h
  std::vector<CefRefPtr<BrowserImpl>> browsers;  // open browsers, in order of creation
};

// Null when the runtime is not running.
BrowserRuntime* GetBrowserRuntime();
// Settings for a new view, following the kept switches.
WebKitSettings* NewViewSettings(const BrowserRuntime& runtime);
