// The renderer module of the browser layer's tests (libvemlo-bridge.so beside the test
// programs): binds test functions in every context, registers a test extension, answers
// "ping" with "pong".
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/browser/cef_app.h"

namespace {

// Stays "(not called)" until OnBeforeCommandLineProcessing runs, so commandLine() shows whether
// that hook ran in this process.
std::string g_processType = "(not called)";
std::string g_commandLine;

// One handler class serves every bound global and the extension, and picks its behaviour by the
// called name.
class TestHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    const std::string n = name.ToString();
    // Each argument is converted by the first type test it passes, in the order int, bool, double,
    // null. Anything else, objects and undefined included, goes through GetStringValue.
    if (n == "sendToBrowser") {
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("fromPage");
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      list->SetSize(arguments.size());
      for (size_t i = 0; i < arguments.size(); ++i) {
        const CefRefPtr<CefV8Value>& arg = arguments[i];
        if (arg->IsInt()) {
          list->SetInt(i, arg->GetIntValue());
        } else if (arg->IsBool()) {
          list->SetBool(i, arg->GetBoolValue());
        } else if (arg->IsDouble()) {
          list->SetDouble(i, arg->GetDoubleValue());
        } else if (arg->IsNull()) {
          list->SetNull(i);
        } else {
          list->SetString(i, arg->GetStringValue());
        }
      }
      // The message goes to the browser process, addressed through the browser of the context that
      // made the call.
      CefV8Context::GetCurrentContext()->GetBrowser()->SendProcessMessage(PID_BROWSER, message);
      return true;
    }
    if (n == "toInt32" && !arguments.empty()) {
      retval = CefV8Value::CreateInt(arguments[0]->GetIntValue());
      return true;
    }
    if (n == "toText" && !arguments.empty()) {
      retval = CefV8Value::CreateString(arguments[0]->GetStringValue());
      return true;
    }
    if (n == "ownName") {
      // Returns the name this handler was invoked under.
      retval = CefV8Value::CreateString(name);
      return true;
    }
    if (n == "receiver") {
      // Returns the receiver (`this`) the function was called on.
      retval = object;
      return true;
    }
    if (n == "rendererPid") {
      retval = CefV8Value::CreateInt(getpid());
      return true;
    }
    if (n == "commandLine") {
      retval = CefV8Value::CreateString(g_processType + "|" + g_commandLine);
      return true;
    }
    if (n == "frameInfo") {
      CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
      retval = CefV8Value::CreateString(
          std::string(context->GetFrame()->IsMain() ? "main" : "child") + "|" +
          std::to_string(context->GetBrowser()->GetIdentifier()) + "|" +
          context->GetFrame()->GetURL().ToString());
      return true;
    }
    if (n == "fails") {
      // Returning true with `exception` set makes the call throw with that text in the page.
      exception = "native failure";
      return true;
    }
    if (n == "crash") {
      // SIGKILL ends the render process at once, with no handler or cleanup.
      kill(getpid(), SIGKILL);
      return true;
    }
    if (n == "twice" && !arguments.empty()) {
      retval = CefV8Value::CreateInt(arguments[0]->GetIntValue() * 2);
      return true;
    }
    // Returning false leaves the name unhandled. ext.unknown reaches this line through
    // unknownName.
    return false;  // unknownName among others
  }
  IMPLEMENT_REFCOUNTING(TestHandler);
};

// Each of these names gets its own function on every context's global. twice is not among them, so
// page code reaches it only through the extension.
constexpr const char* kBoundNames[] = {"sendToBrowser", "toInt32",  "toText",    "ownName",
                                       "receiver",      "rendererPid", "commandLine",
                                       "frameInfo",     "fails",    "crash"};

// ext.early calls twice before its native declaration in the same function body.
constexpr char kExtensionCode[] =
    "var g_ext = \"ext value\"; var ext = {};"
    "(function() {"
    "  ext.twice = function(a) { native function twice(int); return twice(a); };"
    "  ext.unknown = function() { native function unknownName(); return unknownName(1); };"
    "  ext.early = function() { return twice(4); native function twice(int); };"
    "})();";

class TestRendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  void OnBeforeCommandLineProcessing(const CefString& processType,
                                     CefRefPtr<CefCommandLine> commandLine) override {
    // Keeps the process type and the arguments after the program name, joined by spaces. For
    // example, argv {prog, --a, --b} gives "--a --b".
    g_processType = processType.ToString();
    std::vector<CefString> argv;
    commandLine->GetArgv(argv);
    g_commandLine.clear();
    for (size_t i = 1; i < argv.size(); ++i) g_commandLine += (i > 1 ? " " : "") + argv[i].ToString();
  }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnWebKitInitialized() override {
    // Registered once, at WebKit initialization, with its own handler instance.
    CefRegisterExtension("test/ext", kExtensionCode, new TestHandler());
  }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                        CefRefPtr<CefV8Context> context) override {
    // This runs for each new script context, so every frame, child frames included, gets the
    // functions.
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    for (const char* name : kBoundNames) {
      global->SetValue(name, CefV8Value::CreateFunction(name, new TestHandler()),
                       V8_PROPERTY_ATTRIBUTE_NONE);
    }
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                CefRefPtr<CefProcessMessage> message) override {
    // Other message names return false, so they stay unhandled.
    if (message->GetName() != CefString("ping")) return false;
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("pong");
    CefRefPtr<CefListValue> in = message->GetArgumentList();
    CefRefPtr<CefListValue> out = reply->GetArgumentList();
    // The reply echoes the string at index 0 and the int at index 1, then adds the browser's
    // identifier and the sending process's id.
    out->SetString(0, in->GetString(0));
    out->SetInt(1, in->GetInt(1));
    out->SetInt(2, browser->GetIdentifier());
    out->SetInt(3, sourceProcess);
    browser->SendProcessMessage(PID_BROWSER, reply);
    return true;
  }
  IMPLEMENT_REFCOUNTING(TestRendererApp);
};

}  // namespace

// The module's entry point. It ignores the command line and returns a fresh app each time it is
// called.
CefRefPtr<CefApp> CreateRendererApp(CefRefPtr<CefCommandLine> /*commandLine*/) {
  return new TestRendererApp();
}
