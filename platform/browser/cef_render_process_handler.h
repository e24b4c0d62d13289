#pragma once
// Callbacks of a renderer process (the engine's web process), run on its main thread.
#include "platform/browser/cef_browser.h"
#include "platform/browser/cef_process_message.h"
#include "platform/browser/cef_ref.h"
#include "platform/browser/cef_v8.h"

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  // Once per process, when the renderer module starts, before any page exists.
  virtual void OnWebKitInitialized() {}
  // For every new script context of the page's world: each frame, main or child, after
  // every navigation (the engine's window-object-cleared). The context is current while this
  // runs, so values can be created; registered extensions have already run in it.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefV8Context> /*context*/) {}
  // A message from the client process (sourceProcess PID_BROWSER). The result is only
  // informative.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/,
                                        CefProcessId /*sourceProcess*/,
                                        CefRefPtr<CefProcessMessage> /*message*/) {
    return false;
  }
};
