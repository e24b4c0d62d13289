// The configuration file and the derived locations, seen from a real program: a small probe
// is copied into a private folder beside (or away from) a pelo.ini and run there.
#include "shared/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_dump.h"

namespace {

using vemlo::test::ChildProcess;
using vemlo::test::TempFolder;

using vemlo::test::ParseKeyValueLines;

// A private folder holding a copy of the probe.
class ProbeFolder {
 public:
  // The temporary folder's path is resolved with canonical so that Path() can be compared as text
  // with the directories the probe prints for its own, resolved location.
  ProbeFolder() : m_strPath(std::filesystem::canonical(m_folder.Path()).string()) {
    // The probe is copied rather than run in place, so its own folder, and with it the pelo.ini it
    // reads, is this private folder.
    m_folder.CopyIn(VEMLO_CONFIG_PROBE, "config_probe");
  }

  const std::string& Path() const { return m_strPath; }
  // The file goes beside the copied probe, which is where PathsFollowTheExecutable shows the probe
  // looks for it.
  void WriteIni(const std::string& contents) const { m_folder.Write("pelo.ini", contents); }

  // Runs the probe, optionally from another current directory, and returns its lines.
  std::map<std::string, std::string> Run(const std::string& enter = {},
                                         const std::vector<std::string>& environment = {}) const {
    // The output file is deleted first, so that output left by an earlier Run of the same folder
    // cannot pass for this run's when the probe writes nothing.
    const std::string output = m_folder / "probe.out";
    std::filesystem::remove(output);
    std::vector<std::string> argv{m_folder / "config_probe"};
    // The probe changes into this folder before reading the login address; it exits with 2 if it
    // cannot.
    if (!enter.empty()) argv.push_back(enter);
    // The environment list holds changes in the form described at CachePathCase: "NAME=VALUE" sets
    // a variable and "NAME" removes it.
    ChildProcess probe(argv, environment, output);
    EXPECT_TRUE(probe.Started());
    // These are EXPECTs rather than ASSERTs, so Run still parses whatever was written. A key the
    // probe never printed then makes at() throw in the caller, which gtest reports as a failure.
    EXPECT_EQ(probe.Wait(), std::optional<int>(0));
    std::string text;
    EXPECT_TRUE(vemlo::test::ReadWholeFile(output, text));
    return ParseKeyValueLines(text);
  }

