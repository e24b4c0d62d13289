#pragma once
// When top-level windows are first shown on an X display, and by which process (the window's
// _NET_WM_PID). Watches the root window for maps on its own thread and its own connection;
// the queries may come from any thread.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct _XDisplay;

namespace vemlo::bench {

class FrameWatch {
 public:
  using Clock = std::chrono::steady_clock;

  FrameWatch();  // on $DISPLAY
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  bool Started() const { return m_display != nullptr; }
  // The first window shown at or after `since` whose owner is one of `pids`.
  std::optional<Clock::time_point> FirstShown(const std::vector<pid_t>& pids,
                                              Clock::time_point since) const;
  // Whether any window has been shown at or after `since` (cheap: no process list needed).
  bool AnyShown(Clock::time_point since) const;

 private:
  void Watch();

  ::_XDisplay* m_display = nullptr;
  unsigned long m_pidAtom = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<std::pair<pid_t, Clock::time_point>> m_shown;  // in the order shown
  std::thread m_thread;
};

}  // namespace vemlo::bench
