#pragma once
// A port on 127.0.0.1 that accepts every connection and never sends a byte: a server that has
// hung. Connections stay open until DropConnections() or the end of the object.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vemlo::bench {

class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  bool Started() const { return m_listener >= 0; }
  std::string Url(const std::string& target) const;  // "http://127.0.0.1:PORT" + target
  void DropConnections();

 private:
  void Accept();

  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<int> m_connections;
  std::thread m_thread;
};

}  // namespace vemlo::bench
