// The client program as a user meets it: the frame, the page in it, the close question, the
// messages other programs send over the session bus, and how it starts and ends.
#include <signal.h>

#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/client/frame/client_harness.h"

using namespace std::chrono_literals;
using vemlo::test::ClickAt;
using vemlo::test::ClientHarness;
using vemlo::test::PressKeys;
using vemlo::test::RefusingPort;
using vemlo::test::RunProgram;
using vemlo::test::Screenshot;
using vemlo::test::WaitUntil;
using vemlo::test::WindowGeometry;

namespace {

// Matches the login page's background #22aa44, so finding this colour at a point means the page,
// not the frame's skin, is drawn there.
constexpr unsigned kPageColour = 0x22AA44;
// Matches the background of the login page's "blank" link and of the third page served in
// BlankTargetsAndWindowOpenLoadInTheSameView.
constexpr unsigned kLinkColour = 0x3355CC;

// The zero margin lets the body colour reach every edge of the view. The link spans x 300 to 500
// and y 300 to 400 in page coordinates, so its centre is at (400, 350). With the frame maximised
// at the origin, that is screen point (400, kTitleHeight + 350).
const char* kLoginPage = R"(<!DOCTYPE html><html><head><title>Login</title></head>
<body style="margin:0;background:#22aa44">
<p>Login page for tests</p>
<a id="blank" target="_blank" href="/second.html"
   style="display:block;position:absolute;left:300px;top:300px;width:200px;height:100px;background:#3355cc">open</a>
</body></html>)";

// The frame's skin: a 40-pixel title panel; from its right end: "closebtn", "maxbtn" or
// "restorebtn", "minbtn" (46 pixels each), then "close" (56 pixels, 8 pixels apart).
constexpr int kTitleHeight = 40;
// Half of a 46-pixel button in from the frame's right edge, so this is the middle of "closebtn". A
// 1920-wide frame at x 0 gives 1897.
int CloseBtnX(const WindowGeometry& frame) { return frame.x + frame.width - 23; }
// Three 46-pixel buttons (138), the 8-pixel gap and half of the 56-pixel "close" (28) add up to
// 174, the middle of "close".
int CloseX(const WindowGeometry& frame) { return frame.x + frame.width - 174; }

// The message box's skin (380 x 184): "msg_btn_yes" and "msg_btn_no" at the bottom right.
constexpr int kYesX = 216, kNoX = 316, kButtonY = 150;

// Each test gets its own harness. frame holds the frame's window id once StartWithLoginPage has
// found it.
class ClientProgram : public testing::Test {
 protected:
  void StartWithLoginPage() {
    client.ServePage("/login.html", kLoginPage);
    client.ConfigureLoginPath("/login.html");
    ASSERT_TRUE(client.Start());
    frame = client.WaitForFrame();
    ASSERT_NE(frame, 0u) << "no frame window";
    // (960, 600) lies well below the 40-pixel title panel in every frame state used here, so page
    // colour there shows the page has drawn.
    ASSERT_TRUE(client.WaitForPixel(960, 600, kPageColour)) << "the page never showed";
  }

  // A missing geometry records a non-fatal failure and yields a default WindowGeometry, so
  // WaitUntil loops built on this keep polling instead of stopping.
  WindowGeometry FrameGeometry() {
    auto geometry = client.Geometry(frame);
    EXPECT_TRUE(geometry.has_value());
    return geometry.value_or(WindowGeometry{});
  }

  ClientHarness client;
  unsigned long frame = 0;
};

