// VemloUpdate as it runs: copied with skin/, pelo.ini and a stand-in client into a temporary
// program folder, against a real server on 127.0.0.1, its window on a private Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "shared/start_token.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/signing_key.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"
#include "tests/updater/x_window.h"

namespace {

using namespace vemlo::test;

const std::string kToken = "updatenow";
static_assert(sizeof(kUpdateStartToken) == 10 * sizeof(char16_t));

struct Entry {
  std::string name;
  std::string url;  // a path on the test server ("/files/...") or a whole URL
  std::string sig;
  std::string sha256;
};

std::string Contents(const std::string& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : "<missing>";
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every file, folder and link below `root` with what it holds (links: their target).
std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> items;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string item = std::filesystem::relative(entry.path(), root).string();
    if (entry.is_symlink()) item += " -> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) item += " = " + Contents(entry.path());
    items.push_back(item);
  }
  std::sort(items.begin(), items.end());
  return items;
}

using vemlo::test::SigningKey;

// m_root/program: VemloUpdate, skin/, pelo.ini, VemloClient (the stand-in), old files.
// m_root/outside: a folder that no update may touch.
class UpdaterRunTest : public testing::Test {
 protected:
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
    std::string ini = "[System]\nloginurl=" + m_server.Url("/app/login.html") + "\n";
    if (!updateKey.empty()) ini += "updatekey=" + updateKey + "\n";
    m_root.Write("program/pelo.ini", ini);
  }
  void ServeList(const std::vector<Entry>& entries) {
    std::string list;
    for (const Entry& e : entries) {
      const std::string url = e.url.rfind("/", 0) == 0 ? m_server.Url(e.url) : e.url;
      list += std::string(list.empty() ? "" : ",") + R"({"name":")" + e.name + R"(","url":")" + url + '"';
      if (!e.sig.empty()) list += R"(,"sig":")" + e.sig + '"';
      if (!e.sha256.empty()) list += R"(,"sha256":")" + e.sha256 + '"';
      list += "}";
    }
    m_server.Serve("/app/common/checkVersions.jhtml",
                   ScriptedReply{.body = R"({"version":"1.0.0.1","upFiles":[)" + list + "]}"});
  }
  void ServeFile(const std::string& path, const std::string& body,
                 ScriptedReply::Framing framing = ScriptedReply::Framing::kContentLength,
                 int status = 200) {
    m_server.Serve(path, ScriptedReply{.status = status, .body = body, .framing = framing});
  }

  // Starts the updater with these arguments, on the private display unless `withDisplay` is
  // false.
  std::unique_ptr<ChildProcess> StartUpdater(std::vector<std::string> args, bool withDisplay) {
    if (withDisplay) {
      if (!m_xvfb) m_xvfb = std::make_unique<XvfbSession>();
      EXPECT_TRUE(m_xvfb->Started());
    }
    args.insert(args.begin(), Program("VemloUpdate"));
    std::vector<std::string> environment = {"NO_AT_BRIDGE=1", "GDK_GL"};
    if (!withDisplay) environment.push_back("DISPLAY");
    std::remove((m_logs / "updater.log").c_str());
    return std::make_unique<ChildProcess>(args, environment, m_logs / "updater.log");
  }
  // Runs the updater to its end and returns its exit code.
  std::optional<int> RunUpdater(std::vector<std::string> args, bool withDisplay = true) {
    return StartUpdater(std::move(args), withDisplay)->Wait(std::chrono::seconds(120));
  }

  // How often the stand-in client started, with its arguments; waits for every client started
  // from the program folder to finish first.
  std::string ClientStarts() {
    for (int i = 0; i < 12000 && !ProcessesRunningFrom(Program()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string record;
    ReadWholeFile(Program("client_ran"), record);
    return record;
  }

  std::vector<std::string> Downloads() const {
    std::vector<std::string> paths;
    for (const RecordedRequest& request : m_server.Requests())
      if (request.method == "GET") paths.push_back(request.path);
    return paths;
  }

  std::vector<std::string> TempFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.Path()))
      if (entry.path().filename().string().ends_with("_tmp")) found.push_back(entry.path());
    return found;
  }

  TempFolder m_root;
  TempFolder m_logs;
  HttpTestServer m_server;
  std::unique_ptr<XvfbSession> m_xvfb;
};

