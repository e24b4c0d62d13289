// What a page from the network may reach, with the system's switches on and the real engine
// under a private Xvfb: no local file by any path (load, fetch, request, frame, navigation,
// new window), still the reply of any other http server; the hidden caller of an extension
// serves its declared names only.
#include <gtest/gtest.h>

#include "tests/platform/browser/browser_environment.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

// Registered first, so gtest sets up the Xvfb display, with its session bus, before the browser
// runtime below and tears it down after it. The constant only keeps the registration result.
[[maybe_unused]] testing::Environment* const g_display = testing::AddGlobalTestEnvironment(
    new XvfbEnvironment(XvfbSession::Options{.sessionBus = true}));
// The browser runtime starts with the system's switches added and a persistent cache. It comes
// second, so it starts on a display that already exists.
[[maybe_unused]] testing::Environment* const g_runtime = testing::AddGlobalTestEnvironment(
    new BrowserEnvironment(/*addSwitches=*/true, /*persistentCache=*/true));

// Page script that runs `steps` (statements using the helpers below, which record into R) and
// then sets window.done.
std::string Probe(const std::string& steps) {
  // Each helper records one string in R under its key: 'read:' plus the body, 'loaded', or
  // 'refused'. settle turns a fetch that hangs past 5000 ms into 'refused' so the probe still
  // finishes. addFrame records nothing and resolves on load or after 3000 ms, so frames show only
  // through their side effects. The record is JSON.stringify(R), which keeps keys in the order the
  // steps set them. For example, the steps "await tryFetch('a', '/x')" with a reply body "hi" give
  // {"a":"read:hi"}.
  return "<!DOCTYPE html><body><script>"
         "var R = {};"
         "function settle(p) { return Promise.race([p, new Promise(function(_, no) {"
         "  setTimeout(function() { no(new Error('timeout')); }, 5000); })]); }"
         "async function tryFetch(key, url, options) {"
         "  try { R[key] = 'read:' + await settle(fetch(url, options).then(r => r.text())); }"
         "  catch (e) { R[key] = 'refused'; } }"
         "function trySyncRequest(key, url) {"
         "  try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send();"
         "    R[key] = 'read:' + x.responseText; } catch (e) { R[key] = 'refused'; } }"
         "function tryImage(key, url) { return new Promise(function(done) {"
         "  var i = new Image(); i.onload = function() { R[key] = 'loaded'; done(); };"
         "  i.onerror = function() { R[key] = 'refused'; done(); }; i.src = url; }); }"
         "function addFrame(url) { var f = document.createElement('iframe'); f.src = url;"
         "  document.body.appendChild(f); return new Promise(function(done) {"
         "  f.onload = done; setTimeout(done, 3000); }); }"
         "(async function() {" + steps + "; window.done = JSON.stringify(R); })();"
         "</script></body>";
}

// Each test gets its own client, HTTP server and temporary folder. SetUp fills the folder with the
// local targets that pages try to reach.
class PageSecurityTest : public testing::Test {
 protected:
  void SetUp() override {
    // A local read that succeeds shows up in a record as 'read:SECRET'.
    files.Write("secret.txt", "SECRET");
    // A 1x1 PNG image.
    files.Write("secret.png", std::string(
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4"
        "\x89\0\0\0\rIDATx\x9c" "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0"
        "IEND\xae" "B`\x82", 70));
    // Shown anywhere, the local page tells the server.
    files.Write("secret.html", "<p>local</p><script>new Image().src = '" +
                                   server.Url("/local-page-ran") + "';</script>");
    // The beacon path is served so that a local page's request gets a reply. Tests count requests
    // here, and any count above zero means secret.html ran.
    server.Serve("/local-page-ran", HtmlReply(""));
  }
  // Runs after every test, including tests that never opened a browser.
  void TearDown() override { CloseBrowser(client); }

  std::string FileUrl(const std::string& name) const { return "file://" + files / name; }

