// The real client's crash dumps and crash reports: what a dump of the client and of a web
// process lists, that a normal quit leaves none, that crashes seconds apart stop reloading,
// and that dumps of earlier runs go to the configured crash server after the window shows.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/crash_reports/crafted_dump.h"
#include "tests/client/frame/client_harness.h"
#include "tests/platform/crash/dump_reader.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using vemlo::test::ClientHarness;
using vemlo::test::WaitUntil;

std::vector<std::string> Names(const std::string& folder) {
  return vemlo::test::FolderNames(folder);
}

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

class ClientCrash : public ::testing::Test {
 protected:
  void StartWith(const std::string& html, const std::string& moreConfig = "") {
    client.ServePage("/login.html", html);
    client.Folder().Write("pelo.ini", "[System]\nloginurl=" + client.Server().Url("/login.html") + "\n" + moreConfig);
    ASSERT_TRUE(client.Start());
    ASSERT_NE(client.WaitForFrame(), 0u);
    ASSERT_TRUE(client.WaitForPathRequests("/login.html", 1));
  }
  std::string DumpFolder() const { return client.Folder() / "dump"; }
  // The complete dumps in dump/ (none being written), once there are `count`.
  std::vector<std::string> WaitForDumps(std::size_t count) {
    std::vector<std::string> dumps;
    WaitUntil([&] {
      dumps.clear();
      bool writing = false;
      for (const std::string& name : Names(DumpFolder())) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".dmp") dumps.push_back(name);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") writing = true;
      }
      return dumps.size() >= count && !writing;
    });
    return dumps;
  }
  std::optional<crash_test::DumpContents> Read(const std::string& name) {
    std::string error;
    auto dump = crash_test::ReadDump(DumpFolder() + "/" + name, error);
    EXPECT_TRUE(dump) << error;
    return dump;
  }
  std::string Log() const {
    std::string log;
    vemlo::test::ReadWholeFile(client.Folder() / "client.log", log);
    return log;
  }

  ClientHarness client;
};

bool Lists(const crash_test::DumpContents& dump, const std::string& path) {
  return std::any_of(dump.modules.begin(), dump.modules.end(), [&](const auto& m) { return m.strPath == path; });
}

TEST_F(ClientCrash, ClientDumpListsTheClientFirstAndNamesTheSender) {
  StartWith("<p>page</p>");
  ASSERT_EQ(kill(client.Client().Pid(), SIGSEGV), 0);
  client.WaitForExit(20s);
  const std::vector<std::string> dumps = WaitForDumps(1);
  ASSERT_EQ(dumps.size(), 1u);
  const auto dump = Read(dumps[0]);
  ASSERT_TRUE(dump);
  ASSERT_FALSE(dump->modules.empty());
  EXPECT_EQ(dump->modules[0].strPath, client.ProgramPath());
  EXPECT_EQ(dump->modules[0].versionInfo.Signature, minidump::kFixedFileInfoSignature);
  EXPECT_TRUE(Lists(*dump, "linux-gate.so"));
  EXPECT_EQ(dump->annotations.at("prod"), "Vemlo");
  EXPECT_EQ(dump->annotations.at("ptype"), "browser");
  EXPECT_FALSE(dump->annotations.at("ver").empty());
  ASSERT_EQ(dump->exception.Exception.NumberParameters, 2u);
  EXPECT_EQ(dump->exception.Exception.ExceptionInformation[0], static_cast<std::uint64_t>(getpid()));
  EXPECT_EQ(dump->threadNames.size(), dump->threads.size());
  EXPECT_NE(Log().find("error crash-dump: " + DumpFolder() + "/" + dumps[0] + "\n"), std::string::npos) << Log();
}

