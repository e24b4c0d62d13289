// A program that installs the client's crash filter and then faults in the way its argument
// names. Tests copy it into a temporary folder, run it and look at the dump it leaves in
// dump/ beside itself.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

__attribute__((noinline)) void IdleThreadWait() {
  std::unique_lock<std::mutex> lock(g_mutex);
  ++g_nWaiting;
  g_wake.notify_all();
  g_wake.wait(lock, [] { return false; });
}

__attribute__((noinline)) void CrashOnWorkerThread() {
  std::thread worker([] { CrashByNullWrite(); });
  worker.join();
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

  std::vector<std::thread> idle;
  for (int i = 0; i < 2; ++i) idle.emplace_back(IdleThreadWait);
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_wake.wait(lock, [] { return g_nWaiting == 2; });
  }

  if (strMode == "null-write") CrashByNullWrite();
  else if (strMode == "abort") CrashByAbort();
  else if (strMode == "illegal-instruction") CrashByIllegalInstruction();
  else if (strMode == "divide-by-zero") CrashByDivideByZero();
  else if (strMode == "trap") CrashByTrap();
  else if (strMode == "stack-overflow") std::printf("%d\n", CrashByStackOverflow(0));
  else if (strMode == "worker-thread") CrashOnWorkerThread();
  else if (strMode == "fault-in-filter") {
    SetUnhandledExceptionFilter(FaultingFilter);
    CrashByAbort();
  }
  std::fprintf(stderr, "no crash for mode %s\n", strMode.c_str());
  std::_Exit(3);
}
