#pragma once
// HTTP servers for tests, on 127.0.0.1 with an ephemeral port, each on its own threads.
//
// HttpTestServer: records every request and answers each path with a scripted reply.
//   vemlo::test::HttpTestServer server;
//   server.Serve("/common/checkVersions.jhtml", {.body = R"({"version":"1.0.0.1"})"});
//   server.Serve("/files/a.bin", {.body = bytes, .pauseAfter = 500});
//   ... server.Url("/common/checkVersions.jhtml") ... server.Requests() ...
// RawHttpCapture: accepts one connection, keeps the request bytes exactly as sent and answers
//   with scripted bytes; for checks on the wire format (header order, duplicate lines).
// RefusingPort: a port on 127.0.0.1 that refuses connections while the object lives.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vemlo::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;  // "POST", "GET", ...
  std::string target;  // path and query as sent: "/a/b?x=1"
  std::string path;    // path only: "/a/b"
  // Names as sent. The server library keeps headers sorted by name (case-insensitively), so
  // this order is not the order on the wire; use RawHttpCapture for that.
  HeaderList headers;
  std::string body;  // raw bytes

  // First value of the header `name` (case-insensitive); empty when absent.
  std::string Header(const std::string& name) const;
  size_t HeaderCount(const std::string& name) const;
};

struct ScriptedReply {
  enum class Framing {
    kContentLength,  // "Content-Length" announced
    kChunked,        // "Transfer-Encoding: chunked", no length
    kUntilClose,     // no length at all: the body ends when the connection closes
  };
  int status = 200;
  // Sent as given, e.g. {{"Location", "/elsewhere"}, {"Content-Type", "..."}}. The server
  // library adds the framing and connection headers, and "Content-Type: text/plain" to a body
  // given none.
  HeaderList headers;
  std::string body;
  Framing framing = Framing::kContentLength;
  // After the body, filler bytes ('x') without end, until the client hangs up or the server
  // stops. With kContentLength the announced length is 1 TiB.
  bool endless = false;
  // Sends this many bytes of the body, then holds the rest until ReleasePaused().
  size_t pauseAfter = static_cast<size_t>(-1);
  // Sends the body up to this offset (the body's own offsets, whatever range was asked), then
  // closes the connection: a transfer cut part-way.
  size_t cutAfter = static_cast<size_t>(-1);
};

// A page: `body` as "text/html; charset=utf-8".
inline ScriptedReply HtmlReply(const std::string& body) {
  return {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = body};
}

class HttpTestServer {
 public:
  enum class Transport {
    kPlain,
    kTlsSelfSigned,  // HTTPS with a fresh self-signed certificate that no client trusts
  };

  // `port` 0: an ephemeral port; else that port (a test that frees a RefusingPort's port
  // brings a server up there later).
  explicit HttpTestServer(Transport transport = Transport::kPlain, int port = 0);
  ~HttpTestServer();  // stops the server, ending endless and paused replies
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const;
  // "http://127.0.0.1:PORT" + target ("https://..." for TLS).
  std::string Url(const std::string& target = "/") const;

  // Answers requests of any method to `path` (without query); a later call for the same path
  // replaces the earlier one. Paths without a reply get 404 with an empty body.
  void Serve(const std::string& path, ScriptedReply reply);
  void Serve(const std::string& path, std::function<ScriptedReply(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> Requests() const;  // in order of arrival
  size_t RequestCount() const;
  // Blocks until at least `count` requests have arrived; false when `limit` passes first.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Blocks until some reply is held at its pauseAfter mark; false when `limit` passes first.
  bool WaitUntilPaused(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Lets every held reply go on; replies that reach their mark later no longer stop.
  void ReleasePaused();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class RawHttpCapture {
 public:
  // `reply`: the bytes sent back, verbatim, once the request has been read.
  explicit RawHttpCapture(std::string reply);
  ~RawHttpCapture();
  RawHttpCapture(const RawHttpCapture&) = delete;
  RawHttpCapture& operator=(const RawHttpCapture&) = delete;

  int Port() const;
  std::string Url(const std::string& target = "/") const;  // "http://127.0.0.1:PORT" + target

  // Waits for the one exchange to end and returns the request bytes. The request ends after
  // its headers and the body its Content-Length announces. Bytes that do not begin like an HTTP
  // request (a TLS hello, for instance) end the capture at once, unanswered, as does the
  // client hanging up. Empty when no client came within `limit`.
  std::string Request(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class RefusingPort {
 public:
  RefusingPort();  // binds a port without listening on it: connections are refused
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& target = "/") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vemlo::test
