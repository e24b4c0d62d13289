#include "shared/updater_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int OpenLockFile(const std::string& stateFolder) {
  if (stateFolder.empty()) return -1;
  return open((stateFolder + "/updater.lock").c_str(),
              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

bool CUpdaterLock::Acquire(const std::string& stateFolder) {
  Release();
  const int fd = OpenLockFile(stateFolder);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void CUpdaterLock::Release() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool IsUpdaterRunning(const std::string& stateFolder) {
  const int fd = OpenLockFile(stateFolder);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
}
