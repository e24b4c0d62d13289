/*
 * Creates a fresh directory under $TMPDIR, or /tmp when it is unset or empty, and removes it with
 * everything inside when destroyed. Paths inside are joined with operator/, which Write, CopyIn
 * and MakeFolder all use. The free helpers read files, test for paths, copy trees and list
 * directory entries anywhere.
 */
#include "tests/support/temp_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vemlo::test {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vemlo-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  m_strPath = buffer.data();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_strPath, ignored);  // never follows links
}

std::string TempFolder::operator/(const std::string& relative) const {
  // Plain concatenation with no normalisation, so "a/b" nests and "../x" reaches outside the
  // folder.
  return m_strPath + "/" + relative;
}

void TempFolder::Write(const std::string& relative, const std::string& contents,
                       mode_t mode) const {
  const std::string path = *this / relative;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Closing before the check makes a failed final flush count as a write failure.
  out.close();
  // chmod sets the exact mode regardless of umask.
  if (!out || chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot write " + path);
}

void TempFolder::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(*this / relative);
}

void TempFolder::CopyIn(const std::string& source, const std::string& relative,
                        mode_t mode) const {
  const std::string path = *this / relative;
  // copy_file throws on failure, while a failed chmod throws runtime_error.
  std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  // On failure `contents` is left as it was.
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // Uses lstat, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void CopyTree(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir order is unspecified, so sorting gives tests a stable list; a folder that cannot be
  // opened yields an empty one.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vemlo::test
