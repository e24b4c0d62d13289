// Cost of the page's getter functions (getMac, getRouteMac, getArp, getIPConfig) inside the real
// client, beside running "ip neigh" and "ip addr" once as processes.
//   Time:   page script times REPEATS x CALLS calls of each getter with performance.now()
//           (getters interleaved, after 100 untimed calls) and reports each run to the server.
//   Memory: for each getter, 10,000 untimed calls (the heap reaches its working size) and 3
//           idle seconds, then MEMORY_CALLS calls in batches of 1,000, each batch its own task
//           (setTimeout) so the engine can collect between them, then 3 idle seconds. Before,
//           every 10,000 calls and after, the page sends a synchronous request; while the web
//           process waits on it, this program reads that process's memory (Pss, Rss and
//           Private_Dirty from smaps_rollup). Page script cannot force a collection in this
//           engine's release build, so besides before/after the least-squares slope of the
//           readings over the calls is reported: a leak shows as a steady slope, collection
//           noise as scatter around a flat line.
// Usage: page_probes_bench [--calls N (10000)] [--repeats N (5)] [--memory-calls N (100000)]
//                          [--trace]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/client/process_tree.h"
#include "tests/client/frame/client_harness.h"

// Handed to posix_spawnp so that "ip" runs with this program's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vemlo::test::ClientHarness;
using vemlo::test::RecordedRequest;
using vemlo::test::ScriptedReply;
namespace bench = vemlo::bench;

// The table rows follow this order. Results are matched by the getter string, so these names must
// equal those in the page script and in its getter= queries.
const char* const kGetters[] = {"getMac", "getRouteMac", "getArp", "getIPConfig"};

// The three numbers are prepended as var declarations. Each queued step runs in its own setTimeout
// task, and onload starts the chain after one second. Requests are synchronous XHRs, so the web
// process waits in send while the /memory handler reads it. With MEMORY_CALLS 100000 a getter
// sends readings at 0, 10000, …, 90000 calls, then 100000 after the 3-second idle: 11 in all.
std::string PageScript(long calls, int repeats, long memoryCalls) {
  return "var CALLS = " + std::to_string(calls) + ", REPEATS = " + std::to_string(repeats) +
         ", MEMORY_CALLS = " + std::to_string(memoryCalls) + ";\n" + R"(
var getters = ['getMac', 'getRouteMac', 'getArp', 'getIPConfig'];
var sink = 0;  // keeps the calls from being optimised away; holds no strings
var BATCH = 1000, WARM_UP = 10000, IDLE = 3000;
function send(path) {
  var request = new XMLHttpRequest();
  request.open('GET', path, false);
  request.send();
}
function timeGetter(name) {
  var f = window[name], i;
  for (i = 0; i < 100; ++i) sink += f().length;
  var t0 = performance.now();
  for (i = 0; i < CALLS; ++i) sink += f().length;
  var ms = performance.now() - t0;
  send('/result?getter=' + name + '&calls=' + CALLS + '&ms=' + ms + '&length=' + f().length);
}
// Steps run one per task, so the page stays a page between them.
var steps = [];
function next() { var step = steps.shift(); if (step) setTimeout(step, 0); }
// Calls `name` `count` times in batches, one task each, then runs `done`. With `report`, the
// memory is read every 10,000 calls.
function batches(name, count, report, done) {
  var made = 0;
  (function run() {
    for (var i = 0; i < BATCH; ++i) sink += window[name]().length;
    made += BATCH;
    if (report && made % 10000 === 0 && made < count) send('/memory?getter=' + name + '&calls=' + made);
    if (made < count) setTimeout(run, 0); else done();
  })();
}
function memoryOf(name) {
  var t0 = 0;
  // The heap first grows to its working size, then the engine has idle time to collect.
  steps.push(function() { batches(name, WARM_UP, false, function() { setTimeout(next, IDLE); }); });
  steps.push(function() {
    send('/memory?getter=' + name + '&calls=0');
    t0 = performance.now();
    batches(name, MEMORY_CALLS, true, function() {
      send('/result?getter=' + name + '&calls=' + MEMORY_CALLS + '&ms=' + (performance.now() - t0) +
           '&phase=memory');
      setTimeout(function() { send('/memory?getter=' + name + '&calls=' + MEMORY_CALLS); next(); }, IDLE);
    });
  });
}
for (var r = 0; r < REPEATS; ++r)
  getters.forEach(function(name) { steps.push(function() { timeGetter(name); next(); }); });
getters.forEach(memoryOf);
steps.push(function() { send('/done?sink=' + sink); });
window.onload = function() { setTimeout(next, 1000); };
)";
}

