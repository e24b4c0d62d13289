// HttpTestServer over cpp-httplib. The server's accept loop runs on a thread of its own and
// its worker threads answer the requests; everything they share sits in State under `mutex`.
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace vemlo::test {

namespace {

// Streamed bodies go out at most 16 KiB per write. An endless body announces 2^40 bytes, and
// everything past `body` is filled with 'x'.
constexpr size_t kPieceSize = 16 * 1024;
constexpr size_t kEndlessLength = size_t{1} << 40;

using Route = std::function<ScriptedReply(const RecordedRequest&)>;

// A self-signed certificate for 127.0.0.1 with a fresh P-256 key, valid for a day.
struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SelfSigned() {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    cert = X509_new();
    if (!key || !cert) return;
    // The value 2 selects X.509 version 3, since the field counts from zero.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, which makes it
    // self-signed.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

}  // namespace

// Header names are matched without regard to case. The first match wins, and a missing header
// gives "".
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return {};
}

size_t RecordedRequest::HeaderCount(const std::string& name) const {
  return std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
    return strcasecmp(header.first.c_str(), name.c_str()) == 0;
  });
}

// Kept behind a shared_ptr and shared by the test thread, the accept thread and the workers.
// `paused` counts handlers waiting at a pause mark, `released` lets them go on for good, and
// `stopping` is set by the destructor.
struct HttpTestServer::State {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = -1;
  std::string scheme;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Route> routes;
  std::vector<RecordedRequest> requests;
  int paused = 0;
  bool released = false;
  bool stopping = false;

  void Handle(const httplib::Request& req, httplib::Response& res);
  void Respond(ScriptedReply reply, httplib::Response& res);
  bool WriteStep(const ScriptedReply& reply, size_t offset, httplib::DataSink& sink);
  bool WaitForRelease();
};

void HttpTestServer::State::Handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest record;
  record.method = req.method;
  record.target = req.target;
  record.path = req.path;
  for (const auto& header : req.headers) record.headers.push_back(header);
  record.body = req.body;

  Route route;
  {
    std::lock_guard lock(mutex);
    requests.push_back(record);
    // Routes match the path exactly. The handler runs after the lock is released, so a slow route
    // does not block other requests or the test's queries.
    if (auto it = routes.find(record.path); it != routes.end()) route = it->second;
  }
  // Wakes WaitForRequests. An unmatched path still counts as a recorded request before it gets
  // 404.
  changed.notify_all();
  if (!route) {
    res.status = 404;
    return;
  }
  Respond(route(record), res);
}

void HttpTestServer::State::Respond(ScriptedReply reply, httplib::Response& res) {
  res.status = reply.status;
  std::string contentType;
  for (const auto& [key, value] : reply.headers) {
    if (strcasecmp(key.c_str(), "Content-Type") == 0) contentType = value;
    else res.set_header(key, value);
  }
  // A reply is sent whole only when it has a length and neither mark falls inside its body. For a
  // 10-byte body, pauseAfter 10 is plain and pauseAfter 4 is streamed.
  const bool plain = reply.framing == ScriptedReply::Framing::kContentLength && !reply.endless &&
                     reply.pauseAfter >= reply.body.size() && reply.cutAfter >= reply.body.size();
  if (plain) {
    res.body = std::move(reply.body);
  } else {
    // The providers are called after Respond has returned, so the reply moves into a shared_ptr
    // that each copy of the lambdas keeps alive.
    auto shared = std::make_shared<const ScriptedReply>(std::move(reply));
    auto step = [this, shared](size_t offset, httplib::DataSink& sink) {
      return WriteStep(*shared, offset, sink);
    };
    switch (shared->framing) {
      case ScriptedReply::Framing::kContentLength:
        res.set_content_provider(shared->endless ? kEndlessLength : shared->body.size(), contentType,
                                 [step](size_t offset, size_t, httplib::DataSink& sink) {
                                   return step(offset, sink);
                                 });
        break;
      case ScriptedReply::Framing::kChunked:
        res.set_chunked_content_provider(contentType, step);
        break;
      case ScriptedReply::Framing::kUntilClose:
        res.set_content_provider(contentType, step);
        res.set_header("Connection", "close");  // the body's end is the connection's
        break;
    }
    res.headers.erase("Content-Type");  // the providers always set one; keep only the scripted one
  }
  if (!contentType.empty()) res.set_header("Content-Type", contentType);
}

