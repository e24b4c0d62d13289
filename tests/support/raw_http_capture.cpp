// RawHttpCapture and RefusingPort: plain sockets on 127.0.0.1. The capture's one exchange runs
// on its own thread; the test thread reads the outcome under `mutex`.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/support/http_test_server.h"

namespace vemlo::test {

namespace {

// A TCP socket bound to 127.0.0.1 on an ephemeral port; -1 on failure. `port` receives the port.
int BindLoopback(int& port) {
  // Unlike a plain socket call, SOCK_CLOEXEC keeps the descriptor out of any child process started
  // during the test.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // sin_port stays 0 from the zero initialisation, so bind picks an ephemeral port and getsockname
  // reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

std::string LoopbackUrl(int port, const std::string& target) {
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

// Value of Content-Length in a header block, 0 when absent.
size_t ContentLength(const std::string& head) {
  // Each header line follows a "\r\n", so the request line is never matched. For "POST /
  // HTTP/1.1\r\nContent-Length: 5\r\n" the second line matches, strtoull skips the blank and
  // returns 5. Only the first such line counts.
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    static constexpr char kName[] = "content-length:";
    if (strncasecmp(head.c_str() + pos, kName, sizeof kName - 1) == 0)
      return std::strtoull(head.c_str() + pos + sizeof kName - 1, nullptr, 10);
  }
  return 0;
}

// True once `bytes` hold a whole request: the header block and the body it announces.
bool RequestComplete(const std::string& bytes) {
  const size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  // The body starts at headEnd + 4. If the blank line ends at byte 40 and Content-Length is 5, the
  // request is complete at 45 bytes.
  return bytes.size() >= headEnd + 4 + ContentLength(bytes.substr(0, headEnd + 2));
}

// Only called after at least one byte was appended, so bytes[0] exists; request methods begin with
// an upper-case letter.
bool LooksLikeHttp(const std::string& bytes) { return bytes[0] >= 'A' && bytes[0] <= 'Z'; }

}  // namespace

// Shared between the test thread and the capture thread; `done` and `request` are written once by
// Run and read by Request under `mutex`.
struct RawHttpCapture::State {
  int listenFd = -1;
  int connFd = -1;  // set by the capture thread under `mutex`
  int port = -1;
  std::string reply;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::string request;

  void Run();
};

void RawHttpCapture::State::Run() {
  // Blocks until one client connects or the destructor shuts the listening socket down, which
  // returns -1.
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  {
    std::lock_guard lock(mutex);
    // Published under the lock so the destructor can shut the connection down to wake a blocked
    // recv.
    connFd = fd;
  }
  std::string bytes;
  if (fd >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      if (!LooksLikeHttp(bytes)) break;
      // The reply goes out only after a complete request, then the loop ends; a client that hangs
      // up first gets no reply.
      if (RequestComplete(bytes)) {
        for (size_t sent = 0; sent < reply.size();) {
          const ssize_t m = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
          if (m <= 0) break;
          sent += static_cast<size_t>(m);
        }
        break;
      }
    }
    // Half-closes the connection so the client sees the end of the reply; the descriptor itself is
    // closed by the destructor.
    shutdown(fd, SHUT_WR);
  }
  {
    std::lock_guard lock(mutex);
    request = std::move(bytes);
    done = true;
  }
  changed.notify_all();
}

RawHttpCapture::RawHttpCapture(std::string reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
  state_->listenFd = BindLoopback(state_->port);
  if (state_->listenFd < 0 || listen(state_->listenFd, 4) != 0) {
    ADD_FAILURE() << "RawHttpCapture: cannot listen on 127.0.0.1";
    state_->port = -1;
    return;
  }
  // A raw pointer is enough because the destructor joins the thread before `state_` is released.
  state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

RawHttpCapture::~RawHttpCapture() {
  if (state_->listenFd >= 0) shutdown(state_->listenFd, SHUT_RDWR);  // wakes accept()
  {
    std::lock_guard lock(state_->mutex);
    if (state_->connFd >= 0) shutdown(state_->connFd, SHUT_RDWR);  // wakes recv()
  }
  if (state_->thread.joinable()) state_->thread.join();
  // Read without the lock because join has already ordered the thread's write before this point.
  if (state_->connFd >= 0) close(state_->connFd);
  if (state_->listenFd >= 0) close(state_->listenFd);
}

int RawHttpCapture::Port() const { return state_->port; }

std::string RawHttpCapture::Url(const std::string& target) const {
  return LoopbackUrl(state_->port, target);
}

std::string RawHttpCapture::Request(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  // On timeout `request` is still empty, since Run fills it only at the end.
  state_->changed.wait_for(lock, limit, [&] { return state_->done; });
  return state_->request;
}

RefusingPort::RefusingPort() {
  // Bound but never listening: connections to the port are refused while the descriptor keeps the
  // port reserved.
  fd_ = BindLoopback(port_);
  if (fd_ < 0) ADD_FAILURE() << "RefusingPort: cannot bind 127.0.0.1";
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

std::string RefusingPort::Url(const std::string& target) const {
  return LoopbackUrl(port_, target);
}

}  // namespace vemlo::test
