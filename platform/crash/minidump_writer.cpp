// MiniDumpWriteDump: a standard x86-64 minidump of the calling process.
//
// Contents: the faulting thread with its register context (general, segment, flags and the
// FXSAVE floating-point image) and its stack; every other thread that could be stopped
// (thread_capture.h) with its registers and stack; the threads' names (from
// /proc/self/task/<id>/comm); the memory list holding those stacks, the vDSO's image (so
// that a debugger can unwind through it) and, for MiniDumpWithIndirectlyReferencedMemory,
// small windows around stack words and registers that point into readable data; the ELF
// modules with their build IDs as CodeView "BpEL" records; the exception (signal number as
// the code, si_code as the flags, fault address; for a signal another process sent, its pid
// and user id as the two parameters); system information (x86-64, Linux, CPU identification,
// kernel version); the process id; the product annotations (MiniDumpSetProductInformation);
// and the Linux streams /proc/self/{maps,status,cmdline,auxv}, /proc/cpuinfo and the OS
// release file. The environment is left out: it may hold secrets.
//
// Module list: the main executable first (the module holding the program's entry point,
// AT_ENTRY, as crash processors expect), then the rest in address order. The main executable,
// the vDSO (named linux-gate.so) and the product's own modules are always listed; every other
// module goes through the callback (MiniDumpScanMemory marks a module
// ModuleReferencedByMemory when a dumped stack word or register points into it).
//
// Only async-signal-safe calls, no allocation: all working storage is static, so one dump is
// written at a time.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cpuid.h>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/crash/cpu_context.h"
#include "platform/crash/dbghelp.h"
#include "platform/crash/dump_file.h"
#include "platform/crash/elf_modules.h"
#include "platform/crash/minidump_format.h"
#include "platform/crash/proc_maps.h"
#include "platform/crash/safe_io.h"
#include "platform/crash/thread_capture.h"

