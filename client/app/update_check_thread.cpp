/*
 * The worker posts WM_QUIT_CLIENT only to a frame registered before its result exists.
 * OutcomeOrNotify and Run meet under m_mutex, so each result is either returned to the main thread
 * or posted to the frame.
 */
#include "client/app/update_check_thread.h"

#include <utility>

#include "client/window/messages.h"
#include "platform/skin/messages.h"

// The worker never outlives the object, because it runs Run with this.
CUpdateCheckThread::~CUpdateCheckThread() { Finish(); }

void CUpdateCheckThread::Start(std::string url, std::string localVersion, std::string stateFolder) {
  // Set before the thread starts, so WaitSinceStart's limit counts from here.
  m_started = std::chrono::steady_clock::now();
  m_thread = std::thread(&CUpdateCheckThread::Run, this, std::move(url), std::move(localVersion),
                         std::move(stateFolder));
}

void CUpdateCheckThread::Run(std::string url, std::string localVersion, std::string stateFolder) {
  UpdateCheckResult result = RunUpdateCheck(url, localVersion, stateFolder, &m_bCancel);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Finish clears m_hFrame under this lock, so no post happens once Finish has begun. The flag
  // records whether PostMessage succeeded.
  if (m_hFrame && result.verdict != UpdateCheckResult::Verdict::kOpen)
    m_bFrameTold = PostMessage(m_hFrame, WM_QUIT_CLIENT, 0, 0);
  m_result = std::move(result);
  m_done.notify_all();
}

void CUpdateCheckThread::WaitSinceStart(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate also covers a result that was set before the wait began.
  m_done.wait_until(lock, m_started + limit, [this] { return m_result.has_value(); });
}

std::optional<UpdateCheckResult> CUpdateCheckThread::OutcomeOrNotify(HWND frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // With a result already in hand, no frame is registered and the caller acts on the result
  // itself.
  if (!m_result) m_hFrame = frame;
  return m_result;
}

std::optional<UpdateCheckResult> CUpdateCheckThread::Finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hFrame = nullptr;
  }
  m_bCancel = true;
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bFrameTold) return std::nullopt;
  // Reset, so the destructor's second Finish returns nullopt.
  m_bFrameTold = false;
  return m_result;
}
