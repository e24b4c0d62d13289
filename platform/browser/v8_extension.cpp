// Script extensions: code run in every new context, with native function declarations bound
// to the extension's handler through a hidden caller.
#include "platform/browser/v8_extension.h"

#include <algorithm>
#include <vector>

#include "platform/browser/cef_v8.h"
#include "platform/browser/native_declarations.h"
#include "platform/browser/current_context.h"
#include "platform/browser/v8_value.h"

namespace {

struct Extension {
  std::string name;
  std::string code;    // after the rewrite
  std::string caller;  // name of the script-scope constant holding the native caller
  std::vector<std::string> declared;  // the names its native function declarations give
  CefRefPtr<CefV8Handler> handler;
};

// What one context's caller serves. Page script can learn the caller's name (a function's
// source text shows it) and call it directly, so it serves the declared names only.
struct Caller {
  CefRefPtr<CefV8Handler> handler;
  std::vector<std::string> declared;
};

std::vector<Extension>& Extensions() {
  static auto* extensions = new std::vector<Extension>();
  return *extensions;
}

GThread* g_mainThread = nullptr;

// The hidden caller: (name, receiver, ...arguments) -> handler.Execute(name, receiver, arguments)
// for a declared name; undefined for any other.
JSCValue* CallExtension(GPtrArray* args, gpointer data) {
  const auto& caller = *static_cast<const Caller*>(data);
  JSCContext* context = jsc_context_get_current();
  if (!caller.handler) return jsc_value_new_undefined(context);  // an extension without a handler
  ScopedCurrentContext scope(context);
  const guint count = args ? args->len : 0;
  std::string name;
  if (count > 0) {
    gchar* text = jsc_value_to_string(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
    name = text ? text : "";
    g_free(text);
  }
  // Undeclared names are turned away before any argument is wrapped.
  if (std::find(caller.declared.begin(), caller.declared.end(), name) == caller.declared.end()) {
    return jsc_value_new_undefined(context);
  }
  CefRefPtr<CefV8Value> object =
      count > 1 ? WrapValue(static_cast<JSCValue*>(g_ptr_array_index(args, 1))) : nullptr;
  CefV8ValueList arguments;
  for (guint i = 2; i < count; ++i) {
    arguments.push_back(WrapValue(static_cast<JSCValue*>(g_ptr_array_index(args, i))));
  }
  return RunNativeHandler(context, *caller.handler, CefString(name), object, arguments);
}

// Evaluates `code`; an exception it raises is dropped (it concerns the extension alone).
void EvaluateQuietly(JSCContext* context, const std::string& code, const std::string& uri) {
  JSCValue* result =
      jsc_context_evaluate_with_source_uri(context, code.data(), code.size(), uri.c_str(), 1);
  if (result) g_object_unref(result);
  jsc_context_clear_exception(context);
}

std::string RandomHex16() {
  char text[17];
  g_snprintf(text, sizeof text, "%08x%08x", g_random_int(), g_random_int());
  return text;
}

}  // namespace

void SetRendererMainThread() { g_mainThread = g_thread_self(); }

void InstallExtensions(JSCContext* context) {
  for (const Extension& extension : Extensions()) {
    // The caller becomes a script-scope constant, passed in through a temporary global
    // property that is deleted at once. In a context that already has the constant (a window
    // object cleared twice) the declaration fails and the existing one stays.
    const std::string temporary = extension.caller + "$";
    // Freed when the engine collects the caller.
    auto* served = new Caller{extension.handler, extension.declared};
    JSCValue* caller = jsc_value_new_function_variadic(
        context, nullptr, G_CALLBACK(CallExtension), served,
        [](gpointer data) { delete static_cast<Caller*>(data); }, JSC_TYPE_VALUE);
    jsc_context_set_value(context, temporary.c_str(), caller);
    g_object_unref(caller);
    EvaluateQuietly(context,
                    "const " + extension.caller + " = globalThis[\"" + temporary +
                        "\"]; delete globalThis[\"" + temporary + "\"];",
                    "extension:" + extension.name);
    // When the declaration failed, its script did not run: remove the property here.
    EvaluateQuietly(context, "delete globalThis[\"" + temporary + "\"];",
                    "extension:" + extension.name);
    EvaluateQuietly(context, extension.code, "extension:" + extension.name);
  }
}

bool CefRegisterExtension(const CefString& extensionName, const CefString& javascriptCode,
                          CefRefPtr<CefV8Handler> handler) {
  if (g_thread_self() != g_mainThread || extensionName.empty()) return false;
  auto& extensions = Extensions();
  const std::string name = extensionName.ToString();
  for (const Extension& extension : extensions) {
    if (extension.name == name) return false;
  }
  const std::string caller =
      "__vemloNative" + std::to_string(extensions.size()) + "_" + RandomHex16();
  const std::string code = javascriptCode.ToString();
  extensions.push_back({name, RewriteNativeDeclarations(code, caller), caller,
                        DeclaredNativeNames(code), handler});
  return true;
}
