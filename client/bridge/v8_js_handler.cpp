/*
 * Dispatches the page's native function calls by name. Each getter name in kGetters maps to a
 * probe, and the probe's text becomes the script's return value. The two setter names pack their
 * arguments into a process message of the same name and send it to the browser process. An unknown
 * name returns false to the engine.
 */
#include "client/bridge/v8_js_handler.h"

#include <string>

#include "client/bridge/probes.h"
#include "platform/browser/cef_process_message.h"

namespace {

using ProbeFn = std::string (*)();

struct Getter {
  const char16_t* name;
  ProbeFn probe;
};

// Dispatch order of the getters; the setters follow.
constexpr Getter kGetters[] = {
    {u"getMac", &GetAdapterMac},
    {u"getArp", &GetArpListing},
    {u"getIPConfig", &GetIpConfigListing},
    {u"getRouteMac", &GetGatewayMac},
};

// The probe text is read as UTF-8 (CefString::FromString); no code-page conversion is made.
void ReturnText(CefRefPtr<CefV8Value>& retval, const std::string& text) {
  retval = CefV8Value::CreateString(CefString(text));
}

// store converts one script value into list slot i, so each setter picks its own argument type
// while sharing the message plumbing.
template <class Store>
void SendToBrowser(const char* messageName, const CefV8ValueList& arguments, Store store) {
  // A call with no arguments sends nothing, yet Execute still reports it as handled.
  if (arguments.empty()) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(messageName);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetSize(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) store(list, i, arguments[i]);
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  // Without a current context or browser, the message is dropped without error.
  CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
  if (browser) browser->SendProcessMessage(PID_BROWSER, message);
}

}  // namespace

bool CV8JsHandler::Execute(const CefString& name, CefRefPtr<CefV8Value>,
                           const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                           CefString&) {
  const std::u16string& fn = name;
  for (const Getter& getter : kGetters) {
    if (fn == getter.name) {
      ReturnText(retval, getter.probe());
      return true;
    }
  }
  if (fn == u"setTitleColor") {
    SendToBrowser("setTitleColor", arguments,
                  [](CefRefPtr<CefListValue>& list, size_t i, const CefRefPtr<CefV8Value>& arg) {
                    // The receiving side accepts setTitleColor only with exactly three arguments,
                    // and setTitleText only with exactly one.
                    list->SetInt(i, arg->GetIntValue());
                  });
    return true;
  }
  if (fn == u"setTitleText") {
    SendToBrowser("setTitleText", arguments,
                  [](CefRefPtr<CefListValue>& list, size_t i, const CefRefPtr<CefV8Value>& arg) {
                    list->SetString(i, arg->GetStringValue());
                  });
    return true;
  }
  return false;
}
