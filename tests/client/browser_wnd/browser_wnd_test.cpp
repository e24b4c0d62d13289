// The main frame window in this process on a private Xvfb: what its messages do to the title
// panel, how it keeps the browser's window on "body", and which address it opens.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "client/window/browser_event_handler.h"
#include "client/window/browser_wnd.h"
#include "client/window/messages.h"
#include "platform/browser/cef_app.h"
#include "platform/skin/kit.h"
#include "tests/platform/skin/gui_test_helpers.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

[[maybe_unused]] testing::Environment* const g_display =
    testing::AddGlobalTestEnvironment(new XvfbEnvironment());

class BrowserWndTest : public testing::Test {
 protected:
  // The window is pumped until it is on screen and "body" has a nonzero width, so layout has run
  // before any test reads a control position.
  void SetUp() override {
    CPaintManagerUI::SetInstance(nullptr);
    ASSERT_TRUE(skin::EnsureKit());
    CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_SKIN_DIR));
    m_pWnd = new CBrowserWnd();
    ASSERT_NE(m_pWnd->Create(nullptr, u"Vemlo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0,
                             CW_USEDEFAULT, CW_USEDEFAULT),
              nullptr);
    m_hWnd = m_pWnd->GetHWND();
    m_pWnd->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return OnScreen(m_hWnd) && Body().right > Body().left; }));
    m_pHandler = new CefBrowserEventHandler(m_pWnd);
  }

  // As in SetUp in reverse: the handler goes first, pumping lets the window's self-deletion
  // finish, and the globals are cleared for the next test.
  void TearDown() override {
    m_pHandler = nullptr;
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);  // the window deletes itself
    PumpPending();
    g_hMainWnd = nullptr;
    g_hBrowserWnd = nullptr;
  }

  // Controls are looked up by their skin names on the live window. Positions are relative to the
  // client area, which is why RedTitleColourIsOnScreen adds ClientOrigin.
  RECT Body() const { return Control(m_hWnd, u"body")->GetPos(); }
  CControlUI* TitlePanel() const { return Control(m_hWnd, u"pan_title"); }
  std::u16string TitleText() const { return Control(m_hWnd, u"lab_title")->GetText(); }

  // A process message as a web process sends it.
  void Deliver(const std::string& name, const std::vector<int>& ints,
               const std::vector<std::string>& texts = {}) {
    // Ints come first and strings after them in one argument list. The null browser and
    // PID_RENDERER stand for the sending web process. PumpPending lets whatever the handler posts
    // to the frame be handled before the caller checks.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    list->SetSize(ints.size() + texts.size());
    for (size_t i = 0; i < ints.size(); ++i) list->SetInt(i, ints[i]);
    for (size_t i = 0; i < texts.size(); ++i) list->SetString(ints.size() + i, texts[i]);
    m_pHandler->OnProcessMessageReceived(nullptr, PID_RENDERER, message);
    PumpPending();
  }

  CBrowserWnd* m_pWnd = nullptr;
  HWND m_hWnd = nullptr;
  CefRefPtr<CefBrowserEventHandler> m_pHandler;
};

struct ColourCase {
  std::vector<int> rgb;
  std::uint32_t expected;
};

// Only exactly three components change the colour. Alpha is fixed at 0xFF and the components are
// combined without masking: green 256 becomes 0x100 << 8 = 0x10000, which lands in red, giving
// 0xFF010000. Every other size leaves the previous colour, so the last three cases keep
// 0xFF0080FF.
TEST_F(BrowserWndTest, TitleColourFollowsThreeComponentsWithoutMasking) {
  const std::uint32_t original = TitlePanel()->GetBkColor();
  const ColourCase cases[] = {
      {{255, 0, 0}, 0xFFFF0000u},
      {{0, 256, 0}, 0xFF010000u},  // green spills into red
      {{0, 128, 255}, 0xFF0080FFu},
      {{1, 2, 3, 4}, 0xFF0080FFu},  // four elements: ignored, the last colour stays
      {{9}, 0xFF0080FFu},
      {{}, 0xFF0080FFu},
  };
  // Red must differ from the starting colour, or the first case would pass without anything having
  // changed.
  ASSERT_NE(original, 0xFFFF0000u);
  for (const ColourCase& c : cases) {
    Deliver("setTitleColor", c.rgb);
    EXPECT_EQ(TitlePanel()->GetBkColor(), c.expected) << c.rgb.size() << " elements";
  }
}

// This checks actual pixels: the panel's centre in screen coordinates is sampled from repeated
// screenshots until it shows pure red, because painting happens later than the message.
TEST_F(BrowserWndTest, RedTitleColourIsOnScreen) {
  Deliver("setTitleColor", {255, 0, 0});
  auto origin = ClientOrigin(m_hWnd);
  ASSERT_TRUE(origin.has_value());
  const RECT panel = TitlePanel()->GetPos();
  const int x = origin->x + (panel.left + panel.right) / 2;
  const int y = origin->y + (panel.top + panel.bottom) / 2;
  std::optional<Screenshot> shot;
  EXPECT_TRUE(PumpUntil([&] {
    shot = Screenshot::Take();
    return shot && shot->At(x, y) == Screenshot::Pixel{255, 0, 0};
  }));
}