TEST_F(ClientProgram, OpensTheConfiguredPageMaximisedWithThePageFillingTheBody) {
  StartWithLoginPage();
  // Exactly one request shows the configured page was loaded once at start, not reloaded.
  EXPECT_EQ(client.PathRequestCount("/login.html"), 1u);
  WindowGeometry g = FrameGeometry();
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 1080);
  // Checks just below the title panel at the left edge and 6 pixels in from the 1920 x 1080
  // corner: the page reaches both ends of the body.
  EXPECT_EQ(ClientHarness::PixelAt(5, kTitleHeight + 5), kPageColour);
  EXPECT_EQ(ClientHarness::PixelAt(1914, 1074), kPageColour);

  // Restored to a size of its own, the page still fills the body.
  ASSERT_TRUE(client.CallEndpoint("Restore", {"8", "8"}));
  // 8 tenths of a 1920-pixel screen is 1536, so this width shows the restore has taken effect.
  ASSERT_TRUE(WaitUntil([&] { return FrameGeometry().width == 1536; }));
  g = FrameGeometry();
  EXPECT_TRUE(client.WaitForPixel(g.x + g.width - 6, g.y + g.height - 6, kPageColour));
  // Four pixels beyond the frame's right edge must not show page colour, so the page stays inside
  // the frame.
  EXPECT_NE(ClientHarness::PixelAt(g.x + g.width + 4, g.y + g.height - 6), kPageColour);

  // Resized by the outside, the page follows again.
  ASSERT_TRUE(vemlo::test::Xdotool({"windowsize", std::to_string(frame), "1000", "700"}));
  ASSERT_TRUE(WaitUntil([&] { return FrameGeometry().width == 1000; }));
  g = FrameGeometry();
  EXPECT_TRUE(client.WaitForPixel(g.x + g.width - 6, g.y + g.height - 6, kPageColour));
  EXPECT_TRUE(client.WaitForPixel(g.x + 5, g.y + kTitleHeight + 5, kPageColour));
}

// The tenths are strings so that values outside int range, such as 4294967295, reach the endpoint
// exactly as a sender would write them.
struct RestoreCase {
  int screenWidth, screenHeight;
  std::string widthTenths, heightTenths;
  WindowGeometry expected;  // in screen pixels
  int scale = 1;            // the display scale (GDK_SCALE)
};

class FrameRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(FrameRestore, SizesTheFrameInTenthsOfTheScreenCentred) {
  const RestoreCase& c = GetParam();
  // The harness runs a display of the given size, and the client's environment carries GDK_SCALE.
  ClientHarness client(ClientHarness::Options{
      c.screenWidth, c.screenHeight, {"GDK_SCALE=" + std::to_string(c.scale)}});
  client.ServePage("/login.html", kLoginPage);
  client.ConfigureLoginPath("/login.html");
  ASSERT_TRUE(client.Start());
  unsigned long frame = client.WaitForFrame();
  ASSERT_NE(frame, 0u);
  // Maximize is retried until the call succeeds, so every case restores from the maximised state.
  ASSERT_TRUE(WaitUntil([&] { return client.CallEndpoint("Maximize"); }));
  ASSERT_TRUE(client.CallEndpoint("Restore", {c.widthTenths, c.heightTenths}));
  WindowGeometry g;
  // The size is polled first because it settles last; the position is then checked once.
  EXPECT_TRUE(WaitUntil([&] {
    g = client.Geometry(frame).value_or(WindowGeometry{});
    return g.width == c.expected.width && g.height == c.expected.height;
  })) << g.width << "x" << g.height;
  EXPECT_EQ(g.x, c.expected.x);
  EXPECT_EQ(g.y, c.expected.y);
}

// Worked cases: 8/8 on 1920 x 1080 is 1536 x 864, centred at ((1920-1536)/2, (1080-864)/2) = (192,
// 108). 6 tenths of 900 is 540 with y (900-540)/2 = 180, and x (1440-1007)/2 = 216.5 becomes 216.
// A width of 4294967295 tenths is capped at 1920, and 1 tenth of height (108) is raised to 480
// with y 300. At scale 2, 5 tenths of 960 x 540 is below 720 x 480, which becomes 1440 x 960
// screen pixels at (240, 60).
INSTANTIATE_TEST_SUITE_P(
    Screens, FrameRestore,
    testing::Values(RestoreCase{1920, 1080, "8", "8", {192, 108, 1536, 864}},
                    // 7 / 10.0 * 1440 is 1007.999..., cut toward zero.
                    RestoreCase{1440, 900, "7", "6", {216, 180, 1007, 540}},
                    // Never beyond the work area, whatever the sender asks.
                    RestoreCase{1920, 1080, "1000", "1000", {0, 0, 1920, 1080}},
                    RestoreCase{1920, 1080, "4294967295", "1", {0, 300, 1920, 480}},
                    RestoreCase{1920, 1080, "4294967295", "2147483647", {0, 0, 1920, 1080}},
                    // Below the frame's smallest size (720 x 480): placed by the size it takes.
                    RestoreCase{1920, 1080, "1", "1", {600, 300, 720, 480}},
                    // Scale 2: 960 x 540 of the toolkit's pixels, each two screen pixels.
                    RestoreCase{1920, 1080, "5", "5", {240, 60, 1440, 960}, 2},
                    RestoreCase{1920, 1080, "1000", "1000", {0, 0, 1920, 1080}, 2}),
    [](const testing::TestParamInfo<RestoreCase>& info) {
      // gtest test names may hold only letters, digits and underscores; the parts here are digits
      // joined by "x" and "_".
      const RestoreCase& c = info.param;
      return std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight) + "_" +
             c.widthTenths + "_" + c.heightTenths + "_scale" + std::to_string(c.scale);
    });

