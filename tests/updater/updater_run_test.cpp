// VemloUpdate as it runs: copied with skin/, pelo.ini and a stand-in client into a temporary
// program folder, against a real server on 127.0.0.1, its window on a private Xvfb, its state
// in a private $XDG_STATE_HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/os/version_info.h"
#include "shared/state_folder.h"
#include "shared/updater_lock.h"
#include "shared/start_token.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/signing_key.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"
#include "tests/updater/x_window.h"
#include "updater/file_verifier.h"

namespace {

using namespace vemlo::test;

// The token must be the first argument. The assert below ties it to kUpdateStartToken, whose ten
// char16_t are the nine letters of "updatenow" plus the terminating null.
const std::string kToken = "updatenow";
static_assert(sizeof(kUpdateStartToken) == 10 * sizeof(char16_t));

// A user id no account uses, for runs as an ordinary user (tests run as root).
constexpr int kOtherUid = 64123;

// One upFiles item. ServeList leaves out sig and sha256 when they are empty, so most entries carry
// only name and url.
struct Entry {
  std::string name;
  std::string url;  // a path on the test server ("/files/...") or a whole URL
  std::string sig;
  std::string sha256;
};

// Returns "<missing>" for a file that cannot be read, so an absent file fails any comparison with
// real content.
std::string Contents(const std::string& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : "<missing>";
}

// Uses lstat, so a symbolic link reports its own inode. Returns 0 when the path does not exist.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Returns the permission bits plus setuid, setgid and sticky (07777), without the file type, or 0
// when lstat fails.
mode_t Mode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file, folder and link below `root` with what it holds (links: their target).
std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> items;
  // The iterator does not descend through folder links by default, so outlink is listed as a link
  // with its target, never with outside/'s files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string item = std::filesystem::relative(entry.path(), root).string();
    if (entry.is_symlink()) item += " -> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) item += " = " + Contents(entry.path());
    items.push_back(item);
  }
  // Directory order is unspecified; sorting makes two snapshots of an unchanged tree compare
  // equal.
  std::sort(items.begin(), items.end());
  return items;
}

// The signed message's digest part, as the updater computes it.
std::string Digest(const std::string& bytes) { return Sha256Hex(bytes); }

