#pragma once
// Processes of a program under measurement, read from /proc: the tree a program started, its
// memory, and ending it whole. Single-threaded use.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vemlo::bench {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;  // comm, as the kernel cuts it (15 characters)
  bool zombie = false;
};

// Every process on the machine (a snapshot).
std::vector<ProcessInfo> AllProcesses();

// `roots` and all their descendants in `processes`.
std::vector<ProcessInfo> Descendants(const std::vector<ProcessInfo>& processes,
                                     const std::vector<pid_t>& roots);

struct Memory {
  long pssKb = 0;           // proportional set size
  long rssKb = 0;           // resident set size
  long privateDirtyKb = 0;  // written pages of this process alone
  bool valid = false;       // false once the process is gone
};

// From /proc/PID/smaps_rollup (a walk of the page tables, not the lagging status counters).
Memory ReadMemory(pid_t pid);

// The memory the processes `pids` hold together, as if nothing else ran: their distinct
// resident physical pages (each page once, however many of them map it; from
// /proc/PID/pagemap, which shows page frames to root only), in kB. Unlike summed PSS this does
// not drop when another program maps the same library pages. -1 without the page frames.
long DistinctResidentKb(const std::vector<pid_t>& pids);

// CPU time (user and system) the process has used so far, in seconds; -1 once it is gone.
double CpuSeconds(pid_t pid);

// Makes this process the subreaper of its descendants: a helper that a program detaches by
// forking twice comes to this process instead of init, so it is still found and reaped.
bool BecomeSubreaper();

// Everything started by this process except the processes in `kept` and their descendants:
// with BecomeSubreaper, the whole tree of a program started from here, detached parts too.
std::vector<ProcessInfo> StartedProcesses(const std::vector<pid_t>& kept);

// Kills everything StartedProcesses(kept) names, over and over until none is left alive,
// reaping the dead that come to this process; `root` is left for its owner to reap. False
// when something still lives after 10 seconds.
bool KillStarted(const std::vector<pid_t>& kept, pid_t root);

}  // namespace vemlo::bench
