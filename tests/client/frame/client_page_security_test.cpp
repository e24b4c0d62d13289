// What pages may do in the real client: a page from the network reaches no local file by any
// path but still reads other servers; the native functions exist only in documents of the
// login page's site (and of the configured trustedorigins); a new window for a local file
// changes nothing and never sets off a reload loop.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/client/frame/client_harness.h"

using namespace std::chrono_literals;
using vemlo::test::ClickAt;
using vemlo::test::ClientHarness;
using vemlo::test::HttpTestServer;
using vemlo::test::ReadWholeFile;
using vemlo::test::ScriptedReply;
using vemlo::test::WaitUntil;

namespace {

// Uses the same headers as ServePage; no-store makes every load reach the server, which the
// request counts below depend on.
ScriptedReply Html(const std::string& body) {
  return {.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
          .body = body};
}

class ClientPageSecurity : public testing::Test {
 protected:
  // SetUp runs after the fixture is built and before the test body calls Start, so both files
  // exist before the client launches.
  void SetUp() override {
    client.Folder().Write("secret.txt", "SECRET");
    // Shown anywhere, the local page tells the server.
    client.Folder().Write("secret.html", "<p>local</p><script>" + ReportScript() +
                                             "report('localPageRan', 1);</script>");
  }

  // report(key, value): an image request to the client's server, from any origin.
  std::string ReportScript() {
    // An image load needs no CORS permission, so frames of any origin, or the local page, can
    // report; PageReports decodes the value.
    return "function report(key, value) { new Image().src = '" + client.Server().Url("/report") +
           "?' + key + '=' + encodeURIComponent(String(value)); }";
  }

  // Writes pelo.ini and starts the client on the server's `path`.
  void Start(const std::string& path, const std::string& trustedOrigins = "") {
    // Writes pelo.ini itself instead of using ConfigureLoginPath so that it can add
    // trustedorigins, which is empty by default.
    client.Folder().Write("pelo.ini", "[System]\nloginurl=" + client.Server().Url(path) +
                                          "\ntrustedorigins=" + trustedOrigins + "\n");
    ASSERT_TRUE(client.Start());
    ASSERT_NE(client.WaitForFrame(), 0u);
  }

  std::string FileUrl(const std::string& name) const { return "file://" + client.Folder() / name; }

  std::map<std::string, std::string> Reports() { return client.PageReports(); }

  bool WaitForReport(const std::string& key) {
    // A key appears at most once in the map, so this holds as soon as the key has been reported;
    // 30 s allows for the page's own timeouts.
    return WaitUntil([&] { return Reports().count(key) == 1; }, 30s);
  }

  std::string ClientLog() const {
    std::string log;
    ReadWholeFile(client.Folder() / "client.log", log);
    return log;
  }