std::string OwnVersion() {
  // Reads the version note built into the updater binary and formats it as a.b.c.d. Returns ""
  // when there is no note, which the --version test rules out.
  const std::optional<VersionNote> note = ReadVersionNote(VEMLO_UPDATER_EXE);
  if (!note) return "";
  const auto& v = note->productVersion;
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

// m_root/program: VemloUpdate, skin/, pelo.ini, VemloClient (the stand-in), old files.
// m_root/outside: a folder that no update may touch. m_state: $XDG_STATE_HOME of the runs.
class UpdaterRunTest : public testing::Test {
 protected:
  // Every test starts from this layout. WriteIni("") leaves out updatekey, which is the unkeyed
  // case.
  void SetUp() override {
    m_root.MakeFolder("program/sub");
    m_root.MakeFolder("outside");
    m_root.CopyIn(VEMLO_UPDATER_EXE, "program/VemloUpdate");
    CopyTree(VEMLO_SKIN_DIR, m_root / "program/skin");
    m_root.CopyIn(VEMLO_FAKE_CLIENT_EXE, "program/VemloClient");
    m_root.Write("outside/victim", "victim");
    WriteIni("");
  }

  std::string Program(const std::string& relative = "") const {
    return m_root / ("program/" + relative);
  }
  void WriteIni(const std::string& updateKey) {
    // loginurl points at the test server, so every request the updater makes reaches m_server.
    std::string ini = "[System]\nloginurl=" + m_server.Url("/app/login.html") + "\n";
    if (!updateKey.empty()) ini += "updatekey=" + updateKey + "\n";
    m_root.Write("program/pelo.ini", ini);
  }
  void ServeList(const std::vector<Entry>& entries, const std::string& version = "1.0.0.1",
                 int status = 200) {
    std::string list;
    for (const Entry& e : entries) {
      const std::string url = e.url.rfind("/", 0) == 0 ? m_server.Url(e.url) : e.url;
      list += std::string(list.empty() ? "" : ",") + R"({"name":")" + e.name + R"(","url":")" + url + '"';
      if (!e.sig.empty()) list += R"(,"sig":")" + e.sig + '"';
      if (!e.sha256.empty()) list += R"(,"sha256":")" + e.sha256 + '"';
      list += "}";
    }
    // The reply is {"version":"...","upFiles":[...]} built by concatenation. status lets a case
    // answer the list request with an error such as 503.
    m_server.Serve("/app/common/checkVersions.jhtml",
                   ScriptedReply{.status = status,
                                 .body = R"({"version":")" + version + R"(","upFiles":[)" + list + "]}"});
  }
  void ServeFile(const std::string& path, const std::string& body,
                 ScriptedReply::Framing framing = ScriptedReply::Framing::kContentLength,
                 int status = 200) {
    m_server.Serve(path, ScriptedReply{.status = status, .body = body, .framing = framing});
  }

  // Starts the updater with these arguments, on the private display unless `withDisplay` is
  // false; `asUser` runs it under a user id of its own.
  std::unique_ptr<ChildProcess> StartUpdater(std::vector<std::string> args, bool withDisplay,
                                             int asUser = 0) {
    if (withDisplay) {
      // One Xvfb per fixture, started by the first run that needs a display and reused by the
      // test's later runs.
      if (!m_xvfb) m_xvfb = std::make_unique<XvfbSession>();
      EXPECT_TRUE(m_xvfb->Started());
    }
    args.insert(args.begin(), Program("VemloUpdate"));
    if (asUser != 0) {
      const std::string id = std::to_string(asUser);
      // setpriv sets the real and effective user and group to the same id and drops supplementary
      // groups. Its "--" ends setpriv's own options, so the updater's arguments pass through
      // unchanged.
      args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                 "--clear-groups", "--"});
    }
    // XDG_STATE_HOME keeps all state inside m_state. GDK_GL, like DISPLAY below, is named without
    // a value. Every client record is expected as a bare "argc=1\n", which holds only if no GDK_GL
    // reaches the client.
    std::vector<std::string> environment = {"NO_AT_BRIDGE=1", "GDK_GL",
                                            "XDG_STATE_HOME=" + m_state.Path()};
    if (!withDisplay) environment.push_back("DISPLAY");
    // The log is removed first so Log and WaitForLog see only this run's output.
    std::remove((m_logs / "updater.log").c_str());
    return std::make_unique<ChildProcess>(args, environment, m_logs / "updater.log");
  }
  // Runs the updater to its end and returns its exit code.
  std::optional<int> RunUpdater(std::vector<std::string> args, bool withDisplay = true) {
    return StartUpdater(std::move(args), withDisplay)->Wait(std::chrono::seconds(120));
  }
  std::string Log() const { return Contents(m_logs / "updater.log"); }

  // How often the stand-in client started, with its arguments; waits for every client started
  // from the program folder to finish first. Forgets the starts it reports.
  std::string ClientStarts() {
    // Allows up to 12000 × 5 ms = 60 s for clients started from the program folder to end, so a
    // late client's line is not missed.
    for (int i = 0; i < 12000 && !ProcessesRunningFrom(Program()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string record;
    ReadWholeFile(Program("client_ran"), record);
    // Deleting the record makes the next call report only later starts.
    std::remove(Program("client_ran").c_str());
    return record;
  }

  // The update state file of the program folder ("" when there is none).
  std::string StateFile() const {
    // State lives at $XDG_STATE_HOME/vemlo/<folder>/update; the first folder holding an update
    // file is used.
    const std::string root = m_state / "vemlo";
    if (!std::filesystem::exists(root)) return "";
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
      std::string text;
      if (ReadWholeFile(folder.path() / "update", text)) return text;
    }
    return "";
  }
  void ForgetState() const { std::filesystem::remove_all(m_state / "vemlo"); }
  void WriteState(const std::string& text) const {
    // The folder the updater uses: the only one below vemlo/ once it has run; make it by a
    // run without display (which reaches the lock, then ends).
    RunNoDisplay();
    // Each folder below vemlo/ gets the text, and the next updater run reads it as its starting
    // state.
    for (const auto& folder : std::filesystem::directory_iterator(m_state / "vemlo")) {
      std::ofstream(folder.path() / "update") << text;
    }
  }
  void RunNoDisplay() const {
    ChildProcess child({Program("VemloUpdate"), kToken},
                       {"DISPLAY", "XDG_STATE_HOME=" + m_state.Path()});
    // Code 3 is the help text's "no display"; this run gets DISPLAY without a value.
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 3);
  }

  // Only GET requests count as downloads. The failure cases that forbid every GET still make the
  // list request, so that request is not a GET.
  std::vector<std::string> Downloads() const {
    std::vector<std::string> paths;
    for (const RecordedRequest& request : m_server.Requests())
      if (request.method == "GET") paths.push_back(request.path);
    return paths;
  }

  // Any name ending in _tmp anywhere under m_root, outside/ included, counts as a leftover
  // temporary file.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.Path()))
      if (entry.path().filename().string().ends_with("_tmp")) found.push_back(entry.path());
    return found;
  }

  // Waits until the log holds `text`; false after a minute.
  bool WaitForLog(const std::string& text) const {
    for (int i = 0; i < 6000; ++i) {
      // The whole log is reread each time, so text that arrives over several writes is still
      // found.
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempFolder m_root;
  TempFolder m_logs;
  TempFolder m_state;
  HttpTestServer m_server;
  std::unique_ptr<XvfbSession> m_xvfb;
};

// Pixels in the failure message's red (#DC2626, antialiased text included) on the screen.
int RedPixels() {
  const std::optional<Screenshot> shot = Screenshot::Take();
  // Returns -1 when no screenshot can be taken, which never passes FailureShown's threshold.
  if (!shot) return -1;
  int count = 0;
  for (int y = 0; y < shot->Height(); ++y)
    for (int x = 0; x < shot->Width(); ++x) {
      const Screenshot::Pixel p = shot->At(x, y);
      // #DC2626 is (220, 38, 38). These loose bounds also catch its antialiased edges, as long as
      // red stays high and green and blue stay low.
      if (p.r > 170 && p.g < 110 && p.b < 110) ++count;
    }
  return count;
}

// True once the screen shows the failure message's red, looking again while `updater` runs
// (the message stays until the updater ends).
bool FailureShown(ChildProcess& updater) {
  for (int i = 0; i < 200; ++i) {
    // More than 20 such pixels count as the message, so a few stray reddish pixels do not.
    if (RedPixels() > 20) return true;
    // kill with signal 0 only tests that the process id still exists. Once the updater is gone,
    // waiting longer for the message cannot help.
    if (kill(updater.Pid(), 0) != 0) return false;
  }
  return false;
}

TEST_F(UpdaterRunTest, OnlyTheStartTokenStartsAnUpdate) {
  // A list and a file are served, so a run that wrongly went ahead would be seen fetching or
  // changing a.bin.
  ServeList({{"a.bin", "/files/a.bin"}});
  ServeFile("/files/a.bin", "new");
  m_root.Write("program/a.bin", "old");
  // Only an exact first argument "updatenow" is accepted. Changed case, spaces, a newline, a
  // prefix, an empty argument before the token, "--" and unknown options all give code 2.
  const std::vector<std::vector<std::string>> argLists = {
      {}, {""}, {"UPDATENOW"}, {"Updatenow"}, {"updatenowx"}, {"updatenow "}, {" updatenow"},
      {"updatenow\n"}, {"update"}, {"", kToken}, {"--", kToken}, {"--help", "x"}, {"-h"},
  };
  // No display: a program that went on to its window would say so on its error output.
  for (const auto& args : argLists) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(RunUpdater(args, /*withDisplay=*/false), 2);
    // rfind(…, 0) == 0 checks that the log starts with the usage line.
    EXPECT_EQ(Log().rfind("usage: VemloUpdate updatenow | --help | --version\n", 0), 0u);
  }
  // Help and version need no display and start nothing.
  EXPECT_EQ(RunUpdater({"--help"}, false), 0);
  EXPECT_NE(Log().find("exit codes: 0 updated, 2 bad command line, 3 no display, 4"), std::string::npos);
  EXPECT_EQ(RunUpdater({"--version"}, false), 0);
  // The --version output must equal the version note read from the same binary.
  EXPECT_EQ(Log(), "VemloUpdate " + OwnVersion() + "\n");
  EXPECT_NE(OwnVersion(), "");
  EXPECT_EQ(m_server.RequestCount(), 0u);
  EXPECT_EQ(Contents(Program("a.bin")), "old");
  EXPECT_EQ(ClientStarts(), "");

  // The token without a display: code 3, nothing asked or fetched, no client.
  EXPECT_EQ(RunUpdater({kToken}, /*withDisplay=*/false), 3);
  EXPECT_NE(Log().find("error update-failed: reason=no-display"), std::string::npos);
  EXPECT_EQ(m_server.RequestCount(), 0u);
  EXPECT_EQ(ClientStarts(), "");
}

