// CHttpClient::HttpPost against real servers on 127.0.0.1.
#include "shared/http_client.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/http_test_server.h"

namespace {

using vemlo::test::HttpTestServer;
using vemlo::test::RawHttpCapture;
using vemlo::test::RefusingPort;
using vemlo::test::ScriptedReply;
using Framing = ScriptedReply::Framing;

constexpr size_t kMaxReplyBody = 102399;  // the 102,400-byte reply buffer less its terminator

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxies from the environment would take requests for 127.0.0.1 elsewhere.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    // The reply is decoded in the locale's character set, so each test starts from a known UTF-8
    // locale and stops at once on a system that lacks it.
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  }
  // This puts back "C", the locale every C program starts in, since
  // DecodesTheReplyInTheLocaleCharacterSet switches locales from case to case.
  void TearDown() override { setlocale(LC_ALL, "C"); }

  // A fresh client for each call, so no post data or state carries over from another call.
  static std::u16string Post(const std::string& url) { return CHttpClient().HttpPost(url); }
};

// Splits the raw request into its request line, its header lines and its body.
struct RawRequest {
  std::string requestLine;
  std::vector<std::string> headerLines;
  std::string body;

  // Without the blank line that ends the head, all three fields stay empty. Otherwise the first
  // line becomes requestLine and the lines after it, up to the blank one, become header lines.
  explicit RawRequest(const std::string& bytes) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) return;
    body = bytes.substr(headEnd + 4);
    size_t pos = 0;
    while (pos <= headEnd) {
      const size_t end = bytes.find("\r\n", pos);
      std::string line = bytes.substr(pos, end - pos);
      if (pos == 0) requestLine = line;
      else headerLines.push_back(line);
      pos = end + 2;
    }
  }
  // The comparison ignores case and covers the name plus its colon. So "Host" matches "host: x"
  // but not "Hostname: x".
  std::vector<std::string> LinesNamed(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& line : headerLines)
      if (strncasecmp(line.c_str(), (name + ":").c_str(), name.size() + 1) == 0)
        found.push_back(line);
    return found;
  }
};

// With no post data, the body is a single zero byte, the terminator, and Content-Length is 1.
TEST_F(HttpClientTest, SendsOneZeroByteWithTheFixedHeadersInOrder) {
  RawHttpCapture capture("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");

  EXPECT_EQ(Post(capture.Url("/a/b")), u"hello");

  const RawRequest request(capture.Request());
  EXPECT_EQ(request.requestLine, "POST /a/b HTTP/1.1");
  EXPECT_EQ(request.body, std::string(1, '\0'));
  EXPECT_EQ(request.LinesNamed("Content-Length"), std::vector<std::string>{"Content-Length: 1"});
  EXPECT_EQ(request.LinesNamed("Host"),
            std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(capture.Port())});
  // The content type given with the send takes the place of the one added first: one line.
  EXPECT_EQ(request.LinesNamed("Content-Type"),
            std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_TRUE(request.LinesNamed("User-Agent").empty());
  EXPECT_TRUE(request.LinesNamed("Expect").empty());

  std::vector<std::string> fixed;
  // rfind(prefix, 0) == 0 tests whether the line starts with the prefix, with case counted, unlike
  // LinesNamed. This collects the fixed headers in the order they were sent.
  for (const auto& line : request.headerLines)
    for (const char* name : {"Content-Type", "Connection", "Cache-Control", "Accept-Language", "Accept"})
      if (line.rfind(std::string(name) + ":", 0) == 0) fixed.push_back(line);
  EXPECT_EQ(fixed, (std::vector<std::string>{
                       "Content-Type: application/x-www-form-urlencoded",
                       "Connection: keep-alive",
                       "Cache-Control: max-age=0",
                       "Accept-Language: zh-CN,zh;q=0.8",
                       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                   }));
}

