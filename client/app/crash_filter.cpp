#include "client/app/crash_filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/crash/file_time.h"
#include "platform/crash/safe_fs.h"
#include "platform/os/version_info.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/state_folder.h"
#include "shared/text_encoding.h"

namespace {

constexpr std::size_t kMaxPath = PATH_MAX;
constexpr std::size_t kNameLength = 19;  // "YYYYMMDD_hhmmss.dmp"
constexpr char kClientProgram[] = "VemloClient";
// Dump folders, each ending in "/" (empty when there is none): the preferred one and the
// second try. Written at install, read by the filter.
char16_t g_szDumpFolder[kMaxPath];
char16_t g_szSecondFolder[kMaxPath];

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

void PutDigits(unsigned nValue, int nDigits, char16_t* pOut) {
  for (int i = nDigits - 1; i >= 0; --i) {
    pOut[i] = static_cast<char16_t>(u'0' + nValue % 10);
    nValue /= 10;
  }
}

// "%04d%02d%02d_%02d%02d%02d.dmp" of the calendar fields.
void FormatDumpName(const SYSTEMTIME& time, char16_t* szName) {
  PutDigits(time.wYear, 4, szName);
  PutDigits(time.wMonth, 2, szName + 4);
  PutDigits(time.wDay, 2, szName + 6);
  szName[8] = u'_';
  PutDigits(time.wHour, 2, szName + 9);
  PutDigits(time.wMinute, 2, szName + 11);
  PutDigits(time.wSecond, 2, szName + 13);
  const char16_t szExtension[] = u".dmp";
  for (std::size_t i = 0; i < sizeof szExtension / sizeof szExtension[0]; ++i) szName[15 + i] = szExtension[i];
}

// One prefix of CreateFolderPath: an existing folder, or one made now (or made by someone
// else meanwhile).
bool EnsureFolder(const char16_t* szFolder) {
  if (safe_fs::Probe(szFolder) == safe_fs::EntryKind::Folder) return true;
  bool bExisted = false;
  if (safe_fs::MakeFolder(szFolder, &bExisted)) return true;
  return bExisted && safe_fs::Probe(szFolder) == safe_fs::EntryKind::Folder;
}

void StoreFolder(const std::string& folder, char16_t* szOut) {
  const std::u16string wide = Utf8ToWide(folder);
  szOut[0] = 0;
  // A folder that does not fit leaves the slot empty.
  if (wide.empty() || wide.size() + kNameLength + 16 >= kMaxPath) return;
  wide.copy(szOut, wide.size());
  szOut[wide.size()] = 0;
}

bool CanWriteInto(const std::string& folder) {
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether a dump can go to the folder (ending in "/"): an existing real folder (not a
// symbolic link) that this process may write, or a missing one whose parent it may write.
bool DumpFolderUsable(const std::string& folder) {
  const std::string entry = folder.substr(0, folder.size() - 1);
  struct stat info{};
  if (lstat(entry.c_str(), &info) == 0) return S_ISDIR(info.st_mode) && CanWriteInto(entry);
  if (errno != ENOENT) return false;
  const std::size_t slash = entry.rfind('/');
  return slash != std::string::npos && CanWriteInto(entry.substr(0, slash + 1));
}

std::string StateDumpFolder() {
  const std::string root = StateRoot();
  return root.empty() ? std::string() : root + "/dump/";
}

std::string ProgramDumpFolder(const std::string& programDir) {
  return programDir.empty() ? std::string() : programDir + "dump/";
}

std::string VersionText(const std::string& program) {
  const std::optional<VersionNote> note = ReadVersionNote(program);
  if (!note) return {};
  const auto& v = note->productVersion;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return text;
}

void Install(const std::u16string& strModuleDir, const std::string& program, const char* szProcessType) {
  const std::string programDir = WideToUtf8(strModuleDir);
  const std::string primary = ProgramDumpFolder(programDir);
  const std::string state = StateDumpFolder();
  g_szDumpFolder[0] = g_szSecondFolder[0] = 0;
  if (!primary.empty() && DumpFolderUsable(primary)) {
    StoreFolder(primary, g_szDumpFolder);
    StoreFolder(state, g_szSecondFolder);
  } else if (!state.empty()) {
    LogWarn("crash-dump-folder", "unusable=" + primary + " using=" + state);
    MakeStateFolder(state.substr(0, state.size() - 1));
    StoreFolder(state, g_szDumpFolder);
  }
  const std::string version = VersionText(program);
  MiniDumpSetProductInformation(
      {kCrashProductName, version.c_str(), szProcessType, programDir.c_str()});
  SetUnhandledExceptionFilter(CrashExceptionFilter);
}

// Logs the written dump's path with the log format, from a fixed buffer.
void LogDumpWritten(const char* szPath) {
  char szLine[kMaxPath + 256];
  const std::size_t n = FormatLogLine(szLine, sizeof szLine, LogLevel::Error, "crash-dump", szPath);
  for (std::size_t nDone = 0; nDone < n;) {
    const ssize_t nWritten = write(STDERR_FILENO, szLine + nDone, n - nDone);
    if (nWritten <= 0) break;
    nDone += static_cast<std::size_t>(nWritten);
  }
}

// Makes the folder when missing and writes the dump there; false when no dump was created.
bool DumpInto(const char16_t* szFolder, const char16_t* szName, EXCEPTION_POINTERS* pExceptionInfo) {
  if (szFolder[0] == 0) return false;
  if (safe_fs::Probe(szFolder) == safe_fs::EntryKind::Missing) CreateFolderPath(szFolder);
  return WriteMiniDump(pExceptionInfo, szFolder, szName);
}

}  // namespace

void InstallCrashFilter() {
  Install(GetModuleDir(), "/proc/self/exe", "browser");
}

void InstallCrashFilter(const std::u16string& strModuleDir) {
  Install(strModuleDir, WideToUtf8(strModuleDir) + kClientProgram, "renderer");
}

std::vector<std::string> CrashDumpFolders() {
  std::vector<std::string> folders;
  for (const char16_t* szFolder : {g_szDumpFolder, g_szSecondFolder}) {
    if (szFolder[0]) folders.push_back(WideToUtf8(szFolder));
  }
  return folders;
}

long CrashExceptionFilter(EXCEPTION_POINTERS* pExceptionInfo) {
  // The time in microseconds, then back to a file time, in local calendar fields.
  FILETIME ftNow{};
  GetSystemTimeAsFileTime(&ftNow);
  const std::uint64_t ulMicroseconds =
      ((static_cast<std::uint64_t>(ftNow.dwHighDateTime) << 32) | ftNow.dwLowDateTime) / 10;
  const std::uint64_t ulTicks = ulMicroseconds * 10;
  const FILETIME ftUtc{static_cast<DWORD>(ulTicks), static_cast<DWORD>(ulTicks >> 32)};
  FILETIME ftLocal{};
  SYSTEMTIME stLocal{};
  if (!FileTimeToLocalFileTime(&ftUtc, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &stLocal)) {
    stLocal = SYSTEMTIME{};
  }
  char16_t szName[kNameLength + 1];
  FormatDumpName(stLocal, szName);
  if (!DumpInto(g_szDumpFolder, szName, pExceptionInfo)) {
    DumpInto(g_szSecondFolder, szName, pExceptionInfo);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

bool WriteMiniDump(EXCEPTION_POINTERS* pExceptionInfo, const char16_t* szFolder,
                   const char16_t* szName) {
  // The file is made in the folder under a temporary name and published under the name (or a
  // numbered variant) once complete.
  safe_fs::NewFile file;
  if (!safe_fs::CreateNewFile(szFolder, szName, &file)) return false;
  MINIDUMP_EXCEPTION_INFORMATION exceptionInfo{};
  exceptionInfo.ThreadId = GetCurrentThreadId();
  exceptionInfo.ExceptionPointers = pExceptionInfo;
  exceptionInfo.ClientPointers = false;
  MINIDUMP_CALLBACK_INFORMATION callbackInfo{};
  callbackInfo.CallbackRoutine = MiniDumpCallback;
  callbackInfo.CallbackParam = nullptr;
  const auto dumpType =
      static_cast<MINIDUMP_TYPE>(MiniDumpWithIndirectlyReferencedMemory | MiniDumpScanMemory);
  MiniDumpWriteDump(GetCurrentProcessId(), file.nFile, dumpType, &exceptionInfo, nullptr,
                    &callbackInfo);
  char szFinal[kMaxPath];
  if (!safe_fs::PublishNewFile(&file, szFinal, sizeof szFinal)) return false;
  LogDumpWritten(szFinal);
  return true;
}

bool MiniDumpCallback(void* /*pParam*/, const MINIDUMP_CALLBACK_INPUT* pInput,
                      MINIDUMP_CALLBACK_OUTPUT* pOutput) {
  if (!pInput || !pOutput) return false;
  switch (pInput->CallbackType) {
    case ModuleCallback:
      if (!(pOutput->ModuleWriteFlags & ModuleReferencedByMemory)) {
        pOutput->ModuleWriteFlags &= ~ModuleWriteModule;
      }
      return true;
    case ThreadCallback:
    case ThreadExCallback:
    case IncludeThreadCallback:
    case IncludeModuleCallback:
      return true;
    default:
      return false;
  }
}

bool CreateFolderPath(const char16_t* szPath) {
  if (!szPath) return false;
  if (safe_fs::Probe(szPath) == safe_fs::EntryKind::Folder) return true;
  // Walk the components; each prefix (the components so far, each followed by one "/" when a
  // separator followed it) is made in turn, from the outermost folder down. A leading
  // separator gives the root "/" as the first prefix.
  char16_t szPrefix[kMaxPath];
  std::size_t nLength = 0;
  bool bAny = false;
  for (const char16_t* p = szPath; *p;) {
    const char16_t* pComponent = p;
    while (*p && !IsSeparator(*p)) ++p;
    const std::size_t nComponent = static_cast<std::size_t>(p - pComponent);
    const bool bSeparator = *p != 0;
    while (IsSeparator(*p)) ++p;
    if (nLength + nComponent + 2 > kMaxPath) return false;
    for (std::size_t i = 0; i < nComponent; ++i) szPrefix[nLength++] = pComponent[i];
    if (bSeparator) szPrefix[nLength++] = u'/';
    szPrefix[nLength] = 0;
    bAny = true;
    if (!EnsureFolder(szPrefix)) return false;
  }
  return bAny;
}