TEST_F(UpdaterRunTest, AllFilesReplacedThenTheClientStartsOnceWithoutArguments) {
  std::string client;
  // The real client binary is served as the new VemloClient, so the client started after the
  // update still records its start.
  ASSERT_TRUE(ReadWholeFile(VEMLO_FAKE_CLIENT_EXE, client));
  const std::string big(300000, 'b');
  m_root.Write("program/a.bin", "old a");
  m_root.Write("program/sub/c.txt", "old c");
  // The leftover is longer than "new d". d.dat must end up exactly "new d", with none of the
  // leftover's tail, and no _tmp file may remain.
  m_root.Write("program/d.dat_tmp", "a leftover temporary file, longer than the new file");
  const ino_t clientInode = Inode(Program("VemloClient"));
  // Each file uses different framing: a has a Content-Length, c is chunked, and d ends only when
  // the connection closes, which its listed sum proves complete.
  ServeList({{"a.bin", "/files/a"},
             {"sub/c.txt", "/files/c"},
             {"d.dat", "/files/d", "", Sha256Hex("new d")},  // its sum proves it whole
             {"VemloClient", "/files/client"}});
  ServeFile("/files/a", big);
  ServeFile("/files/c", "new c", ScriptedReply::Framing::kChunked);     // no length
  ServeFile("/files/d", "new d", ScriptedReply::Framing::kUntilClose);  // no length at all
  ServeFile("/files/client", client);

  // Arguments after the token are not looked at.
  EXPECT_EQ(RunUpdater({kToken, "more", "args"}), 0);

  // Each file is fetched once, in list order.
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"/files/a", "/files/c", "/files/d", "/files/client"}));
  EXPECT_EQ(Contents(Program("a.bin")), big);
  EXPECT_EQ(Contents(Program("sub/c.txt")), "new c");
  EXPECT_EQ(Contents(Program("d.dat")), "new d");
  EXPECT_EQ(Contents(Program("VemloClient")), client);
  EXPECT_NE(Inode(Program("VemloClient")), clientInode);  // a new file, not the old one
  EXPECT_EQ(Mode(Program("VemloClient")), 0755u);          // the old file's mode
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  // The client starts once, with no arguments and no GDK_GL in its record.
  EXPECT_EQ(ClientStarts(), "argc=1\n");
  EXPECT_NE(Log().find("info update-done: version=1.0.0.1"), std::string::npos);
  EXPECT_NE(Log().find("stand-in client started\n"), std::string::npos);  // our standard error
  // A success keeps failures at 0 in the state file.
  EXPECT_NE(StateFile().find("outcome=succeeded\nfailures=0\n"), std::string::npos) << StateFile();
}

