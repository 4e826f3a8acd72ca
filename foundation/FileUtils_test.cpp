/*
 * Runs the file routines on real files, each file test in a temporary folder of its own. Files are
 * prepared and read back through the Sys calls, so a fault in a routine cannot hide itself.
 * Handles held open in inner blocks stand in for other programs, and names in another letter case
 * are expected to reach the same file.
 */
#include "foundation/FileUtils.h"

#include <gtest/gtest.h>

#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

void WriteFile(const std::string& Name, const std::string& Text) {
  TFileHandleOwner h(SysOpenFile(Name, TFileAccess::Write, TFileShare::DenyNone, TFileDisposition::CreateAlways));
  // A failed ASSERT leaves only this helper; the calling test is marked failed but goes on.
  ASSERT_EQ(SysWriteAt(h.Get(), Text.data(), int32_t(Text.size()), 0), int32_t(Text.size()));
}

std::string ReadFile(const std::string& Name) {
  TFileHandleOwner h(SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  // Longer files would be cut at this size; the largest one here has 150000 bytes. A failed read
  // gives an empty text.
  std::string text(200000, '\0');
  int32_t n = SysReadAt(h.Get(), text.data(), int32_t(text.size()), 0);
  text.resize(n < 0 ? 0 : size_t(n));
  return text;
}

TEST(FileUtilsTest, CopyDiskFileReplacesTheTarget) {
  TTempDir dir;
  std::string big(150000, 'q');  // more than one copy chunk
  // This byte lies in the second chunk, 65536 to 131071, so chunks written in the wrong place or
  // repeated would show.
  big[70000] = 'z';
  WriteFile(dir / "src.dat", big);
  WriteFile(dir / "dst.dat", "old contents that are longer than nothing");
  EXPECT_EQ(CopyDiskFile(dir / "SRC.dat", dir / "dst.dat"), 0);
  EXPECT_EQ(ReadFile(dir / "dst.dat"), big);
}

TEST(FileUtilsTest, CopyDiskFileFailsWith101AndKeepsWhatIsInUse) {
  TTempDir dir;
  WriteFile(dir / "src.dat", "abc");
  EXPECT_EQ(CopyDiskFile(dir / "missing.dat", dir / "dst.dat"), 101);
  EXPECT_FALSE(IsPlainFile(dir / "dst.dat"));
  // The source is already open and denies writing, so opening it again as the target is refused
  // before it can be emptied; the next check proves that.
  EXPECT_EQ(CopyDiskFile(dir / "src.dat", dir / "src.dat"), 101);
  EXPECT_EQ(ReadFile(dir / "src.dat"), "abc");

  WriteFile(dir / "dst.dat", "kept");
  {
    // Even a reader that denies nothing blocks the target's exclusive open, so the old contents
    // stay.
    TFileHandleOwner user(
        SysOpenFile(dir / "dst.dat", TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
    EXPECT_EQ(CopyDiskFile(dir / "src.dat", dir / "dst.dat"), 101);
  }
  EXPECT_EQ(ReadFile(dir / "dst.dat"), "kept");
  {
    // Here the source has a writer, and the copy's demand that nobody writes fails although the
    // writer itself would share.
    TFileHandleOwner writer(
        SysOpenFile(dir / "src.dat", TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
    EXPECT_EQ(CopyDiskFile(dir / "src.dat", dir / "dst.dat"), 101);
  }
}

TEST(FileUtilsTest, EraseAndAttributes) {
  TTempDir dir;
  WriteFile(dir / "a.txt", "x");
  EXPECT_TRUE(IsPlainFile(dir / "A.TXT"));
  EXPECT_FALSE(IsPlainFile(dir.Path()));
  EXPECT_EQ(SetShortFileAttr(dir / "a.txt", faReadOnly), 0);
  EXPECT_EQ(SysGetFileAttributes(dir / "a.txt"), faReadOnly);
  EXPECT_EQ(SetShortFileAttr(dir / "missing.txt", 0), -3);
  {
    TFileHandleOwner user(
        SysOpenFile(dir / "a.txt", TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
    // An open handle blocks the erase; once the block has closed it, the same call succeeds.
    EXPECT_EQ(EraseShortFile(dir / "a.txt"), ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(EraseShortFile(dir / "a.txt"), 0);  // read-only is no obstacle
  EXPECT_FALSE(IsPlainFile(dir / "a.txt"));
  EXPECT_EQ(EraseShortFile(dir / "a.txt"), ERROR_FILE_NOT_FOUND);
}

TEST(FileUtilsTest, ProgramFileIsSplitIntoFolderBaseAndExtension) {
  // This is the name of the test program, so renaming that program means changing this line. It
  // has no point, hence the empty extension.
  EXPECT_EQ(ProgramFileBase(), "kdb_foundation_tests");
  EXPECT_EQ(ProgramFileExt(), "");
  ASSERT_FALSE(ProgramFileDir().empty());
  EXPECT_EQ(ProgramFileDir().front(), '/');
  EXPECT_EQ(ProgramFileDir().back(), '/');
  EXPECT_TRUE(IsPlainFile(ProgramFileDir() + ProgramFileBase()));
  // The folder "x" is not created by this test; the name is still expected to resolve.
  EXPECT_EQ(ExpandShortFileName(ProgramFileDir() + "x/../" + ProgramFileBase()),
            ProgramFileDir() + ProgramFileBase());
}

}  // namespace