TEST_F(UpdaterRunTest, WithoutTheExactStartTokenItEndsAtOnce) {
  ServeList({{"a.bin", "/files/a.bin"}});
  ServeFile("/files/a.bin", "new");
  m_root.Write("program/a.bin", "old");
  const std::vector<std::vector<std::string>> argLists = {
      {}, {""}, {"UPDATENOW"}, {"Updatenow"}, {"updatenowx"}, {"updatenow "}, {" updatenow"},
      {"updatenow\n"}, {"update"}, {"", kToken}, {"--", kToken},
  };
  // No display: a program that went on to its window would say so on its error output.
  for (const auto& args : argLists) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(RunUpdater(args, /*withDisplay=*/false), 0);
    EXPECT_EQ(Contents(m_logs / "updater.log"), "");
  }
  EXPECT_EQ(m_server.RequestCount(), 0u);
  EXPECT_EQ(Contents(Program("a.bin")), "old");
  EXPECT_EQ(ClientStarts(), "");

  // The same run with the token does reach the window kit (and, without a display, ends there).
  EXPECT_EQ(RunUpdater({kToken}, /*withDisplay=*/false), 0);
  EXPECT_NE(Contents(m_logs / "updater.log"), "");
}

TEST_F(UpdaterRunTest, AllFilesReplacedThenTheClientStartsOnceWithoutArguments) {
  std::string client;
  ASSERT_TRUE(ReadWholeFile(VEMLO_FAKE_CLIENT_EXE, client));
  const std::string big(300000, 'b');
  m_root.Write("program/a.bin", "old a");
  m_root.Write("program/sub/c.txt", "old c");
  m_root.Write("program/d.dat_tmp", "a leftover temporary file, longer than the new file");
  const ino_t clientInode = Inode(Program("VemloClient"));
  ServeList({{"a.bin", "/files/a"},
             {"sub/c.txt", "/files/c"},
             {"d.dat", "/files/d"},
             {"VemloClient", "/files/client"}});
  ServeFile("/files/a", big);
  ServeFile("/files/c", "new c", ScriptedReply::Framing::kChunked);     // no length
  ServeFile("/files/d", "new d", ScriptedReply::Framing::kUntilClose);  // no length at all
  ServeFile("/files/client", client);

  // Arguments after the token are not looked at.
  EXPECT_EQ(RunUpdater({kToken, "more", "args"}), 0);

  EXPECT_EQ(Downloads(), (std::vector<std::string>{"/files/a", "/files/c", "/files/d", "/files/client"}));
  EXPECT_EQ(Contents(Program("a.bin")), big);
  EXPECT_EQ(Contents(Program("sub/c.txt")), "new c");
  EXPECT_EQ(Contents(Program("d.dat")), "new d");
  EXPECT_EQ(Contents(Program("VemloClient")), client);
  EXPECT_NE(Inode(Program("VemloClient")), clientInode);  // a new file, not the old one
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_EQ(ClientStarts(), "argc=1\n");
}

TEST_F(UpdaterRunTest, NoClientToStartEndsQuietly) {
  std::remove(Program("VemloClient").c_str());
  ServeList({{"a.bin", "/files/a"}});
  ServeFile("/files/a", "new a");
  EXPECT_EQ(RunUpdater({kToken}), 0);
  EXPECT_EQ(Contents(Program("a.bin")), "new a");
  EXPECT_FALSE(PathExists(Program("client_ran")));
}

TEST_F(UpdaterRunTest, SecondOfThreeFailsFirstIsNewSecondOldThirdUntouched) {
  const RefusingPort refusing;
  const struct {
    const char* what;
    Entry second;
    int status;
  } failures[] = {
      {"not found", {"b.bin", "/files/b"}, 404},
      {"server error", {"b.bin", "/files/b"}, 500},
      {"redirection (not followed)", {"b.bin", "/files/b"}, 302},
      {"refused connection", {"b.bin", refusing.Url("/files/b")}, 200},
      {"scheme other than http", {"b.bin", "file:///etc/hostname"}, 200},
      {"empty URL", {"b.bin", ""}, 200},
      {"sub-folder missing", {"nosuch/b.bin", "/files/b"}, 200},
      {"wrong sha256", {"b.bin", "/files/b", "", std::string(64, '0')}, 200},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    m_root.Write("program/a.bin", "old a");
    m_root.Write("program/b.bin", "old b");
    m_root.Write("program/c.bin", "old c");
    ServeList({{"a.bin", "/files/a"}, failure.second, {"c.bin", "/files/c"}});
    ServeFile("/files/a", "new a");
    ServeFile("/files/b", "new b", ScriptedReply::Framing::kContentLength, failure.status);
    ServeFile("/files/c", "new c");
    const size_t requestsBefore = m_server.RequestCount();

    EXPECT_EQ(RunUpdater({kToken}), 0);

    EXPECT_EQ(Contents(Program("a.bin")), "new a");
    EXPECT_EQ(Contents(Program("b.bin")), "old b");
    EXPECT_EQ(Contents(Program("c.bin")), "old c");
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    const std::vector<RecordedRequest> requests = m_server.Requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i)
      EXPECT_NE(requests[i].path, "/files/c");
    EXPECT_EQ(ClientStarts(), "");
  }
}

