// The browser layer with the real engine under a private Xvfb: a browser in a skinned window
// loading pages from a local server, with a recording client and the test renderer module.
#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "tests/platform/browser/browser_environment.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

// gtest sets up global environments in registration order and tears them down in reverse. The
// display and session bus therefore exist before the browser runtime starts and outlive its
// shutdown.
[[maybe_unused]] testing::Environment* const g_display = testing::AddGlobalTestEnvironment(
    new XvfbEnvironment(XvfbSession::Options{.sessionBus = true}));
// The system switches and the persistent cache folder set here are what the switch and
// website-data tests below check.
[[maybe_unused]] testing::Environment* const g_runtime = testing::AddGlobalTestEnvironment(
    new BrowserEnvironment(/*addSwitches=*/true, /*persistentCache=*/true));

// The last element, or an empty one.
template <class T>
T Last(const std::vector<T>& items) {
  // Returns a default value for an empty list, so a PumpUntil predicate can compare before
  // anything has been recorded.
  return items.empty() ? T() : items.back();
}

// Top-level windows of this process, popups (menus, tooltips) not counted.
int NormalWindowCount() {
  GList* windows = gtk_window_list_toplevels();
  int count = 0;
  for (GList* item = windows; item; item = item->next) {
    // Only GTK_WINDOW_TOPLEVEL windows count. The list is freed, but the windows in it are not
    // released.
    count += gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL;
  }
  g_list_free(windows);
  return count;
}

// Each test gets a fresh recording client and its own local server. TearDown closes the client's
// browser if one was opened.
class BrowserTest : public testing::Test {
 protected:
  void TearDown() override { CloseBrowser(client); }

  // Opens `path` of the server and waits until it has loaded.
  CefRefPtr<CefBrowser> OpenLoaded(const std::string& path) {
    CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url(path));
    // Waits only for the first load end; tests that load again count later ends themselves.
    EXPECT_TRUE(PumpUntil([&] { return client->loadEnds >= 1; }));
    return browser;
  }

  CefRefPtr<TestClient> client = new TestClient();
  HttpTestServer server;
};

TEST_F(BrowserTest, ReportsCreationAddressTitleAndLoadingState) {
  server.Serve("/first", HtmlReply("<title>First</title><p>one</p>"));
  server.Serve("/second", HtmlReply("<title>Second</title><p>two</p>"));
  CefRefPtr<CefBrowser> browser = OpenLoaded("/first");
  ASSERT_TRUE(browser);
  // The first callback recorded must be OnAfterCreated.
  ASSERT_FALSE(client->order.empty());
  EXPECT_EQ(client->order.front(), "OnAfterCreated");
  HWND handle = browser->GetHost()->GetWindowHandle();
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_TRUE(browser->IsSame(browser->GetHost()->GetBrowser()));
  EXPECT_EQ(Last(client->addresses), server.Url("/first"));
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), server.Url("/first"));
  // The title comes on its own course, not necessarily before the load ends.
  EXPECT_TRUE(PumpUntil([&] { return Last(client->titles) == "First"; }));
  EXPECT_EQ(client->loadStarts, 1);
  EXPECT_EQ(client->lastStatus, 200);
  using State = TestClient::LoadingState;
  ASSERT_GE(client->loadingStates.size(), 2u);
  // Taken together with the later expectations, the fields read as loading, can go back, can go
  // forward. The first load starts with no history and ends idle.
  EXPECT_EQ(client->loadingStates.front(), (State{true, false, false}));
  EXPECT_EQ(client->loadingStates.back(), (State{false, false, false}));

  browser->GetMainFrame()->LoadURL(server.Url("/second"));
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds == 2; }));
  EXPECT_TRUE(PumpUntil([&] { return Last(client->titles) == "Second"; }));
  // After the second page, going back is possible.
  EXPECT_TRUE(PumpUntil([&] { return Last(client->loadingStates) == State{false, true, false}; }));

  // The comma expression yields 1 instead of the undefined of history.back(), so EvalJs has a
  // result to return.
  ASSERT_TRUE(EvalJs(browser, "history.back(), 1"));
  EXPECT_TRUE(PumpUntil([&] { return Last(client->loadingStates) == State{false, false, true}; }));
  // Going back makes going forward possible and reports the first address again.
  EXPECT_TRUE(PumpUntil([&] { return Last(client->addresses) == server.Url("/first"); }));

  // The view follows MoveWindow on its handle.
  ASSERT_TRUE(MoveWindow(handle, 10, 40, 300, 200, true));
  // The view's GTK allocation must take the size given to MoveWindow on the browser handle.
  EXPECT_TRUE(PumpUntil([&] {
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(ViewOf(browser)), &allocation);
    return allocation.width == 300 && allocation.height == 200;
  }));
}