// The test display has no direct rendering: the engine's DMA-BUF renderer is off in the web
// process unless the user chose a value; the software GL driver is loaded by the web process
// (it needs an EGL display) but never by the client, and the GL dispatch library's driver list
// reaches the web process as the user set it. The page draws in every case.
struct RendererCase {
  std::string name;
  // Added to the client's environment on top of what the harness sets.
  std::vector<std::string> environment;  // for the client
  std::string dmabufRenderer;            // WEBKIT_DISABLE_DMABUF_RENDERER in the web process
  // std::nullopt means the variable must be absent from the web process.
  std::optional<std::string> driverList;  // __EGL_VENDOR_LIBRARY_FILENAMES in the web process
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RendererCase& c, std::ostream* os) { *os << c.name; }

class EngineRenderer : public testing::TestWithParam<RendererCase> {};

// /proc/<pid>/environ holds NUL-separated name=value entries. Putting a NUL before both the key
// and the content makes the first entry matchable and stops a name that merely ends in the wanted
// one from matching. The value is read through c_str, so it stops at the next NUL. The result is
// nullopt when the file can't be read or the name is absent, and "" for an empty value.
std::optional<std::string> EnvironmentValue(pid_t pid, const std::string& name) {
  std::string environment;
  if (!vemlo::test::ReadWholeFile("/proc/" + std::to_string(pid) + "/environ", environment)) {
    return std::nullopt;
  }
  const std::string key = std::string(1, '\0') + name + "=";
  const std::string all = std::string(1, '\0') + environment;
  const size_t at = all.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::string(all.c_str() + at + key.size());
}

// Searches the process's memory map text for the Mesa EGL library name. A process that can't be
// read counts as not having it mapped.
bool MapsGlDriver(pid_t pid) {
  std::string maps;
  return vemlo::test::ReadWholeFile("/proc/" + std::to_string(pid) + "/maps", maps) &&
         maps.find("libEGL_mesa") != std::string::npos;
}

TEST_P(EngineRenderer, IsChosenByTheDisplayUnlessTheUserChose) {
  const RendererCase& c = GetParam();
  ClientHarness client(ClientHarness::Options{1920, 1080, c.environment});
  client.ServePage("/login.html", kLoginPage);
  client.ConfigureLoginPath("/login.html");
  ASSERT_TRUE(client.Start());
  ASSERT_NE(client.WaitForFrame(), 0u);
  ASSERT_TRUE(client.WaitForPixel(960, 600, kPageColour)) << "the page never showed";
  // 0 means the harness found no web process.
  const pid_t web = client.WebProcess();
  ASSERT_NE(web, 0);
  EXPECT_EQ(EnvironmentValue(web, "WEBKIT_DISABLE_DMABUF_RENDERER"), c.dmabufRenderer);
  EXPECT_EQ(EnvironmentValue(web, "__EGL_VENDOR_LIBRARY_FILENAMES"), c.driverList);
  EXPECT_TRUE(MapsGlDriver(web)) << "the web process has no GL driver";
  EXPECT_FALSE(MapsGlDriver(client.Client().Pid())) << "the client loaded the GL driver";
}

