#include "updater/download_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// The folders and the final name of a relative name; false when the name is not usable.
bool SplitName(const std::string& name, std::vector<std::string>& folders, std::string& leaf) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  std::vector<std::string> segments;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    segments.push_back(name.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  leaf = segments.back();
  segments.pop_back();
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  for (const std::string& segment : segments) {
    if (segment == "..") return false;
    if (!segment.empty() && segment != ".") folders.push_back(segment);
  }
  return true;
}

}  // namespace

CDownloadTarget::~CDownloadTarget() {
  if (m_fdDir >= 0) close(m_fdDir);
}

bool CDownloadTarget::Open(const std::string& programDir, const std::string& name) {
  std::vector<std::string> folders;
  std::string leaf;
  if (m_fdDir >= 0 || !SplitName(name, folders, leaf)) return false;

  // The program folder itself is trusted as it is reached; below it nothing may be a link.
  int fd = open(programDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& folder : folders) {
    if (fd < 0) return false;
    const int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  if (fd < 0) return false;

  struct stat st {};
  if (fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      close(fd);
      return false;
    }
    if (S_ISREG(st.st_mode)) m_nMode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    close(fd);
    return false;
  }
  m_fdDir = fd;
  m_strLeaf = leaf;
  m_strTmpLeaf = leaf + "_tmp";
  return true;
}

int CDownloadTarget::CreateTempFile() {
  if (m_fdDir < 0) return -1;
  // A leftover of the same name (a file or a link) goes first, so that O_EXCL gives a file of
  // our own and never writes through a link.
  if (unlinkat(m_fdDir, m_strTmpLeaf.c_str(), 0) != 0 && errno != ENOENT) return -1;
  const int fd = openat(m_fdDir, m_strTmpLeaf.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (fchmod(fd, m_nMode) != 0) {
    close(fd);
    unlinkat(m_fdDir, m_strTmpLeaf.c_str(), 0);
    return -1;
  }
  return fd;
}

bool CDownloadTarget::CommitTempFile(int fd) {
  if (m_fdDir < 0 || fd < 0) return false;
  if (fsync(fd) != 0) return false;
  if (renameat(m_fdDir, m_strTmpLeaf.c_str(), m_fdDir, m_strLeaf.c_str()) != 0) return false;
  // The new file is in place from here on; a failed flush of the folder can only mean that a
  // power cut might still bring back the old (complete) file, so it does not undo success.
  fsync(m_fdDir);
  return true;
}

void CDownloadTarget::DiscardTempFile() {
  if (m_fdDir >= 0) unlinkat(m_fdDir, m_strTmpLeaf.c_str(), 0);
}
