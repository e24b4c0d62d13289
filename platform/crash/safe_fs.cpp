#include "platform/crash/safe_fs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crash/safe_io.h"

namespace safe_fs {

EntryKind Probe(const char16_t* szPath) {
  char szNarrow[PATH_MAX];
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

bool CreateReplacingFile(const char16_t* szPath, ReplacingFile* pFile) {
  pFile->nFile = -1;
  if (!szPath || !safe_io::Utf16ToUtf8(szPath, pFile->szFinal, sizeof pFile->szFinal)) return false;
  const std::size_t nLength = std::strlen(pFile->szFinal);
  char szPid[24];
  const std::size_t nPid = safe_io::FormatDecimal(static_cast<std::uint64_t>(getpid()), szPid);
  if (nLength + 1 + nPid + 4 >= sizeof pFile->szTemp) return false;
  char* p = pFile->szTemp;
  std::memcpy(p, pFile->szFinal, nLength);
  p += nLength;
  *p++ = '.';
  std::memcpy(p, szPid, nPid);
  p += nPid;
  std::memcpy(p, ".tmp", 5);
  pFile->nFile = open(pFile->szTemp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  return pFile->nFile >= 0;
}

void CloseReplacingFile(ReplacingFile* pFile) {
  if (pFile->nFile < 0) return;
  close(pFile->nFile);
  pFile->nFile = -1;
  if (rename(pFile->szTemp, pFile->szFinal) != 0) unlink(pFile->szTemp);
}

}  // namespace safe_fs
