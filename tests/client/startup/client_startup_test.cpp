// The real client's start and end: the frame never waits on the server, an update is handed
// over at most once per back-off, only this folder's updater holds the client back, one client
// runs per program folder, configuration errors and flags end with their codes, and the client
// says what it does on standard error.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shared/state_folder.h"
#include "shared/updater_lock.h"
#include "tests/client/frame/client_harness.h"

using namespace std::chrono_literals;
using vemlo::test::ChildProcess;
using vemlo::test::ClientHarness;
using vemlo::test::ProcessesRunningFrom;
using vemlo::test::ReadWholeFile;
using vemlo::test::RunProgram;
using vemlo::test::ScriptedReply;
using vemlo::test::TempFolder;
using vemlo::test::WaitUntil;

namespace {

// The login page's background, #22aa44, as a number; WaitForPixel on the frame's centre matching
// it is how each test tells that the page itself, not an error page, is shown.
constexpr unsigned kPageColour = 0x22AA44;
// Every test that serves an announcement serves it at this path, and PathRequestCount on it counts
// how many client runs made a version check.
constexpr char kCheckPath[] = "/common/checkVersions.jhtml";

std::string Announcing(const std::string& version) {
  return R"({"version":")" + version +
         R"(","upFiles":[{"name":"VemloClient","url":"http://127.0.0.1:1/VemloClient"}]})";
}

// A stand-in VemloUpdate: records each start in "updater_starts", then runs `then` (sh).
std::string FakeUpdater(const std::string& then) {
  // Each start appends its arguments to updater_starts beside the script. `state` is taken by
  // globbing the folder under $XDG_STATE_HOME/vemlo, so that `then` can edit the update
  // bookkeeping the client wrote before handing over.
  return "#!/bin/sh\ndir=$(dirname \"$0\")\necho \"$*\" >> \"$dir/updater_starts\"\n"
         "state=$(ls -d \"$XDG_STATE_HOME\"/vemlo/*)\n" + then + "\n";
}

// What the real updater ends with: its outcome in the bookkeeping, then the client started.
std::string EndsWith(const std::string& outcome) {
  // Uses the `dir` and `state` variables set by FakeUpdater, so it only works as its `then`. The
  // client is started with & so the script ends without waiting on it, leaving that client as the
  // folder's only long-lived process.
  return "sed -i 's/^outcome=.*/outcome=" + outcome + "/' \"$state/update\"\n\"$dir/VemloClient\" &";
}

// Searching resumes one character past each match, so overlapping matches count: Count("aaa",
// "aa") is 2. Tests use it on log text with distinct prefixes such as "info start:".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ClientStartup : public testing::Test {
 protected:
  // Runs before each test body. Tests that need another login address or no pelo.ini overwrite or
  // remove the file after this.
  void SetUp() override {
    client.ServePage("/login.html", "<body style='background:#22aa44'>login</body>");
    client.ConfigureLoginPath("/login.html");
  }
  // Reads client.log anew on each call, so polling lambdas see lines written since the last read.
  std::string Log() const {
    std::string log;
    ReadWholeFile(client.Folder() / "client.log", log);
    return log;
  }
  // Counts "updatenow" in the arguments the FakeUpdater script records, one line per start. Starts
  // whose arguments lack that word are not counted.
  size_t UpdaterStarts() const {
    std::string starts;
    ReadWholeFile(client.Folder() / "updater_starts", starts);
    return Count(starts, "updatenow");
  }
  size_t Clients() const { return ProcessesRunningFrom(client.Folder().Path()).size(); }
  // Searches the whole display for visible windows named exactly Vemlo, not only this client's. A
  // second client's frame therefore shows up as an extra id in the returned list.
  static std::vector<unsigned long> VisibleFrames() {
    return vemlo::test::SearchWindows({"--onlyvisible", "--name", "^Vemlo$"});
  }
  // The environment the harness gives the client, for clients started otherwise.
  std::vector<std::string> ClientEnvironment() const {
    // Gives clients started through ChildProcess the same cache and state folders as the harness's
    // client, so they share its updater lock and update bookkeeping.
    return {"XDG_CACHE_HOME=" + (client.Folder() / "cache"),
            "XDG_STATE_HOME=" + (client.Folder() / "state")};
  }
  std::string StateFolder() const {
    // XDG_STATE_HOME is set only around StateFolderFor, so the path matches the one the client
    // derives from ClientEnvironment. Unsetting it afterwards keeps the variable out of the rest
    // of this test process.
    setenv("XDG_STATE_HOME", (client.Folder() / "state").c_str(), 1);
    const std::string folder = StateFolderFor(client.Folder().Path());
    unsetenv("XDG_STATE_HOME");
    return folder;
  }

  ClientHarness client;
};