// Serves both as what the user sets for the client and as what the web process must see unchanged.
constexpr char kMesaDriverList[] = "/usr/share/glvnd/egl_vendor.d/50_mesa.json";

// "Display" sets nothing: the renderer comes out as "1" and no driver list appears. In the other
// two cases the user's own value for a variable reaches the web process as given.
INSTANTIATE_TEST_SUITE_P(
    Choices, EngineRenderer,
    testing::Values(
        RendererCase{"Display", {}, "1", std::nullopt},
        RendererCase{"UserRenderer", {"WEBKIT_DISABLE_DMABUF_RENDERER=0"}, "0", std::nullopt},
        RendererCase{"UserDriverList",
                     {std::string("__EGL_VENDOR_LIBRARY_FILENAMES=") + kMesaDriverList},
                     "1",
                     kMesaDriverList}),
    [](const testing::TestParamInfo<RendererCase>& info) { return info.param.name; });

TEST_F(ClientProgram, UnreachableAddressShowsTheErrorPage) {
  // A port that refuses connections, so the configured address can't be reached.
  RefusingPort refusing;
  const std::string url = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/gone.html";
  // Writes pelo.ini directly in place of ConfigureLoginPath, pointing loginurl at the refused
  // port.
  client.Folder().Write("pelo.ini", "[System]\nloginurl=" + url + "\n");
  ASSERT_TRUE(client.Start());
  frame = client.WaitForFrame();
  ASSERT_NE(frame, 0u);
  // The error page is expected to be white where the login page would be green.
  ASSERT_TRUE(client.WaitForPixel(960, 600, 0xFFFFFF));
  std::string text;
  const std::regex expected("Failed to load URL " + std::regex_replace(url, std::regex(R"([.?])"), R"(\$&)") +
                            R"( with error .+ \(-[0-9]+\)\.)");
  EXPECT_TRUE(WaitUntil([&] {
    text = client.PageText(960, 600);
    return std::regex_search(text, expected);
  })) << text;
}

TEST_F(ClientProgram, ANavigationReplacedBeforeItEndsLeavesNoErrorPage) {
  // A reply set to pause (pauseAfter), so /slow.html is still loading when the login page's timer
  // navigates away 700 ms later.
  client.Server().Serve("/slow.html", vemlo::test::ScriptedReply{
                                          .headers = {{"Content-Type", "text/html"}},
                                          .body = std::string(4096, ' ') + "<p>slow</p>",
                                          .pauseAfter = 10});
  client.ServePage("/final.html", "<body style='background:#22aa44'><p>Final page</p></body>");
  client.ServePage("/login.html", R"(<body><script>
    location.href = '/slow.html';
    setTimeout(function() { location.href = '/final.html'; }, 700);
  </script></body>)");
  client.ConfigureLoginPath("/login.html");
  ASSERT_TRUE(client.Start());
  ASSERT_NE(client.WaitForFrame(), 0u);
  ASSERT_TRUE(client.WaitForPathRequests("/final.html", 1));
  ASSERT_TRUE(client.WaitForPixel(960, 600, kPageColour));
  // An extra second gives any error page from the replaced load time to appear over the final page
  // before the text is read.
  std::this_thread::sleep_for(1s);
  const std::string text = client.PageText(960, 600);
  EXPECT_NE(text.find("Final page"), std::string::npos) << text;
  EXPECT_EQ(text.find("Failed to load"), std::string::npos) << text;
}

TEST_F(ClientProgram, BlankTargetsAndWindowOpenLoadInTheSameView) {
  // The second page calls window.open 300 ms after it loads, so both the blank-target link and
  // window.open are exercised in turn.
  client.ServePage("/second.html", R"(<body style="background:#22aa44"><p>Second page</p>
    <script>setTimeout(function() { window.open('/third.html'); }, 300);</script></body>)");
  client.ServePage("/third.html", "<body style='background:#3355cc'><p>Third page</p></body>");
  StartWithLoginPage();
  // Confirms the link really is under the point before clicking (page point (400, 350) plus the
  // title panel).
  ASSERT_EQ(ClientHarness::PixelAt(400, kTitleHeight + 350), kLinkColour);
  ClickAt(400, kTitleHeight + 350);
  EXPECT_TRUE(client.WaitForPathRequests("/second.html", 1));
  EXPECT_TRUE(client.WaitForPathRequests("/third.html", 1));
  EXPECT_TRUE(client.WaitForPixel(960, 600, kLinkColour));
  EXPECT_NE(client.PageText(960, 600).find("Third page"), std::string::npos);
  // No other top-level window means both the link and window.open loaded in the frame's own view.
  EXPECT_TRUE(client.OtherWindows().empty());
}

