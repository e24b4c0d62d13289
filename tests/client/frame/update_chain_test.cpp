// The whole update path with the real programs: a client whose server announces another
// version hands over to VemloUpdate, which swaps in the new client and starts it; the new
// client, now current, opens its page.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/client/frame/client_harness.h"

using namespace std::chrono_literals;
using vemlo::test::ClientHarness;
using vemlo::test::ProcessesRunningFrom;
using vemlo::test::ReadWholeFile;
using vemlo::test::RunProgram;
using vemlo::test::ScriptedReply;
using vemlo::test::WaitUntil;

namespace {

// The contents of an executable's version note naming `version` as file and product version.
std::string VersionNote(const std::uint16_t (&version)[4]) {
  struct {
    std::uint32_t namesz = 6, descsz = 16, type = 1;
    char name[8] = "Vemlo";
    std::uint16_t numbers[8];
  } note;
  for (int i = 0; i < 4; ++i) note.numbers[i] = note.numbers[4 + i] = version[i];
  return std::string(reinterpret_cast<const char*>(&note), sizeof note);
}

TEST(UpdateChain, AnAnnouncedVersionEndsWithTheNewClientRunning) {
  ClientHarness client;
  const auto& folder = client.Folder();
  folder.CopyIn(std::string(VEMLO_BUILD_DIR) + "/VemloUpdate", "VemloUpdate");

  // The new client: the same program stamped 9.8.7.6.
  folder.MakeFolder("release");
  folder.Write("release/note.bin", VersionNote({9, 8, 7, 6}));
  ASSERT_EQ(RunProgram({"objcopy", "--update-section",
                        ".note.vemlo.version=" + (folder / "release/note.bin"),
                        client.ProgramPath(), folder / "release/VemloClient"}),
            0);
  std::string newClient;
  ASSERT_TRUE(ReadWholeFile(folder / "release/VemloClient", newClient));

  auto& server = client.Server();
  server.Serve("/files/VemloClient", ScriptedReply{.body = newClient});
  server.Serve("/common/checkVersions.jhtml",
               ScriptedReply{.body = R"({"version":"9.8.7.6","upFiles":[{"name":"VemloClient","url":")" +
                                     server.Url("/files/VemloClient") + R"("}]})"});
  client.ServePage("/login.html", "<body style='background:#22aa44'>login</body>");
  client.ConfigureLoginPath("/login.html");

  ASSERT_TRUE(client.Start());
  EXPECT_EQ(client.WaitForExit(30s), 0) << "the old client did not hand over";
  EXPECT_EQ(client.PathRequestCount("/login.html"), 0u);

  // The updater fetched the list and the file, and a new client opened the page.
  EXPECT_TRUE(client.WaitForPathRequests("/files/VemloClient", 1, 30s));
  EXPECT_TRUE(client.WaitForPathRequests("/login.html", 1, 30s)) << "no new client opened the page";
  std::string installed;
  ASSERT_TRUE(ReadWholeFile(client.ProgramPath(), installed));
  EXPECT_TRUE(installed == newClient) << "the program file was not replaced";
  EXPECT_FALSE(vemlo::test::PathExists(client.ProgramPath() + "_tmp"));
  EXPECT_NE(client.WaitForFrame(), 0u);
  // Exactly one process runs from the folder afterwards: the new client (and its engine's
  // helpers, which run from the system's folders).
  EXPECT_TRUE(WaitUntil([&] { return ProcessesRunningFrom(folder.Path()).size() == 1; }));
}

}  // namespace
