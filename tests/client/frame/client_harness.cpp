/*
 * Runs and inspects the client for tests. The constructor fills a private folder from the build
 * directory and answers the client's version check; Start launches the program from that folder,
 * with its cache and state inside it and its output in client.log. The Wait helpers all poll
 * through WaitUntil, reading the log, the test server's request records, window searches or
 * screenshots, while window, clipboard and bus queries run external tools. The destructor prints
 * the log when the test has failed and kills the client and anything still running from the
 * folder.
 */
#include "tests/client/frame/client_harness.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace vemlo::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is checked once more after the sleep that passes the deadline, and a condition
  // already true returns true even with a zero limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

ClientHarness::ClientHarness(Options options)
    : m_display(XvfbSession::Options{options.screenWidth, options.screenHeight, true}),
      m_environment(std::move(options.environment)) {
  for (const char* name : {"VemloClient", "libvemlo-bridge.so"})
    m_folder.CopyIn(std::string(VEMLO_BUILD_DIR) + "/" + name, name);
  CopyTree(std::string(VEMLO_BUILD_DIR) + "/skin", m_folder / "skin");
  m_folder.MakeFolder("cache");
  // Answers the client's version check with an empty upFiles list.
  m_server.Serve("/common/checkVersions.jhtml", ScriptedReply{.body = R"({"upFiles":[]})"});
}

ClientHarness::~ClientHarness() {
  // Prints the log only when the current test has already failed, and before the client is killed.
  if (testing::Test::HasFailure()) {
    std::string log;
    ReadWholeFile(m_folder / "client.log", log);
    std::printf("--- client output ---\n%s\n--- end of client output ---\n", log.c_str());
  }
  // Waits up to 5 s so the killed child is reaped.
  if (m_client && m_client->Started()) {
    m_client->Kill(SIGKILL);
    m_client->Wait(std::chrono::seconds(5));
  }
  // A client the client started itself (a restart) is no child of ours.
  for (pid_t pid : ProcessesRunningFrom(m_folder.Path())) kill(pid, SIGKILL);
}

void ClientHarness::ServePage(const std::string& path, const std::string& html) {
  m_server.Serve(path, ScriptedReply{.headers = {{"Content-Type", "text/html; charset=utf-8"},
                                                 {"Cache-Control", "no-store"}},
                                     .body = html});
}

void ClientHarness::ConfigureLoginPath(const std::string& path) {
  m_folder.Write("pelo.ini", "[System]\nloginurl=" + m_server.Url(path) + "\n");
}

bool ClientHarness::Start() {
  // A second Start replaces m_client, destroying the earlier ChildProcess object.
  m_client = std::make_unique<ChildProcess>(
      std::vector<std::string>{ProgramPath()},
      Environment(), m_folder / "client.log");
  return m_client->Started();
}

std::vector<std::string> ClientHarness::Environment() const {
  std::vector<std::string> environment{"XDG_CACHE_HOME=" + (m_folder / "cache"),
                                       "XDG_STATE_HOME=" + (m_folder / "state")};
  environment.insert(environment.end(), m_environment.begin(), m_environment.end());
  return environment;
}

std::string ClientHarness::Output() const {
  std::string log;
  ReadWholeFile(m_folder / "client.log", log);
  return log;
}

bool ClientHarness::WaitForLogLine(const std::string& event, const std::string& details,
                                   std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        std::istringstream lines(Output());
        for (std::string line; std::getline(lines, line);) {
          // The leading space and trailing colon make "crash" match " crash:" but not " precrash:"
          // or " crashed:"; details are searched from the event on, so empty details match any
          // line of that event.
          const auto at = line.find(" " + event + ":");
          if (at != std::string::npos && line.find(details, at) != std::string::npos) return true;
        }
        return false;
      },
      limit);
}

std::optional<int> ClientHarness::WaitForExit(std::chrono::milliseconds limit) {
  return m_client->Wait(limit);
}

unsigned long ClientHarness::WaitForFrame(std::chrono::milliseconds limit) {
  unsigned long frame = 0;
  WaitUntil(
      [&] {
        auto windows = SearchWindows({"--onlyvisible", "--name", "^Vemlo$"});
        // Takes the first visible window titled exactly "Vemlo"; 0 is returned when none appears
        // before the limit.
        if (!windows.empty()) frame = windows.front();
        return frame != 0;
      },
      limit);
  return frame;
}

