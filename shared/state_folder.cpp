/*
 * Locates, creates and accesses the state folder of a program folder. StateRoot picks the base
 * from XDG_STATE_HOME or the home folder, StateFolderFor appends a hash of the program folder's
 * path, and StateFolder does both for the running program once and creates the result with
 * MakeStateFolder. ReadStateFile and WriteStateFile then work on single files inside such a
 * folder.
 */
#include "shared/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "shared/config.h"
#include "shared/text_encoding.h"

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// FNV-1a, 64 bits: short, stable across builds and machines.
std::string ShortHash(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

}  // namespace

std::string StateRoot() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored.
  if (state != nullptr && state[0] == '/') return WithoutTrailingSlashes(state) + "/vemlo";
  // The same home folder as the cache folder's (shared/config.h).
  const std::optional<std::string> home = HomeFolder();
  return home ? *home + "/.local/state/vemlo" : std::string();
}

std::string StateFolderFor(const std::string& programDir) {
  const std::string root = StateRoot();
  if (root.empty() || programDir.empty()) return std::string();
  char real[PATH_MAX];
  // Resolving links and ".." gives two spellings of one folder the same subfolder; a folder that
  // does not exist is hashed as written, minus trailing slashes.
  const std::string identity =
      realpath(programDir.c_str(), real) != nullptr ? std::string(real) : WithoutTrailingSlashes(programDir);
  return root + "/" + ShortHash(identity);
}

std::string StateFolder() {
  // Computed once per process; an empty result is kept too, so a failed creation is not tried
  // again.
  static const std::string folder = [] {
    std::string path = StateFolderFor(WideToUtf8(GetModuleDir()));
    return !path.empty() && MakeStateFolder(path) ? path : std::string();
  }();
  return folder;
}

bool MakeStateFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  // Creates each prefix in turn: "/a/b" makes "/a", then "/a/b"; folders that already exist keep
  // their mode.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  // lstat, so a symbolic link in the last place counts as failure.
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadStateFile(const std::string& folder, const std::string& name) {
  if (folder.empty()) return std::string();
  // O_NOFOLLOW refuses a symbolic link as the file itself.
  const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      st.st_size < (1 << 20)) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    // A read error drops whatever was read before it.
    if (n < 0) text.clear();
  }
  close(fd);
  return text;
}

bool WriteStateFile(const std::string& folder, const std::string& name, const std::string& text) {
  if (folder.empty()) return false;
  const std::string target = folder + "/" + name;
  // The process id in the name stops two processes writing the same file from sharing one
  // temporary file.
  const std::string temp = target + ".tmp." + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the rename does not publish contents that
  // are not yet stored.
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  // On any failure the temporary file is removed and the old file stays as it was.
  if (!ok) unlink(temp.c_str());
  return ok;
}
