/*
 * Runs the thin operating-system calls against real files and folders below a temporary directory.
 * Folder creation is checked both by its result and by the number of folder syncs, read as a
 * difference because the counter is shared by the whole test program. Locks are tried through two
 * handles on one file, and time is taken from a manual clock.
 */
#include "foundation/OSFileCalls.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Clock.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

// Counted by the fsync wrapper of CompoundFile_test.cpp: only folders are
// synced by fsync.
extern std::atomic<int32_t> FolderSyncs;

namespace {

// Each folder made is synced into its parent; one that is there is not.
TEST(OSFileCallsTest, ForceDirsSyncsTheParentOfEachFolderItMakes) {
  TTempDir dir;
  const int32_t before = FolderSyncs;
  EXPECT_TRUE(ForceDirs(dir / "a/b/c"));
  // One sync each for the parents of a, b and c.
  EXPECT_EQ(FolderSyncs - before, 3);
  EXPECT_TRUE(ForceDirs(dir / "a/b"));
  EXPECT_EQ(FolderSyncs - before, 3);
}

TEST(OSFileCallsTest, ForceDirsCreatesEveryMissingFolder) {
  TTempDir dir;
  EXPECT_TRUE(ForceDirs(dir / "a\\b/c/"));
  EXPECT_TRUE(DirExists(dir / "a/b/c"));
  EXPECT_TRUE(ForceDirs(dir / "A/B"));  // exists in another case
  EXPECT_TRUE(ForceDirs(dir / "x"));
  EXPECT_TRUE(ForceDirs("/"));
  TFileHandle h = SysOpenFile(dir / "file", TFileAccess::Write, TFileShare::DenyNone, TFileDisposition::CreateNew);
  SysCloseFile(h);
  // A file stands where the folder should be, so neither it nor anything below it can be made.
  EXPECT_FALSE(ForceDirs(dir / "file"));
  EXPECT_FALSE(ForceDirs(dir / "file/sub"));
  EXPECT_FALSE(DirExists(dir / "file"));
}

TEST(OSFileCallsTest, SizeLocksAndEndOfFile) {
  TTempDir dir;
  TFileHandle h1 = SysOpenFile(dir / "t.net", TFileAccess::ReadWrite, TFileShare::DenyNone,
                               TFileDisposition::CreateNew);
  TFileHandle h2 = SysOpenFile(dir / "t.net", TFileAccess::ReadWrite, TFileShare::DenyNone,
                               TFileDisposition::OpenExisting);
  EXPECT_EQ(OSGetFileSize(h1), 0);
  ASSERT_TRUE(OSTruncateFile(h1, 26));
  EXPECT_EQ(OSGetFileSize(h2), 26);

  EXPECT_NE(OSLockFile(h1, 0, 4), 0);
  // The first handle holds bytes 0 to 3 and this asks for 3 and 4, so byte 3 alone causes the
  // refusal.
  EXPECT_EQ(OSLockFile(h2, 3, 5), 0);
  EXPECT_EQ(OSGetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(OSLockFile(h2, 5, 5), 0);  // an empty range locks nothing
  EXPECT_TRUE(OSUnlockFile(h1, 0, 4));
  EXPECT_NE(OSLockFile(h2, 3, 5), 0);

  SysCloseFile(h2);
  SysCloseFile(h1);
  try {
    // The handle is closed by now, and the 6 in the message is the error for an invalid handle.
    OSGetFileSize(h1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Windows cannot determine file size (6).");
  }
  OSSetLastError(ERROR_FILE_EXISTS);
  EXPECT_EQ(OSGetLastError(), ERROR_FILE_EXISTS);
}

TEST(OSFileCallsTest, TicksAndSleepsComeFromTheTimeSource) {
  TManualTimeSource clock;
  SetTimeSource(&clock);
  int64_t start = OSGetTickCount();
  OSSleep(20000);
  EXPECT_EQ(OSGetTickCount() - start, 20000);
  EXPECT_EQ(clock.Slept(), 20000);
  // The clock is a local object, so it must be taken out before it goes out of scope, or later
  // tests would use a dead time source.
  SetTimeSource(nullptr);
}

}  // namespace