// PrintTo and the instantiation's name generator label each case by name in test output.
struct UnreachableCase {
  const char* name;
  int code;
  friend void PrintTo(const UnreachableCase& c, std::ostream* out) { *out << c.name; }
};

class UnreachableTest : public BrowserTest, public testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableTest, ShowsTheClientsErrorPageWithANegativeCode) {
  RefusingPort refusing;
  // Both servers exist in every case, but only the one the switch picks is loaded.
  HttpTestServer untrusted(HttpTestServer::Transport::kTlsSelfSigned);
  std::string url;
  // Each case's code picks its address by matching against the CEF constants. Any other code, here
  // the certificate case, uses the self-signed TLS server.
  switch (GetParam().code) {
    case CefLoadHandler::ERR_CONNECTION_REFUSED: url = refusing.Url("/nothing"); break;
    case CefLoadHandler::ERR_NAME_NOT_RESOLVED: url = "http://nonexistent-host.invalid/page"; break;
    default: url = untrusted.Url("/page"); break;
  }
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, url);
  ASSERT_TRUE(PumpUntil([&] { return !client->errors.empty(); }));
  const TestClient::LoadError error = client->errors.front();
  EXPECT_EQ(error.code, GetParam().code) << error.text;
  EXPECT_EQ(error.url, url);
  EXPECT_FALSE(error.text.empty());
  // This is the error page text the client builds. For a refused connection it reads "Failed to
  // load URL <url> with error <text> (-102).".
  const std::string expected = "Failed to load URL " + url + " with error " + error.text + " (" +
                               std::to_string(error.code) + ").";
  EXPECT_TRUE(WaitForJs(browser, "document.body.innerText", expected))
      << EvalJs(browser, "document.body.innerText").value_or("(no page)");
  // The error page must set a white bgcolor on its body.
  EXPECT_EQ(EvalJs(browser, "document.body.getAttribute('bgcolor')"), "white");
  EXPECT_EQ(Last(client->addresses), url);
  // Showing the error page must not record a second error.
  EXPECT_EQ(client->errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Addresses, UnreachableTest,
                         testing::Values(UnreachableCase{"ConnectionRefused", -102},
                                         UnreachableCase{"NameNotResolved", -105},
                                         UnreachableCase{"UntrustedCertificate", -207}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserTest, ReplacedLoadIsAbortedWithoutErrorPage) {
  // The /hold handler blocks on this shared future, which keeps the first load pending on the
  // server thread.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  server.Serve("/hold", [released](const RecordedRequest&) {
    released.wait();
    return HtmlReply("<p>late</p>");
  });
  server.Serve("/other", HtmlReply("<p>other page</p>"));
  // Releaser sets the promise when the test body ends, even after a failed ASSERT. The blocked
  // handler is then freed before the fixture's server is destroyed.
  struct Releaser {
    std::shared_ptr<std::promise<void>> promise;
    ~Releaser() { promise->set_value(); }
  } releaser{release};

  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url("/hold"));
  // Waits until /hold has reached the server, so the second load really replaces a pending one.
  ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() == 1; }));
  browser->GetMainFrame()->LoadURL(server.Url("/other"));
  // Only /other reaches a load end. The held load is recorded once as ERR_ABORTED with its own
  // address, and no error page replaces the other page.
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds == 1; }));
  ASSERT_EQ(client->errors.size(), 1u);
  EXPECT_EQ(client->errors[0].code, CefLoadHandler::ERR_ABORTED);
  EXPECT_EQ(client->errors[0].url, server.Url("/hold"));
  EXPECT_EQ(EvalJs(browser, "document.body.innerText"), "other page");
}