// Every kind of failure: the window shows why for a few seconds, one error line says the same,
// the updater ends with 4, the old client starts once, and the state file says "failed" for the
// client's back-off. Files already swapped stay swapped; nothing after the failure is fetched.
TEST_F(UpdaterRunTest, EveryFailureIsShownLoggedAndStartsTheOldClient) {
  // A port whose connections are refused, used for the connection-failed case.
  const RefusingPort refusing;
  const std::string half(300000, 'h');
  // firstReplaced says whether a.bin should end up new. Such failures hit while fetching b, after
  // a is swapped in; cases with false fail before anything is fetched.
  const struct Case {
    const char* what;
    const char* reason;
    bool firstReplaced;  // found after the first file was in place
    std::function<void()> arrange;
    int asUser = 0;
  } cases[] = {
      {"the updater's own version request answered 503", "list-unavailable", false,
       [&] { ServeList({{"a.bin", "/files/a"}, {"b.bin", "/files/b"}}, "1.0.0.1", 503); }},
      {"not found", "http-status", true, [&] { ServeFile("/files/b", "new b", {}, 404); }},
      {"server error", "http-status", true, [&] { ServeFile("/files/b", "new b", {}, 500); }},
      {"redirection (not followed)", "http-status", true,
       [&] { ServeFile("/files/b", "new b", {}, 302); }},
      {"refused connection", "connection-failed", true,
       [&] { ServeList({{"a.bin", "/files/a"}, {"b.bin", refusing.Url("/files/b")}, {"c.bin", "/files/c"}}); }},
      {"connection cut mid-file", "connection-failed", true,
       [&] { m_server.Serve("/files/b", ScriptedReply{.body = half, .cutAfter = 150000}); }},
      {"body without length cut short, nothing proves it whole", "not-proven-whole", true,
       [&] {
         // With kUntilClose there is no length, so a cut at 100000 of 300000 bytes looks like a
         // normal end. No sha256 is listed, so nothing proves the file whole.
         m_server.Serve("/files/b", ScriptedReply{.body = half,
                                                  .framing = ScriptedReply::Framing::kUntilClose,
                                                  .cutAfter = 100000});
       }},
      {"wrong sha256", "checksum-mismatch", true,
       [&] { ServeList({{"a.bin", "/files/a"}, {"b.bin", "/files/b", "", std::string(64, '0')}, {"c.bin", "/files/c"}}); }},
      {"address without a scheme", "unusable-entry", false,
       [&] {
         ServeList({{"a.bin", "/files/a"},
                    {"b.bin", m_server.Url("/files/b").substr(std::string("http://").size())},
                    {"c.bin", "/files/c"}});
       }},
      {"scheme other than http", "unusable-entry", false,
       [&] { ServeList({{"a.bin", "/files/a"}, {"b.bin", "file:///etc/hostname"}, {"c.bin", "/files/c"}}); }},
      {"empty address", "unusable-entry", false,
       [&] { ServeList({{"a.bin", "/files/a"}, {"b.bin", ""}, {"c.bin", "/files/c"}}); }},
      {"sub-folder missing", "unusable-entry", false,
       [&] { ServeList({{"a.bin", "/files/a"}, {"nosuch/b.bin", "/files/b"}, {"c.bin", "/files/c"}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // State is forgotten for each case, so every case expects failures=1. Files and default
    // replies are reset before arrange changes one of them.
    ForgetState();
    m_root.Write("program/a.bin", "old a");
    m_root.Write("program/b.bin", "old b");
    m_root.Write("program/c.bin", "old c");
    ServeList({{"a.bin", "/files/a"}, {"b.bin", "/files/b"}, {"c.bin", "/files/c"}});
    ServeFile("/files/a", "new a");
    ServeFile("/files/b", "new b");
    ServeFile("/files/c", "new c");
    // arrange runs last and overrides the defaults with a new list or a new reply for /files/b.
    c.arrange();
    // Requests from earlier cases are skipped when checking what this run asked for.
    const size_t requestsBefore = m_server.RequestCount();

    std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true, c.asUser);
    // The trailing space in the pattern stops one reason from matching a longer reason that starts
    // with it.
    ASSERT_TRUE(WaitForLog(" error update-failed: reason=" + std::string(c.reason) + " ")) << Log();
    EXPECT_TRUE(FailureShown(*updater)) << "the reason is not shown";
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 4);
    EXPECT_NE(Log().find("message="), std::string::npos);

    // b and c stay old in every case: b is the one that fails, and c comes after it.
    EXPECT_EQ(Contents(Program("a.bin")), c.firstReplaced ? "new a" : "old a");
    EXPECT_EQ(Contents(Program("b.bin")), "old b");
    EXPECT_EQ(Contents(Program("c.bin")), "old c");
    const std::vector<RecordedRequest> requests = m_server.Requests();
    // No case fetches c, and a case that fails before downloading makes no GET at all.
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
      EXPECT_NE(requests[i].path, "/files/c");
      if (!c.firstReplaced) {
        EXPECT_NE(requests[i].method, "GET");
      }
    }
    // Even after a failure, the old client starts exactly once.
    EXPECT_EQ(ClientStarts(), "argc=1\n");
    EXPECT_NE(StateFile().find("outcome=failed\nfailures=1\n"), std::string::npos) << StateFile();
    // A cut transfer that can be resumed keeps its temporary file; nothing else stays.
    for (const std::string& temp : TempFiles()) std::remove(temp.c_str());
  }
}

// As an ordinary user in a program folder owned by root: fails before anything is fetched.
TEST_F(UpdaterRunTest, AFolderTheUserCannotWriteFailsBeforeAnyDownload) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  // 0755 on the root-owned folders lets the other user enter but not write. The state folder is
  // then handed to that user, so only the program folder is unwritable.
  chmod(m_root.Path().c_str(), 0755);
  chmod(m_state.Path().c_str(), 0755);
  ASSERT_EQ(chown(m_state.Path().c_str(), kOtherUid, kOtherUid), 0);
  // The client also runs as the other user and could not create files in the folder, so its record
  // is made beforehand, writable by all.
  m_root.Write("program/client_ran", "", 0666);  // the stand-in client records here
  m_root.Write("program/a.bin", "old a");
  ServeList({{"a.bin", "/files/a"}});
  ServeFile("/files/a", "new a");

  std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true, kOtherUid);
  ASSERT_TRUE(WaitForLog(" error update-failed: reason=folder-not-writable ")) << Log();
  EXPECT_TRUE(FailureShown(*updater));
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 4);
  // The write check comes before any GET.
  EXPECT_EQ(Downloads(), std::vector<std::string>{});
  EXPECT_EQ(Contents(Program("a.bin")), "old a");
  // Waits for the client as ClientStarts does, then reads the prepared record where it is.
  for (int i = 0; i < 12000 && !ProcessesRunningFrom(Program()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Contents(Program("client_ran")), "argc=1\n");
  EXPECT_NE(StateFile().find("outcome=failed\nfailures=1\n"), std::string::npos) << StateFile();
}

