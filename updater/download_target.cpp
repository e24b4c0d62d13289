/*
 * Places one downloaded file under a relative name below a program folder without following links.
 * Open checks the name, walks down its folders and keeps the last folder's descriptor. Every later
 * call works relative to that descriptor, and each one fails or does nothing until Open has
 * succeeded. The expected order is Open, then CreateTempFile or OpenPartialFile, with resume notes
 * written meanwhile, and finally CommitTempFile or DiscardTempFile. The permission bits of a file
 * being replaced are recorded at Open and given back at commit.
 */
#include "updater/download_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "updater/file_verifier.h"

namespace {

constexpr size_t kNameMax = 255;
constexpr size_t kHashDigits = 16;
constexpr size_t kNoteMax = 64 * 1024;

// The folders and the final name of a relative name; false when the name is not usable.
bool SplitName(const std::string& name, std::vector<std::string>& folders, std::string& leaf) {
  // A std::string can hold a zero byte that c_str() would silently cut at, so such names are
  // refused.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  std::vector<std::string> segments;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    // When no slash remains, substr takes the rest of the name. For example "a//b/./c" gives the
    // segments "a", "", "b", ".", "c": the folders are a and b, and the leaf is c.
    segments.push_back(name.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  leaf = segments.back();
  segments.pop_back();
  // A trailing "/" leaves an empty leaf, and the name is refused.
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  for (const std::string& segment : segments) {
    if (segment == "..") return false;
    if (!segment.empty() && segment != ".") folders.push_back(segment);
  }
  return true;
}

std::string HashDigits(const std::string& text) {
  CSha256 hash;
  hash.Update(text.data(), text.size());
  // These are the first 16 characters of the SHA-256 hex digest, so the same leaf always yields
  // the same shortened name.
  return hash.FinalHex().substr(0, kHashDigits);
}

bool StartsLikeAProgram(int fd) {
  char head[4] = {};
  // pread reads at offset 0 without moving the descriptor's file position. A file shorter than two
  // bytes never counts as a program.
  const ssize_t n = pread(fd, head, sizeof head, 0);
  return (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

}  // namespace

std::string BoundedName(const std::string& leaf, const std::string& suffix) {
  if (leaf.size() + suffix.size() <= kNameMax) return leaf + suffix;
  // For example, a 300-byte leaf with "_tmp" exceeds 255, so keep = 255 - 4 - 1 - 16 = 234, giving
  // 234 + 1 + 16 + 4 = 255 bytes. If leaf[234] is a continuation byte, keep moves back and the
  // name becomes shorter.
  size_t keep = kNameMax - suffix.size() - 1 - kHashDigits;
  // Cut before a character, never inside one (UTF-8 continuation bytes are 10xxxxxx).
  while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
  return leaf.substr(0, keep) + "-" + HashDigits(leaf) + suffix;
}

CDownloadTarget::~CDownloadTarget() {
  if (m_fdDir >= 0) close(m_fdDir);
}

bool CDownloadTarget::Open(const std::string& programDir, const std::string& name) {
  std::vector<std::string> folders;
  std::string leaf;
  // A second Open on the same object is refused.
  if (m_fdDir >= 0 || !SplitName(name, folders, leaf)) return false;

  // The program folder itself is trusted as it is reached; below it nothing may be a link.
  int fd = open(programDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& folder : folders) {
    // This check also catches a failed open of programDir itself; the previous descriptor is
    // closed before next is examined, so it is never left open.
    if (fd < 0) return false;
    const int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  if (fd < 0) return false;

  struct stat st {};
  // AT_SYMLINK_NOFOLLOW reports a link as a link rather than as its target. ENOENT means a new
  // file. Any other kind of entry leaves m_bReplacing false.
  if (fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      close(fd);
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      m_bReplacing = true;
      // Only the 0777 bits are kept; setuid, setgid and sticky bits are dropped.
      m_nMode = st.st_mode & 0777;
    }
  } else if (errno != ENOENT) {
    close(fd);
    return false;
  }
  m_fdDir = fd;
  m_strLeaf = leaf;
  // Both names are derived once from the leaf, so a later run finds the same temporary file and
  // note again.
  m_strTmpLeaf = BoundedName(leaf, "_tmp");
  m_strNoteLeaf = BoundedName(leaf, "_tmp.resume");
  return true;
}

bool CDownloadTarget::CanCreateFiles() const {
  if (m_fdDir < 0) return false;
  const std::string probe = ".vemlo-write-probe-" + std::to_string(getpid());
  // The probe name depends only on the pid, so a leftover from an earlier process with the same
  // pid would otherwise make O_EXCL fail.
  unlinkat(m_fdDir, probe.c_str(), 0);  // a leftover of a killed run with the same number
  const int fd = openat(m_fdDir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (fd < 0) return false;
  close(fd);
  // Success requires both creating and removing the probe.
  return unlinkat(m_fdDir, probe.c_str(), 0) == 0;
}

bool CDownloadTarget::FolderId(dev_t& device, ino_t& inode) const {
  struct stat st {};
  if (m_fdDir < 0 || fstat(m_fdDir, &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

int CDownloadTarget::OpenFinalFile() const {
  // O_NOFOLLOW still refuses a link placed under the name after Open.
  if (m_fdDir < 0 || !m_bReplacing) return -1;
  return openat(m_fdDir, m_strLeaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

int CDownloadTarget::CreateTempFile() {
  if (m_fdDir < 0) return -1;
  // A note describes the old partial file and must not be paired with a fresh one.
  RemoveResumeNote();
  // A leftover of the same name (a file or a link) goes first, so that O_EXCL gives a file of
  // our own and never writes through a link.
  if (unlinkat(m_fdDir, m_strTmpLeaf.c_str(), 0) != 0 && errno != ENOENT) return -1;
  const int fd = openat(m_fdDir, m_strTmpLeaf.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // errno is saved because close and unlinkat may overwrite it, and callers read errno after a -1.
  if (fchmod(fd, m_nMode) != 0) {
    const int error = errno;
    close(fd);
    unlinkat(m_fdDir, m_strTmpLeaf.c_str(), 0);
    errno = error;
    return -1;
  }
  return fd;
}

int CDownloadTarget::OpenPartialFile(off_t& size) {
  if (m_fdDir < 0) return -1;
  const int fd = openat(m_fdDir, m_strTmpLeaf.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Files with more than one link are refused, so writing here cannot change a file reachable
  // under another name.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  size = st.st_size;
  return fd;
}

std::string CDownloadTarget::ReadResumeNote() const {
  if (m_fdDir < 0) return {};
  const int fd = openat(m_fdDir, m_strNoteLeaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  // At most 64 KiB are read, and longer text is cut. EINTR is retried; end of file or an error
  // stops the loop, keeping what was already read.
  std::string text(kNoteMax, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t n = read(fd, text.data() + length, text.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(length);
  return text;
}

bool CDownloadTarget::WriteResumeNote(const std::string& text) const {
  if (m_fdDir < 0) return false;
  // The old note goes first so that O_EXCL creates a new file. A short write counts as failure and
  // removes the partial note.
  unlinkat(m_fdDir, m_strNoteLeaf.c_str(), 0);
  const int fd = openat(m_fdDir, m_strNoteLeaf.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) unlinkat(m_fdDir, m_strNoteLeaf.c_str(), 0);
  return ok;
}

void CDownloadTarget::RemoveResumeNote() const {
  if (m_fdDir >= 0) unlinkat(m_fdDir, m_strNoteLeaf.c_str(), 0);
}

bool CDownloadTarget::CommitTempFile(int fd) {
  if (m_fdDir < 0 || fd < 0) return false;
  // A new file starting with an ELF header or "#!" gets 0755; any other new file gets 0644.
  const unsigned mode = m_bReplacing ? m_nMode : StartsLikeAProgram(fd) ? 0755 : 0644;
  if (fchmod(fd, mode) != 0) return false;
  // The data reaches the disk before the final name points to it; a failure here or at the rename
  // leaves the temporary file in place for DiscardTempFile.
  if (fsync(fd) != 0) return false;
  if (renameat(m_fdDir, m_strTmpLeaf.c_str(), m_fdDir, m_strLeaf.c_str()) != 0) return false;
  RemoveResumeNote();
  // The new file is in place from here on; a failed flush of the folder can only mean that a
  // power cut might still bring back the old (complete) file, so it does not undo success.
  fsync(m_fdDir);
  return true;
}

void CDownloadTarget::DiscardTempFile() {
  if (m_fdDir < 0) return;
  // Errors are ignored, since either file may already be gone.
  unlinkat(m_fdDir, m_strTmpLeaf.c_str(), 0);
  RemoveResumeNote();
}