// The check's reply is held open. The frame must still appear, and no hand-off may happen before
// the reply arrives. Once it is released, a due reply still ends the client with 0 and starts the
// updater exactly once.
TEST_F(ClientStartup, AHungServerDoesNotHoldTheFrameAndALateDueReplyStillHandsOver) {
  client.Folder().Write("VemloUpdate", FakeUpdater(""), 0755);
  client.Server().Serve(kCheckPath, ScriptedReply{.body = Announcing("1.0.0.1"), .pauseAfter = 0});
  ASSERT_TRUE(client.Start());
  // Released well inside the exchange's 10-second budget.
  ASSERT_NE(client.WaitForFrame(), 0u) << "no frame while the server holds its reply";
  EXPECT_EQ(UpdaterStarts(), 0u);

  // Only now does the due announcement reach the client. It then logs the check and the hand-off,
  // and exits.
  client.Server().ReleasePaused();
  EXPECT_EQ(client.WaitForExit(20s), 0);
  EXPECT_TRUE(WaitUntil([&] { return UpdaterStarts() == 1; }));
  const std::string log = Log();
  EXPECT_NE(log.find("info version-check: address=" + client.Server().Url(kCheckPath) +
                     " outcome=due version=1.0.0.1 local=1.0.0.0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("info hand-off: version=1.0.0.1"), std::string::npos) << log;
  // A hand-off ends the client without the quit line that the Quit endpoint produces.
  EXPECT_EQ(log.find("info quit:"), std::string::npos) << log;
}

// The held reply is never released here, so only the client's own budget ends the check. Its
// logged duration must stay under 15000 ms, and the client must keep running with the page shown.
TEST_F(ClientStartup, ASilentServerEndsTheCheckWithinItsBudgetAndTheClientGoesOn) {
  client.Server().Serve(kCheckPath, ScriptedReply{.body = Announcing("1.0.0.1"), .pauseAfter = 0});
  ASSERT_TRUE(client.Start());
  ASSERT_NE(client.WaitForFrame(), 0u);
  std::smatch match;
  const std::regex line(R"(info version-check: .* outcome=no-reply .*duration_ms=([0-9]+))");
  std::string log;
  // The assignment inside the search keeps the last log read, so a timeout prints what the client
  // had written.
  ASSERT_TRUE(WaitUntil([&] { return std::regex_search(log = Log(), match, line); }, 30s)) << log;
  EXPECT_LT(std::stoi(match[1]), 15000) << "the exchange outlived its budget";
  EXPECT_FALSE(client.WaitForExit(100ms).has_value());
  EXPECT_TRUE(client.WaitForPixel(960, 600, kPageColour));
}

struct BackoffCase {
  const char* name;
  const char* outcome;   // what the stand-in updater reports
  // The watch is measured from the first start, so it covers the first run, the hand-off and the
  // second run.
  std::chrono::seconds watch;  // how long no second hand-off may come
};

class HandOffBackoff : public ClientStartup, public testing::WithParamInterface<BackoffCase> {};

// The first client hands over, and FakeUpdater writes the outcome and starts a second client. That
// client checks again, sees the same version with the recorded outcome, and must log
// update-deferred instead of starting the updater again: one updater start, two checks, one
// running client.
TEST_P(HandOffBackoff, OneHandOffThenTheClientOpensNormally) {
  client.Folder().Write("VemloUpdate", FakeUpdater(EndsWith(GetParam().outcome)), 0755);
  client.Server().Serve(kCheckPath, ScriptedReply{.body = Announcing("1.0.0.1")});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Start());
  EXPECT_EQ(client.WaitForExit(20s), 0);
  // The client the updater started opens its frame and stays.
  EXPECT_NE(client.WaitForFrame(), 0u);
  EXPECT_TRUE(client.WaitForPixel(960, 600, kPageColour));
  // Sleeping until start plus the watch leaves time for any wrongly repeated hand-off to appear
  // before the counts are taken.
  std::this_thread::sleep_until(start + GetParam().watch);
  EXPECT_EQ(UpdaterStarts(), 1u);
  // Two checks: one by the client that handed over and one by the client the updater started.
  EXPECT_EQ(client.PathRequestCount(kCheckPath), 2u);
  EXPECT_EQ(Clients(), 1u);
  EXPECT_NE(Log().find("warn update-deferred: version=1.0.0.1 last=" + std::string(GetParam().outcome)),
            std::string::npos)
      << Log();
}

// The case "started" leaves the outcome line as the client wrote it, since EndsWith("started")
// rewrites it to the same word.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HandOffBackoff,
    testing::Values(BackoffCase{"Failed", "failed", 5s}, BackoffCase{"Cancelled", "cancelled", 5s},
                    // The updater reports success, yet the client still carries 1.0.0.0.
                    BackoffCase{"NeverReached", "succeeded", 20s},
                    // The updater died without a word.
                    BackoffCase{"UpdaterDied", "started", 5s}),
    [](const testing::TestParamInfo<BackoffCase>& info) { return std::string(info.param.name); });

