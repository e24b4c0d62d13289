#pragma once
// An flock on a lock file in a program folder's state folder: the building block of the
// folder's locks (shared/updater_lock.h, client/app/instance_lock.h). The file is made when
// missing (mode 0600), a symbolic link in its place is never followed, and the descriptor is
// close-on-exec, so nothing the holder starts inherits the lock.
#include <string>

enum class FolderLockResult { kAcquired, kHeld, kUnavailable };

// The lock file `name` in the state folder, opened for locking; -1 when the state folder is
// empty or the file cannot be opened.
int OpenFolderLockFile(const std::string& stateFolder, const char* name);

// Takes the lock exclusively without waiting. kAcquired: *pFd holds the lock until it is
// closed. kHeld: another process holds it. kUnavailable: the file cannot be opened or locked.
FolderLockResult LockFolderExclusive(const std::string& stateFolder, const char* name, int* pFd);