 private:
  TempFolder m_folder;
  std::string m_strPath;
};

// The result starts with the FF FE byte order mark, followed by each code unit low byte first. For
// example u'A' (0x0041) becomes the bytes 41 00.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The prefix has 22 characters, so with 278 more the value is 300 long. That gives one case over
// the 259 limit and, through substr, one case exactly at it.
const std::string kUrl300 = "http://127.0.0.1:8080/" + std::string(278, 'a');

struct LoginUrlCase {
  const char* name;
  std::string ini;
  std::string expected;
};

// The expected value is what the probe prints through WideToUtf8. The UTF-16LE case therefore
// expects the same UTF-8 bytes as the UTF-8 case, not the file's own bytes.
const LoginUrlCase kLoginUrlCases[] = {
    {"plain", "[System]\nloginurl=http://127.0.0.1:8080/web/login.html\n",
     "http://127.0.0.1:8080/web/login.html"},
    {"value of 300 characters cut to 259", "[System]\nloginurl=" + kUrl300 + "\n", kUrl300.substr(0, 259)},
    {"value of 259 characters kept", "[System]\nloginurl=" + kUrl300.substr(0, 259) + "\n",
     kUrl300.substr(0, 259)},
    {"empty value", "[System]\nloginurl=\n", ""},
    {"key missing", "[System]\nother=http://h/\n", ""},
    {"section missing", "[Other]\nloginurl=http://h/\n", ""},
    {"empty file", "", ""},
    {"double quotes removed", "[System]\nloginurl=\"http://h/a b\"\n", "http://h/a b"},
    {"single quotes removed", "[System]\nloginurl='http://h/'\n", "http://h/"},
    {"mismatched quotes kept", "[System]\nloginurl=\"http://h/'\n", "\"http://h/'"},
    {"blanks trimmed", "  [System]  \n \t loginurl \t=  http://h/x  \t\n", "http://h/x"},
    {"section and key without case", "[SYSTEM]\nLoginURL=http://h/\n", "http://h/"},
    {"comments ignored", "[System]\n;loginurl=http://bad/\n  ; loginurl=http://bad2/\nloginurl=http://h/\n",
     "http://h/"},
    {"first key wins", "[System]\nloginurl=http://first/\nloginurl=http://second/\n", "http://first/"},
    {"CRLF lines", "[Other]\r\nloginurl=http://bad/\r\n[System]\r\nloginurl=http://h/\r\n", "http://h/"},
    {"UTF-8 with BOM", "\xEF\xBB\xBF[System]\nloginurl=http://h/caf\xC3\xA9\n", "http://h/caf\xC3\xA9"},
    {"UTF-8 without BOM", "[System]\nloginurl=http://h/\xE4\xB8\xAD\n", "http://h/\xE4\xB8\xAD"},
    {"UTF-16LE with BOM", Utf16Le(u"[System]\r\nloginurl=http://h/caf\u00E9\r\n"), "http://h/caf\xC3\xA9"},
};

class LoginUrlTest : public testing::TestWithParam<LoginUrlCase> {};

// The value read in main and the one read while the probe's static objects are built must agree.
// This shows that reading does not depend on the order in which static objects are initialized.
TEST_P(LoginUrlTest, ReadsTheValueBesideTheExecutable) {
  ProbeFolder folder;
  folder.WriteIni(GetParam().ini);
  const auto values = folder.Run();
  EXPECT_EQ(values.at("login_url"), GetParam().expected);
  EXPECT_EQ(values.at("static_login_url"), GetParam().expected);
}

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example "UTF-8 with BOM" becomes "UTF_8_with_BOM".
INSTANTIATE_TEST_SUITE_P(Cases, LoginUrlTest, testing::ValuesIn(kLoginUrlCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// dumps is compared as text because the probe prints the number with std::to_string.
struct CrashConfigCase {
  const char* name;
  std::string ini;
  std::string url;
  std::string dumps;
};

// The crash server and the dump limit: optional, a limit that is not a number takes the
// default, one out of range is clamped.
const CrashConfigCase kCrashConfigCases[] = {
    {"absent", "[System]\nloginurl=http://h/\n", "", "20"},
    {"set", "[System]\ncrashurl=https://crash.example.com/submit?token=a b\ncrashdumps=5\n",
     "https://crash.example.com/submit?token=a b", "5"},
    {"zero", "[System]\ncrashdumps=0\n", "", "1"},
    {"too many", "[System]\ncrashdumps=99999\n", "", "1000"},
    {"not a number", "[System]\ncrashdumps=ten\n", "", "20"},
    {"negative", "[System]\ncrashdumps=-3\n", "", "20"},
    {"other section", "[Other]\ncrashurl=http://h/\ncrashdumps=3\n", "", "20"},
};

class CrashConfigTest : public testing::TestWithParam<CrashConfigCase> {};

// A negative limit takes the default of 20, unlike zero, which is raised to 1.
TEST_P(CrashConfigTest, ReadsTheCrashKeys) {
  ProbeFolder folder;
  folder.WriteIni(GetParam().ini);
  const auto values = folder.Run();
  EXPECT_EQ(values.at("crash_url"), GetParam().url);
  EXPECT_EQ(values.at("crash_dumps"), GetParam().dumps);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashConfigTest, testing::ValuesIn(kCrashConfigCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// login_url_units is the size of the UTF-16 string, so the cut is counted in code units and not in
// the bytes of the UTF-8 printout.
TEST(ConfigTest, CutValueHas259Units) {
  ProbeFolder folder;
  folder.WriteIni("[System]\nloginurl=" + kUrl300 + "\n");
  EXPECT_EQ(folder.Run().at("login_url_units"), "259");
}

// No pelo.ini is written here. The path is still reported, and the value reads as empty text.
TEST(ConfigTest, MissingFileGivesEmptyText) {
  ProbeFolder folder;
  const auto values = folder.Run();
  EXPECT_EQ(values.at("login_url"), "");
  EXPECT_EQ(values.at("ini_path"), folder.Path() + "/pelo.ini");
}

// The probe enters a folder whose pelo.ini names a different address, and that file must be
// ignored. Writing a file beside the probe then changes the result, even though the current
// directory stays the same.
TEST(ConfigTest, FileInTheCurrentDirectoryIsNotRead) {
  ProbeFolder folder;
  TempFolder elsewhere;
  elsewhere.Write("pelo.ini", "[System]\nloginurl=http://wrong/\n");
  EXPECT_EQ(folder.Run(elsewhere.Path()).at("login_url"), "");

  folder.WriteIni("[System]\nloginurl=http://right/\n");
  EXPECT_EQ(folder.Run(elsewhere.Path()).at("login_url"), "http://right/");
}

// The file is rewritten between two runs of the probe, and the second run must report the new
// value.
TEST(ConfigTest, EveryCallReadsTheFileAgain) {
  ProbeFolder folder;
  folder.WriteIni("[System]\nloginurl=http://one/\n");
  EXPECT_EQ(folder.Run().at("login_url"), "http://one/");
  folder.WriteIni("[System]\nloginurl=http://two/\n");
  EXPECT_EQ(folder.Run().at("login_url"), "http://two/");
}

// module_dir keeps its trailing slash, and ini_path is that folder with "pelo.ini" appended.
TEST(ConfigTest, PathsFollowTheExecutable) {
  ProbeFolder folder;
  const auto values = folder.Run();
  EXPECT_EQ(values.at("module_dir"), folder.Path() + "/");
  EXPECT_EQ(values.at("ini_path"), folder.Path() + "/pelo.ini");
}

TEST(ConfigTest, StaticObjectsOfOtherFilesSeeTheConfigurationPath) {
  ProbeFolder folder;
  folder.WriteIni("[System]\nloginurl=http://h/\n");
  const auto values = folder.Run();
  EXPECT_EQ(values.at("static_ini_path"), folder.Path() + "/pelo.ini");
  EXPECT_EQ(values.at("static_login_url"), "http://h/");
}

// This runs inside the test program itself. /proc/self/exe gives its resolved path, and rfind('/')
// + 1 keeps the trailing slash so the result compares with GetModuleDir.
TEST(ConfigTest, ModuleDirOfThisProgram) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::u16string dir = GetModuleDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), u'/');
  EXPECT_EQ(std::string(dir.begin(), dir.end()), self.substr(0, self.rfind('/') + 1));
  EXPECT_EQ(g_strIniPath, dir + u"pelo.ini");
}

// This is the home directory from the password database, or empty text when there is no entry. The
// expected values use it where HOME is unset or relative.
std::string PasswordHome() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

struct CachePathCase {
  const char* name;
  std::vector<std::string> environment;  // changes: "NAME=VALUE" sets, "NAME" removes
  std::string expected;                  // "<passwd>" stands for the password file's home
};

// XDG_CACHE_HOME counts only when it is set, non-empty and absolute, and its trailing slashes are
// collapsed. Otherwise an absolute HOME is used, with a trailing slash not doubled, so "/home/u/"
// gives "/home/u/.cache". An unset or relative HOME falls back to the password database.
const CachePathCase kCachePathCases[] = {
    {"xdg", {"XDG_CACHE_HOME=/x/cache", "HOME=/h"}, "/x/cache/TarnBrowser/"},
    {"xdg trailing slashes", {"XDG_CACHE_HOME=/x/cache//", "HOME=/h"}, "/x/cache/TarnBrowser/"},
    {"xdg unset", {"XDG_CACHE_HOME", "HOME=/home/u"}, "/home/u/.cache/TarnBrowser/"},
    {"xdg empty", {"XDG_CACHE_HOME=", "HOME=/home/u"}, "/home/u/.cache/TarnBrowser/"},
    {"xdg relative ignored", {"XDG_CACHE_HOME=rel/cache", "HOME=/home/u/"}, "/home/u/.cache/TarnBrowser/"},
    {"home is root", {"XDG_CACHE_HOME", "HOME=/"}, "/.cache/TarnBrowser/"},
    {"no home", {"XDG_CACHE_HOME", "HOME"}, "<passwd>/.cache/TarnBrowser/"},
    {"relative home", {"XDG_CACHE_HOME", "HOME=home"}, "<passwd>/.cache/TarnBrowser/"},
};

class CachePathTest : public testing::TestWithParam<CachePathCase> {};

TEST_P(CachePathTest, FollowsTheEnvironment) {
  std::string expected = GetParam().expected;
  // The 8 replaced characters are the length of "<passwd>". Trailing slashes are stripped first,
  // so a password home of "/" becomes empty and yields "/.cache/...", the same as the "home is
  // root" case.
  if (expected.starts_with("<passwd>")) {
    std::string home = PasswordHome();
    while (!home.empty() && home.back() == '/') home.pop_back();
    expected.replace(0, 8, home);
  }
  ProbeFolder folder;
  EXPECT_EQ(folder.Run({}, GetParam().environment).at("cache_path"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CachePathTest, testing::ValuesIn(kCachePathCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
