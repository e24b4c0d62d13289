// The update check's log line against real replies: what a deployer reads when the server
// does not answer as it should.
#include "client/app/update_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shared/log.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::HttpTestServer;
using vemlo::test::ScriptedReply;
using vemlo::test::TempFolder;

// The path the test server serves; each case's expected log line is built from the address made
// with it.
constexpr const char* kCheckPath = "/common/checkVersions.jhtml";

// Runs the check with standard error sent to a file; returns what was written there.
std::string CheckAndLog(const std::string& url, const TempFolder& folder) {
  // Flushing before the swap keeps output buffered earlier out of the file. The saved descriptor
  // restores the real standard error, and the file's own descriptor can be closed because
  // descriptor 2 now holds it.
  const std::string logPath = folder / "stderr.txt";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  RunUpdateCheck(url, "1.0.0.0", folder.Path(), nullptr);
  // Flushed again before the restore so all the check wrote reaches the file and not the terminal.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string log;
  vemlo::test::ReadWholeFile(logPath, log);
  return log;
}

// The expected fragment starts and ends with a blank, so it matches whole fields of the line.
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
    // The query is added to the address, but the logged address must end before it and "SECRET"
    // must appear nowhere in the log.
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
  // With nothing answering, the expected line has no status field between outcome and version.
  const std::string log = CheckAndLog(vemlo::test::RefusingPort().Url(kCheckPath), folder);
  EXPECT_NE(log.find(" outcome=no-reply version= "), std::string::npos) << log;
}

}  // namespace
