/*
 * Opens a loopback listener on a port the kernel picks, and a background thread accepts
 * connections and keeps them open without reading or writing. That thread and DropConnections
 * share the connection list under the mutex.
 */
#include "bench/client/silent_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vemlo::bench {

SilentPort::SilentPort() {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return;
  // Port left at zero so bind picks a free one; getsockname reads it back.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listener, 64) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // A listener of -1 makes Started() false and lets the destructor skip the join, since no
    // thread was started.
    close(m_listener);
    m_listener = -1;
    return;
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { Accept(); });
}

SilentPort::~SilentPort() {
  if (m_listener < 0) return;
  m_stop = true;
  m_thread.join();
  DropConnections();
  close(m_listener);
}

std::string SilentPort::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + target;
}

void SilentPort::DropConnections() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int connection : m_connections) close(connection);
  m_connections.clear();
}

void SilentPort::Accept() {
  while (!m_stop) {
    pollfd wait = {m_listener, POLLIN, 0};
    // The 100 ms timeout bounds how long the join in the destructor waits for m_stop to be seen.
    if (poll(&wait, 1, 100) <= 0) continue;
    const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.push_back(connection);
  }
}

}  // namespace vemlo::bench
