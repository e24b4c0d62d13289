#pragma once
// Serves the native functions of page script in a web process: four getters run a probe and
// return its text; two setters forward their arguments to the client process as a process
// message. Stateless; runs on the web process's main thread inside the script's call.
#include "platform/browser/cef_v8.h"

class CV8JsHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 private:
  IMPLEMENT_REFCOUNTING(CV8JsHandler);
};
