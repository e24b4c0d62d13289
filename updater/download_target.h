#pragma once
// Where one downloaded file goes, and the safe way to put it there.
//
// An entry's name is a path relative to the program folder, "/" separating folders. It is
// usable only when it is not empty, not absolute, holds no zero byte and no ".." segment, does
// not end in "/" or ".", and every folder on its way exists below the program folder and is a
// real folder, not a symbolic link; the final name itself must not be a symbolic link either.
// The folders are opened one by one with O_NOFOLLOW, and every later step works relative to the
// opened folder, so a link swapped in meanwhile cannot lead a write out of the program folder.
//
// The final name only ever changes by one rename of a complete temporary file that has been
// flushed to the disk, so a crash or power cut at any moment leaves the old or the new file
// under it, never part of one. The temporary file is the final name followed by "_tmp"; when
// that would pass the file-name limit (255 bytes) it is a cut of the name, a "-", 16 hex digits
// of the whole name's SHA-256, and "_tmp", so every name can be updated and the same name
// always finds its own temporary file again. Beside a temporary file that a later attempt may
// resume lies its resume note (the same rule with "_tmp.resume").
//
// Modes: a replaced file keeps its permission bits; a new file gets 0755 when it begins with
// an ELF header or "#!", else 0644.
//
// Owned by one thread; not shared.
#include <sys/types.h>

#include <string>

class CDownloadTarget {
 public:
  CDownloadTarget() = default;
  CDownloadTarget(const CDownloadTarget&) = delete;
  CDownloadTarget& operator=(const CDownloadTarget&) = delete;
  ~CDownloadTarget();

  // Opens the folder `name` points into below `programDir`; false when the name is not usable.
  // Touches no file.
  bool Open(const std::string& programDir, const std::string& name);

  // True when a file can be created (and so renamed over another) in the target's folder:
  // creates and removes a probe file there.
  bool CanCreateFiles() const;
  // The target folder's identity, to check each folder once.
  bool FolderId(dev_t& device, ino_t& inode) const;

  // The file now under the final name, open for reading; -1 when there is none (or a link).
  int OpenFinalFile() const;

  // Creates the temporary file afresh, removing a leftover of that name (and its resume note)
  // first. Returns its descriptor, open for reading and writing, or -1 (errno tells why).
  int CreateTempFile();
  // The temporary file left by an earlier attempt, open for reading and writing, and its size;
  // -1 when there is none or it is not a regular file.
  int OpenPartialFile(off_t& size);
  // The resume note beside the temporary file: small "key=value" text; empty when missing.
  std::string ReadResumeNote() const;
  bool WriteResumeNote(const std::string& text) const;
  void RemoveResumeNote() const;

  // Flushes the temporary file, gives it its mode, renames it over the final name and flushes
  // the folder; removes the resume note. The descriptor stays open (the caller closes it).
  // False when the new file is not in place; the temporary file is then still there for
  // DiscardTempFile.
  bool CommitTempFile(int fd);

  // Removes the temporary file and its resume note if they exist.
  void DiscardTempFile();

  const std::string& TempName() const { return m_strTmpLeaf; }

 private:
  int m_fdDir = -1;
  std::string m_strLeaf;
  std::string m_strTmpLeaf;
  std::string m_strNoteLeaf;
  bool m_bReplacing = false;  // a regular file is under the final name
  unsigned m_nMode = 0644;    // its permission bits
};

// `leaf` followed by `suffix`, cut so that it stays within the file-name limit (see above).
std::string BoundedName(const std::string& leaf, const std::string& suffix);
