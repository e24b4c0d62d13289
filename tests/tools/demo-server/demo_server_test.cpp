// vemlo-demo-server started as a child process on a free port, spoken to over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "shared/http_client.h"
#include "shared/version_check.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::ChildProcess;
using vemlo::test::TempFolder;

// The demo server on port 0 (a free one); the port is read from its first line of output.
class DemoServer {
 public:
  // Polls the log every 10 ms for up to 20 seconds; if the "serving" line never appears, the port
  // stays 0, which each test checks first.
  DemoServer(const TempFolder& temp, std::vector<std::string> args)
      : m_log(temp / "server.log"), m_child(Argv(std::move(args)), {}, m_log) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The first capture group is the port the server actually bound.
    const std::regex serving(R"(serving .* on http://127\.0\.0\.1:(\d+)/)");
    while (m_port == 0 && std::chrono::steady_clock::now() < limit) {
      std::string log;
      std::smatch match;
      // The whole log is read again on each pass, so a line written in pieces is matched once it
      // is complete.
      if (vemlo::test::ReadWholeFile(m_log, log) && std::regex_search(log, match, serving))
        m_port = std::stoi(match[1]);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  int Port() const { return m_port; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  static std::vector<std::string> Argv(std::vector<std::string> args) {
    // The server path and "--port 0" go in front of the caller's arguments, so later options come
    // after them.
    args.insert(args.begin(), {VEMLO_DEMO_SERVER, "--port", "0"});
    return args;
  }

  std::string m_log;
  ChildProcess m_child;
  int m_port = 0;
};

std::u16string VersionCheck(const DemoServer& server, const std::string& loginPath) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  const std::string login = server.Url(loginPath);
  // Copying char by char into the u16string is enough here because the URL is plain ASCII.
  return CHttpClient().HttpPost(CheckVersionUrl(std::u16string(login.begin(), login.end())));
}

TEST(DemoServerTest, ServesTheSiteAndSaysNoUpdateByDefault) {
  TempFolder temp;
  DemoServer server(temp, {});
  ASSERT_NE(server.Port(), 0);

  httplib::Client client("127.0.0.1", server.Port());
  auto page = client.Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::string expected;
  ASSERT_TRUE(vemlo::test::ReadWholeFile(std::string(VEMLO_DEMO_SITE_DIR) + "/index.html", expected));
  EXPECT_EQ(page->body, expected);

  // A path that climbs above the site folder must not be served.
  auto outside = client.Get("/../CMakeLists.txt");
  ASSERT_TRUE(outside);
  EXPECT_NE(outside->status, 200);

  for (const char* login : {"/index.html", "/app/login.html"}) {
    SCOPED_TRACE(login);
    const std::u16string reply = VersionCheck(server, login);
    // The default reply names the demo version with an empty file list, so no update is due.
    const std::string json = std::string(R"({"version":")") + VEMLO_DEMO_VERSION + R"(","upFiles":[]})";
    EXPECT_EQ(reply, std::u16string(json.begin(), json.end()));
    EXPECT_FALSE(IsUpdateDue(reply, VEMLO_DEMO_VERSION));
  }
}

TEST(DemoServerTest, AnswersWithTheReplyFileReadAnewEachTime) {
  TempFolder temp;
  temp.MakeFolder("site");
  temp.Write("site/index.html", "<html>site</html>");
  temp.Write("site/reply.json", R"({"version":"9.9.9.9","upFiles":[{"name":"a","url":"http://x/a"}]})");
  DemoServer server(temp, {"--root", temp / "site", "--reply", "reply.json"});
  ASSERT_NE(server.Port(), 0);

  EXPECT_TRUE(IsUpdateDue(VersionCheck(server, "/index.html"), "1.0.0.0"));
  // Each rewrite of the reply file between requests shows that the file is read again for each
  // request.
  temp.Write("site/reply.json", R"({"version":"1.0.0.0","upFiles":[]})");
  EXPECT_FALSE(IsUpdateDue(VersionCheck(server, "/index.html"), "1.0.0.0"));
  // Version "2" with one empty entry must still be accepted as a file list.
  temp.Write("site/reply.json", R"({"version":"2","upFiles":[{}]})");
  std::vector<UpdateFileInfo> files;
  EXPECT_TRUE(ReadUpdateFileList(VersionCheck(server, "/index.html"), files));

  httplib::Client client("127.0.0.1", server.Port());
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<html>site</html>");
}

TEST(DemoServerTest, RefusesABadCommandLine) {
  TempFolder temp;
  // Each case pairs arguments with the expected exit code: 2 for a malformed option, 1 for a root
  // folder that does not exist.
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"--port"}, 2},
      {{"--port", "x"}, 2},
      {{"--port", "70000"}, 2},
      {{"--colour", "red"}, 2},
      {{"--root", temp / "absent"}, 1},
  };
  for (const auto& [args, code] : cases) {
    std::vector<std::string> argv = {VEMLO_DEMO_SERVER};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv);
    // The first argument is printed to show which case failed.
    EXPECT_EQ(child.Wait(), std::optional<int>(code)) << args[0];
  }
}

}  // namespace