  // Opens `path` and waits for its probe's record.
  std::string RunProbe(const std::string& path) {
    // If the wait times out, the failed expectation is recorded and an empty record is still
    // returned, so the caller's comparison reports the mismatch.
    browser = OpenBrowser(client, server.Url(path));
    std::string record;
    EXPECT_TRUE(PumpUntil([&] {
      // `|| ''` makes an unset window.done read as empty, and value_or("") covers an evaluation
      // that gives no value.
      record = EvalJs(browser, "window.done || ''").value_or("");
      return !record.empty();
    }));
    return record;
  }

  // Counts every request the server logged whose path equals `path` exactly.
  size_t RequestsOf(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : server.Requests()) count += request.path == path;
    return count;
  }

  CefRefPtr<TestClient> client = new TestClient();
  // Set by RunProbe or by the test itself, and used later for EvalJs.
  CefRefPtr<CefBrowser> browser;
  HttpTestServer server;
  TempFolder files;
};

TEST_F(PageSecurityTest, LocalAddressesAreRefusedAndOtherServersStillRead) {
  HttpTestServer other;
  other.Serve("/data", {.headers = {{"Content-Type", "text/plain"}}, .body = "other server"});
  // /navigate is a network page that redirects its own frame to a local file. One request to it
  // shows the frame loaded. The beacon count staying at zero shows the redirect did not run
  // secret.html.
  server.Serve("/navigate", HtmlReply("<script>location.href = '" + FileUrl("secret.html") +
                                 "';</script>"));
  // The frame steps leave no key in R. The resource: URLs aim at the engine's built-in resources.
  // The POST carries a JSON type and a custom header, and the PUT uses a non-GET method, so these
  // test requests beyond plain GETs to the other server.
  server.Serve("/probe", HtmlReply(Probe(
      "await tryFetch('fetchFile', '" + FileUrl("secret.txt") + "');"
      "trySyncRequest('requestFile', '" + FileUrl("secret.txt") + "');"
      "await tryImage('imageFile', '" + FileUrl("secret.png") + "');"
      "await tryFetch('fetchResource', 'resource:///org/webkitgtk/resources/css/gtk-theme.css');"
      "await tryImage('imageResource', 'resource:///org/webkitgtk/resources/images/missingImage');"
      "await addFrame('" + FileUrl("secret.html") + "');"
      "await addFrame('/navigate');"
      "await tryFetch('fetchOther', '" + other.Url("/data") + "');"
      "trySyncRequest('requestOther', '" + other.Url("/data") + "');"
      "await tryFetch('postOther', '" + other.Url("/data") + "', {method: 'POST', "
      "  headers: {'Content-Type': 'application/json', 'X-Custom': '1'}, body: '{}'});"
      "await tryFetch('putOther', '" + other.Url("/data") + "', {method: 'PUT', body: 'x'})")));
  const std::string record = RunProbe("/probe");
  EXPECT_EQ(record,
            "{\"fetchFile\":\"refused\",\"requestFile\":\"refused\",\"imageFile\":\"refused\","
            "\"fetchResource\":\"refused\",\"imageResource\":\"refused\","
            "\"fetchOther\":\"read:other server\",\"requestOther\":\"read:other server\","
            "\"postOther\":\"read:other server\",\"putOther\":\"read:other server\"}");
  EXPECT_EQ(RequestsOf("/navigate"), 1u);

  // The main frame itself.
  ASSERT_TRUE(EvalJs(browser, "location.href = '" + FileUrl("secret.html") + "', 1"));
  // The trailing ", 1" gives each assignment a value, so the ASSERTs pass whether or not
  // navigation starts.
  ASSERT_TRUE(EvalJs(browser, "location.href = '" + FileUrl("secret.txt") + "', 1"));
  // Lets any navigation the assignments started go ahead before the path is checked.
  PumpPending();
  // The main frame still shows /probe, so neither local address replaced it.
  EXPECT_EQ(EvalJs(browser, "location.pathname"), "/probe");
  EXPECT_EQ(RequestsOf("/local-page-ran"), 0u);
}

