/*
 * Creates a uniquely named network namespace with "ip netns add", deletes it in the destructor
 * only if creation succeeded, and runs commands against it in two ways. Ip passes words to "ip -n
 * NAME", and RunInside forks a child that joins the namespace through its file under
 * /var/run/netns. Both go through RunIp, which captures the tool's error output through a pipe.
 * RunInside needs a successful constructor; Ip does not check for one.
 */
#include "tests/support/net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

extern char** environ;

namespace vemlo::test {
namespace {

// Shared by every instance in the process and atomic, so constructions on several threads still
// get distinct numbers; the second namespace made by pid 4242 is "vemlo-4242-1".
std::atomic<int> g_nNextNamespace{0};

std::vector<std::string> SplitWords(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Reads until end of file or an error, retrying on EINTR, and returns whatever was gathered either
// way.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// A zero-byte write counts as failure so the loop cannot spin.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Runs the "ip" tool with the given words; empty text on exit code 0, else the tool's
// error output.
std::string RunIp(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), words.begin(), words.end());
  // The pointers point into `argv`'s strings, which stay alive until the spawn below has copied
  // them.
  std::vector<char*> pointers;
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe was made close-on-exec, but the copy on stderr is not, so only that copy survives in
  // "ip".
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int spawnError = posix_spawnp(&child, "ip", &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or ReadAll would never see end of file after the child
  // exits.
  close(errors[1]);
  if (spawnError != 0) {
    close(errors[0]);
    return std::string("cannot start ip: ") + std::strerror(spawnError);
  }
  // Drains the pipe before waiting, so a long error message cannot fill the pipe and stall the
  // child.
  std::string output = ReadAll(errors[0]);
  close(errors[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string command;
  for (const std::string& word : argv) command += word + " ";
  // Produces text such as "ip -n vemlo-1-0 link set lo up failed: " followed by the tool's stderr.
  return command + "failed: " + output;
}

}  // namespace

NetNamespace::NetNamespace()
    : m_strName("vemlo-" + std::to_string(getpid()) + "-" + std::to_string(g_nNextNamespace++)) {
  if (geteuid() != 0) {
    m_strProblem = "network namespaces need root (CAP_NET_ADMIN, CAP_SYS_ADMIN)";
    return;
  }
  std::string failure = RunIp({"netns", "add", m_strName});
  if (!failure.empty()) {
    m_strProblem = "cannot create a network namespace: " + failure;
    return;
  }
  // Set only after "ip netns add" succeeded, so the destructor removes only a namespace this
  // object made.
  m_bCreated = true;
}

NetNamespace::~NetNamespace() {
  if (m_bCreated) RunIp({"netns", "del", m_strName});
}

std::string NetNamespace::Ip(const std::string& command) {
  std::vector<std::string> words = {"-n", m_strName};
  for (std::string& word : SplitWords(command)) words.push_back(std::move(word));
  return RunIp(words);
}

std::optional<std::string> NetNamespace::RunInside(const std::function<std::string()>& body) {
  if (!m_bCreated) return std::nullopt;
  int fd = open(("/var/run/netns/" + m_strName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) {
    close(fd);
    return std::nullopt;
  }
  pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    // _exit skips the parent's atexit handlers and static destructors in the child; code 2 means
    // setns failed and 3 means the write failed, and the parent treats both as nothing.
    if (setns(fd, CLONE_NEWNET) != 0) _exit(2);
    _exit(WriteAll(result[1], body()) ? 0 : 3);
  }
  close(fd);
  // Closing the parent's write end lets ReadAll finish once the child exits.
  close(result[1]);
  if (child < 0) {
    close(result[0]);
    return std::nullopt;
  }
  std::string text = ReadAll(result[0]);
  close(result[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace vemlo::test
