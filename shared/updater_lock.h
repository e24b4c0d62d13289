#pragma once
#include <string>

// "An updater is running for this program folder": an flock on "updater.lock" in the program
// folder's state folder, held by the updater for as long as it works. Only the same user's
// updater of the same program folder can hold it, and the kernel drops it when the updater
// ends however it ends, so the client's test is race-free and no process-name scan is needed.

// Held by the updater; released by Release() (before it starts the client) or at exit. The
// descriptor is close-on-exec, so a program the updater starts never inherits the lock.
class CUpdaterLock {
 public:
  CUpdaterLock() = default;
  ~CUpdaterLock() { Release(); }
  CUpdaterLock(const CUpdaterLock&) = delete;
  CUpdaterLock& operator=(const CUpdaterLock&) = delete;

  // False when another updater holds it, or the state folder cannot be made.
  bool Acquire(const std::string& stateFolder);
  void Release();

 private:
  int m_fd = -1;
};

// True while an updater holds the lock of this state folder.
bool IsUpdaterRunning(const std::string& stateFolder);