// In UTF-8 the two non-ASCII characters take 2 and 3 bytes. So "a=" (2) + 2 + "&b=" (3) + 3 = 10
// bytes, and the trailing zero makes Content-Length 11.
TEST_F(HttpClientTest, FormDataTravelsAsUtf8WithItsTerminator) {
  HttpTestServer server;
  server.Serve("/form", {.body = "ok"});
  CHttpClient client;
  client.m_strPostData = u"a=\u00e9&b=\u65e5";

  EXPECT_EQ(client.HttpPost(server.Url("/form")), u"ok");

  ASSERT_EQ(server.RequestCount(), 1u);
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, std::string("a=\xC3\xA9&b=\xE6\x97\xA5") + '\0');
  EXPECT_EQ(request.Header("Content-Length"), "11");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// The query string stays part of the request target.
TEST_F(HttpClientTest, UsesThePortAndPathOfTheUrl) {
  HttpTestServer server;
  server.Serve("/a/b", {.body = "deep"});

  EXPECT_EQ(Post(server.Url("/a/b?x=1")), u"deep");

  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/a/b?x=1");
}

// The raw space makes the second call fail before anything is sent, so the server still counts
// only the first request.
TEST_F(HttpClientTest, SendsUtf8InTheUrlPercentEncoded) {
  HttpTestServer server;
  server.Serve("/d\xC3\xA9j\xC3\xA0", {.body = "found"});

  EXPECT_EQ(Post(server.Url("/d\xC3\xA9j\xC3\xA0")), u"found");
  EXPECT_EQ(Post(server.Url("/a b")), u"");

  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].path, "/d\xC3\xA9j\xC3\xA0");
}

TEST_F(HttpClientTest, DecodesTheReplyInTheLocaleCharacterSet) {
  struct Case {
    const char* locale;
    std::string body;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", "plain text", u"plain text"},
      {"C.UTF-8", std::string("ab\0cd", 5), u"ab"},  // cut at the first zero byte
      {"C.UTF-8", std::string(1, '\0') + "after", u""},
      {"C.UTF-8", "", u""},
      {"C.UTF-8", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       u"caf\u00e9 \u65e5\u672c \U0001F600"},
      {"C.UTF-8", "a\xFF" "b\xC3", u"a\uFFFDb\uFFFD"},  // not UTF-8: replaced, the rest intact
      // ASCII locale: what it lacks comes back as "?".
      {"C", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC!", u"caf? ?" u"?!"},
      {"C", "a\xFF" "b", u"a?b"},
  };
  HttpTestServer server;
  // Serving the same path again replaces its reply, so one server covers every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " " << testing::PrintToString(c.body));
    ASSERT_NE(setlocale(LC_ALL, c.locale), nullptr);
    server.Serve("/reply", {.body = c.body});
    EXPECT_EQ(Post(server.Url("/reply")), c.expected);
  }
}

// The status code is ignored, and the body comes back just as it does for 200.
TEST_F(HttpClientTest, ReturnsTheBodyWhateverTheStatus) {
  HttpTestServer server;
  for (int status : {404, 500, 403, 201}) {
    SCOPED_TRACE(status);
    const std::string html = "<html><body>status " + std::to_string(status) + "</body></html>";
    server.Serve("/status", {.status = status, .headers = {{"Content-Type", "text/html"}}, .body = html});
    EXPECT_EQ(Post(server.Url("/status")), std::u16string(html.begin(), html.end()));
  }
}

// A 3xx reply is returned as it is. Every recorded request goes to /moved, none to the Location
// target.
TEST_F(HttpClientTest, DoesNotFollowRedirects) {
  HttpTestServer server;
  server.Serve("/elsewhere", {.body = "followed"});
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    server.Serve("/moved", {.status = status,
                            .headers = {{"Location", server.Url("/elsewhere")}},
                            .body = "moved away"});
    EXPECT_EQ(Post(server.Url("/moved")), u"moved away");
  }
  for (const auto& request : server.Requests()) EXPECT_EQ(request.path, "/moved");
}

// The 50,000-byte body is well under the reply limit and must arrive whole under each of the three
// framings.
TEST_F(HttpClientTest, ReadsEveryFraming) {
  HttpTestServer server;
  const std::string body(50000, 'z');
  for (Framing framing : {Framing::kContentLength, Framing::kChunked, Framing::kUntilClose}) {
    SCOPED_TRACE(static_cast<int>(framing));
    server.Serve("/framed", {.body = body, .framing = framing});
    EXPECT_EQ(Post(server.Url("/framed")), std::u16string(body.size(), u'z'));
  }
}

