#pragma once
// A private temporary folder for one test, removed with everything in it on destruction
// (symbolic links inside are removed, never followed).
#include <string>
#include <vector>
#include <sys/types.h>

namespace vemlo::test {

class TempFolder {
 public:
  TempFolder();  // "$TMPDIR/vemlo-XXXXXX" (TMPDIR defaults to /tmp)
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_strPath; }
  // Path() + "/" + relative.
  std::string operator/(const std::string& relative) const;

  // Writes `contents` to the relative path (folders must exist), with the given mode.
  void Write(const std::string& relative, const std::string& contents, mode_t mode = 0644) const;
  void MakeFolder(const std::string& relative) const;
  // Copies the file at `source` to the relative path, with the given mode.
  void CopyIn(const std::string& source, const std::string& relative, mode_t mode = 0755) const;

 private:
  std::string m_strPath;
};

// Reads the whole file into `contents`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& contents);
// True when something (a file, a folder, a link, even a dangling one) has that name.
bool PathExists(const std::string& path);
// The names in a folder (without "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& path);
// Copies a folder tree (files and folders only).
void CopyTree(const std::string& from, const std::string& to);

}  // namespace vemlo::test
