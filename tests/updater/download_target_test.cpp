// CDownloadTarget: which names are usable, and how the temporary file becomes the final one.
#include "updater/download_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::PathExists;
using vemlo::test::ReadWholeFile;
using vemlo::test::TempFolder;

// The names of every file and folder below `root`, sorted.
std::vector<std::string> Listing(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    names.push_back(std::filesystem::relative(entry.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Contents(const std::string& path) {
  std::string text;
  ReadWholeFile(path, text);
  return text;
}

void WriteAll(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A program folder with a sub-folder, an old file in each, and beside it an outside folder that
// links point into.
class DownloadTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    m_root.MakeFolder("program/sub");
    m_root.MakeFolder("outside");
    m_root.Write("program/old.bin", "old", 0755);
    m_root.Write("program/sub/old.txt", "old sub");
    m_root.Write("outside/victim", "victim");
    std::filesystem::create_directory_symlink(m_root / "outside", m_root / "program/outlink");
    std::filesystem::create_directory_symlink(m_root / "program/sub", m_root / "program/inlink");
    std::filesystem::create_symlink(m_root / "outside/victim", m_root / "program/leaflink");
    std::filesystem::create_symlink("old.bin", m_root / "program/innerleaf");
  }
  std::string Program() const { return m_root / "program"; }

  TempFolder m_root;
};

TEST_F(DownloadTargetTest, UnusableNamesTouchNothing) {
  const std::vector<std::string> before = Listing(m_root.Path());
  const std::string names[] = {
      "",                                  // the folder itself
      "/etc/passwd",                       // absolute
      m_root / "outside/victim",           // absolute, to a real file
      "..",                                // parent
      "../outside/victim",                 // ".." first
      "sub/../../outside/victim",          // ".." in the middle
      "sub/..",                            // ".." last
      "sub/",                              // a folder
      ".",                                 // the folder again
      "sub/.",                             //
      "missing/file",                      // a folder that does not exist
      "old.bin/file",                      // a file used as a folder
      "outlink/victim",                    // through a link to a folder outside
      "outlink/new",                       //
      "inlink/old.txt",                    // through a link, even one that stays inside
      "leaflink",                          // the final name is a link to a file outside
      "innerleaf",                         // the final name is a link, even one inside
      std::string("a\0b", 3),              // a zero byte
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    CDownloadTarget target;
    EXPECT_FALSE(target.Open(Program(), name));
    EXPECT_EQ(target.CreateTempFile(), -1);
  }
  EXPECT_EQ(Listing(m_root.Path()), before);
  EXPECT_EQ(Contents(m_root / "outside/victim"), "victim");
}

TEST_F(DownloadTargetTest, UsableNamesReplaceTheFinalFileKeepingItsMode) {
  const struct {
    const char* name;
    const char* final;
    mode_t mode;
  } cases[] = {
      {"old.bin", "old.bin", 0755},          // keeps the old file's mode
      {"./sub//old.txt", "sub/old.txt", 0644},
      {"sub/new.txt", "sub/new.txt", 0644},  // a new file gets 0644
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDownloadTarget target;
    ASSERT_TRUE(target.Open(Program(), c.name));
    const int fd = target.CreateTempFile();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(PathExists(m_root / "program/" + c.final + "_tmp"));
    WriteAll(fd, std::string("new ") + c.name);
    ASSERT_TRUE(target.CommitTempFile(fd));
    close(fd);
    EXPECT_EQ(Contents(m_root / "program/" + c.final), std::string("new ") + c.name);
    EXPECT_FALSE(PathExists(m_root / "program/" + c.final + "_tmp"));
    struct stat st {};
    ASSERT_EQ(stat((m_root / "program/" + c.final).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(DownloadTargetTest, LeftoverTemporaryFileIsReplacedNeverWrittenThrough) {
  // A leftover file is emptied; a leftover link is removed, not followed.
  m_root.Write("program/old.bin_tmp", "a much longer leftover of an earlier run");
  std::filesystem::create_symlink(m_root / "outside/victim", m_root / "program/sub/old.txt_tmp");
  for (const char* name : {"old.bin", "sub/old.txt"}) {
    SCOPED_TRACE(name);
    CDownloadTarget target;
    ASSERT_TRUE(target.Open(Program(), name));
    const int fd = target.CreateTempFile();
    ASSERT_GE(fd, 0);
    WriteAll(fd, "fresh");
    ASSERT_TRUE(target.CommitTempFile(fd));
    close(fd);
    EXPECT_EQ(Contents(m_root / "program/" + name), "fresh");
  }
  EXPECT_EQ(Contents(m_root / "outside/victim"), "victim");
}

TEST_F(DownloadTargetTest, DiscardKeepsTheOldFileAndLeavesNoTemporaryFile) {
  CDownloadTarget target;
  ASSERT_TRUE(target.Open(Program(), "old.bin"));
  const int fd = target.CreateTempFile();
  ASSERT_GE(fd, 0);
  WriteAll(fd, "half");
  close(fd);
  target.DiscardTempFile();
  EXPECT_EQ(Contents(m_root / "program/old.bin"), "old");
  EXPECT_FALSE(PathExists(m_root / "program/old.bin_tmp"));
}

TEST_F(DownloadTargetTest, CommitOverAFolderFailsAndTheFolderStays) {
  m_root.MakeFolder("program/taken/inner");
  CDownloadTarget target;
  ASSERT_TRUE(target.Open(Program(), "taken"));
  const int fd = target.CreateTempFile();
  ASSERT_GE(fd, 0);
  WriteAll(fd, "file");
  EXPECT_FALSE(target.CommitTempFile(fd));
  close(fd);
  target.DiscardTempFile();
  EXPECT_TRUE(std::filesystem::is_directory(m_root / "program/taken/inner"));
  EXPECT_FALSE(PathExists(m_root / "program/taken_tmp"));
}

TEST_F(DownloadTargetTest, LinkSwappedInAfterOpenDoesNotLeadOutside) {
  // The folder is held open: replacing it by a link to the outside afterwards changes nothing
  // about where the file goes.
  CDownloadTarget target;
  ASSERT_TRUE(target.Open(Program(), "sub/swapped"));
  std::filesystem::rename(m_root / "program/sub", m_root / "program/sub_moved");
  std::filesystem::create_directory_symlink(m_root / "outside", m_root / "program/sub");
  const int fd = target.CreateTempFile();
  ASSERT_GE(fd, 0);
  WriteAll(fd, "inside");
  ASSERT_TRUE(target.CommitTempFile(fd));
  close(fd);
  EXPECT_EQ(Contents(m_root / "program/sub_moved/swapped"), "inside");
  EXPECT_FALSE(PathExists(m_root / "outside/swapped"));
  EXPECT_FALSE(PathExists(m_root / "outside/swapped_tmp"));
}

TEST_F(DownloadTargetTest, NewFilesAreExecutableWhenTheyStartLikeAProgram) {
  const struct {
    const char* name;
    std::string contents;
    mode_t mode;
  } cases[] = {
      {"elf", std::string("\x7f" "ELF\2\1\1", 7), 0755},
      {"script", "#!/bin/sh\n", 0755},
      {"comment", "# not a program\n", 0644},
      {"elf-like", "\x7f" "EL", 0644},
      {"empty", "", 0644},
      {"old.bin", "plain text over an executable", 0755},  // a replaced file keeps its bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDownloadTarget target;
    ASSERT_TRUE(target.Open(Program(), c.name));
    const int fd = target.CreateTempFile();
    ASSERT_GE(fd, 0);
    WriteAll(fd, c.contents);
    ASSERT_TRUE(target.CommitTempFile(fd));
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat((m_root / "program/" + c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(DownloadTargetTest, APartialFileAndItsNoteStayUntilCommittedOrDiscarded) {
  CDownloadTarget first;
  ASSERT_TRUE(first.Open(Program(), "sub/new.bin"));
  off_t size = -1;
  EXPECT_EQ(first.OpenPartialFile(size), -1);
  const int fd = first.CreateTempFile();
  ASSERT_GE(fd, 0);
  WriteAll(fd, "part");
  close(fd);
  ASSERT_TRUE(first.WriteResumeNote("sha256=abc\n"));

  CDownloadTarget again;  // a later attempt finds both
  ASSERT_TRUE(again.Open(Program(), "sub/new.bin"));
  EXPECT_EQ(again.ReadResumeNote(), "sha256=abc\n");
  const int partial = again.OpenPartialFile(size);
  ASSERT_GE(partial, 0);
  EXPECT_EQ(size, 4);
  ASSERT_EQ(lseek(partial, 0, SEEK_END), 4);
  WriteAll(partial, " and rest");
  ASSERT_TRUE(again.CommitTempFile(partial));
  close(partial);
  EXPECT_EQ(Contents(m_root / "program/sub/new.bin"), "part and rest");
  EXPECT_FALSE(PathExists(m_root / "program/sub/new.bin_tmp"));
  EXPECT_FALSE(PathExists(m_root / "program/sub/new.bin_tmp.resume"));

  ASSERT_GE(close(again.CreateTempFile()), 0);
  ASSERT_TRUE(again.WriteResumeNote("x"));
  again.DiscardTempFile();
  EXPECT_FALSE(PathExists(m_root / "program/sub/new.bin_tmp"));
  EXPECT_FALSE(PathExists(m_root / "program/sub/new.bin_tmp.resume"));
}

TEST_F(DownloadTargetTest, TheWriteProbeLeavesNothingBehind) {
  const std::vector<std::string> before = Listing(m_root.Path());
  CDownloadTarget target;
  ASSERT_TRUE(target.Open(Program(), "sub/x"));
  EXPECT_TRUE(target.CanCreateFiles());
  EXPECT_EQ(Listing(m_root.Path()), before);
}

TEST(BoundedName, ShortNamesGainTheSuffixLongOnesStayWithinTheLimit) {
  EXPECT_EQ(BoundedName("a.bin", "_tmp"), "a.bin_tmp");
  const std::string fits(251, 'x');
  EXPECT_EQ(BoundedName(fits, "_tmp"), fits + "_tmp");  // exactly 255 bytes
  for (size_t length : {252, 253, 254, 255}) {
    SCOPED_TRACE(length);
    const std::string leaf(length, 'x');
    const std::string other = std::string(length - 1, 'x') + "y";
    const std::string name = BoundedName(leaf, "_tmp");
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with("_tmp"));
    EXPECT_EQ(name.substr(0, 200), leaf.substr(0, 200));
    EXPECT_EQ(name, BoundedName(leaf, "_tmp"));   // found again by the next attempt
    EXPECT_NE(name, BoundedName(other, "_tmp"));  // names differing only at the end stay apart
    EXPECT_LE(BoundedName(leaf, "_tmp.resume").size(), 255u);
  }
  // Cut between characters: 85 three-byte characters, the prefix stays whole characters.
  std::string chinese;
  for (int i = 0; i < 85; ++i) chinese += "升";
  const std::string name = BoundedName(chinese, "_tmp");
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.find('-') % 3, 0u);
}

}  // namespace
