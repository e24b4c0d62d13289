#pragma once
// Minidump writing: MiniDumpWriteDump writes a standard minidump of the calling process for
// a fault described by exception pointers (see minidump_writer.cpp for what it holds).
// Async-signal-safe and allocation-free, so it can run inside a fault filter; one call at a
// time per process (it works in static buffers).
#include <cstdint>

#include "platform/crash/exception_filter.h"

// Dump type bits honoured by the writer; threads, stacks, modules, the exception, system
// information and the process's /proc streams are always written.
enum MINIDUMP_TYPE : std::uint32_t {
  MiniDumpNormal = 0x00000000,
  // Keep ModuleReferencedByMemory up to date: a module is referenced when a register or a
  // stack word of a dumped thread points into one of its mappings.
  MiniDumpScanMemory = 0x00000010,
  // Also dump a small window of memory around each stack word or register that points into
  // readable data (not code), bounded in count and size.
  MiniDumpWithIndirectlyReferencedMemory = 0x00000040,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;                        // the faulting thread
  EXCEPTION_POINTERS* ExceptionPointers;
  bool ClientPointers;                   // must be false: the pointers are in this process
};

enum MINIDUMP_CALLBACK_TYPE : std::uint32_t {
  ModuleCallback = 0,
  ThreadCallback = 1,
  ThreadExCallback = 2,
  IncludeThreadCallback = 3,
  IncludeModuleCallback = 4,
};

// Module write flags.
constexpr DWORD ModuleWriteModule = 0x0001;
constexpr DWORD ModuleWriteCvRecord = 0x0008;
constexpr DWORD ModuleReferencedByMemory = 0x0010;

// Thread write flags.
constexpr DWORD ThreadWriteThread = 0x0001;
constexpr DWORD ThreadWriteStack = 0x0002;
constexpr DWORD ThreadWriteContext = 0x0004;

struct MINIDUMP_THREAD_CALLBACK {
  DWORD ThreadId;
  std::uint64_t StackBase;  // highest address of the dumped stack
  std::uint64_t StackEnd;   // lowest address of the dumped stack
};

struct MINIDUMP_MODULE_CALLBACK {
  const char* FullPath;     // path of the module's file, as the process maps it
  std::uint64_t BaseOfImage;
  DWORD SizeOfImage;
};

struct MINIDUMP_CALLBACK_INPUT {
  DWORD ProcessId;
  MINIDUMP_CALLBACK_TYPE CallbackType;
  union {
    MINIDUMP_THREAD_CALLBACK Thread;    // ThreadCallback, IncludeThreadCallback
    MINIDUMP_MODULE_CALLBACK Module;    // ModuleCallback, IncludeModuleCallback
  };
};

struct MINIDUMP_CALLBACK_OUTPUT {
  union {
    DWORD ModuleWriteFlags;  // ModuleCallback
    DWORD ThreadWriteFlags;  // ThreadCallback
  };
};

// Returns true to accept the (possibly changed) output; for the include callbacks false
// leaves the thread or module out.
using MINIDUMP_CALLBACK_ROUTINE = bool (*)(void* pParam, const MINIDUMP_CALLBACK_INPUT* pInput,
                                           MINIDUMP_CALLBACK_OUTPUT* pOutput);

struct MINIDUMP_CALLBACK_INFORMATION {
  MINIDUMP_CALLBACK_ROUTINE CallbackRoutine;
  void* CallbackParam;
};

// What every dump of this process says about the product, beyond what DbgHelp's writer
// knows (this platform's addition): the product name, its version "a.b.c.d", the kind of
// process ("browser", "renderer") and the folder of the product's own modules (ending in "/").
// The three texts go into an annotations stream as "prod", "ver" and "ptype", the form crash
// processors read; the product's modules are always listed and carry the version as their
// version record. Copied (cut to 255 bytes each); call before any crash, not in one.
struct MINIDUMP_PRODUCT_INFORMATION {
  const char* Product;
  const char* Version;
  const char* ProcessType;
  const char* ModuleFolder;
};
void MiniDumpSetProductInformation(const MINIDUMP_PRODUCT_INFORMATION& info);

// Writes the dump of process ProcessId (must be the calling process) to the open file
// descriptor nFile, starting at its offset 0. pExceptionParam is required. pUserStreamParam
// must be null (no user streams). Returns false when the dump could not be written whole;
// whatever part was written stays in the file.
bool MiniDumpWriteDump(DWORD ProcessId, int nFile, MINIDUMP_TYPE DumpType,
                       const MINIDUMP_EXCEPTION_INFORMATION* pExceptionParam,
                       const void* pUserStreamParam,
                       const MINIDUMP_CALLBACK_INFORMATION* pCallbackParam);
