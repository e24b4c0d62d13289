// Loads that do not come, loads the engine refuses, reloads and later tasks, with the real
// engine under a private Xvfb and a recording client.
#include <signal.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/browser/cef_task.h"
#include "tests/platform/browser/browser_environment.h"
#include "tests/support/http_test_server.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

// gtest sets up global environments in the order they are added, so the Xvfb display with its
// session bus exists before the browser runtime starts in it.
[[maybe_unused]] testing::Environment* const g_display = testing::AddGlobalTestEnvironment(
    new XvfbEnvironment(XvfbSession::Options{.sessionBus = true}));
[[maybe_unused]] testing::Environment* const g_runtime = testing::AddGlobalTestEnvironment(
    new BrowserEnvironment(/*addSwitches=*/false, /*persistentCache=*/false));

// Rebuilds the text that TestClient::OnLoadError's error page shows in its h2, so a test can wait
// for it as document.body.innerText. For a url U, text T and code -7, it gives "Failed to load URL
// U with error T (-7)."
std::string ErrorPageText(const TestClient::LoadError& error) {
  return "Failed to load URL " + error.url + " with error " + error.text + " (" +
         std::to_string(error.code) + ").";
}

// A route whose first `held` requests get no answer at all until the object goes.
class HeldRoute {
 public:
  // The handler captures the shared State by value, so the state stays valid even if a request is
  // still blocked when this object goes. fetch_add returns the count before the call: with held 1,
  // the first request sees 0 and waits on the future, while the second sees 1 and is answered at
  // once.
  HeldRoute(HttpTestServer& server, const std::string& path, int held, std::string page) {
    server.Serve(path, [state = m_state, held, page](const RecordedRequest&) {
      if (state->calls.fetch_add(1) < held) state->released.wait();
      return HtmlReply(page);
    });
  }
  // Setting the promise wakes every held handler, which then answers with the page. A HeldRoute
  // local to a test body is destroyed before the fixture's server.
  ~HeldRoute() { m_state->release.set_value(); }

 private:
  struct State {
    std::atomic<int> calls{0};
    std::promise<void> release;
    // Declared after release, because members are initialised in declaration order and this one
    // reads release's future. It is shared so every held call can wait on it.
    std::shared_future<void> released = release.get_future().share();
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

class BrowserLoadsTest : public testing::Test {
 protected:
  // Closes the browser while the fixture's server is still alive, since members are destroyed only
  // after TearDown.
  void TearDown() override { CloseBrowser(client); }

  CefRefPtr<TestClient> client = new TestClient();
  HttpTestServer server;
};

TEST_F(BrowserLoadsTest, ALoadWithoutCommitIsStoppedAtTheLimitAndReportedAsATimeout) {
  HeldRoute hold(server, "/hold", 1, "<p>late</p>");
  // Read in OnAfterCreated, so it must be set before OpenBrowser.
  client->commitLimitMs = 1500;
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url("/hold"));
  // The held request gets no answer within 1500 ms, so the engine stops the load and reports
  // ERR_TIMED_OUT for the held address.
  ASSERT_TRUE(PumpUntil([&] { return !client->errors.empty(); }));
  const TestClient::LoadError error = client->errors.front();
  EXPECT_EQ(error.code, CefLoadHandler::ERR_TIMED_OUT);
  EXPECT_EQ(error.url, server.Url("/hold"));
  EXPECT_TRUE(WaitForJs(browser, "document.body.innerText", ErrorPageText(error)));
  // The error page's own LoadString load adds no second error.
  EXPECT_EQ(client->errors.size(), 1u);
  EXPECT_FALSE(browser->IsLoading());
}

struct RefusedCase {
  const char* name;
  const char* url;
  CefLoadHandler::ErrorCode code;
  // gtest prints a parameter through PrintTo, so failures name the case instead of dumping its
  // bytes.
  friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedTest : public BrowserLoadsTest, public testing::WithParamInterface<RefusedCase> {};

// The engine refuses these by its policy: an unknown scheme as a failure of its own, a
// restricted port or address with an empty page and no failure at all.
TEST_P(RefusedTest, AnAddressTheEngineRefusesIsALoadError) {
  const std::string url = GetParam().url;
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, url);
  ASSERT_TRUE(PumpUntil([&] { return !client->errors.empty(); }));
  const TestClient::LoadError error = client->errors.front();
  EXPECT_EQ(error.code, GetParam().code);
  EXPECT_EQ(error.url, url);
  EXPECT_TRUE(WaitForJs(browser, "document.body.innerText", ErrorPageText(error)));
  // The error page is loaded under the refused address, so the main frame keeps that URL.
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), url);
  EXPECT_EQ(client->loadStarts, 1);  // the error page's own start; none for the empty page

  // Loaded again, it fails the same way.
  browser->Reload();
  // Reload asks for the refused address again and yields a second error of the same kind.
  EXPECT_TRUE(PumpUntil([&] { return client->errors.size() == 2; }));
  EXPECT_TRUE(WaitForJs(browser, "document.body.innerText", ErrorPageText(error)));
}