// Only a message named setTitleText with a single string updates the label. Two strings, no
// string, or another name leave the earlier text.
TEST_F(BrowserWndTest, TitleTextTakesExactlyOneText) {
  Deliver("setTitleText", {}, {"退出"});
  EXPECT_EQ(TitleText(), u"退出");
  Deliver("setTitleText", {}, {"one", "two"});
  EXPECT_EQ(TitleText(), u"退出");
  Deliver("setTitleText", {}, {});
  EXPECT_EQ(TitleText(), u"退出");
  Deliver("setTitleTexts", {}, {"wrong name"});
  EXPECT_EQ(TitleText(), u"退出");
}

// WM_TITLE_TEXT takes a pointer to a NUL-terminated UTF-8 string in wParam, and SendMessage
// returns only once it is handled, so a stack buffer is enough. A lone lead byte is not valid
// UTF-8 and empties the label rather than keeping the old text.
TEST_F(BrowserWndTest, TitleTextThatIsNotUtf8EmptiesTheLabel) {
  const char valid[] = "\xE9\x80\x80\xE5\x87\xBA";  // 退出
  SendMessage(m_hWnd, WM_TITLE_TEXT, reinterpret_cast<WPARAM>(valid), 0);
  EXPECT_EQ(TitleText(), u"退出");
  const char cut[] = "\xC3";
  SendMessage(m_hWnd, WM_TITLE_TEXT, reinterpret_cast<WPARAM>(cut), 0);
  EXPECT_EQ(TitleText(), u"");
}

// Maximizing hides the title panel at once, while the zoom itself is waited for by pumping.
// Restoring shows the panel again.
TEST_F(BrowserWndTest, MaximizeHidesAndRestoreShowsTheTitlePanel) {
  SendMessage(m_hWnd, WM_FRAME_MAXIMIZE, 0, 0);
  PumpPending();
  EXPECT_FALSE(TitlePanel()->IsVisible());
  EXPECT_TRUE(PumpUntil([&] { return IsZoomed(m_hWnd); }));
  SendMessage(m_hWnd, WM_FRAME_RESTORE, 5, 0);  // no height: restore only
  PumpPending();
  EXPECT_TRUE(TitlePanel()->IsVisible());
  EXPECT_TRUE(PumpUntil([&] { return !IsZoomed(m_hWnd); }));
}

// The browser's window: any child window will do to watch how the frame places it.
TEST_F(BrowserWndTest, TheBrowserWindowFollowsTheBodyOnlyOnceItIsAttached) {
  // A 10 by 10 label child stands in for the browser's window.
  HWND child = CreateChildWindow(m_hWnd, gtk_label_new("view"), RECT{0, 0, 10, 10});
  ASSERT_NE(child, nullptr);
  auto childSize = [&] {
    RECT rc{};
    GetWindowRect(child, &rc);
    return std::pair(rc.right - rc.left, rc.bottom - rc.top);
  };
  // Until WM_BROWSER_CREATED names the child, resizing the frame must leave the child at 10 by 10.
  // A 900-wide frame yields an 898-wide body here.
  MoveWindow(m_hWnd, 10, 10, 900, 600, true);
  PumpUntil([&] { return Body().right - Body().left == 898; });
  PumpPending();
  EXPECT_EQ(childSize(), std::pair(10, 10)) << "moved before WM_BROWSER_CREATED";

  // The message is posted as the handler would post it. Afterwards the child must take the body's
  // size and become g_hBrowserWnd.
  PostMessage(m_hWnd, WM_BROWSER_CREATED, reinterpret_cast<WPARAM>(child), 0);
  auto onBody = [&] {
    const RECT body = Body();
    return childSize() == std::pair(body.right - body.left, body.bottom - body.top);
  };
  EXPECT_TRUE(PumpUntil(onBody));
  EXPECT_EQ(g_hBrowserWnd, child);

  // A second resize (1000 wide, body 998) shows the child keeps following the body after it is
  // attached.
  MoveWindow(m_hWnd, 20, 20, 1000, 700, true);
  EXPECT_TRUE(PumpUntil([&] { return Body().right - Body().left == 998 && onBody(); }));
}

// OpenBrowser reads pelo.ini beside this test program again, whatever it was given.
TEST_F(BrowserWndTest, OpensTheConfiguredAddressWhateverItIsGiven) {
  // The ini beside the test program points at this server, while OpenBrowser is given an address
  // nothing serves. Only /configured.html may be requested, and /given.html never.
  HttpTestServer server;
  server.Serve("/configured.html", ScriptedReply{.headers = {{"Content-Type", "text/html"}},
                                                 .body = "<p>configured</p>"});
  TempFolder cache;
  const std::string ini = std::string(VEMLO_TEST_DIR) + "/pelo.ini";
  std::ofstream(ini) << "[System]\nloginurl=" << server.Url("/configured.html") << "\n";
  CefSettings settings;
  settings.cache_path.FromString(cache.Path() + "/");
  ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr), settings, nullptr, nullptr));
  m_pWnd->OpenBrowser(u"http://127.0.0.1:9/given.html");
  EXPECT_TRUE(PumpUntil([&] { return server.RequestCount() > 0 && g_hBrowserWnd != nullptr; }));
  ASSERT_GE(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests().front().path, "/configured.html");
  for (const auto& request : server.Requests()) EXPECT_NE(request.path, "/given.html");
  CefShutdown();
  // Removing the ini keeps other tests from reading this login address.
  std::remove(ini.c_str());
}

}  // namespace
}  // namespace vemlo::test
