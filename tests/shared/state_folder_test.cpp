// The state folder: where it is, that each program folder gets its own, and that broken files
// read as empty.
#include "shared/state_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::TempFolder;

// Each test gets its own XDG_STATE_HOME pointing at a fresh temporary folder. The variable is
// unset afterwards so it cannot leak into other tests.
class StateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_STATE_HOME", m_home.Path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }
  TempFolder m_home;
  TempFolder m_programs;
};

// A relative XDG_STATE_HOME is ignored in favor of HOME plus ".local/state", and the trailing
// slash of HOME is not doubled.
TEST_F(StateFolderTest, RootFollowsXdgStateHomeThenHome) {
  EXPECT_EQ(StateRoot(), m_home.Path() + "/vemlo");
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  setenv("XDG_STATE_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone/", 1);
  EXPECT_EQ(StateRoot(), "/home/someone/.local/state/vemlo");
  setenv("HOME", savedHome.c_str(), 1);
}

// The state folder is keyed by the real program folder. A trailing slash or a symbolic link to "a"
// gives the same folder as "a", and a different folder gives a different one.
TEST_F(StateFolderTest, OneFolderPerRealProgramFolder) {
  m_programs.MakeFolder("a");
  m_programs.MakeFolder("b");
  std::filesystem::create_directory_symlink(m_programs / "a", m_programs / "link");
  const std::string a = StateFolderFor(m_programs / "a");
  EXPECT_EQ(a.rfind(m_home.Path() + "/vemlo/", 0), 0u) << a;
  EXPECT_EQ(a, StateFolderFor(m_programs / "a/"));
  EXPECT_EQ(a, StateFolderFor(m_programs / "link"));
  EXPECT_NE(a, StateFolderFor(m_programs / "b"));
}

// The folder is created with mode 0700. The second write replaces the first, and afterwards the
// folder holds exactly one entry, so the write leaves no other files behind.
TEST_F(StateFolderTest, FoldersArePrivateAndFilesReplacedWhole) {
  const std::string folder = StateFolderFor(m_programs.Path());
  ASSERT_TRUE(MakeStateFolder(folder));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(ReadStateFile(folder, "update"), "");
  ASSERT_TRUE(WriteStateFile(folder, "update", "version=1\n"));
  ASSERT_TRUE(WriteStateFile(folder, "update", "version=2\n"));
  EXPECT_EQ(ReadStateFile(folder, "update"), "version=2\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// A symbolic link in the name of a state file is not followed, and a directory is not read. Both
// read as empty text.
TEST_F(StateFolderTest, LinksAndFoldersReadAsEmpty) {
  const std::string folder = StateFolderFor(m_programs.Path());
  ASSERT_TRUE(MakeStateFolder(folder));
  m_programs.Write("secret", "not state");
  std::filesystem::create_symlink(m_programs / "secret", folder + "/update");
  EXPECT_EQ(ReadStateFile(folder, "update"), "");
  std::filesystem::create_directory(folder + "/dir");
  EXPECT_EQ(ReadStateFile(folder, "dir"), "");
}

// An empty or relative folder is rejected with false. So is a place the process cannot create
// files in, such as a folder under /proc.
TEST_F(StateFolderTest, UnwritablePlaceIsAFailureNotACrash) {
  EXPECT_FALSE(MakeStateFolder(""));
  EXPECT_FALSE(MakeStateFolder("relative"));
  EXPECT_FALSE(WriteStateFile("", "x", "y"));
  EXPECT_FALSE(WriteStateFile("/proc/nonexistent-folder", "x", "y"));
}

}  // namespace
