// A program that installs the client's crash filter and then faults in the way its argument
// names. Tests copy it into a temporary folder, run it and look at the dump it leaves in
// dump/ beside itself. Its two idle threads are named "idle-0" and "idle-1"; once they wait,
// the probe writes the file "ready" beside itself ("wait" mode then waits for a signal).
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "client/app/crash_filter.h"

namespace {

int* volatile g_pNowhere = nullptr;
volatile int g_nZero = 0;
volatile int g_nSeven = 7;

__attribute__((noinline)) void CrashByNullWrite() { *g_pNowhere = 1; }

__attribute__((noinline)) void CrashByAbort() { std::abort(); }

__attribute__((noinline)) void CrashByIllegalInstruction() { asm volatile("ud2"); }

__attribute__((noinline)) void CrashByDivideByZero() {
  volatile int nValue = g_nSeven / g_nZero;
  (void)nValue;
}

__attribute__((noinline)) void CrashByTrap() { asm volatile("int3"); }

// The vDSO's clock_gettime writes the time through the pointer: the fault is inside the vDSO.
__attribute__((noinline)) void CrashInsideVdso() {
  clock_gettime(CLOCK_MONOTONIC, reinterpret_cast<timespec*>(16));
}

// Several megabytes of frames, then an abort at the bottom.
__attribute__((noinline)) int CrashAtDepth(int nDepth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(nDepth);
  if (nDepth <= 0) {
    if (g_nSeven) CrashByAbort();
    return 0;
  }
  return CrashAtDepth(nDepth - 1) + pad[0];
}

__attribute__((noinline)) int CrashByStackOverflow(int nDepth) {
  if (g_nZero) return 0;  // never: the recursion runs until the stack is gone
  volatile char pad[512];
  pad[0] = static_cast<char>(nDepth);
  return CrashByStackOverflow(nDepth + 1) + pad[0];
}

// Threads that sit waiting while another thread crashes: they must show up in the dump.
std::mutex g_mutex;
std::condition_variable g_wake;
int g_nWaiting = 0;

__attribute__((noinline)) void IdleThreadWait(int nIndex) {
  const std::string strName = "idle-" + std::to_string(nIndex);
  pthread_setname_np(pthread_self(), strName.c_str());
  std::unique_lock<std::mutex> lock(g_mutex);
  ++g_nWaiting;
  g_wake.notify_all();
  g_wake.wait(lock, [] { return false; });
}

__attribute__((noinline)) void CrashOnWorkerThread() {
  std::thread worker([] { CrashByNullWrite(); });
  worker.join();
}

// A sandbox like the browser engine's: no ptrace, no process_vm_readv (both fail with EPERM),
// for this thread and every thread started after.
void DenyTracing() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_process_vm_readv, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ptrace, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("seccomp");
    std::_Exit(4);
  }
}

long FaultingFilter(EXCEPTION_POINTERS*) {
  CrashByNullWrite();
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string strMode = argv[1];
  InstallCrashFilter();
  if (strMode == "sandboxed" || strMode == "sandboxed-library-thread") DenyTracing();

  std::vector<std::thread> idle;
  for (int i = 0; i < 2; ++i) idle.emplace_back(IdleThreadWait, i);
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_wake.wait(lock, [] { return g_nWaiting == 2; });
  }
  const std::string strProgram = argv[0];
  const std::string strReady = strProgram.substr(0, strProgram.rfind('/') + 1) + "ready";
  close(open(strReady.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));

  if (strMode == "null-write" || strMode == "sandboxed") CrashByNullWrite();
  else if (strMode == "abort") CrashByAbort();
  else if (strMode == "illegal-instruction") CrashByIllegalInstruction();
  else if (strMode == "divide-by-zero") CrashByDivideByZero();
  else if (strMode == "trap") CrashByTrap();
  else if (strMode == "stack-overflow") std::printf("%d\n", CrashByStackOverflow(0));
  else if (strMode == "deep-stack") std::printf("%d\n", CrashAtDepth(5000));
  else if (strMode == "vdso") CrashInsideVdso();
  else if (strMode == "sandboxed-library-thread") {
    // A thread that runs nothing of this program: its stack and registers hold no address in
    // the executable, and the sandbox keeps the other threads out of the dump.
    pthread_t thread;
    pthread_create(&thread, nullptr, reinterpret_cast<void* (*)(void*)>(&std::abort), nullptr);
    pthread_join(thread, nullptr);
  }
  else if (strMode == "wait") {
    for (;;) pause();
  }
  else if (strMode == "worker-thread") CrashOnWorkerThread();
  else if (strMode == "fault-in-filter") {
    SetUnhandledExceptionFilter(FaultingFilter);
    CrashByAbort();
  }
  std::fprintf(stderr, "no crash for mode %s\n", strMode.c_str());
  std::_Exit(3);
}
