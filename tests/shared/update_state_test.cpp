// The update back-off file and the updater lock, as both programs see them.
#include "shared/update_state.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared/state_folder.h"
#include "shared/updater_lock.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::TempFolder;

TEST(UpdateState, RoundTripsEveryOutcome) {
  TempFolder folder;
  for (UpdateOutcome outcome : {UpdateOutcome::Started, UpdateOutcome::Failed,
                                UpdateOutcome::Cancelled, UpdateOutcome::Succeeded}) {
    const UpdateState written{"1.0.0.7", 1765868400, outcome, 3};
    ASSERT_TRUE(WriteUpdateState(folder.Path(), written));
    const UpdateState read = ReadUpdateState(folder.Path());
    EXPECT_EQ(read.strVersion, "1.0.0.7");
    EXPECT_EQ(read.nLastAttempt, 1765868400);
    EXPECT_EQ(read.outcome, outcome);
    EXPECT_EQ(read.nFailures, 3);
  }
}

TEST(UpdateState, BrokenFilesReadAsEmpty) {
  const char* cases[] = {
      "",
      "garbage",
      "version=1.0\nattempt=12\noutcome=exploded\nfailures=1\n",
      "version=1.0\nattempt=-5\noutcome=failed\nfailures=1\n",
      "version=1.0\nattempt=12\noutcome=failed\nfailures=99999999999999999999\n",
      "attempt=12\noutcome=failed\n",
      "version=1.0\nattempt=1",  // cut short: no outcome
  };
  for (const char* text : cases) {
    TempFolder folder;
    folder.Write("update", text, 0600);
    const UpdateState read = ReadUpdateState(folder.Path());
    EXPECT_EQ(read.outcome, UpdateOutcome::None) << text;
    EXPECT_EQ(read.strVersion, "") << text;
  }
}

TEST(UpdaterLock, HeldOnlyWhileTheHolderHasIt) {
  TempFolder folder;
  EXPECT_FALSE(IsUpdaterRunning(folder.Path()));
  CUpdaterLock lock;
  ASSERT_TRUE(lock.Acquire(folder.Path()));
  EXPECT_TRUE(IsUpdaterRunning(folder.Path()));
  CUpdaterLock second;
  EXPECT_FALSE(second.Acquire(folder.Path()));

  // A program started by the holder does not inherit the lock. The pipe's end closes at exec,
  // so reading it to the end waits until the child runs the new program.
  int execed[2];
  ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", "sleep", "5", nullptr);
    _exit(127);
  }
  close(execed[1]);
  char byte;
  while (read(execed[0], &byte, 1) > 0) {
  }
  close(execed[0]);
  lock.Release();
  EXPECT_FALSE(IsUpdaterRunning(folder.Path()));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(UpdaterLock, OtherFoldersAreNotBlocked) {
  TempFolder mine, theirs;
  CUpdaterLock lock;
  ASSERT_TRUE(lock.Acquire(theirs.Path()));
  EXPECT_FALSE(IsUpdaterRunning(mine.Path()));
  EXPECT_FALSE(lock.Acquire(""));
}

}  // namespace
