// Start-up of the client beside other browsers, on one local page and one private display.
// Rounds run the programs interleaved (client, surf, MiniBrowser, chromium; then again), each
// run with a fresh home, cache, data and config folder (chromium also a fresh profile folder).
// For each run:
//   load: from spawning the program to the arrival of the request that the page's onload
//         handler sends (/loaded?run=N), both on the monotonic clock of this process;
//   frame: from spawning the program to the first map of a top-level window it owns
//         (_NET_WM_PID) on the display: the window shown (no window manager, no compositor);
//   CPU:  the CPU time (user and system) the tree had used when the load arrived;
//   PSS:  the proportional set size summed over every process the program started (its whole
//         tree, helpers detached by a double fork included: this process is their subreaper),
//         read 3 seconds after the load;
//   distinct: the tree's distinct resident pages at the same moment (PSS drops when other
//         programs on the machine map the same libraries; this does not).
// Then the tree is killed whole. Prints every run, then medians and the ratios client/other.
// With --server silent every program is pointed at a server that accepts and never answers
// (the client's version check goes there too): only the frame is timed, then the tree ends.
//
// Usage: startup_bench [--rounds N] [--warmup N] [--programs client,surf,minibrowser,chromium]
//                      [--build DIR] [--at-bridge] [--a11y-per-run] [--quiet-wait S] [--detail]
//                      [--server normal|silent]
//                      [--variant LABEL [--env NAME=VALUE]... [--from BUILD_DIR]]...
//   --build    folder holding VemloClient, libvemlo-bridge.so and skin/ (default: this build)
//   --warmup   untimed rounds first, so that every program's files are in the page cache
//   --at-bridge  lets GTK's own accessibility bridge run in the programs (off, as in tests)
//   --a11y-per-run  no accessibility bus before the runs: each run starts (and times) its own
//   --quiet-wait  seconds to wait before a run for browsers that other tests run to end
//                 (default 60); PSS read while one runs is marked "*"
//   --detail   prints each run's PSS by process name
//   --variant  one more client run per round, with these environment changes and/or the
//              client copied from another build folder: for trying changes side by side.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/client/frame_watch.h"
#include "bench/client/process_tree.h"
#include "bench/client/silent_port.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using vemlo::test::ChildProcess;
using vemlo::test::HttpTestServer;
using vemlo::test::ScriptedReply;
using vemlo::test::TempFolder;
namespace bench = vemlo::bench;

constexpr const char* kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
constexpr auto kLoadLimit = std::chrono::seconds(30);
constexpr auto kSettle = std::chrono::seconds(3);
constexpr auto kFrameLimit = std::chrono::seconds(15);