// A sub-folder on a small tmpfs: the file does not fit.
TEST_F(UpdaterRunTest, AFullDiskFailsVisiblyAndKeepsTheOldFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  // Mounts a 1 MiB tmpfs over program/sub; the 3 MiB (3 << 20) file cannot fit there.
  if (mount("tmpfs", Program("sub").c_str(), "tmpfs", 0, "size=1m") != 0) {
    // EPERM means no right to mount even as root, so the test is skipped rather than failed.
    if (errno == EPERM) GTEST_SKIP() << "this root may not mount (no CAP_SYS_ADMIN)";
    FAIL() << "mount: " << std::strerror(errno);
  }
  m_root.Write("program/sub/big.bin", "old big");
  ServeList({{"sub/big.bin", "/files/big"}});
  ServeFile("/files/big", std::string(3 << 20, 'n'));

  std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true);
  // Every result is collected before the unmount and checked after it. This way a failing
  // ASSERT_TRUE cannot return while the tmpfs is still mounted, and the file and temporary names
  // are still read from the mount.
  const bool logged = WaitForLog(" error update-failed: reason=disk-full ");
  const bool shown = FailureShown(*updater);
  const std::optional<int> code = updater->Wait(std::chrono::seconds(60));
  const std::string big = Contents(Program("sub/big.bin"));
  const std::vector<std::string> temps = TempFiles();
  // MNT_DETACH unmounts even if something still uses the mount.
  umount2(Program("sub").c_str(), MNT_DETACH);
  ASSERT_TRUE(logged) << Log();
  EXPECT_TRUE(shown);
  EXPECT_EQ(code, 4);
  // The old file is intact, and the partial temporary file on the full mount is gone.
  EXPECT_EQ(big, "old big");
  EXPECT_EQ(temps, std::vector<std::string>{});
  EXPECT_EQ(ClientStarts(), "argc=1\n");
  EXPECT_NE(StateFile().find("outcome=failed\nfailures=1\n"), std::string::npos) << StateFile();
}

TEST_F(UpdaterRunTest, TheOutcomeKeepsTheAttemptTheClientRecorded) {
  m_root.Write("program/a.bin", "old a");
  ServeList({{"a.bin", "/files/a"}}, "1.0.0.7");
  ServeFile("/files/a", "new a", {}, 404);
  WriteState("version=1.0.0.7\nattempt=12345\noutcome=started\nfailures=2\n");
  EXPECT_EQ(RunUpdater({kToken}), 4);
  // The failure raises failures from 2 to 3 and keeps version and attempt as written.
  EXPECT_EQ(StateFile(), "version=1.0.0.7\nattempt=12345\noutcome=failed\nfailures=3\n");
  EXPECT_EQ(ClientStarts(), "argc=1\n");

  ServeFile("/files/a", "new a");
  WriteState("version=1.0.0.7\nattempt=12345\noutcome=started\nfailures=3\n");
  EXPECT_EQ(RunUpdater({kToken}), 0);
  // A success keeps failures at 3 rather than resetting it, and only outcome changes.
  EXPECT_EQ(StateFile(), "version=1.0.0.7\nattempt=12345\noutcome=succeeded\nfailures=3\n");
  EXPECT_EQ(ClientStarts(), "argc=1\n");
}

TEST_F(UpdaterRunTest, AClientThatCannotBeStartedIsAVisibleFailure) {
  const struct {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"no client", [&] { std::remove(Program("VemloClient").c_str()); }},
      {"not executable", [&] { m_root.Write("program/VemloClient", "#!/bin/sh\ntouch ran\n", 0644); }},
      {"not a program", [&] { m_root.Write("program/VemloClient", "plain text", 0755); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetState();
    // Each arrange breaks VemloClient differently: removed, a 0644 script that would create "ran",
    // or a 0755 file with no interpreter line.
    c.arrange();
    ServeList({{"a.bin", "/files/a"}});
    ServeFile("/files/a", "new a");
    std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true);
    ASSERT_TRUE(WaitForLog(" error update-failed: reason=client-not-started ")) << Log();
    EXPECT_TRUE(FailureShown(*updater));
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 4);
    EXPECT_EQ(Contents(Program("a.bin")), "new a");  // the update itself went through
    // The script never ran, so no "ran" file appears.
    EXPECT_FALSE(PathExists(Program("ran")));
    EXPECT_NE(StateFile().find("outcome=failed\nfailures=1\n"), std::string::npos) << StateFile();
  }
}