struct PopupCase {
  const char* name;
  // A scripted case needs no gesture; a click case goes through xdotool.
  bool scripted;         // window.open from a timer, else a click on a blank-target link
  const char* modifier;  // xdotool key held during the click, or null
  WindowOpenDisposition disposition;
  friend void PrintTo(const PopupCase& c, std::ostream* out) { *out << c.name; }
};

class PopupTest : public BrowserTest, public testing::WithParamInterface<PopupCase> {};

TEST_P(PopupTest, NewWindowRequestsLoadInTheMainFrame) {
  // The link covers the whole viewport, so a click at the view's center always hits it.
  server.Serve("/links", HtmlReply(
      "<a href='/target' target='named' style='position:fixed;left:0;top:0;width:100%;"
      "height:100%;display:block'>target</a>"));
  server.Serve("/script", HtmlReply("<script>setTimeout(() => window.open('/target', 'named'), 0)"
                               "</script><p>opener</p>"));
  server.Serve("/target", HtmlReply("<title>Target</title>"));
  const bool scripted = GetParam().scripted;
  // Counted before opening, so the test can show that no normal window was added.
  const int windowsBefore = NormalWindowCount();

  CefRefPtr<CefBrowser> browser = OpenLoaded(scripted ? "/script" : "/links");
  if (!scripted) {
    auto [x, y] = ViewCenter(browser);
    // The pointer moves to the view's center first. A modifier, when given, is held down only
    // around the click.
    ASSERT_TRUE(XdotoolPumping({"mousemove", std::to_string(x), std::to_string(y)}));
    const char* modifier = GetParam().modifier;
    ASSERT_TRUE(modifier ? XdotoolPumping({"keydown", modifier, "click", "1", "keyup", modifier})
                         : XdotoolPumping({"click", "1"}));
  }
  // Exactly one new-window request is recorded. Its target then loads in this same browser, as
  // shown by the title and address, with no extra window.
  ASSERT_TRUE(PumpUntil([&] { return client->popups.size() == 1; }));
  EXPECT_EQ(client->popups[0].url, server.Url("/target"));
  EXPECT_EQ(client->popups[0].disposition, GetParam().disposition);
  // A user gesture is expected only for the xdotool clicks.
  EXPECT_EQ(client->popups[0].userGesture, !scripted);
  EXPECT_EQ(client->popups[0].frameName, scripted ? "" : "named");
  EXPECT_TRUE(PumpUntil([&] { return Last(client->titles) == "Target"; }));
  EXPECT_EQ(Last(client->addresses), server.Url("/target"));
  EXPECT_EQ(NormalWindowCount(), windowsBefore);
}