// One step of a streamed body: holds at the pause mark, then writes the next piece (never
// across the mark). False ends the reply: the client is gone or the server is stopping.
bool HttpTestServer::State::WriteStep(const ScriptedReply& reply, size_t offset,
                                      httplib::DataSink& sink) {
  // Pieces are cut so that one ends exactly at pauseAfter, which makes the equality check enough
  // to stop there.
  if (offset == reply.pauseAfter && !WaitForRelease()) return false;
  // For example, with a 100-byte body and cutAfter 40, the first step writes 40 bytes and the next
  // one ends the reply.
  if (offset >= reply.cutAfter) return false;  // the connection closes short of the body's end
  {
    std::lock_guard lock(mutex);
    if (stopping) return false;
  }
  const size_t total = reply.endless ? kEndlessLength : reply.body.size();
  if (offset >= total) {  // reached only by the framings without a length
    if (reply.framing == ScriptedReply::Framing::kUntilClose) return false;  // closes the connection
    sink.done();
    return true;
  }
  // For a 40,000-byte body paused at 20,000: offset 0 writes 16,384 bytes, offset 16,384 writes
  // only 3,616, and offset 20,000 waits.
  size_t n = std::min(kPieceSize, total - offset);
  if (offset < reply.pauseAfter) n = std::min(n, reply.pauseAfter - offset);
  n = std::min(n, reply.cutAfter - offset);
  if (offset < reply.body.size()) {
    n = std::min(n, reply.body.size() - offset);
    return sink.write(reply.body.data() + offset, n);
  }
  // Shared by every worker; a function-local static is initialized once, even across threads.
  static const std::string filler(kPieceSize, 'x');
  return sink.write(filler.data(), n);
}

bool HttpTestServer::State::WaitForRelease() {
  std::unique_lock lock(mutex);
  // Once released, every later pause mark passes without waiting.
  if (released) return true;
  ++paused;
  changed.notify_all();
  // `paused` is raised and announced first so that WaitUntilPaused can see this handler. Stopping
  // also wakes it, and then the reply ends.
  changed.wait(lock, [&] { return released || stopping; });
  --paused;
  return !stopping;
}

HttpTestServer::HttpTestServer(Transport transport, int port)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  if (transport == Transport::kTlsSelfSigned) {
    SelfSigned identity;
    s.server = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
    s.scheme = "https";
  } else {
    s.server = std::make_unique<httplib::Server>();
    s.scheme = "http";
  }
  // Idle kept-alive connections are closed after one second.
  s.server->set_keep_alive_timeout(1);
  // Captures State by reference; the destructor joins the server thread before `state_` can go
  // away.
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.Handle(req, res); };
  // Each method is routed with ".*" so that every path reaches Handle, which does the routing
  // itself.
  s.server->Get(".*", handler);
  s.server->Post(".*", handler);
  s.server->Put(".*", handler);
  s.server->Patch(".*", handler);
  s.server->Delete(".*", handler);
  s.server->Options(".*", handler);
  if (s.server->is_valid()) {
    // A requested port that cannot be bound gives -1. Otherwise the system picks a free port.
    s.port = port > 0 ? (s.server->bind_to_port("127.0.0.1", port) ? port : -1)
                      : s.server->bind_to_any_port("127.0.0.1");
  }
  if (s.port <= 0) {
    // The failure is not fatal. The object stays usable with Port() -1 and no thread.
    ADD_FAILURE() << "HttpTestServer: cannot listen on 127.0.0.1";
    s.port = -1;
    return;
  }
  std::promise<void> ended;
  std::future<void> listenEnded = ended.get_future();
  // The promise is fulfilled when listen returns, so the wait below also ends if listening fails
  // instead of spinning forever.
  s.thread = std::thread([server = s.server.get(), ended = std::move(ended)]() mutable {
    server->listen_after_bind();
    ended.set_value();
  });
  // stop() only reaches a server that is running, so be sure it is before going on.
  while (!s.server->is_running() &&
         listenEnded.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(state_->mutex);
    // Setting `stopping` and waking paused handlers before stop() lets every streamed reply end.
    // Otherwise a handler waiting at a pause mark would block shutdown.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();  // the worker threads end with it
}

int HttpTestServer::Port() const { return state_->port; }

std::string HttpTestServer::Url(const std::string& target) const {
  return state_->scheme + "://127.0.0.1:" + std::to_string(state_->port) + target;
}

void HttpTestServer::Serve(const std::string& path, ScriptedReply reply) {
  // The route returns a copy of the same reply for every request to the path.
  Serve(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void HttpTestServer::Serve(const std::string& path, Route handler) {
  std::lock_guard lock(state_->mutex);
  // Replaces any earlier route for the path, so a test can override a route set up before it.
  state_->routes[path] = std::move(handler);
}

// A copy taken under the lock, so the caller can read it while requests keep arriving.
std::vector<RecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

size_t HttpTestServer::RequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  // True once at least `count` requests are recorded; false when `limit` passes first.
  return state_->changed.wait_for(lock, limit, [&] { return state_->requests.size() >= count; });
}

bool HttpTestServer::WaitUntilPaused(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->paused > 0; });
}

void HttpTestServer::ReleasePaused() {
  {
    std::lock_guard lock(state_->mutex);
    // The release is never withdrawn, so handlers reaching a pause mark later do not stop at all.
    state_->released = true;
  }
  state_->changed.notify_all();
}

}  // namespace vemlo::test
