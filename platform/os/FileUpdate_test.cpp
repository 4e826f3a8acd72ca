#include "platform/os/FileUpdate.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

ino_t Inode(const std::string& Name) {
  struct stat st {};
  return stat(Name.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A save of the same bytes leaves the file as it is (no new file renamed
// over it); other bytes, or no file yet, are written as a replace writes.
TEST(FileUpdate, OnlyOtherBytesAreWritten) {
  TTempDir dir;
  const std::string file = dir / "a.ini";
  ASSERT_TRUE(SysUpdateFileContents(file, "[A]\nx=1\n"));
  EXPECT_EQ(FileContents(file), "[A]\nx=1\n");
  const ino_t first = Inode(file);
  ASSERT_TRUE(SysUpdateFileContents(file, "[A]\nx=1\n"));
  EXPECT_EQ(Inode(file), first);
  ASSERT_TRUE(SysUpdateFileContents(file, "[A]\nx=2\n"));
  EXPECT_EQ(FileContents(file), "[A]\nx=2\n");
  EXPECT_NE(Inode(file), first);
  // A longer file that begins with the bytes is not the same.
  ASSERT_TRUE(SysUpdateFileContents(file, "[A]\n"));
  EXPECT_EQ(FileContents(file), "[A]\n");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"a.ini"});
}

}  // namespace
