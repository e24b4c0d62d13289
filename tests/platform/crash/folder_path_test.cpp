// CreateFolderPath on real folders: every missing prefix is made, either separator works,
// runs of separators count as one, and a file in the way stops the walk.
#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "client/app/crash_filter.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::TempFolder;

// Wide widens each byte to one char16_t, so only ASCII text keeps its meaning, and every path used
// in these tests is ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// True only when stat succeeds and the entry is a directory, so a missing path or a plain file
// both give false.
bool IsFolder(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// bResult is the value CreateFolderPath must return for this case.
struct FolderCase {
  const char* szRelative;  // passed after the temporary folder and "/"
  bool bResult;
  const char* szExpectedFolder;  // must be a folder afterwards ("" for none)
};

// Lets gtest print a failing case as its quoted relative path instead of the struct's raw bytes.
void PrintTo(const FolderCase& c, std::ostream* pOut) { *pOut << '"' << c.szRelative << '"'; }

class CreateFolderPathTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CreateFolderPathTest, MakesEveryPrefix) {
  const FolderCase& c = GetParam();
  TempFolder folder;
  // A plain file named "file" makes the cases "file/" and "file/below/" meet a prefix that is not
  // a folder, so they must return false.
  folder.Write("file", "x");
  // A folder that already exists must not make the walk fail: "existing/" and "existing/new/" both
  // expect true.
  folder.MakeFolder("existing");
  EXPECT_EQ(CreateFolderPath(Wide(folder.Path() + "/" + c.szRelative).c_str()), c.bResult);
  // An empty szExpectedFolder skips the folder check; only the failing cases use it.
  if (*c.szExpectedFolder) {
    EXPECT_TRUE(IsFolder(folder / c.szExpectedFolder)) << c.szExpectedFolder;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CreateFolderPathTest,
    ::testing::Values(FolderCase{"dump/", true, "dump"},
                      FolderCase{"a/b/c/", true, "a/b/c"},
                      FolderCase{"a/b/c", true, "a/b/c"},
                      FolderCase{"a\\b\\c\\", true, "a/b/c"},
                      FolderCase{"a//b\\/\\c///", true, "a/b/c"},
                      FolderCase{"existing/", true, "existing"},
                      FolderCase{"existing/new/", true, "existing/new"},
                      FolderCase{"file/", false, ""},
                      FolderCase{"file/below/", false, ""}),
    [](const ::testing::TestParamInfo<FolderCase>& info) {
      std::string name;
      // Every non-alphanumeric character becomes '_'. The index is appended because names could
      // otherwise clash: "a/b/c/" and "a\\b\\c\\" both map to "a_b_c_". For example,
      // "a//b\\/\\c///" at index 4 becomes "a__b___c____4".
      for (const char* p = info.param.szRelative; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name + "_" + std::to_string(info.index);
    });

TEST(CreateFolderPath, NullOrEmptyPathGivesFalse) {
  EXPECT_FALSE(CreateFolderPath(nullptr));
  EXPECT_FALSE(CreateFolderPath(u""));
}

// Three separators count as one, so the path is the root, which already exists and must give true.
TEST(CreateFolderPath, RootIsAFolder) { EXPECT_TRUE(CreateFolderPath(u"///")); }

// A relative path with a backslash separator must be made below the process's current folder.
TEST(CreateFolderPath, RelativePathIsMadeInTheCurrentFolder) {
  TempFolder folder;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const bool bResult = CreateFolderPath(u"x\\y");
  // The old working folder is restored right after the call, before any check, so the tests that
  // run later start in the folder they started in.
  std::filesystem::current_path(old);
  EXPECT_TRUE(bResult);
  EXPECT_TRUE(IsFolder(folder / "x/y"));
}

}  // namespace