namespace {

// Capacity of g_threads and g_captured. Slot 0 holds the faulting thread, so at most kMaxThreads -
// 1 other threads are captured.
constexpr std::size_t kMaxThreads = 256;
// Capacity of the module table filled by elf_modules::FindModules. It also sizes
// g_moduleReferenced and the static module records.
constexpr std::size_t kMaxModules = 2048;
// Most memory ranges kept before merging. Once the table is full, AddRange drops any further
// ranges.
constexpr std::size_t kMaxRanges = 8192;
// The x86-64 System V ABI lets a function use 128 bytes below its stack pointer without moving it,
// so stacks are dumped from that far below rsp.
constexpr std::uint64_t kRedZone = 128;
// Per-thread stack caps: 1 MiB for the faulting thread and 256 KiB for each other thread.
constexpr std::uint64_t kFaultingStackLimit = 1024 * 1024;
constexpr std::uint64_t kOtherStackLimit = 256 * 1024;
// A pointer window reaches kWindowHalf bytes on either side of the value. The sum of all windows
// is held near kIndirectLimit (2 MiB).
constexpr std::uint64_t kWindowHalf = 256;
constexpr std::uint64_t kIndirectLimit = 2 * 1024 * 1024;
// Size of the shared buffer g_chunk. Every memory and file read passes through it one piece at a
// time, so its users must not overlap.
constexpr std::size_t kChunk = 64 * 1024;
// One directory slot is used per AddStream call. MiniDumpWriteDump makes exactly 14 such calls,
// counting each WriteFileStream, which adds an entry even when its file is missing.
constexpr std::uint32_t kStreamCount = 14;
constexpr std::size_t kProductText = 256;

// A thread to dump. CollectThreads fills it, SelectThreads gives it stack bounds and write flags,
// and WriteThreadList gives it a context offset.
struct DumpThread {
  pid_t nThreadId;
  minidump::ContextAmd64 context;
  // The stack range is [nStackStart, nStackEnd). Equal values mean no stack was found.
  std::uint64_t nStackStart;
  std::uint64_t nStackEnd;
  bool bWriteStack;
  bool bWriteContext;
  // File offset of the written context. It is valid only when bWriteContext is set; WriteException
  // also reads it for thread 0.
  std::uint32_t nContextRva;
};

// A span [nStart, nEnd) of process memory. nRva is its file offset and is set only when
// WriteMemoryList writes the span.
struct MemoryRange {
  std::uint64_t nStart;
  std::uint64_t nEnd;
  std::uint32_t nRva;
};

DumpThread g_threads[kMaxThreads];
std::size_t g_nThreads;
thread_capture::CapturedThread g_captured[kMaxThreads];
elf_modules::ElfModule g_modules[kMaxModules];
// Set by NoteWord when a scanned word points into the module. Indices match g_modules.
bool g_moduleReferenced[kMaxModules];
std::size_t g_nModules;
MemoryRange g_ranges[kMaxRanges];
std::size_t g_nRanges;
// Bytes added as pointer windows so far, compared against kIndirectLimit.
std::uint64_t g_nIndirectBytes;
proc_maps::MappingTable g_maps;
// Aligned so that ScanThread can read the buffer as 64-bit words.
alignas(8) char g_chunk[kChunk];
// WriteString keeps two slots of this buffer spare, one for a surrogate pair and one for the
// terminator.
char16_t g_wideText[PATH_MAX + 64];
minidump::Directory g_directory[kStreamCount];
std::uint32_t g_nDirectory;
// Index of the main executable in g_modules, or -1.
long g_nMainModule;

// Set before any crash by MiniDumpSetProductInformation.
struct ProductInformation {
  char szProduct[kProductText];
  char szVersion[kProductText];
  char szProcessType[kProductText];
  char szModuleFolder[kProductText];
  // The four numeric parts of szVersion, parsed by MiniDumpSetProductInformation.
  std::uint16_t version[4];
};
ProductInformation g_product;

// Copies at most kProductText - 1 bytes and always terminates the result. A null source gives an
// empty string.
void CopyText(const char* szFrom, char* pTo) {
  std::size_t n = 0;
  for (; szFrom && szFrom[n] && n + 1 < kProductText; ++n) pTo[n] = szFrom[n];
  pTo[n] = '\0';
}

// True for a path lying directly inside szModuleFolder: the prefix matches and no further '/'
// follows it. Example: folder "/opt/app/" matches "/opt/app/libx.so" but not
// "/opt/app/sub/liby.so". A folder of length 0 or 1 matches nothing.
bool IsProductModule(const char* szPath) {
  const std::size_t n = std::strlen(g_product.szModuleFolder);
  return n > 1 && std::strncmp(szPath, g_product.szModuleFolder, n) == 0 && !std::strchr(szPath + n, '/');
}

// Empty or inverted ranges are ignored.
void AddRange(std::uint64_t nStart, std::uint64_t nEnd) {
  if (nStart < nEnd && g_nRanges < kMaxRanges) g_ranges[g_nRanges++] = {nStart, nEnd, 0};
}

// Stack of a thread: from just below its stack pointer (red zone) to the top of the mapping
// holding it, at most nLimit bytes. A stack pointer just below its mapping (overflow into the
// guard gap) takes the mapping above.
void FindStack(std::uint64_t nRsp, std::uint64_t nLimit, DumpThread* pThread) {
  // Starts from an empty range at rsp, so each early return below leaves nothing to dump.
  pThread->nStackStart = pThread->nStackEnd = nRsp;
  long nIndex = g_maps.Find(nRsp);
  if (nIndex < 0) {
    // When rsp lies in no mapping, the search retries 64 KiB higher. This catches an rsp that has
    // run into the gap below its stack; the clamp below then starts the range at that mapping's
    // base.
    nIndex = g_maps.Find(nRsp + 64 * 1024);
    if (nIndex < 0) return;
  }
  const proc_maps::Mapping& m = g_maps.At(static_cast<std::size_t>(nIndex));
  if (!(m.nProtection & proc_maps::kRead)) return;
  // Example: rsp 0x7000_1234 less 128 is 0x7000_11B4, rounded down to 16 bytes as 0x7000_11B0. An
  // rsp of 128 or less starts at 0 and is then clamped to the mapping.
  std::uint64_t nStart = nRsp > kRedZone ? (nRsp - kRedZone) & ~static_cast<std::uint64_t>(15) : 0;
  if (nStart < m.nStart) nStart = m.nStart;
  std::uint64_t nEnd = m.nEnd;
  // The cap keeps the bytes nearest rsp, which hold the newest frames, and cuts the top of the
  // stack.
  if (nEnd - nStart > nLimit) nEnd = nStart + nLimit;
  pThread->nStackStart = nStart;
  pThread->nStackEnd = nEnd;
}

// Binary search that needs g_modules sorted by address and non-overlapping. It finds the first
// module ending above nAddress and accepts it only if its base is at or below nAddress; otherwise
// it returns -1.
long FindModule(std::uint64_t nAddress) {
  std::size_t nLow = 0;
  std::size_t nHigh = g_nModules;
  while (nLow < nHigh) {
    const std::size_t nMid = nLow + (nHigh - nLow) / 2;
    if (g_modules[nMid].nEnd <= nAddress) nLow = nMid + 1; else nHigh = nMid;
  }
  if (nLow < g_nModules && g_modules[nLow].nBase <= nAddress) return static_cast<long>(nLow);
  return -1;
}

// One word found in a register or on a stack: note the module it points into and, when
// asked, keep a window of the readable data it points at.
void NoteWord(std::uint64_t nValue, bool bWindows) {
  // Modules are marked whether or not windows are wanted, so the referenced flag works even
  // without MiniDumpWithIndirectlyReferencedMemory.
  const long nModule = FindModule(nValue);
  if (nModule >= 0) g_moduleReferenced[nModule] = true;
  // The limit is tested before adding a window, so the total can pass kIndirectLimit by at most
  // one window.
  if (!bWindows || g_nIndirectBytes >= kIndirectLimit) return;
  const long nIndex = g_maps.Find(nValue);
  if (nIndex < 0) return;
  const proc_maps::Mapping& m = g_maps.At(static_cast<std::size_t>(nIndex));
  // Only mappings that are readable and not executable qualify.
  if ((m.nProtection & (proc_maps::kRead | proc_maps::kExecute)) != proc_maps::kRead) return;
  if (std::strcmp(m.szPath, "[vvar]") == 0 || std::strcmp(m.szPath, "[vsyscall]") == 0) return;
  // Example: value 0x5000_0104 in a mapping starting at 0x5000_0000 gives a start of 0x5000_0004,
  // rounded down to 0x5000_0000, and an end of 0x5000_0204: a window of 516 bytes.
  const std::uint64_t nStart = std::max(m.nStart, (nValue > kWindowHalf ? nValue - kWindowHalf : 0) & ~static_cast<std::uint64_t>(7));
  const std::uint64_t nEnd = std::min(m.nEnd, nValue + kWindowHalf);
  if (nStart >= nEnd) return;
  AddRange(nStart, nEnd);
  g_nIndirectBytes += nEnd - nStart;
}

// Passes each general register, rsp and rip to NoteWord, and each 8-byte word of a written stack.
// A thread whose stack is not written contributes only its registers.
void ScanThread(const DumpThread& thread, bool bWindows) {
  const minidump::ContextAmd64& c = thread.context;
  const std::uint64_t registers[] = {c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.Rsp,
                                     c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15,
                                     c.Rip};
  for (std::uint64_t nValue : registers) NoteWord(nValue, bWindows);
  if (!thread.bWriteStack) return;
  for (std::uint64_t nAt = thread.nStackStart; nAt < thread.nStackEnd; nAt += kChunk) {
    const std::size_t nSize = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, thread.nStackEnd - nAt));
    // An unreadable chunk is skipped as a whole. Bytes after the last full word of a chunk are not
    // scanned.
    if (!safe_io::ReadSelfMemory(nAt, g_chunk, nSize)) continue;
    const std::uint64_t* pWords = reinterpret_cast<const std::uint64_t*>(g_chunk);
    for (std::size_t i = 0; i < nSize / 8; ++i) NoteWord(pWords[i], bWindows);
  }
}

