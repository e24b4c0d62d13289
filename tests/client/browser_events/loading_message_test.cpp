// WM_BROWSER_LOADING on the wire: the handler posts it to the frame window with the browser's
// window in wParam and, in lParam, the can-go-back flag shifted left 16 OR the can-go-forward
// flag (each 0 or 1); the loading flag is not passed on.
#include <string>
#include <vector>

#include "client/window/browser_event_handler.h"
#include "client/window/browser_wnd.h"
#include "client/window/messages.h"
#include "platform/browser/cef_app.h"
#include "platform/browser/cef_browser.h"
#include "platform/skin/kit.h"
#include "tests/platform/skin/gui_test_helpers.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

// Registering the Xvfb environment globally gives every test in this program a display before any
// window is created. The pointer itself is never read.
[[maybe_unused]] testing::Environment* const g_display =
    testing::AddGlobalTestEnvironment(new XvfbEnvironment());

// One recorded WM_BROWSER_LOADING, with its two parameters as the frame received them.
struct Posted {
  WPARAM wParam;
  LPARAM lParam;
};

// The frame window, noting every loading message before handling it as the frame does.
class RecordingWnd : public CBrowserWnd {
 public:
  // The message is recorded before the base handler runs, so it counts whatever CBrowserWnd then
  // does with it. Every other message passes straight through.
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_BROWSER_LOADING) m_loading.push_back({wParam, lParam});
    return CBrowserWnd::HandleMessage(msg, wParam, lParam);
  }
  // Filled while messages are pumped. BackIsBitSixteenForwardIsBitZero clears it before each case
  // so that size checks see only that case's message.
  std::vector<Posted> m_loading;
};

// The frame's handler, keeping the browser it serves for the test.
class KeepingHandler : public CefBrowserEventHandler {
 public:
  using CefBrowserEventHandler::CefBrowserEventHandler;
  // Keeping the browser lets TheEnginesHistoryArrivesPacked ask its host for the window handle
  // expected in wParam. The base call still runs, so the handler's own handling of creation is not
  // skipped.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    m_browser = browser;
    CefBrowserEventHandler::OnAfterCreated(browser);
  }
  // Holds a reference to the engine's browser, so it is set to null before CefShutdown.
  CefRefPtr<CefBrowser> m_browser;
};

class LoadingMessage : public testing::Test {
 protected:
  // The skin setup comes before Create. The window is then shown and pumped until it is on screen,
  // and only after that is the handler made for it.
  void SetUp() override {
    CPaintManagerUI::SetInstance(nullptr);
    ASSERT_TRUE(skin::EnsureKit());
    CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_SKIN_DIR));
    m_pWnd = new RecordingWnd();
    ASSERT_NE(m_pWnd->Create(nullptr, u"Vemlo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0,
                             CW_USEDEFAULT, CW_USEDEFAULT),
              nullptr);
    m_hWnd = m_pWnd->GetHWND();
    m_pWnd->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return OnScreen(m_hWnd); }));
    m_pHandler = new KeepingHandler(m_pWnd);
  }

  // The handler is released while the window still exists. Pumping after DestroyWindow lets the
  // window's self-deletion run, and clearing the globals means the next test does not see a
  // destroyed window.
  void TearDown() override {
    m_pHandler = nullptr;
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);  // the window deletes itself
    PumpPending();
    g_hMainWnd = nullptr;
    g_hBrowserWnd = nullptr;
  }

  RecordingWnd* m_pWnd = nullptr;
  HWND m_hWnd = nullptr;
  CefRefPtr<KeepingHandler> m_pHandler;
};