std::vector<unsigned long> ClientHarness::OtherWindows() {
  std::vector<unsigned long> frames = SearchWindows({"--onlyvisible", "--name", "^Vemlo$"});
  std::vector<unsigned long> others;
  for (unsigned long window : SearchWindows({"--onlyvisible", "--class", "VemloClient"})) {
    bool isFrame = false;
    for (unsigned long frame : frames) isFrame = isFrame || frame == window;
    auto geometry = Geometry(window);
    // Skips frames, windows whose geometry cannot be read, and windows 1 pixel wide or high or
    // smaller.
    if (!isFrame && geometry && geometry->width > 1 && geometry->height > 1) others.push_back(window);
  }
  return others;
}

std::optional<WindowGeometry> ClientHarness::Geometry(unsigned long window) {
  std::string output;
  if (RunProgram({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}, &output) != 0)
    return std::nullopt;
  WindowGeometry geometry;
  std::istringstream lines(output);
  // Parses the KEY=VALUE lines of the --shell output; keys that are absent stay 0.
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") geometry.x = value;
    if (key == "Y") geometry.y = value;
    if (key == "WIDTH") geometry.width = value;
    if (key == "HEIGHT") geometry.height = value;
  }
  return geometry;
}

unsigned ClientHarness::PixelAt(int x, int y) {
  auto shot = Screenshot::Take();
  // 0xFFFFFFFF lies above any 0xRRGGBB value, so a failed screenshot never matches a colour in
  // WaitForPixel.
  if (!shot) return 0xFFFFFFFF;
  auto pixel = shot->At(x, y);
  // Packs the channels as 0xRRGGBB; e.g. r 0x12, g 0x34 and b 0x56 give 0x123456.
  return (unsigned(pixel.r) << 16) | (unsigned(pixel.g) << 8) | pixel.b;
}

bool ClientHarness::WaitForPixel(int x, int y, unsigned rgb, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return PixelAt(x, y) == rgb; }, limit);
}

std::string ClientHarness::PageText(int clickX, int clickY) {
  // Empties the clipboard first so text from an earlier copy is not taken for this page's.
  RunProgram({"xclip", "-selection", "clipboard", "-i", "/dev/null"});
  ClickAt(clickX, clickY);
  Xdotool({"key", "ctrl+a"});
  Xdotool({"key", "ctrl+c"});
  std::string text;
  // Waits up to 5 s for a non-empty copy; on timeout whatever was last read is returned.
  WaitUntil(
      [&] {
        text.clear();
        return RunProgram({"xclip", "-selection", "clipboard", "-o"}, &text) == 0 && !text.empty();
      },
      std::chrono::seconds(5));
  return text;
}

bool ClientHarness::CallEndpoint(const std::string& method, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"gdbus",         "call",          "--session",
                                   "--dest",        "org.vemlo.Client", "--object-path",
                                   "/org/vemlo/Client", "--method",  "org.vemlo.Client." + method};
  // Each arg is passed to gdbus as one separate argument of the call.
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv) == 0;
}

size_t ClientHarness::PathRequestCount(const std::string& path) const {
  size_t count = 0;
  for (const auto& request : m_server.Requests()) count += request.path == path ? 1 : 0;
  return count;
}

bool ClientHarness::WaitForPathRequests(const std::string& path, size_t count,
                                        std::chrono::milliseconds limit) {
  return WaitUntil([&] { return PathRequestCount(path) >= count; }, limit);
}

pid_t ClientHarness::WebProcess() const {
  if (!m_client || !m_client->Started()) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  // Takes the first match in readdir order; non-numeric entries parse as 0 and are skipped.
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // The kernel truncates comm to 15 characters, hence the cut-off prefix.
    if (ppid == m_client->Pid() && comm.rfind("WebKitWebProces", 0) == 0) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

namespace {

std::string UrlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Decodes %XX only when two characters follow the '%'; e.g. "a%20b+c" becomes "a b c".
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> ClientHarness::PageReports() {
  std::map<std::string, std::string> reports;
  for (const auto& request : m_server.Requests()) {
    if (request.path != "/report") continue;
    // With no '?', find gives npos and npos + 1 wraps to 0, so the whole target is taken; a later
    // request overwrites an earlier one's key.
    const std::string query = request.target.substr(request.target.find('?') + 1);
    const auto eq = query.find('=');
    reports[query.substr(0, eq)] = UrlDecode(query.substr(eq + 1));
  }
  return reports;
}

}  // namespace vemlo::test