// The expected disposition depends on the input: a plain click gives a foreground tab, ctrl a
// background tab, shift a new window, and the timer script a popup.
INSTANTIATE_TEST_SUITE_P(
    Requests, PopupTest,
    testing::Values(PopupCase{"Click", false, nullptr, WOD_NEW_FOREGROUND_TAB},
                    PopupCase{"CtrlClick", false, "ctrl", WOD_NEW_BACKGROUND_TAB},
                    PopupCase{"ShiftClick", false, "shift", WOD_NEW_WINDOW},
                    PopupCase{"ScriptWithoutGesture", true, nullptr, WOD_NEW_POPUP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserTest, RefusedPopupOpensNothing) {
  server.Serve("/script", HtmlReply("<script>setTimeout(() => window.open('/target'), 0)</script>"));
  server.Serve("/target", HtmlReply("<title>Target</title>"));
  // With popupLoadsTarget false, the client still records the request but must not load its
  // address.
  client->popupLoadsTarget = false;
  CefRefPtr<CefBrowser> browser = OpenLoaded("/script");
  ASSERT_TRUE(PumpUntil([&] { return client->popups.size() == 1; }));
  // After pending work is drained, the page must still be /script. The server must also have seen
  // only its one request, so /target was never fetched.
  PumpPending();
  EXPECT_EQ(EvalJs(browser, "location.pathname"), "/script");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(BrowserTest, EmptiedContextMenuShowsNoMenu) {
  server.Serve("/page", HtmlReply("<p style='height:100vh'>text</p>"));
  CefRefPtr<CefBrowser> browser = OpenLoaded("/page");
  auto [x, y] = ViewCenter(browser);
  ASSERT_TRUE(XdotoolPumping({"mousemove", std::to_string(x), std::to_string(y)}));

  // Control: a menu left alone appears.
  client->clearContextMenu = false;
  ASSERT_TRUE(XdotoolPumping({"click", "3"}));
  ASSERT_TRUE(PumpUntil([&] { return client->menuSizes.size() == 1; }));
  EXPECT_GT(client->menuSizes[0], 0u);
  ASSERT_TRUE(PumpUntil(PopupWindowShown));
  ASSERT_TRUE(XdotoolPumping({"key", "Escape"}));
  ASSERT_TRUE(PumpUntil([] { return !PopupWindowShown(); }));

  // With clearContextMenu set, the recorded menu size is still greater than zero, but no popup
  // window may appear once pending events are pumped.
  client->clearContextMenu = true;
  ASSERT_TRUE(XdotoolPumping({"click", "3"}));
  ASSERT_TRUE(PumpUntil([&] { return client->menuSizes.size() == 2; }));
  EXPECT_GT(client->menuSizes[1], 0u);
  PumpPending();
  EXPECT_FALSE(PopupWindowShown());
}

TEST_F(BrowserTest, ProcessMessagesTravelBothWays) {
  server.Serve("/page", HtmlReply("<p>messages</p>"));
  CefRefPtr<CefBrowser> browser = OpenLoaded("/page");
  // The six arguments must arrive as a CefListValue whose entries keep the JavaScript types:
  // string, int, bool, double, null, and a non-ASCII string checked below.
  ASSERT_EQ(EvalJs(browser, "sendToBrowser('abc', 7, true, 1.5, null, '\u9000\u51fa'), 'sent'"),
            "sent");
  ASSERT_TRUE(PumpUntil([&] { return client->MessagesNamed("fromPage").size() == 1; }));
  CefRefPtr<CefListValue> args = client->MessagesNamed("fromPage")[0].arguments;
  ASSERT_EQ(args->GetSize(), 6u);
  EXPECT_EQ(args->GetType(0), VTYPE_STRING);
  EXPECT_EQ(args->GetString(0).ToString(), "abc");
  EXPECT_EQ(args->GetType(1), VTYPE_INT);
  EXPECT_EQ(args->GetInt(1), 7);
  EXPECT_EQ(args->GetType(2), VTYPE_BOOL);
  EXPECT_TRUE(args->GetBool(2));
  EXPECT_EQ(args->GetType(3), VTYPE_DOUBLE);
  EXPECT_EQ(args->GetDouble(3), 1.5);
  EXPECT_EQ(args->GetType(4), VTYPE_NULL);
  EXPECT_EQ(args->GetString(5).ToWString(), u"\u9000\u51fa");

  CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create("ping");
  ping->GetArgumentList()->SetString(0, "hello");
  ping->GetArgumentList()->SetInt(1, 42);
  // Sending to PID_BROWSER from the browser process is expected to fail; the renderer is the
  // target that accepts the message.
  EXPECT_FALSE(browser->SendProcessMessage(PID_BROWSER, ping));
  ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, ping));
  // The renderer's "pong" must echo both ping arguments, then add the browser identifier and
  // PID_BROWSER.
  ASSERT_TRUE(PumpUntil([&] { return client->MessagesNamed("pong").size() == 1; }));
  CefRefPtr<CefListValue> pong = client->MessagesNamed("pong")[0].arguments;
  EXPECT_EQ(pong->GetString(0).ToString(), "hello");
  EXPECT_EQ(pong->GetInt(1), 42);
  EXPECT_EQ(pong->GetInt(2), browser->GetIdentifier());
  EXPECT_EQ(pong->GetInt(3), PID_BROWSER);
}

TEST_F(BrowserTest, NativeFunctionsAndExtensionRunInEveryContext) {
  server.Serve("/page", HtmlReply("<iframe srcdoc='<p>child</p>'></iframe>"));
  server.Serve("/next", HtmlReply("<p>next</p>"));
  CefRefPtr<CefBrowser> browser = OpenLoaded("/page");
  const std::string id = std::to_string(browser->GetIdentifier());
  // Each result is compared as a string. toInt32 wraps to 32 bits, so 4294967297 gives 1 and
  // 2147483648 gives -2147483648. It truncates -7.9 to -7 and gives 0 for '12abc'. toText swallows
  // a throwing toString and returns an empty string.
  const struct {
    const char* script;
    std::string expected;
  } cases[] = {
      {"toInt32(4294967297)", "1"},
      {"toInt32(2147483648)", "-2147483648"},
      {"toInt32(-7.9)", "-7"},
      {"toInt32('12abc')", "0"},
      {"toInt32('12')", "12"},
      {"toText(12.5)", "12.5"},
      {"toText({toString() { throw new Error('x'); }}) + '|' + typeof toText", "|function"},
      {"var f = ownName; f()", "ownName"},
      {"receiver() === window", "true"},
      {"(() => { try { fails(); return 'no'; } catch (e) { return e.message; } })()",
       "native failure"},
      {"String(toInt32())", "undefined"},  // not handled without an argument
      {"g_ext", "ext value"},
      {"ext.twice(21)", "42"},
      {"String(ext.unknown())", "undefined"},
      {"ext.early()", "8"},
      {"Object.getOwnPropertyNames(window).some(n => n.startsWith('__vemloNative'))", "false"},
      {"frameInfo()", "main|" + id + "|" + server.Url("/page")},
      {"document.querySelector('iframe').contentWindow.frameInfo()", "child|" + id + "|about:srcdoc"},
      {"document.querySelector('iframe').contentWindow.ext.twice(5)", "10"},
      {"delete window.ownName; typeof ownName", "undefined"},
  };
  // Streaming the script names the failing case.
  for (const auto& c : cases) EXPECT_EQ(EvalJs(browser, c.script), c.expected) << c.script;

  // The renderer must see --type=renderer and the --disable-extensions added at launch, and no
  // web-security switch, which is added only in the browser process.
  const std::string commandLine = EvalJs(browser, "commandLine()").value_or("");
  EXPECT_TRUE(commandLine.starts_with("renderer|")) << commandLine;
  EXPECT_NE(commandLine.find("--type=renderer"), std::string::npos) << commandLine;
  EXPECT_NE(commandLine.find("--disable-extensions"), std::string::npos) << commandLine;
  EXPECT_EQ(commandLine.find("web-security"), std::string::npos) << commandLine;

  // After navigating, ownName and ext exist again in the new context, even though an earlier case
  // deleted window.ownName.
  browser->GetMainFrame()->LoadURL(server.Url("/next"));
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds == 2; }));
  EXPECT_EQ(EvalJs(browser, "typeof ownName + ext.twice(2)"), "function4");
}