TEST_F(UpdaterRunTest, UnsafeNamesWriteNothingAnywhere) {
  m_root.Write("program/a.bin", "old a");
  // outlink is a folder link and leaflink a file link, both pointing into outside/.
  std::filesystem::create_directory_symlink(m_root / "outside", Program("outlink"));
  std::filesystem::create_symlink(m_root / "outside/victim", Program("leaflink"));
  ServeFile("/files/evil", "evil");
  // Absolute paths, ".." that climbs out, ".." itself, a path through the folder link, and the
  // file link itself must all be refused.
  const std::string names[] = {
      m_root / "outside/victim", m_root / "outside/new", "../outside/victim",
      "sub/../../outside/victim", "..", "outlink/victim", "outlink/new", "leaflink",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::vector<std::string> before = Snapshot(m_root.Path());
    // a.bin is listed first and is valid, so the snapshot stays equal only if the whole list is
    // refused before a.bin changes.
    ServeList({{"a.bin", "/files/a"}, {name, "/files/evil"}});
    EXPECT_EQ(RunUpdater({kToken}), 4);
    EXPECT_EQ(ClientStarts(), "argc=1\n");
    EXPECT_EQ(Snapshot(m_root.Path()), before);
  }
  // Across all names nothing was downloaded, not even a.bin, so names are checked before any
  // fetch.
  EXPECT_EQ(Downloads(), std::vector<std::string>{});
}

// With an update key a signature binds the file's content to its name and the announced
// version; a keyed install takes no version below its own.
TEST_F(UpdaterRunTest, WithAnUpdateKeyOnlyFilesSignedForThisNameAndVersionAreInstalled) {
  const SigningKey key, otherKey;
  // With the public key in pelo.ini, every listed file must carry a valid signature.
  WriteIni(key.PublicBase64());
  const std::string file = "signed new file";
  // Signs the same message SignedMessage gives for the version, the name and the file's digest.
  const auto sign = [&](const SigningKey& k, const std::string& version, const std::string& name,
                        const std::string& bytes) {
    return k.SignBase64(SignedMessage(version, name, Digest(bytes)));
  };
  const struct {
    const char* what;
    std::string announced;
    std::string sig;
    const char* reason;  // nullptr: installed
    bool fetched;
  } cases[] = {
      {"signed for this name and version", "1.0.0.9", sign(key, "1.0.0.9", "a.bin", file), nullptr, true},
      {"signed for another name (renamed)", "1.0.0.9", sign(key, "1.0.0.9", "VemloUpdate", file),
       "signature-invalid", true},
      {"signed for another version (replayed)", "1.0.0.9", sign(key, "1.0.0.8", "a.bin", file),
       "signature-invalid", true},
      {"the bare content signed", "1.0.0.9", key.SignBase64(file), "signature-invalid", true},
      {"signed by another key", "1.0.0.9", sign(otherKey, "1.0.0.9", "a.bin", file),
       "signature-invalid", true},
      {"no signature", "1.0.0.9", "", "signature-invalid", true},
      {"a version below this installation's", "0.0.0.1", sign(key, "0.0.0.1", "a.bin", file),
       "version-refused", false},
      {"a version that is no version", "latest", sign(key, "latest", "a.bin", file),
       "version-refused", false},
  };
  // signature-invalid is found only after the download, since the signed message holds the
  // downloaded file's digest. version-refused stops before any download.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_root.Write("program/a.bin", "old a");
    ServeList({{"a.bin", "/files/a", c.sig}}, c.announced);
    ServeFile("/files/a", file);
    const size_t downloadsBefore = Downloads().size();
    // Any refusal ends with 4 and leaves a.bin old; success gives 0 and the new content.
    EXPECT_EQ(RunUpdater({kToken}), c.reason ? 4 : 0);
    EXPECT_EQ(Contents(Program("a.bin")), c.reason ? "old a" : file);
    if (c.reason) {
      EXPECT_NE(Log().find(std::string("reason=") + c.reason + " "), std::string::npos) << Log();
    }
    EXPECT_EQ(Downloads().size() - downloadsBefore, c.fetched ? 1u : 0u);
    // Even a download refused for its signature leaves no temporary file behind.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(ClientStarts(), "argc=1\n");
  }
}

TEST_F(UpdaterRunTest, ClosingTheWindowCancelsAndStartsTheOldClient) {
  m_root.Write("program/a.bin", "old a");
  m_root.Write("program/b.bin", "old b");
  m_root.Write("program/c.bin", "old c");
  ServeList({{"a.bin", "/files/a"}, {"b.bin", "/files/b"}, {"c.bin", "/files/c"}});
  ServeFile("/files/a", "new a");
  // b pauses after its first 1000 of 100000 bytes, so the window is closed while b is in transfer
  // and a is already in place.
  m_server.Serve("/files/b", ScriptedReply{.body = std::string(100000, 'b'), .pauseAfter = 1000});
  ServeFile("/files/c", "new c");

  std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true);
  ASSERT_TRUE(m_server.WaitUntilPaused());  // the second file is a tenth of the way through
  std::vector<unsigned long> windows;
  // Polls up to 2000 times, 10 ms apart, for the updater's visible window.
  for (int i = 0; i < 2000 && windows.empty(); ++i) {
    windows = VisibleWindowsOf(updater->Pid());
    if (windows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(windows.size(), 1u);
  const std::vector<std::string> states = WindowStates(windows[0]);
  // _NET_WM_STATE_ABOVE and _NET_WM_STATE_SKIP_TASKBAR are how the window manager sees the topmost
  // tool window.
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());

  // RequestClose asks the way a user closing the window would; the updater cancels and ends with
  // 4.
  RequestClose(windows[0]);
  EXPECT_EQ(updater->Wait(std::chrono::seconds(120)), 4);

  // a stays new, while the cut b is not swapped in and c stays old.
  EXPECT_EQ(Contents(Program("a.bin")), "new a");
  EXPECT_EQ(Contents(Program("b.bin")), "old b");
  EXPECT_EQ(Contents(Program("c.bin")), "old c");
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});  // the server offered no ranges
  // Nothing is fetched after the cancel, so c is never requested.
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"/files/a", "/files/b"}));
  EXPECT_NE(Log().find(" warn update-cancelled: reason=cancelled "), std::string::npos) << Log();
  EXPECT_EQ(ClientStarts(), "argc=1\n");
  // A cancel also raises the failure count in the state file.
  EXPECT_NE(StateFile().find("outcome=cancelled\nfailures=1\n"), std::string::npos) << StateFile();
}

