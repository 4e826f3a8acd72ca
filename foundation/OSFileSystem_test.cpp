/*
 * Exercises the file system class on real files below a temporary root, with the Windows behaviour
 * its callers expect: share modes, range locks, last-error codes and names matched in any case.
 * Most tests build their files with the fixture's helper and then open one or two handles to see
 * how these affect each other. One test uses a second process for locks, and the last one counts
 * searches to show when a file is found without one.
 */
#include "foundation/OSFileSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/OSFileCalls.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// The low half of the mode byte is the access, read-write in both constants; the high half is the
// sharing, and only that differs.
constexpr uint8_t kReadWriteDenyNone = 0x42;
constexpr uint8_t kReadWriteDenyWrite = 0x22;

// Every test gets a fresh folder as its root, so names can be reused from test to test.
class OSFileSystemTest : public ::testing::Test {
protected:
  void SetUp() override { FFileSystem.SetRootDir(FDir.Path()); }

  // A file of Size bytes 0, 1, 2, ... below the root.
  void MakeFile(const std::string& Name, int32_t Size) {
    int32_t h = FFileSystem.CreateFile(Name);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(Size));
    // Each byte tells its own position, modulo 256, so a read can be checked for where it came
    // from.
    for (int32_t i = 0; i < Size; ++i) bytes[size_t(i)] = uint8_t(i);
    ASSERT_EQ(FFileSystem.WriteAt(h, bytes.data(), 0, Size), Size);
    // CreateFile shares with nobody; left open, the handle would block every later open in the
    // test.
    FFileSystem.CloseFile(h);
  }

  TTempDir FDir;
  TcvOSFileSystem FFileSystem;
};

TEST(OSFileSystemPathTest, NamesResolveAgainstTheRoot) {
  struct TCase {
    const char* Root;
    const char* Name;
    const char* Path;
  };
  // Without a root even "../" stays untouched. With one, relative names are resolved and their
  // backslashes turned into slashes, while a name that is already a full path comes back as given,
  // backslashes included.
  const TCase cases[] = {
      {"", "t.dat", "t.dat"},
      {"", "../t.dat", "../t.dat"},
      {"/db/sub", "t.dat", "/db/sub/t.dat"},
      {"/db/sub/", "t.dat", "/db/sub/t.dat"},
      {"/db/sub", "../x.dat", "/db/x.dat"},
      {"/db/sub", "..\\x.dat", "/db/x.dat"},
      {"/db/sub", ".\\x.dat", "/db/sub/x.dat"},
      {"/db/sub", "/other/y.dat", "/other/y.dat"},
      {"/db/sub", "\\other\\y.dat", "\\other\\y.dat"},
  };
  for (const TCase& c : cases) {
    TcvOSFileSystem fs;
    fs.SetRootDir(c.Root);
    EXPECT_EQ(fs.MakePath(c.Name), c.Path) << c.Root << " + " << c.Name;
    // The root is returned as it was set, with a trailing slash if it had one.
    EXPECT_EQ(fs.GetRootDir(), c.Root);
  }
}

TEST_F(OSFileSystemTest, FixedAnswers) {
  EXPECT_EQ(FFileSystem.GetPageSize(), 8192);
  // The page size is fixed, so setting it is accepted and has no effect.
  FFileSystem.SetPageSize(4096);
  EXPECT_EQ(FFileSystem.GetPageSize(), 8192);
  FFileSystem.SetLastError(ERROR_FILE_EXISTS);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_FILE_EXISTS);  // reading keeps it
  // The root plays no part in expanding.
  EXPECT_EQ(FFileSystem.ExpandFileName("/x/./y/../t.dat"), "/x/t.dat");
}

