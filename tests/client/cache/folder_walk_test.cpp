// The cache folder walk: what it removes, what it keeps and what it prints.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "client/window/folder_walk.h"
#include "tests/support/temp_folder.h"

using vemlo::test::PathExists;
using vemlo::test::ReadWholeFile;
using vemlo::test::TempFolder;

namespace {

// Runs RemoveFolderContents(pattern) in a child process without root's power to ignore
// permissions, and returns what it printed.
std::string RunWalkUnprivileged(const TempFolder& tmp, const std::string& pattern,
                                const std::string& outputPath) {
  chmod(tmp.Path().c_str(), 0755);  // the unprivileged child must reach the tree
  pid_t pid = fork();
  if (pid == 0) {
    // In the child, stdout goes to the output file so the parent can read what
    // RemoveFolderContents printed.
    int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(fd, STDOUT_FILENO);
    // When running as root, the group is dropped before the user, since after setuid the process
    // could no longer change its group. Exit code 3 makes the parent's status check fail.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    RemoveFolderContents(pattern);
    // _exit does not flush stdio buffers, so the printed lines would otherwise be lost.
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  // Any signal or nonzero exit in the child fails the calling test.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string output;
  ReadWholeFile(outputPath, output);
  return output;
}

// Gives the tree to the unprivileged user, so that only the permission bits decide.
void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
  // lchown changes a link itself, and the directory iterator does not descend through links, so
  // outside-link's target keeps its owner.
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
    ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

}  // namespace

// The cache holds a plain file, nested folders, a link to a folder outside the cache, and a
// read-only folder whose file cannot be unlinked. The cache folder itself must remain, the link
// must go while its target stays, and the locked file must be kept and reported.
TEST(FolderWalk, EmptiesTheFolderKeepsLinkTargetsAndReportsWhatStays) {
  TempFolder tmp;
  tmp.MakeFolder("cache");
  tmp.MakeFolder("outside");
  tmp.Write("outside/precious.txt", "keep me");
  tmp.Write("cache/a.txt", "a");
  tmp.MakeFolder("cache/nested");
  tmp.MakeFolder("cache/nested/deeper");
  tmp.Write("cache/nested/deeper/b.bin", "b");
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "cache/outside-link").c_str()), 0);
  tmp.MakeFolder("cache/locked");
  tmp.Write("cache/locked/held.dat", "held");
  // Under root, the cache is given to the unprivileged user so the child can delete what it owns,
  // while the 0555 bits still stop it inside locked.
  if (geteuid() == 0) ChownTree(tmp / "cache", 65534, 65534);
  ASSERT_EQ(chmod((tmp / "cache/locked").c_str(), 0555), 0);  // its file cannot be unlinked

  std::string output = RunWalkUnprivileged(tmp, tmp / "cache/*", tmp / "out.txt");

  EXPECT_TRUE(PathExists(tmp / "cache"));
  EXPECT_FALSE(PathExists(tmp / "cache/a.txt"));
  EXPECT_FALSE(PathExists(tmp / "cache/nested"));
  EXPECT_FALSE(PathExists(tmp / "cache/outside-link"));
  EXPECT_TRUE(PathExists(tmp / "outside/precious.txt"));
  EXPECT_TRUE(PathExists(tmp / "cache/locked/held.dat"));
  EXPECT_NE(output.find("held.dat had been opend by some application, can't delete.\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Given path is not a directory, the directory is not empty, or the "
                        "directory is either the current working directory or the root "
                        "directory.\n"),
            std::string::npos)
      << output;
  // Write permission is restored so TempFolder can remove the tree afterwards.
  chmod((tmp / "cache/locked").c_str(), 0755);
}

// For a folder that does not exist, that single line is the whole output.
TEST(FolderWalk, MissingFolderSaysPathIsInvalid) {
  TempFolder tmp;
  std::string output = RunWalkUnprivileged(tmp, tmp / "no-such-folder/*", tmp / "out.txt");
  EXPECT_EQ(output, "Path is invalid.\n");
}

// Forty levels of about 28 characters each build the long path. This runs in-process without
// dropping privileges, and only the removal of the first level is checked.
TEST(FolderWalk, DeepTreeBeyondAnyPathBufferIsRemoved) {
  TempFolder tmp;
  tmp.MakeFolder("cache");
  std::string relative = "cache";
  for (int i = 0; i < 40; ++i) {  // about 1,200 characters of path
    relative += "/a-rather-long-folder-name-" + std::to_string(i);
    tmp.MakeFolder(relative);
  }
  tmp.Write(relative + "/leaf.txt", "x");
  RemoveFolderContents(tmp / "cache/*");
  EXPECT_TRUE(PathExists(tmp / "cache"));
  EXPECT_FALSE(PathExists(tmp / "cache/a-rather-long-folder-name-0"));
}

// Both the plain and the doubled-slash pattern must be recognised as naming the link. The walk
// refuses, logs a warning to stderr, prints nothing to stdout, and leaves both the link and its
// target.
TEST(FolderWalk, CacheFolderThatIsALinkIsLeftWithWhatItPointsTo) {
  for (const char* pattern : {"cache/*", "cache//*"}) {
    TempFolder tmp;
    tmp.MakeFolder("elsewhere");
    tmp.Write("elsewhere/precious.txt", "keep me");
    ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "cache").c_str()), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    RemoveFolderContents(tmp / pattern);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(PathExists(tmp / "elsewhere/precious.txt")) << pattern;
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "cache")) << pattern;
    EXPECT_NE(logged.find("warn cache-clear-refused: folder=" + (tmp / "cache") +
                          " reason=symbolic-link"),
              std::string::npos)
        << logged;
    EXPECT_EQ(printed, "");
  }
}