// A sign-in page as the client would open it: styles, a form, a little script.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Sign in</title>
<style>
body { font-family: sans-serif; margin: 0; background: #eef2f6; color: #223; }
header { background: #2b5d8a; color: #fff; padding: 16px 32px; font-size: 20px; }
.card { width: 360px; margin: 60px auto; background: #fff; border-radius: 8px; padding: 24px;
        box-shadow: 0 2px 8px rgba(0,0,0,.15); }
label { display: block; margin: 12px 0 4px; }
input { width: 100%; box-sizing: border-box; padding: 8px; border: 1px solid #99a; }
button { margin-top: 16px; width: 100%; padding: 10px; background: #2b5d8a; color: #fff; border: 0; }
footer { text-align: center; font-size: 12px; color: #667; }
</style></head>
<body>
<header>Member service</header>
<div class="card">
  <form onsubmit="return false">
    <label for="user">User name</label><input id="user" name="user" autocomplete="off">
    <label for="password">Password</label><input id="password" type="password" name="password">
    <button type="submit">Sign in</button>
  </form>
  <p id="notice">Please sign in with the account of your site.</p>
</div>
<footer>Local test page</footer>
<script>
document.getElementById('notice').textContent += ' (' + new Date().getFullYear() + ')';
window.onload = function() {
  var run = (location.search.match(/run=(\d+)/) || [0, '0'])[1];
  fetch('/loaded?run=' + run, {cache: 'no-store'});
};
</script>
</body></html>
)";

enum class Kind { kClient, kSurf, kMiniBrowser, kChromium };

struct Program {
  std::string label;
  Kind kind = Kind::kClient;
  std::vector<std::string> environment;  // changes for this program only
  std::string buildDir;                  // the client's files
};

struct Sample {
  std::optional<double> loadSeconds;
  std::optional<double> frameSeconds;  // to the first window shown
  std::optional<double> pssMb;
  std::optional<double> distinctMb;  // distinct resident pages of the tree (see process_tree.h)
  // CPU time the tree had used when the load arrived: steadier than the load time when other
  // work shares the machine's cores.
  std::optional<double> cpuSeconds;
  std::map<std::string, long> pssKbByName;
  int processes = 0;
  // Another browser engine ran on the machine outside the benchmark while memory was read:
  // pages of the libraries were shared with it, so the PSS reads lower than alone.
  bool shared = false;
};

// Arrival times of /loaded requests, by run number; filled on the server's threads.
class Arrivals {
 public:
  void Record(int run) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_times.emplace(run, now);
    m_changed.notify_all();
  }
  std::optional<Clock::time_point> WaitFor(int run, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return m_times.count(run) > 0; });
    auto found = m_times.find(run);
    return found == m_times.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int, Clock::time_point> m_times;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool UpdaterRunning() {
  for (const bench::ProcessInfo& p : bench::AllProcesses())
    if (p.name == "VemloUpdate") return true;
  return false;
}

// The client ends at once at start while a VemloUpdate runs (another benchmark or test).
void WaitForNoUpdater() {
  for (int waited = 0; UpdaterRunning(); ++waited) {
    if (waited % 20 == 0) std::fprintf(stderr, "waiting: a VemloUpdate process is running\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

std::string Tail(const std::string& path) {
  std::string text;
  vemlo::test::ReadWholeFile(path, text);
  return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

class StartupBench {
 public:
  // `silent`: when given, the server every program is pointed at; only frames are timed.
  StartupBench(HttpTestServer& server, Arrivals& arrivals, const bench::FrameWatch& frames,
               bench::SilentPort* silent, std::vector<pid_t> kept, bool detail,
               std::chrono::seconds quietWait)
      : m_server(server),
        m_arrivals(arrivals),
        m_frames(frames),
        m_silent(silent),
        m_kept(std::move(kept)),
        m_detail(detail),
        m_quietWait(quietWait) {}

  // One measured run. A client that ends at once because an updater started meanwhile is
  // started again (up to three times).
  Sample Run(const Program& program) {
    for (int attempt = 1;; ++attempt) {
      if (program.kind == Kind::kClient) WaitForNoUpdater();
      WaitForQuiet();
      bool endedEarly = false;
      Sample sample = Attempt(program, ++m_runs, endedEarly);
      if (Measured(sample) || !endedEarly || program.kind != Kind::kClient || attempt == 3)
        return sample;
      std::fprintf(stderr, "%s ended before loading; starting it again\n", program.label.c_str());
    }
  }

  Sample Attempt(const Program& program, int run, bool& endedEarly) {
    TempFolder folder;
    for (const char* name : {"home", "cache", "data", "config", "profile"}) folder.MakeFolder(name);
    std::vector<std::string> environment = {
        "HOME=" + (folder / "home"), "XDG_CACHE_HOME=" + (folder / "cache"),
        "XDG_DATA_HOME=" + (folder / "data"), "XDG_CONFIG_HOME=" + (folder / "config")};
    environment.insert(environment.end(), program.environment.begin(), program.environment.end());
    const std::string target = "/page.html?run=" + std::to_string(run);
    const std::string url = m_silent ? m_silent->Url(target) : m_server.Url(target);
    const std::vector<std::string> argv = Command(program, url, folder);

    Sample sample;
    const Clock::time_point spawned = Clock::now();
    ChildProcess child(argv, environment, folder / "output.log");
    if (!child.Started()) {
      std::fprintf(stderr, "%s: could not start %s\n", program.label.c_str(), argv[0].c_str());
      return sample;
    }
    if (m_silent) {
      sample.frameSeconds = WaitForFrame(child, spawned, endedEarly);
      if (!sample.frameSeconds && !endedEarly)
        std::fprintf(stderr, "%s: no window shown; output:\n%s\n", program.label.c_str(),
                     Tail(folder / "output.log").c_str());
      End(program, child);
      m_silent->DropConnections();
      return sample;
    }
    std::optional<Clock::time_point> loaded;
    for (Clock::time_point deadline = spawned + kLoadLimit; !loaded && Clock::now() < deadline;) {
      loaded = m_arrivals.WaitFor(run, std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
      if (!loaded && child.Wait(std::chrono::milliseconds(0))) {
        endedEarly = true;
        break;
      }
    }
    if (loaded) {
      double cpu = 0;
      for (const bench::ProcessInfo& p : bench::StartedProcesses(m_kept))
        cpu += std::max(0.0, bench::CpuSeconds(p.pid));
      sample.cpuSeconds = cpu;
      sample.loadSeconds = Seconds(*loaded - spawned);
      if (std::optional<Clock::time_point> shown = m_frames.FirstShown(TreePids(), spawned))
        sample.frameSeconds = Seconds(*shown - spawned);
      std::this_thread::sleep_until(*loaded + kSettle);
      long totalKb = 0;
      std::vector<pid_t> tree;
      for (const bench::ProcessInfo& p : bench::StartedProcesses(m_kept)) {
        const bench::Memory memory = bench::ReadMemory(p.pid);
        if (!memory.valid) continue;
        totalKb += memory.pssKb;
        sample.pssKbByName[p.name] += memory.pssKb;
        tree.push_back(p.pid);
      }
      sample.processes = static_cast<int>(tree.size());
      sample.pssMb = totalKb / 1024.0;
      const long distinctKb = bench::DistinctResidentKb(tree);
      if (distinctKb >= 0) sample.distinctMb = distinctKb / 1024.0;
      sample.shared = !ForeignBrowsers().empty();
    } else {
      std::fprintf(stderr, "%s: the page did not load; output:\n%s\n", program.label.c_str(),
                   Tail(folder / "output.log").c_str());
    }
    End(program, child);
    return sample;
  }

  bool Measured(const Sample& s) const {
    return m_silent ? s.frameSeconds.has_value() : s.loadSeconds.has_value();
  }

  void Print(const Program& program, int round, const Sample& s) const {
    if (!Measured(s)) {
      std::printf("round %d  %-14s failed\n", round, program.label.c_str());
      return;
    }
    if (!s.loadSeconds) {
      std::printf("round %d  %-14s frame %6.3f s\n", round, program.label.c_str(), *s.frameSeconds);
      std::fflush(stdout);
      return;
    }
    std::printf("round %d  %-14s frame %6.3f s  load %6.3f s  cpu %6.3f s  PSS %6.1f MB%s "
                "distinct %6.1f MB  (%d processes)\n",
                round, program.label.c_str(), s.frameSeconds.value_or(-1), *s.loadSeconds,
                s.cpuSeconds.value_or(-1), *s.pssMb,
                s.shared ? "*" : " ", s.distinctMb.value_or(-1), s.processes);
    if (m_detail)
      for (const auto& [name, kb] : s.pssKbByName)
        std::printf("           %-18s %7.1f MB\n", name.c_str(), kb / 1024.0);
    std::fflush(stdout);
  }

 private:
  std::vector<pid_t> TreePids() const {
    std::vector<pid_t> pids;
    for (const bench::ProcessInfo& p : bench::StartedProcesses(m_kept)) pids.push_back(p.pid);
    return pids;
  }

  // Seconds from `spawned` to the program's first window, or none within the limit.
  std::optional<double> WaitForFrame(ChildProcess& child, Clock::time_point spawned,
                                     bool& endedEarly) const {
    for (const Clock::time_point deadline = spawned + kFrameLimit; Clock::now() < deadline;) {
      if (m_frames.AnyShown(spawned))
        if (std::optional<Clock::time_point> shown = m_frames.FirstShown(TreePids(), spawned))
          return Seconds(*shown - spawned);
      if (child.Wait(std::chrono::milliseconds(0))) {
        endedEarly = true;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  void End(const Program& program, ChildProcess& child) {
    if (!bench::KillStarted(m_kept, child.Pid()))
      std::fprintf(stderr, "%s: some processes would not end\n", program.label.c_str());
    child.Kill(SIGKILL);
    child.Wait(std::chrono::seconds(5));
  }

  static std::vector<std::string> Command(const Program& program, const std::string& url,
                                          const TempFolder& folder) {
    switch (program.kind) {
      case Kind::kClient: {
        folder.MakeFolder("program");
        for (const char* name : {"VemloClient", "libvemlo-bridge.so"})
          folder.CopyIn(program.buildDir + "/" + name, std::string("program/") + name);
        vemlo::test::CopyTree(program.buildDir + "/skin", folder / "program/skin");
        folder.Write("program/pelo.ini", "[System]\nloginurl=" + url + "\n");
        return {folder / "program/VemloClient"};
      }
      case Kind::kSurf:
        return {"/usr/bin/surf", url};
      case Kind::kMiniBrowser:
        return {kMiniBrowser, url};
      case Kind::kChromium:
        return {"/usr/bin/chromium", "--app=" + url, "--user-data-dir=" + (folder / "profile"),
                "--no-first-run", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"};
    }
    return {};
  }

  // Browser processes on the machine that this benchmark did not start (other tests running).
  std::vector<std::string> ForeignBrowsers() const {
    static const char* const kNames[] = {"WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces",
                                         "VemloClient",     "surf",            "MiniBrowser",
                                         "chromium"};
    const std::vector<bench::ProcessInfo> all = bench::AllProcesses();
    std::vector<pid_t> ours;
    for (const bench::ProcessInfo& p : bench::Descendants(all, {getpid()})) ours.push_back(p.pid);
    std::vector<std::string> foreign;
    for (const bench::ProcessInfo& p : all) {
      if (std::find(ours.begin(), ours.end(), p.pid) != ours.end()) continue;
      for (const char* name : kNames)
        if (p.name == name) foreign.push_back(p.name + " " + std::to_string(p.pid));
    }
    return foreign;
  }

  // Waits up to m_quietWait for other browsers on the machine to end, so that PSS is not
  // lowered by pages shared with them.
  void WaitForQuiet() const {
    const Clock::time_point deadline = Clock::now() + m_quietWait;
    bool told = false;
    for (std::vector<std::string> foreign; !(foreign = ForeignBrowsers()).empty();) {
      if (Clock::now() >= deadline) return;
      if (!told) std::fprintf(stderr, "waiting for other browsers to end: %s ...\n", foreign[0].c_str());
      told = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }

  HttpTestServer& m_server;
  Arrivals& m_arrivals;
  const bench::FrameWatch& m_frames;
  bench::SilentPort* m_silent;
  std::vector<pid_t> m_kept;
  bool m_detail;
  std::chrono::seconds m_quietWait;
  int m_runs = 0;
};

struct Options {
  int rounds = 7;
  int warmup = 1;
  bool atBridge = false;
  bool a11yPerRun = false;
  bool detail = false;
  int quietWait = 60;
  bool silentServer = false;
  std::vector<Program> programs;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  std::string build = VEMLO_BUILD_DIR;
  std::string selected = "client,surf,minibrowser,chromium";
  std::vector<Program> variants;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--rounds" && hasValue) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--warmup" && hasValue) {
      options.warmup = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--programs" && hasValue) {
      selected = argv[++i];
    } else if (arg == "--build" && hasValue) {
      build = argv[++i];
    } else if (arg == "--at-bridge") {
      options.atBridge = true;
    } else if (arg == "--a11y-per-run") {
      options.a11yPerRun = true;
    } else if (arg == "--quiet-wait" && hasValue) {
      options.quietWait = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--server" && hasValue) {
      const std::string server = argv[++i];
      if (server != "normal" && server != "silent") {
        std::fprintf(stderr, "--server: normal or silent\n");
        return std::nullopt;
      }
      options.silentServer = server == "silent";
    } else if (arg == "--detail") {
      options.detail = true;
    } else if (arg == "--variant" && hasValue) {
      variants.push_back({argv[++i], Kind::kClient, {}, {}});
    } else if (arg == "--env" && hasValue && !variants.empty()) {
      variants.back().environment.push_back(argv[++i]);
    } else if (arg == "--from" && hasValue && !variants.empty()) {
      variants.back().buildDir = argv[++i];
    } else {
      std::fprintf(stderr, "unknown or incomplete option: %s\n", arg.c_str());
      return std::nullopt;
    }
  }
  const std::map<std::string, Program> known = {
      {"client", {"client", Kind::kClient, {}, build}},
      {"surf", {"surf", Kind::kSurf, {}, {}}},
      {"minibrowser", {"MiniBrowser", Kind::kMiniBrowser, {}, {}}},
      {"chromium", {"chromium", Kind::kChromium, {}, {}}}};
  size_t start = 0;
  while (start <= selected.size()) {
    const size_t comma = std::min(selected.find(',', start), selected.size());
    const std::string name = selected.substr(start, comma - start);
    auto found = known.find(name);
    if (found == known.end()) {
      std::fprintf(stderr, "unknown program: %s\n", name.c_str());
      return std::nullopt;
    }
    options.programs.push_back(found->second);
    start = comma + 1;
  }
  for (Program& variant : variants) {
    if (variant.buildDir.empty()) variant.buildDir = build;
    options.programs.push_back(variant);
  }
  return options;
}

// A desktop session runs the accessibility bus and its registry all the time; the engine asks
// for the bus at start. Started once here, the runs find it running instead of each starting
// (and timing) its own.
bool StartAccessibilityBus() {
  std::string reply;
  if (vemlo::test::RunProgram({"gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                               "--object-path", "/org/a11y/bus", "--method",
                               "org.a11y.Bus.GetAddress"},
                              &reply) != 0)
    return false;
  // ('unix:path=...,guid=...',)
  const size_t open = reply.find('\'');
  const size_t close = reply.rfind('\'');
  if (open == std::string::npos || close <= open) return false;
  const std::string address = reply.substr(open + 1, close - open - 1);
  return vemlo::test::RunProgram({"gdbus", "call", "--address", address, "--dest",
                                  "org.a11y.atspi.Registry", "--object-path",
                                  "/org/a11y/atspi/accessible/root", "--method",
                                  "org.freedesktop.DBus.Peer.Ping"}) == 0;
}

void PrintSummary(const std::vector<Program>& programs,
                  const std::vector<std::vector<Sample>>& samples) {
  std::vector<std::optional<double>> load(programs.size()), pss(programs.size()),
      distinct(programs.size()), cpu(programs.size()), frame(programs.size()),
      pssAlone(programs.size());
  std::vector<size_t> good(programs.size()), shared(programs.size());
  for (size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> l, m, d, c, f, a;
    for (const Sample& s : samples[p]) {
      if (s.frameSeconds) f.push_back(*s.frameSeconds);
      if (!s.loadSeconds) continue;
      l.push_back(*s.loadSeconds);
      m.push_back(*s.pssMb);
      if (!s.shared) a.push_back(*s.pssMb);
      if (s.distinctMb) d.push_back(*s.distinctMb);
      if (s.cpuSeconds) c.push_back(*s.cpuSeconds);
      shared[p] += s.shared ? 1 : 0;
    }
    load[p] = Median(l);
    pss[p] = Median(m);
    pssAlone[p] = Median(a);
    distinct[p] = Median(d);
    cpu[p] = Median(c);
    frame[p] = Median(f);
    good[p] = std::max(l.size(), f.size());
  }
  std::optional<size_t> client;
  for (size_t p = 0; p < programs.size(); ++p)
    if (programs[p].label == "client") client = p;

  std::printf("\nMedians over %zu rounds. PSS: summed over the process tree; alone: over the "
              "runs without another browser on the machine; distinct: the tree's distinct "
              "resident pages (MB = MiB)\n\n",
              samples.empty() ? size_t{0} : samples[0].size());
  std::printf("| program | runs (PSS shared*) | frame (s) | load (s) | CPU to load (s) | PSS (MB) | distinct "
              "(MB) | PSS alone (MB) | client/this load | client/this CPU | client/this PSS | client/this "
              "PSS alone | client/this distinct |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  auto value = [](const std::optional<double>& v, const char* format) {
    char text[32] = "-";
    if (v) std::snprintf(text, sizeof text, format, *v);
    return std::string(text);
  };
  auto ratio = [](const std::optional<double>& a, const std::optional<double>& b) {
    return a && b ? std::optional<double>(*a / *b) : std::nullopt;
  };
  for (size_t p = 0; p < programs.size(); ++p) {
    const bool other = client && p != *client;
    std::printf("| %s | %zu/%zu (%zu) | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                programs[p].label.c_str(), good[p], samples[p].size(), shared[p],
                value(frame[p], "%.3f").c_str(), value(load[p], "%.3f").c_str(),
                value(cpu[p], "%.3f").c_str(),
                value(pss[p], "%.1f").c_str(), value(distinct[p], "%.1f").c_str(),
                value(pssAlone[p], "%.1f").c_str(),
                other ? value(ratio(load[*client], load[p]), "%.2f").c_str() : "",
                other ? value(ratio(cpu[*client], cpu[p]), "%.2f").c_str() : "",
                other ? value(ratio(pss[*client], pss[p]), "%.2f").c_str() : "",
                other ? value(ratio(pssAlone[*client], pssAlone[p]), "%.2f").c_str() : "",
                other ? value(ratio(distinct[*client], distinct[p]), "%.2f").c_str() : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 2;
  // Detached helpers of the programs (double forks) come here and are measured and ended too.
  if (!bench::BecomeSubreaper()) std::fprintf(stderr, "warning: cannot become a subreaper\n");

  // A session of our own: its runtime folder (the accessibility bus puts its socket there),
  // display and session bus, as a desktop session has.
  TempFolder runtime;
  chmod(runtime.Path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  vemlo::test::XvfbSession display(vemlo::test::XvfbSession::Options{1920, 1080, true});
  if (!display.Started() || display.BusAddress().empty()) {
    std::fprintf(stderr, "Xvfb or the session bus did not start\n");
    return 1;
  }
  if (options->atBridge) unsetenv("NO_AT_BRIDGE");
  if (!options->a11yPerRun && !StartAccessibilityBus())
    std::fprintf(stderr, "warning: the accessibility bus did not start\n");
  // The display server, the session bus and the accessibility bus: everything else this
  // process starts belongs to a run.
  std::vector<pid_t> kept;
  for (const bench::ProcessInfo& p : bench::StartedProcesses({})) kept.push_back(p.pid);

  bench::FrameWatch frames;  // this process's DISPLAY is the private one now
  if (!frames.Started()) {
    std::fprintf(stderr, "cannot watch the display for windows\n");
    return 1;
  }
  std::optional<bench::SilentPort> silent;
  if (options->silentServer && !silent.emplace().Started()) {
    std::fprintf(stderr, "cannot open the silent port\n");
    return 1;
  }

  HttpTestServer server;
  Arrivals arrivals;
  server.Serve("/common/checkVersions.jhtml", ScriptedReply{.body = R"({"upFiles":[]})"});
  server.Serve("/page.html", ScriptedReply{.headers = {{"Content-Type", "text/html; charset=utf-8"},
                                                       {"Cache-Control", "no-store"}},
                                           .body = kPage});
  server.Serve("/loaded", [&arrivals](const vemlo::test::RecordedRequest& request) {
    const size_t at = request.target.find("run=");
    if (at != std::string::npos) arrivals.Record(std::atoi(request.target.c_str() + at + 4));
    return ScriptedReply{.headers = {{"Cache-Control", "no-store"}}, .body = "ok"};
  });

  StartupBench bench(server, arrivals, frames, silent ? &*silent : nullptr, kept, options->detail,
                     std::chrono::seconds(options->quietWait));
  const std::vector<Program>& programs = options->programs;
  std::vector<std::vector<Sample>> samples(programs.size());
  for (int round = 1 - options->warmup; round <= options->rounds; ++round) {
    for (size_t p = 0; p < programs.size(); ++p) {
      Sample sample = bench.Run(programs[p]);
      if (round < 1) {
        std::printf("warm-up  %-14s %s\n", programs[p].label.c_str(),
                    bench.Measured(sample) ? "done" : "failed");
      } else {
        bench.Print(programs[p], round, sample);
        samples[p].push_back(std::move(sample));
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));  // let the machine settle
    }
  }
  PrintSummary(programs, samples);
  return 0;
}