TEST_F(OSFileSystemTest, CreateFileEmptiesAndHoldsTheFileAlone) {
  MakeFile("t.dat", 100);
  int32_t h = FFileSystem.CreateFile("t.dat");
  ASSERT_GE(h, 0);
  EXPECT_EQ(FFileSystem.GetSize(h), 0);
  // Even a reader that allows others everything is refused, because the creating handle denies all
  // sharing.
  EXPECT_EQ(FFileSystem.OpenFile("t.dat", kReadDenyNone), -1);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(FFileSystem.WriteAt(h, "abc", 0, 3), 3);
  char back[3];
  EXPECT_EQ(FFileSystem.ReadAt(h, back, 0, 3), 3);
  FFileSystem.CloseFile(h);

  EXPECT_EQ(FFileSystem.CreateFile("missing/t.dat"), -1);
  // A missing folder is reported differently from a missing file, which gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(OSFileSystemTest, CreateNewFileMakesOnlyFilesThatAreNotThere) {
  // The operating system's way and the base's (FileExists, then CreateFile)
  // answer alike.
  for (const bool base : {false, true}) {
    SCOPED_TRACE(base ? "base" : "operating system");
    auto create = [&](const std::string& Name) {
      // The qualified call skips the override and runs the base class's own version on the same
      // object.
      return base ? FFileSystem.TcvFileSystem::CreateNewFile(Name) : FFileSystem.CreateNewFile(Name);
    };
    MakeFile("old.dat", 100);
    // Taken in any case, as names are; the file keeps its bytes.
    for (const char* name : {"old.dat", "OLD.DAT"}) {
      EXPECT_EQ(create(name), -1) << name;
      EXPECT_EQ(FFileSystem.GetLastError(), ERROR_FILE_EXISTS) << name;
    }
    int32_t h = FFileSystem.OpenFile("old.dat", kReadDenyNone);
    ASSERT_GE(h, 0);
    // The refused attempts must not have emptied the file on the way.
    EXPECT_EQ(FFileSystem.GetSize(h), 100);
    FFileSystem.CloseFile(h);

    h = create("new.dat");
    ASSERT_GE(h, 0);
    EXPECT_EQ(FFileSystem.GetSize(h), 0);
    EXPECT_EQ(FFileSystem.OpenFile("new.dat", kReadDenyNone), -1);
    EXPECT_EQ(FFileSystem.GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(FFileSystem.WriteAt(h, "abc", 0, 3), 3);
    FFileSystem.CloseFile(h);
    // Clears the name for the second round. The old file needs no such care, as MakeFile empties
    // and refills it.
    EXPECT_TRUE(FFileSystem.DeleteFile("new.dat"));
  }
}

TEST_F(OSFileSystemTest, OpenFileFollowsTheModeByte) {
  MakeFile("t.dat", 10);
  int32_t reader = FFileSystem.OpenFile("T.DAT", kReadDenyNone);  // any case
  ASSERT_GE(reader, 0);
  // The handle was opened for reading only, so sharing plays no part in this refusal.
  EXPECT_EQ(FFileSystem.WriteAt(reader, "x", 0, 1), -1);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_ACCESS_DENIED);
  // A writer denying writes cannot join a reader that allows them ...
  int32_t writer = FFileSystem.OpenFile("t.dat", kReadWriteDenyWrite);
  // The open reader has no write access, so denying writes conflicts with nothing it holds.
  EXPECT_GE(writer, 0);
  // ... and then no second writer can join.
  EXPECT_EQ(FFileSystem.OpenFile("t.dat", kReadWriteDenyNone), -1);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_SHARING_VIOLATION);
  FFileSystem.CloseFile(writer);
  FFileSystem.CloseFile(reader);

  EXPECT_EQ(FFileSystem.OpenFile("t.dat", 0x03), -1);  // no such access
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(FFileSystem.OpenFile("none.dat", kReadDenyNone), -1);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_FILE_NOT_FOUND);
  // A name with backslashes below the root.
  ASSERT_TRUE(FFileSystem.CreateDir("sub"));
  MakeFile("sub/u.dat", 1);
  int32_t h = FFileSystem.OpenFile("sub\\u.dat", kReadDenyNone);
  EXPECT_GE(h, 0);
  FFileSystem.CloseFile(h);
}