// With the real updater: it puts the listed file in place and reports success, but the file is
// the same old client, so the announced version is never reached.
TEST_F(ClientStartup, AVersionNeverReachedIsHandedOverOnce) {
  client.Folder().CopyIn(std::string(VEMLO_BUILD_DIR) + "/VemloUpdate", "VemloUpdate");
  std::string program;
  ASSERT_TRUE(ReadWholeFile(client.ProgramPath(), program));
  client.Server().Serve("/files/VemloClient", ScriptedReply{.body = program});
  client.Server().Serve(kCheckPath, ScriptedReply{.body = R"({"version":"9.9.9.9","upFiles":[{"name":"VemloClient","url":")" +
                                                          client.Server().Url("/files/VemloClient") + R"("}]})"});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Start());
  EXPECT_EQ(client.WaitForExit(20s), 0);
  EXPECT_NE(client.WaitForFrame(30s), 0u) << "the client did not come back";
  // Twenty seconds from the first start gives any second hand-off time to show up in the counts
  // below.
  std::this_thread::sleep_until(start + 20s);
  EXPECT_EQ(client.PathRequestCount("/files/VemloClient"), 1u);
  // One page load only: the first client handed over before opening its page, and only the
  // returning client loads it.
  EXPECT_EQ(client.PathRequestCount("/login.html"), 1u);
  EXPECT_EQ(Clients(), 1u);
  EXPECT_EQ(Count(Log(), "info hand-off:"), 1u) << Log();
  EXPECT_NE(Log().find("warn update-deferred: version=9.9.9.9 last=succeeded"), std::string::npos)
      << Log();
}

