#pragma once
// Crash dumps: when a fault reaches nothing else, CrashExceptionFilter writes a minidump into
// the folder "dump/" beside the executable, named after the local time of the crash
// (YYYYMMDD_hhmmss.dmp), and the process then ends quietly by its signal.
//
// Everything here but InstallCrashFilter runs in signal context after a crash: no heap, no
// locks, async-signal-safe calls only. The dump folder is therefore worked out at install.
#include <string>

#include "platform/crash/dbghelp.h"
#include "platform/crash/exception_filter.h"

// Installs CrashExceptionFilter as the process's fault filter, dumping into GetModuleDir()
// followed by "dump/". Call once at start-up, on the main thread (it gets the alternate stack).
void InstallCrashFilter();
// The same for a process whose executable does not live in the client's folder (the browser
// engine's web process running the page-script module): strModuleDir is the client's folder,
// ending in "/".
void InstallCrashFilter(const std::u16string& strModuleDir);

// The fault filter: writes the dump and returns EXCEPTION_EXECUTE_HANDLER in every case.
long CrashExceptionFilter(EXCEPTION_POINTERS* pExceptionInfo);
// Writes the minidump of this process for the fault to szDumpPath (replacing a file of that
// name). Nothing is reported: a dump that cannot be written is simply missing.
void WriteMiniDump(EXCEPTION_POINTERS* pExceptionInfo, const char16_t* szDumpPath);
// Module filter of the dump: keeps only modules referenced from the dumped memory.
bool MiniDumpCallback(void* pParam, const MINIDUMP_CALLBACK_INPUT* pInput,
                      MINIDUMP_CALLBACK_OUTPUT* pOutput);
// Creates the folder szPath and every missing folder above it; "/" and "\" both separate,
// a run of separators counts as one. True when the folder exists at the end.
bool CreateFolderPath(const char16_t* szPath);