TEST_F(ClientProgram, RightClickShowsNoMenu) {
  StartWithLoginPage();
  auto before = Screenshot::Take();
  // Right-click (button 3) at (700, 500), inside the page.
  ASSERT_TRUE(vemlo::test::Xdotool({"mousemove", "700", "500", "click", "3"}));
  std::this_thread::sleep_for(1500ms);
  auto after = Screenshot::Take();
  ASSERT_TRUE(before && after);
  int changed = 0;
  // Samples every third pixel in the 350 x 350 square from (650, 450) to (999, 799) around the
  // click. Any change between the two shots counts.
  for (int y = 450; y < 800; y += 3)
    for (int x = 650; x < 1000; x += 3) changed += before->At(x, y) == after->At(x, y) ? 0 : 1;
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(client.OtherWindows().empty());
}

// The four ways a close is asked for; each one must lead to the same question.
enum class ClosePath { kAltF4, kCloseButton, kTitleCloseButton, kWindowManager };

class CloseQuestion : public ClientProgram, public testing::WithParamInterface<ClosePath> {
 protected:
  // Button clicks land halfway down the 40-pixel title panel.
  void RequestClose() {
    WindowGeometry g = FrameGeometry();
    switch (GetParam()) {
      case ClosePath::kAltF4:
        PressKeys(frame, "alt+F4");
        break;
      case ClosePath::kCloseButton:
        ClickAt(CloseX(g), g.y + kTitleHeight / 2);
        break;
      case ClosePath::kTitleCloseButton:
        ClickAt(CloseBtnX(g), g.y + kTitleHeight / 2);
        break;
      case ClosePath::kWindowManager:
        // Runs the program named by VEMLO_WM_CLOSE with the frame's window id.
        RunProgram({VEMLO_WM_CLOSE, std::to_string(frame)});
        break;
    }
  }

  // The message box, once it shows.
  std::optional<WindowGeometry> WaitForBox() {
    // The result of WaitUntil is ignored, so the function returns nullopt when no other window
    // appears in time. The first other window is taken to be the box.
    std::optional<WindowGeometry> box;
    WaitUntil([&] {
      auto others = client.OtherWindows();
      if (!others.empty()) box = client.Geometry(others.front());
      return box.has_value();
    });
    return box;
  }
};

TEST_P(CloseQuestion, NoKeepsTheClientAndYesEndsItWithCodeZero) {
  StartWithLoginPage();
  RequestClose();
  auto box = WaitForBox();
  ASSERT_TRUE(box.has_value()) << "no question was asked";
  // 380 is the width of the message box's skin.
  EXPECT_EQ(box->width, 380);
  ClickAt(box->x + kNoX, box->y + kButtonY);
  EXPECT_TRUE(WaitUntil([&] { return client.OtherWindows().empty(); }));
  // A value from WaitForExit would mean the client ended; none within 1 s means "no" kept it
  // running.
  EXPECT_FALSE(client.WaitForExit(1s).has_value()) << "the client ended on no";
  EXPECT_EQ(ClientHarness::PixelAt(960, 600), kPageColour);

  // Asked again after "no", the question must show a second time.
  RequestClose();
  box = WaitForBox();
  ASSERT_TRUE(box.has_value()) << "no question the second time";
  ClickAt(box->x + kYesX, box->y + kButtonY);
  EXPECT_EQ(client.WaitForExit(20s), 0);
}

