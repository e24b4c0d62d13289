// Tidying the dump folders and sending dumps to a crash server on 127.0.0.1: the request on
// the wire, what each reply does to the dump, and the count, size and per-run bounds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "client/app/crash_reports.h"
#include "tests/client/crash_reports/crafted_dump.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::HttpTestServer;
using vemlo::test::ScriptedReply;
using vemlo::test::TempFolder;

std::vector<std::string> Names(const std::string& folder) {
  return vemlo::test::FolderNames(folder);
}

// Sets a file's modification time to `secondsAgo` before now.
void Age(const std::string& path, long secondsAgo) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= secondsAgo;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class CrashReports : public ::testing::Test {
 protected:
  CrashReports() {
    folder.MakeFolder("dump");
    folder.MakeFolder("state");
    settings.folders = {folder / "dump/", folder / "state/"};
    settings.url = server.Url("/submit");
    settings.product = "Vemlo";
    settings.version = "9.9.9.9";
  }
  // A crafted dump in dump/ (or state/) written `secondsAgo` ago; its bytes.
  std::string PutDump(const std::string& relative, long secondsAgo,
                      const std::map<std::string, std::string>& annotations = {
                          {"prod", "Vemlo"}, {"ver", "1.2.3.4"}, {"ptype", "renderer"}}) {
    const std::string bytes = crash_test::CraftDump(annotations);
    folder.Write(relative, bytes, 0600);
    Age(folder / relative, secondsAgo);
    return bytes;
  }

  TempFolder folder;
  HttpTestServer server;
  CrashReportSettings settings;
};

// The multipart body a crash server expects, for the boundary the request announced.
std::string ExpectedBody(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& fileName, const std::string& bytes) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"" +
          fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
  return body;
}

