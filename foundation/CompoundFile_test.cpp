/*
 * Checks the compound file container from three sides: the exact bytes on disk, the calls of the
 * file system and container objects, and the locking between handles and processes. Byte tests
 * build or change a container, let the file system close, then compare raw offsets with
 * ReadWholeFile. Changes are written under a lock and committed later by a flush thread, by
 * CommitAndRelease or by closing, so raw reads come after one of these. Tests between processes
 * start child processes and keep them in step through short messages. The sync counters and the
 * time source are shared by the process, so tests compare differences and put the clock back.
 */
#include "foundation/CompoundFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CompoundFileIntf.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

// Every fdatasync and fsync of the process is counted on its way to the
// system: the test executable is linked with --wrap=fdatasync and
// --wrap=fsync.  Only folders are synced by fsync.
std::atomic<int32_t> DataSyncs{0};
// Atomic because syncs may come from a container's flush thread as well as from the test's own
// thread.
std::atomic<int32_t> FolderSyncs{0};
extern "C" int __real_fdatasync(int Fd);
// The linker binds the __real_ name to the system's function, so the wrapper does not call itself.
// The count goes up before the call, so a failing sync is counted too.
extern "C" int __wrap_fdatasync(int Fd) {
  ++DataSyncs;
  return __real_fdatasync(Fd);
}
extern "C" int __real_fsync(int Fd);
extern "C" int __wrap_fsync(int Fd) {
  ++FolderSyncs;
  return __real_fsync(Fd);
}

