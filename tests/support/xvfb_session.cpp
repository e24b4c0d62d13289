/*
 * Starts private X and session-bus servers for GUI tests, and runs helper programs against them.
 * StartAnnouncing forks a server through SpawnServer and waits on a pipe for the line it writes
 * when ready. XvfbSession points DISPLAY, NO_AT_BRIDGE and DBUS_SESSION_BUS_ADDRESS at those
 * servers and puts the saved values back when it is destroyed. XvfbEnvironment keeps a single
 * session in g_session from SetUp to TearDown. RunProgram spawns and waits for a child, and the
 * xdotool, screenshot and PNG helpers are built on it.
 */
#include "tests/support/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

namespace vemlo::test {
namespace {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void RestoreEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// The program's path: `name` itself when it holds a "/", otherwise the first executable
// of that name on PATH.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  // When PATH is unset, the search falls back to /usr/bin and then /bin.
  std::stringstream path(GetEnv("PATH").value_or("/usr/bin:/bin"));
  std::string folder;
  while (std::getline(path, folder, ':')) {
    // An empty PATH entry stands for the current folder.
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // If nothing is found, the bare name is returned, so execv fails in the child and it exits with
  // 127.
  return name;
}

// Starts a server with `keepFd` open in it as `childFd` and stdin/stdout on /dev/null
// (stderr stays). It gets SIGTERM when this process ends, so a test that dies leaves no
// server behind. Returns the pid or -1.
pid_t SpawnServer(const std::vector<std::string>& argv, int keepFd, int childFd) {
  // The path lookup and the argument array are built before fork, because the child may only make
  // async-signal-safe calls.
  std::string program = FindProgram(argv[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent already died before prctl ran, the death signal would never come, so the child
  // compares its parent with the pid taken before fork and quits.
  if (getppid() != parent) _exit(127);
  // If /dev/null cannot be opened, stdin and stdout are simply inherited.
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
  }
  // The pipe end carries O_CLOEXEC, but its dup2 copy at childFd does not, so only that descriptor
  // survives the exec.
  if (keepFd >= 0) dup2(keepFd, childFd);
  execv(program.c_str(), args.data());
  _exit(127);
}

// Reads one line (without the newline) from `fd` within `seconds`.
std::optional<std::string> ReadLine(int fd, int seconds) {
  std::string line;
  // Only 100 ms polls that find nothing count towards the limit. With 20 seconds that is 200 idle
  // polls, and time spent reading bytes is not counted.
  for (int waited = 0; waited < seconds * 10;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready == 0) {
      ++waited;
      continue;
    }
    char c;
    // A poll error, a read error or end of file (the server closed the pipe or exited) all end the
    // wait with no line.
    if (ready < 0 || read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

// The descriptor on which a server announces itself; dup2 clears close-on-exec on it.
constexpr int kAnnounceFd = 9;

// A server process that writes one line (display number, bus address) on kAnnounceFd when ready.
pid_t StartAnnouncing(const std::vector<std::string>& argv, std::string* line) {
  int fds[2];
  // Close-on-exec keeps the read end out of the child; the write end reaches it only through the
  // dup2 in SpawnServer.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = SpawnServer(argv, fds[1], kAnnounceFd);
  // The parent drops its write end, so a server that dies without announcing gives end of file at
  // once instead of the full timeout.
  close(fds[1]);
  std::optional<std::string> announced = pid > 0 ? ReadLine(fds[0], 20) : std::nullopt;
  close(fds[0]);
  // An empty announcement counts as a failure too, and the server is killed and reaped so no
  // zombie or stray server remains.
  if (!announced || announced->empty()) {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return -1;
  }
  *line = *announced;
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  // The server is reaped after SIGTERM, so its pid is not left as a zombie.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Owned by XvfbEnvironment and non-null only between its SetUp and TearDown.
XvfbSession* g_session = nullptr;

}  // namespace

XvfbSession::XvfbSession(Options options) {
  // With the default options this gives "1920x1080x24".
  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::string number;
  // -displayfd makes Xvfb pick a free display number itself and write it on descriptor 9, which
  // StartAnnouncing reads into `number`.
  m_xvfb = StartAnnouncing({"Xvfb", "-displayfd", std::to_string(kAnnounceFd), "-screen", "0",
                            screen, "-nolisten", "tcp", "-noreset"},
                           &number);
  // When Xvfb fails, m_display stays empty, so Started() is false, and no environment variable has
  // been changed.
  if (m_xvfb <= 0) return;
  // Each old value is saved before it is overwritten, so the destructor can restore it or unset
  // the variable if it was absent.
  m_oldDisplay = GetEnv("DISPLAY");
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);
  // GTK's accessibility bridge would start bus daemons of its own that outlive the test.
  m_oldNoAtBridge = GetEnv("NO_AT_BRIDGE");
  setenv("NO_AT_BRIDGE", "1", 1);
  if (options.sessionBus) {
    m_oldBus = GetEnv("DBUS_SESSION_BUS_ADDRESS");
    // --print-address on descriptor 9 makes the daemon announce its address there once it is
    // listening.
    m_bus = StartAnnouncing({"dbus-daemon", "--session", "--nofork",
                             "--print-address=" + std::to_string(kAnnounceFd)},
                            &m_busAddress);
    // A bus that fails to start leaves m_busAddress empty, while the session still counts as
    // started.
    if (m_bus > 0) setenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.c_str(), 1);
  }
}

XvfbSession::~XvfbSession() {
  // The destructor undoes only what the constructor did, and it uses the same pid checks to
  // decide.
  if (m_bus > 0) {
    Stop(m_bus);
    RestoreEnv("DBUS_SESSION_BUS_ADDRESS", m_oldBus);
  }
  if (m_xvfb > 0) {
    Stop(m_xvfb);
    RestoreEnv("DISPLAY", m_oldDisplay);
    RestoreEnv("NO_AT_BRIDGE", m_oldNoAtBridge);
  }
}

void XvfbEnvironment::SetUp() {
  // The session is stored even when it failed, so TearDown still deletes it and restores the
  // environment.
  g_session = new XvfbSession(m_options);
  ASSERT_TRUE(g_session->Started()) << "Xvfb did not start";
}

void XvfbEnvironment::TearDown() {
  delete g_session;
  g_session = nullptr;
}

XvfbSession* XvfbEnvironment::Session() { return g_session; }

int RunProgram(const std::vector<std::string>& argv, std::string* output, bool withErrors) {
  int fds[2] = {-1, -1};
  // A pipe is made only when output is wanted; both ends close on exec, and the child gets the
  // write end only through the dup2 actions.
  if (output && pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (withErrors) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  } else {
    // Without `output`, stdout goes to /dev/null while stderr stays inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]. Passing environ hands the child DISPLAY and the bus
  // address that the session set.
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // The parent's write end is closed first, so the read loop sees end of file once the child
    // exits. Reading to the end before waitpid keeps a child writing to a full pipe from blocking.
    close(fds[1]);
    if (error == 0) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) output->append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
  }
  if (error != 0) return -1;
  int status = 0;
  // A child killed by a signal counts as -1, just like a failed start.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv) == 0;
}

std::vector<unsigned long> SearchWindows(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool", "search"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  // At most five searches are made. stderr is captured so the X error message can be seen in the
  // output.
  for (int attempt = 0; attempt < 5; ++attempt) {
    output.clear();
    RunProgram(argv, &output, true);
    if (output.find("X Error of failed request") == std::string::npos) break;
  }
  std::vector<unsigned long> windows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with a digit are window ids, so any error text left in the output is
    // skipped.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      windows.push_back(std::stoul(line));
    }
  }
  return windows;
}