TEST_F(ClientCrash, WebProcessDumpListsThePageModule) {
  StartWith("<p>page</p>");
  pid_t web = 0;
  ASSERT_TRUE(WaitUntil([&] { return (web = client.WebProcess()) != 0; }));
  ASSERT_EQ(kill(web, SIGSEGV), 0);
  const std::vector<std::string> dumps = WaitForDumps(1);
  ASSERT_EQ(dumps.size(), 1u);
  const auto dump = Read(dumps[0]);
  ASSERT_TRUE(dump);
  ASSERT_FALSE(dump->modules.empty());
  EXPECT_EQ(dump->modules[0].strPath, "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess");
  EXPECT_TRUE(Lists(*dump, client.Folder() / "libvemlo-bridge.so"));
  EXPECT_TRUE(Lists(*dump, "linux-gate.so"));
  EXPECT_EQ(dump->annotations.at("ptype"), "renderer");
  EXPECT_EQ(dump->annotations.at("prod"), "Vemlo");
  EXPECT_EQ(dump->nProcessId, static_cast<std::uint32_t>(web));
}

// A normal quit while the page's script never returns: the engine ends the web process it
// leaves behind, which is no crash and leaves no dump.
TEST_F(ClientCrash, QuitWhileAPageScriptRunsLeavesNoDump) {
  StartWith("<p>busy</p><script>setTimeout(() => { for (;;) {} }, 0)</script>");
  pid_t web = 0;
  ASSERT_TRUE(WaitUntil([&] { return (web = client.WebProcess()) != 0; }));
  std::this_thread::sleep_for(500ms);  // the script is spinning by now
  ASSERT_TRUE(client.CallEndpoint("Quit"));
  EXPECT_EQ(client.WaitForExit(20s), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(web); }, 30s)) << "the web process stayed";
  EXPECT_TRUE(Names(DumpFolder()).empty()) << Log();
}

// Crashes more than a second apart but less than a minute: five reloads, then the crash page;
// no dump beyond one per crash.
TEST_F(ClientCrash, CrashesSecondsApartStopReloading) {
  StartWith("<p>page</p>");
  std::size_t loads = 1;
  for (int crash = 0; crash < 6; ++crash) {
    pid_t web = 0;
    ASSERT_TRUE(WaitUntil([&] { return (web = client.WebProcess()) != 0; })) << "crash " << crash;
    std::this_thread::sleep_for(1200ms);
    ASSERT_EQ(kill(web, SIGSEGV), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(web); }));
    if (crash < 5) {
      ASSERT_TRUE(client.WaitForPathRequests("/login.html", ++loads)) << "no reload after crash " << crash;
    }
  }
  std::this_thread::sleep_for(3s);  // a reload would have asked for the page by now
  EXPECT_EQ(client.PathRequestCount("/login.html"), 6u);
  EXPECT_EQ(WaitForDumps(6).size(), 6u);
}

// Dumps of earlier runs go to the crash server after the window shows; a dump writer's
// leftovers are removed.
TEST_F(ClientCrash, SendsEarlierDumpsToTheCrashServer) {
  client.Folder().MakeFolder("dump");
  const std::string bytes = crash_test::CraftDump({{"prod", "Vemlo"}, {"ver", "1.0.0.7"}, {"ptype", "renderer"}});
  client.Folder().Write("dump/20240105_093007.dmp", bytes, 0600);
  client.Folder().Write("dump/20240105_093008.dmp.999999999.tmp", "partial");
  vemlo::test::RawHttpCapture server(
      "HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\nCrashID=bp-42");
  StartWith("<p>page</p>", "crashurl=" + server.Url("/submit") + "\n");
  const std::string request = server.Request();
  ASSERT_FALSE(request.empty()) << Log();
  EXPECT_EQ(request.compare(0, 13, "POST /submit "), 0) << request.substr(0, 200);
  EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary="), std::string::npos);
  for (const std::string& part : std::vector<std::string>{"name=\"prod\"\r\n\r\nVemlo\r\n", "name=\"ver\"\r\n\r\n1.0.0.7\r\n",
                                 "name=\"ptype\"\r\n\r\nrenderer\r\n",
                                 "name=\"upload_file_minidump\"; filename=\"20240105_093007.dmp\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n"}) {
    EXPECT_NE(request.find(part), std::string::npos) << part.substr(0, 80);
  }
  EXPECT_TRUE(WaitUntil([&] { return Names(DumpFolder()).empty(); })) << Log();
  EXPECT_TRUE(std::regex_search(Log(), std::regex("info crash-upload: path=" + DumpFolder() +
                                                  "/20240105_093007.dmp server=.* status=200 reply=CrashID=bp-42")))
      << Log();
}

}  // namespace
