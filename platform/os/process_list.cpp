#include "platform/os/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>


namespace {

// The process id a /proc entry names, or 0 for entries that are not all digits.
pid_t PidOf(const char* entry) {
  pid_t pid = 0;
  for (const char* c = entry; *c; ++c) {
    if (*c < '0' || *c > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (*c - '0');
  }
  return pid;
}

// The name of the process whose /proc folder is open at `procFd`; empty when it has gone.
std::string CommOf(int procFd, const char* entry) {
  const std::string path = std::string(entry) + "/comm";
  const int fd = openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[64];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return {};
  std::string comm(buffer, static_cast<size_t>(n));
  if (comm.back() == '\n') comm.pop_back();
  return comm;
}

}  // namespace

pid_t FindProcessByName(const std::string& name) {
  if (name.empty()) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = PidOf(entry->d_name);
    if (pid > 0 && CommOf(dirfd(proc), entry->d_name) == name) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}
