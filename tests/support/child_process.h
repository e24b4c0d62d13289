#pragma once
// A child program for tests: started with posix_spawn (no shell), its own environment changes,
// its output to a file (or /dev/null), and waited for with a limit.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vemlo::test {

class ChildProcess {
 public:
  // argv[0] is the program's path. `environment`: changes to this process's environment,
  // "NAME=VALUE" sets, a bare "NAME" removes. Standard output and error go to `outputPath`
  // (appended) or /dev/null when it is empty; standard input is /dev/null.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
               const std::string& outputPath = {});
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The exit code once the child has ended normally; nullopt when it was killed by a signal
  // or is still running when `limit` passes (it is then left running).
  std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Sends a signal to a child still running.
  void Kill(int signal);
  // The raw wait status once the child has ended (after Wait returned or the child was killed).
  std::optional<int> Status() const { return m_status; }

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

// The processes whose executable (/proc/PID/exe) lies in `folder` ("folder/" prefix).
std::vector<pid_t> ProcessesRunningFrom(const std::string& folder);

}  // namespace vemlo::test