TEST_F(ClientStartup, OnlyThisFoldersUpdaterHoldsTheClientBack) {
  // A process named VemloUpdate from elsewhere and another folder's updater lock: no matter.
  TempFolder elsewhere;
  // A copy of sleep named VemloUpdate, running from another folder for 60 seconds, shares the
  // updater's name but not this program folder.
  elsewhere.CopyIn("/bin/sleep", "VemloUpdate");
  ChildProcess stranger({elsewhere / "VemloUpdate", "60"});
  ASSERT_TRUE(stranger.Started());
  // The state root is set to the client's, so the other folder's state folder sits beside the
  // client's own and differs only by program folder.
  setenv("XDG_STATE_HOME", (client.Folder() / "state").c_str(), 1);
  const std::string otherState = StateFolderFor(elsewhere.Path());
  unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(MakeStateFolder(otherState));
  CUpdaterLock otherLock;
  ASSERT_TRUE(otherLock.Acquire(otherState));
  ASSERT_TRUE(client.Start());
  ASSERT_NE(client.WaitForFrame(), 0u);
  ASSERT_TRUE(client.CallEndpoint("Quit"));
  ASSERT_EQ(client.WaitForExit(20s), 0);

  // This folder's updater: the client ends at once, asking nothing of the server.
  const size_t requests = client.Server().RequestCount();
  ASSERT_TRUE(MakeStateFolder(StateFolder()));
  CUpdaterLock ownLock;
  ASSERT_TRUE(ownLock.Acquire(StateFolder()));
  ASSERT_TRUE(client.Start());
  EXPECT_EQ(client.WaitForExit(20s), 0);
  EXPECT_EQ(client.Server().RequestCount(), requests);
  EXPECT_EQ(client.WaitForFrame(500ms), 0u);
  EXPECT_NE(Log().find("info end: reason=updater-running"), std::string::npos) << Log();
}

TEST_F(ClientStartup, ASecondStartBringsTheFirstToTheFrontAndEndsWithZero) {
  // A window manager, so that the frame can be minimised.
  ChildProcess windowManager({"/usr/bin/openbox"});
  // Waits for the window manager to mark the root window; minimising only works once it is up.
  ASSERT_TRUE(WaitUntil([] {
    std::string check;
    RunProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &check);
    return check.find("window id") != std::string::npos;
  }));
  ASSERT_TRUE(client.Start());
  const unsigned long frame = client.WaitForFrame();
  ASSERT_NE(frame, 0u);
  ASSERT_TRUE(client.WaitForPixel(960, 600, kPageColour));
  ASSERT_TRUE(vemlo::test::Xdotool({"windowminimize", std::to_string(frame)}));
  // The frame counts as minimised once WaitForFrame no longer finds it within 50 ms.
  ASSERT_TRUE(WaitUntil([&] { return client.WaitForFrame(50ms) == 0; })) << "not minimised";

  // The second client shares the first's environment and log, so it finds the running client and
  // must end with 0.
  ChildProcess second({client.ProgramPath()}, ClientEnvironment(), client.Folder() / "client.log");
  EXPECT_EQ(second.Wait(20s), 0);
  EXPECT_NE(client.WaitForFrame(), 0u) << "the first client did not come back";
  std::string active;
  EXPECT_TRUE(WaitUntil([&] {
    active.clear();
    RunProgram({"xdotool", "getactivewindow"}, &active);
    // Prefixing "0" lets an empty reply from xdotool parse as 0 instead of throwing; std::stoul
    // ignores the trailing newline.
    return std::stoul("0" + active) == frame;
  }));
  EXPECT_FALSE(client.WaitForExit(100ms).has_value());
  EXPECT_EQ(Clients(), 1u);
  EXPECT_NE(Log().find("info already-running:"), std::string::npos) << Log();
}