// Sorts ranges by start and joins those that overlap or touch: [0x1000,0x1200) and [0x1200,0x1400)
// become [0x1000,0x1400). LocateMemory depends on this, since each stack must lie wholly inside
// one written range even where pointer windows overlap it.
void MergeRanges() {
  std::sort(g_ranges, g_ranges + g_nRanges,
            [](const MemoryRange& a, const MemoryRange& b) { return a.nStart < b.nStart; });
  std::size_t nOut = 0;
  for (std::size_t i = 0; i < g_nRanges; ++i) {
    if (nOut > 0 && g_ranges[i].nStart <= g_ranges[nOut - 1].nEnd) {
      g_ranges[nOut - 1].nEnd = std::max(g_ranges[nOut - 1].nEnd, g_ranges[i].nEnd);
    } else {
      g_ranges[nOut++] = g_ranges[i];
    }
  }
  g_nRanges = nOut;
}

// Copies process memory into the file; pages that cannot be read are written as zeros.
void WriteMemory(dump_file::DumpFile& file, std::uint64_t nStart, std::uint64_t nEnd) {
  for (std::uint64_t nAt = nStart; nAt < nEnd;) {
    const std::size_t nSize = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, nEnd - nAt));
    if (safe_io::ReadSelfMemory(nAt, g_chunk, nSize)) {
      file.Write(g_chunk, nSize);
      nAt += nSize;
      continue;
    }
    // If the whole chunk cannot be read, it falls back to one page, rounding nAt up to the next 4
    // KiB boundary (0x5000_0204 becomes 0x5000_1000). Writing zeros keeps the written length equal
    // to the range length, so offsets derived from nRva stay right.
    const std::uint64_t nPageEnd = std::min(nEnd, (nAt | 0xFFF) + 1);
    const std::size_t nPart = static_cast<std::size_t>(nPageEnd - nAt);
    if (safe_io::ReadSelfMemory(nAt, g_chunk, nPart)) file.Write(g_chunk, nPart); else file.WriteZeros(nPart);
    nAt = nPageEnd;
  }
}

// Location of [nStart, nEnd) inside the written memory ranges.
minidump::LocationDescriptor LocateMemory(std::uint64_t nStart, std::uint64_t nEnd) {
  // Linear search over the merged ranges; nRva must already be set by WriteMemoryList. Example: a
  // range at 0x7000_0000 written at offset 0x400 locates [0x7000_1000, 0x7000_2000) as size 0x1000
  // at 0x1400. A span held by no single range gives {0, 0}.
  for (std::size_t i = 0; i < g_nRanges; ++i) {
    if (g_ranges[i].nStart <= nStart && nEnd <= g_ranges[i].nEnd) {
      return {static_cast<std::uint32_t>(nEnd - nStart),
              g_ranges[i].nRva + static_cast<std::uint32_t>(nStart - g_ranges[i].nStart)};
    }
  }
  return {0, 0};
}

void AddStream(std::uint32_t nType, std::uint32_t nRva, std::uint32_t nSize) {
  // Has no bounds check of its own; kStreamCount matches the exact number of calls.
  g_directory[g_nDirectory++] = {nType, {nSize, nRva}};
}

