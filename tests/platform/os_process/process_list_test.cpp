// FindProcessByName compares /proc/PID/comm exactly.
#include "platform/os/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// A child process that has taken `name` (the kernel keeps its first 15 bytes).
class NamedChild {
 public:
  // Forks a child that renames itself, then writes one byte to the pipe. The parent waits for that
  // byte so the name is set before any lookup. If pipe or fork fails, Pid stays -1 and the tests
  // stop at ASSERT_GT.
  explicit NamedChild(const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
      const char byte = 1;
      (void)!write(ready[1], &byte, 1);
      // The child sleeps until the destructor kills it.
      pause();
      _exit(0);
    }
    char byte = 0;
    // The parent closes its write end so that read returns at end of file, instead of blocking, if
    // the child dies before writing.
    close(ready[1]);
    if (m_pid > 0) (void)!read(ready[0], &byte, 1);
    close(ready[0]);
  }
  ~NamedChild() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      // Reaps the killed child so that no zombie is left behind.
      waitpid(m_pid, nullptr, 0);
    }
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// Holding this test's pid keeps the name apart from other processes and well within 15 bytes.
std::string UniqueName() { return "vpl" + std::to_string(getpid()); }

TEST(FindProcessByName, FindsAProcessByItsExactName) {
  const std::string name = UniqueName();
  NamedChild child(name);
  ASSERT_GT(child.Pid(), 0);
  EXPECT_EQ(FindProcessByName(name), child.Pid());
}

TEST(FindProcessByName, NearMissesFindNothing) {
  const std::string name = UniqueName();
  NamedChild child(name);
  ASSERT_GT(child.Pid(), 0);
  std::string upper = name;
  upper[0] = 'V';
  // Wrong case, one character extra, first or last character missing, and empty.
  for (const std::string& other : {upper, name + "x", name.substr(1), name.substr(0, name.size() - 1),
                                   std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(FindProcessByName(other), 0);
  }
}

TEST(FindProcessByName, NamesLongerThanTheKernelKeepsNeverMatch) {
  const std::string name = "L" + UniqueName() + "abcdefghijklmnop";  // well over 15 bytes
  NamedChild child(name);
  ASSERT_GT(child.Pid(), 0);
  // The kernel kept only 15 bytes, so the full name never equals the comm and only its 15-byte
  // prefix matches.
  EXPECT_EQ(FindProcessByName(name), 0);
  EXPECT_EQ(FindProcessByName(name.substr(0, 15)), child.Pid());
}

TEST(FindProcessByName, FindsTheRunningTestItself) {
  char comm[32] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, comm, 0, 0, 0), 0);
  const pid_t found = FindProcessByName(comm);
  EXPECT_GT(found, 0);  // this process, or another of the same name
}

}  // namespace
