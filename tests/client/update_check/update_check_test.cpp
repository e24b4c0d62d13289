// The client's update check against a real server: it starts VemloUpdate with the start token alone
// exactly when the server names another version with files and the updater is there.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace vemlo::test;

constexpr int kStartedUpdater = 10;
constexpr int kNoUpdate = 20;

// Stand-in updater: records its argument count and arguments, then marks that it is done.
constexpr char kFakeUpdater[] = R"SH(#!/bin/sh
dir=$(dirname "$0")
{ echo "argc=$#"; for a in "$@"; do echo "arg=$a"; done; } > "$dir/updater_args"
touch "$dir/updater_done"
)SH";

constexpr char kOneFile[] = R"("upFiles":[{"name":"VemloClient","url":"http://127.0.0.1:1/x"}])";

class UpdateCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    m_folder.CopyIn(VEMLO_PROBE_EXE, "VemloClient");
    WriteIni(m_server.Url("/app/login.html"));
  }
  void WriteIni(const std::string& loginUrl) {
    m_folder.Write("pelo.ini", "[System]\nloginurl=" + loginUrl + "\n");
  }
  void Reply(const std::string& body) {
    m_server.Serve("/app/common/checkVersions.jhtml", ScriptedReply{.body = body});
  }
  int RunCheck() {
    ChildProcess probe({m_folder / "VemloClient"}, {"XDG_STATE_HOME=" + (m_folder / "state")});
    return probe.Wait().value_or(-1);
  }
  // What the stand-in updater recorded; waits for it, since it runs detached.
  std::string UpdaterRecord() {
    for (int i = 0; i < 6000 && !PathExists(m_folder / "updater_done"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string record;
    ReadWholeFile(m_folder / "updater_args", record);
    return record;
  }

  TempFolder m_folder;
  HttpTestServer m_server;
};

TEST_F(UpdateCheckTest, AnotherVersionWithFilesStartsTheUpdaterWithTheTokenAlone) {
  m_folder.Write("VemloUpdate", kFakeUpdater, 0755);
  // The product version (1.0.0.0) is compared, not the file version (7.7.7.7).
  for (const char* version : {"1.0.0.1", "7.7.7.7", "0.9", ""}) {
    SCOPED_TRACE(version);
    std::remove((m_folder / "updater_done").c_str());
    Reply(std::string(R"({"version":")") + version + R"(",)" + kOneFile + "}");
    EXPECT_EQ(RunCheck(), kStartedUpdater);
    EXPECT_EQ(UpdaterRecord(), "argc=1\narg=updatenow\n");
  }
  const std::vector<RecordedRequest> requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/app/common/checkVersions.jhtml");
}

TEST_F(UpdateCheckTest, NoUpdateStartsNothing) {
  m_folder.Write("VemloUpdate", kFakeUpdater, 0755);
  const std::string replies[] = {
      std::string(R"({"version":"1.0.0.0",)") + kOneFile + "}",  // the same version
      R"({"version":"1.0.0.1","upFiles":[]})",                   // empty list
      R"({"version":"1.0.0.1"})",                                // no list
      R"({"version":"1.0.0.1","upFiles":{"name":"a"}})",         // list not an array
      R"(not json {"version":"1.0.0.1"})",                       // not JSON
      "",                                                        // empty reply
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    Reply(reply);
    EXPECT_EQ(RunCheck(), kNoUpdate);
  }
  EXPECT_EQ(m_server.RequestCount(), std::size(replies));
  EXPECT_FALSE(PathExists(m_folder / "updater_args"));
}

TEST_F(UpdateCheckTest, MissingUpdaterMeansANormalStart) {
  Reply(std::string(R"({"version":"1.0.0.1",)") + kOneFile + "}");
  EXPECT_EQ(RunCheck(), kNoUpdate);
  EXPECT_EQ(m_server.RequestCount(), 1u);
}

TEST_F(UpdateCheckTest, NoServerMeansANormalStart) {
  m_folder.Write("VemloUpdate", kFakeUpdater, 0755);
  const RefusingPort refusing;
  for (const std::string& loginUrl : {refusing.Url("/app/login.html"), std::string()}) {
    SCOPED_TRACE(loginUrl);
    WriteIni(loginUrl);
    EXPECT_EQ(RunCheck(), kNoUpdate);
  }
  std::remove((m_folder / "pelo.ini").c_str());
  EXPECT_EQ(RunCheck(), kNoUpdate);
  EXPECT_FALSE(PathExists(m_folder / "updater_args"));
}

}  // namespace