// A string record: byte length, UTF-16 text, terminating zero. Bytes that are not UTF-8
// become U+FFFD.
std::uint32_t WriteString(dump_file::DumpFile& file, const char* szText) {
  // Decodes UTF-8 by hand: a lead byte of the form 110, 1110 or 11110 must be followed by the
  // matching number of 10xxxxxx bytes. Anything else consumes one byte as U+FFFD. The && chains
  // stop at the first byte that is not a continuation byte, so the terminating zero ends a cut
  // sequence.
  std::size_t n = 0;
  // Two slots are held back: a surrogate pair adds two units when n is nCapacity - 1, and the
  // terminator needs one more.
  const std::size_t nCapacity = sizeof g_wideText / sizeof g_wideText[0] - 2;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(szText); *p && n < nCapacity;) {
    char32_t c = 0xFFFD;
    std::size_t nLength = 1;
    if (*p < 0x80) {
      c = *p;
    } else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
      c = ((*p & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      nLength = 2;
    } else if ((*p & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      c = ((*p & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      nLength = 3;
    } else if ((*p & 0xF8) == 0xF0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
               (p[3] & 0xC0) == 0x80) {
      c = ((*p & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      nLength = 4;
    }
    p += nLength;
    // A code point above U+FFFF becomes a surrogate pair. Example: U+1F600 less 0x10000 is 0xF600,
    // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      g_wideText[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
      g_wideText[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      g_wideText[n++] = static_cast<char16_t>(c);
    }
  }
  g_wideText[n] = 0;
  file.Align(4);
  const std::uint32_t nRva = file.Position();
  // The length field counts the text's bytes without the terminator, which is still written.
  const std::uint32_t nBytes = static_cast<std::uint32_t>(n * 2);
  file.Write(&nBytes, sizeof nBytes);
  file.Write(g_wideText, (n + 1) * 2);
  return nRva;
}

// A stream holding a file's bytes as they are; a null entry when the file cannot be read.
void WriteFileStream(dump_file::DumpFile& file, std::uint32_t nType, const char* szPath) {
  const int nFile = open(szPath, O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened still takes a directory slot with the unused type, so the entry
  // count stays fixed.
  if (nFile < 0) {
    AddStream(minidump::kStreamUnused, 0, 0);
    return;
  }
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  // Reads until end of file, retrying reads interrupted by a signal. A read error ends the stream
  // with what was copied so far, and the size is the number of bytes written.
  for (;;) {
    const ssize_t n = read(nFile, g_chunk, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    file.Write(g_chunk, static_cast<std::size_t>(n));
  }
  close(nFile);
  AddStream(nType, nRva, file.Position() - nRva);
}

// Reads decimal digits and steps over one following '.', leaving the pointer after it. Example:
// "5.15.0-91" gives 5, 15 and 0 on three calls and stops at '-'. Calls made at the end of the text
// return 0.
std::uint32_t ParseVersionPart(const char** pp) {
  std::uint32_t n = 0;
  while (**pp >= '0' && **pp <= '9') n = n * 10 + static_cast<std::uint32_t>(*(*pp)++ - '0');
  if (**pp == '.') ++*pp;
  return n;
}

void WriteSystemInfo(dump_file::DumpFile& file) {
  minidump::SystemInfo info{};
  info.ProcessorArchitecture = minidump::kArchitectureAmd64;
  info.PlatformId = minidump::kPlatformLinux;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // cpuid leaf 0 returns the vendor text in ebx, edx and ecx, in that order.
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    info.VendorId[0] = b;
    info.VendorId[1] = d;
    info.VendorId[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    info.VersionInformation = a;
    info.FeatureInformation = d;
    // The family comes from bits 8-11. For family 6 or 15 the extended model (bits 16-19) becomes
    // the model's high nibble, and for family 15 the extended family (bits 20-27) is added.
    // Example: eax 0x000906EA gives family 6, model 0x9E and stepping 0xA, so level 6 and revision
    // 0x9E0A.
    const unsigned nFamily = (a >> 8) & 0xF;
    const unsigned nModel = ((a >> 4) & 0xF) | (nFamily == 6 || nFamily == 15 ? ((a >> 12) & 0xF0) : 0);
    info.ProcessorLevel = static_cast<std::uint16_t>(nFamily == 15 ? nFamily + ((a >> 20) & 0xFF) : nFamily);
    info.ProcessorRevision = static_cast<std::uint16_t>((nModel << 8) | (a & 0xF));
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d)) info.AmdExtendedCpuFeatures = d;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // Counts the CPUs in this process's affinity mask, capped at 255 to fit the 8-bit field.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    const int nCpus = CPU_COUNT(&cpus);
    info.NumberOfProcessors = static_cast<std::uint8_t>(nCpus > 255 ? 255 : nCpus);
  }
  utsname names{};
  // Stays empty if uname fails, so an empty CSD string is written.
  char szVersion[sizeof names.release + sizeof names.version + sizeof names.machine + 8] = "";
  if (uname(&names) == 0) {
    const char* p = names.release;
    info.MajorVersion = ParseVersionPart(&p);
    info.MinorVersion = ParseVersionPart(&p);
    info.BuildNumber = ParseVersionPart(&p);
    char* q = szVersion;
    // The CSD text is "sysname release version machine", joined by single spaces.
    const char* const parts[] = {names.sysname, " ", names.release, " ", names.version, " ", names.machine};
    for (const char* part : parts) {
      const std::size_t n = std::strlen(part);
      std::memcpy(q, part, n);
      q += n;
    }
    *q = '\0';
  }
  // The string is written before the record so that the record can hold its offset.
  info.CSDVersionRva = WriteString(file, szVersion);
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  file.Write(&info, sizeof info);
  AddStream(minidump::kStreamSystemInfo, nRva, sizeof info);
}

// With no callback every question is answered yes; otherwise the routine's return value is passed
// on.
bool AskCallback(const MINIDUMP_CALLBACK_INFORMATION* pCallback, MINIDUMP_CALLBACK_INPUT& input,
                 MINIDUMP_CALLBACK_OUTPUT& output) {
  if (!pCallback || !pCallback->CallbackRoutine) return true;
  return pCallback->CallbackRoutine(pCallback->CallbackParam, &input, &output);
}

// Threads: the faulting one from its signal context, the others as captured.
void CollectThreads(const MINIDUMP_EXCEPTION_INFORMATION& exception,
                    thread_capture::ThreadCapture& capture) {
  DumpThread& faulting = g_threads[0];
  faulting.nThreadId = static_cast<pid_t>(exception.ThreadId);
  // Slot 0 always holds the faulting thread; SelectThreads and WriteException rely on that.
  cpu_context::FromSignalContext(*exception.ExceptionPointers->ContextRecord, &faulting.context);
  g_nThreads = 1;
  const std::size_t nCaptured = capture.Capture(faulting.nThreadId, g_captured, kMaxThreads - 1);
  for (std::size_t i = 0; i < nCaptured; ++i) {
    DumpThread& thread = g_threads[g_nThreads++];
    thread.nThreadId = g_captured[i].nThreadId;
    cpu_context::FromTracedThread(g_captured[i].regs, g_captured[i].fpregs, &thread.context);
  }
}

// Runs the thread callbacks and finds each kept thread's stack.
void SelectThreads(const MINIDUMP_CALLBACK_INFORMATION* pCallback) {
  std::size_t nKept = 0;
  for (std::size_t i = 0; i < g_nThreads; ++i) {
    DumpThread& thread = g_threads[i];
    // The stack is found before the callbacks run, so they receive its bounds.
    FindStack(thread.context.Rsp, i == 0 ? kFaultingStackLimit : kOtherStackLimit, &thread);
    MINIDUMP_CALLBACK_INPUT input{};
    MINIDUMP_CALLBACK_OUTPUT output{};
    input.ProcessId = static_cast<DWORD>(getpid());
    input.CallbackType = IncludeThreadCallback;
    input.Thread = {static_cast<DWORD>(thread.nThreadId), thread.nStackEnd, thread.nStackStart};
    // A false answer to IncludeThreadCallback drops the thread, except for thread 0.
    if (!AskCallback(pCallback, input, output) && i != 0) continue;
    input.CallbackType = ThreadCallback;
    output.ThreadWriteFlags = ThreadWriteThread | ThreadWriteStack | ThreadWriteContext;
    // A false answer to ThreadCallback restores the default flags, discarding any the callback
    // changed.
    if (!AskCallback(pCallback, input, output)) {
      output.ThreadWriteFlags = ThreadWriteThread | ThreadWriteStack | ThreadWriteContext;
    }
    // The faulting thread is always written: the exception record refers to it.
    if (!(output.ThreadWriteFlags & ThreadWriteThread) && i != 0) continue;
    thread.bWriteStack = (output.ThreadWriteFlags & ThreadWriteStack) != 0;
    thread.bWriteContext = i == 0 || (output.ThreadWriteFlags & ThreadWriteContext) != 0;
    // Compacts kept threads in place. Thread 0 is never dropped, so it stays at index 0.
    if (nKept != i) g_threads[nKept] = thread;
    ++nKept;
  }
  g_nThreads = nKept;
}

// Contexts are written first, each 16-byte aligned, so the records can refer to them by offset.
// Stack locations come from LocateMemory, so WriteMemoryList must have run. A thread whose stack
// is not written keeps its start address with a zero location.
void WriteThreadList(dump_file::DumpFile& file) {
  for (std::size_t i = 0; i < g_nThreads; ++i) {
    if (!g_threads[i].bWriteContext) continue;
    file.Align(16);
    g_threads[i].nContextRva = file.Position();
    file.Write(&g_threads[i].context, sizeof g_threads[i].context);
  }
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  const std::uint32_t nCount = static_cast<std::uint32_t>(g_nThreads);
  file.Write(&nCount, sizeof nCount);
  for (std::size_t i = 0; i < g_nThreads; ++i) {
    const DumpThread& thread = g_threads[i];
    minidump::Thread record{};
    record.ThreadId = static_cast<std::uint32_t>(thread.nThreadId);
    record.Stack.StartOfMemoryRange = thread.nStackStart;
    if (thread.bWriteStack) record.Stack.Memory = LocateMemory(thread.nStackStart, thread.nStackEnd);
    if (thread.bWriteContext) record.ThreadContext = {sizeof thread.context, thread.nContextRva};
    file.Write(&record, sizeof record);
  }
  AddStream(minidump::kStreamThreadList, nRva, file.Position() - nRva);
}

// Writes each merged range's bytes and records its offset, then a count and one descriptor per
// range. It must precede WriteThreadList, whose stack descriptors point into this data.
void WriteMemoryList(dump_file::DumpFile& file) {
  for (std::size_t i = 0; i < g_nRanges; ++i) {
    g_ranges[i].nRva = file.Position();
    WriteMemory(file, g_ranges[i].nStart, g_ranges[i].nEnd);
  }
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  const std::uint32_t nCount = static_cast<std::uint32_t>(g_nRanges);
  file.Write(&nCount, sizeof nCount);
  for (std::size_t i = 0; i < g_nRanges; ++i) {
    minidump::MemoryDescriptor record{};
    record.StartOfMemoryRange = g_ranges[i].nStart;
    record.Memory = {static_cast<std::uint32_t>(g_ranges[i].nEnd - g_ranges[i].nStart), g_ranges[i].nRva};
    file.Write(&record, sizeof record);
  }
  AddStream(minidump::kStreamMemoryList, nRva, file.Position() - nRva);
}

// The module holding the program's entry point, or -1.
long FindMainModule() {
  // getauxval returns 0 when AT_ENTRY is absent, which gives -1 here.
  const unsigned long nEntry = getauxval(AT_ENTRY);
  return nEntry ? FindModule(nEntry) : -1;
}

void FillVersionRecord(minidump::FixedFileInfo& info) {
  const std::uint16_t* v = g_product.version;
  info.Signature = minidump::kFixedFileInfoSignature;
  info.StrucVersion = minidump::kFixedFileInfoVersion;
  info.FileVersionMS = info.ProductVersionMS = (static_cast<std::uint32_t>(v[0]) << 16) | v[1];
  info.FileVersionLS = info.ProductVersionLS = (static_cast<std::uint32_t>(v[2]) << 16) | v[3];
}

void WriteModuleList(dump_file::DumpFile& file, MINIDUMP_TYPE dumpType,
                     const MINIDUMP_CALLBACK_INFORMATION* pCallback) {
  // The records are collected here and written last, because the strings and CodeView records they
  // point to must be written first.
  static minidump::Module records[kMaxModules];
  std::uint32_t nCount = 0;
  for (std::size_t n = 0; n < g_nModules; ++n) {
    // The main module first, then the others in address order.
    std::size_t i = n;
    if (g_nMainModule >= 0) {
      const std::size_t nMain = static_cast<std::size_t>(g_nMainModule);
      // Example with the main module at index 2 of 5: n = 0..4 visits indices 2, 0, 1, 3, 4.
      i = n == 0 ? nMain : (n <= nMain ? n - 1 : n);
    }
    const elf_modules::ElfModule& module = g_modules[i];
    const std::uint64_t nSize = module.nEnd - module.nBase;
    const bool bProduct = IsProductModule(module.szPath);
    const bool bRequired = static_cast<long>(i) == g_nMainModule || module.bVdso || bProduct;
    MINIDUMP_CALLBACK_INPUT input{};
    MINIDUMP_CALLBACK_OUTPUT output{};
    input.ProcessId = static_cast<DWORD>(getpid());
    input.CallbackType = IncludeModuleCallback;
    input.Module = {module.szPath, module.nBase, static_cast<DWORD>(nSize)};
    // A false answer to IncludeModuleCallback skips only modules that are not required.
    if (!AskCallback(pCallback, input, output) && !bRequired) continue;
    input.CallbackType = ModuleCallback;
    const DWORD nFlags = ModuleWriteModule | ModuleWriteCvRecord |
                         ((dumpType & MiniDumpScanMemory) && g_moduleReferenced[i] ? ModuleReferencedByMemory : 0);
    output.ModuleWriteFlags = nFlags;
    if (!AskCallback(pCallback, input, output)) output.ModuleWriteFlags = nFlags;
    if (bRequired) output.ModuleWriteFlags |= ModuleWriteModule;
    if (!(output.ModuleWriteFlags & ModuleWriteModule)) continue;
    minidump::Module& record = records[nCount++];
    record = {};
    record.BaseOfImage = module.nBase;
    record.SizeOfImage = static_cast<std::uint32_t>(nSize);
    record.ModuleNameRva = WriteString(file, module.szPath);
    if (bProduct && g_product.szVersion[0]) FillVersionRecord(record.VersionInfo);
    // The CodeView record is the four-byte "BpEL" signature followed by the raw build ID. A module
    // with no build ID gets none.
    if ((output.ModuleWriteFlags & ModuleWriteCvRecord) && module.nBuildIdLength) {
      file.Align(4);
      const std::uint32_t nCvRva = file.Position();
      file.Write(&minidump::kCvSignatureElfBuildId, 4);
      file.Write(module.buildId, module.nBuildIdLength);
      record.CvRecord = {static_cast<std::uint32_t>(4 + module.nBuildIdLength), nCvRva};
    }
  }
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  file.Write(&nCount, sizeof nCount);
  file.Write(records, sizeof(minidump::Module) * nCount);
  AddStream(minidump::kStreamModuleList, nRva, file.Position() - nRva);
}

void WriteException(dump_file::DumpFile& file, const MINIDUMP_EXCEPTION_INFORMATION& exception) {
  const siginfo_t& info = *exception.ExceptionPointers->ExceptionRecord;
  minidump::ExceptionStream record{};
  record.ThreadId = exception.ThreadId;
  record.Exception.ExceptionCode = static_cast<std::uint32_t>(info.si_signo);
  // The record holds the signal number as its code and si_code as its flags.
  record.Exception.ExceptionFlags = static_cast<std::uint32_t>(info.si_code);
  // si_addr is the fault address only for faults the kernel raised (si_code > 0).
  if (info.si_code > 0) record.Exception.ExceptionAddress = reinterpret_cast<std::uint64_t>(info.si_addr);
  // A signal another process sent (kill, tgkill, sigqueue) names its sender.
  if ((info.si_code == SI_USER || info.si_code == SI_TKILL || info.si_code == SI_QUEUE) &&
      info.si_pid != getpid()) {
    // A signal the process sent to itself matches its own pid and gets no parameters.
    record.Exception.NumberParameters = minidump::kSenderParameterCount;
    record.Exception.ExceptionInformation[0] = static_cast<std::uint64_t>(info.si_pid);
    record.Exception.ExceptionInformation[1] = static_cast<std::uint64_t>(info.si_uid);
  }
  // Uses the context offset that WriteThreadList stored for thread 0, so it must run after
  // WriteThreadList.
  record.ThreadContext = {sizeof(minidump::ContextAmd64), g_threads[0].nContextRva};
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  file.Write(&record, sizeof record);
  AddStream(minidump::kStreamException, nRva, sizeof record);
}

void WriteMiscInfo(dump_file::DumpFile& file) {
  minidump::MiscInfo info{};
  info.SizeOfInfo = sizeof info;
  // ProcessId is the only field flagged as valid.
  info.Flags1 = minidump::kMiscProcessId;
  info.ProcessId = static_cast<std::uint32_t>(getpid());
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  file.Write(&info, sizeof info);
  AddStream(minidump::kStreamMiscInfo, nRva, sizeof info);
}

// Thread names as the kernel keeps them (/proc/self/task/<id>/comm); a thread whose name
// cannot be read is left out of the stream.
void WriteThreadNames(dump_file::DumpFile& file) {
  static minidump::ThreadName names[kMaxThreads];
  std::uint32_t nCount = 0;
  for (std::size_t i = 0; i < g_nThreads; ++i) {
    char szPath[64] = "/proc/self/task/";
    const std::size_t nPrefix = std::strlen(szPath);
    // Builds "/proc/self/task/<id>/comm"; the 6-byte copy includes the terminator.
    const std::size_t nDigits = safe_io::FormatDecimal(static_cast<std::uint64_t>(g_threads[i].nThreadId), szPath + nPrefix);
    std::memcpy(szPath + nPrefix + nDigits, "/comm", 6);
    char szName[64];
    // One byte is kept back for the terminator. An empty or failed read skips the thread.
    std::size_t nName = safe_io::ReadSmallFile(szPath, szName, sizeof szName - 1);
    if (nName == 0) continue;
    // The trailing newline of comm is dropped.
    if (szName[nName - 1] == '\n') --nName;
    szName[nName] = '\0';
    names[nCount].ThreadId = static_cast<std::uint32_t>(g_threads[i].nThreadId);
    names[nCount].RvaOfThreadName = WriteString(file, szName);
    ++nCount;
  }
  file.Align(8);
  const std::uint32_t nRva = file.Position();
  file.Write(&nCount, sizeof nCount);
  file.Write(names, sizeof(minidump::ThreadName) * nCount);
  AddStream(minidump::kStreamThreadNames, nRva, file.Position() - nRva);
}

// A UTF-8 string record of the annotations: length, bytes, terminating zero.
std::uint32_t WriteUtf8String(dump_file::DumpFile& file, const char* szText) {
  file.Align(4);
  const std::uint32_t nRva = file.Position();
  // The length excludes the terminating zero, which is written after the bytes.
  const std::uint32_t nLength = static_cast<std::uint32_t>(std::strlen(szText));
  file.Write(&nLength, sizeof nLength);
  file.Write(szText, nLength + 1);
  return nRva;
}

// The product annotations "prod", "ver" and "ptype" (those that are set).
void WriteProductAnnotations(dump_file::DumpFile& file) {
  // Only annotations with a non-empty value are added, so the dictionary holds at most three
  // entries.
  const char* const pairs[][2] = {{"prod", g_product.szProduct},
                                  {"ver", g_product.szVersion},
                                  {"ptype", g_product.szProcessType}};
  minidump::DictionaryEntry entries[3];
  std::uint32_t nCount = 0;
  for (const auto& pair : pairs) {
    if (!pair[1][0]) continue;
    // Keys and values are written before the dictionary so that their offsets are known.
    entries[nCount].KeyRva = WriteUtf8String(file, pair[0]);
    entries[nCount].ValueRva = WriteUtf8String(file, pair[1]);
    ++nCount;
  }
  file.Align(4);
  const std::uint32_t nDictionary = file.Position();
  file.Write(&nCount, sizeof nCount);
  file.Write(entries, sizeof(minidump::DictionaryEntry) * nCount);
  minidump::CrashpadInfo info{};
  info.Version = minidump::kCrashpadInfoVersion;
  // The size is the dictionary just written (its count plus entries), taken before the alignment
  // below. The report id, client id and module list stay zero.
  info.SimpleAnnotations = {file.Position() - nDictionary, nDictionary};
  file.Align(4);
  const std::uint32_t nRva = file.Position();
  file.Write(&info, sizeof info);
  AddStream(minidump::kStreamCrashpadInfo, nRva, sizeof info);
}

}  // namespace

// Texts are cut to kProductText - 1 bytes, and null ones become empty. The version is parsed from
// the stored copy, and missing parts become 0: "3.1" gives {3, 1, 0, 0}.
void MiniDumpSetProductInformation(const MINIDUMP_PRODUCT_INFORMATION& info) {
  CopyText(info.Product, g_product.szProduct);
  CopyText(info.Version, g_product.szVersion);
  CopyText(info.ProcessType, g_product.szProcessType);
  CopyText(info.ModuleFolder, g_product.szModuleFolder);
  const char* p = g_product.szVersion;
  for (std::uint16_t& part : g_product.version) part = static_cast<std::uint16_t>(ParseVersionPart(&p));
}

bool MiniDumpWriteDump(DWORD ProcessId, int nFile, MINIDUMP_TYPE DumpType,
                       const MINIDUMP_EXCEPTION_INFORMATION* pExceptionParam,
                       const void* pUserStreamParam,
                       const MINIDUMP_CALLBACK_INFORMATION* pCallbackParam) {
  // Accepts only the calling process, a file descriptor, no user streams, and exception data in
  // this process carrying both the signal info and the context.
  if (ProcessId != static_cast<DWORD>(getpid()) || nFile < 0 || pUserStreamParam ||
      !pExceptionParam || pExceptionParam->ClientPointers || !pExceptionParam->ExceptionPointers ||
      !pExceptionParam->ExceptionPointers->ExceptionRecord ||
      !pExceptionParam->ExceptionPointers->ContextRecord) {
    return false;
  }
  // The work tables are static and persist between calls, so their counts are reset here.
  g_nRanges = 0;
  g_nIndirectBytes = 0;
  g_nDirectory = 0;
  g_nModules = 0;
  thread_capture::ThreadCapture capture;
  CollectThreads(*pExceptionParam, capture);
  // If the maps cannot be loaded, no modules are listed.
  if (g_maps.Load()) g_nModules = elf_modules::FindModules(g_maps, g_modules, kMaxModules);
  g_nMainModule = FindMainModule();
  // Cleared before the scan below sets the flags.
  std::memset(g_moduleReferenced, 0, sizeof g_moduleReferenced);
  SelectThreads(pCallbackParam);
  // The memory list holds the written stacks, the vDSO image and the pointer windows, merged
  // before writing.
  for (std::size_t i = 0; i < g_nThreads; ++i) {
    if (g_threads[i].bWriteStack) AddRange(g_threads[i].nStackStart, g_threads[i].nStackEnd);
  }
  for (std::size_t i = 0; i < g_nModules; ++i) {
    if (g_modules[i].bVdso) AddRange(g_modules[i].nBase, g_modules[i].nEnd);
  }
  const bool bWindows = (DumpType & MiniDumpWithIndirectlyReferencedMemory) != 0;
  // The scan runs after SelectThreads, so only kept threads and the stacks they will write are
  // scanned.
  for (std::size_t i = 0; i < g_nThreads; ++i) ScanThread(g_threads[i], bWindows);
  MergeRanges();

  dump_file::DumpFile file(nFile);
  minidump::Header header{};
  // The header and directory are reserved as zeros and filled in at the end, once the stream count
  // and offsets are known. The directory sits right after the 32-byte header.
  file.Write(&header, sizeof header);
  file.WriteZeros(sizeof g_directory);
  // The order matters: the memory list comes before the thread list (stack locations), and the
  // thread list before the exception (context offset).
  WriteMemoryList(file);
  WriteThreadList(file);
  WriteModuleList(file, DumpType, pCallbackParam);
  WriteException(file, *pExceptionParam);
  WriteSystemInfo(file);
  WriteMiscInfo(file);
  WriteProductAnnotations(file);
  capture.Release();  // the other threads' memory is written; let them go
  WriteThreadNames(file);
  WriteFileStream(file, minidump::kStreamLinuxCpuInfo, "/proc/cpuinfo");
  WriteFileStream(file, minidump::kStreamLinuxProcStatus, "/proc/self/status");
  // /etc/lsb-release is preferred; otherwise /etc/os-release fills the same stream.
  if (access("/etc/lsb-release", R_OK) == 0) {
    WriteFileStream(file, minidump::kStreamLinuxLsbRelease, "/etc/lsb-release");
  } else {
    WriteFileStream(file, minidump::kStreamLinuxLsbRelease, "/etc/os-release");
  }
  WriteFileStream(file, minidump::kStreamLinuxCmdLine, "/proc/self/cmdline");
  WriteFileStream(file, minidump::kStreamLinuxAuxv, "/proc/self/auxv");
  WriteFileStream(file, minidump::kStreamLinuxMaps, "/proc/self/maps");

  header.Signature = minidump::kSignature;
  header.Version = minidump::kVersion;
  header.NumberOfStreams = g_nDirectory;
  header.StreamDirectoryRva = sizeof header;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Seconds since the epoch, truncated to 32 bits.
  header.TimeDateStamp = static_cast<std::uint32_t>(now.tv_sec);
  file.WriteAt(0, &header, sizeof header);
  file.WriteAt(sizeof header, g_directory, sizeof(minidump::Directory) * g_nDirectory);
  return file.Finish();
}
