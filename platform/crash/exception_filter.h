#pragma once
// The process's last-resort fault filter, built on signal handlers.
//
// SetUnhandledExceptionFilter installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP and SIGSYS that run on an alternate stack (one is set up for the calling thread;
// other threads run the handler on their own stack, so a stack overflow there ends the
// process without the filter). The first thread that faults calls the filter once; a thread
// that faults meanwhile waits for the process to end, and a fault inside the filter ends the
// process at once. The filter runs in signal context: it may only use async-signal-safe calls
// and must not allocate.
//
// After the filter returns EXCEPTION_EXECUTE_HANDLER the process ends by the signal that
// faulted it, with core dumps turned off, so the system writes no core file or crash report.
// Any other return value leaves the signal's default action (core dump as the system decides).
#include <csignal>
#include <cstdint>

#include "platform/os/win_types.h"

// What the filter is given about the fault.
struct EXCEPTION_POINTERS {
  const siginfo_t* ExceptionRecord;  // signal number, si_code, fault address
  const ucontext_t* ContextRecord;   // registers of the faulting thread at the fault
};

constexpr long EXCEPTION_EXECUTE_HANDLER = 1;
constexpr long EXCEPTION_CONTINUE_SEARCH = 0;

using LPTOP_LEVEL_EXCEPTION_FILTER = long (*)(EXCEPTION_POINTERS* pExceptionInfo);

// Installs pFilter as the process's fault filter, replacing the previous one, and returns the
// previous one (null if none). Call it from the thread most likely to fault (the main thread):
// that thread gets the alternate stack. Also refreshes the local-time table used by
// FileTimeToLocalFileTime (see file_time.h).
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER pFilter);

// Identifiers of the calling thread and process (async-signal-safe).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
