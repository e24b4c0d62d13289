// The render side of the client's application object: what runs in each web process.
#include <set>
#include <string>

#include "client/app/cef_browser_app.h"
#include "client/bridge/v8_js_handler.h"
#include "shared/log.h"

namespace {

// The script extension every context gets: a global value and test.myfunc, which calls the
// native function "hehe" (not served, so it yields undefined).
constexpr const char* kExtensionCode =
    "var g_value=\"global value here\";var test;if (!test)  test = {};(function() {  "
    "test.myfunc = function() {    native function hehe(int,int);    return hehe(10, 50);  "
    "};})();";

constexpr const char16_t* kFunctionNames[] = {u"getMac",       u"getRouteMac",  u"getArp",
                                              u"getIPConfig", u"setTitleText", u"setTitleColor"};

// One line per origin and web process, so that a deployer sees why a frame lacks the functions.
void ReportWithheld(const std::string& url) {
  static auto* reported = new std::set<std::string>();  // web process main thread only
  const std::string origin = CTrustedOrigins::OriginOf(url);
  if (reported->insert(origin).second) {
    LogInfo("page-functions-withheld", "origin=" + origin + " address=" + LoggableUrl(url));
  }
}

}  // namespace

void CefBrowserApp::OnWebKitInitialized() {
  for (const std::string& entry : m_trustedOrigins.Rejected()) {
    LogWarn("config-entry-ignored", "key=trustedorigins entry=" + entry);
  }
  CefString code(kExtensionCode);
  CefRefPtr<CefV8Handler> handler = new CV8JsHandler();
  CefRegisterExtension("v8/mycode", code, handler);
}

// The functions go only to documents of the trusted origins: a page of another site, or a
// frame inside the login page that shows one, never sees them.
void CefBrowserApp::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context) {
  const std::string url = frame ? frame->GetURL().ToString() : std::string();
  if (!m_trustedOrigins.Allows(url)) {
    ReportWithheld(url);
    return;
  }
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
