// Start and end of the runtime without the system's switches and without a cache folder:
// the same-origin policy holds, nothing is stored, and CefShutdown closes every browser and
// ends the engine's processes.
#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/platform/browser/browser_environment.h"
#include "tests/support/http_test_server.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

// Same display and runtime as the other browser tests: no added switches and no persistent cache.
[[maybe_unused]] testing::Environment* const g_display = testing::AddGlobalTestEnvironment(
    new XvfbEnvironment(XvfbSession::Options{.sessionBus = true}));
[[maybe_unused]] testing::Environment* const g_runtime = testing::AddGlobalTestEnvironment(
    new BrowserEnvironment(/*addSwitches=*/false, /*persistentCache=*/false));

// Names (comm) of this process's living children.
std::vector<std::string> ChildNames() {
  // Each /proc/<pid>/stat line holds the name in parentheses, then the state and the parent pid.
  // The name may itself contain ')' or spaces, so the last ')' ends it. For "42 (ab c) S 7 ..." it
  // keeps "ab c" when 7 is this process and the state is not Z.
  std::vector<std::string> names;
  DIR* proc = opendir("/proc");
  // Entries without a readable stat line, such as non-numeric names, are skipped. If /proc cannot
  // be opened, the list stays empty.
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid() &&
        state != 'Z') {
      names.push_back(line.substr(open + 1, close - open - 1));
    }
  }
  if (proc) closedir(proc);
  return names;
}

bool EngineProcessesRunning() {
  for (const std::string& name : ChildNames()) {
    // Any child whose name begins with WebKit counts as an engine process.
    if (name.starts_with("WebKit")) return true;
  }
  return false;
}

TEST(BrowserRuntime, SameOriginPolicyHoldsWithoutTheSwitch) {
  HttpTestServer server, other;
  other.Serve("/data", {.headers = {{"Content-Type", "text/plain"}}, .body = "data from b"});
  // The other server has another port and so another origin. Its reply carries no CORS header, so
  // the fetch rejects and the title becomes 'blocked'.
  server.Serve("/page", {.headers = {{"Content-Type", "text/html"}},
                         .body = "<script>fetch('" + other.Url("/data") +
                                 "').then(r => r.text()).then(t => document.title = t, "
                                 "() => document.title = 'blocked')</script>"});
  CefRefPtr<TestClient> client = new TestClient();
  CefRefPtr<CefBrowser> browser = OpenBrowser(client, server.Url("/page"));
  EXPECT_TRUE(WaitForJs(browser, "document.title", "blocked"));
  CloseBrowser(client);
  EXPECT_EQ(client->order.back(), "OnBeforeClose");
  EXPECT_EQ(client->closes, 1);
}

TEST(BrowserRuntime, ShutdownClosesBrowsersAndEndsTheEngine) {
  HttpTestServer server;
  server.Serve("/page", {.headers = {{"Content-Type", "text/html"}}, .body = "<p>page</p>"});
  CefRefPtr<TestClient> first = new TestClient(), second = new TestClient();
  CefRefPtr<CefBrowser> a = OpenBrowser(first, server.Url("/page"));
  CefRefPtr<CefBrowser> b = OpenBrowser(second, server.Url("/page"));
  ASSERT_TRUE(PumpUntil([&] { return first->loadEnds == 1 && second->loadEnds == 1; }));
  EXPECT_FALSE(a->IsSame(b));
  // Kept before shutdown so that IsWindow can later show the window is gone.
  const HWND handle = a->GetHost()->GetWindowHandle();
  ASSERT_TRUE(EngineProcessesRunning());
  // A second initialisation while the runtime is running is refused.
  EXPECT_FALSE(CefInitialize(CefMainArgs(nullptr), CefSettings(), nullptr, nullptr));

  CefShutdown();
  for (const auto& client : {first, second}) {
    EXPECT_EQ(client->closes, 1);
    EXPECT_EQ(client->beforeCloses, 1);
    EXPECT_EQ(client->order.back(), "OnBeforeClose");
  }
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(a->GetHost()->GetWindowHandle(), nullptr);
  EXPECT_FALSE(a->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("late")));
  // The engine's children may outlive the call, so the loop is pumped until none is left.
  EXPECT_TRUE(PumpUntil([] { return !EngineProcessesRunning(); }));

  CefRefPtr<TestClient> late = new TestClient();
  CefWindowInfo info;
  info.SetAsChild(BrowserEnvironment::Get().Window().GetHWND(), RECT{0, 0, 100, 100});
  // After shutdown, no browser can be created.
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(info, late.get(), "", CefBrowserSettings(), nullptr));
  CefShutdown();  // a second call does nothing
}

}  // namespace
}  // namespace vemlo::test
