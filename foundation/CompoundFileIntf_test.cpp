/*
 * Runs the compound file system against real files in a temporary directory. The fixture creates
 * and opens a fresh container for each test, and its helpers write, read and list files through
 * the public calls. The tests cover paths and searches, handle numbers, error codes, sharing
 * within the process, refusals, locking and flushing. Where a second program is needed, another
 * object with sharing turned off plays it.
 */
#include "foundation/CompoundFileIntf.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/KdbStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

std::string MessageText(const Exception& E) { return WideToUtf8(E.Message()); }

// The letters repeat every 23 bytes and move up one per 8192, so a page read from the wrong place
// shows. Offset 0 holds "a", offset 8192 "f" (8192 % 23 is 4, plus 1 for the page).
std::string Content(int32_t Size) {
  std::string text(size_t(Size), ' ');
  for (int32_t i = 0; i < Size; ++i) text[size_t(i)] = char('a' + i % 23 + i / 8192);
  return text;
}

class CompoundFileIntfTest : public ::testing::Test {
protected:
  void SetUp() override {
    FPath = FDir / "db.kdbd";
    FFs.SetFileName(FPath);
    // The file must exist before Open, and NewCompoundFile does not open it for this object.
    FFs.NewCompoundFile();
    FFs.Open();
    SetTimeSource(&FClock);
  }
  // Runs before the members are destroyed, so the global time source never points at a dead
  // FClock.
  void TearDown() override { SetTimeSource(nullptr); }

  // A failed ASSERT leaves only this helper, not the calling test. The handle is closed because an
  // open one would block later deletes and renames.
  void Write(const std::string& Name, const std::string& Text) {
    const int32_t h = FFs.CreateFile(Name);
    ASSERT_GE(h, 0) << Name;
    ASSERT_EQ(FFs.WriteAt(h, Text.data(), 0, int32_t(Text.size())), int32_t(Text.size()));
    FFs.CloseFile(h);
  }
  // Takes the file system as a parameter so that a test can read through a second object.
  // "<missing>" keeps a failed open apart from an empty file, which gives "".
  std::string Read(TcvFileSystem& Fs, const std::string& Name) {
    const int32_t h = Fs.OpenFile(Name, kReadDenyNone);
    if (h < 0) return "<missing>";
    std::string text(size_t(Fs.GetSize(h)), '\0');
    Fs.ReadAt(h, text.data(), 0, int32_t(text.size()));
    Fs.CloseFile(h);
    return text;
  }
  // The names FindFirst and FindNext give for Pattern.
  std::set<std::string> Find(const std::string& Pattern, int32_t Attr = 0) {
    // A set, because the tests do not depend on the order in which entries are found.
    std::set<std::string> names;
    TcvFindFileRec rec;
    for (bool found = FFs.FindFirst(Pattern, Attr, rec); found; found = FFs.FindNext(rec)) names.insert(rec.Name);
    FFs.FindClose(rec);
    return names;
  }

  // Members are destroyed in reverse order, so FFs closes its container before FDir goes.
  TTempDir FDir;
  std::string FPath;
  // Gives file times a known day; StarPatternsFindEveryNameOfTheirDirectory checks the stamp made
  // from it.
  TManualTimeSource FClock{45000.0, 1};
  TcvCompoundFileIntf FFs;
};

