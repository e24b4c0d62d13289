// Benchmark of the machine and network probes on this machine's own network.
// For each probe: many calls in a row, timed one by one on the wall clock (mean, median, 99th
// percentile), the process's CPU time per call (kernel and user; steadier than the wall clock
// on a busy machine), and the growth of the resident set size over the first hundredth of the
// calls and over the rest. For comparison, "ip neigh" and "ip addr" are each started once as
// a process and timed until they end.
// Usage: probes_bench [calls per probe, default 100000]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/bridge/probes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct ProbeCase {
  const char* name;
  std::string (*probe)();
  double goalMicroseconds;
};

// Resident set size from a walk of the page tables (smaps_rollup); the counter behind VmRSS
// in /proc/self/status is updated in batches and can lag by dozens of pages. Read without
// touching the heap, so that the reading itself does not move the heap's top.
long ResidentKilobytes() {
  char text[4096];
  int fd = open("/proc/self/smaps_rollup", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* rss = std::strstr(text, "\nRss:");
  return rss ? std::strtol(rss + 5, nullptr, 10) : -1;
}

double CpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double Microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

void RunProbe(const ProbeCase& c, long calls, std::vector<double>& samples) {
  std::size_t bytes = c.probe().size();
  // Growth is read from after the first hundredth of the calls to the end: the first calls
  // may still settle the heap's top once.
  const long settled = std::max(1L, calls / 100);
  long before = ResidentKilobytes();
  long afterSettling = before;
  double cpuStart = CpuMicroseconds();
  Clock::time_point start = Clock::now();
  for (long i = 0; i < calls; ++i) {
    if (i == settled) afterSettling = ResidentKilobytes();
    Clock::time_point t0 = Clock::now();
    std::string text = c.probe();
    samples[static_cast<std::size_t>(i)] = Microseconds(Clock::now() - t0);
  }
  double total = Microseconds(Clock::now() - start);
  double cpu = (CpuMicroseconds() - cpuStart) / static_cast<double>(calls);
  long after = ResidentKilobytes();
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  double p99 = samples[samples.size() * 99 / 100];
  double mean = total / static_cast<double>(calls);
  std::printf("%-20s %8.2f %8.2f %8.2f %8.2f %7.0f  %+5ld kB %+5ld kB %6zu B  %s\n", c.name, mean,
              median, p99, cpu, c.goalMicroseconds, afterSettling - before, after - afterSettling,
              bytes, mean < c.goalMicroseconds ? "met" : "MISSED");
}

// Starts the "ip" tool with one argument, output discarded, and times it until it has ended.
void RunTool(const char* argument) {
  const char* argv[] = {"ip", argument, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Clock::time_point start = Clock::now();
  pid_t child = 0;
  int error = posix_spawnp(&child, "ip", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::printf("ip %-17s could not be started\n", argument);
    return;
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("ip %-17s %8.2f  (one process, exit status %d)\n", argument,
              Microseconds(Clock::now() - start), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int main(int argc, char** argv) {
  long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: probes_bench [calls per probe]\n");
    return 2;
  }
  const ProbeCase cases[] = {
      {"GetAdapterMac", GetAdapterMac, 40},
      {"GetGatewayAddress", GetGatewayAddress, 1000},  // inner probe of getRouteMac
      {"GetGatewayMac", GetGatewayMac, 1000},
      {"GetArpListing", GetArpListing, 1000},
      {"GetIpConfigListing", GetIpConfigListing, 1000},
  };
  std::printf("%ld calls per probe; times in microseconds per call\n", calls);
  std::printf("%-20s %8s %8s %8s %8s %7s  %8s %8s %8s  %s\n", "probe", "mean", "median", "p99",
              "cpu", "goal", "RSS 1%", "RSS rest", "text", "mean");
  std::vector<double> samples(static_cast<std::size_t>(calls), 0.0);  // touched before measuring
  // Warm up the allocator, the kernel's caches and the size reading before measuring any.
  for (const ProbeCase& c : cases) {
    for (int i = 0; i < 1000; ++i) c.probe();
  }
  ResidentKilobytes();
  for (const ProbeCase& c : cases) RunProbe(c, calls, samples);
  std::printf("\n%-20s %8s\n", "process", "wall");
  RunTool("neigh");
  RunTool("addr");
  return 0;
}
