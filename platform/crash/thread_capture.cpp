#include "platform/crash/thread_capture.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/crash/safe_io.h"

namespace thread_capture {
namespace {

constexpr std::size_t kMaxThreads = 1024;
constexpr int kCaptureTimeLimitMs = 3000;

pid_t g_threadIds[kMaxThreads];
int g_pendingSignals[kMaxThreads];  // in the helper: signal to hand back on detach
bool g_attached[kMaxThreads];        // in the helper

struct DirEntry64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  std::uint16_t d_reclen;
  std::uint8_t d_type;
  char d_name[1];
};

// Lists the process's threads from /proc/self/task, without nSkip and the calling thread.
std::size_t ListThreads(pid_t nSkip) {
  const pid_t nSelf = safe_io::CurrentThreadId();
  const int nDir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nDir < 0) return 0;
  alignas(8) char buffer[4096];
  std::size_t nCount = 0;
  for (;;) {
    const long nRead = syscall(SYS_getdents64, nDir, buffer, sizeof buffer);
    if (nRead <= 0) break;
    for (long nAt = 0; nAt < nRead;) {
      const DirEntry64* pEntry = reinterpret_cast<const DirEntry64*>(buffer + nAt);
      nAt += pEntry->d_reclen;
      pid_t nTid = 0;
      const char* p = pEntry->d_name;
      if (*p < '0' || *p > '9') continue;
      for (; *p >= '0' && *p <= '9'; ++p) nTid = nTid * 10 + (*p - '0');
      if (nTid != nSkip && nTid != nSelf && nCount < kMaxThreads) g_threadIds[nCount++] = nTid;
    }
  }
  close(nDir);
  return nCount;
}

long Trace(long nRequest, pid_t nTid, void* pAddress, void* pData) {
  return syscall(SYS_ptrace, nRequest, nTid, pAddress, pData);
}

// The helper: waits for the go byte, stops and reads each thread, reports, then holds the
// threads until the release pipe closes.
[[noreturn]] void RunHelper(std::size_t nThreads, int nReport, int nRelease) {
  char go = 0;
  while (read(nRelease, &go, 1) < 0 && errno == EINTR) {
  }
  for (std::size_t i = 0; i < nThreads; ++i) {
    const pid_t nTid = g_threadIds[i];
    g_attached[i] = false;
    g_pendingSignals[i] = 0;
    if (Trace(PTRACE_SEIZE, nTid, nullptr, nullptr) != 0) continue;
    g_attached[i] = true;
    if (Trace(PTRACE_INTERRUPT, nTid, nullptr, nullptr) != 0) continue;
    int nStatus = 0;
    pid_t nWaited;
    while ((nWaited = static_cast<pid_t>(syscall(SYS_wait4, nTid, &nStatus, __WALL, nullptr))) < 0 &&
           errno == EINTR) {
    }
    if (nWaited != nTid || !WIFSTOPPED(nStatus)) continue;
    // A signal-delivery stop (not our interrupt) holds a signal to pass on when detaching.
    if ((nStatus >> 16) == 0 && WSTOPSIG(nStatus) != SIGTRAP) g_pendingSignals[i] = WSTOPSIG(nStatus);
    CapturedThread record{};
    record.nThreadId = nTid;
    if (Trace(PTRACE_GETREGS, nTid, nullptr, &record.regs) != 0) continue;
    Trace(PTRACE_GETFPREGS, nTid, nullptr, &record.fpregs);
    if (!safe_io::WriteAll(nReport, &record, sizeof record)) break;
  }
  close(nReport);
  for (;;) {  // hold the threads until the release pipe closes
    const ssize_t n = read(nRelease, &go, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  for (std::size_t i = 0; i < nThreads; ++i) {
    if (g_attached[i]) {
      Trace(PTRACE_DETACH, g_threadIds[i], nullptr,
            reinterpret_cast<void*>(static_cast<long>(g_pendingSignals[i])));
    }
  }
  syscall(SYS_exit_group, 0);
  for (;;) {
  }
}

long MillisecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

std::size_t ThreadCapture::Capture(pid_t nSkip, CapturedThread* pThreads, std::size_t nCapacity) {
  const std::size_t nThreads = ListThreads(nSkip);
  if (nThreads == 0) return 0;
  int report[2];
  int release[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 0;
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return 0;
  }
  // Fork-like clone: own copy of memory, no exit signal (reaped with __WALL), never traced by
  // whoever may trace us.
  const long nChild = syscall(SYS_clone, CLONE_UNTRACED, nullptr, nullptr, nullptr, nullptr);
  if (nChild == 0) {
    close(report[0]);
    close(release[1]);
    RunHelper(nThreads, report[1], release[0]);
  }
  close(report[1]);
  close(release[0]);
  if (nChild < 0) {
    close(report[0]);
    close(release[1]);
    return 0;
  }
  m_nHelper = static_cast<pid_t>(nChild);
  m_nReleasePipe = release[1];
  prctl(PR_SET_PTRACER, nChild, 0, 0, 0);  // needed where Yama restricts ptrace
  const char go = 1;
  safe_io::WriteAll(m_nReleasePipe, &go, 1);

  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  char* pBytes = reinterpret_cast<char*>(pThreads);
  const std::size_t nLimit = nCapacity * sizeof(CapturedThread);
  std::size_t nReceived = 0;
  while (nReceived < nLimit) {
    const long nLeft = kCaptureTimeLimitMs - MillisecondsSince(start);
    if (nLeft <= 0) break;
    pollfd wait{report[0], POLLIN, 0};
    const int nReady = poll(&wait, 1, static_cast<int>(nLeft));
    if (nReady < 0 && errno == EINTR) continue;
    if (nReady <= 0) break;
    const ssize_t n = read(report[0], pBytes + nReceived, nLimit - nReceived);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    nReceived += static_cast<std::size_t>(n);
  }
  close(report[0]);
  return nReceived / sizeof(CapturedThread);
}

void ThreadCapture::Release() {
  if (m_nHelper <= 0) return;
  close(m_nReleasePipe);
  m_nReleasePipe = -1;
  // The helper detaches and exits at once; if it is stuck on a thread that never stopped,
  // killing it detaches everything too.
  int nStatus = 0;
  for (int nTry = 0; nTry < 100; ++nTry) {
    const long n = syscall(SYS_wait4, m_nHelper, &nStatus, __WALL | WNOHANG, nullptr);
    if (n == m_nHelper || (n < 0 && errno != EINTR)) {
      m_nHelper = -1;
      return;
    }
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(m_nHelper, SIGKILL);
  syscall(SYS_wait4, m_nHelper, &nStatus, __WALL, nullptr);
  m_nHelper = -1;
}

}  // namespace thread_capture
