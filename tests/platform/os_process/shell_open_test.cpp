// ShellExecuteOpen starts programs detached, with exactly the arguments given and no shell.
#include "platform/os/shell_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::PathExists;
using vemlo::test::ReadWholeFile;
using vemlo::test::TempFolder;

// A program that records, in "record" beside itself: its arguments one a line, then its
// standard input's target, then whether it leads its own session. "done" marks the end.
constexpr char kRecorder[] = R"SH(#!/bin/sh
dir=$(dirname "$0")
{
  for a in "$@"; do printf 'arg:%s\n' "$a"; done
  printf 'stdin:%s\n' "$(readlink /proc/$$/fd/0)"
  set -- $(cut -d')' -f2 /proc/$$/stat)
  if [ "$4" = "$$" ]; then echo session:own; else echo session:shared; fi
} > "$dir/record"
touch "$dir/done"
)SH";

// Waits for the started program to finish its record; the program runs detached, so this is
// the only way to meet it again.
std::string WaitForRecord(const TempFolder& folder) {
  for (int i = 0; i < 6000 && !PathExists(folder / "done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string record;
  ReadWholeFile(folder / "record", record);
  return record;
}

TEST(ShellExecuteOpen, StartsProgramDetachedWithExactlyTheGivenArguments) {
  TempFolder folder;
  folder.Write("recorder", kRecorder, 0755);
  const std::string tricky = "$(touch injected); echo x > injected2 `touch injected3`";
  ASSERT_TRUE(ShellExecuteOpen(folder / "recorder", {"updatenow", tricky, "two words", ""}));
  EXPECT_EQ(WaitForRecord(folder),
            "arg:updatenow\narg:" + tricky + "\narg:two words\narg:\nstdin:/dev/null\nsession:own\n");
  EXPECT_FALSE(PathExists(folder / "injected"));
  EXPECT_FALSE(PathExists(folder / "injected2"));
  EXPECT_FALSE(PathExists(folder / "injected3"));
}

TEST(ShellExecuteOpen, StartsProgramWithoutArgumentsWhenNoneAreGiven) {
  TempFolder folder;
  folder.Write("recorder", kRecorder, 0755);
  ASSERT_TRUE(ShellExecuteOpen(folder / "recorder", {}));
  EXPECT_EQ(WaitForRecord(folder), "stdin:/dev/null\nsession:own\n");
}

TEST(ShellExecuteOpen, StartsNothingForPathsThatNameNothing) {
  TempFolder folder;
  for (const std::string& path : {std::string(), folder / "missing", folder / "missing/x",
                                  std::string("recorder")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ShellExecuteOpen(path, {}));
  }
}

TEST(ShellExecuteOpen, SearchesNoPathForABareName) {
  // "sh" exists in PATH but not in the current folder: a bare name is a path, not a command.
  ASSERT_NE(access("/bin/sh", X_OK), -1);
  TempFolder folder;
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  EXPECT_FALSE(ShellExecuteOpen("sh", {"-c", "touch ran"}));
  EXPECT_FALSE(PathExists(folder / "ran"));
  ASSERT_EQ(chdir("/"), 0);
}

TEST(ShellExecuteOpen, HandsADocumentToXdgOpen) {
  // A file that is not an executable program is opened by /usr/bin/xdg-open (installed by
  // tools/install-deps.sh); it is never run itself.
  ASSERT_EQ(access("/usr/bin/xdg-open", X_OK), 0) << "xdg-utils missing: run tools/install-deps.sh";
  TempFolder folder;
  folder.Write("document", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n", 0644);
  EXPECT_TRUE(ShellExecuteOpen(folder / "document", {"ignored"}));
  EXPECT_FALSE(PathExists(folder / "ran"));
}

}  // namespace
