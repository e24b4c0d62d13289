#include "client/app/crash_filter.h"

#include <climits>
#include <cstdint>

#include "platform/crash/file_time.h"
#include "platform/crash/safe_fs.h"
#include "shared/config.h"

namespace {

constexpr std::size_t kMaxPath = PATH_MAX;
constexpr std::size_t kNameLength = 19;  // "YYYYMMDD_hhmmss.dmp"
// Full dump folder, ending in "/"; written at install, read by the filter.
char16_t g_szDumpFolder[kMaxPath];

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

}  // namespace

void InstallCrashFilter() { InstallCrashFilter(GetModuleDir()); }

void InstallCrashFilter(const std::u16string& strModuleDir) {
  const std::u16string strFolder = strModuleDir + u"dump/";
  // A folder that does not fit leaves the filter without a folder: no dump, quiet end.
  g_szDumpFolder[0] = 0;
  if (!strModuleDir.empty() && strFolder.size() + kNameLength < kMaxPath) {
    strFolder.copy(g_szDumpFolder, strFolder.size());
    g_szDumpFolder[strFolder.size()] = 0;
  }
  SetUnhandledExceptionFilter(CrashExceptionFilter);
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

  if (g_szDumpFolder[0] == 0) return EXCEPTION_EXECUTE_HANDLER;
  if (safe_fs::Probe(g_szDumpFolder) == safe_fs::EntryKind::Missing) {
    CreateFolderPath(g_szDumpFolder);
  }
  char16_t szPath[kMaxPath];
  std::size_t n = 0;
  for (const char16_t* p = g_szDumpFolder; *p; ++p) szPath[n++] = *p;
  for (const char16_t* p = szName; *p; ++p) szPath[n++] = *p;
  szPath[n] = 0;
  WriteMiniDump(pExceptionInfo, szPath);
  return EXCEPTION_EXECUTE_HANDLER;
}

void WriteMiniDump(EXCEPTION_POINTERS* pExceptionInfo, const char16_t* szDumpPath) {
  // Written under a temporary name and moved into place when closed, so that two processes
  // crashing in the same second never mix their bytes in one file: the last one wins whole.
  safe_fs::ReplacingFile file;
  if (!safe_fs::CreateReplacingFile(szDumpPath, &file)) return;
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
  safe_fs::CloseReplacingFile(&file);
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
