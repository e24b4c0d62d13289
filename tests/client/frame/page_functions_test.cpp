// The six native functions as page script sees them in the real client: present in every
// frame and after every navigation, plain writable properties, dispatched by their own name,
// returning what the probes read, and changing the title bar.
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client/bridge/probes.h"
#include "tests/client/frame/client_harness.h"

using namespace std::chrono_literals;
using vemlo::test::ClickAt;
using vemlo::test::ClientHarness;
using vemlo::test::Screenshot;
using vemlo::test::WaitUntil;
using vemlo::test::Xdotool;

namespace {

// Page script reports a value with a synchronous request: GET /report?key=value.
const char* kReportScript = R"(
var names = ['getMac', 'getRouteMac', 'getArp', 'getIPConfig', 'setTitleText', 'setTitleColor'];
function report(key, value) {
  var request = new XMLHttpRequest();
  request.open('GET', '/report?' + key + '=' + encodeURIComponent(String(value)), false);
  request.send();
}
function allFunctions(w) {
  return names.every(function(n) { return typeof w[n] === 'function'; });
}
)";

// The UTF-8 meta lets non-ASCII text reach setTitleText intact. The body is green like the login
// page, and kReportScript comes first, so report and allFunctions are defined before the page's
// own script runs.
std::string Page(const std::string& body, const std::string& script) {
  return std::string("<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
                     "<body style='margin:0;background:#22aa44'>") +
         body + "<script>" + kReportScript + script + "</script></body></html>";
}

