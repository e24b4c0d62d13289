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
// under it, never part of one.
//
// Owned by one download thread; not shared.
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

  // Creates the temporary file (the final name followed by "_tmp") afresh, removing a leftover
  // of that name first, with the old file's permission bits (0644 for a new file). Returns its
  // descriptor, open for reading and writing, or -1.
  int CreateTempFile();

  // Flushes the temporary file, renames it over the final name and flushes the folder. The
  // descriptor stays open (the caller closes it). False when the new file is not in place; the
  // temporary file is then still there for DiscardTempFile.
  bool CommitTempFile(int fd);

  // Removes the temporary file if it exists.
  void DiscardTempFile();

 private:
  int m_fdDir = -1;
  std::string m_strLeaf;
  std::string m_strTmpLeaf;
  unsigned m_nMode = 0644;
};
