#include "platform/crash/exception_filter.h"

#include <atomic>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crash/file_time.h"
#include "platform/crash/safe_io.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kAltStackSize = 256 * 1024;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_pFilter{nullptr};
// The thread running the filter (0 while none): the filter runs once per process.
std::atomic<pid_t> g_nHandlingThread{0};
std::atomic<int> g_nFirstSignal{0};
thread_local bool t_bHasAltStack = false;

void SetDefaultAction(int nSignal) {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(nSignal, &action, nullptr);
}

// Ends the process by nSignal through its default action. bQuiet turns core dumps (and with
// them the system's crash reporting) off first.
[[noreturn]] void EndBySignal(int nSignal, bool bQuiet) {
  if (bQuiet) {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  for (int nFault : kFaultSignals) SetDefaultAction(nFault);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, nSignal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  syscall(SYS_tgkill, getpid(), safe_io::CurrentThreadId(), nSignal);
  // Every fault signal's default action ends the process; this is only a backstop.
  _exit(128 + nSignal);
}

void OnFaultSignal(int nSignal, siginfo_t* pInfo, void* pContext) {
  const pid_t nSelf = safe_io::CurrentThreadId();
  pid_t nOwner = 0;
  if (!g_nHandlingThread.compare_exchange_strong(nOwner, nSelf)) {
    // A fault inside the filter ends the process at once, by the first fault's signal.
    if (nOwner == nSelf) EndBySignal(g_nFirstSignal.load(), true);
    // Another thread is writing the dump and will end the process.
    for (;;) pause();
  }
  g_nFirstSignal.store(nSignal);
  long nResult = EXCEPTION_CONTINUE_SEARCH;
  if (LPTOP_LEVEL_EXCEPTION_FILTER pFilter = g_pFilter.load()) {
    EXCEPTION_POINTERS pointers{pInfo, static_cast<const ucontext_t*>(pContext)};
    nResult = pFilter(&pointers);
  }
  EndBySignal(nSignal, nResult == EXCEPTION_EXECUTE_HANDLER);
}

// Gives the calling thread an alternate signal stack (with a guard page below it), so that a
// stack overflow on this thread still reaches the filter.
void EnsureAltStack() {
  if (t_bHasAltStack) return;
  const std::size_t nPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* pBlock = mmap(nullptr, kAltStackSize + nPage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (pBlock == MAP_FAILED) return;
  mprotect(pBlock, nPage, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(pBlock) + nPage;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(pBlock, kAltStackSize + nPage);
    return;
  }
  t_bHasAltStack = true;
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER pFilter) {
  PrepareLocalTimeZone();
  EnsureAltStack();
  const LPTOP_LEVEL_EXCEPTION_FILTER pPrevious = g_pFilter.exchange(pFilter);
  struct sigaction action{};
  action.sa_sigaction = OnFaultSignal;
  // SA_NODEFER: a fault inside the filter comes back here and ends the process.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int nSignal : kFaultSignals) sigaction(nSignal, &action, nullptr);
  return pPrevious;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(safe_io::CurrentThreadId()); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
