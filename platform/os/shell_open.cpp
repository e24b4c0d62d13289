#include "platform/os/shell_open.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kXdgOpen[] = "/usr/bin/xdg-open";

// A regular file the caller may execute.
bool IsExecutableProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// posix_spawn of `program` with argv = program followed by `args`, in a new session.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // Standard error is the caller's, so the started program's log lines land where ours do
  // (a terminal, the journal).
  bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  // A new session: the program outlives us and gets no signal meant for our terminal or group.
  // Signal dispositions and mask go back to the defaults whatever the caller had set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ready = ready && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
          posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = 0;
  const bool started =
      ready && posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

}  // namespace

bool StartProgram(const std::string& path, const std::vector<std::string>& args) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  return IsExecutableProgram(path) && SpawnDetached(path, args);
}

bool ShellExecuteOpen(const std::string& path, const std::vector<std::string>& args) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (IsExecutableProgram(path)) return SpawnDetached(path, args);
  if (access(path.c_str(), F_OK) != 0) return false;
  if (!IsExecutableProgram(kXdgOpen)) return false;
  // The path is xdg-open's one operand; "./" keeps a relative name from reading as an option.
  return SpawnDetached(kXdgOpen, {path.front() == '-' ? "./" + path : path});
}
