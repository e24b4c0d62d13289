/*
 * Takes and tests the updater lock through the folder_lock helpers on one lock file in the state
 * folder.
 */
#include "shared/updater_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include "shared/folder_lock.h"

namespace {

constexpr char kLockName[] = "updater.lock";

}  // namespace

bool CUpdaterLock::Acquire(const std::string& stateFolder) {
  // Closes any held descriptor first, so acquiring again never keeps two.
  Release();
  return LockFolderExclusive(stateFolder, kLockName, &m_fd) == FolderLockResult::kAcquired;
}

void CUpdaterLock::Release() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool IsUpdaterRunning(const std::string& stateFolder) {
  const int fd = OpenFolderLockFile(stateFolder, kLockName);
  if (fd < 0) return false;
  // A shared lock is refused only while someone holds an exclusive one; one that is granted is
  // dropped by close.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
}
