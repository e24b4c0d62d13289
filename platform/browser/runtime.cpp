// Start and end of the browser runtime in the client process, and the browsers it creates.
#include "platform/browser/runtime.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "platform/browser/browser_events.h"
#include "platform/browser/browser_impl.h"
#include "platform/browser/direct_rendering.h"
#include "platform/browser/download.h"
#include "platform/browser/load_watchdog.h"
#include "platform/browser/local_scheme_guard.h"
#include "platform/skin/child_window.h"
#include "platform/skin/messages.h"

namespace {

BrowserRuntime* g_runtime = nullptr;

// The runtime's side of a browser's close: the view's signals and commit watch end, and the
// browser leaves the open list.
class RuntimeBrowserOwner final : public BrowserOwner {
 public:
  void OnBrowserClosing(BrowserImpl& browser) override {
    DisconnectBrowserEvents(browser);
    EndCommitWatch(browser);
    if (g_runtime) {
      std::erase_if(g_runtime->browsers, [&](const auto& b) { return b.get() == &browser; });
    }
  }
};

RuntimeBrowserOwner g_browserOwner;

std::string ExecutableDir() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return {};
  gchar* dir = g_path_get_dirname(exe);
  std::string result = dir;
  g_free(dir);
  g_free(exe);
  return result;
}

// The process's own command line: argv when given, else /proc/self/cmdline.
CefRefPtr<CefCommandLine> ProcessCommandLine(const CefMainArgs& args) {
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  if (args.argc > 0 && args.argv) {
    commandLine->InitFromArgv(args.argc, args.argv);
    return commandLine;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents("/proc/self/cmdline", &contents, &length, nullptr)) {
    std::vector<const char*> argv;
    for (gsize i = 0; i < length; i += strlen(contents + i) + 1) argv.push_back(contents + i);
    commandLine->InitFromArgv(static_cast<int>(argv.size()), argv.data());
    g_free(contents);
  }
  return commandLine;
}

// Emitted before each web process starts: the process's command line (built afresh for each
// process and offered to the app) goes to the renderer module as its initialisation data.
void OnInitializeWebExtensions(WebKitWebContext* context, gpointer data) {
  auto* runtime = static_cast<BrowserRuntime*>(data);
  CefRefPtr<CefCommandLine> child = CefCommandLine::CreateCommandLine();
  child->SetProgram(runtime->commandLine->GetProgram());
  child->AppendSwitchWithValue("type", "renderer");
  if (runtime->app) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = runtime->app->GetBrowserProcessHandler()) {
      handler->OnBeforeChildProcessLaunch(child);
    }
  }
  std::vector<CefString> argv;
  child->GetArgv(argv);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const CefString& arg : argv) g_variant_builder_add(&builder, "s", arg.ToString().c_str());
  webkit_web_context_set_web_extensions_directory(context, runtime->moduleDir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_builder_end(&builder));
}

WebKitWebsiteDataManager* NewDataManager(const std::string& cachePath) {
  if (cachePath.empty()) return webkit_website_data_manager_new_ephemeral();
  gchar* data = g_build_filename(cachePath.c_str(), "data", nullptr);
  gchar* cache = g_build_filename(cachePath.c_str(), "cache", nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr);
  gchar* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_free(cache);
  g_free(data);
  return manager;
}

}  // namespace

BrowserRuntime* GetBrowserRuntime() { return g_runtime; }

WebKitSettings* NewViewSettings(const BrowserRuntime& runtime) {
  WebKitSettings* settings = webkit_settings_new();
  ApplyLocalFileRule(settings);  // the cross-origin rule is the view's (CreateBrowser)
  // Script may ask for new windows without a user gesture; every request reaches the client's
  // OnBeforePopup, and no window is ever opened.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Without a graphics processor, accelerated compositing renders in software for no gain
  // and costs about 60 MB (measured under Xvfb with bench/browser).
  if (!runtime.directRendering) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app,
                   void* /*windowsSandboxInfo*/) {
  if (g_runtime || !gtk_init_check(nullptr, nullptr)) return false;
  const std::string cachePath = settings.cache_path.ToString();
  if (!cachePath.empty() && g_mkdir_with_parents(cachePath.c_str(), 0700) != 0) return false;

  auto* runtime = new BrowserRuntime();
  runtime->app = app;
  runtime->moduleDir = ExecutableDir();
  runtime->directRendering = DisplayHasDirectRendering();
  runtime->commandLine = ProcessCommandLine(args);
  if (app) app->OnBeforeCommandLineProcessing(CefString(), runtime->commandLine);
  runtime->disableWebSecurity = runtime->commandLine->HasSwitch("disable-web-security");

  WebKitWebsiteDataManager* manager = NewDataManager(cachePath);
  runtime->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  RegisterLocalSchemes(runtime->context);
  g_signal_connect(runtime->context, "initialize-web-extensions",
                   G_CALLBACK(OnInitializeWebExtensions), runtime);
  ConnectDownloads(runtime->context);
  g_runtime = runtime;

  if (app) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = app->GetBrowserProcessHandler()) {
      handler->OnContextInitialized();
    }
  }
  return true;
}

void CefShutdown() {
  BrowserRuntime* runtime = g_runtime;
  if (!runtime) return;
  EndDownloads(runtime->context);
  // Close works on a copy: each browser leaves the list as it closes.
  const std::vector<CefRefPtr<BrowserImpl>> browsers = runtime->browsers;
  // A web process busy in a page's script would outlive the client until the engine's own
  // watchdog aborts it (a crash dump for a normal quit): it is ended here instead.
  for (const CefRefPtr<BrowserImpl>& browser : browsers) {
    if (WebKitWebView* view = browser->View()) webkit_web_view_terminate_web_process(view);
  }
  for (const CefRefPtr<BrowserImpl>& browser : browsers) browser->Close();
  g_signal_handlers_disconnect_by_data(runtime->context, runtime);
  g_object_unref(runtime->context);  // the last views are gone: the engine's processes end
  g_runtime = nullptr;
  delete runtime;
}

void CefQuitMessageLoop() {}

void CefEnableHighDPISupport() {}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& /*settings*/,
                                   void* requestContext) {
  BrowserRuntime* runtime = GetBrowserRuntime();
  if (!runtime || requestContext || windowInfo.windowless_rendering_enabled ||
      !IsWindow(windowInfo.parent_window)) {
    return false;
  }
  WebKitSettings* settings = NewViewSettings(*runtime);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            runtime->context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view);
  ApplyCrossOriginRule(view, runtime->disableWebSecurity);
  const RECT rect{windowInfo.x, windowInfo.y, windowInfo.x + windowInfo.width,
                  windowInfo.y + windowInfo.height};
  HWND hwnd = CreateChildWindow(windowInfo.parent_window, GTK_WIDGET(view), rect);
  if (!hwnd) {
    g_object_unref(view);
    return false;
  }
  gtk_widget_set_visible(GTK_WIDGET(view), (windowInfo.style & WS_VISIBLE) != 0);
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(view, hwnd, client, g_browserOwner);
  runtime->browsers.push_back(browser);
  ConnectBrowserEvents(*browser);
  browser->StartAfterCreated(url);
  return true;
}