  ClientHarness client;
};

// The page tries to read secret.txt by fetch, by a synchronous request and as an image, loads
// secret.html in a frame directly and through /navigate, reads another server twice, then
// navigates itself to secret.html; "stayed" is sent a second later from whatever page is showing
// then.
TEST_F(ClientPageSecurity, LocalFilesStayOutOfReachAndOtherServersStillRead) {
  HttpTestServer other;
  other.Serve("/data", {.headers = {{"Content-Type", "text/plain"}}, .body = "other server"});
  client.Server().Serve("/navigate", Html("<script>location.href = '" + FileUrl("secret.html") +
                                          "';</script>"));
  const std::string secret = FileUrl("secret.txt");
  // settle rejects after 5 s, so a fetch that never settles is reported as refused instead of
  // stalling the sequence; addFrame goes on after a load or after 3 s.
  client.Server().Serve("/login.html", Html(
      "<body><script>" + ReportScript() +
      "function settle(p) { return Promise.race([p, new Promise(function(_, no) {"
      "  setTimeout(function() { no(new Error('timeout')); }, 5000); })]); }"
      "async function tryFetch(key, url) {"
      "  try { report(key, 'read:' + await settle(fetch(url).then(r => r.text()))); }"
      "  catch (e) { report(key, 'refused'); } }"
      "function trySyncRequest(key, url) {"
      "  try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send();"
      "    report(key, 'read:' + x.responseText); } catch (e) { report(key, 'refused'); } }"
      "function tryImage(key, url) { return new Promise(function(done) {"
      "  var i = new Image(); i.onload = function() { report(key, 'loaded'); done(); };"
      "  i.onerror = function() { report(key, 'refused'); done(); }; i.src = url; }); }"
      "function addFrame(url) { var f = document.createElement('iframe'); f.src = url;"
      "  document.body.appendChild(f); return new Promise(function(done) {"
      "  f.onload = done; setTimeout(done, 3000); }); }"
      "(async function() {"
      "  await tryFetch('fetchFile', '" + secret + "');"
      "  trySyncRequest('requestFile', '" + secret + "');"
      "  await tryImage('imageFile', '" + secret + "');"
      "  await addFrame('" + FileUrl("secret.html") + "');"
      "  await addFrame('/navigate');"
      "  await tryFetch('fetchOther', '" + other.Url("/data") + "');"
      "  trySyncRequest('requestOther', '" + other.Url("/data") + "');"
      "  location.href = '" + FileUrl("secret.html") + "';"
      "  setTimeout(function() { report('stayed', location.pathname); }, 1000);"
      "})();</script></body>"));
  Start("/login.html");
  // Only "stayed", the last step, is awaited, so every earlier report has already been requested.
  ASSERT_TRUE(WaitForReport("stayed")) << "the page did not finish";
  auto reports = Reports();
  EXPECT_EQ(reports["fetchFile"], "refused");
  EXPECT_EQ(reports["requestFile"], "refused");
  EXPECT_EQ(reports["imageFile"], "refused");
  EXPECT_EQ(reports["fetchOther"], "read:other server");
  EXPECT_EQ(reports["requestOther"], "read:other server");
  // "/login.html" means the navigation to the local file did not replace the page.
  EXPECT_EQ(reports["stayed"], "/login.html");
  // No localPageRan means secret.html's script ran in no frame, redirect or navigation.
  EXPECT_EQ(reports.count("localPageRan"), 0u);
  // One request, from the frame; a reload would make it two.
  EXPECT_EQ(client.PathRequestCount("/navigate"), 1u);
}

// One trust setting, and the typeof getMac that the localhost frame must report under it.
struct TrustCase {
  const char* name;
  const char* trustedOrigins;
  const char* otherSiteChild;  // typeof getMac in the child frame from "localhost"
  friend void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }
};

class ClientPageTrust : public ClientPageSecurity, public testing::WithParamInterface<TrustCase> {};

