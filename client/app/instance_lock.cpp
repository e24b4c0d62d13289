/*
 * Takes this folder's client lock. While another client holds it, this asks that client to come to
 * the front, and keeps retrying until the lock is won, the other client answers, or five seconds
 * pass.
 */
#include "client/app/instance_lock.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "client/window/dbus_endpoint.h"
#include "shared/folder_lock.h"

namespace {

constexpr auto kLetGoWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

}  // namespace

CInstanceLock::Result CInstanceLock::TryAcquire(const std::string& stateFolder) {
  // Closes any descriptor from an earlier call first, so a repeated call never leaks one.
  Release();
  return LockFolderExclusive(stateFolder, "client.lock", &m_fd);
}

void CInstanceLock::Release() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

InstanceClaim ClaimProgramFolder(CInstanceLock& lock, const std::string& stateFolder) {
  const auto end = std::chrono::steady_clock::now() + kLetGoWait;
  for (;;) {
    // Only kHeld means another client. kUnavailable also returns kOurs, and the client then runs
    // without a lock.
    if (lock.TryAcquire(stateFolder) != CInstanceLock::Result::kHeld) return InstanceClaim::kOurs;
    if (ShowRunningClient(stateFolder)) return InstanceClaim::kOtherShown;
    if (std::chrono::steady_clock::now() >= end) return InstanceClaim::kOtherSilent;
    // At 100 ms a pause, the five seconds allow about 50 tries.
    std::this_thread::sleep_for(kRetryPause);
  }
}