bool ClickAt(int x, int y) {
  // --sync waits until the pointer has arrived before the click; the click runs only if the move
  // succeeded.
  return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
         Xdotool({"click", "1"});
}

bool PressKeys(unsigned long xWindow, const std::string& keys) {
  return Xdotool({"windowfocus", "--sync", std::to_string(xWindow)}) && Xdotool({"key", keys});
}

std::optional<Screenshot> Screenshot::Take() {
  // mkstemp only reserves a unique name; the file is closed right away, and import writes to it by
  // name.
  char path[] = "/tmp/vemlo-screen-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  close(fd);
  // The "ppm:" prefix makes import write PPM whatever the file name says.
  std::string target = std::string("ppm:") + path;
  std::optional<Screenshot> result;
  if (RunProgram({"import", "-silent", "-window", "root", "-depth", "8", target}) == 0) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    // Only binary PPM with 8-bit samples is accepted, matching "-depth 8".
    if (in && magic == "P6" && maximum == 255 && width > 0 && height > 0) {
      Screenshot shot;
      shot.m_width = width;
      shot.m_height = height;
      // At 1920x1080 this is 1920*1080*3 = 6,220,800 bytes.
      shot.m_rgb.resize(static_cast<size_t>(width) * height * 3);
      in.read(reinterpret_cast<char*>(shot.m_rgb.data()), static_cast<std::streamsize>(shot.m_rgb.size()));
      // A short read leaves the stream failed, so a truncated file yields nullopt.
      if (in) result = std::move(shot);
    }
  }
  unlink(path);
  return result;
}

Screenshot::Pixel Screenshot::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {};
  // Rows are stored one after another at 3 bytes per pixel: with width 4, pixel (2, 1) starts at
  // (1*4+2)*3 = 18.
  size_t at = (static_cast<size_t>(y) * m_width + x) * 3;
  return {m_rgb[at], m_rgb[at + 1], m_rgb[at + 2]};
}

bool Screenshot::SavePng(const std::string& path) const {
  std::string ppm = path + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << m_width << " " << m_height << "\n255\n";
    out.write(reinterpret_cast<const char*>(m_rgb.data()), static_cast<std::streamsize>(m_rgb.size()));
    if (!out) return false;
  }
  bool ok = RunProgram({"convert", ppm, "png:" + path}) == 0;
  unlink(ppm.c_str());
  return ok;
}

}  // namespace vemlo::test