TEST_F(OSFileSystemTest, ReadsAndWritesAtPositions) {
  MakeFile("t.dat", 100);
  int32_t h = FFileSystem.OpenFile("t.dat", kReadWriteDenyNone);
  ASSERT_GE(h, 0);
  uint8_t buffer[20] = {};
  // Only bytes 90 to 99 are left of the 100, so ten of the twenty asked for arrive.
  EXPECT_EQ(FFileSystem.ReadAt(h, buffer, 90, 20), 10);  // short at the end
  EXPECT_EQ(buffer[0], 90);
  EXPECT_EQ(FFileSystem.ReadAt(h, buffer, 200, 20), 0);

  // A negative position moves nothing and gives 0, not -1.
  buffer[0] = 0xEE;
  // Puts a different code in place first, so that the check below proves the refused read sets its
  // own.
  FFileSystem.SetLastError(ERROR_LOCK_VIOLATION);
  EXPECT_EQ(FFileSystem.ReadAt(h, buffer, -1, 20), 0);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(FFileSystem.WriteAt(h, buffer, -5, 20), 0);
  const std::span<const uint8_t> pieces[] = {std::span<const uint8_t>(buffer, 20)};
  // The gathering write has a position test of its own and must answer like the plain one.
  EXPECT_EQ(FFileSystem.WriteGatherAt(h, pieces, -5), 0);
  EXPECT_EQ(FFileSystem.GetSize(h), 100);

  // Writing past the end extends the file: 150 + 3 makes 153, although it held only 100 bytes.
  EXPECT_EQ(FFileSystem.WriteAt(h, "xyz", 150, 3), 3);
  EXPECT_EQ(FFileSystem.GetSize(h), 153);
  EXPECT_FALSE(FFileSystem.IsEof(h, 152));
  EXPECT_TRUE(FFileSystem.IsEof(h, 153));
  FFileSystem.CloseFile(h);
  EXPECT_TRUE(FFileSystem.IsEof(h, 0));  // size unknown
  EXPECT_EQ(FFileSystem.ReadAt(h, buffer, 0, 1), -1);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(OSFileSystemTest, TruncateOnlyShrinks) {
  MakeFile("t.dat", 100);
  int32_t h = FFileSystem.OpenFile("t.dat", kReadWriteDenyNone);
  FFileSystem.Truncate(h, 200);
  EXPECT_EQ(FFileSystem.GetSize(h), 100);
  FFileSystem.Truncate(h, 100);
  EXPECT_EQ(FFileSystem.GetSize(h), 100);
  FFileSystem.Truncate(h, 40);
  EXPECT_EQ(FFileSystem.GetSize(h), 40);
  FFileSystem.CloseFile(h);

  // The end of a file opened for reading cannot be moved; nor to a negative size.
  int32_t reader = FFileSystem.OpenFile("t.dat", kReadDenyNone);
  // Both sizes are below the current 40, so neither is passed over as a request that changes
  // nothing.
  for (int64_t size : {int64_t(10), int64_t(-1)}) {
    try {
      FFileSystem.Truncate(reader, size);
      ADD_FAILURE() << "no exception for " << size;
    } catch (const EInOutError& e) {
      EXPECT_STREQ(e.what(), "Cannot set end of of file");
    }
  }
  EXPECT_EQ(FFileSystem.GetSize(reader), 40);
  FFileSystem.CloseFile(reader);
  try {
    // The handle is closed, so its size cannot be found; that raises here, whereas IsEof answers
    // true.
    FFileSystem.GetSize(reader);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Windows cannot determine file size (6).");
  }
}

TEST_F(OSFileSystemTest, FlushFileBringsAnOpenFileToTheDisk) {
  MakeFile("t.dat", 10);
  int32_t h = FFileSystem.OpenFile("t.dat", kReadWriteDenyNone);
  EXPECT_TRUE(FFileSystem.FlushFile(h));
  FFileSystem.CloseFile(h);
  EXPECT_FALSE(FFileSystem.FlushFile(h));
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(OSFileSystemTest, FlushDirOfFlushesTheFolderOfTheName) {
  MakeFile("t.dat", 10);
  EXPECT_TRUE(FFileSystem.FlushDirOf("t.dat"));
  // Only the folder part of the name matters, so the file itself need not exist.
  EXPECT_TRUE(FFileSystem.FlushDirOf("new.dat"));  // a name not there yet
  EXPECT_FALSE(FFileSystem.FlushDirOf("missing/t.dat"));
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_FILE_NOT_FOUND);
  // Here the folder part names a file, which gives another error than a folder that is missing.
  EXPECT_FALSE(FFileSystem.FlushDirOf("t.dat/x"));
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_DIRECTORY);
}

