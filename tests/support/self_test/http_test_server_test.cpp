// The scripted test server as other tests rely on it: recording, routing, framings, pauses,
// endless bodies and a prompt stop.
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vemlo::test::HttpTestServer;
using vemlo::test::RawHttpCapture;
using vemlo::test::RefusingPort;
using vemlo::test::ScriptedReply;

// Without keep-alive every request uses its own connection, so each one reaches the server
// separately.
httplib::Client ClientFor(const HttpTestServer& server) {
  httplib::Client client("127.0.0.1", server.Port());
  client.set_keep_alive(false);
  return client;
}

TEST(HttpTestServerTest, RecordsRequestsAndRoutesByPath) {
  HttpTestServer server;
  server.Serve("/a", {.status = 201, .headers = {{"X-Reply", "yes"}}, .body = "A"});
  server.Serve("/echo", [](const vemlo::test::RecordedRequest& request) {
    return ScriptedReply{.body = request.method + " " + request.body};
  });
  auto client = ClientFor(server);

  // The body holds a NUL byte, so the recorded body proves the bytes are kept as sent. The query
  // stays in `target` while routing uses only the path.
  auto a = client.Post("/a?q=1", httplib::Headers{{"X-Test", "1"}}, std::string("x\0y", 3), "text/plain");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 201);
  EXPECT_EQ(a->body, "A");
  EXPECT_EQ(a->get_header_value("X-Reply"), "yes");

  auto echo = client.Put("/echo", "payload", "text/plain");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->body, "PUT payload");

  // No reply is scripted for this path, so it gets the default 404 with an empty body but is still
  // recorded.
  auto missing = client.Get("/nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");

  // Waits for all three recordings before reading them, so the count does not depend on when the
  // server stores each request.
  ASSERT_TRUE(server.WaitForRequests(3));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/a?q=1");
  EXPECT_EQ(requests[0].path, "/a");
  EXPECT_EQ(requests[0].body, std::string("x\0y", 3));
  // The lookups use lower and upper case on purpose to check that the name match ignores case.
  EXPECT_EQ(requests[0].Header("x-test"), "1");
  EXPECT_EQ(requests[0].HeaderCount("X-TEST"), 1u);
  EXPECT_EQ(requests[0].Header("X-Absent"), "");
  EXPECT_EQ(requests[2].path, "/nothing");
}

TEST(HttpTestServerTest, SendsEveryFraming) {
  HttpTestServer server;
  // The same 100000-byte body is sent under each framing, so any difference in the results comes
  // from the framing alone.
  const std::string body(100000, 'b');
  server.Serve("/length", {.body = body});
  server.Serve("/chunked", {.body = body, .framing = ScriptedReply::Framing::kChunked});
  server.Serve("/close", {.body = body, .framing = ScriptedReply::Framing::kUntilClose});
  auto client = ClientFor(server);

  auto length = client.Get("/length");
  ASSERT_TRUE(length);
  EXPECT_EQ(length->get_header_value("Content-Length"), "100000");
  EXPECT_EQ(length->body, body);

  auto chunked = client.Get("/chunked");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(chunked->has_header("Content-Length"));
  EXPECT_EQ(chunked->body, body);

  auto close = client.Get("/close");
  ASSERT_TRUE(close);
  // With kUntilClose neither framing header is sent; the client reads until the server closes the
  // connection.
  EXPECT_FALSE(close->has_header("Content-Length"));
  EXPECT_FALSE(close->has_header("Transfer-Encoding"));
  EXPECT_EQ(close->body, body);
}

TEST(HttpTestServerTest, HoldsAPausedBodyUntilReleased) {
  HttpTestServer server;
  server.Serve("/slow", {.body = std::string(1000, 's'), .pauseAfter = 400});
  std::atomic<size_t> received{0};
  std::string contentLength;
  std::thread reader([&] {
    auto client = ClientFor(server);
    auto res = client.Get(
        "/slow",
        [&](const httplib::Response& response) {
          contentLength = response.get_header_value("Content-Length");
          return true;
        },
        [&](const char*, size_t n) {
          received += n;
          return true;
        });
    EXPECT_TRUE(res);
  });

  ASSERT_TRUE(server.WaitUntilPaused());
  // At most 400 because the client may not yet have read everything sent before the mark.
  EXPECT_LE(received.load(), 400u);  // nothing past the mark has been sent
  server.ReleasePaused();
  reader.join();
  EXPECT_EQ(received.load(), 1000u);
  // The full length is announced up front even though the body is held part-way.
  EXPECT_EQ(contentLength, "1000");
}

TEST(HttpTestServerTest, StopsPromptlyDuringEndlessAndPausedReplies) {
  std::atomic<size_t> received{0};
  std::thread endless, paused;
  {
    HttpTestServer server;
    server.Serve("/endless", {.body = "start", .endless = true});
    server.Serve("/paused", {.body = "0123456789", .framing = ScriptedReply::Framing::kChunked,
                             .pauseAfter = 5});
    // Each client lives on its own thread, so the server can be destroyed while both replies are
    // still running; the joins below return only if the stop ends both.
    endless = std::thread([&, port = server.Port()] {
      httplib::Client client("127.0.0.1", port);
      client.Get("/endless", [&](const char*, size_t n) {
        received += n;
        return true;
      });
    });
    paused = std::thread([port = server.Port()] {
      httplib::Client client("127.0.0.1", port);
      client.Get("/paused");
    });
    EXPECT_TRUE(server.WaitUntilPaused());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // "start" is 5 bytes, so more than 5 received means the filler after the body is flowing.
    while (received.load() <= 5 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(received.load(), 5u);  // the endless body is flowing
  }  // the server stops here, with both replies still going
  endless.join();
  paused.join();
}

TEST(RawHttpCaptureTest, KeepsTheRequestBytesAndAnswersVerbatim) {
  RawHttpCapture capture("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  httplib::Client client("127.0.0.1", capture.Port());
  // The headers are given with B before A so the raw capture can be used to inspect the order on
  // the wire.
  auto res = client.Post("/p", httplib::Headers{{"B-Second", "2"}, {"A-First", "1"}}, "body!", "text/x");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hi");
  const std::string request = capture.Request();
  EXPECT_EQ(request.rfind("POST /p HTTP/1.1\r\n", 0), 0u);
  // The last 9 bytes are the blank line "\r\n\r\n" (4) followed by "body!" (5).
  EXPECT_EQ(request.substr(request.size() - 9), "\r\n\r\nbody!");
}

TEST(RefusingPortTest, RefusesConnections) {
  RefusingPort port;
  httplib::Client client("127.0.0.1", port.Port());
  auto res = client.Get("/");
  EXPECT_FALSE(res);
  // Connect is refused because the port is bound but not listening.
  EXPECT_EQ(res.error(), httplib::Error::Connection);
}

}  // namespace
