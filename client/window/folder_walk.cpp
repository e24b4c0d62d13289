#include "client/window/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "shared/log.h"

// The walk works on folder descriptors and entry names (openat, fdopendir, unlinkat), so no
// path is ever assembled: there is no path buffer to overrun and no length limit on depth.
namespace {

void ReportError(int error, const char* name) {
  switch (error) {
    case ENOENT:
      std::printf("Path is invalid.\n");
      break;
    case EACCES:
      std::printf("%s had been opend by some application, can't delete.\n", name ? name : "(null)");
      break;
    case ENOTEMPTY:
      std::printf(
          "Given path is not a directory, the directory is not empty, or the directory is either "
          "the current working directory or the root directory.\n");
      break;
    default:
      break;
  }
}

// Empties the folder open at dirFd; takes ownership of dirFd.
void RemoveContentsAt(int dirFd) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    ReportError(errno, nullptr);
    close(dirFd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0'))
      continue;
    struct stat st;
    bool isFolder = fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    if (isFolder) {
      int childFd = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd >= 0) {
        RemoveContentsAt(childFd);
      } else {
        ReportError(errno, nullptr);
      }
      if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) ReportError(errno, nullptr);
    } else if (unlinkat(dirfd(dir), name, 0) != 0) {
      ReportError(errno, name);
    }
  }
  closedir(dir);
}

}  // namespace

void RemoveFolderContents(const std::string& pattern) {
  std::string folder = pattern;
  if (folder.size() >= 1 && folder.back() == '*') folder.pop_back();
  // Without its trailing slashes, so that a link in the folder's own place is not followed.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) folder = ".";
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      LogWarn("cache-clear-refused",
              "folder=" + folder + " reason=symbolic-link outcome=link-and-target-kept");
      return;
    }
    ReportError(error, nullptr);
    return;
  }
  RemoveContentsAt(fd);
  std::fflush(stdout);
}