TEST_F(BrowserTest, SwitchesReachTheEngineAndWebProcesses) {
  // The second server is a different origin. Its fetch succeeds only without the same-origin
  // policy; if it is blocked, the title becomes "blocked".
  HttpTestServer other;
  other.Serve("/data", {.headers = {{"Content-Type", "text/plain"}}, .body = "data from b"});
  server.Serve("/page", HtmlReply("<script>fetch('" + other.Url("/data") +
                             "').then(r => r.text()).then(t => document.title = t, "
                             "() => document.title = 'blocked')</script>"));
  CefRefPtr<CefBrowser> browser = OpenLoaded("/page");
  // "--disable-web-security" turned off the same-origin policy.
  EXPECT_TRUE(WaitForJs(browser, "document.title", "data from b"));
  TestBrowserApp& app = BrowserEnvironment::Get().App();
  // The app must have recorded the browser process's empty type and exactly one
  // OnContextInitialized for the whole program.
  EXPECT_EQ(app.processType, "");
  EXPECT_EQ(app.contextInitialized, 1);
  EXPECT_GE(app.childLaunches, 1);
  // In the recorded line, the switch appended at launch directly follows the type switch.
  EXPECT_NE(app.lastChildCommandLine.find("--type=renderer --disable-extensions"),
            std::string::npos)
      << app.lastChildCommandLine;
}