// Eight combinations show that loading never changes lParam. back contributes 0x10000 and forward
// contributes 0x1; for example, both together give 0x10000 | 0x1 = 0x10001.
TEST_F(LoadingMessage, BackIsBitSixteenForwardIsBitZero) {
  struct Case {
    bool loading, back, forward;
    LPARAM expected;
  };
  const Case cases[] = {
      {true, false, false, 0x00000},  {false, false, false, 0x00000},
      {true, true, false, 0x10000},   {false, true, false, 0x10000},
      {true, false, true, 0x00001},   {false, false, true, 0x00001},
      {true, true, true, 0x10001},    {false, true, true, 0x10001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loading " << c.loading << " back " << c.back
                                    << " forward " << c.forward);
    m_pWnd->m_loading.clear();
    // A null browser means no engine is needed. The message is posted rather than sent, so nothing
    // is recorded until PumpPending.
    m_pHandler->OnLoadingStateChange(nullptr, c.loading, c.back, c.forward);
    EXPECT_TRUE(m_pWnd->m_loading.empty()) << "posted, not sent";
    PumpPending();
    ASSERT_EQ(m_pWnd->m_loading.size(), 1u);
    EXPECT_EQ(m_pWnd->m_loading[0].wParam, 0u);  // no browser: no browser window
    EXPECT_EQ(m_pWnd->m_loading[0].lParam, c.expected);
  }
}

// The engine's own history: a, then b, then c, then back to b (back and forward both possible).
TEST_F(LoadingMessage, TheEnginesHistoryArrivesPacked) {
  // The pages chain a to b to c by script after 100 ms each. c sets sessionStorage.back and then
  // goes back, so b, loaded again, does not move on to c, and the engine ends on b with history
  // both ways.
  HttpTestServer server;
  auto page = [](const std::string& script) {
    return ScriptedReply{.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}},
                         .body = "<p>page</p><script>" + script + "</script>"};
  };
  server.Serve("/a.html", page("setTimeout(function() { location = '/b.html'; }, 100);"));
  server.Serve("/b.html", page("if (!sessionStorage.back) setTimeout(function() { location = "
                               "'/c.html'; }, 100);"));
  server.Serve("/c.html", page("sessionStorage.back = 1; setTimeout(function() { "
                               "history.back(); }, 100);"));
  TempFolder cache;
  CefSettings settings;
  // The engine is initialised with a fresh temporary cache folder, and the browser is created as a
  // child of the frame window, 400 by 300.
  settings.cache_path.FromString(cache.Path() + "/");
  ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr), settings, nullptr, nullptr));
  CefWindowInfo info;
  info.parent_window = m_hWnd;
  info.width = 400;
  info.height = 300;
  info.style = WS_VISIBLE;
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, m_pHandler.get(), server.Url("/a.html"),
                                            CefBrowserSettings(), nullptr));
  // True once any recorded message carries exactly the given packed flags.
  auto seen = [&](LPARAM flags) {
    for (const Posted& posted : m_pWnd->m_loading)
      if (posted.lParam == flags) return true;
    return false;
  };
  // 0x10001 can only appear on b after returning from c, the last step of the chain. The 30
  // seconds allow for engine startup and three navigations.
  EXPECT_TRUE(PumpUntil([&] { return seen(0x10001); }, std::chrono::seconds(30)))
      << "never back and forward";
  ASSERT_TRUE(m_pHandler->m_browser);
  const auto window = reinterpret_cast<WPARAM>(m_pHandler->m_browser->GetHost()->GetWindowHandle());
  EXPECT_NE(window, 0u);
  // Back without forward must also have been reported along the way, for instance on b or c before
  // the history.back.
  EXPECT_TRUE(seen(0x10000));
  // Every message came from this one browser, so each carries its window, and lParam only ever
  // uses bits 16 and 0.
  for (const Posted& posted : m_pWnd->m_loading) {
    EXPECT_EQ(posted.wParam, window);
    EXPECT_TRUE(posted.lParam == 0 || posted.lParam == 1 || posted.lParam == 0x10000 ||
                posted.lParam == 0x10001)
        << std::hex << posted.lParam;
  }
  m_pHandler->m_browser = nullptr;
  CefShutdown();
}

}  // namespace
}  // namespace vemlo::test
