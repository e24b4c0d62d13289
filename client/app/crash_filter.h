#pragma once
// Crash dumps: when a fault reaches nothing else, CrashExceptionFilter writes a minidump into
// the folder "dump/" beside the executable, named after the local time of the crash
// (YYYYMMDD_hhmmss.dmp; when that name is taken, YYYYMMDD_hhmmss_2.dmp, _3, ...: a dump never
// replaces another), logs the dump's path and the process then ends quietly by its signal.
//
// Where the program folder's dump/ cannot be used (the folder is not writable, or dump/ is a
// file or a symbolic link, which is never followed) the dumps go to the state folder's dump/
// ($XDG_STATE_HOME/vemlo/dump/ or ~/.local/state/vemlo/dump/). That choice is made at install;
// at crash time the state folder is only the second try when the first folder fails.
//
// Everything here but InstallCrashFilter and CrashDumpFolders runs in signal context after a
// crash: no heap, no locks, async-signal-safe calls only. The dump folders, the product
// annotations and the log program name are therefore worked out at install.
#include <string>
#include <vector>

#include "platform/crash/dbghelp.h"
#include "platform/crash/exception_filter.h"

// The product name the dumps and their uploads carry.
inline constexpr char kCrashProductName[] = "Vemlo";

// Installs CrashExceptionFilter as the fault filter of the client's own process (process type
// "browser"), dumping beside GetModuleDir(). Call once at start-up, on the main thread (it gets
// the alternate stack).
void InstallCrashFilter();
// The same for a process whose executable does not live in the client's folder (the browser
// engine's web process running the page-script module, process type "renderer"):
// strModuleDir is the client's folder, ending in "/".
void InstallCrashFilter(const std::u16string& strModuleDir);

// The folders dumps may be written to, the preferred first (UTF-8, each ending in "/"), as
// InstallCrashFilter chose them. Not for signal context.
std::vector<std::string> CrashDumpFolders();

// The fault filter: writes the dump and returns EXCEPTION_EXECUTE_HANDLER in every case.
long CrashExceptionFilter(EXCEPTION_POINTERS* pExceptionInfo);
// Writes the minidump of this process for the fault into szFolder (ending in "/") as szName,
// or with a numbered suffix when that name is taken, and logs the path it got. False when no
// dump could be created in that folder.
bool WriteMiniDump(EXCEPTION_POINTERS* pExceptionInfo, const char16_t* szFolder,
                   const char16_t* szName);
// Module filter of the dump: keeps only modules referenced from the dumped memory (the writer
// lists the main executable, the vDSO and the product's own modules in any case).
bool MiniDumpCallback(void* pParam, const MINIDUMP_CALLBACK_INPUT* pInput,
                      MINIDUMP_CALLBACK_OUTPUT* pOutput);
// Creates the folder szPath and every missing folder above it; "/" and "\" both separate,
// a run of separators counts as one. True when the folder exists at the end.
bool CreateFolderPath(const char16_t* szPath);