TEST_F(BrowserTest, WebsiteDataLivesInTheCacheFolder) {
  server.Serve("/page", HtmlReply("<script>document.cookie = 'kept=1; max-age=3600'; "
                             "localStorage.setItem('k', 'v');</script>"));
  CefRefPtr<CefBrowser> browser = OpenLoaded("/page");
  const std::string cache = BrowserEnvironment::Get().CachePath();
  // The cookie store is written asynchronously, so the test waits for the file. CachePath ends in
  // a slash, so names are appended directly.
  EXPECT_TRUE(PumpUntil([&] { return PathExists(cache + "data/cookies.sqlite"); }));
  EXPECT_TRUE(PathExists(cache + "data"));
}

TEST_F(BrowserTest, KilledWebProcessShowsThePageAgain) {
  server.Serve("/page", HtmlReply("<title>Alive</title><p>still here</p>"));
  CefRefPtr<CefBrowser> browser = OpenLoaded("/page");
  // rendererPid reports the page's web process id, which is killed below with SIGKILL.
  const std::string pid = EvalJs(browser, "String(rendererPid())").value_or("");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
  // Killing the web process must reload the page, giving a second load end, in a process with a
  // different pid.
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds == 2; }));
  EXPECT_EQ(EvalJs(browser, "document.body.innerText"), "still here");
  const std::string newPid = EvalJs(browser, "String(rendererPid())").value_or("");
  EXPECT_FALSE(newPid.empty());
  EXPECT_NE(newPid, pid);
}

TEST_F(BrowserTest, PageCrashingAtEveryLoadEndsOnTheCrashPage) {
  server.Serve("/crash", HtmlReply("<p>about to crash</p><script>crash()</script>"));
  // The count starts here because earlier tests in this program already launched web processes.
  const int launchesBefore = BrowserEnvironment::Get().App().childLaunches;
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url("/crash"));
  // Sixty seconds leave room for the repeated reloads before the crash page appears.
  EXPECT_TRUE(PumpUntil(
      [&] {
        return EvalJs(browser, "document.body ? document.body.innerText : ''") ==
               "This page stopped working and could not be shown again.";
      },
      std::chrono::seconds(60)));
  // Five reloads, each in a new web process, came before the crash page.
  EXPECT_GE(BrowserEnvironment::Get().App().childLaunches - launchesBefore, 5);
  EXPECT_EQ(Last(client->addresses), server.Url("/crash"));
}

