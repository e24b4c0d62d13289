#pragma once
// The start-up update check beside the engine's start and the frame's creation. A worker
// thread runs the exchange and the decision (RunUpdateCheck); the main thread asks for the
// outcome before it shows the frame, and otherwise leaves the frame registered: a hand-over
// that turns due later reaches it as WM_QUIT_CLIENT (quit without asking), and the main thread
// hands over once the frame's loop has ended.
//
// Threads: Start, WaitSinceStart, OutcomeOrNotify and Finish belong to the main thread; the worker
// touches only the members under m_mutex and the window through PostMessage.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/app/update_check.h"
#include "platform/os/win_types.h"

class CUpdateCheckThread {
 public:
  CUpdateCheckThread() = default;
  ~CUpdateCheckThread();  // as Finish
  CUpdateCheckThread(const CUpdateCheckThread&) = delete;
  CUpdateCheckThread& operator=(const CUpdateCheckThread&) = delete;

  void Start(std::string url, std::string localVersion, std::string stateFolder);
  // Waits until the check has ended or `limit` has passed since Start.
  void WaitSinceStart(std::chrono::milliseconds limit);
  // The outcome when the check has ended; otherwise nullopt, and `frame` will be sent
  // WM_QUIT_CLIENT if the check later decides that the client must end.
  std::optional<UpdateCheckResult> OutcomeOrNotify(HWND frame);
  // After the frame's loop: stops notifying, ends a running exchange, waits for the worker and
  // returns the outcome when the frame was told to quit for it (nullopt otherwise: the check
  // had nothing to do with the end of the loop).
  std::optional<UpdateCheckResult> Finish();

 private:
  void Run(std::string url, std::string localVersion, std::string stateFolder);

  std::thread m_thread;
  std::chrono::steady_clock::time_point m_started;
  std::atomic<bool> m_bCancel{false};
  std::mutex m_mutex;
  std::condition_variable m_done;
  std::optional<UpdateCheckResult> m_result;  // under m_mutex
  HWND m_hFrame = nullptr;                    // under m_mutex
  bool m_bFrameTold = false;                  // under m_mutex
};