// Indexes by the enum's value, so kNames must keep the same order as ClosePath.
std::string ClosePathName(const testing::TestParamInfo<ClosePath>& info) {
  static const char* const kNames[] = {"AltF4", "Close", "CloseBtn", "WindowManager"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, CloseQuestion,
                         testing::Values(ClosePath::kAltF4, ClosePath::kCloseButton,
                                         ClosePath::kTitleCloseButton, ClosePath::kWindowManager),
                         ClosePathName);

TEST_F(ClientProgram, EscapeKeepsTheClientAndReturnEndsItInTheCloseQuestion) {
  StartWithLoginPage();
  // Asks with Alt+F4 and returns the first other window's id, or 0 if none appears in time.
  auto question = [&] {
    PressKeys(frame, "alt+F4");
    unsigned long box = 0;
    WaitUntil([&] {
      auto others = client.OtherWindows();
      box = others.empty() ? 0 : others.front();
      return box != 0;
    });
    return box;
  };
  unsigned long box = question();
  ASSERT_NE(box, 0u) << "no question was asked";
  // Escape is sent to the box window itself, not to the frame.
  ASSERT_TRUE(PressKeys(box, "Escape"));
  EXPECT_TRUE(WaitUntil([&] { return client.OtherWindows().empty(); }));
  EXPECT_FALSE(client.WaitForExit(1s).has_value()) << "the client ended on Escape";

  box = question();
  ASSERT_NE(box, 0u) << "no question the second time";
  ASSERT_TRUE(PressKeys(box, "Return"));  // the box opens with the focus on 确定
  EXPECT_EQ(client.WaitForExit(20s), 0);
}

TEST_F(ClientProgram, TheRestoreGlyphIsNotTheMaximiseGlyph) {
  StartWithLoginPage();
  // Keeps the pointer off the title buttons so no hover state changes the sampled glyphs.
  ASSERT_TRUE(vemlo::test::Xdotool({"mousemove", "960", "600"}));  // away from the buttons
  // The button left of "minbtn"'s neighbour: "restorebtn" while maximised, "maxbtn" after.
  auto glyph = [&] {
    // Collects the 46 x 40 block from 92 to 47 pixels left of the frame's right edge, the second
    // button from the right.
    WindowGeometry g = FrameGeometry();
    auto shot = Screenshot::Take();
    std::vector<Screenshot::Pixel> pixels;
    for (int y = 0; y < kTitleHeight; ++y)
      for (int x = 0; x < 46; ++x) pixels.push_back(shot->At(g.x + g.width - 92 + x, g.y + y));
    return pixels;
  };
  const auto restoreGlyph = glyph();
  ASSERT_TRUE(client.CallEndpoint("Restore", {"8", "8"}));
  ASSERT_TRUE(WaitUntil([&] { return FrameGeometry().width == 1536; }));
  std::vector<Screenshot::Pixel> maximiseGlyph;
  int differing = 0;
  // Both buttons sit on the title colour; at least a glyph's worth of pixels tells them apart.
  EXPECT_TRUE(WaitUntil([&] {
    maximiseGlyph = glyph();
    differing = 0;
    for (size_t i = 0; i < restoreGlyph.size(); ++i)
      differing += restoreGlyph[i] == maximiseGlyph[i] ? 0 : 1;
    return maximiseGlyph.front() == restoreGlyph.front() && differing >= 20;
  })) << differing << " pixels differ";
}

TEST_F(ClientProgram, QuitFromOutsideEndsWithoutAsking) {
  StartWithLoginPage();
  // Quit sent over the bus ends the client with code 0 and shows no question.
  ASSERT_TRUE(client.CallEndpoint("Quit"));
  EXPECT_EQ(client.WaitForExit(20s), 0);
}

TEST_F(ClientProgram, MaximizeHidesTheTitlePanelAndRestoreShowsIt) {
  StartWithLoginPage();
  // The title panel's colour at its vertical middle must differ from the page, or the checks below
  // could not tell the two apart.
  const unsigned title = ClientHarness::PixelAt(960, kTitleHeight / 2);
  ASSERT_NE(title, kPageColour);
  ASSERT_TRUE(client.CallEndpoint("Maximize"));
  // Page colour 5 pixels from the top means the title panel is gone and the page has moved up to
  // fill the frame.
  EXPECT_TRUE(client.WaitForPixel(960, 5, kPageColour)) << "the page did not move up";
  // A height of 0 tenths; the check only needs the title panel back, at its vertical middle in the
  // restored frame.
  ASSERT_TRUE(client.CallEndpoint("Restore", {"5", "0"}));
  EXPECT_TRUE(WaitUntil([&] {
    WindowGeometry g = FrameGeometry();
    return ClientHarness::PixelAt(g.x + g.width / 2, g.y + kTitleHeight / 2) == title;
  }));
}

// Which updater holds the client back: tests/client/startup.

TEST_F(ClientProgram, AKilledWebProcessIsFollowedByThePageShowingAgain) {
  StartWithLoginPage();
  pid_t web = 0;
  // The assignment inside the lambda keeps the pid that was found for the kill below.
  ASSERT_TRUE(WaitUntil([&] { return (web = client.WebProcess()) != 0; }));
  ASSERT_EQ(kill(web, SIGKILL), 0);
  // A second request for the login page shows the page was loaded again after the crash.
  EXPECT_TRUE(client.WaitForPathRequests("/login.html", 2));
  EXPECT_TRUE(client.WaitForPixel(960, 600, kPageColour));
  EXPECT_TRUE(client.WaitForLogLine("web-process-ended", "reason=crashed action=reload"));
  // The client itself keeps running.
  EXPECT_FALSE(client.WaitForExit(100ms).has_value());
}

// The one dump in the program folder's dump/, once it is complete (a dump is written under a
// temporary name first); empty when none comes.
std::string WaitForOneDump(const ClientHarness& client) {
  // Collects the .dmp files and waits until there is at least one and no .tmp remains. The
  // error_code form makes a missing dump folder yield no entries instead of throwing. On timeout
  // the list may be empty, which fails the count check and returns "".
  std::vector<std::string> dumps;
  WaitUntil([&] {
    dumps.clear();
    bool writing = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(client.Folder() / "dump", error)) {
      if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
      if (entry.path().extension() == ".tmp") writing = true;
    }
    return !dumps.empty() && !writing;
  });
  std::this_thread::sleep_for(500ms);  // a second dump would show by now
  EXPECT_EQ(dumps.size(), 1u);
  if (dumps.size() != 1) return {};
  // The dump name must be 8 digits, an underscore, 6 digits and ".dmp".
  EXPECT_TRUE(std::regex_match(std::filesystem::path(dumps[0]).filename().string(),
                               std::regex(R"([0-9]{8}_[0-9]{6}\.dmp)")));
  return dumps[0];
}