TEST_F(OSFileSystemTest, LocksAreExclusiveAndUseTheLow32Bits) {
  MakeFile("t.dat", 64);
  int32_t h1 = FFileSystem.OpenFile("t.dat", kReadWriteDenyNone);
  int32_t h2 = FFileSystem.OpenFile("t.dat", kReadWriteDenyNone);
  uint8_t byte;

  // A shared ("read") request still locks exclusively: h2 cannot read.
  EXPECT_EQ(FFileSystem.Lock(h1, false, 10, 20), 1);
  // The first handle holds bytes 10 to 19, and 19 is the one byte the two ranges share.
  EXPECT_EQ(FFileSystem.Lock(h2, false, 19, 21), 0);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(FFileSystem.ReadAt(h2, &byte, 10, 1), -1);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(FFileSystem.Lock(h2, true, 20, 21), 1);  // To is not locked
  EXPECT_EQ(FFileSystem.Unlock(h1, false, 10, 20), 1);
  EXPECT_EQ(FFileSystem.ReadAt(h2, &byte, 10, 1), 1);
  // The range was released two lines above, so a second release finds nothing to undo.
  EXPECT_EQ(FFileSystem.Unlock(h1, false, 10, 20), 0);  // no longer held
  EXPECT_EQ(FFileSystem.Unlock(h2, true, 20, 21), 1);

  // Above 4 GB only the low 32 bits of both ends count.
  const int64_t high = int64_t(1) << 32;
  EXPECT_EQ(FFileSystem.Lock(h1, true, high + 16, high + 24), 1);
  // The lock above is reduced to bytes 16 to 23, so byte 20 is taken although the request was made
  // beyond 4 GB.
  EXPECT_EQ(FFileSystem.Lock(h2, true, 20, 21), 0);
  EXPECT_EQ(FFileSystem.ReadAt(h2, &byte, 16, 1), -1);
  EXPECT_EQ(FFileSystem.ReadAt(h2, &byte, 24, 1), 1);
  // The distance is 3 * 2^32 + 8, whose low 32 bits are 8; with start 16 that is the range locked
  // before.
  EXPECT_EQ(FFileSystem.Unlock(h1, true, 16, 3 * high + 24), 1);  // the same low range
  EXPECT_EQ(FFileSystem.ReadAt(h2, &byte, 16, 1), 1);
  EXPECT_EQ(FFileSystem.Lock(h1, true, 5, 5), 0);  // nothing to lock

  FFileSystem.CloseFile(h2);
  FFileSystem.CloseFile(h1);
}

TEST_F(OSFileSystemTest, LocksHoldAgainstAnotherProcess) {
  MakeFile("t.dat", 64);
  const std::string root = FDir.Path();
  // The child opens the file through its own object and handle. The messages keep both sides in
  // step: each waits for the other's word before it touches the lock again.
  TChildProcess child([&](TChildProcess& self) {
    TcvOSFileSystem fs;
    fs.SetRootDir(root);
    int32_t h = fs.OpenFile("t.dat", kReadWriteDenyNone);
    self.Send(h >= 0 && fs.Lock(h, true, 0, 4) == 1 ? "locked" : "failed");
    // The lock stays until the parent has seen its own request refused.
    self.Receive();
    self.Send(fs.Unlock(h, true, 0, 4) == 1 ? "unlocked" : "failed");
    // The file stays open until the parent has the lock, which proves that unlocking, and not
    // closing, freed the range.
    self.Receive();
    fs.CloseFile(h);
    return 0;
  });
  ASSERT_EQ(child.Receive(), "locked");
  int32_t h = FFileSystem.OpenFile("t.dat", kReadWriteDenyNone);
  // The child holds bytes 0 to 3, so byte 3 is refused.
  EXPECT_EQ(FFileSystem.Lock(h, true, 3, 4), 0);
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_LOCK_VIOLATION);
  child.Send("unlock");
  ASSERT_EQ(child.Receive(), "unlocked");
  EXPECT_EQ(FFileSystem.Lock(h, true, 3, 4), 1);
  child.Send("end");
  EXPECT_EQ(child.Wait(), 0);
  FFileSystem.CloseFile(h);
}

