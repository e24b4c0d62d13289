/*
 * Reads processes from /proc: each stat line becomes a ProcessInfo, parent links give trees,
 * smaps_rollup and smaps with pagemap give memory, and stat gives CPU time. StartedProcesses takes
 * one AllProcesses snapshot and removes the tree of `kept`, and this process itself, from this
 * process's own tree. KillStarted repeats that snapshot, killing and reaping, until nothing it
 * names is alive or waiting on this process. Helpers that a program detaches are found in this
 * tree only once BecomeSubreaper has taken effect.
 */
#include "bench/client/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>

namespace vemlo::bench {

namespace {

bool ReadProcess(pid_t pid, ProcessInfo& info) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // pid (comm) state ppid ...; comm may itself hold ')' and blanks.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  // The state begins two characters after the last ')', following a blank.
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return false;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  // If parsing fails, the parent stays 0.
  rest >> state >> info.parent;
  info.pid = pid;
  info.name = line.substr(open + 1, close - open - 1);
  // 'X' (dead) counts like a zombie.
  info.zombie = state == 'Z' || state == 'X';
  return true;
}

// The value of a "Name:   123 kB" line of an smaps file; 0 when absent.
long Field(const char* text, const char* name) {
  // strtol skips the blanks after the name and stops at " kB".
  const char* at = std::strstr(text, name);
  return at ? std::strtol(at + std::strlen(name), nullptr, 10) : 0;
}

}  // namespace

std::vector<ProcessInfo> AllProcesses() {
  std::vector<ProcessInfo> processes;
  DIR* proc = opendir("/proc");
  if (!proc) return processes;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    // The *end check keeps all-digit names such as "1234" and skips "self" and other entries.
    const long pid = std::strtol(entry->d_name, &end, 10);
    ProcessInfo info;
    if (pid > 0 && *end == '\0' && ReadProcess(static_cast<pid_t>(pid), info))
      processes.push_back(info);
  }
  closedir(proc);
  return processes;
}

std::vector<ProcessInfo> Descendants(const std::vector<ProcessInfo>& processes,
                                     const std::vector<pid_t>& roots) {
  std::set<pid_t> inTree(roots.begin(), roots.end());
  // Parents may be listed after their children: repeat until nothing joins.
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessInfo& p : processes)
      if (!inTree.count(p.pid) && inTree.count(p.parent)) {
        inTree.insert(p.pid);
        grew = true;
      }
  }
  std::vector<ProcessInfo> tree;
  for (const ProcessInfo& p : processes)
    if (inTree.count(p.pid)) tree.push_back(p);
  return tree;
}

Memory ReadMemory(pid_t pid) {
  Memory memory;
  // One read of at most 8191 bytes; any field past that point reads as 0 through Field.
  char text[8192];
  const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return memory;
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return memory;  // a zombie's rollup is empty
  text[got] = '\0';
  // The leading newline keeps "Pss:" from matching inside other names such as "SwapPss:".
  memory.rssKb = Field(text, "\nRss:");
  memory.pssKb = Field(text, "\nPss:");
  memory.privateDirtyKb = Field(text, "\nPrivate_Dirty:");
  memory.valid = true;
  return memory;
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  // After "(comm) ": state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
  // utime stime.
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // Skips the 11 fields from state to cmajflt, so the next two are utime and stime in clock ticks:
  // 250 + 50 ticks at 100 per second give 3.0 s.
  for (int i = 0; i < 11 && rest >> field; ++i) {
  }
  unsigned long long user = 0, system = 0;
  if (!(rest >> user >> system)) return -1;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long DistinctResidentKb(const std::vector<pid_t>& pids) {
  // Pagemap entry bits: 63 marks a present page, 62 a swapped one, and bits 0–54 hold the frame
  // number. Frames and swap entries go into separate sets.
  constexpr uint64_t kPresent = 1ULL << 63, kSwapped = 1ULL << 62, kFrame = (1ULL << 55) - 1;
  const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
  std::unordered_set<uint64_t> frames, swapped;
  std::vector<uint64_t> entries;
  for (pid_t pid : pids) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    const int pagemap = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (!smaps || pagemap < 0) {
      if (pagemap >= 0) close(pagemap);
      continue;
    }
    uint64_t start = 0, end = 0;
    for (std::string line; std::getline(smaps, line);) {
      unsigned long long a = 0, b = 0;
      if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2) {  // an area's first line
        start = a;
        end = b;
        continue;
      }
      // Only the areas with resident or swapped pages are read.
      if (line.rfind("Rss:", 0) != 0 && line.rfind("Swap:", 0) != 0) continue;
      // Areas with zero Rss or Swap are skipped without a pagemap read.
      if (std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10) == 0 || end <= start) continue;
      // In pieces: an area may reserve gigabytes of which few pages are resident.
      const uint64_t pageBytes = static_cast<uint64_t>(pageKb) * 1024;
      for (uint64_t page = start / pageBytes; page < end / pageBytes;) {
        // At most 65536 entries of 8 bytes, 512 KiB, are read per pread.
        const uint64_t count = std::min<uint64_t>(end / pageBytes - page, 65536);
        entries.resize(count);
        const ssize_t got = pread(pagemap, entries.data(), count * sizeof(uint64_t),
                                  static_cast<off_t>(page * sizeof(uint64_t)));
        if (got <= 0) break;
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(uint64_t); ++i) {
          const uint64_t e = entries[i];
          if (e & kPresent) {
            if ((e & kFrame) == 0) {
              close(pagemap);
              return -1;  // frames hidden: not root
            }
            frames.insert(e & kFrame);
          } else if (e & kSwapped) {
            swapped.insert(e & kFrame);
          }
        }
        page += static_cast<uint64_t>(got) / sizeof(uint64_t);
      }
      // Setting end to start makes the area's later Swap (or Rss) line fail the end <= start test.
      end = start;  // read once, though both Rss and Swap lines follow
    }
    close(pagemap);
  }
  // Each distinct frame or swap entry counts once, at the page size.
  return static_cast<long>(frames.size() + swapped.size()) * pageKb;
}

bool BecomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::vector<ProcessInfo> StartedProcesses(const std::vector<pid_t>& kept) {
  const std::vector<ProcessInfo> all = AllProcesses();
  std::set<pid_t> excluded;
  for (const ProcessInfo& p : Descendants(all, kept)) excluded.insert(p.pid);
  const pid_t self = getpid();
  excluded.insert(self);
  std::vector<ProcessInfo> started;
  for (const ProcessInfo& p : Descendants(all, {self}))
    if (!excluded.count(p.pid)) started.push_back(p);
  return started;
}

bool KillStarted(const std::vector<pid_t>& kept, pid_t root) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const pid_t self = getpid();
  while (std::chrono::steady_clock::now() < deadline) {
    bool alive = false;
    for (const ProcessInfo& p : StartedProcesses(kept)) {
      if (!p.zombie) {
        kill(p.pid, SIGKILL);
        alive = true;
      } else if (p.parent == self && p.pid != root) {
        waitpid(p.pid, nullptr, WNOHANG);
        alive = true;
      } else if (p.pid != root) {
        // A zombie under another parent counts as alive until it is reparented here.
        alive = true;  // its parent is dying: it comes to this process next
      }
    }
    if (!alive) return true;
    // 10 ms between snapshots, until the 10-second deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace vemlo::bench