// Follows one file through its life, by way of the base class reference: create, write, read, cut,
// rename, reopen, delete. Then it empties the directories.
TEST_F(CompoundFileIntfTest, FilesAndDirectoriesThroughTheFileSystem) {
  TcvFileSystem& files = FFs;
  EXPECT_EQ(files.GetRootDir(), "\\");
  EXPECT_EQ(files.GetPageSize(), 8192);
  EXPECT_TRUE(files.CreateDir("\\data"));
  EXPECT_TRUE(files.CreateDir("data/sub/"));  // "/" stands for "\"
  // 20000 bytes need three pages of 8192, the last one partly filled.
  const std::string text = Content(20000);
  const int32_t h = files.CreateFile("/data/t.dat");
  ASSERT_GE(h, 32);
  EXPECT_EQ(files.WriteAt(h, text.data(), 0, int32_t(text.size())), int32_t(text.size()));
  EXPECT_EQ(files.GetSize(h), 20000);
  char middle[10];
  // Crosses a page boundary: bytes 8187 to 8191 are the last five of one page, 8192 to 8196 the
  // first five of the next.
  EXPECT_EQ(files.ReadAt(h, middle, 8187, 10), 10);
  EXPECT_EQ(std::string(middle, 10), text.substr(8187, 10));
  // The last byte lies at 19999, so the end begins at 20000, the size itself.
  EXPECT_FALSE(files.IsEof(h, 19999));
  EXPECT_TRUE(files.IsEof(h, 20000));
  files.Truncate(h, 100);
  EXPECT_EQ(files.GetSize(h), 100);
  files.CloseFile(h);
  // Found in another case than it was created with; the directory on the next line exists but does
  // not count as a file.
  EXPECT_TRUE(files.FileExists("\\DATA\\T.DAT"));
  EXPECT_FALSE(files.FileExists("\\data\\sub"));
  EXPECT_FALSE(files.FileExists("\\data\\none"));
  EXPECT_EQ(files.ExpandFileName("t.dat"), "\\t.dat");
  EXPECT_EQ(files.ExpandFileName("data/t.dat"), "data\\t.dat");

  EXPECT_TRUE(files.RenameFile("\\data\\t.dat", "\\data\\u.dat"));
  EXPECT_EQ(Read(files, "\\data\\u.dat"), text.substr(0, 100));
  EXPECT_EQ(Read(files, "\\data\\t.dat"), "<missing>");
  // Closing and opening again shows that the rename and the new size reached the file and were not
  // just held in memory.
  files.Close();
  files.Open();
  EXPECT_EQ(Read(files, "data/u.dat"), text.substr(0, 100));
  EXPECT_TRUE(files.DeleteFile("data\\u.dat"));
  // The subdirectory goes first, since RemoveDir refuses a directory that is not empty.
  EXPECT_TRUE(files.RemoveDir("\\data\\sub\\"));
  EXPECT_TRUE(files.RemoveDir("\\data"));
  EXPECT_EQ(Find("\\*", faDirectory), std::set<std::string>());
  // Freed entries are used again: the root does not grow.
  EXPECT_TRUE(files.CreateDir("\\again"));
  TcvFindFileRec rec;
  ASSERT_TRUE(files.FindFirst("\\", faDirectory, rec));
  EXPECT_EQ(rec.Attr, faDirectory);
  EXPECT_EQ(rec.Size, 109);
  files.FindClose(rec);
  // The same search without faDirectory finds nothing, although the root exists.
  EXPECT_FALSE(files.FindFirst("\\", 0, rec));
}