// The same helpers run from a page that is itself a local file.
TEST_F(PageSecurityTest, LocalPagesStillReadLocalFilesAndOtherServers) {
  HttpTestServer other;
  other.Serve("/data", {.headers = {{"Content-Type", "text/plain"}}, .body = "other server"});
  files.Write("local.html", Probe("await tryFetch('fetchFile', '" + FileUrl("secret.txt") + "');"
                                  "await tryImage('imageFile', '" + FileUrl("secret.png") + "');"
                                  "await tryFetch('fetchOther', '" + other.Url("/data") + "')"));
  // Opened straight from its file URL, because RunProbe only opens server paths.
  browser = OpenBrowser(client, FileUrl("local.html"));
  std::string record;
  // ASSERT, so a timeout stops the test instead of comparing an empty record.
  ASSERT_TRUE(PumpUntil([&] {
    record = EvalJs(browser, "window.done || ''").value_or("");
    return !record.empty();
  }));
  EXPECT_EQ(record, "{\"fetchFile\":\"read:SECRET\",\"imageFile\":\"loaded\","
                    "\"fetchOther\":\"read:other server\"}");
}

TEST_F(PageSecurityTest, NewWindowsForLocalAddressesAreNeverOffered) {
  // The page tries two script-opened local windows (one of them named) and a scripted click on a
  // blank-target link. The link is fixed over the whole view so the real click below lands on it.
  server.Serve("/opener", HtmlReply(
      "<a id='file' href='" + FileUrl("secret.html") + "' target='_blank' style='position:fixed;"
      "left:0;top:0;width:100%;height:100%;display:block'>local</a>"
      "<script>window.open('" + FileUrl("secret.html") + "');"
      "window.open('" + FileUrl("secret.txt") + "', 'named');"
      "document.getElementById('file').click();</script>"));
  server.Serve("/target", HtmlReply("<title>Target</title>"));
  browser = OpenBrowser(client, server.Url("/opener"));
  // Waits for the opener's first load to end, by which time its inline script has run.
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds >= 1; }));
  // The renderer's pid, taken from the test module's rendererPid. Comparing it again later shows
  // that the web process was not replaced.
  const std::string pid = EvalJs(browser, "String(rendererPid())").value_or("");
  ASSERT_FALSE(pid.empty());
  // A real click on the blank-target link too.
  auto [x, y] = ViewCenter(browser);
  ASSERT_TRUE(XdotoolPumping({"mousemove", std::to_string(x), std::to_string(y)}));
  ASSERT_TRUE(XdotoolPumping({"click", "1"}));
  // A window for a network address still loads into the main frame, after the refused ones.
  ASSERT_TRUE(EvalJs(browser, "window.open('/target'), 1"));
  ASSERT_TRUE(PumpUntil([&] { return !client->titles.empty() && client->titles.back() == "Target"; }));
  // Only the network window was offered as a popup. None of the local attempts, neither scripted
  // nor clicked, produced one.
  ASSERT_EQ(client->popups.size(), 1u);
  EXPECT_EQ(client->popups[0].url, server.Url("/target"));
  EXPECT_EQ(RequestsOf("/opener"), 1u);  // never reloaded: its web process never went down
  EXPECT_EQ(EvalJs(browser, "String(rendererPid())"), pid);
  EXPECT_EQ(RequestsOf("/local-page-ran"), 0u);
}

TEST_F(PageSecurityTest, AnExtensionsHiddenCallerServesItsDeclaredNamesOnly) {
  server.Serve("/page", HtmlReply("<p>page</p>"));
  browser = OpenBrowser(client, server.Url("/page"));
  ASSERT_TRUE(PumpUntil([&] { return client->loadEnds >= 1; }));
  // The caller's name is in the source text of any function that declares a native function.
  const std::string caller = "eval(ext.twice.toString().match(/__vemloNative\\w+/)[0])";
  // 'twice' is declared in the extension, so the handler runs and 4 * 2 gives 8.
  EXPECT_EQ(EvalJs(browser, caller + "('twice', null, 4)"), "8");
  // The handler knows toText and ownName, but the extension never declares them, so the caller
  // gives undefined for both.
  EXPECT_EQ(EvalJs(browser, "String(" + caller + "('toText', null, 'x'))"), "undefined");
  EXPECT_EQ(EvalJs(browser, "String(" + caller + "('ownName', null))"), "undefined");
}

}  // namespace
}  // namespace vemlo::test