// A shell loop restarts the client every second. The first client hands over, and the updater
// holds updater.lock with flock until a release file appears. Meanwhile each loop client meets the
// lock and ends without a frame. After the release, the updater reports success and starts the one
// lasting client, and later loop starts end as already-running.
TEST_F(ClientStartup, ARestartLoopEndsWithOneClientAfterAnUpdate) {
  // The stand-in updater holds this folder's updater lock until the test lets it go, then
  // reports success and starts the client, as the real one does.
  client.Folder().Write(
      "VemloUpdate",
      FakeUpdater("flock \"$state/updater.lock\" sh -c 'while [ ! -e \"$0/release\" ]; do sleep 0.1; done' \"$dir\"\n" +
                  EndsWith("succeeded")),
      0755);
  client.Server().Serve(kCheckPath, ScriptedReply{.body = Announcing("1.0.0.1")});
  ChildProcess loop({"/bin/sh", "-c", "while :; do \"$0\"; sleep 1; done", client.ProgramPath()},
                    ClientEnvironment(), client.Folder() / "client.log");
  ASSERT_TRUE(WaitUntil([&] { return UpdaterStarts() == 1; }));
  // About three loop turns pass, each meeting the held updater lock.
  std::this_thread::sleep_for(3s);  // the loop's clients meet the running updater meanwhile
  EXPECT_EQ(client.WaitForFrame(100ms), 0u);

  // The new files are in place: the server now names the client's own version.
  client.Server().Serve(kCheckPath, ScriptedReply{.body = Announcing("1.0.0.0")});
  client.Folder().Write("release", "");
  const unsigned long frame = client.WaitForFrame();
  ASSERT_NE(frame, 0u);
  for (int i = 0; i < 5; ++i) {  // several turns of the loop, each start ending at once
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(VisibleFrames(), std::vector<unsigned long>{frame});
  }
  // Only the shell loop is killed. The client the updater started is its own process and must
  // remain the single one.
  loop.Kill(SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return Clients() == 1; })) << Clients() << " clients";
  EXPECT_EQ(VisibleFrames(), std::vector<unsigned long>{frame});
  EXPECT_EQ(UpdaterStarts(), 1u);
  // At least two loop starts must have found the running client after the release.
  EXPECT_GE(Count(Log(), "info already-running:"), 2u) << Log();
}

TEST_F(ClientStartup, ClearCacheRestartTwiceStartsOneNewClient) {
  ASSERT_TRUE(client.Start());
  ASSERT_NE(client.WaitForFrame(), 0u);
  ASSERT_TRUE(client.WaitForPixel(960, 600, kPageColour));
  const std::string call =
      "gdbus call --session --dest org.vemlo.Client --object-path /org/vemlo/Client "
      "--method org.vemlo.Client.ClearCacheRestart";
  // Both D-Bus calls run in the background 1 ms apart, and wait holds until both return. This lets
  // the two requests overlap, yet only one restart may follow.
  RunProgram({"/bin/sh", "-c", call + " & sleep 0.001; " + call + " & wait"});
  EXPECT_EQ(client.WaitForExit(20s), 0);
  EXPECT_TRUE(client.WaitForPathRequests("/login.html", 2)) << "no new client opened the page";
  // With the restart done, two seconds let a second new client appear if one was started.
  std::this_thread::sleep_for(2s);  // a second new client would be there by now
  EXPECT_EQ(Clients(), 1u);
  const std::string log = Log();
  // Two start lines, the original and the one new client, and a single cache clear despite two
  // calls.
  EXPECT_EQ(Count(log, "info start:"), 2u) << log;
  EXPECT_EQ(Count(log, "info cache-cleared:"), 1u) << log;
}

