#pragma once
// The client's application object for the browser runtime: one per process. In the client
// process it adds the command-line switches; in each web process it registers the script
// extension and binds the native functions into every script context (render side).
#include "client/bridge/trusted_origins.h"
#include "platform/browser/cef_app.h"

class CefBrowserApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
 public:
  CefBrowserApp() = default;

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& processType,
                                     CefRefPtr<CefCommandLine> commandLine) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefBrowserProcessHandler
  void OnContextInitialized() override {}
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;

  // CefRenderProcessHandler (defined with the renderer module's code)
  void OnWebKitInitialized() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                CefRefPtr<CefProcessMessage> message) override;

 private:
  // In a web process: the documents that get the native functions, from the switches the
  // client added at OnBeforeChildProcessLaunch.
  CTrustedOrigins m_trustedOrigins;
  IMPLEMENT_REFCOUNTING(CefBrowserApp);
};
