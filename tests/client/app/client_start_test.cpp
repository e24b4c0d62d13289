// What only the client's own start-up and application object set, on the real client: the
// switches its application object gives the engine (the relaxed cross-origin rule) and the web
// processes, and the crash filter being in place before the update check. (The end at once
// while this folder's updater runs is tests/client/startup's.)
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/client/frame/client_harness.h"

using namespace std::chrono_literals;
using vemlo::test::ClientHarness;
using vemlo::test::HttpTestServer;
using vemlo::test::ReadWholeFile;
using vemlo::test::RunProgram;
using vemlo::test::ScriptedReply;
using vemlo::test::WaitUntil;

namespace {

std::string Page(const std::string& script) {
  return "<!DOCTYPE html><html><body style='margin:0;background:#22aa44'><p>start</p><script>" +
         script + "</script></body></html>";
}

// The files in `folder` whose names end in `suffix`.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(entry.path());
  }
  return found;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The query of the first request of `path` the server saw; nothing when none came.
std::optional<std::string> QueryOf(const HttpTestServer& server, const std::string& path) {
  for (const auto& request : server.Requests()) {
    if (request.path != path) continue;
    const auto mark = request.target.find('?');
    return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
  }
  return std::nullopt;
}

class ClientStart : public testing::Test {
 protected:
  ClientHarness client;
};

// The page comes from the harness's server; the data from a second server on another port,
// which sends no cross-origin permission. Only with the application object's
// "--disable-web-security" can the page read it. A second web-process module in the program
// folder writes down the command line the client built for each web process.
TEST_F(ClientStart, ItsSwitchesReachTheEngineAndItsChildSwitchTheWebProcesses) {
  HttpTestServer other;
  other.Serve("/data.txt", ScriptedReply{.body = "from-the-other-port"});
  client.Folder().CopyIn(VEMLO_WEB_PROCESS_PROBE, "libvemlo-web-process-probe.so");
  client.ServePage("/login.html", Page(R"(
var request = new XMLHttpRequest();
request.onload = function() { report('read=' + encodeURIComponent(request.responseText)); };
request.onerror = function() { report('read=(refused)'); };
request.open('GET', ')" + other.Url("/data.txt") + R"(');
request.send();
function report(text) {
  var back = new XMLHttpRequest();
  back.open('GET', '/report?' + text, false);
  back.send();
}
)"));
  client.ConfigureLoginPath("/login.html");
  ASSERT_TRUE(client.Start());
  ASSERT_NE(client.WaitForFrame(), 0u);
  ASSERT_TRUE(client.WaitForPathRequests("/report", 1));
  EXPECT_EQ(QueryOf(client.Server(), "/report"), "read=from-the-other-port");
  EXPECT_EQ(other.RequestCount(), 1u);

  std::vector<std::string> written;
  ASSERT_TRUE(WaitUntil([&] {
    written = FilesEndingIn(client.Folder().Path(), ".args");
    return !written.empty();
  })) << "no web process loaded the probe module";
  for (const std::string& file : written) {
    std::string commandLine;
    ASSERT_TRUE(ReadWholeFile(file, commandLine));
    // The client program and the process type first, the application object's switch among
    // the rest; the client's own switches stay in the client.
    const std::vector<std::string> words = Words(commandLine);
    ASSERT_GE(words.size(), 2u) << commandLine;
    EXPECT_EQ(words[0], client.ProgramPath());
    EXPECT_EQ(words[1], "--type=renderer");
    EXPECT_EQ(std::count(words.begin(), words.end(), "--disable-extensions"), 1) << commandLine;
    for (const char* own : {"disable-web-security", "ppapi-flash"})
      EXPECT_EQ(commandLine.find(own), std::string::npos) << commandLine;
  }
}

// A fault inside the update check (the transfer of the version check faults, by a library
// preloaded for this test only) is caught by the crash filter: a dump in dump/ whose crashing
// thread is in the transfer call.
TEST_F(ClientStart, AFaultInTheUpdateCheckLeavesADump) {
  client.ServePage("/login.html", Page(""));
  client.ConfigureLoginPath("/login.html");
  // The preload reaches only the client: set for its start, removed before anything else runs.
  ASSERT_EQ(setenv("LD_PRELOAD", VEMLO_UPDATE_CHECK_FAULT, 1), 0);
  const bool started = client.Start();
  unsetenv("LD_PRELOAD");
  ASSERT_TRUE(started);
  EXPECT_FALSE(client.WaitForExit(20s).has_value()) << "the client did not end by a signal";
  ASSERT_TRUE(client.Client().Status().has_value());
  EXPECT_TRUE(WIFSIGNALED(*client.Client().Status()));
  EXPECT_EQ(WTERMSIG(*client.Client().Status()), SIGSEGV);

  const std::string dumps = client.Folder() / "dump";
  std::vector<std::string> found;
  ASSERT_TRUE(WaitUntil([&] {
    found = FilesEndingIn(dumps, ".dmp");
    return !found.empty() && FilesEndingIn(dumps, ".tmp").empty();
  })) << "no dump";
  ASSERT_EQ(found.size(), 1u);
  std::string output;
  RunProgram({VEMLO_LLDB, "--batch", "--no-lldbinit", "-c", found[0], client.ProgramPath(), "-o",
              "thread backtrace"},
             &output, true);
  EXPECT_NE(output.find("stop reason = signal SIGSEGV"), std::string::npos) << output;
  EXPECT_NE(output.find("curl_easy_perform"), std::string::npos) << output;
  EXPECT_EQ(client.PathRequestCount("/common/checkVersions.jhtml"), 0u);
}

// A cache folder that cannot be made (a read-only home; here a file has its name) still gives
// the page, with its data in memory, and says so.
TEST_F(ClientStart, ACacheFolderThatCannotBeMadeStillGivesThePage) {
  client.Folder().Write("cache/TarnBrowser", "not a folder");
  client.ServePage("/login.html", Page(""));
  client.ConfigureLoginPath("/login.html");
  ASSERT_TRUE(client.Start());
  EXPECT_TRUE(client.WaitForLogLine("cache-folder-unusable", "folder=" + client.CachePath() + " using=memory"))
      << client.Output();
  ASSERT_NE(client.WaitForFrame(), 0u);
  EXPECT_TRUE(client.WaitForPixel(960, 600, 0x22AA44)) << client.Output();
  EXPECT_TRUE(client.CallEndpoint("Quit"));
  EXPECT_EQ(client.WaitForExit(20s), 0);
}

}  // namespace
