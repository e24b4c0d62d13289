#pragma once
// A private network namespace for tests that need a network with known values (links,
// addresses, routes, neighbours). Built with the "ip" tool; removed again on destruction.
// Needs root (CAP_NET_ADMIN and CAP_SYS_ADMIN); without them Created() is false and Problem()
// says why, so a test can skip. Names are unique per process, so parallel runs do not clash.
#include <functional>
#include <optional>
#include <string>

namespace vemlo::test {

class NetNamespace {
 public:
  NetNamespace();   // creates "vemlo-<pid>-<n>"
  ~NetNamespace();  // deletes it, whatever the test did inside
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool Created() const { return m_bCreated; }
  const std::string& Problem() const { return m_strProblem; }
  const std::string& Name() const { return m_strName; }

  // Runs "ip -n NAME" followed by the blank-separated words of command. Empty text on
  // success, else what failed with the tool's error output.
  std::string Ip(const std::string& command);

  // Runs body in a forked child that has entered the namespace and returns the child's text;
  // nothing when the child could not enter the namespace or did not end normally.
  std::optional<std::string> RunInside(const std::function<std::string()>& body);

 private:
  std::string m_strName;
  std::string m_strProblem;
  bool m_bCreated = false;
};

}  // namespace vemlo::test