// Runs lldb in batch mode without an init file, loading the dump with the given program, and
// captures the output of "thread list" and "thread backtrace".
std::string LldbThreads(const std::string& dump, const std::string& program) {
  std::string output;
  RunProgram({VEMLO_LLDB, "--batch", "--no-lldbinit", "-c", dump, program, "-o", "thread list",
              "-o", "thread backtrace"},
             &output, true);
  return output;
}

TEST_F(ClientProgram, ACrashLeavesOneDumpThatLldbReads) {
  StartWithLoginPage();
  // Sends SIGSEGV to the client, so its crash handling writes the dump.
  ASSERT_EQ(kill(client.Client().Pid(), SIGSEGV), 0);
  // No exit code is expected because the client ends by a signal; the raw status below shows which
  // signal.
  EXPECT_FALSE(client.WaitForExit(20s).has_value());
  ASSERT_TRUE(client.Client().Status().has_value());
  EXPECT_TRUE(WIFSIGNALED(*client.Client().Status()));
  EXPECT_EQ(WTERMSIG(*client.Client().Status()), SIGSEGV);

  const std::string dump = WaitForOneDump(client);
  ASSERT_FALSE(dump.empty());
  const std::string output = LldbThreads(dump, client.ProgramPath());
  EXPECT_NE(output.find("stop reason = signal SIGSEGV"), std::string::npos) << output;
  EXPECT_NE(output.find("frame #0"), std::string::npos) << output;
}

