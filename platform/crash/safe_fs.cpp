/*
 * Wraps file and folder system calls on UTF-16 paths converted into fixed buffers. CreateNewFile
 * opens the folder and a pid-named temporary file inside it, and the caller writes through nFile.
 * PublishNewFile then closes the file and tries the plain name, then "_2", "_3" up to "_9999",
 * moving the temporary file without replacing anything. When no name can be used, it removes the
 * temporary file.
 */
#include "platform/crash/safe_fs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crash/safe_io.h"

namespace safe_fs {
namespace {

// Suffixes tried after the plain name before giving up.
constexpr unsigned kMaxSuffix = 9999;

// pName with "_<n>" before its extension (n > 1), terminated; false when it does not fit.
bool SuffixedName(const char* szName, unsigned n, char* pOut, std::size_t nCapacity) {
  const std::size_t nLength = std::strlen(szName);
  const char* pDot = std::strrchr(szName, '.');
  // The stem ends at the last dot, so "crash.dmp" with n = 3 becomes "crash_3.dmp", a name without
  // a dot gets the suffix at its end, and ".core" becomes "_2.core".
  const std::size_t nStem = pDot ? static_cast<std::size_t>(pDot - szName) : nLength;
  char szNumber[24] = "";
  std::size_t nNumber = 0;
  if (n > 1) {
    szNumber[0] = '_';
    nNumber = 1 + safe_io::FormatDecimal(n, szNumber + 1);
  }
  // The whole name, the suffix and the terminator must fit.
  if (nLength + nNumber + 1 > nCapacity) return false;
  std::memcpy(pOut, szName, nStem);
  std::memcpy(pOut + nStem, szNumber, nNumber);
  std::memcpy(pOut + nStem + nNumber, szName + nStem, nLength - nStem + 1);
  return true;
}

// Moves the temporary file to szTarget unless that name exists. 0 when done, EEXIST when the
// name is taken, another errno value on failure.
int MoveWithoutReplacing(int nFolder, const char* szTemp, const char* szTarget) {
  // RENAME_NOREPLACE fails with EEXIST when szTarget exists, so an existing file is never
  // overwritten.
  if (renameat2(nFolder, szTemp, nFolder, szTarget, RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL or ENOSYS, meaning the flag or the call is unsupported, lead to the link fallback;
  // EEXIST and real errors go back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails on an existing name too.
  if (linkat(nFolder, szTemp, nFolder, szTarget, 0) != 0) return errno;
  // After the link both names refer to the file; removing the temporary name leaves only the
  // target, and a failed unlink is ignored.
  unlinkat(nFolder, szTemp, 0);
  return 0;
}

}  // namespace

EntryKind Probe(const char16_t* szPath) {
  char szNarrow[PATH_MAX];
  // A null path or one too long to convert is reported as Missing, the same as an absent entry.
  if (!szPath || !safe_io::Utf16ToUtf8(szPath, szNarrow, sizeof szNarrow)) return EntryKind::Missing;
  struct stat info{};
  if (stat(szNarrow, &info) != 0) return EntryKind::Missing;
  return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool MakeFolder(const char16_t* szPath, bool* pExisted) {
  *pExisted = false;
  char szNarrow[PATH_MAX];
  if (!szPath || !safe_io::Utf16ToUtf8(szPath, szNarrow, sizeof szNarrow)) return false;
  if (mkdir(szNarrow, 0777) == 0) return true;
  *pExisted = errno == EEXIST;
  return false;
}

bool CreateNewFile(const char16_t* szFolder, const char16_t* szName, NewFile* pFile) {
  // Both descriptors start at -1, so every early false leaves nothing open.
  pFile->nFolder = pFile->nFile = -1;
  if (!szFolder || !szName ||
      !safe_io::Utf16ToUtf8(szFolder, pFile->szFolder, sizeof pFile->szFolder) ||
      !safe_io::Utf16ToUtf8(szName, pFile->szName, sizeof pFile->szName)) {
    return false;
  }
  const std::size_t nFolder = std::strlen(pFile->szFolder);
  // A bare "/" is refused because stripping its slash would leave an empty path.
  if (nFolder < 2 || pFile->szFolder[nFolder - 1] != '/') return false;
  // O_NOFOLLOW applies to the last component, which the trailing "/" would hide.
  pFile->szFolder[nFolder - 1] = '\0';
  pFile->nFolder = open(pFile->szFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The slash is restored because PublishNewFile builds the final path by appending the name to
  // szFolder.
  pFile->szFolder[nFolder - 1] = '/';
  if (pFile->nFolder < 0) return false;
  const std::size_t nName = std::strlen(pFile->szName);
  char szPid[24];
  const std::size_t nPid = safe_io::FormatDecimal(static_cast<std::uint64_t>(getpid()), szPid);
  // Room for name, '.', pid, ".tmp" and the terminator; "crash.dmp" with pid 4321 gives
  // "crash.dmp.4321.tmp".
  if (nName + 1 + nPid + 4 >= sizeof pFile->szTemp) {
    close(pFile->nFolder);
    pFile->nFolder = -1;
    return false;
  }
  char* p = pFile->szTemp;
  std::memcpy(p, pFile->szName, nName);
  p += nName;
  *p++ = '.';
  std::memcpy(p, szPid, nPid);
  p += nPid;
  std::memcpy(p, ".tmp", 5);
  // O_TRUNC empties a leftover temporary of the same name, and O_NOFOLLOW refuses one that is a
  // symbolic link.
  pFile->nFile = openat(pFile->nFolder, pFile->szTemp,
                        O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (pFile->nFile < 0) {
    close(pFile->nFolder);
    pFile->nFolder = -1;
    return false;
  }
  return true;
}

bool PublishNewFile(NewFile* pFile, char* szFinalPath, std::size_t nCapacity) {
  if (pFile->nFile < 0) return false;
  // The file is closed before it is moved, so a reader only sees the file once writing is
  // finished.
  close(pFile->nFile);
  pFile->nFile = -1;
  bool bPublished = false;
  char szTarget[NAME_MAX + 1];
  for (unsigned n = 1; n <= kMaxSuffix; ++n) {
    // A suffixed name too long for NAME_MAX ends the search with nothing published.
    if (!SuffixedName(pFile->szName, n, szTarget, sizeof szTarget)) break;
    const int nError = MoveWithoutReplacing(pFile->nFolder, pFile->szTemp, szTarget);
    // A taken name moves on to the next suffix; any other error stops the search.
    if (nError == EEXIST) continue;
    bPublished = nError == 0;
    break;
  }
  if (!bPublished) unlinkat(pFile->nFolder, pFile->szTemp, 0);
  close(pFile->nFolder);
  pFile->nFolder = -1;
  if (!bPublished) return false;
  const std::size_t nFolder = std::strlen(pFile->szFolder);
  const std::size_t nTarget = std::strlen(szTarget);
  // When the full path does not fit, szFinalPath is left empty but the call still reports success,
  // since the file was published.
  if (nFolder + nTarget + 1 > nCapacity) {
    if (nCapacity) szFinalPath[0] = '\0';
  } else {
    std::memcpy(szFinalPath, pFile->szFolder, nFolder);
    std::memcpy(szFinalPath + nFolder, szTarget, nTarget + 1);
  }
  return true;
}

}  // namespace safe_fs
