/*
 * Starts helper programs for tests with posix_spawn. It builds their environment from this
 * process's `environ` plus the requested changes, and points standard input at /dev/null and
 * standard output and error at one file. Wait polls waitpid without blocking every 5 ms until a
 * deadline and keeps the first wait status it gets, and Kill and the destructor consult that
 * status. While no status is recorded, the destructor sends SIGKILL and reaps the child.
 * ProcessesRunningFrom scans /proc for processes whose executable path starts with a folder.
 */
#include "tests/support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

// POSIX has programs declare `environ` themselves.
extern char** environ;

namespace vemlo::test {

namespace {

// Copies the current environment, then handles each change in turn. Every entry starting with
// "NAME=" is removed, duplicates included, and the change is appended when it contains '='.
// "LANG=C" replaces LANG, while "LANG" only removes it.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) result.emplace_back(*entry);
  for (const std::string& change : changes) {
    const size_t equals = change.find('=');
    const std::string name = change.substr(0, equals);
    std::erase_if(result, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (equals != std::string::npos) result.push_back(change);
  }
  return result;
}

// The pointers point into the strings' own buffers, so `strings` must outlive their use and stay
// unchanged. The trailing null ends the array as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& outputPath) {
  // Copied because Pointers needs writable strings. args and env stay alive until after
  // posix_spawn reads them.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChangedEnvironment(environment);
  std::vector<char*> argp = Pointers(args), envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = outputPath.empty() ? "/dev/null" : outputPath;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard error becomes a copy of descriptor 1, so both streams append to the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so args[0] must be a path. On failure m_pid stays -1 and
  // Started() reports false.
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) == 0)
    m_pid = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // A recorded status means the child was already reaped, so there is nothing to kill or wait for.
  if (m_pid > 0 && !m_status) {
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (m_pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!m_status) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running; the status is stored only
    // once the child's own PID comes back.
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      m_status = status;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit caused by a signal gives nullopt, while Status() still holds the raw status. A second
  // Wait returns the stored result without waiting again.
  if (WIFEXITED(*m_status)) return WEXITSTATUS(*m_status);
  return std::nullopt;
}

void ChildProcess::Kill(int signal) {
  // No signal goes out after reaping, because the PID may then belong to another process.
  if (m_pid > 0 && !m_status) kill(m_pid, signal);
}

std::vector<pid_t> ProcessesRunningFrom(const std::string& folder) {
  std::vector<pid_t> found;
  // The trailing '/' keeps "/opt/app" from matching executables under "/opt/app2".
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only entries whose whole name is a positive number are processes.
    if (pid <= 0 || *end) continue;
    char target[4096];
    const std::string link = std::string("/proc/") + entry->d_name + "/exe";
    // readlink does not add a terminator, so only its returned length is used. Processes whose
    // link cannot be read are skipped.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    if (std::string(target, static_cast<size_t>(n)).compare(0, prefix.size(), prefix) == 0)
      found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

}  // namespace vemlo::test