// The folder's updater lock is held while the updater works: the client tests it, and a second
// updater of the same folder does nothing.
TEST_F(UpdaterRunTest, HoldsTheFolderLockWhileItWorks) {
  m_root.Write("program/a.bin", "old a");
  ServeList({{"a.bin", "/files/a"}});
  m_server.Serve("/files/a", ScriptedReply{.body = std::string(100000, 'a'), .pauseAfter = 1000});
  // The same XDG_STATE_HOME in this process lets StateFolderFor name the folder the updater uses.
  setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
  const std::string stateFolder = StateFolderFor(Program());

  std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true);
  ASSERT_TRUE(m_server.WaitUntilPaused());
  // The lock is held while the download is paused.
  EXPECT_TRUE(IsUpdaterRunning(stateFolder));
  // A second updater for the same folder logs updater-running and ends with 4; Downloads later
  // shows only the first updater's GET.
  ChildProcess second({Program("VemloUpdate"), kToken}, {"XDG_STATE_HOME=" + m_state.Path()},
                      m_logs / "second.log");
  EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 4);
  EXPECT_NE(Contents(m_logs / "second.log").find(" error updater-running: "), std::string::npos);
  // Releasing the pause lets the first updater finish, and the lock is gone once it ends.
  m_server.ReleasePaused();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0);
  EXPECT_FALSE(IsUpdaterRunning(stateFolder));
  EXPECT_EQ(Downloads(), std::vector<std::string>{"/files/a"});
  EXPECT_EQ(ClientStarts(), "argc=1\n");
  // XDG_STATE_HOME was set in the test process for this test only.
  unsetenv("XDG_STATE_HOME");
}

TEST_F(UpdaterRunTest, NoListIsAFailureThatChangesNothing) {
  m_root.Write("program/a.bin", "old a");
  // An empty upFiles, no upFiles at all, a body that is not JSON and an empty body all count as no
  // list.
  const std::string replies[] = {
      R"({"version":"1.0.0.1","upFiles":[]})", R"({"version":"1.0.0.1"})", "not json", "",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    m_server.Serve("/app/common/checkVersions.jhtml", ScriptedReply{.body = reply});
    EXPECT_EQ(RunUpdater({kToken}), 4);
    EXPECT_NE(Log().find("reason=list-unavailable"), std::string::npos);
    EXPECT_EQ(ClientStarts(), "argc=1\n");
  }
  // None of these replies leads to a download.
  EXPECT_EQ(Downloads(), std::vector<std::string>{});
  EXPECT_EQ(Contents(Program("a.bin")), "old a");
}

TEST_F(UpdaterRunTest, AFileAlreadyInPlaceIsNotFetched) {
  m_root.Write("program/a.bin", "same a");
  m_root.Write("program/b.bin", "old b");
  // a.bin's listed sum equals the file already there, so only b.bin is fetched.
  ServeList({{"a.bin", "/files/a", "", Sha256Hex("same a")}, {"b.bin", "/files/b", "", Sha256Hex("new b")}});
  ServeFile("/files/a", "same a");
  ServeFile("/files/b", "new b");
  EXPECT_EQ(RunUpdater({kToken}), 0);
  EXPECT_EQ(Downloads(), std::vector<std::string>{"/files/b"});
  EXPECT_EQ(Contents(Program("b.bin")), "new b");
  EXPECT_EQ(ClientStarts(), "argc=1\n");
}

