#pragma once
// One client per user and program folder: an flock on "client.lock" in the program folder's
// state folder, held for the client's whole life. The state folder is per user and per
// program folder, and the kernel drops the lock when the client ends however it ends, so the
// test is race-free and needs no session bus; the bus is only the way to reach the holder.
#include <string>

#include "shared/folder_lock.h"

class CInstanceLock {
 public:
  CInstanceLock() = default;
  ~CInstanceLock() { Release(); }
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  using Result = FolderLockResult;
  // kHeld when another client holds it; kUnavailable when the lock file cannot be opened.
  Result TryAcquire(const std::string& stateFolder);
  void Release();

 private:
  int m_fd = -1;  // close-on-exec: nothing the client starts inherits the lock
};

enum class InstanceClaim {
  kOurs,           // this process is the folder's client
  kOtherShown,     // another client runs and was asked to come to the front
  kOtherSilent,    // another client holds the folder but neither answers nor lets go
};

// Takes the folder for this client. While another client holds it, asks that client over the
// session bus to come to the front; a client that is ending no longer answers, so this waits
// for it to let go (a restart by the cache clearing or by the updater), at most 5 seconds.
// Without a usable state folder there is nothing to hold: kOurs.
InstanceClaim ClaimProgramFolder(CInstanceLock& lock, const std::string& stateFolder);