// The name generator turns each case's name into the test's suffix, such as UnknownScheme.
INSTANTIATE_TEST_SUITE_P(Addresses, RefusedTest,
                         testing::Values(RefusedCase{"RestrictedPort", "http://127.0.0.1:9/",
                                                     CefLoadHandler::ERR_UNSAFE_PORT},
                                         RefusedCase{"DisallowedAddress", "http://0.0.0.0:8/x",
                                                     CefLoadHandler::ERR_UNSAFE_PORT},
                                         RefusedCase{"UnknownScheme", "vemlo-none://page/",
                                                     CefLoadHandler::ERR_UNKNOWN_URL_SCHEME}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserLoadsTest, ReloadOnAnErrorPageLoadsTheFailedAddress) {
  HeldRoute hold(server, "/page", 1, "<p>the page</p>");
  // The first request is held past the 1000 ms limit and ends in a timeout page. held is 1, so the
  // reload's request is answered at once.
  client->commitLimitMs = 1000;
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url("/page"));
  ASSERT_TRUE(PumpUntil([&] { return !client->errors.empty(); }));
  ASSERT_TRUE(WaitForJs(browser, "document.body.innerText", ErrorPageText(client->errors[0])));
  browser->Reload();
  EXPECT_TRUE(WaitForJs(browser, "document.body.innerText", "the page"));
  // The held request counts too: one timed out and one was answered.
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(client->errors.size(), 1u);
}

TEST_F(BrowserLoadsTest, ReloadDuringALoadLoadsItsAddressAgain) {
  server.Serve("/first", HtmlReply("<p>first</p>"));
  HeldRoute hold(server, "/second", 1, "<p>second</p>");
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url("/first"));
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds == 1; }));
  // /second is held, so after its request the browser is still loading. The reload then asks
  // again, and that third request is answered because only the first call to /second is held.
  browser->GetMainFrame()->LoadURL(server.Url("/second"));
  ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() == 2; }));
  EXPECT_TRUE(browser->IsLoading());
  browser->Reload();
  EXPECT_TRUE(WaitForJs(browser, "document.body.innerText", "second"));
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(BrowserLoadsTest, AnEndedWebProcessIsReportedWithTheReload) {
  server.Serve("/page", HtmlReply("<p>alive</p>"));
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url("/page"));
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds == 1; }));
  // value_or gives an empty text when the script fails, and the next assertion then stops the test
  // before stoi runs.
  const std::string pid = EvalJs(browser, "String(rendererPid())").value_or("");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
  // Killing the renderer makes the engine reload the page, which ends in a second load end. The
  // termination is recorded as a crash with reloading set.
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds == 2; }));
  ASSERT_EQ(client->terminations.size(), 1u);
  EXPECT_EQ(client->terminations[0].status, CefRequestHandler::TS_PROCESS_CRASHED);
  EXPECT_TRUE(client->terminations[0].reloading);
}

// Records how often it ran and on which thread it last ran.
class CountingTask : public CefTask {
 public:
  void Execute() override {
    ++runs;
    thread = std::this_thread::get_id();
  }
  int runs = 0;
  std::thread::id thread;
  IMPLEMENT_REFCOUNTING(CountingTask);
};

TEST_F(BrowserLoadsTest, TasksRunOnTheMainThreadAfterTheirDelay) {
  CefRefPtr<CountingTask> soon = new CountingTask();
  CefRefPtr<CountingTask> later = new CountingTask();
  CefRefPtr<CountingTask> fromWorker = new CountingTask();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(CefPostTask(TID_UI, soon.get()));
  ASSERT_TRUE(CefPostDelayedTask(TID_UI, later.get(), 300));
  // The worker only posts and is joined before any pumping, so the task can run only when this
  // thread's main loop runs it.
  std::thread([&] { EXPECT_TRUE(CefPostTask(TID_UI, fromWorker.get())); }).join();
  EXPECT_FALSE(CefPostTask(TID_UI, nullptr));
  // The immediate tasks run first; the 300 ms task must not have run yet.
  ASSERT_TRUE(PumpUntil([&] { return soon->runs && fromWorker->runs; }));
  EXPECT_EQ(later->runs, 0);
  ASSERT_TRUE(PumpUntil([&] { return later->runs == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(fromWorker->thread, std::this_thread::get_id());
  // Draining everything that is due shows that soon does not run a second time.
  PumpPending();
  EXPECT_EQ(soon->runs, 1);
}

}  // namespace
}  // namespace vemlo::test
