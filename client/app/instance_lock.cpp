#include "client/app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "client/window/dbus_endpoint.h"

namespace {

constexpr auto kLetGoWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

}  // namespace

CInstanceLock::Result CInstanceLock::TryAcquire(const std::string& stateFolder) {
  Release();
  if (stateFolder.empty()) return Result::kUnavailable;
  const int fd = open((stateFolder + "/client.lock").c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Result::kUnavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? Result::kHeld : Result::kUnavailable;
  }
  m_fd = fd;
  return Result::kAcquired;
}

void CInstanceLock::Release() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

InstanceClaim ClaimProgramFolder(CInstanceLock& lock, const std::string& stateFolder) {
  const auto end = std::chrono::steady_clock::now() + kLetGoWait;
  for (;;) {
    if (lock.TryAcquire(stateFolder) != CInstanceLock::Result::kHeld) return InstanceClaim::kOurs;
    if (ShowRunningClient(stateFolder)) return InstanceClaim::kOtherShown;
    if (std::chrono::steady_clock::now() >= end) return InstanceClaim::kOtherSilent;
    std::this_thread::sleep_for(kRetryPause);
  }
}