TEST_F(ClientStartup, LogsItsStartTheCheckAndTheQuitWithoutTheQuery) {
  client.Folder().Write("pelo.ini", "[System]\nloginurl=" + client.Server().Url("/login.html") +
                                        "?token=secret\n");
  ASSERT_TRUE(client.Start());
  ASSERT_NE(client.WaitForFrame(), 0u);
  ASSERT_TRUE(client.CallEndpoint("Quit"));
  EXPECT_EQ(client.WaitForExit(20s), 0);
  const std::string log = Log();
  const std::string pid = std::to_string(client.Client().Pid());
  // Each line begins with the program name, the pid in brackets and a timestamp of digits, letters
  // T, colons, dots and dashes.
  const std::string head = "VemloClient\\[" + pid + "\\] [0-9T:.-]+ ";
  // A check that is not due logs an empty version, and the query of the login address appears
  // nowhere in the log.
  for (const std::string& expected :
       {head + "info start: version=1\\.0\\.0\\.0 folder=" + client.Folder().Path() + "/\n",
        head + "info version-check: address=" + client.Server().Url(kCheckPath) +
            " outcome=not-due version= local=1\\.0\\.0\\.0 duration_ms=[0-9]+\n",
        head + "info quit: code=0\n"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(expected))) << expected << "\n" << log;
  }
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

struct ConfigCase {
  const char* name;
  const char* ini;  // nullptr: no pelo.ini at all
};

class ConfigError : public ClientStartup, public testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigError, ShowsAMessageAndEndsWithOne) {
  // Removes any pelo.ini left from SetUp, so the Missing case really has no file.
  std::remove((client.Folder() / "pelo.ini").c_str());
  if (GetParam().ini) client.Folder().Write("pelo.ini", GetParam().ini);
  ASSERT_TRUE(client.Start());
  std::vector<unsigned long> boxes;
  // Waits for the message box, the client's only window besides a frame, which must not appear.
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = client.OtherWindows()).empty(); })) << "no message";
  EXPECT_EQ(client.WaitForFrame(100ms), 0u);
  // Closing the box is the user's answer; only then does the client end, with code 1, having made
  // no request.
  RunProgram({VEMLO_WM_CLOSE, std::to_string(boxes.front())});
  EXPECT_EQ(client.WaitForExit(20s), 1);
  EXPECT_EQ(client.Server().RequestCount(), 0u);
  EXPECT_NE(Log().find("error config-error: file=" + (client.Folder() / "pelo.ini") +
                       " section=System key=loginurl"),
            std::string::npos)
      << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigError,
    testing::Values(ConfigCase{"Missing", nullptr}, ConfigCase{"NoKey", "[System]\n"},
                    ConfigCase{"Empty", "[System]\nloginurl=\n"},
                    ConfigCase{"NotWeb", "[System]\nloginurl=ftp://127.0.0.1/login\n"}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

struct FlagCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* output;  // on standard output or error
};

class Flags : public testing::TestWithParam<FlagCase> {};

TEST_P(Flags, NeedNoDisplay) {
  TempFolder folder;
  folder.CopyIn(std::string(VEMLO_BUILD_DIR) + "/VemloClient", "VemloClient");
  std::vector<std::string> argv = {folder / "VemloClient"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  // The entries without '=' name variables the run goes without, as the NoDisplay case's code 3
  // and no-display error show. XDG_STATE_HOME keeps the client's state inside the temporary
  // folder.
  ChildProcess program(argv, {"DISPLAY", "WAYLAND_DISPLAY", "XDG_STATE_HOME=" + (folder / "state")},
                       folder / "output");
  EXPECT_EQ(program.Wait(20s), GetParam().code);
  std::string output;
  ReadWholeFile(folder / "output", output);
  EXPECT_NE(output.find(GetParam().output), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Flags,
    testing::Values(FlagCase{"Help", {"--help"}, 0, "Usage: VemloClient [--help | --version]"},
                    FlagCase{"Version", {"--version"}, 0, "VemloClient 1.0.0.0\n"},
                    FlagCase{"Unknown", {"--bogus"}, 2, "error bad-command-line: argument=--bogus"},
                    FlagCase{"TwoFlags", {"--help", "--version"}, 2, "error bad-command-line"},
                    FlagCase{"NoDisplay", {}, 3, "error no-display:"}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

}  // namespace
