/*
 * Opens a lock file in the state folder and takes a non-blocking exclusive flock on it. On failure
 * the descriptor is closed, and a lock held elsewhere (EWOULDBLOCK) is told apart from any other
 * error.
 */
#include "shared/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

int OpenFolderLockFile(const std::string& stateFolder, const char* name) {
  if (stateFolder.empty()) return -1;
  return open((stateFolder + "/" + name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
              0600);
}

FolderLockResult LockFolderExclusive(const std::string& stateFolder, const char* name, int* pFd) {
  const int fd = OpenFolderLockFile(stateFolder, name);
  if (fd < 0) return FolderLockResult::kUnavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? FolderLockResult::kHeld : FolderLockResult::kUnavailable;
  }
  *pFd = fd;
  return FolderLockResult::kAcquired;
}