// The request as sent, split into its header lines and its body.
struct RawRequest {
  std::string head;
  std::string body;
  std::string Boundary() const {
    const std::string prefix = "\r\nContent-Type: multipart/form-data; boundary=";
    const std::size_t at = head.find(prefix);
    if (at == std::string::npos) return {};
    const std::size_t start = at + prefix.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

RawRequest Split(const std::string& request) {
  const std::size_t end = request.find("\r\n\r\n");
  if (end == std::string::npos) return {request, {}};
  return {request.substr(0, end + 2), request.substr(end + 4)};
}

constexpr char kOkReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 16\r\nConnection: close\r\n\r\nCrashID=bp-1234\n";

struct BodyCase {
  const char* name;
  std::map<std::string, std::string> annotations;
  std::vector<std::pair<std::string, std::string>> fields;  // what the server must get
  friend void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }
};

class CrashReportsBody : public CrashReports, public ::testing::WithParamInterface<BodyCase> {};

// Byte for byte: the fields, the file part's name, file name and type, and the dump's bytes.
// A dump without annotations (from an older client) takes the running program's.
TEST_P(CrashReportsBody, SendsTheMultipartRequestCrashServersTake) {
  const BodyCase& c = GetParam();
  const std::string bytes = PutDump("state/20240105_093008_2.dmp", 10, c.annotations);
  vemlo::test::RawHttpCapture capture(kOkReply);
  settings.url = capture.Url("/submit?key=1");
  EXPECT_EQ(UploadCrashDumps(settings), 1);
  const RawRequest request = Split(capture.Request());
  EXPECT_EQ(request.head.substr(0, request.head.find("\r\n")), "POST /submit?key=1 HTTP/1.1");
  const std::string boundary = request.Boundary();
  ASSERT_FALSE(boundary.empty()) << request.head;
  EXPECT_NE(request.head.find("\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n"),
            std::string::npos) << request.head;
  const std::string expected = ExpectedBody(boundary, c.fields, "20240105_093008_2.dmp", bytes);
  EXPECT_EQ(request.body.size(), expected.size());
  EXPECT_TRUE(request.body == expected) << "the body differs from the expected one";
  // Taken by the server: gone from the disk.
  EXPECT_TRUE(Names(folder / "state").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, CrashReportsBody,
    ::testing::Values(
        BodyCase{"annotated",
                 {{"prod", "Vemlo"}, {"ver", "1.2.3.4"}, {"ptype", "renderer"}},
                 {{"prod", "Vemlo"}, {"ver", "1.2.3.4"}, {"ptype", "renderer"}}},
        BodyCase{"bare", {}, {{"prod", "Vemlo"}, {"ver", "9.9.9.9"}, {"ptype", "browser"}}}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// A reply that is not 2xx, a refused connection and an https server whose certificate is not
// trusted all keep the dump for the next start.
TEST_F(CrashReports, KeepsTheDumpWhenTheServerDoesNotTakeIt) {
  PutDump("dump/20240105_093007.dmp", 10);
  server.Serve("/submit", {.status = 500, .body = "busy"});
  EXPECT_EQ(UploadCrashDumps(settings), 0);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(Names(folder / "dump"), std::vector<std::string>{"20240105_093007.dmp"});

  vemlo::test::RefusingPort refusing;
  CrashReportSettings refused = settings;
  refused.url = refusing.Url("/submit");
  EXPECT_EQ(UploadCrashDumps(refused), 0);
  HttpTestServer tls(HttpTestServer::Transport::kTlsSelfSigned);
  tls.Serve("/submit", {.body = "ok"});
  CrashReportSettings untrusted = settings;
  untrusted.url = tls.Url("/submit");
  EXPECT_EQ(UploadCrashDumps(untrusted), 0);
  EXPECT_EQ(tls.RequestCount(), 0u);
  EXPECT_EQ(Names(folder / "dump"), std::vector<std::string>{"20240105_093007.dmp"});

  // The next start: the server takes it.
  server.Serve("/submit", {.body = "ok"});
  EXPECT_EQ(UploadCrashDumps(settings), 1);
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_TRUE(Names(folder / "dump").empty());
}

TEST_F(CrashReports, SendsAtMostAFewPerRunOldestFirst) {
  server.Serve("/submit", {.body = "ok"});
  for (int i = 0; i < 5; ++i) PutDump("dump/2024010" + std::to_string(i) + "_000000.dmp", 100 - i * 10);
  settings.maxUploads = 3;
  EXPECT_EQ(UploadCrashDumps(settings), 3);
  EXPECT_EQ(Names(folder / "dump"), (std::vector<std::string>{"20240103_000000.dmp", "20240104_000000.dmp"}));
  EXPECT_EQ(UploadCrashDumps(settings), 2);
  EXPECT_EQ(server.RequestCount(), 5u);
}

// Across runs (a client restarted after every crash) attempts are bounded per hour, failed
// ones included; the bookkeeping lives in the state folder.
TEST_F(CrashReports, SendsAtMostAFewPerHourAcrossRuns) {
  server.Serve("/submit", {.status = 503});
  for (int i = 0; i < 8; ++i) PutDump("dump/2024010" + std::to_string(i) + "_000000.dmp", 100 - i * 10);
  settings.stateFolder = folder / "bookkeeping";
  settings.maxUploads = 3;
  settings.maxUploadsPerHour = 5;
  EXPECT_EQ(UploadCrashDumps(settings), 0);
  EXPECT_EQ(server.RequestCount(), 3u);
  server.Serve("/submit", {.body = "ok"});
  EXPECT_EQ(UploadCrashDumps(settings), 2);
  EXPECT_EQ(server.RequestCount(), 5u);
  EXPECT_EQ(UploadCrashDumps(settings), 0);
  EXPECT_EQ(server.RequestCount(), 5u);
  // An hour later the budget is back.
  std::string noted;
  ASSERT_TRUE(vemlo::test::ReadWholeFile(settings.stateFolder + "/crash-uploads", noted));
  EXPECT_EQ(std::count(noted.begin(), noted.end(), '\n'), 5);
  folder.Write("bookkeeping/crash-uploads", std::to_string(std::time(nullptr) - 3700) + "\n", 0600);
  EXPECT_EQ(UploadCrashDumps(settings), 3);
  EXPECT_EQ(server.RequestCount(), 8u);
}

TEST_F(CrashReports, SendsNothingWithoutAServer) {
  PutDump("dump/20240105_093007.dmp", 10);
  settings.url.clear();
  EXPECT_EQ(UploadCrashDumps(settings), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(Names(folder / "dump").size(), 1u);
}

struct TidyCase {
  const char* name;
  int maxDumps;
  std::uint64_t maxBytes;
  std::vector<std::string> kept;
  friend void PrintTo(const TidyCase& c, std::ostream* out) { *out << c.name; }
};

class CrashReportsTidy : public CrashReports, public ::testing::WithParamInterface<TidyCase> {};

// Five dumps over both folders, oldest first a, b, c, d, e: the oldest go first until both
// the count and the total size are within bounds.
TEST_P(CrashReportsTidy, RemovesTheOldestDumpsBeyondTheBounds) {
  const TidyCase& c = GetParam();
  std::uint64_t size = 0;
  for (const char* name : {"dump/a.dmp", "state/b.dmp", "dump/c.dmp", "state/d.dmp", "dump/e.dmp"}) {
    size = PutDump(name, 1000 - name[std::string(name).find('/') + 1] * 5).size();
  }
  settings.maxDumps = c.maxDumps;
  settings.maxBytes = c.maxBytes == 0 ? size * 5 : c.maxBytes * size;
  TidyCrashDumps(settings);
  std::vector<std::string> kept;
  for (const std::string& name : Names(folder / "dump")) kept.push_back(name);
  for (const std::string& name : Names(folder / "state")) kept.push_back(name);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, CrashReportsTidy,
    ::testing::Values(TidyCase{"within", 5, 0, {"a.dmp", "b.dmp", "c.dmp", "d.dmp", "e.dmp"}},
                      TidyCase{"count", 3, 0, {"c.dmp", "d.dmp", "e.dmp"}},
                      TidyCase{"size", 5, 2, {"d.dmp", "e.dmp"}},
                      TidyCase{"both", 1, 2, {"e.dmp"}}),
    [](const ::testing::TestParamInfo<TidyCase>& info) { return std::string(info.param.name); });

// What a dump writer killed mid-way left: removed when its process is gone or it is old; a
// file still being written is left alone, and so are entries that are not regular files and
// other users' dumps (neither removed nor sent).
TEST_F(CrashReports, RemovesUnfinishedDumpsOfWritersThatAreGone) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string mine = std::to_string(getpid());
  folder.Write("dump/20240105_093007.dmp." + std::to_string(gone) + ".tmp", "partial");
  folder.Write("dump/20240105_093008.dmp." + mine + ".tmp", "being written");
  folder.Write("state/20240105_093009.dmp." + mine + ".tmp", "stale");
  Age(folder / ("state/20240105_093009.dmp." + mine + ".tmp"), 2 * 3600);
  folder.Write("outside.dmp", "not ours");
  // Another user's dump in a shared folder (only root can make one here).
  const bool bOtherUser = geteuid() == 0;
  if (bOtherUser) {
    folder.Write("dump/20240101_000000.dmp", "theirs");
    ASSERT_EQ(chown((folder / "dump/20240101_000000.dmp").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(symlink((folder / "outside.dmp").c_str(), (folder / "dump/link.dmp").c_str()), 0);
  ASSERT_EQ(symlink((folder / "outside.dmp").c_str(), (folder / "dump/link.dmp.1.tmp").c_str()), 0);
  settings.maxDumps = 1;
  TidyCrashDumps(settings);
  std::vector<std::string> kept = {"20240105_093008.dmp." + mine + ".tmp", "link.dmp", "link.dmp.1.tmp"};
  if (bOtherUser) kept.insert(kept.begin(), "20240101_000000.dmp");
  EXPECT_EQ(Names(folder / "dump"), kept);
  EXPECT_TRUE(Names(folder / "state").empty());
  EXPECT_TRUE(vemlo::test::PathExists(folder / "outside.dmp"));
  // A link is never sent either.
  server.Serve("/submit", {.body = "ok"});
  EXPECT_EQ(UploadCrashDumps(settings), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