// One /memory request: the getter, the calls made so far in its measured phase, and the web
// process's memory read while that request was pending.
struct MemoryReading {
  std::string getter;
  long calls = 0;
  bench::Memory memory;
};

// One /result request. memoryPhase marks the batched run, whose ms also covers the synchronous
// /memory requests and the task gaps in between.
struct TimingResult {
  std::string getter;
  long calls = 0;
  double ms = 0;
  long length = 0;
  bool memoryPhase = false;
};

// Returns the value of `key` in the target's query, empty when absent; no decoding is done here.
// For "/result?getter=getArp&ms=12.5" and key "ms", the first pair is skipped and "12.5" returned.
// Matching "key=" keeps "calls" from matching a key such as "callsX".
std::string Query(const RecordedRequest& request, const std::string& key) {
  const std::string& target = request.target;
  size_t at = target.find('?');
  while (at != std::string::npos) {
    const size_t start = at + 1;
    // The last pair has no '&': npos is clamped to the end of the target.
    const size_t end = std::min(target.find('&', start), target.size());
    const std::string pair = target.substr(start, end - start);
    if (pair.compare(0, key.size() + 1, key + "=") == 0) return pair.substr(key.size() + 1);
    // Having reached the end, `at` becomes npos and the loop stops.
    at = end < target.size() ? end : std::string::npos;
  }
  return {};
}

// Wall time of one run of a program (output discarded), in milliseconds; -1 on failure.
double TimeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to /dev/null; its stderr is kept.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so the spawn's own cost is part of the time.
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // A non-zero exit or a death by signal counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
  // Returns 0 when d is 0: fewer than two points or all x equal. Example: x 0, 10000, 20000 and y
  // 0, 10240, 20480 bytes give d = 6e8, numerator 6.144e8 and a slope of 1.024 B/call.
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// comm is cut to 15 characters; "VemloUpdate" is shorter, so the exact comparison can match.
bool UpdaterRunning() {
  for (const bench::ProcessInfo& p : bench::AllProcesses())
    if (p.name == "VemloUpdate") return true;
  return false;
}