class PageFunctions : public testing::Test {
 protected:
  // /main.html embeds /child.html in a small iframe and /next.html embeds it again, so the
  // functions are checked in a child frame and after a navigation. Each digit key runs one call,
  // and 9 navigates. "ready" is reported last, after the handlers are bound.
  void SetUp() override {
    client.ServePage("/child.html", Page("", "report('child', allFunctions(window));"));
    client.ServePage("/next.html", Page("<iframe src='/child.html'></iframe>",
                                        "report('next', allFunctions(window));"));
    // Besides the six functions, reports g_value and test.myfunc, then overwrites getMac and
    // deletes getArp to show they are plain writable properties.
    client.ServePage("/main.html", Page("<iframe src='/child.html' width='20' height='20'></iframe>", R"(
      report('main', allFunctions(window));
      report('g_value', g_value);
      report('myfunc', typeof test.myfunc());
      report('mac', getMac());
      report('macWithArguments', getMac(1, 'two'));
      var copied = window.getMac;
      report('copied', copied());
      report('routeMac', getRouteMac());
      report('arp', getArp());
      report('ipconfig', getIPConfig());
      report('setterResult', typeof setTitleColor(1, 2, 3));
      window.getMac = 5;
      report('overwritten', window.getMac === 5);
      delete window.getArp;
      report('deleted', typeof window.getArp);
      var keys = {
        '1': function() { setTitleColor(255, 0, 0); },
        '2': function() { setTitleColor(0, 256, 0); },
        '3': function() { setTitleColor(0, 0, 255, 7); },
        '4': function() { setTitleColor(); },
        '5': function() { setTitleText('退出'); },
        '6': function() { setTitleText('one', 'two'); },
        '7': function() { setTitleText(); },
        '9': function() { location.href = '/next.html'; }
      };
      document.addEventListener('keydown', function(e) {
        if (keys[e.key]) { keys[e.key](); report('key', e.key); }
      });
      report('ready', true);
    )"));
    client.ConfigureLoginPath("/main.html");
    ASSERT_TRUE(client.Start());
    ASSERT_NE(client.WaitForFrame(), 0u);
    // Both reports are needed, because the child frame can finish after the main script.
    ASSERT_TRUE(WaitUntil([&] { return Reports().count("ready") && Reports().count("child"); }))
        << "the page did not report";
    ClickAt(960, 600);  // the page takes the keys from now on
  }

  std::map<std::string, std::string> Reports() { return client.PageReports(); }

  // Presses a key the page acts on and waits until the page has run it.
  void Press(const std::string& key) {
    // Waits for a request newer than the press and for the "key" report to name this key, so the
    // page's handler has finished its call.
    const size_t before = client.Server().RequestCount();
    ASSERT_TRUE(Xdotool({"key", key}));
    ASSERT_TRUE(WaitUntil([&] {
      return client.Server().RequestCount() > before && Reports()["key"] == key;
    }));
    std::this_thread::sleep_for(300ms);  // the frame repaints
  }

  // Halfway down the 40-pixel title panel, at the screen's centre.
  static unsigned TitlePixel() { return ClientHarness::PixelAt(960, 20); }

  // A fingerprint of the title label's area.
  static std::string TitleArea() {
    // Concatenates the raw RGB bytes of x 2 to 299 and y 2 to 37, so comparing two strings
    // compares the label area pixel by pixel.
    auto shot = Screenshot::Take();
    std::string area;
    for (int y = 2; y < 38; ++y)
      for (int x = 2; x < 300; ++x) {
        auto p = shot->At(x, y);
        area += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
      }
    return area;
  }

  ClientHarness client;
};

TEST_F(PageFunctions, EveryFrameHasTheFunctionsAndTheExtension) {
  auto reports = Reports();
  EXPECT_EQ(reports["main"], "true");
  EXPECT_EQ(reports["child"], "true");
  EXPECT_EQ(reports["g_value"], "global value here");
  EXPECT_EQ(reports["myfunc"], "undefined");
  EXPECT_EQ(reports["setterResult"], "undefined");
  EXPECT_EQ(reports["overwritten"], "true");
  EXPECT_EQ(reports["deleted"], "undefined");

  // Key 9 navigates to /next.html, which embeds the child frame again.
  Press("9");
  EXPECT_TRUE(WaitUntil([&] { return Reports().count("next") == 1; }));
  EXPECT_EQ(Reports()["next"], "true");
  // The child loads once in /main.html and again in /next.html.
  EXPECT_GE(client.PathRequestCount("/child.html"), 2u);
}

TEST_F(PageFunctions, GettersReturnWhatTheProbesRead) {
  auto reports = Reports();
  EXPECT_EQ(reports["mac"], GetAdapterMac());
  // Extra arguments are ignored, and a copy of the function still dispatches to getMac.
  EXPECT_EQ(reports["macWithArguments"], reports["mac"]);
  EXPECT_EQ(reports["copied"], reports["mac"]);
  EXPECT_EQ(reports["routeMac"], GetGatewayMac());
  EXPECT_EQ(reports["arp"], GetArpListing());
  EXPECT_EQ(reports["ipconfig"], GetIpConfigListing());
  EXPECT_FALSE(reports["ipconfig"].empty());
}

TEST_F(PageFunctions, SettersChangeTheTitleBarOnlyWithTheRightCounts) {
  Press("1");
  EXPECT_TRUE(WaitUntil([&] { return TitlePixel() == 0xFF0000; })) << std::hex << TitlePixel();
  Press("2");
  EXPECT_TRUE(WaitUntil([&] { return TitlePixel() == 0x010000; })) << std::hex << TitlePixel();
  // Keys 3 and 4 call setTitleColor with four arguments and with none, and the colour set by key 2
  // must remain.
  Press("3");
  Press("4");
  EXPECT_EQ(TitlePixel(), 0x010000u);

  const std::string before = TitleArea();
  Press("5");
  std::string shown;
  EXPECT_TRUE(WaitUntil([&] { return (shown = TitleArea()) != before; }));
  // Keys 6 and 7 call setTitleText with two arguments and with none; the title must still show
  // what key 5 set.
  Press("6");
  Press("7");
  EXPECT_EQ(TitleArea(), shown);
}

}  // namespace
