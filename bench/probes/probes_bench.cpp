// Benchmark of the machine and network probes on this machine's own network.
// For each probe: many calls in a row, timed one by one (mean, median, 99th percentile), and
// the resident set size before and after them. For comparison, "ip neigh" and "ip addr" are
// each started once as a process and timed until they end.
// Usage: probes_bench [calls per probe, default 100000]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double Microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

void RunProbe(const ProbeCase& c, long calls, std::vector<double>& samples) {
  std::size_t bytes = c.probe().size();
  for (int i = 0; i < 1000; ++i) c.probe();  // warm up allocator and kernel caches
  samples.assign(static_cast<std::size_t>(calls), 0.0);
  long before = ResidentKilobytes();
  Clock::time_point start = Clock::now();
  for (long i = 0; i < calls; ++i) {
    Clock::time_point t0 = Clock::now();
    std::string text = c.probe();
    samples[static_cast<std::size_t>(i)] = Microseconds(Clock::now() - t0);
  }
  double total = Microseconds(Clock::now() - start);
  long after = ResidentKilobytes();
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  double p99 = samples[samples.size() * 99 / 100];
  double mean = total / static_cast<double>(calls);
  std::printf("%-20s %8.2f %8.2f %8.2f %9.0f   %+6ld kB  %6zu B   %s\n", c.name, mean, median,
              p99, c.goalMicroseconds, after - before, bytes,
              mean < c.goalMicroseconds ? "met" : "MISSED");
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
      {"GetAdapterMac", GetAdapterMac, 50},
      {"GetGatewayAddress", GetGatewayAddress, 50},
      {"GetGatewayMac", GetGatewayMac, 1000},
      {"GetArpListing", GetArpListing, 1000},
      {"GetIpConfigListing", GetIpConfigListing, 1000},
  };
  std::printf("%ld calls per probe; times in microseconds per call\n", calls);
  std::printf("%-20s %8s %8s %8s %9s   %9s  %8s   %s\n", "probe", "mean", "median", "p99", "goal",
              "RSS grew", "text", "goal");
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(calls));
  for (const ProbeCase& c : cases) RunProbe(c, calls, samples);
  std::printf("\n%-20s %8s\n", "process", "wall");
  RunTool("neigh");
  RunTool("addr");
  return 0;
}
