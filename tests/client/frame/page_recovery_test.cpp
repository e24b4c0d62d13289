// The client program when its page does not come: a server that never answers, a server that
// is not up yet, a port the engine refuses, the user's reload; what the log says of it.
#include <atomic>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/client/frame/client_harness.h"

using namespace std::chrono_literals;
using vemlo::test::ClientHarness;
using vemlo::test::HttpTestServer;
using vemlo::test::PressKeys;
using vemlo::test::RecordedRequest;
using vemlo::test::RefusingPort;
using vemlo::test::ScriptedReply;
using vemlo::test::WaitUntil;

namespace {

constexpr unsigned kPageColour = 0x22AA44;
const char* kLoginPage =
    "<!DOCTYPE html><title>Login</title><body style='margin:0;background:#22aa44'>"
    "<p>Login page</p></body>";

ScriptedReply Page() {
  return {.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
          .body = kLoginPage};
}

// The error page's text for `url` with the code `code`, the engine's text being anything.
std::regex ErrorPage(const std::string& url, int code) {
  const std::string quoted = std::regex_replace(url, std::regex(R"([.?/:])"), R"(\$&)");
  return std::regex("Failed to load URL " + quoted + " with error .+ \\(" +
                    std::to_string(code) + "\\)\\.");
}

// Options for a client whose load limit and first retry pause are short (or long).
ClientHarness::Options Limits(const std::string& loadLimitMs, const std::string& firstPauseMs) {
  ClientHarness::Options options;
  options.environment = {"VEMLO_LOAD_LIMIT_MS=" + loadLimitMs,
                         "VEMLO_RETRY_PAUSE_MS=" + firstPauseMs};
  return options;
}

class PageRecovery : public testing::Test {
 protected:
  // Starts the client on `loginUrl` and waits for its frame.
  void StartWith(ClientHarness& client, const std::string& loginUrl) {
    client.Folder().Write("pelo.ini", "[System]\nloginurl=" + loginUrl + "\n");
    ASSERT_TRUE(client.Start());
    frame = client.WaitForFrame();
    ASSERT_NE(frame, 0u) << "no frame window";
  }

  bool WaitForErrorPage(ClientHarness& client, const std::string& url, int code) {
    // The log line comes with the error page; reading the page's text takes a while.
    EXPECT_TRUE(client.WaitForLogLine("load-error", "code=" + std::to_string(code)));
    EXPECT_TRUE(client.WaitForPixel(960, 600, 0xFFFFFF));
    std::string text;
    const bool shown = WaitUntil([&] {
      text = client.PageText(960, 600);
      return std::regex_search(text, ErrorPage(url, code));
    });
    if (!shown) ADD_FAILURE() << "page text: " << text;
    return shown;
  }