namespace {

// The same value stands in the header at offset 8 as 00 20 00 00, which is 0x2000 or 8192. The
// byte offsets in the tests are built on it.
constexpr size_t kPage = 8192;

TBytes Ascii(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

// The term i / 251 makes pages differ. 8192 * 7 is a multiple of 256, so without it page after
// page would hold the same bytes and a swapped page would go unseen. With it, byte 8192 is Seed +
// 32 and byte 16384 is Seed + 65.
TBytes Pattern(size_t Size, uint8_t Seed) {
  TBytes bytes(Size);
  for (size_t i = 0; i < Size; ++i) bytes[i] = uint8_t(i * 7 + i / 251 + Seed);
  return bytes;
}

std::string Utf8(const Exception& E) { return WideToUtf8(E.Message()); }

// A file system on Path that shares its container with nobody: in one
// process it stands for another program.
std::unique_ptr<TcvCompoundFileIntf> OpenFs(const std::string& Path) {
  auto fs = std::make_unique<TcvCompoundFileIntf>();
  fs->SetFileName(Path);
  fs->SetShareContainers(false);
  fs->Open();
  return fs;
}

// OpenFs for a file another process may hold: tried again, as a program
// would, while the lock waits of Open run out.
std::unique_ptr<TcvCompoundFileIntf> OpenFsWaiting(const std::string& Path) {
  for (int tries = 1;; ++tries) {
    try {
      return OpenFs(Path);
    } catch (const EInOutError& e) {
      // Errors other than a sharing violation go straight to the caller, and so does the tenth
      // sharing violation.
      if (e.ErrorCode != ERROR_SHARING_VIOLATION || tries == 10) throw;
    }
  }
}

// Repeats Operation while it fails because another process holds the file.
template <class TOperation>
auto WhileLocked(TcvFileSystem& Fs, TOperation&& Operation) {
  for (int tries = 1;; ++tries) {
    auto result = Operation();
    // GetLastError clears the error as it returns it, so it is asked only after a negative result.
    // When a failure is returned from here the error has already been taken, and the caller can't
    // read it again.
    if (result >= 0 || Fs.GetLastError() != ERROR_SHARING_VIOLATION || tries == 10) return result;
  }
}

// A failing ASSERT leaves this helper but not the test that called it: the failure is recorded and
// the test goes on.
void WriteFile(TcvFileSystem& Fs, const std::string& Name, const TBytes& Bytes) {
  const int32_t h = Fs.CreateFile(Name);
  ASSERT_GE(h, 0) << Name;
  ASSERT_EQ(Fs.WriteAt(h, Bytes.data(), 0, int32_t(Bytes.size())), int32_t(Bytes.size()));
  Fs.CloseFile(h);
}

// An empty result stands for a file that can't be opened, a short read and a file of size 0 alike.
// Tests therefore compare with content that is not empty.
TBytes ReadFile(TcvFileSystem& Fs, const std::string& Name) {
  const int32_t h = Fs.OpenFile(Name, kReadDenyNone);
  if (h < 0) return {};
  TBytes bytes(size_t(Fs.GetSize(h)));
  const int32_t read = Fs.ReadAt(h, bytes.data(), 0, int32_t(bytes.size()));
  Fs.CloseFile(h);
  if (read != int32_t(bytes.size())) return {};
  return bytes;
}

// Pages 0 (header, chain table), 1 (root: directory "data"), 2 (data:
// file "a.x"), 3 ("hello"), 4 and 5 free; change counter 7.
TBytes HandWrittenContainer() {
  TBytes f(6 * kPage, 0);
  // Four-byte fields, low byte first: at 12 the page count 6, at 16 the root size 0x6D = 109,
  // which is one directory entry, at 20 the free list head 4, at 24 the change counter 7.
  Put(f, 0, Hex("81 75 E4 39 01 00 00 00 00 20 00 00 06 00 00 00 6D 00 00 00 04 00 00 00 07 00 00 00"));
  // The chain table starts at 1024 with four bytes for a page, so page n has its link at 1024 + 4
  // * n. Pages 0 to 3 end their chains with FF FF FF FF; free page 4 links to 5, and 5 ends the
  // free list with the different mark 00 00 00 80.
  Put(f, 1024, Hex("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 05 00 00 00 00 00 00 80"));
  Put(f, kPage, Ascii("data"));
  // Inside a 109-byte entry the attribute is at 80, the size at 81 in eight bytes and the first
  // page at 105. The directory "data" has size 109 because it holds one entry.
  Put(f, kPage + 80, Hex("01 6D 00 00 00 00 00 00 00"));
  Put(f, kPage + 105, Hex("02 00 00 00"));
  Put(f, 2 * kPage, Ascii("a.x"));
  Put(f, 2 * kPage + 80, Hex("00 05 00 00 00 00 00 00 00"));
  Put(f, 2 * kPage + 105, Hex("03 00 00 00"));
  Put(f, 3 * kPage, Ascii("hello"));
  return f;
}

class CompoundFileTest : public ::testing::Test {
protected:
  // The local file system is gone before the path is returned, so the caller finds a finished file
  // that nobody holds.
  std::string NewContainer(const std::string& Name = "db.kdbd") {
    const std::string path = FDir / Name;
    TcvCompoundFileIntf fs;
    fs.SetFileName(path);
    fs.NewCompoundFile();
    return path;
  }

  // Google Test builds a new fixture object for each test, so this member is constructed again for
  // each one.
  TTempDir FDir;
};

TEST_F(CompoundFileTest, NewContainerIsExactlyTheLayoutOfTheTables) {
  const std::string path = FDir / "new.kdbd";
  WriteWholeFile(path, Pattern(20000, 1));  // creating truncates
  TcvCompoundFileIntf fs;
  fs.SetFileName(path);
  fs.NewCompoundFile();
  const TBytes f = ReadWholeFile(path);
  // 8301 is 8192 + 109: page 0 in full, then page 1 just as far as its first, empty entry reaches.
  ASSERT_EQ(f.size(), 8301u);
  EXPECT_EQ(HexAt(f, 0, 28), "81 75 E4 39 01 00 00 00 00 20 00 00 02 00 00 00 6D 00 00 00 00 00 00 80 00 00 00 00");
  EXPECT_EQ(HexAt(f, 1024, 8), "FF FF FF FF FF FF FF FF");
  EXPECT_EQ(HexAt(f, kPage + 105, 4), "FF FF FF FF");
  // These offsets are the edges of the written fields: 28 follows the header, 1023 lies before the
  // chain table, 1032 follows its two links, and kPage + 104 is the last byte before the
  // first-page field.
  for (size_t i : {size_t(28), size_t(1023), size_t(1032), kPage - 1, kPage, kPage + 80, kPage + 104})
    EXPECT_EQ(f[i], 0) << i;
  EXPECT_TRUE(TcvCompoundFileIntf::IsCompoundFile(path));
  WriteWholeFile(FDir / "plain.txt", Ascii("plain text"));
  EXPECT_FALSE(TcvCompoundFileIntf::IsCompoundFile(FDir / "plain.txt"));
}

// A new database must not vanish in a power loss: the new file and its name
// in the folder are on the disk before anybody commits into it.
TEST_F(CompoundFileTest, ANewContainerIsSyncedWithItsFolderOnce) {
  // The counters run through the whole process and other tests raise them too, so the test
  // remembers where they stood.
  const int32_t dataSyncs = DataSyncs, folderSyncs = FolderSyncs;
  const std::string path = NewContainer();
  EXPECT_EQ(DataSyncs - dataSyncs, 1);
  EXPECT_EQ(FolderSyncs - folderSyncs, 1);
  // Opening and closing without a change syncs no folder.
  OpenFs(path)->Close();
  EXPECT_EQ(FolderSyncs - folderSyncs, 1);
}

TEST_F(CompoundFileTest, TwentyThousandBytesTakeThreeChainedPages) {
  const std::string path = NewContainer();
  const TBytes content = Pattern(20000, 3);
  {
    // The block ends the file system before the raw file is read. Until then the written pages may
    // still wait for their commit.
    auto fs = OpenFs(path);
    WriteFile(*fs, "\\big", content);
  }
  const TBytes f = ReadWholeFile(path);
  ASSERT_EQ(f.size(), 5 * kPage);
  EXPECT_EQ(HexAt(f, 12, 4), "05 00 00 00");
  // The root on page 1 ends at once. The file runs 2 to 3 to 4 and ends there: 20000 bytes need
  // three pages of 8192, the last one partly used.
  EXPECT_EQ(HexAt(f, 1024, 20), "FF FF FF FF FF FF FF FF 03 00 00 00 04 00 00 00 FF FF FF FF");
  EXPECT_EQ(HexAt(f, kPage, 4), "62 69 67 00");
  EXPECT_EQ(HexAt(f, kPage + 80, 9), "00 20 4E 00 00 00 00 00 00");
  EXPECT_EQ(HexAt(f, kPage + 105, 4), "02 00 00 00");
  EXPECT_TRUE(std::equal(content.begin(), content.end(), f.begin() + 2 * kPage));
}

TEST_F(CompoundFileTest, HandWrittenContainerIsReadAndChangedInPlace) {
  const std::string path = FDir / "hand.kdbd";
  WriteWholeFile(path, HandWrittenContainer());
  {
    auto fs = OpenFs(path);
    EXPECT_EQ(ReadFile(*fs, "\\data\\a.x"), Ascii("hello"));
    TcvFindFileRec rec;
    ASSERT_TRUE(fs->FindFirst("\\*", faDirectory, rec));
    EXPECT_EQ(rec.Name, "data");
    EXPECT_EQ(rec.Attr, faDirectory);
    // A directory reports the bytes of its entries as its size, here one entry of 109 bytes.
    EXPECT_EQ(rec.Size, 109);
    EXPECT_FALSE(fs->FindNext(rec));
    fs->FindClose(rec);
    // "b" takes the head of the free list; deleting "a.x" frees page 3 and
    // the free page 5 at the end of the file goes.
    WriteFile(*fs, "b", Pattern(10, 5));
    EXPECT_TRUE(fs->DeleteFile("\\data\\a.x"));
  }
  const TBytes f = ReadWholeFile(path);
  ASSERT_EQ(f.size(), 5 * kPage);
  // Five pages are left. The root has grown to 0xDA = 218 bytes, two entries, and the free list
  // starts at page 3, which "a.x" gave back.
  EXPECT_EQ(HexAt(f, 12, 12), "05 00 00 00 DA 00 00 00 03 00 00 00");
  EXPECT_NE(HexAt(f, 24, 4), "07 00 00 00");
  // Page 3 is now the whole free list and carries its end mark. Page 4 belongs to "b" and ends a
  // chain of one page.
  EXPECT_EQ(HexAt(f, 1024, 20), "FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 80 FF FF FF FF");
  EXPECT_EQ(HexAt(f, kPage + 109, 2), "62 00");
  EXPECT_EQ(HexAt(f, kPage + 109 + 80, 9), "00 0A 00 00 00 00 00 00 00");
  EXPECT_EQ(HexAt(f, kPage + 109 + 105, 4), "04 00 00 00");
  // A deleted entry stays in its place with an empty name and size 0. Its first page becomes 00 00
  // 00 80, not the FF FF FF FF that a living file without pages has.
  EXPECT_EQ(HexAt(f, 2 * kPage, 1), "00");
  EXPECT_EQ(HexAt(f, 2 * kPage + 80, 9), "00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(HexAt(f, 2 * kPage + 105, 4), "00 00 00 80");
  const TBytes b = Pattern(10, 5);
  EXPECT_EQ(HexAt(f, 4 * kPage, 10), ToHex(b.data(), b.size()));
}

TEST_F(CompoundFileTest, WritersRaiseTheChangeCounterOncePerLock) {
  const std::string path = FDir / "hand.kdbd";
  WriteWholeFile(path, HandWrittenContainer());
  TcvCompoundFileImpl container(path);
  container.Open();
  const int32_t client = container.AddClient();
  ASSERT_TRUE(container.BeginWrite(client));
  EXPECT_EQ(container.GetChangeCounter(), 8);
  // A nested bracket of the same client joins the lock that is already held, so the counter stays
  // at 8. Each BeginWrite still needs its own EndWrite.
  ASSERT_TRUE(container.BeginWrite(client));
  EXPECT_EQ(container.GetChangeCounter(), 8);
  container.EndWrite(client);
  container.EndWrite(client);
  container.Close();
  EXPECT_EQ(HexAt(ReadWholeFile(path), 24, 4), "08 00 00 00");
}

TEST_F(CompoundFileTest, VersionsAndMagicAreChecked) {
  const std::string path = FDir / "x.kdbd";
  struct Case {
    const char* Name;
    std::function<void(TBytes&)> Change;
    std::string Message;
  } cases[] = {
      {"version 2", [](TBytes& F) { Put(F, 4, Hex("02 00 00 00")); },
       "Do not support Corvane Compound file version 2 (" + path + ")."},
      {"wrong magic", [](TBytes& F) { Put(F, 0, Hex("81 75 E4 38")); },
       "File " + path + " is not a valid Corvane Compound file."},
      {"empty file", [](TBytes& F) { F.clear(); }, "File " + path + " is not a valid Corvane Compound file."},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so that changes do not add up.
    TBytes f = HandWrittenContainer();
    c.Change(f);
    WriteWholeFile(path, f);
    TcvCompoundFileIntf fs;
    fs.SetFileName(path);
    try {
      fs.Open();
      ADD_FAILURE() << c.Name << ": opened";
    } catch (const EInOutError& e) {
      EXPECT_EQ(Utf8(e), c.Message) << c.Name;
    }
    // A failed open must leave neither a container on the object nor one in the count of open
    // compound files.
    EXPECT_EQ(fs.Container(), nullptr);
    EXPECT_EQ(OpenCompoundFileCount(), 0);
    // The file was closed again: nothing holds it.
    EXPECT_TRUE(SysDeleteFile(path)) << c.Name;
  }
}

// Opens the container and reads every file of the root and of \data.
void OpenAndReadAll(const std::string& Path) {
  auto fs = OpenFs(Path);
  for (const char* folder : {"\\", "\\data\\"}) {
    TcvFindFileRec rec;
    for (bool found = fs->FindFirst(std::string(folder) + "*", faDirectory, rec); found; found = fs->FindNext(rec))
      if ((rec.Attr & faDirectory) == 0) ReadFile(*fs, folder + rec.Name);
    fs->FindClose(rec);
  }
  ReadFile(*fs, "\\data\\a.x");
}

TEST_F(CompoundFileTest, DamagedContainersRaiseTheDamagedError) {
  const std::string path = FDir / "damaged.kdbd";
  // Overwrites the first-page field of "a.x", whose entry opens page 2. The inner lambda copies
  // the pointer, which stays valid because the callers pass string literals.
  auto fileOf = [](const char* Hex4) { return [=](TBytes& F) { Put(F, 2 * kPage + 105, Hex(Hex4)); }; };
  struct Case {
    const char* Name;
    std::function<void(TBytes&)> Damage;
  } cases[] = {
      {"truncated before the last page", [](TBytes& F) { F.resize(5 * kPage); }},
      {"header cut short", [](TBytes& F) { F.resize(20); }},
      {"page count 0", [](TBytes& F) { Put(F, 12, Hex("00 00 00 00")); }},
      {"page count 1", [](TBytes& F) { Put(F, 12, Hex("01 00 00 00")); }},
      {"page count beyond 32-bit chain table", [](TBytes& F) { Put(F, 12, Hex("FF FF FF 7F")); }},
      {"page count beyond the file", [](TBytes& F) { Put(F, 12, Hex("E8 03 00 00")); }},
      {"root size not whole entries", [](TBytes& F) { Put(F, 16, Hex("6E 00 00 00")); }},
      {"root size beyond the file", [](TBytes& F) { Put(F, 16, Hex("00 00 00 40")); }},
      {"root chain into the free list", [](TBytes& F) { Put(F, 1024 + 4, Hex("04 00 00 00")); }},
      {"chain table linked to a free page", [](TBytes& F) { Put(F, 1024, Hex("05 00 00 00")); }},
      {"free list head beyond the page count", [](TBytes& F) { Put(F, 20, Hex("63 00 00 00")); }},
      {"free list head on page 1", [](TBytes& F) { Put(F, 20, Hex("01 00 00 00")); }},
      {"free list link beyond the page count", [](TBytes& F) { Put(F, 1024 + 16, Hex("63 00 00 00")); }},
      {"free list in a circle", [](TBytes& F) { Put(F, 1024 + 20, Hex("04 00 00 00")); }},
      {"entry pointing beyond the page count", fileOf("63 00 00 00")},
      {"entry pointing at the header page", fileOf("00 00 00 00")},
      {"entry with a size but no page", fileOf("FF FF FF FF")},
      {"entry size beyond the container", [](TBytes& F) { Put(F, 2 * kPage + 81, Hex("00 00 00 00 00 00 00 40")); }},
      {"negative entry size", [](TBytes& F) { Put(F, 2 * kPage + 81, Hex("FF FF FF FF FF FF FF FF")); }},
      {"directory size not whole entries", [](TBytes& F) { Put(F, kPage + 81, Hex("6C 00 00 00")); }},
      {"chain in a circle",
       [](TBytes& F) {
         // Empties the free list first, because page 4 is about to join the file's chain and must
         // not be found in both.
         Put(F, 20, Hex("00 00 00 80"));
         // 0x4000 is 16384 bytes, exactly two pages, so the size agrees with the two pages of the
         // circle and only the links are wrong.
         Put(F, 2 * kPage + 81, Hex("00 40 00 00 00 00 00 00"));
         // Writes the links of pages 3 and 4 in one go: 3 leads to 4 and 4 back to 3, so the chain
         // has no end.
         Put(F, 1024 + 12, Hex("04 00 00 00 03 00 00 00"));
       }},
      {"chain shorter than the size", [](TBytes& F) { Put(F, 2 * kPage + 81, Hex("00 40 00 00 00 00 00 00")); }},
  };
  for (const Case& c : cases) {
    TBytes f = HandWrittenContainer();
    c.Damage(f);
    WriteWholeFile(path, f);
    try {
      OpenAndReadAll(path);
      ADD_FAILURE() << c.Name << ": no damage reported";
    } catch (const EcvCompoundFileError& e) {
      EXPECT_NE(Utf8(e).find("is damaged"), std::string::npos) << c.Name << ": " << Utf8(e);
    }
  }
}

TEST_F(CompoundFileTest, ReadsAndWritesAtTheEnd) {
  auto fs = OpenFs(NewContainer());
  WriteFile(*fs, "f", Pattern(kPage, 9));
  const int32_t h = fs->OpenFile("f", kReadDenyNone);
  uint8_t buffer[16] = {};
  // With a size of 8192, reading at or behind the end gives 0 bytes and no error, and reading 16
  // bytes at 8190 gives the 2 that are left. A negative position gives 0 bytes too, and only the
  // error tells it apart.
  struct Case {
    int64_t Position;
    int32_t Read;
    int32_t Error;
  } reads[] = {{8192, 0, 0}, {9000, 0, 0}, {8190, 2, 0}, {-1, 0, ERROR_NEGATIVE_SEEK}};
  for (const Case& c : reads) {
    EXPECT_EQ(fs->ReadAt(h, buffer, c.Position, 16), c.Read) << c.Position;
    EXPECT_EQ(fs->GetLastError(), c.Error) << c.Position;
  }
  // A write may start at the end of the file but not behind it: 8193 would leave a gap of one byte
  // and is refused, while 8192 appends and makes the size 8196.
  EXPECT_EQ(fs->WriteAt(h, buffer, 8193, 4), 0);
  EXPECT_EQ(fs->GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fs->WriteAt(h, buffer, 8192, 4), 4);
  EXPECT_EQ(fs->GetSize(h), 8196);
  EXPECT_FALSE(fs->IsEof(h, 8195));
  EXPECT_TRUE(fs->IsEof(h, 8196));
  fs->CloseFile(h);
}

TEST_F(CompoundFileTest, SizeChangesMoveWholeChains) {
  const std::string path = NewContainer();
  {
    auto fs = OpenFs(path);
    WriteFile(*fs, "a", Pattern(3 * kPage, 1));  // pages 2, 3, 4
    WriteFile(*fs, "b", Pattern(100, 2));        // page 5
    const int32_t a = fs->OpenFile("a", kReadDenyNone);
    fs->Truncate(a, 0);
    fs->CloseFile(a);
  }
  TBytes f = ReadWholeFile(path);
  // The chain goes in its own order to the front of the free list.
  EXPECT_EQ(HexAt(f, 12, 12), "06 00 00 00 DA 00 00 00 02 00 00 00");
  // Links of pages 2 to 5: 2 to 3, 3 to 4, 4 ends the free list, and 5 is still the chain of "b".
  // Because page 5 is in use, the free pages before it stay in the file and the page count stays
  // 6.
  EXPECT_EQ(HexAt(f, 1024 + 8, 16), "03 00 00 00 04 00 00 00 00 00 00 80 FF FF FF FF");
  EXPECT_EQ(HexAt(f, kPage + 80, 9), "00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(HexAt(f, kPage + 105, 4), "FF FF FF FF");
  {
    auto fs = OpenFs(path);
    // Growing allocates at once, from the free list first.
    const int32_t a = fs->OpenFile("a", kReadDenyNone);
    // 20000 bytes take three pages, just what the free list holds, so the file need not grow. The
    // write that follows ends exactly at byte 20000.
    fs->Truncate(a, 20000);
    EXPECT_EQ(fs->GetSize(a), 20000);
    EXPECT_EQ(fs->WriteAt(a, "end", 19997, 3), 3);
    fs->Truncate(a, 0);
    fs->CloseFile(a);
    // Freeing the last used page lets every free page at the end go.
    const int32_t b = fs->OpenFile("b", kReadDenyNone);
    fs->Truncate(b, 0);
    fs->CloseFile(b);
  }
  f = ReadWholeFile(path);
  // Header and root page remain. The root keeps 218 bytes because both files still exist, each
  // with size 0, and the free list is empty.
  ASSERT_EQ(f.size(), 2 * kPage);
  EXPECT_EQ(HexAt(f, 12, 12), "02 00 00 00 DA 00 00 00 00 00 00 80");
}

TEST_F(CompoundFileTest, ChainTableGrowsBeyondPageZero) {
  const std::string path = NewContainer();
  // Page 0 has room for (8192 - 1024) / 4 = 1792 links, for pages 0 to 1791. A file of 1800 pages
  // needs more, so the table must go on in a page of its own.
  const int64_t size = 1800 * int64_t(kPage);
  {
    auto fs = OpenFs(path);
    const int32_t h = fs->CreateFile("big");
    fs->Truncate(h, size);  // chain table page 2, data pages 3 to 1802
    EXPECT_EQ(fs->WriteAt(h, "tail", size - 4, 4), 4);
    fs->CloseFile(h);
  }
  {
    const TBytes f = ReadWholeFile(path);
    ASSERT_EQ(f.size(), 1803 * kPage);
    EXPECT_EQ(HexAt(f, 12, 4), "0B 07 00 00");
    // The link of page 0 leads to page 2, where the chain table goes on. Page 2 ends that chain,
    // and page 3 starts the data and links to 4.
    EXPECT_EQ(HexAt(f, 1024, 16), "02 00 00 00 FF FF FF FF FF FF FF FF 04 00 00 00");
    EXPECT_EQ(HexAt(f, 8188, 4), "00 07 00 00");       // page 1791 -> 1792
    EXPECT_EQ(HexAt(f, 2 * kPage, 4), "01 07 00 00");  // page 1792 -> 1793
    // The last data page is 1802. Its link is number 1802 - 1792 = 10 of the second table page, at
    // offset 40, and ends the chain.
    EXPECT_EQ(HexAt(f, 2 * kPage + 40, 4), "FF FF FF FF");
    EXPECT_EQ(HexAt(f, kPage + 80, 9), "00 00 00 E1 00 00 00 00 00");
    EXPECT_EQ(HexAt(f, kPage + 105, 4), "03 00 00 00");
  }
  auto fs = OpenFs(path);
  const int32_t h = fs->OpenFile("big", kReadDenyNone);
  char tail[4] = {};
  // Reaching the last four bytes means following the chain across the border between the two table
  // pages.
  EXPECT_EQ(fs->ReadAt(h, tail, size - 4, 4), 4);
  EXPECT_EQ(std::string(tail, 4), "tail");
  fs->CloseFile(h);
}

TEST_F(CompoundFileTest, BracketsOfClientsShareTheProcessLock) {
  const std::string path = NewContainer();
  TcvCompoundFileImpl container(path);
  container.Open();
  const int32_t a = container.AddClient();
  const int32_t b = container.AddClient();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  ASSERT_TRUE(container.BeginRead(a));
  EXPECT_EQ(container.LockState(), CompoundReadLocked);
  EXPECT_EQ(container.ReaderByte(), 768);
  {
    // Another handle on the file reads under the next byte.
    TcvCompoundFileImpl other(path);
    other.Open();
    const int32_t c = other.AddClient();
    // Readers of separate handles take separate lock bytes, so both can hold the file at once: 768
    // is taken and 769 is the next one free.
    ASSERT_TRUE(other.BeginRead(c));
    EXPECT_EQ(other.ReaderByte(), 769);
    other.EndRead(c);
    other.Close();
  }
  EXPECT_FALSE(container.BeginWrite(b));  // another client reads
  ASSERT_TRUE(container.BeginRead(b));
  container.EndRead(b);
  ASSERT_TRUE(container.BeginWrite(a));  // its own read bracket goes on
  EXPECT_EQ(container.LockState(), CompoundWriteLocked);
  EXPECT_FALSE(container.BeginRead(b));  // another client writes
  container.EndWrite(a);
  {
    // CommitAndRelease is called with the container's section held, here and in the other tests
    // that use it.
    std::lock_guard<TcvCriticalSection> guard(container.Section());
    container.CommitAndRelease();  // a still reads
  }
  EXPECT_EQ(container.LockState(), CompoundReadLocked);
  // The commit has written the raised counter to the file although the lock went back just to the
  // read state, because client a still has its read bracket.
  EXPECT_EQ(HexAt(ReadWholeFile(path), 24, 4), "01 00 00 00");
  container.EndRead(a);
  try {
    container.EndRead(a);
    ADD_FAILURE() << "unbalanced EndRead";
  } catch (const EcvCompoundFileError& e) {
    EXPECT_EQ(Utf8(e), "EndRead without BeginRead called.");
  }
  try {
    container.EndWrite(b);
    ADD_FAILURE() << "unbalanced EndWrite";
  } catch (const EcvCompoundFileError& e) {
    EXPECT_EQ(Utf8(e), "EndWrite without BeginWrite called.");
  }
  {
    std::lock_guard<TcvCriticalSection> guard(container.Section());
    container.CommitAndRelease();
  }
  EXPECT_EQ(container.LockState(), CompoundUnlocked);
  EXPECT_EQ(container.RemoveClient(b), 0);
  EXPECT_EQ(container.ClientCount(), 1);
  // The number of the removed client is given out again.
  EXPECT_EQ(container.AddClient(), 2);
  container.Close();
}

// A commit brings the container to the disk before it lets others in: the
// old pages to the journal (synced, with its name in the folder), then the
// file, then the journal removed and the folder synced; nothing for a
// reader's release.
TEST_F(CompoundFileTest, EveryCommitSyncsItsJournalThenTheFile) {
  const std::string path = NewContainer();
  TcvCompoundFileImpl container(path);
  container.Open();
  const int32_t client = container.AddClient();
  for (int32_t commit = 1; commit <= 3; ++commit) {
    SCOPED_TRACE(commit);
    const int32_t before = DataSyncs, folderBefore = FolderSyncs;
    // The bracket changes no file, but BeginWrite raises the change counter, so there is something
    // to commit in each round.
    ASSERT_TRUE(container.BeginWrite(client));
    container.EndWrite(client);
    {
      std::lock_guard<TcvCriticalSection> guard(container.Section());
      container.CommitAndRelease();
    }
    EXPECT_EQ(container.LockState(), CompoundUnlocked);
    EXPECT_EQ(DataSyncs - before, 2);
    EXPECT_EQ(FolderSyncs - folderBefore, 2);
    EXPECT_FALSE(SysFileExists(container.JournalName()));
  }
  const int32_t before = DataSyncs;
  ASSERT_TRUE(container.BeginRead(client));
  container.EndRead(client);
  {
    std::lock_guard<TcvCriticalSection> guard(container.Section());
    container.CommitAndRelease();
  }
  EXPECT_EQ(DataSyncs - before, 0);
  container.Close();
}

TEST_F(CompoundFileTest, WriteLockTakesTheTenLockBytesAndNoOthers) {
  const std::string path = NewContainer();
  TcvCompoundFileImpl container(path);
  container.Open();
  const int32_t client = container.AddClient();
  // A handle of its own stands for another program.
  TFileHandleOwner other(
      SysOpenFile(path, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  ASSERT_TRUE(other.IsValid());

  // A reader of another program on the last lock byte holds the writer off.
  ASSERT_TRUE(SysLockRange(other.Get(), 777, 1, true));
  {
    TManualTimeSource clock(45000.0, 5);
    SetTimeSource(&clock);
    EXPECT_FALSE(container.BeginWrite(client));
    // The clock is a local object, so the time source is put back before it goes out of scope. The
    // checks before this are EXPECTs, which do not leave the test early.
    SetTimeSource(nullptr);
    EXPECT_GE(clock.Slept(), 1000);
    EXPECT_LE(clock.Slept(), 1900);
  }
  EXPECT_EQ(container.LockState(), CompoundUnlocked);
  ASSERT_TRUE(SysUnlockRange(other.Get(), 777, 1));

  // Bytes beside the region do not; the writer holds all of 768 to 777.
  ASSERT_TRUE(SysLockRange(other.Get(), 767, 1, true));
  ASSERT_TRUE(SysLockRange(other.Get(), 778, 1, true));
  ASSERT_TRUE(container.BeginWrite(client));
  EXPECT_EQ(container.LockState(), CompoundWriteLocked);
  for (uint64_t byte : {768, 772, 777}) EXPECT_FALSE(SysLockRange(other.Get(), byte, 1, true)) << byte;
  ASSERT_TRUE(SysUnlockRange(other.Get(), 767, 1));
  ASSERT_TRUE(SysUnlockRange(other.Get(), 778, 1));
  container.EndWrite(client);
  container.Close();
  // The counter went from 0 to 1: the BeginWrite that got no lock has not raised it, and Close has
  // committed the one that did.
  EXPECT_EQ(HexAt(ReadWholeFile(path), 24, 4), "01 00 00 00");
}

TEST_F(CompoundFileTest, ClosingWithAnOpenBracketReleasesEverything) {
  const std::string path = NewContainer();
  auto fs = OpenFs(path);
  const int32_t h = fs->CreateFile("x");
  // The second argument asks for the write lock, and 1 reports success. The bracket is left open
  // on purpose until Close.
  ASSERT_EQ(fs->Lock(h, true, 0, 1), 1);
  ASSERT_EQ(fs->WriteAt(h, "inside", 0, 6), 6);
  try {
    fs->Close();
    ADD_FAILURE() << "closed without complaint";
  } catch (const EInOutError& e) {
    EXPECT_EQ(Utf8(e), "Closing compound file with active lock.");
  }
  EXPECT_EQ(fs->Container(), nullptr);
  // The file is free for others and holds what was written.
  auto other = OpenFs(path);
  EXPECT_EQ(ReadFile(*other, "x"), Ascii("inside"));
  WriteFile(*other, "y", Ascii("after"));
  other->Close();
  // The file system that complained is destroyed before the delete, which then finds the file
  // released by both.
  fs.reset();
  EXPECT_TRUE(SysDeleteFile(path));
}

// Waits (without sleeping) until Condition holds, at most 20 s.
bool Eventually(const std::function<bool()>& Condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(CompoundFileTest, FlushThreadSurvivesAFailedCommit) {
  const std::string path = NewContainer();
  // A handle of its own locks page 2, so committing it fails.
  TFileHandleOwner blocker(
      SysOpenFile(path, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  ASSERT_TRUE(blocker.IsValid());
  // A new container has pages 0 and 1, so the first data of "x" goes to page 2, the range locked
  // here.
  ASSERT_TRUE(SysLockRange(blocker.Get(), 2 * kPage, kPage, true));
  auto fs = OpenFs(path);
  const int32_t h = fs->CreateFile("x");
  ASSERT_EQ(fs->WriteAt(h, "first", 0, 5), 5);
  // The reference is good until Close, which lets the container go.
  TcvCompoundFileImpl& container = *fs->Container();
  ASSERT_TRUE(Eventually([&] { return !container.FlushError().empty(); }));
  EXPECT_NE(WideToUtf8(container.FlushError()).find("Cannot commit page 2"), std::string::npos);
  // A failed commit keeps the write lock, so others can't read a container whose change is half on
  // the disk.
  EXPECT_EQ(container.LockState(), CompoundWriteLocked);
  // The thread goes on and commits once the page can be written.
  ASSERT_TRUE(SysUnlockRange(blocker.Get(), 2 * kPage, kPage));
  // Both conditions are needed: the lock is given back and the old error is cleared.
  ASSERT_TRUE(Eventually([&] { return container.LockState() == CompoundUnlocked && container.FlushError().empty(); }));
  EXPECT_EQ(ReadFile(*OpenFs(path), "x"), Ascii("first"));
  fs->CloseFile(h);
  // A commit that still fails when closing is reported after everything
  // has been let go.
  ASSERT_TRUE(SysLockRange(blocker.Get(), 3 * kPage, kPage, true));
  const int32_t y = fs->CreateFile("y");
  ASSERT_EQ(fs->WriteAt(y, "second", 0, 6), 6);
  EXPECT_THROW(fs->Close(), EcvCompoundFileError);
  EXPECT_EQ(fs->Container(), nullptr);
  ASSERT_TRUE(SysUnlockRange(blocker.Get(), 3 * kPage, kPage));
  auto other = OpenFs(path);
  // The failed commit of "y" has not harmed what was committed before, and the write after it
  // shows that no lock was left behind.
  EXPECT_EQ(ReadFile(*other, "x"), Ascii("first"));
  WriteFile(*other, "z", Ascii("third"));
}

// Between processes ---------------------------------------------------------

// The body of a child that opens Path on its own, with the system's clock.
std::function<int(TChildProcess&)> Child(const std::string& Path,
                                         const std::function<int(TChildProcess&, TcvCompoundFileIntf&)>& Body) {
  // Path and Body are copied into the lambda, because it runs after this function has returned.
  // The result of Body becomes the exit code that Wait reports to the parent.
  return [=](TChildProcess& Self) {
    // The child starts with a copy of the parent's memory, which may include a time source set
    // there.
    SetTimeSource(nullptr);
    auto fs = OpenFs(Path);
    const int result = Body(Self, *fs);
    fs->Close();
    return result;
  };
}

TEST_F(CompoundFileTest, WriterOfAnotherProcessHoldsOffReadersUntilItsFlush) {
  const std::string path = NewContainer();
  // Fork first: the child must not inherit the threads of open containers.
  TChildProcess child(Child(path, [](TChildProcess& Self, TcvCompoundFileIntf& Fs) {
    if (Self.Receive() != "lock") return 1;
    // The parent may still hold the write lock from its own change until its flush thread commits,
    // so the child tries again.
    const int32_t h = WhileLocked(Fs, [&] { return Fs.CreateFile("\\shared"); });
    if (h < 0 || Fs.Lock(h, true, 0, 1) != 1) return 2;
    if (Fs.WriteAt(h, "from child", 0, 10) != 10) return 3;
    Self.Send("locked");
    if (Self.Receive() != "unlock") return 4;
    Fs.Unlock(h, true, 0, 1);
    Fs.CloseFile(h);
    // Stays open: only the flush thread gives the file back.
    Self.Send("unlocked");
    return Self.Receive() == "bye" ? 0 : 5;
  }));
  auto fs = OpenFs(path);
  WriteFile(*fs, "\\shared", Ascii("from parent"));
  const int32_t h = fs->OpenFile("\\shared", kReadDenyNone);
  ASSERT_GE(h, 0);
  child.Send("lock");
  ASSERT_EQ(child.Receive(), "locked");
  {
    TManualTimeSource clock(45000.0, 7);
    SetTimeSource(&clock);
    char buffer[16];
    EXPECT_EQ(fs->ReadAt(h, buffer, 0, 16), -1);
    EXPECT_EQ(fs->GetLastError(), ERROR_SHARING_VIOLATION);
    // Reading the error has cleared it, so a second call gives 0.
    EXPECT_EQ(fs->GetLastError(), 0);
    // 100 retries of 10 to 19 ms each.
    EXPECT_GE(clock.Slept(), 1000);
    EXPECT_LE(clock.Slept(), 1900);
    SetTimeSource(nullptr);
  }
  child.Send("unlock");
  ASSERT_EQ(child.Receive(), "unlocked");
  // The change counter moved: the cached page is dropped.
  char buffer[16] = {};
  // The child has closed its bracket but commits later, so the read may fail at first. It gives 10
  // bytes, not the 11 of "from parent", because CreateFile emptied the file.
  EXPECT_EQ(WhileLocked(*fs, [&] { return fs->ReadAt(h, buffer, 0, 16); }), 10);
  EXPECT_EQ(std::string(buffer, 10), "from child");
  fs->CloseFile(h);
  child.Send("bye");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(CompoundFileTest, AtMostTenProcessesReadAtOnce) {
  const std::string path = NewContainer();
  {
    auto fs = OpenFs(path);
    for (int i = 0; i < 10; ++i) WriteFile(*fs, "\\f" + std::to_string(i), Pattern(10, uint8_t(i)));
  }
  std::vector<std::unique_ptr<TChildProcess>> readers;
  for (int i = 0; i < 10; ++i)
    readers.push_back(std::make_unique<TChildProcess>(Child(path, [i](TChildProcess& Self, TcvCompoundFileIntf& Fs) {
      if (Self.Receive() != "read") return 1;
      const int32_t h = Fs.OpenFile("\\f" + std::to_string(i), kReadDenyNone);
      // The read lock keeps one of the ten lock bytes taken for as long as the child waits for
      // "done".
      if (h < 0 || Fs.Lock(h, false, 0, 1) != 1) return 2;
      Self.Send("reading");
      if (Self.Receive() != "done") return 3;
      Fs.Unlock(h, false, 0, 1);
      return 0;
    })));
  auto fs = OpenFs(path);
  for (auto& reader : readers) {
    reader->Send("read");
    // Waiting for each answer makes sure that all ten locks are held before the parent tries to be
    // the eleventh reader.
    ASSERT_EQ(reader->Receive(), "reading");
  }
  TManualTimeSource clock(45000.0, 3);
  SetTimeSource(&clock);
  TcvFindFileRec rec;
  EXPECT_FALSE(fs->FindFirst("\\*", 0, rec));
  EXPECT_EQ(fs->GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_GE(clock.Slept(), 1000);
  EXPECT_LE(clock.Slept(), 1900);
  SetTimeSource(nullptr);
  // One reader goes: its byte is free again.
  readers[4]->Send("done");
  EXPECT_EQ(readers[4]->Wait(), 0);
  // The finished child leaves the list, since the loops at the end send to and wait for those
  // still running.
  readers.erase(readers.begin() + 4);
  ASSERT_TRUE(fs->FindFirst("\\*", 0, rec)) << fs->GetLastError();
  int found = 1;
  while (fs->FindNext(rec)) ++found;
  EXPECT_EQ(found, 10);
  fs->FindClose(rec);
  for (auto& reader : readers) reader->Send("done");
  for (auto& reader : readers) EXPECT_EQ(reader->Wait(), 0);
}

TEST_F(CompoundFileTest, KilledWriterLeavesEveryCommittedChange) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string path = NewContainer("killed" + std::to_string(n) + ".kdbd");
    TChildProcess child([&](TChildProcess& Self) {
      SetTimeSource(nullptr);
      auto fs = OpenFs(path);
      fs->CreateDir("\\d");
      // The sizes are 5000, 14000 and 23000 bytes, so the files take one, two and three pages.
      for (int i = 0; i < n; ++i) WriteFile(*fs, "\\d\\f" + std::to_string(i), Pattern(5000 + 9000 * i, uint8_t(i)));
      fs->RenameFile("\\d\\f0", "\\d\\first");
      Self.Send("written");
      if (Self.Receive() != "more") return 1;
      // Killed while these new pages are written but not committed.
      const int32_t h = fs->CreateFile("\\d\\pending");
      fs->Lock(h, true, 0, 1);
      const TBytes more = Pattern(30000, 9);
      fs->WriteAt(h, more.data(), 0, int32_t(more.size()));
      Self.Send("pending");
      // The child waits here with its write bracket open until it is killed. The return is reached
      // just if the message arrives after all.
      Self.Receive();
      return 2;
    });
    ASSERT_EQ(child.Receive(), "written");
    {
      // Opening waits until the child's flush thread has committed.
      auto fs = OpenFsWaiting(path);
    }
    child.Send("more");
    ASSERT_EQ(child.Receive(), "pending");
    child.Kill();
    // A killed child has no exit code of its own, and Wait gives -1 for it. After Wait the process
    // is gone and the system has dropped its locks, so the next open needs no retries.
    EXPECT_EQ(child.Wait(), -1);
    auto fs = OpenFs(path);
    EXPECT_EQ(ReadFile(*fs, "\\d\\first"), Pattern(5000, 0));
    for (int i = 1; i < n; ++i)
      EXPECT_EQ(ReadFile(*fs, "\\d\\f" + std::to_string(i)), Pattern(5000 + 9000 * i, uint8_t(i))) << i;
    EXPECT_FALSE(fs->FileExists("\\d\\pending"));
    // The container takes new changes.
    WriteFile(*fs, "\\d\\after", Pattern(20000, 4));
    // Reads through a second file system that shares no container with the first, so the content
    // must come from the file. The temporary lives until the end of the statement.
    EXPECT_EQ(ReadFile(*OpenFs(path), "\\d\\after"), Pattern(20000, 4));
  }
}

}  // namespace
