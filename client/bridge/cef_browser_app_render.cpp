// The render side of the client's application object: what runs in each web process.
#include <string>

#include "client/app/cef_browser_app.h"
#include "client/bridge/v8_js_handler.h"

namespace {

// The script extension every context gets: a global value and test.myfunc, which calls the
// native function "hehe" (not served, so it yields undefined).
constexpr const char* kExtensionCode =
    "var g_value=\"global value here\";var test;if (!test)  test = {};(function() {  "
    "test.myfunc = function() {    native function hehe(int,int);    return hehe(10, 50);  "
    "};})();";

constexpr const char16_t* kFunctionNames[] = {u"getMac",       u"getRouteMac",  u"getArp",
                                              u"getIPConfig", u"setTitleText", u"setTitleColor"};

}  // namespace

void CefBrowserApp::OnWebKitInitialized() {
  CefString code(kExtensionCode);
  CefRefPtr<CefV8Handler> handler = new CV8JsHandler();
  CefRegisterExtension("v8/mycode", code, handler);
}

void CefBrowserApp::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                     CefRefPtr<CefV8Context> context) {
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  if (!global) return;
  for (const char16_t* name : kFunctionNames) {
    CefRefPtr<CefV8Handler> handler = new CV8JsHandler();
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(name, handler);
    global->SetValue(name, function, V8_PROPERTY_ATTRIBUTE_NONE);
  }
}

bool CefBrowserApp::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId,
                                             CefRefPtr<CefProcessMessage> message) {
  if (message->GetName().ToString() == "login_msg") {
    std::string text = message->GetArgumentList()->GetString(0).ToString();
    (void)text;  // read and dropped: the message carries nothing the renderer acts on
  }
  return false;
}