TEST_F(ClientProgram, ACrashingWebProcessLeavesADumpBesideTheClient) {
  StartWithLoginPage();
  pid_t web = 0;
  ASSERT_TRUE(WaitUntil([&] { return (web = client.WebProcess()) != 0; }));
  ASSERT_EQ(kill(web, SIGSEGV), 0);
  const std::string dump = WaitForOneDump(client);
  ASSERT_FALSE(dump.empty());
  // The web process's own binary, which lldb needs to read its dump.
  const std::string output =
      LldbThreads(dump, "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess");
  EXPECT_NE(output.find("stop reason = signal SIGSEGV"), std::string::npos) << output;
  // The client then loads the page again in a new web process.
  EXPECT_TRUE(client.WaitForPathRequests("/login.html", 2)) << "the page did not come back";
}

TEST_F(ClientProgram, ClearCacheRestartEmptiesTheCacheAndStartsANewClient) {
  // The cache path is joined to names by plain string addition, so it ends with a separator.
  const std::string cache = client.CachePath();
  // Plants a nested folder with a file, a loose file, and a link inside the cache that points to a
  // folder outside it.
  client.Folder().MakeFolder("cache/TarnBrowser");
  client.Folder().MakeFolder("cache/TarnBrowser/planted-folder");
  client.Folder().MakeFolder("cache/TarnBrowser/planted-folder/inner");
  client.Folder().Write("cache/TarnBrowser/planted-folder/inner/file.bin", "x");
  client.Folder().Write("cache/TarnBrowser/planted.txt", "x");
  client.Folder().MakeFolder("outside");
  client.Folder().Write("outside/precious.txt", "keep");
  // The link must be removed itself, while the file outside that it points to stays.
  ASSERT_EQ(symlink((client.Folder() / "outside").c_str(), (cache + "outside-link").c_str()), 0);
  StartWithLoginPage();
  const pid_t first = client.Client().Pid();

  ASSERT_TRUE(client.CallEndpoint("ClearCacheRestart"));
  EXPECT_EQ(client.WaitForExit(20s), 0);
  // The cache folder itself remains; only its contents go.
  EXPECT_TRUE(vemlo::test::PathExists(cache));
  EXPECT_FALSE(vemlo::test::PathExists(cache + "planted.txt"));
  EXPECT_FALSE(vemlo::test::PathExists(cache + "planted-folder"));
  EXPECT_FALSE(vemlo::test::PathExists(cache + "outside-link"));
  EXPECT_TRUE(vemlo::test::PathExists(client.Folder() / "outside/precious.txt"));

  // A process running from the program folder with a pid other than the first client's counts as
  // the new client.
  EXPECT_TRUE(WaitUntil([&] {
    for (pid_t pid : vemlo::test::ProcessesRunningFrom(client.Folder().Path()))
      if (pid != first) return true;
    return false;
  })) << "no new client";
  // The second login page request comes from the new client.
  EXPECT_TRUE(client.WaitForPathRequests("/login.html", 2)) << "the new client opened no page";
}

TEST_F(ClientProgram, ClearCacheRestartLeavesACacheFolderThatIsALinkAndWhatItPointsTo) {
  client.Folder().MakeFolder("elsewhere");
  client.Folder().Write("elsewhere/precious.txt", "keep");
  // This time the cache folder itself is a symbolic link to a folder holding a file.
  const std::string link = client.Folder() / "cache/TarnBrowser";
  ASSERT_EQ(symlink((client.Folder() / "elsewhere").c_str(), link.c_str()), 0);
  StartWithLoginPage();

  ASSERT_TRUE(client.CallEndpoint("ClearCacheRestart"));
  EXPECT_EQ(client.WaitForExit(20s), 0);
  // The link and its target's file are both left in place, and client.log records the refusal with
  // the folder and reason.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(vemlo::test::PathExists(client.Folder() / "elsewhere/precious.txt"));
  std::string log;
  vemlo::test::ReadWholeFile(client.Folder() / "client.log", log);
  EXPECT_NE(log.find("cache-clear-refused: folder=" + link + " reason=symbolic-link"),
            std::string::npos)
      << log;
}

}  // namespace