// A server with ranges drops the connection half-way; the next attempt asks for the rest only.
TEST_F(UpdaterRunTest, ACutDownloadResumesWithTheRestOnly) {
  std::string body(400000, '\0');
  // i*7 mod 251 repeats every 251 bytes, and neither 400000 nor its half 200000 is a multiple of
  // 251. So most wrong resume offsets would not reproduce the body.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  const struct {
    const char* what;
    bool listSha;
    const char* etagFirst;
    const char* etagSecond;
    bool resumed;
  } cases[] = {
      {"proven by the listed sha256", true, "", "", true},
      {"proven by the same ETag", false, "\"v1\"", "\"v1\"", true},
      {"the ETag changed: the whole file again", false, "\"v1\"", "\"v2\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_root.Write("program/big.bin", "old big");
    ServeList({{"big.bin", "/files/big", "", c.listSha ? Sha256Hex(body) : ""}});
    // The handler runs on the server's side, so its counters are guarded. cut is true for the
    // first request only.
    std::mutex mutex;
    size_t served = 0;
    std::vector<std::string> ranges;
    bool cut = true;
    // etags[0] answers the first request and etags[1] every later one, so the third case changes
    // the ETag between attempts.
    const std::string etags[] = {c.etagFirst, c.etagSecond};
    m_server.Serve("/files/big", [&](const RecordedRequest& request) {
      std::lock_guard lock(mutex);
      const std::string etag = cut ? etags[0] : etags[1];
      const std::string range = request.Header("Range");
      const std::string ifRange = request.Header("If-Range");
      ranges.push_back(range + "|" + ifRange);
      ScriptedReply reply{.headers = {{"Accept-Ranges", "bytes"}}, .body = body};
      if (!etag.empty()) reply.headers.push_back({"ETag", etag});
      size_t from = 0;
      // A Range is honoured when no If-Range came or when it equals the current ETag. substr(6)
      // skips "bytes=", and stoul stops at the '-'.
      if (!range.empty() && (ifRange.empty() || ifRange == etag)) {
        from = std::stoul(range.substr(6));
        reply.status = 206;  // the server library cuts the body to the range asked for
      } else if (!range.empty()) {
        // If a Range comes with a stale If-Range, the whole body comes back chunked, not cut to
        // the range.
        reply.framing = ScriptedReply::Framing::kChunked;  // whole, not cut to the range
      }
      // The first reply is cut after 200000 bytes. served adds what was actually sent: 200000 the
      // first time, then 400000 − from.
      if (cut) reply.cutAfter = body.size() / 2;
      served += (cut ? body.size() / 2 : body.size()) - from;
      cut = false;
      return reply;
    });

    EXPECT_EQ(RunUpdater({kToken}), 4);  // the first attempt is cut
    EXPECT_EQ(Contents(Program("big.bin")), "old big");
    // The cut transfer keeps one temporary file for the next attempt.
    EXPECT_EQ(TempFiles().size(), 1u);
    EXPECT_EQ(ClientStarts(), "argc=1\n");
    EXPECT_EQ(RunUpdater({kToken}), 0);
    EXPECT_EQ(Contents(Program("big.bin")), body);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(ClientStarts(), "argc=1\n");
    std::lock_guard lock(mutex);
    const std::string half = std::to_string(body.size() / 2);
    // The first request has neither header.
    EXPECT_EQ(ranges[0], "|");
    if (c.resumed) {
      // Resumed: 200000 + (400000 − 200000) = 400000 bytes in all. The second request asks for
      // bytes=200000- with the first ETag as If-Range, which is empty in the sha256 case.
      EXPECT_EQ(served, body.size());  // half, then the other half
      EXPECT_EQ(ranges[1], "bytes=" + half + "-|" + c.etagFirst);
    } else {
      // Not resumed: 200000 + 400000 = 600000 bytes, because the whole file is fetched again.
      EXPECT_EQ(served, body.size() / 2 + body.size());
    }
  }
}

TEST_F(UpdaterRunTest, ModesAreKeptOrChosenAndLongNamesHaveBoundedTemporaryNames) {
  // A file starting with the ELF magic gets 0755, like the #! script. Other new files get 0644,
  // and existing ones keep their mode.
  const std::string elf = std::string("\x7f" "ELF") + std::string(100, '\2');
  // 255 characters is the longest name the temporary-name checks below allow.
  const std::string longName(255, 'n');
  // 252 characters plus "_tmp" would be 256, so this file also needs a shortened temporary name
  // before it can be replaced.
  const std::string nearlyLong = std::string(252, 'm');
  m_root.Write("program/kept.bin", "old kept", 0700);
  m_root.Write("program/" + nearlyLong, "old", 0640);
  ServeList({{"tool", "/files/elf"},
             {"script", "/files/script"},
             {"data.txt", "/files/data"},
             {"kept.bin", "/files/data"},
             {nearlyLong, "/files/data"},
             {longName, "/files/long"}});
  ServeFile("/files/elf", elf);
  ServeFile("/files/script", "#!/bin/sh\necho hi\n");
  ServeFile("/files/data", "data");
  // The long file pauses after 100 bytes so its temporary file can be inspected mid-transfer.
  m_server.Serve("/files/long", ScriptedReply{.body = std::string(50000, 'l'), .pauseAfter = 100});

  std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true);
  ASSERT_TRUE(m_server.WaitUntilPaused());
  const std::vector<std::string> temps = TempFiles();
  // At the pause, only the long file's temporary file exists; the files listed before it are
  // already swapped in.
  ASSERT_EQ(temps.size(), 1u);
  const std::string tempName = std::filesystem::path(temps[0]).filename();
  EXPECT_LE(tempName.size(), 255u);
  // The temporary name keeps the first 200 characters of the file name.
  EXPECT_EQ(tempName.substr(0, 200), longName.substr(0, 200));
  m_server.ReleasePaused();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0);

  EXPECT_EQ(Mode(Program("tool")), 0755u);
  EXPECT_EQ(Mode(Program("script")), 0755u);
  EXPECT_EQ(Mode(Program("data.txt")), 0644u);
  // The existing modes 0700 and 0640 are kept, nearlyLong's included.
  EXPECT_EQ(Mode(Program("kept.bin")), 0700u);
  EXPECT_EQ(Mode(Program(nearlyLong)), 0640u);
  EXPECT_EQ(Contents(Program(nearlyLong)), "data");
  EXPECT_EQ(Contents(Program(longName)), std::string(50000, 'l'));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_EQ(ClientStarts(), "argc=1\n");
}

}  // namespace