  unsigned long frame = 0;
};

TEST_F(PageRecovery, ASilentServerGivesTheErrorPageAtTheLimitThenThePageOnceItAnswers) {
  ClientHarness client(Limits("3000", "500"));
  auto answer = std::make_shared<std::promise<void>>();
  std::shared_future<void> answered = answer->get_future().share();
  client.Server().Serve("/login.html", [answered](const RecordedRequest&) {
    answered.wait();  // accepted, and not a byte of answer until the test says so
    return Page();
  });
  struct Answer {
    std::shared_ptr<std::promise<void>> promise;
    bool given = false;
    void Give() {
      if (!given) promise->set_value();
      given = true;
    }
    ~Answer() { Give(); }
  } release{answer};
  const std::string url = client.Server().Url("/login.html");
  StartWith(client, url);
  ASSERT_TRUE(WaitForErrorPage(client, url, -7));
  EXPECT_TRUE(client.WaitForLogLine("load-error", "code=-7"));
  EXPECT_TRUE(client.WaitForLogLine("load-retry", "attempt=1"));

  release.Give();
  EXPECT_TRUE(client.WaitForPixel(960, 600, kPageColour)) << "the page never came";
  EXPECT_TRUE(client.WaitForLogLine("load-recovered", "address=" + url));
  EXPECT_FALSE(client.WaitForExit(100ms).has_value());
}

TEST_F(PageRecovery, AServerThatComesUpLaterIsFoundWithoutInput) {
  ClientHarness client(Limits("30000", "500"));
  auto refusing = std::make_unique<RefusingPort>();
  const int port = refusing->Port();
  const std::string url = refusing->Url("/login.html");
  StartWith(client, url);
  ASSERT_TRUE(WaitForErrorPage(client, url, -102));
  EXPECT_TRUE(client.WaitForLogLine("load-error", "address=" + url + " code=-102"));

  refusing.reset();
  HttpTestServer late(HttpTestServer::Transport::kPlain, port);
  late.Serve("/login.html", Page());
  EXPECT_TRUE(client.WaitForPixel(960, 600, kPageColour, 30s)) << "the page never came";
  EXPECT_TRUE(late.WaitForRequests(1));
  EXPECT_TRUE(client.WaitForLogLine("load-recovered"));
}

TEST_F(PageRecovery, APageCutShortIsRetriedUntilItComesWhole) {
  ClientHarness client(Limits("30000", "500"));
  std::atomic<int> served{0};
  client.Server().Serve("/login.html", [&served](const RecordedRequest&) {
    ScriptedReply reply = Page();
    reply.body += std::string(100000, ' ');
    if (served++ == 0) reply.cutAfter = 60;  // the first answer stops after 60 bytes
    return reply;
  });
  const std::string url = client.Server().Url("/login.html");
  StartWith(client, url);
  EXPECT_TRUE(client.WaitForLogLine("load-error", "address=" + url + " code=-100"));
  EXPECT_TRUE(client.WaitForPixel(960, 600, kPageColour, 30s)) << "the page never came";
  EXPECT_TRUE(client.WaitForLogLine("load-recovered"));
}

struct ReloadKey {
  const char* name;
  const char* keys;
};

void PrintTo(const ReloadKey& key, std::ostream* out) { *out << key.name; }

class ReloadOnTheErrorPage : public PageRecovery, public testing::WithParamInterface<ReloadKey> {};

TEST_P(ReloadOnTheErrorPage, LoadsTheFailedAddressAgain) {
  // The first retry would come only after ten minutes: the key alone brings the page.
  ClientHarness client(Limits("30000", "600000"));
  auto refusing = std::make_unique<RefusingPort>();
  const int port = refusing->Port();
  const std::string url = refusing->Url("/login.html");
  StartWith(client, url);
  ASSERT_TRUE(WaitForErrorPage(client, url, -102));

  refusing.reset();
  HttpTestServer late(HttpTestServer::Transport::kPlain, port);
  late.Serve("/login.html", Page());
  ASSERT_TRUE(PressKeys(frame, GetParam().keys));
  EXPECT_TRUE(client.WaitForPixel(960, 600, kPageColour)) << "the key did not reload";
  EXPECT_EQ(late.RequestCount(), 1u);
  EXPECT_TRUE(client.WaitForLogLine("reload", "address=" + url));

  // On a page that loaded, the key loads it again.
  ASSERT_TRUE(PressKeys(frame, GetParam().keys));
  EXPECT_TRUE(late.WaitForRequests(2));
}

INSTANTIATE_TEST_SUITE_P(Keys, ReloadOnTheErrorPage,
                         testing::Values(ReloadKey{"F5", "F5"}, ReloadKey{"CtrlR", "ctrl+r"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageRecovery, APortTheEngineRefusesShowsTheErrorPage) {
  ClientHarness client(Limits("30000", "500"));
  const std::string url = "http://127.0.0.1:9/";
  StartWith(client, url);
  ASSERT_TRUE(WaitForErrorPage(client, url, -312));
  EXPECT_TRUE(client.WaitForLogLine("load-error", "address=" + url + " code=-312"));
  // Not a failure of the way to a server: nothing is tried again by itself.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(client.Output().find("load-retry"), std::string::npos);
}

TEST_F(PageRecovery, TheLoginAddressIsLoggedWithoutItsQuery) {
  ClientHarness client(Limits("30000", "600000"));
  RefusingPort refusing;
  const std::string url = refusing.Url("/login.html");
  StartWith(client, url + "?token=secret");
  EXPECT_TRUE(client.WaitForLogLine("load-error", "address=" + url + " code=-102"));
  EXPECT_EQ(client.Output().find("secret"), std::string::npos);
}

}  // namespace
