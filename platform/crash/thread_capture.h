#pragma once
// Registers of the process's other threads at the time of a crash.
//
// A thread cannot read another thread's registers of the same process, so a helper process
// is cloned (fork-like, raw clone, no C library state used) which attaches to each listed
// thread with ptrace, stops it, sends its registers back through a pipe and keeps it stopped
// until Release, so that the stacks stay as they were while the dump is written. The calling
// thread names the helper as its tracer (PR_SET_PTRACER) only for this. Threads that cannot be
// stopped within the time limit, or at all (no ptrace permission), are left out.
// Async-signal-safe; one capture at a time.
#include <cstddef>
#include <sys/types.h>
#include <sys/user.h>

namespace thread_capture {

struct CapturedThread {
  pid_t nThreadId;
  user_regs_struct regs;
  user_fpregs_struct fpregs;
};

class ThreadCapture {
 public:
  // Stops every thread of the process except nSkip and the calling thread; returns how many
  // were captured.
  std::size_t Capture(pid_t nSkip, CapturedThread* pThreads, std::size_t nCapacity);
  // Lets the stopped threads run again and reaps the helper.
  void Release();

 private:
  pid_t m_nHelper = -1;
  int m_nReleasePipe = -1;
};

}  // namespace thread_capture
