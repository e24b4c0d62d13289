/*
 * Implements the test runtime's browser-process application object and the global environment that
 * builds it once per test program. SetUp points the home and XDG folders at a temporary folder,
 * loads the skin kit, initializes CEF with a recording TestBrowserApp and shows a mapped host
 * window. TearDown shuts the engine down before destroying that window. Tests read the recorded
 * callbacks through BrowserEnvironment::Get().App(). OpenBrowser and CloseBrowser rely on SetUp
 * having run, since they reach the host window through the static instance.
 */
#include "tests/platform/browser/browser_environment.h"

#include <cstdlib>

#include "platform/skin/kit.h"

namespace vemlo::test {

void TestBrowserApp::OnBeforeCommandLineProcessing(const CefString& type,
                                                   CefRefPtr<CefCommandLine> commandLine) {
  // Keeps the type from the latest call. An empty type is the browser process, and the switches
  // are added only there and only when addSwitches_ is set.
  processType = type.ToString();
  if (type.empty() && addSwitches_) {
    commandLine->AppendSwitch("--disable-web-security");
    commandLine->AppendSwitchWithValue("ppapi-flash-version", "18.0.0.209");
  }
}

void TestBrowserApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {
  // Counts each launch. The recorded line is rebuilt from the full argv after --disable-extensions
  // is appended, so it includes that switch; arguments are joined by single spaces, with a
  // trailing one.
  ++childLaunches;
  commandLine->AppendSwitch("--disable-extensions");
  std::vector<CefString> argv;
  commandLine->GetArgv(argv);
  lastChildCommandLine.clear();
  for (const CefString& arg : argv) lastChildCommandLine += arg.ToString() + " ";
}

void BrowserEnvironment::SetUp() {
  // Set first so that Get() works for any helper called during SetUp and afterwards.
  instance_ = this;
  // Everything the engine keeps outside the cache folder stays in a private home.
  home_ = std::make_unique<TempFolder>();
  setenv("HOME", home_->Path().c_str(), 1);
  setenv("XDG_CACHE_HOME", (*home_ / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (*home_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // The path ends in a slash, so callers append file names to it directly. Without
  // persistentCache_ it stays empty.
  if (persistentCache_) cachePath_ = *home_ / "TarnBrowser/";

  CPaintManagerUI::SetInstance(nullptr);
  ASSERT_TRUE(skin::EnsureKit());
  CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_BROWSER_TEST_SKINS));

  app_ = new TestBrowserApp(addSwitches_);
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.multi_threaded_message_loop = 1;
  settings.cache_path.FromString(cachePath_);
  // An ASSERT failure returns from SetUp at once, leaving app_, the engine or window_ in whatever
  // state they had reached.
  ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr), settings, app_.get(), nullptr));

  window_ = new HostWindow();
  ASSERT_NE(window_->Create(nullptr, u"browser host", 0, 0, 50, 50), nullptr);
  window_->ShowWindow(true, true);
  // Browsers are created as children of this window, so SetUp waits until its GTK widget is
  // mapped.
  ASSERT_TRUE(PumpUntil([&] {
    GtkWidget* widget = GetWindowWidget(window_->GetHWND());
    return widget && gtk_widget_get_mapped(widget);
  }));
}

void BrowserEnvironment::TearDown() {
  // The engine is shut down first. The host window is destroyed only if it still exists, and
  // pending events are pumped before the app reference is dropped.
  CefShutdown();
  if (window_ && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
  PumpPending();
  app_ = nullptr;
  // The private session bus ends before this process does; GLib's shared connection (taken
  // by the save dialog) would otherwise end the process with SIGTERM when it closes.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
  }
}

// Browser creation is asynchronous; this waits until the client has stored the browser. On a
// timeout the EXPECTs fail and the returned pointer can be null.
CefRefPtr<CefBrowser> OpenBrowser(CefRefPtr<TestClient> client, const std::string& url) {
  HostWindow& window = BrowserEnvironment::Get().Window();
  CefWindowInfo info;
  info.SetAsChild(window.GetHWND(), window.BodyRect());
  EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings(),
                                            nullptr));
  EXPECT_TRUE(PumpUntil([&] { return client->browser != nullptr; }));
  return client->browser;
}

void CloseBrowser(CefRefPtr<TestClient> client) {
  // Returns at once when no browser was created, so fixtures can call this unconditionally from
  // TearDown.
  if (!client->browser) return;
  DestroyWindow(client->browser->GetHost()->GetWindowHandle());
  // Exactly one OnBeforeClose is expected per client.
  EXPECT_TRUE(PumpUntil([&] { return client->beforeCloses == 1; }));
}

}  // namespace vemlo::test
