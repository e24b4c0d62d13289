// The client's update check across runs: it hands an announced version over at most once per
// back-off, and only this program folder's updater holds it back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "shared/state_folder.h"
#include "shared/update_state.h"
#include "shared/updater_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace vemlo::test;

constexpr int kStartedUpdater = 10;
constexpr int kOpensNormally = 20;
constexpr int kEndsForTheUpdater = 30;

// Stand-in updater: counts its starts.
constexpr char kFakeUpdater[] = "#!/bin/sh\necho started >> \"$(dirname \"$0\")/updater_starts\"\n";

class HandOverBackoff : public testing::Test {
 protected:
  void SetUp() override {
    m_folder.CopyIn(VEMLO_PROBE_EXE, "VemloClient");
    m_folder.Write("VemloUpdate", kFakeUpdater, 0755);
    m_folder.Write("pelo.ini", "[System]\nloginurl=" + m_server.Url("/login.html") + "\n");
    setenv("XDG_STATE_HOME", (m_folder / "state").c_str(), 1);
    m_stateFolder = StateFolderFor(m_folder.Path());
    ASSERT_TRUE(MakeStateFolder(m_stateFolder));
    Announce("1.0.0.1");
  }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  void Announce(const std::string& version) {
    m_server.Serve("/common/checkVersions.jhtml",
                   ScriptedReply{.body = R"({"version":")" + version +
                                         R"(","upFiles":[{"name":"VemloClient","url":"http://127.0.0.1:1/x"}]})"});
  }
  int RunCheck(const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env = {"XDG_STATE_HOME=" + (m_folder / "state")};
    env.insert(env.end(), environment.begin(), environment.end());
    ChildProcess probe({m_folder / "VemloClient"}, env, m_folder / "probe.log");
    return probe.Wait().value_or(-1);
  }
  // The updater's report of how the attempt ended: it counts failures and cancels.
  void UpdaterEnds(UpdateOutcome outcome) {
    UpdateState state = ReadUpdateState(m_stateFolder);
    ASSERT_EQ(state.outcome, UpdateOutcome::Started);
    state.outcome = outcome;
    if (outcome != UpdateOutcome::Succeeded) ++state.nFailures;
    ASSERT_TRUE(WriteUpdateState(m_stateFolder, state));
  }
  size_t UpdaterStarts() {
    // The updater runs detached: give it a moment to record.
    std::string record;
    for (int i = 0; i < 100; ++i) {
      record.clear();
      ReadWholeFile(m_folder / "updater_starts", record);
      if (record.size() >= 8 * m_expectedStarts) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return record.size() / 8;
  }

  TempFolder m_folder;
  HttpTestServer m_server;
  std::string m_stateFolder;
  size_t m_expectedStarts = 0;
};

TEST_F(HandOverBackoff, AnUnsuccessfulAttemptIsNotRepeatedWithinTheBackoff) {
  // Each way an attempt can end without bringing the program to the announced version.
  const UpdateOutcome outcomes[] = {UpdateOutcome::Failed, UpdateOutcome::Cancelled,
                                    UpdateOutcome::Succeeded, UpdateOutcome::Started};
  std::string version = "1.0.0.1";
  for (UpdateOutcome outcome : outcomes) {
    SCOPED_TRACE(UpdateOutcomeName(outcome));
    version += "1";
    Announce(version);
    EXPECT_EQ(RunCheck(), kStartedUpdater);
    ++m_expectedStarts;
    if (outcome != UpdateOutcome::Started) UpdaterEnds(outcome);  // else: it died silently
    EXPECT_EQ(RunCheck(), kOpensNormally);
    EXPECT_EQ(RunCheck(), kOpensNormally);
    EXPECT_EQ(UpdaterStarts(), m_expectedStarts);
  }
  std::string log;
  ReadWholeFile(m_folder / "probe.log", log);
  EXPECT_NE(log.find("warn update-deferred: version=" + version), std::string::npos) << log;
}

TEST_F(HandOverBackoff, TheBackoffPassesAndDoubles) {
  // Times are whole seconds: a first wait of 2 s, then 4 s.
  const std::vector<std::string> shortBackoff = {"VEMLO_UPDATE_BACKOFF_SECONDS=2"};
  EXPECT_EQ(RunCheck(shortBackoff), kStartedUpdater);
  UpdaterEnds(UpdateOutcome::Failed);
  EXPECT_EQ(RunCheck(shortBackoff), kOpensNormally);
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(RunCheck(shortBackoff), kStartedUpdater);
  UpdaterEnds(UpdateOutcome::Failed);
  EXPECT_EQ(ReadUpdateState(m_stateFolder).nFailures, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(RunCheck(shortBackoff), kOpensNormally) << "the second wait is four seconds";
  m_expectedStarts = 2;
  EXPECT_EQ(UpdaterStarts(), 2u);
}

TEST_F(HandOverBackoff, ANewerVersionOrReachingTheVersionStartsAfresh) {
  EXPECT_EQ(RunCheck(), kStartedUpdater);
  UpdaterEnds(UpdateOutcome::Failed);
  Announce("1.0.0.2");
  EXPECT_EQ(RunCheck(), kStartedUpdater);
  UpdaterEnds(UpdateOutcome::Failed);
  // The program reports the announced version: the bookkeeping is cleared...
  Announce("1.0.0.0");
  EXPECT_EQ(RunCheck(), kOpensNormally);
  EXPECT_EQ(ReadUpdateState(m_stateFolder).outcome, UpdateOutcome::None);
  // ...so the version that failed before is handed over at once when announced again.
  Announce("1.0.0.2");
  EXPECT_EQ(RunCheck(), kStartedUpdater);
  m_expectedStarts = 3;
  EXPECT_EQ(UpdaterStarts(), 3u);
}

TEST_F(HandOverBackoff, ABrokenStateFileCountsAsEmpty) {
  for (const char* text : {"version=1.0.0.1\noutcome=failed\nattempt=zzz\n", "\x01\x02garbage",
                           "version=1.0.0.1\n"}) {
    ASSERT_TRUE(WriteStateFile(m_stateFolder, "update", text));
    EXPECT_EQ(RunCheck(), kStartedUpdater);
  }
}

TEST_F(HandOverBackoff, OnlyThisFoldersUpdaterHoldsTheClientBack) {
  // Another program folder's updater (another state folder) changes nothing.
  TempFolder other;
  const std::string otherState = StateFolderFor(other.Path());
  ASSERT_TRUE(MakeStateFolder(otherState));
  CUpdaterLock otherLock;
  ASSERT_TRUE(otherLock.Acquire(otherState));
  EXPECT_EQ(RunCheck(), kStartedUpdater);
  UpdaterEnds(UpdateOutcome::Failed);

  // This folder's updater: the check leaves the client to it.
  Announce("1.0.0.2");
  CUpdaterLock ownLock;
  ASSERT_TRUE(ownLock.Acquire(m_stateFolder));
  EXPECT_EQ(RunCheck(), kEndsForTheUpdater);
  ownLock.Release();
  EXPECT_EQ(RunCheck(), kStartedUpdater);
  m_expectedStarts = 2;
  EXPECT_EQ(UpdaterStarts(), 2u);
}

}  // namespace