TEST_F(OSFileSystemTest, DirectoriesSearchesAndNames) {
  EXPECT_TRUE(FFileSystem.CreateDir("data"));
  EXPECT_FALSE(FFileSystem.CreateDir("data"));
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_ALREADY_EXISTS);
  MakeFile("data/b.dat", 5);
  MakeFile("data/a.dat", 3);
  MakeFile("data/c.ind", 1);
  ASSERT_TRUE(FFileSystem.CreateDir("data/x.dat"));  // a folder named like a file

  TcvFindFileRec rec;
  std::vector<std::string> found;
  // With an Attr of 0 the folder x.dat is left out even though its name fits the pattern.
  for (bool more = FFileSystem.FindFirst("data/*.dat", 0, rec); more; more = FFileSystem.FindNext(rec))
    found.push_back(rec.Name + ":" + std::to_string(rec.Size));
  FFileSystem.FindClose(rec);
  // b.dat was made first, yet a.dat is expected first: the entries come in order of name.
  EXPECT_EQ(found, (std::vector<std::string>{"a.dat:3", "b.dat:5"}));
  // Folder and file match in another case and with a backslash; the directory attribute now lets
  // the folder in.
  ASSERT_TRUE(FFileSystem.FindFirst("DATA\\x.*", faDirectory, rec));
  EXPECT_EQ(rec.Name, "x.dat");
  EXPECT_EQ(rec.Attr & faDirectory, faDirectory);
  FFileSystem.FindClose(rec);
  // The search has been closed, so there is nothing left to step through.
  EXPECT_FALSE(FFileSystem.FindNext(rec));
  EXPECT_FALSE(FFileSystem.FindFirst("data/*.blb", faDirectory, rec));
  FFileSystem.FindClose(rec);

  EXPECT_TRUE(FFileSystem.FileExists("data/a.dat"));
  EXPECT_FALSE(FFileSystem.FileExists("data/x.dat"));  // a directory
  EXPECT_FALSE(FFileSystem.FileExists("data"));
  EXPECT_FALSE(FFileSystem.FileExists("data/none.dat"));
  EXPECT_FALSE(FFileSystem.FileExists("none/a.dat"));

  // Moving into another folder; a file in use stays.
  EXPECT_TRUE(FFileSystem.RenameFile("data/a.dat", "moved.dat"));
  EXPECT_TRUE(FFileSystem.FileExists("moved.dat"));
  int32_t h = FFileSystem.OpenFile("moved.dat", kReadDenyNone);
  // An open handle blocks deletion even though it was opened to allow others everything.
  EXPECT_FALSE(FFileSystem.DeleteFile("moved.dat"));
  EXPECT_EQ(FFileSystem.GetLastError(), ERROR_SHARING_VIOLATION);
  FFileSystem.CloseFile(h);
  EXPECT_TRUE(FFileSystem.DeleteFile("moved.dat"));
  EXPECT_FALSE(FFileSystem.DeleteFile("moved.dat"));

  // Still holds b.dat, c.ind and the folder x.dat.
  EXPECT_FALSE(FFileSystem.RemoveDir("data"));  // not empty
  EXPECT_TRUE(FFileSystem.RemoveDir("data/x.dat"));
  EXPECT_FALSE(FFileSystem.RemoveDir("data/x.dat"));
}

