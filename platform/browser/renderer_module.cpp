// The renderer module's start in each web process, and the page and script-world signals as
// the render-process handler's callbacks.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

#include "platform/browser/cef_app.h"
#include "platform/browser/current_context.h"
#include "platform/browser/message_variant.h"
#include "platform/browser/renderer_browser.h"
#include "platform/browser/v8_context.h"
#include "platform/browser/v8_extension.h"

namespace {

// The process's application object and its render-process handler, for the process's life.
CefRefPtr<CefApp>& App() {
  // Allocated once and never freed, so the app outlives static destruction. It is assigned only at
  // module start.
  static auto* app = new CefRefPtr<CefApp>();
  return *app;
}

// Null when there is no app or the app offers no handler. Every signal callback below checks it
// before use.
CefRefPtr<CefRenderProcessHandler>& Handler() {
  static auto* handler = new CefRefPtr<CefRenderProcessHandler>();
  return *handler;
}

// The command line the client process built for its web processes (a string array).
CefRefPtr<CefCommandLine> CommandLineFrom(const GVariant* userData) {
  // When the data is absent or is not a string array, the command line stays empty.
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  auto* data = const_cast<GVariant*>(userData);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    // g_variant_get_strv returns a new array of pointers into the variant's own strings, so only
    // the array itself is freed.
    const gchar** strings = g_variant_get_strv(data, &count);
    commandLine->InitFromArgv(static_cast<int>(count), strings);
    g_free(strings);
  }
  return commandLine;
}

// Turns the engine message into a process message with the same name and its parameters appended
// as arguments, then passes it on as coming from the browser process. TRUE marks the message as
// handled even when no handler exists.
gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* userMessage, gpointer) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(CefString(webkit_user_message_get_name(userMessage)));
  AppendVariantToList(webkit_user_message_get_parameters(userMessage),
                      *message->GetArgumentList());
  if (CefRefPtr<CefRenderProcessHandler> handler = Handler()) {
    handler->OnProcessMessageReceived(BrowserForPage(page), PID_BROWSER, message);
  }
  return TRUE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
}

// A new script context of the page's world: extensions first, then OnContextCreated.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  // The link is made before extensions run, so extension code and OnContextCreated can already
  // reach the browser and frame.
  LinkContextToFrame(context, page, frame);
  {
    // The scope keeps this context current while extensions and the handler run. It ends before
    // the context reference is dropped.
    ScopedCurrentContext scope(context);
    InstallExtensions(context);
    if (CefRefPtr<CefRenderProcessHandler> handler = Handler()) {
      handler->OnContextCreated(BrowserForPage(page), FrameFor(page, frame), WrapContext(context));
    }
  }
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* userData) {
  // This must run first: CefRegisterExtension refuses any thread other than the one marked here,
  // so extensions registered from the app's callbacks below pass its check.
  SetRendererMainThread();
  CefRefPtr<CefCommandLine> commandLine = CommandLineFrom(userData);
  App() = CreateRendererApp(commandLine);
  if (App()) {
    App()->OnBeforeCommandLineProcessing(CefString("renderer"), commandLine);
    Handler() = App()->GetRenderProcessHandler();
  }
  // OnWebKitInitialized runs before any page or context signal is connected, so extensions it
  // registers are in place for the first context.
  if (Handler()) Handler()->OnWebKitInitialized();
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  // Only the default script world is hooked. Contexts of other worlds get neither extensions nor
  // OnContextCreated.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
}