TEST_F(CompoundFileIntfTest, StarPatternsFindEveryNameOfTheirDirectory) {
  ASSERT_TRUE(FFs.CreateDir("\\data"));
  ASSERT_TRUE(FFs.CreateDir("\\data\\s"));
  Write("\\data\\a.x", "aaa");
  Write("\\data\\b.y", "bb");
  Write("\\data\\c.x", "c");
  // Leaves a freed entry in the directory, which the searches below must pass over.
  Write("\\data\\gone", "");
  ASSERT_TRUE(FFs.DeleteFile("\\data\\gone"));
  // The ".x" after the star has no effect, so "b.y" and the directory "s" are found as well.
  EXPECT_EQ(Find("\\data\\*.x"), (std::set<std::string>{"a.x", "b.y", "c.x", "s"}));
  // The pattern matches in any case, and the name comes back as it was stored.
  EXPECT_EQ(Find("\\data\\B.Y"), std::set<std::string>{"b.y"});
  TcvFindFileRec rec;
  ASSERT_TRUE(FFs.FindFirst("\\data\\a.x", 0, rec));
  EXPECT_EQ(rec.Size, 3);
  EXPECT_EQ(rec.Attr, 0);
  // The high word is a DOS date: 0x566F splits into 43, 3 and 15, which is 1980 + 43, March, 15.
  // The low word 0 is midnight.
  EXPECT_EQ(uint32_t(rec.Time), 0x566F0000u);  // 15 March 2023, the test clock's day
  FFs.FindClose(rec);
  EXPECT_FALSE(FFs.FindFirst("\\data\\none", 0, rec));
  // An absent name is no error, unlike the missing directory searched next.
  EXPECT_EQ(FFs.GetLastError(), 0);
  EXPECT_FALSE(FFs.FindFirst("\\nodir\\*", 0, rec));
  EXPECT_EQ(FFs.GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(FFs.FindNext(rec));  // a record of no search
}

// Opens one file several times and checks that a closed handle stays dead while the others go on
// working.
TEST_F(CompoundFileIntfTest, HandlesStartAt32AndAreNeverReused) {
  const int32_t first = FFs.CreateFile("a");
  const int32_t second = FFs.OpenFile("a", kReadDenyNone);
  EXPECT_EQ(first, 32);
  EXPECT_EQ(second, 33);
  FFs.CloseFile(first);
  // The closed 32 is not given out again; the next free number is 34.
  EXPECT_EQ(FFs.OpenFile("A", kReadDenyNone), 34);
  char buffer[4];
  EXPECT_EQ(FFs.ReadAt(first, buffer, 0, 4), -1);
  EXPECT_EQ(FFs.GetLastError(), ERROR_INVALID_HANDLE);
  // The call before returned the code and cleared it.
  EXPECT_EQ(FFs.GetLastError(), 0);
  EXPECT_EQ(FFs.GetSize(99), -1);
  EXPECT_EQ(FFs.GetLastError(), ERROR_INVALID_HANDLE);
  // 5 lies below the first handle, and a bad handle counts as being at the end.
  EXPECT_TRUE(FFs.IsEof(5, 0));
  EXPECT_EQ(FFs.GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(FFs.Lock(first, false, 0, 1), -1);
  // Closing a handle twice does not raise; it only sets the last error.
  FFs.CloseFile(first);
  EXPECT_EQ(FFs.GetLastError(), ERROR_INVALID_HANDLE);
  // The file is empty, so position 0 is already its end: 0 bytes and no error.
  EXPECT_EQ(FFs.ReadAt(second, buffer, 0, 4), 0);
  EXPECT_EQ(FFs.GetLastError(), 0);
  // Open modes are not enforced inside a container: exclusive opens share.
  constexpr uint8_t kReadWriteExclusive = 0x12;
  EXPECT_EQ(FFs.OpenFile("a", kReadWriteExclusive), 35);
  EXPECT_EQ(FFs.OpenFile("a", kReadWriteExclusive), 36);
}

// Each row holds a call that must fail and the code it must leave. The rows run in turn on the
// same container, so each relies on the earlier ones having changed nothing.
TEST_F(CompoundFileIntfTest, LastErrorsComeWhereTheyBelong) {
  ASSERT_TRUE(FFs.CreateDir("\\data"));
  ASSERT_TRUE(FFs.CreateDir("\\data\\full"));
  Write("\\data\\full\\inside", "x");
  Write("\\data\\g", "g");
  // Stays open through the whole table, because the sharing violation rows need a file in use.
  const int32_t open = FFs.CreateFile("\\data\\f");
  ASSERT_GE(open, 0);
  TcvFindFileRec rec;
  struct Case {
    const char* Name;
    // Returns true when the call failed as wanted, whether it reports that by a negative handle or
    // by false.
    std::function<bool()> Fails;
    int32_t Error;
  } cases[] = {
      {"create in a missing folder", [&] { return FFs.CreateFile("\\nodir\\x") < 0; }, ERROR_PATH_NOT_FOUND},
      {"create over an open file", [&] { return FFs.CreateFile("\\data\\f") < 0; }, ERROR_SHARING_VIOLATION},
      {"create over a directory", [&] { return FFs.CreateFile("\\data") < 0; }, ERROR_ACCESS_DENIED},
      {"create without a name", [&] { return FFs.CreateFile("\\data\\") < 0; }, ERROR_INVALID_NAME},
      {"open a missing file", [&] { return FFs.OpenFile("\\data\\none", 0) < 0; }, ERROR_FILE_NOT_FOUND},
      {"open a directory", [&] { return FFs.OpenFile("\\data", 0) < 0; }, ERROR_FILE_NOT_FOUND},
      {"open in a missing folder", [&] { return FFs.OpenFile("\\nodir\\x", 0) < 0; }, ERROR_FILE_NOT_FOUND},
      {"make an existing directory", [&] { return !FFs.CreateDir("\\DATA"); }, ERROR_ALREADY_EXISTS},
      {"make a directory over a file", [&] { return !FFs.CreateDir("\\data\\g"); }, ERROR_ALREADY_EXISTS},
      {"make a directory in a missing folder", [&] { return !FFs.CreateDir("\\nodir\\x"); }, ERROR_PATH_NOT_FOUND},
      {"remove a missing directory", [&] { return !FFs.RemoveDir("\\none"); }, ERROR_FILE_NOT_FOUND},
      {"remove a full directory", [&] { return !FFs.RemoveDir("\\data\\full"); }, ERROR_FILE_NOT_FOUND},
      {"remove the root", [&] { return !FFs.RemoveDir("\\"); }, ERROR_FILE_NOT_FOUND},
      {"remove a file as a directory", [&] { return !FFs.RemoveDir("\\data\\g"); }, ERROR_FILE_NOT_FOUND},
      {"delete a missing file", [&] { return !FFs.DeleteFile("\\data\\none"); }, ERROR_FILE_NOT_FOUND},
      {"delete an open file", [&] { return !FFs.DeleteFile("\\data\\f"); }, ERROR_SHARING_VIOLATION},
      {"delete a directory", [&] { return !FFs.DeleteFile("\\data\\full"); }, ERROR_ACCESS_DENIED},
      {"rename into another folder", [&] { return !FFs.RenameFile("\\data\\g", "\\data\\full\\g"); }, 1},
      {"rename a missing file", [&] { return !FFs.RenameFile("\\data\\none", "\\data\\n2"); }, ERROR_FILE_NOT_FOUND},
      {"rename an open file", [&] { return !FFs.RenameFile("\\data\\f", "\\data\\f2"); }, ERROR_SHARING_VIOLATION},
      {"rename onto a taken name", [&] { return !FFs.RenameFile("\\data\\g", "\\data\\F"); }, ERROR_ALREADY_EXISTS},
      {"rename onto a directory", [&] { return !FFs.RenameFile("\\data\\g", "\\data\\Full"); }, ERROR_ALREADY_EXISTS},
      {"search a missing folder", [&] { return !FFs.FindFirst("\\nodir\\*", 0, rec); }, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.Fails()) << c.Name;
    EXPECT_EQ(FFs.GetLastError(), c.Error) << c.Name;
    // A second query gives 0, so no code can leak from one row into the next.
    EXPECT_EQ(FFs.GetLastError(), 0) << c.Name;
  }
  // Nothing was renamed onto the taken names; a change of case is allowed.
  EXPECT_EQ(Find("\\data\\*"), (std::set<std::string>{"f", "full", "g"}));
  // The name taken in another case is the file's own, so it does not count as a clash.
  EXPECT_TRUE(FFs.RenameFile("\\data\\g", "\\data\\G"));
  EXPECT_EQ(FFs.GetLastError(), 0);
  EXPECT_EQ(Read(FFs, "\\data\\g"), "g");
  FFs.CloseFile(open);
}

// Two objects that name one file must get the same container, see each other's data at once and
// keep it alive until both have closed.
TEST_F(CompoundFileIntfTest, ObjectsOfOneProcessShareTheirContainer) {
  // The fixture's object would otherwise hold the container already, and the client numbers and
  // counts below would be off.
  FFs.Close();
  TcvCompoundFileIntf a, b;
  a.SetFileName(FPath);
  std::string upper = FPath;
  // Only the file name after the last "/" is put in upper case; the folders keep theirs.
  for (size_t i = upper.rfind('/'); i < upper.size(); ++i) upper[i] = char(toupper(upper[i]));
  b.SetFileName(upper);
  a.Open();
  b.Open();
  EXPECT_EQ(a.Container(), b.Container());
  EXPECT_EQ(a.Client(), 1);
  EXPECT_EQ(b.Client(), 2);
  EXPECT_EQ(OpenCompoundFileCount(), 1);
  const int32_t h = a.CreateFile("shared");
  ASSERT_EQ(a.WriteAt(h, "seen", 0, 4), 4);
  EXPECT_EQ(Read(b, "shared"), "seen");  // the same pages, no commit needed
  EXPECT_FALSE(b.DeleteFile("shared"));  // a's handle keeps it
  EXPECT_EQ(b.GetLastError(), ERROR_SHARING_VIOLATION);
  // Also releases the handle h, which was never closed by itself. The container was opened by a,
  // yet it stays for b.
  a.Close();
  EXPECT_EQ(OpenCompoundFileCount(), 1);
  EXPECT_EQ(Read(b, "shared"), "seen");
  b.Close();
  EXPECT_EQ(OpenCompoundFileCount(), 0);
}

// A wrong state raises an exception and does not merely set the last error; the tests compare the
// message text as well.
TEST_F(CompoundFileIntfTest, ClosedAndReadOnlyFileSystemsRefuse) {
  Write("x", "text");
  FFs.Close();
  try {
    FFs.CreateFile("y");
    // Reached only when the call above did not raise.
    ADD_FAILURE() << "created while closed";
  } catch (const EInOutError& e) {
    EXPECT_EQ(MessageText(e), "Compound file \"" + FPath + "\" not open.");
  }
  // Set while closed, because the container takes over the flag when it is opened.
  FFs.SetReadOnly(true);
  FFs.Open();
  EXPECT_EQ(Read(FFs, "x"), "text");
  try {
    FFs.CreateDir("y");
    ADD_FAILURE() << "created while read-only";
  } catch (const EInOutError& e) {
    EXPECT_EQ(MessageText(e), "Compound file \"" + FPath + "\" not open for writing.");
  }
  // Opening for reading still works, so the next two calls are refused for writing and not for a
  // bad handle.
  const int32_t h = FFs.OpenFile("x", kReadDenyNone);
  EXPECT_THROW(FFs.WriteAt(h, "z", 0, 1), EInOutError);
  EXPECT_THROW(FFs.Lock(h, true, 0, 1), EInOutError);
}

// Holds a write bracket by hand and shows that a second container on the file is shut out until it
// has ended.
TEST_F(CompoundFileIntfTest, LockHoldsTheContainerUntilUnlock) {
  const int32_t h = FFs.CreateFile("x");
  ASSERT_EQ(FFs.Lock(h, true, 0, 1), 1);
  ASSERT_EQ(FFs.Lock(h, false, 0, 1), 1);  // nested
  // Another handle on the file stands for another program.
  TcvCompoundFileIntf other;
  other.SetFileName(FPath);
  // With sharing on, other would join the container of FFs and never meet its file lock.
  other.SetShareContainers(false);
  EXPECT_THROW(other.Open(), EInOutError);  // "Cannot lock file"
  // The inner read bracket ends before the write bracket around it.
  EXPECT_EQ(FFs.Unlock(h, false, 0, 1), 0);
  EXPECT_EQ(FFs.Unlock(h, true, 0, 1), 0);
  // One Unlock more than there were Locks: the container raises, since no write bracket is left to
  // end.
  EXPECT_THROW(FFs.Unlock(h, true, 0, 1), EcvCompoundFileError);
  FFs.CloseFile(h);
  // Goes back to the real clock, so that waiting in the loop below takes real time.
  SetTimeSource(nullptr);
  // Once the flush thread has given the file back.
  for (int tries = 1;; ++tries) {
    try {
      other.Open();
      break;
    } catch (const EInOutError&) {
      // Nine failures are tolerated; the tenth is passed on and fails the test.
      if (tries == 10) throw;
    }
  }
  // An empty text and not "<missing>": the second container sees the file that FFs created.
  EXPECT_EQ(Read(other, "x"), "");
}

// Looks for the written bytes in the file on disk, past the container, after one FlushFile.
TEST_F(CompoundFileIntfTest, FlushFileCommitsTheContainerToItsFile) {
  const std::string entry = "journal entry 0123456789";
  const int32_t h = FFs.CreateFile("\\t.tra");
  ASSERT_GE(h, 0);
  ASSERT_EQ(FFs.WriteAt(h, entry.data(), 0, int32_t(entry.size())), int32_t(entry.size()));
  ASSERT_TRUE(FFs.FlushFile(h));
  EXPECT_EQ(FFs.GetLastError(), 0);
  // The pages past page 0 (whose lock bytes this process holds) now carry
  // the entry, whatever the flush thread did meanwhile.
  TFileHandleOwner raw(SysOpenFile(FPath, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  ASSERT_TRUE(raw.IsValid());
  int64_t size = 0;
  ASSERT_TRUE(SysGetFileSize(raw.Get(), size));
  // Without a second page the string below would be empty and the search would prove nothing.
  ASSERT_GT(size, int64_t(CompoundPageSize));
  std::string pages(size_t(size - CompoundPageSize), '\0');
  // Starts at the second page, so the read stays clear of the locked bytes in the first.
  ASSERT_EQ(SysReadAt(raw.Get(), pages.data(), int32_t(pages.size()), CompoundPageSize), int32_t(pages.size()));
  EXPECT_NE(pages.find(entry), std::string::npos);
  // Nothing written since: nothing to do.
  EXPECT_TRUE(FFs.FlushFile(h));
  FFs.CloseFile(h);
  // The handle is checked before the question whether there is anything to commit, so a closed one
  // fails even now.
  EXPECT_FALSE(FFs.FlushFile(h));
  EXPECT_EQ(FFs.GetLastError(), ERROR_INVALID_HANDLE);
}

// Drives the container through the stream class, whose calls answer 0 for success where the file
// system gives handles and byte counts.
TEST_F(CompoundFileIntfTest, EngineStreamsWorkInsideTheContainer) {
  TcvFileSystemStream stream(FFs);
  ASSERT_EQ(stream.CreateFile("\\journal.tra", 0x12), 0);
  ASSERT_EQ(stream.Write(5, "entry", 0, false), 0);
  EXPECT_EQ(stream.GetSize(), 5);
  EXPECT_EQ(stream.Lock(), 1);
  char text[5];
  // Reads while the stream's own lock is held; a bracket of the same client does not shut itself
  // out.
  EXPECT_EQ(stream.Read(5, text, 0, false), 0);
  EXPECT_EQ(std::string(text, 5), "entry");
  stream.Unlock();
  EXPECT_EQ(stream.Truncate(2), 0);
  EXPECT_EQ(stream.GetSize(), 2);
  EXPECT_EQ(stream.Flush(), 0);
  EXPECT_EQ(stream.Close(), 0);
  // Comes after Close, because a file with an open handle cannot be deleted.
  EXPECT_EQ(stream.Delete(), 0);
  EXPECT_FALSE(FFs.FileExists("\\journal.tra"));
}

}  // namespace