// Counts the searches; FileExists answers as the search answers.
class TCountedSearch : public TcvOSFileSystem {
public:
  bool FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec) override {
    // FileExists falls back on the virtual FindFirst, so this count tells whether the short way
    // was enough.
    ++Searches;
    return TcvOSFileSystem::FindFirst(Pattern, Attr, Rec);
  }
  // What a search alone answers.
  bool Searched(const std::string& Name) {
    TcvFindFileRec rec;
    // The qualified call goes past the counter. Directories are filtered out again, so only files
    // count as found.
    const bool found = TcvOSFileSystem::FindFirst(Name, 0, rec) && (rec.Attr & faDirectory) == 0;
    FindClose(rec);
    return found;
  }
  int Searches = 0;
};

TEST_F(OSFileSystemTest, AFileFoundAsNamedNeedsNoSearch) {
  ASSERT_TRUE(FFileSystem.CreateDir("Daten"));
  ASSERT_TRUE(FFileSystem.CreateDir("Daten/Ordner.dat"));
  MakeFile("Daten/Kunde.dat", 1);
  // The literal is split because a hex escape takes in every hex digit that follows, and the e of
  // the ending is one.
  MakeFile("Daten/Gr\xF6\xDF" "e.dat", 1);  // Windows-1252 name, UTF-8 on disk
  // Three links: one to a file, one to a folder and one to nothing. Only the first may count as an
  // existing file.
  ASSERT_EQ(symlink((FDir.Path() + "/Daten/Kunde.dat").c_str(), (FDir.Path() + "/Daten/Verweis.dat").c_str()), 0);
  ASSERT_EQ(symlink((FDir.Path() + "/Daten/Ordner.dat").c_str(), (FDir.Path() + "/Daten/Ordnerverweis").c_str()), 0);
  ASSERT_EQ(symlink((FDir.Path() + "/Daten/fehlt").c_str(), (FDir.Path() + "/Daten/Tot.dat").c_str()), 0);

  struct TCase {
    std::string Name;
    bool Exists;
    bool Searched;  // whether the answer needed a search
  };
  // A file named exactly as on disk needs no search, whether written with a backslash, with "./"
  // or through a link. Another case or a wildcard needs one. So does every name that does not
  // exist, since a failed direct look proves nothing. The last name is built with its length of 17
  // to keep the bytes after the zero; a path cut at the zero would wrongly match Kunde.dat.
  const TCase cases[] = {
      {"Daten/Kunde.dat", true, false},
      {"Daten\\Kunde.dat", true, false},
      {"Daten/./Kunde.dat", true, false},
      {"Daten/Gr\xF6\xDF" "e.dat", true, false},
      {"Daten/Verweis.dat", true, false},
      {"Daten/*.dat", true, true},
      {"Daten/KUNDE.DAT", true, true},
      {"DATEN/Kunde.dat", true, true},
      {"Daten/GR\xD6\xDF" "E.dat", true, true},
      {"Daten/K?nde.dat", true, true},
      {"Daten/*.ind", false, true},
      {"Daten/Ordner.dat", false, true},
      {"Daten/Ordnerverweis", false, true},
      {"Daten/Tot.dat", false, true},
      {"Daten", false, true},
      {"Daten/", false, true},
      {"Daten/Kunde.dat/", false, true},
      {"Daten/fehlt.dat", false, true},
      {"Fehlt/Kunde.dat", false, true},
      {std::string("Daten/Kunde.dat\0x", 17), false, true},
  };
  for (const TCase& c : cases) {
    // A new object for each name starts the count at zero.
    TCountedSearch fs;
    fs.SetRootDir(FDir.Path());
    EXPECT_EQ(fs.FileExists(c.Name), c.Exists) << c.Name;
    EXPECT_EQ(fs.Searches, c.Searched ? 1 : 0) << c.Name;
    // The short way must never answer differently from a search, so each name is also put to the
    // search alone.
    EXPECT_EQ(fs.Searched(c.Name), c.Exists) << c.Name;
  }
  // Without a root, names are paths as they are.
  TCountedSearch plain;
  EXPECT_TRUE(plain.FileExists(FDir.Path() + "/Daten/Kunde.dat"));
  // The short way works on full paths too.
  EXPECT_EQ(plain.Searches, 0);
}

}  // namespace