struct DownloadCase {
  const char* name;
  TestClient::DownloadAction action;
  // accept matters only for the dialog action.
  bool accept;          // in the dialog
  const char* savedAs;  // file expected in the folder, or "" for none
  friend void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }
};

class DownloadTest : public BrowserTest, public testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, ContinuesThroughTheSaveDialogOrAPath) {
  TempFolder folder;
  const std::string body(100000, 'd');
  server.Serve("/files/data.bin",
               {.headers = {{"Content-Type", "application/octet-stream"},
                            {"Content-Disposition", "attachment; filename=\"report.bin\""}},
                .body = body});
  server.Serve("/page", HtmlReply("<p>page</p>"));
  client->downloadAction = GetParam().action;
  // Only the direct action saves to this path.
  client->downloadPath = folder / "direct.bin";
  CefRefPtr<CefBrowser> browser = OpenLoaded("/page");
  // Navigating to the attachment becomes a download. The client must record the
  // Content-Disposition name and the requested address.
  ASSERT_TRUE(EvalJs(browser, "location.href = '/files/data.bin', 1"));
  ASSERT_TRUE(PumpUntil([&] { return client->downloads.size() == 1; }));
  EXPECT_EQ(client->downloads[0], "report.bin");
  EXPECT_EQ(client->downloadUrls[0], server.Url("/files/data.bin"));

  if (GetParam().action == TestClient::DownloadAction::kDialog) {
    GtkFileChooser* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item; item = item->next) {
        // Takes the last mapped file chooser dialog among the top-level windows.
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
          dialog = GTK_FILE_CHOOSER(item->data);
        }
      }
      g_list_free(windows);
      return dialog != nullptr;
    }));
    gchar* proposed = gtk_file_chooser_get_current_name(dialog);
    EXPECT_STREQ(proposed, "data.bin");  // the last part of the address the client passed
    g_free(proposed);
    gtk_file_chooser_set_current_folder(dialog, folder.Path().c_str());
    ASSERT_TRUE(PumpUntil([&] {  // the chooser changes folders on its own course
      gchar* file = gtk_file_chooser_get_filename(dialog);
      const bool moved = file && std::string(file) == folder / "data.bin";
      g_free(file);
      return moved;
    }));
    // Accepting saves into the chosen folder as data.bin; cancelling must leave nothing.
    gtk_dialog_response(GTK_DIALOG(dialog), GetParam().accept ? GTK_RESPONSE_ACCEPT
                                                              : GTK_RESPONSE_CANCEL);
  }
  const std::string saved = std::string(GetParam().savedAs);
  if (!saved.empty()) {
    std::string contents;
    // The file can appear before it is complete, so the wait also compares its size with the body.
    EXPECT_TRUE(PumpUntil([&] {
      return ReadWholeFile(folder / saved, contents) && contents.size() == body.size();
    }));
    EXPECT_TRUE(contents == body) << contents.size() << " bytes saved";
  } else {
    // When nothing should be saved, pending work is drained before checking that data.bin is
    // absent.
    PumpPending();
    EXPECT_FALSE(PathExists(folder / "data.bin"));
  }
  // The navigation that became a download is no load error of the page.
  for (const auto& error : client->errors) EXPECT_EQ(error.code, CefLoadHandler::ERR_ABORTED);
  // The page stays on /page, since the download does not replace it.
  EXPECT_EQ(EvalJs(browser, "document.body.innerText"), "page");
}

// savedAs names the file each action must leave in the folder, or empty when none may be written.
INSTANTIATE_TEST_SUITE_P(
    Actions, DownloadTest,
    testing::Values(DownloadCase{"DialogAccepted", TestClient::DownloadAction::kDialog, true, "data.bin"},
                    DownloadCase{"DialogDismissed", TestClient::DownloadAction::kDialog, false, ""},
                    DownloadCase{"DirectPath", TestClient::DownloadAction::kDirect, false, "direct.bin"},
                    DownloadCase{"NotContinued", TestClient::DownloadAction::kNone, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemlo::test
