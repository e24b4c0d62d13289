// The update check in-process against real replies: the log line a deployer reads when the
// server does not answer as it should, and no hand-off that cannot be recorded.
#include "client/app/update_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "shared/log.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::HttpTestServer;
using vemlo::test::ScriptedReply;
using vemlo::test::TempFolder;

constexpr const char* kCheckPath = "/common/checkVersions.jhtml";

// What `run` writes to standard error (sent to a file of `folder` meanwhile).
std::string StderrOf(const std::function<void()>& run, const TempFolder& folder) {
  const std::string logPath = folder / "stderr.txt";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string log;
  vemlo::test::ReadWholeFile(logPath, log);
  return log;
}

std::string CheckAndLog(const std::string& url, const TempFolder& folder) {
  return StderrOf([&] { RunUpdateCheck(url, "1.0.0.0", folder.Path(), nullptr); }, folder);
}

struct ReplyCase {
  const char* name;
  int status;
  const char* body;
  const char* expected;  // part of the version-check line
};

TEST(UpdateCheckLog, NamesTheStatusOfAReplyOutside2xx) {
  SetLogProgram("VemloClient");
  const ReplyCase cases[] = {
      {"wrong path", 404, "not found", " outcome=not-due status=404 version= "},
      {"server trouble", 503, "", " outcome=no-reply status=503 version= "},
      {"an error page in JSON", 500, R"({"version":"1.0.0.1","upFiles":[{"name":"a","url":"http://h/a"}]})",
       " outcome=due status=500 version=1.0.0.1 "},
      {"current", 200, R"({"version":"1.0.0.0","upFiles":[]})", " outcome=current version=1.0.0.0 "},
      {"not JSON", 200, "<html>", " outcome=not-due version= "},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Serve(kCheckPath, ScriptedReply{.status = c.status, .body = c.body});
    TempFolder folder;
    const std::string log = CheckAndLog(server.Url(kCheckPath) + "?site=SECRET", folder);
    EXPECT_NE(log.find("info version-check: address=" + server.Url(kCheckPath) + c.expected),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  }
}

TEST(UpdateCheckLog, NoServerIsNoReplyWithoutStatus) {
  SetLogProgram("VemloClient");
  TempFolder folder;
  const std::string log = CheckAndLog(vemlo::test::RefusingPort().Url(kCheckPath), folder);
  EXPECT_NE(log.find(" outcome=no-reply version= "), std::string::npos) << log;
}

// Without a state folder no attempt can be recorded: a due update is skipped, never handed over
// (the updater's restarted client would hand over again, without end).
TEST(UpdateCheckStateFolder, ADueUpdateWithoutAStateFolderIsSkipped) {
  SetLogProgram("VemloClient");
  HttpTestServer server;
  server.Serve(kCheckPath, ScriptedReply{.body = R"({"version":"1.0.0.1","upFiles":[{"name":"a","url":"http://h/a"}]})"});
  TempFolder folder;
  UpdateCheckResult result;
  bool handedOver = true;
  const std::string log = StderrOf(
      [&] {
        result = RunUpdateCheck(server.Url(kCheckPath), "1.0.0.0", "", nullptr);
        handedOver = HandOverToUpdater("1.0.0.1", folder / "no-such-folder");
      },
      folder);

  EXPECT_EQ(result.verdict, UpdateCheckResult::Verdict::kOpen);
  EXPECT_NE(log.find("warn update-skipped: reason=no-state-folder"), std::string::npos) << log;
  EXPECT_FALSE(handedOver);
  EXPECT_NE(log.find("warn update-skipped: reason=state-not-written version=1.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("hand-off"), std::string::npos) << log;
}

}  // namespace