// A body must fit the reply buffer with its terminating zero; anything larger fails the whole
// exchange, so that no cut-off reply is ever read.
TEST_F(HttpClientTest, BoundsTheReply) {
  HttpTestServer server;
  for (Framing framing : {Framing::kContentLength, Framing::kChunked, Framing::kUntilClose}) {
    SCOPED_TRACE(static_cast<int>(framing));
    // A body of exactly 102,399 bytes still fits with its terminator; one byte more fails with
    // empty text.
    server.Serve("/fits", {.body = std::string(kMaxReplyBody, 'a'), .framing = framing});
    EXPECT_EQ(Post(server.Url("/fits")).size(), kMaxReplyBody);

    server.Serve("/too-big", {.body = std::string(kMaxReplyBody + 1, 'a'), .framing = framing});
    EXPECT_EQ(Post(server.Url("/too-big")), u"");

    // A zero byte early on does not make a larger body acceptable.
    server.Serve("/zero-then-big",
                 {.body = "x" + std::string(1, '\0') + std::string(kMaxReplyBody, 'a'), .framing = framing});
    // This body is 102,401 bytes long. As text it would read as "x", yet it still fails because
    // its size is over the limit.
    EXPECT_EQ(Post(server.Url("/zero-then-big")), u"");

    // The server never ends this body. The call must return empty text rather than keep reading.
    server.Serve("/endless", {.body = "{", .framing = framing, .endless = true});
    EXPECT_EQ(Post(server.Url("/endless")), u"");
  }
}

// None of these addresses may reach the test server. Port 99999 is outside the 0 to 65535 range of
// TCP ports.
TEST_F(HttpClientTest, FailsQuietlyWithEmptyText) {
  HttpTestServer server;
  server.Serve("/x", {.body = "reached"});
  const int port = server.Port();
  RefusingPort refusing;
  const std::vector<std::string> urls = {
      "",
      refusing.Url("/x"),
      "not a url",
      "127.0.0.1:" + std::to_string(port) + "/x",    // no scheme: nothing is guessed
      "ftp://127.0.0.1:" + std::to_string(port) + "/x",  // only http and https are spoken
      "file:///etc/hostname",
      "http://",
      "http://127.0.0.1:99999/x",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Post(url), u"");
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

// The request must have arrived, so the empty result comes from the missing reply and not from a
// failed connection.
TEST_F(HttpClientTest, FailsWhenTheServerHangsUpWithoutReply) {
  RawHttpCapture capture("");  // reads the request, then closes without a word
  EXPECT_EQ(Post(capture.Url("/x")), u"");
  EXPECT_FALSE(capture.Request().empty());
}

// The plain capture server answers in clear text, so the TLS exchange fails. What it captured
// shows the client opened with a TLS record, whose version byte starts with 3.
TEST_F(HttpClientTest, HttpsSpeaksTls) {
  RawHttpCapture capture("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nno");
  const std::string url = "https://127.0.0.1:" + std::to_string(capture.Port()) + "/x";

  EXPECT_EQ(Post(url), u"");

  const std::string hello = capture.Request();
  ASSERT_GE(hello.size(), 3u);
  EXPECT_EQ(hello[0], '\x16');  // TLS handshake record
  EXPECT_EQ(hello[1], '\x03');
}

// The self-signed certificate is rejected during the handshake, before any HTTP request is sent,
// so the server counts none.
TEST_F(HttpClientTest, HttpsRefusesAnUntrustedCertificate) {
  HttpTestServer server(HttpTestServer::Transport::kTlsSelfSigned);
  server.Serve("/x", {.body = "secret"});

  EXPECT_EQ(Post(server.Url("/x")), u"");
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A failed call in between does not affect the next one on the same client.
TEST_F(HttpClientTest, KeepsNothingBetweenCalls) {
  HttpTestServer server;
  server.Serve("/one", {.body = "1"});
  server.Serve("/two", {.body = "2"});
  CHttpClient client;
  EXPECT_EQ(client.HttpPost(server.Url("/one")), u"1");
  EXPECT_EQ(client.HttpPost(""), u"");
  EXPECT_EQ(client.HttpPost(server.Url("/two")), u"2");
}

}  // namespace