TEST_P(ClientPageTrust, FunctionsOnlyInDocumentsOfTrustedOrigins) {
  // The same child page from a second server on 127.0.0.1 (the login page's site, another
  // origin) and from this server under the name "localhost" (another site).
  HttpTestServer sameSite;
  // The child reports under a name picked by its host name; if test.myfunc is missing or its
  // source names no __vemloNative function, the script throws before the Caller report and the
  // wait for that report fails.
  const std::string child =
      "<script>" + ReportScript() +
      "var frameName = location.hostname === 'localhost' ? 'otherSite' : 'sameSite';"
      "report(frameName, typeof getMac);"
      // The extension's hidden caller, named in its function's source text, gives nothing.
      "var caller = eval(test.myfunc.toString().match(/__vemloNative\\w+/)[0]);"
      "report(frameName + 'Caller', typeof caller('getMac', null));"
      "</script>";
  sameSite.Serve("/child.html", Html(child));
  client.Server().Serve("/child.html", Html(child));
  const std::string otherSite =
      "http://localhost:" + std::to_string(client.Server().Port()) + "/child.html";
  client.Server().Serve("/login.html", Html(
      "<body><script>" + ReportScript() + "report('login', typeof getMac);</script>"
      "<iframe src='" + sameSite.Url("/child.html") + "'></iframe>"
      "<iframe src='" + otherSite + "'></iframe></body>"));
  Start("/login.html", GetParam().trustedOrigins);
  // Each Caller report is its child's last, so the typeof report before it has already been
  // requested.
  ASSERT_TRUE(WaitForReport("sameSiteCaller") && WaitForReport("otherSiteCaller"))
      << "the frames did not report";
  auto reports = Reports();
  EXPECT_EQ(reports["login"], "function");
  EXPECT_EQ(reports["sameSite"], "function");
  EXPECT_EQ(reports["otherSite"], GetParam().otherSiteChild);
  EXPECT_EQ(reports["sameSiteCaller"], "undefined");
  EXPECT_EQ(reports["otherSiteCaller"], "undefined");
  // The withheld line must appear in the log exactly when the localhost child lacks getMac.
  const bool withheld = std::string(GetParam().otherSiteChild) == "undefined";
  EXPECT_EQ(ClientLog().find("page-functions-withheld: origin=http://localhost:" +
                             std::to_string(client.Server().Port())) != std::string::npos,
            withheld)
      << ClientLog();
}

// Empty trustedorigins leaves only the login page's site; "*" and the localhost host patterns both
// expect getMac in the localhost frame.
INSTANTIATE_TEST_SUITE_P(
    Settings, ClientPageTrust,
    testing::Values(TrustCase{"LoginSiteOnly", "", "undefined"},
                    TrustCase{"EveryOrigin", "*", "function"},
                    TrustCase{"SitePattern", "https://*.localhost http://*.localhost", "function"}),
    [](const auto& info) { return std::string(info.param.name); });

// The opener asks three times for a new window on a local file: an unnamed window.open, a named
// window.open and a scripted click on a blank-target link. A real click follows, and a key press
// then opens a page of the opener's own server.
TEST_F(ClientPageSecurity, NewWindowsForLocalFilesChangeNothing) {
  client.Server().Serve("/target.html", Html("<script>" + ReportScript() +
                                             "report('target', 1);</script>"));
  // The link covers the whole viewport, so the click at (960, 600) on the default 1920x1080 screen
  // lands on it.
  client.Server().Serve("/opener.html", Html(
      "<body style='margin:0'><a id='file' href='" + FileUrl("secret.html") + "' target='_blank' "
      "style='position:fixed;left:0;top:0;width:100%;height:100%;display:block'>local</a>"
      "<script>" + ReportScript() +
      "window.open('" + FileUrl("secret.html") + "');"
      "window.open('" + FileUrl("secret.txt") + "', 'named');"
      "document.getElementById('file').click();"
      "document.addEventListener('keydown', function(e) {"
      "  if (e.key === '1') { report('alive', location.pathname); window.open('/target.html'); }"
      "});"
      "report('opened', 1);</script></body>"));
  Start("/opener.html");
  ASSERT_TRUE(WaitForReport("opened"));
  // The web process before the local-file windows; the same pid at the end shows it was not
  // replaced.
  const pid_t web = client.WebProcess();
  ASSERT_NE(web, 0);
  ClickAt(960, 600);  // a real click on the blank-target link
  // Then a key: the page is still there and asks for a window of its own server.
  ASSERT_TRUE(vemlo::test::Xdotool({"key", "1"}));
  // A window for a network address must still open after the local-file attempts.
  ASSERT_TRUE(WaitForReport("target")) << "the window for a network address did not load";
  auto reports = Reports();
  EXPECT_EQ(reports["alive"], "/opener.html");
  EXPECT_EQ(reports.count("localPageRan"), 0u);
  EXPECT_EQ(client.PathRequestCount("/opener.html"), 1u);  // never reloaded
  EXPECT_EQ(client.WebProcess(), web);
}

}  // namespace