TEST_F(UpdaterRunTest, UnsafeNamesWriteNothingAnywhere) {
  m_root.Write("program/a.bin", "old a");
  std::filesystem::create_directory_symlink(m_root / "outside", Program("outlink"));
  std::filesystem::create_symlink(m_root / "outside/victim", Program("leaflink"));
  ServeFile("/files/evil", "evil");
  const std::string names[] = {
      m_root / "outside/victim", m_root / "outside/new", "../outside/victim",
      "sub/../../outside/victim", "..", "outlink/victim", "outlink/new", "leaflink",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::vector<std::string> before = Snapshot(m_root.Path());
    ServeList({{name, "/files/evil"}, {"a.bin", "/files/a"}});
    EXPECT_EQ(RunUpdater({kToken}), 0);
    EXPECT_EQ(Snapshot(m_root.Path()), before);
  }
  EXPECT_EQ(Downloads(), std::vector<std::string>{});
  EXPECT_EQ(ClientStarts(), "");
}

TEST_F(UpdaterRunTest, WithAnUpdateKeyOnlyFilesItVerifiesAreInstalled) {
  const SigningKey key, otherKey;
  WriteIni(key.PublicBase64());
  const std::string file = "signed new file";
  const struct {
    const char* what;
    std::string sig;
    bool installed;
  } cases[] = {
      {"good signature", key.SignBase64(file), true},
      {"signature of other bytes", key.SignBase64(file + "!"), false},
      {"signature by another key", otherKey.SignBase64(file), false},
      {"no signature", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(Program("client_ran").c_str());
    m_root.Write("program/a.bin", "old a");
    ServeList({{"a.bin", "/files/a", c.sig}});
    ServeFile("/files/a", file);
    EXPECT_EQ(RunUpdater({kToken}), 0);
    EXPECT_EQ(Contents(Program("a.bin")), c.installed ? file : "old a");
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(ClientStarts(), c.installed ? "argc=1\n" : "");
  }
}

TEST_F(UpdaterRunTest, TheWindowStaysAboveWithoutTaskbarEntryAndClosingItCancels) {
  m_root.Write("program/a.bin", "old a");
  m_root.Write("program/b.bin", "old b");
  m_root.Write("program/c.bin", "old c");
  ServeList({{"a.bin", "/files/a"}, {"b.bin", "/files/b"}, {"c.bin", "/files/c"}});
  ServeFile("/files/a", "new a");
  m_server.Serve("/files/b", ScriptedReply{.body = std::string(100000, 'b'), .pauseAfter = 1000});
  ServeFile("/files/c", "new c");

  std::unique_ptr<ChildProcess> updater = StartUpdater({kToken}, true);
  ASSERT_TRUE(m_server.WaitUntilPaused());  // the second file is a tenth of the way through
  std::vector<unsigned long> windows;
  for (int i = 0; i < 2000 && windows.empty(); ++i) {
    windows = VisibleWindowsOf(updater->Pid());
    if (windows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(windows.size(), 1u);
  const std::vector<std::string> states = WindowStates(windows[0]);
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());

  RequestClose(windows[0]);
  EXPECT_EQ(updater->Wait(std::chrono::seconds(120)), 0);

  EXPECT_EQ(Contents(Program("a.bin")), "new a");
  EXPECT_EQ(Contents(Program("b.bin")), "old b");
  EXPECT_EQ(Contents(Program("c.bin")), "old c");
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"/files/a", "/files/b"}));
  EXPECT_EQ(ClientStarts(), "");
}

TEST_F(UpdaterRunTest, NoListMeansNoChange) {
  m_root.Write("program/a.bin", "old a");
  const std::string replies[] = {
      R"({"version":"1.0.0.1","upFiles":[]})", R"({"version":"1.0.0.1"})", "not json", "",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    m_server.Serve("/app/common/checkVersions.jhtml", ScriptedReply{.body = reply});
    EXPECT_EQ(RunUpdater({kToken}), 0);
  }
  EXPECT_EQ(Downloads(), std::vector<std::string>{});
  EXPECT_EQ(Contents(Program("a.bin")), "old a");
  EXPECT_EQ(ClientStarts(), "");
}

}  // namespace