// Takes the upper middle for even counts: 20 values give index 10, the 11th smallest. Returns 0
// when empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long calls = 10000, memoryCalls = 100000;
  int repeats = 5;
  bool trace = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--calls" && i + 1 < argc) {
      // Values below 1, and text atol cannot read (0), become 1.
      calls = std::max(1L, std::atol(argv[++i]));
    } else if (arg == "--repeats" && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--memory-calls" && i + 1 < argc) {
      // Rounded down to a multiple of 1000 so the page's 1000-call batches end exactly at
      // MEMORY_CALLS; 2500 becomes 2000, and anything below 1000 becomes 1000.
      memoryCalls = std::max(1000L, std::atol(argv[++i]) / 1000 * 1000);
    } else if (arg == "--trace") {
      trace = true;
    } else {
      std::fprintf(stderr, "unknown or incomplete option: %s\n", arg.c_str());
      return 2;
    }
  }

  // The processes first, on a quiet machine: each started 21 times, the first run untimed.
  std::printf("Processes (median of 20 runs, each one process started and waited for)\n");
  for (const char* what : {"neigh", "addr"}) {
    std::vector<double> times;
    for (int i = 0; i <= 20; ++i) {
      const double ms = TimeProcess({"ip", what});
      // Run 0 and failed runs (-1) are dropped, so a median may cover fewer than 20 runs.
      if (i > 0 && ms >= 0) times.push_back(ms);
    }
    std::printf("  ip %-6s %8.3f ms  (min %.3f ms)\n", what, Median(times),
                times.empty() ? 0 : *std::min_element(times.begin(), times.end()));
  }
  // Flushed so the process table is out before the long client run.
  std::fflush(stdout);

  ClientHarness client;
  // webProcess is atomic, and the two lists and `done` are guarded by `mutex`, because both the
  // handlers and main use them.
  std::atomic<pid_t> webProcess{0};
  std::mutex mutex;
  std::vector<MemoryReading> readings;
  std::vector<TimingResult> timings;
  bool done = false;

  client.Server().Serve("/memory", [&](const RecordedRequest& request) {
    MemoryReading reading{Query(request, "getter"), std::atol(Query(request, "calls").c_str()),
                          bench::ReadMemory(webProcess.load())};
    if (trace)
      std::printf("  %-12s %6ld calls  Pss %ld kB  Rss %ld kB  Private_Dirty %ld kB\n",
                  reading.getter.c_str(), reading.calls, reading.memory.pssKb,
                  reading.memory.rssKb, reading.memory.privateDirtyKb);
    // The trace line above is printed outside the lock.
    std::lock_guard<std::mutex> lock(mutex);
    readings.push_back(reading);
    return ScriptedReply{.body = "ok"};
  });
  client.Server().Serve("/result", [&](const RecordedRequest& request) {
    TimingResult result{Query(request, "getter"), std::atol(Query(request, "calls").c_str()),
                        std::atof(Query(request, "ms").c_str()),
                        std::atol(Query(request, "length").c_str()), !Query(request, "phase").empty()};
    if (trace)
      std::printf("  %-12s %6ld calls in %.1f ms\n", result.getter.c_str(), result.calls, result.ms);
    std::lock_guard<std::mutex> lock(mutex);
    timings.push_back(result);
    return ScriptedReply{.body = "ok"};
  });
  client.Server().Serve("/done", [&](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    return ScriptedReply{.body = "ok"};
  });
  client.ServePage("/probes.html",
                   "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>"
                   "<p>Measuring the page functions</p><script>" +
                       PageScript(calls, repeats, memoryCalls) + "</script></body></html>");
  client.ConfigureLoginPath("/probes.html");

  // The client ends at once at start while a VemloUpdate runs (another benchmark or test).
  for (int waited = 0; UpdaterRunning(); ++waited) {
    if (waited % 20 == 0) std::fprintf(stderr, "waiting: a VemloUpdate process is running\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!client.Start() || client.WaitForFrame() == 0) {
    std::fprintf(stderr, "the client did not show its window\n");
    return 1;
  }
  // The assignment inside the predicate stores the pid once it is known. The wait's result is not
  // used; webProcess is checked below instead.
  vemlo::test::WaitUntil([&] { return (webProcess = client.WebProcess()) != 0; });
  if (webProcess == 0) {
    std::fprintf(stderr, "no web process\n");
    return 1;
  }
  const bool finished = vemlo::test::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
      },
      std::chrono::minutes(30));
  if (!finished) {
    std::fprintf(stderr, "the page did not finish within 30 minutes\n");
    return 1;
  }

  // Held for the rest of main while the collected lists are read.
  std::lock_guard<std::mutex> lock(mutex);
  std::printf("\nGetters in the client's page (web process %d; %d x %ld calls each, timed with "
              "performance.now())\n",
              static_cast<int>(webProcess.load()), repeats, calls);
  std::printf("| getter | text length | per call, median | per call, best | per call over %ld "
              "calls in batches |\n|---|---|---|---|---|\n",
              memoryCalls);
  for (const char* getter : kGetters) {
    std::vector<double> perCall;
    double batched = 0;
    long length = 0;
    for (const TimingResult& t : timings) {
      if (t.getter != getter) continue;
      if (t.memoryPhase) {
        // Microseconds per call: 12.5 ms over 10000 calls gives 12.5 × 1000 / 10000 = 1.25 µs.
        // Only the last memory-phase result of a getter is kept.
        batched = t.ms * 1000 / static_cast<double>(t.calls);
      } else {
        perCall.push_back(t.ms * 1000 / static_cast<double>(t.calls));
        // The text length is taken from the last timed run.
        length = t.length;
      }
    }
    std::printf("| %s | %ld | %.2f µs | %.2f µs | %.2f µs |\n", getter, length, Median(perCall),
                perCall.empty() ? 0 : *std::min_element(perCall.begin(), perCall.end()), batched);
  }

  std::printf("\nWeb process memory over %ld calls of each getter (after 10,000 calls to warm "
              "up; readings every 10,000 calls)\n",
              memoryCalls);
  std::printf("| getter | Pss before | Pss after | Pss growth | Rss growth | Private_Dirty growth | "
              "Pss range | Pss slope | Private_Dirty slope |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const char* getter : kGetters) {
    std::vector<const MemoryReading*> series;
    for (const MemoryReading& r : readings)
      if (r.getter == getter && r.memory.valid) series.push_back(&r);
    // Fewer than two valid readings give neither a growth nor a slope.
    if (series.size() < 2) {
      std::printf("| %s | no readings | | | | | | | |\n", getter);
      continue;
    }
    const bench::Memory& before = series.front()->memory;
    const bench::Memory& after = series.back()->memory;
    long low = before.pssKb, high = before.pssKb;
    std::vector<double> x, pss, dirty;
    for (const MemoryReading* r : series) {
      low = std::min(low, r->memory.pssKb);
      high = std::max(high, r->memory.pssKb);
      x.push_back(static_cast<double>(r->calls));
      // kB are converted to bytes so that the slopes come out in B/call.
      pss.push_back(r->memory.pssKb * 1024.0);
      dirty.push_back(r->memory.privateDirtyKb * 1024.0);
    }
    std::printf("| %s | %ld kB | %ld kB | %+ld kB | %+ld kB | %+ld kB | %ld..%ld kB | %+.1f B/call "
                "| %+.1f B/call |\n",
                getter, before.pssKb, after.pssKb, after.pssKb - before.pssKb,
                after.rssKb - before.rssKb, after.privateDirtyKb - before.privateDirtyKb, low, high,
                Slope(x, pss), Slope(x, dirty));
  }
  // All getters together: from the first reading to the last, over every call in between.
  std::vector<const MemoryReading*> valid;
  for (const MemoryReading& r : readings)
    if (r.memory.valid) valid.push_back(&r);
  if (valid.size() >= 2) {
    const bench::Memory& first = valid.front()->memory;
    const bench::Memory& last = valid.back()->memory;
    // Each getter makes 10000 warm-up calls plus memoryCalls calls. The first reading follows the
    // first getter's warm-up, hence the subtraction of 10000: 4 × (100000 + 10000) − 10000 =
    // 430000 calls between the first and last readings.
    const long total = static_cast<long>(std::size(kGetters)) * (memoryCalls + 10000);
    std::printf("| all, first to last reading (%ld calls) | %ld kB | %ld kB | %+ld kB | %+ld kB | "
                "%+ld kB | | %+.1f B/call | %+.1f B/call |\n",
                total - 10000, first.pssKb, last.pssKb, last.pssKb - first.pssKb,
                last.rssKb - first.rssKb, last.privateDirtyKb - first.privateDirtyKb,
                (last.pssKb - first.pssKb) * 1024.0 / static_cast<double>(total - 10000),
                (last.privateDirtyKb - first.privateDirtyKb) * 1024.0 / static_cast<double>(total - 10000));
  }
  return 0;
}
