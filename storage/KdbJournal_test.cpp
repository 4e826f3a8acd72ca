#include "storage/KdbJournal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CompoundFileIntf.h"
#include "foundation/KdbError.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "foundation/OSFileSystem.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"
#include "storage/tests/support/ByteJoin.h"
#include "storage/tests/support/EngineErrors.h"

namespace {

const TBytes kHeader = Hex("B0 C0 D0 E0 00 00 00 00");


TKdbBlobData Item(int32_t Column, const std::string& Text, const std::u16string& Wide = u"") {
  TKdbBlobData item;
  item.FieldNo = Column;
  item.Data = Text;
  item.WideData = Wide;
  return item;
}

// Everything ReadPriorEntry gives until False: "type:record" per entry,
// with "+column=text" per item ("w" before the text of a wide one, control
// bytes as "<HH>").
std::string Shown(const std::string& Text) {
  std::string shown;
  for (const char ch : Text) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), "<%02X>", uint8_t(ch));
    shown += uint8_t(ch) < 0x20 ? std::string(hex) : std::string(1, ch);
  }
  return shown;
}

std::string ReadBack(TKdbRedoLog& Log) {
  std::string result;
  while (Log.ReadPriorEntry()) {
    if (!result.empty()) result += " ";
    result += std::to_string(Log.EntryType()) + ":" + std::to_string(Log.EntryRecord());
    for (const TKdbBlobData& item : Log.Items())
      if (item.FieldNo > 0)
        result += "+" + std::to_string(item.FieldNo) + "=" +
                  (item.WideData.empty() ? Shown(item.Data) : "w" + WideToUtf8(item.WideData));
  }
  return result;
}

// Operating-system files that fail writes, flushes, folder flushes or
// deletes on request and note the order in which writes ("w"), flushes
// ("f"), folder flushes ("d") and deletes ("x") reach them.
class TFailingFileSystem : public TcvOSFileSystem {
public:
  int32_t WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override {
    Events += "w";
    if (++Writes == FailWrite) {
      // Half of it reaches the file, as when the disk fills up.
      TcvOSFileSystem::WriteAt(Handle, Buffer, Position, Count / 2);
      SetLastError(ERROR_DISK_FULL);
      return -1;
    }
    return TcvOSFileSystem::WriteAt(Handle, Buffer, Position, Count);
  }
  bool FlushFile(int32_t Handle) override {
    Events += "f";
    if (FailFlush) return false;
    return TcvOSFileSystem::FlushFile(Handle);
  }
  bool DeleteFile(const std::string& Name) override {
    Events += "x";
    if (FailDelete) return false;
    return TcvOSFileSystem::DeleteFile(Name);
  }
  int32_t WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override {
    return TcvFileSystem::WriteHeldAt(Handle, Buffer, Position, Count);
  }
  // Through DeleteFile: noted and failed there.
  bool CloseAndDeleteFile(int32_t Handle, const std::string& Name) override {
    return TcvFileSystem::CloseAndDeleteFile(Handle, Name);
  }
  bool FlushDirOf(const std::string& Name) override {
    Events += "d";
    if (FailDirFlush) return false;
    return TcvOSFileSystem::FlushDirOf(Name);
  }

  std::string Events;
  int32_t Writes = 0;
  int32_t FailWrite = 0;
  bool FailFlush = false;
  bool FailDelete = false;
  bool FailDirFlush = false;
};

class JournalTest : public ::testing::Test {
protected:
  void SetUp() override {
    FFs.SetRootDir(FDir.Path());
    FPath = FDir / "t.tra";
  }
  std::unique_ptr<TKdbRedoLog> Journal(int32_t RecordSize = 4) {
    return std::make_unique<TKdbRedoLog>(FFs, RecordSize, false, "t");
  }
  // Opens the journal at FPath as a recovering session does.
  std::unique_ptr<TKdbRedoLog> Recover(int32_t RecordSize = 4) {
    auto log = Journal(RecordSize);
    EXPECT_EQ(log->OpenJournal(), 0);
    return log;
  }

  TTempDir FDir;
  TFailingFileSystem FFs;
  std::string FPath;
};

TEST_F(JournalTest, EntriesAreWrittenAsLaidOutAndReadBackNewestFirst) {
  auto log = Journal();
  EXPECT_EQ(log->FileName(), "t.tra");
  EXPECT_EQ(std::make_unique<TKdbRedoLog>(FFs, 4, true, "t")->FileName(), "t.rtr");
  log->CreateJournal();
  EXPECT_EQ(log->Position(), 8);
  log->LogAppend(7);
  const uint8_t modified[4] = {'A', 'B', 'C', 'D'};
  // Index = column - 1; unused entries and column 0 are skipped; an empty
  // wide text goes as bytes.
  const TKdbBlobDataList items = {Item(0, "skip"), Item(2, "xy"), Item(3, "", u"\u00C4\u20AC"), Item(0, ""),
                                  Item(5, "")};
  log->LogModify(2, modified, items);
  const uint8_t deleted[4] = {'W', 'X', 'Y', 'Z'};
  log->LogDelete(9, deleted, {});
  // The entries wait in memory until the journal is synced; one write and
  // one sync (and the folder's, for the new name) then cover them all,
  // and a second sync has nothing to bring.
  EXPECT_EQ(ReadWholeFile(FPath), kHeader);
  EXPECT_EQ(FFs.Events, "w");
  log->Sync();
  log->Sync();
  EXPECT_EQ(FFs.Events, "w" "w" "f" "d");
  EXPECT_EQ(ReadWholeFile(FPath), kHeader + Hex("00 07 00 00 00 05 00 00 00") +
                                  Hex("01 02 00 00 00 41 42 43 44 09 00 00 00") +
                                  Hex("03 02 00 00 00 78 79 07 00 00 00") +
                                  Hex("04 03 00 00 00 C4 00 AC 20 09 00 00 00") +
                                  Hex("03 05 00 00 00 05 00 00 00") +
                                  Hex("02 09 00 00 00 57 58 59 5A 09 00 00 00"));

  ASSERT_TRUE(log->ReadPriorEntry());
  EXPECT_EQ(log->EntryType(), KdbRedoDelete);
  EXPECT_EQ(log->EntryRecord(), 9);
  EXPECT_EQ(log->Image(), Hex("57 58 59 5A"));
  EXPECT_TRUE(log->Items().empty());
  ASSERT_TRUE(log->ReadPriorEntry());
  EXPECT_EQ(log->EntryType(), KdbRedoModify);
  EXPECT_EQ(log->Image(), Hex("41 42 43 44"));
  ASSERT_EQ(log->Items().size(), 5u);
  EXPECT_EQ(log->Items()[0].FieldNo, 0);
  EXPECT_EQ(log->Items()[1].Data, "xy");
  EXPECT_EQ(log->Items()[2].WideData, u"\u00C4\u20AC");
  EXPECT_EQ(log->Items()[3].FieldNo, 0);
  EXPECT_EQ(log->Items()[4].FieldNo, 5);
  EXPECT_EQ(ReadBack(*log), "0:7");
  EXPECT_EQ(log->Position(), 8);
  EXPECT_FALSE(log->ReadPriorEntry());
}

// Hand-written journals of record size 3, opened as a recovering session
// opens them: whatever follows the last whole, valid entry counts as never
// written.
TEST_F(JournalTest, RecoveryReadsTheWholeEntriesAndIgnoresAnInvalidTail) {
  const TBytes append1 = Hex("00 01 00 00 00 05 00 00 00");
  const TBytes append2 = Hex("00 02 00 00 00 05 00 00 00");
  const TBytes modify5 = Hex("01 05 00 00 00 61 62 63 08 00 00 00");
  const TBytes memo2 = Hex("03 02 00 00 00 68 69 07 00 00 00");
  const TBytes wide4 = Hex("04 04 00 00 00 4B 00 07 00 00 00");
  // A blob whose bytes begin like the end of an entry.
  const TBytes blob3 = Hex("03 03 00 00 00 05 00 00 00 7A 0A 00 00 00");
  struct TCase {
    const char* Name;
    TBytes Bytes;
    const char* Expected;
  };
  const TCase cases[] = {
      {"header only", kHeader, ""},
      {"a modify with two memo entries", kHeader + modify5 + memo2 + wide4, "1:5+2=hi+4=wK"},
      {"bytes that look like an end", kHeader + append1 + modify5 + blob3 + memo2, "1:5+2=hi+3=<05><00><00><00>z 0:1"},
      {"the same, torn after", kHeader + append1 + modify5 + blob3 + memo2 + Hex("01 05 00"),
       "1:5+2=hi+3=<05><00><00><00>z 0:1"},
      {"garbage after the entries", kHeader + append1 + append2 + Hex("FF FF FF"), "0:2 0:1"},
      {"zeros after the entries", kHeader + append1 + TBytes(16, 0), "0:1"},
      {"an entry cut in its image", kHeader + append1 + Hex("01 05 00 00 00 61"), "0:1"},
      {"a memo entry cut short", kHeader + modify5 + Hex("03 02 00 00 00 68"), "1:5"},
      {"a memo entry after an append", kHeader + append1 + memo2, "0:1"},
      {"a memo entry after the header", kHeader + memo2 + append1, ""},
      {"a memo entry of column 0", kHeader + modify5 + Hex("03 00 00 00 00 68 69 07 00 00 00"), "1:5"},
      {"a memo entry of column 1001", kHeader + modify5 + Hex("03 E9 03 00 00 68 69 07 00 00 00"), "1:5"},
      {"wide text of an odd length", kHeader + modify5 + Hex("04 02 00 00 00 4B 00 4C 08 00 00 00"), "1:5"},
      {"an append of record 0", kHeader + append1 + Hex("00 00 00 00 00 05 00 00 00"), "0:1"},
      {"an unknown type", kHeader + append1 + Hex("07 01 00 00 00 05 00 00 00"), "0:1"},
      {"a modify whose length misses the image", kHeader + append1 + Hex("01 05 00 00 00 61 62 63 09 00 00 00"),
       "0:1"},
      {"a length reaching before the header", kHeader + append1 + Hex("00 01 00 00 00 40 00 00 00"), "0:1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(FPath, c.Bytes);
    auto log = Recover(3);
    EXPECT_EQ(ReadBack(*log), c.Expected);
    EXPECT_FALSE(log->ReadPriorEntry());
  }
}

TEST_F(JournalTest, OpenJournalRefusesWhatIsNoJournalAndLeavesItAlone) {
  auto log = Journal();
  EXPECT_EQ(log->OpenJournal(), -1);  // missing
  const TBytes foreign = Hex("B0 C0 D0 E1 00 00 00 00 00 01 00 00 00 05 00 00 00");
  WriteWholeFile(FPath, foreign);
  EXPECT_EQ(log->OpenJournal(), -1);
  EXPECT_EQ(ReadWholeFile(FPath), foreign);
  WriteWholeFile(FPath, Hex("B0 C0 D0"));
  EXPECT_EQ(log->OpenJournal(), -1);
  // The header's first half only: nothing to undo.
  WriteWholeFile(FPath, Hex("B0 C0 D0 E0 00"));
  EXPECT_EQ(log->OpenJournal(), 0);
  EXPECT_FALSE(log->ReadPriorEntry());
}

TEST_F(JournalTest, AFailedWriteFailsTheChangeOrTheSyncAndAFailedSyncFailsUntilOneSucceeds) {
  auto log = Journal();
  log->CreateJournal();
  log->LogAppend(1);
  log->Sync();
  const TBytes before = ReadWholeFile(FPath);
  const uint8_t image[4] = {1, 2, 3, 4};
  // A change whose entries fill the memory they wait in is written at
  // once; that write fails half-way.
  FFs.FailWrite = FFs.Writes + 1;
  try {
    log->LogModify(2, image, {Item(1, std::string(1024 * 1024, 'm'))});
    ADD_FAILURE() << "no error";
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_EQ(WideToUtf8(e.Description), "t.tra");
  }
  EXPECT_EQ(ReadWholeFile(FPath), before);
  EXPECT_EQ(log->Position(), int64_t(before.size()));

  // The write of a sync fails half-way: the file stays as it was, the
  // entries wait and are read back from memory until a sync writes them.
  log->LogModify(2, image, {Item(1, std::string(100, 'm'))});
  FFs.FailWrite = FFs.Writes + 1;
  EXPECT_EQ(EngineErrorOf([&] { log->Sync(); }), 3);
  EXPECT_EQ(ReadWholeFile(FPath), before);
  const std::string memo = std::string(100, 'm');
  FFs.FailWrite = FFs.Writes + 1;
  EXPECT_EQ(ReadBack(*log), "1:2+1=" + memo + " 0:1");
  log->RestartAtEnd();

  // A sync that fails is tried again by the next one.
  log->LogDelete(3, image, {});
  FFs.FailFlush = true;
  EXPECT_EQ(EngineErrorOf([&] { log->Sync(); }), 3);
  FFs.FailFlush = false;
  FFs.Events.clear();
  log->Sync();
  EXPECT_EQ(FFs.Events, "f");

  log->LogAppend(4);
  EXPECT_EQ(ReadBack(*log), "0:4 2:3 1:2+1=" + memo + " 0:1");
  log.reset();
  // A journal whose header cannot be written is not created.
  FFs.FailWrite = FFs.Writes + 1;
  EXPECT_EQ(EngineErrorOf([&] { std::make_unique<TKdbRedoLog>(FFs, 4, false, "u")->CreateJournal(); }), 3);
}

TEST_F(JournalTest, ANewestChangeCutOffIsGoneFromTheDisk) {
  auto log = Journal();
  log->CreateJournal();
  log->LogAppend(1);
  const uint8_t image[4] = {'A', 'B', 'C', 'D'};
  log->LogModify(2, image, {Item(1, "old")});
  // Read without the contents of the memo and blob entries, then again.
  ASSERT_TRUE(log->ReadPriorEntry(false));
  EXPECT_EQ(log->EntryRecord(), 2);
  EXPECT_EQ(log->Image(), Hex("41 42 43 44"));
  EXPECT_TRUE(log->Items().empty());
  log->RestartAtEnd();
  ASSERT_TRUE(log->ReadPriorEntry());
  ASSERT_EQ(log->Items().size(), 1u);
  FFs.Events.clear();
  log->CutAt(log->Position());
  EXPECT_EQ(FFs.Events, "f");
  EXPECT_EQ(ReadBack(*log), "0:1");
  log.reset();
  EXPECT_EQ(ReadWholeFile(FPath), kHeader + Hex("00 01 00 00 00 05 00 00 00"));
}

TEST_F(JournalTest, ANewJournalNeverEmptiesOneThatHoldsEntries) {
  auto left = Journal();
  left->CreateJournal();
  left->LogAppend(5);
  left->Sync();
  left.reset();
  const TBytes before = ReadWholeFile(FPath);
  EXPECT_EQ(EngineErrorOf([&] { Journal()->CreateJournal(); }), 3);
  EXPECT_EQ(ReadWholeFile(FPath), before);
  // Once rolled back (emptied and deleted, or only emptied) it may start anew.
  FFs.FailDelete = true;
  Recover()->CloseAndDelete();
  auto next = Journal();
  next->CreateJournal();
  EXPECT_EQ(ReadWholeFile(FPath), kHeader);
}

TEST_F(JournalTest, CloseAndDeleteLeavesNothingToUndo) {
  auto log = Journal();
  log->CreateJournal();
  log->LogAppend(1);
  log->CloseAndDelete();
  EXPECT_FALSE(SysFileExists(FPath));

  // A journal that cannot be deleted keeps nothing to undo: one within its
  // first 512 bytes gets FF and zeros over its entries, in place; a longer
  // one, or one whose overwrite fails, is cut to its header.
  struct TCase {
    const char* Name;
    int32_t Appends;
    int32_t FailWrite;
    TBytes Expected;
  };
  const TBytes small = kHeader + Hex("FF") + TBytes(17, 0);
  const TCase cases[] = {
      {"two appends", 2, 0, small},
      {"the largest overwritten", 56, 0, kHeader + Hex("FF") + TBytes(56 * 9 - 1, 0)},
      {"one byte more", 0, 0, kHeader},  // a modify of 496 bytes: 513
      {"57 appends", 57, 0, kHeader},
      {"the overwrite fails", 2, 1, kHeader},
  };
  FFs.FailDelete = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    log = Journal(c.Appends ? 4 : 496);
    log->CreateJournal();
    if (c.Appends == 0) {
      const std::vector<uint8_t> image(496, 'x');
      log->LogModify(1, image.data(), {});
    }
    for (int32_t i = 1; i <= c.Appends; ++i) log->LogAppend(i);
    log->Sync();
    FFs.Writes = 0;
    FFs.FailWrite = c.FailWrite;
    log->CloseAndDelete();
    FFs.FailWrite = 0;
    EXPECT_EQ(ReadWholeFile(FPath), c.Expected);
    auto recovered = Recover(c.Appends ? 4 : 496);
    EXPECT_FALSE(recovered->ReadPriorEntry());
    recovered.reset();
    // And a new journal may start over it.
    log = Journal(c.Appends ? 4 : 496);
    log->CreateJournal();
    EXPECT_EQ(ReadWholeFile(FPath), kHeader);
  }
}

// The bytes a journal emptied in place holds, written by hand: neither the
// walk from the header nor reading back from the end finds an entry, also
// when the overwrite reached only its first byte.
TEST_F(JournalTest, AJournalEmptiedInPlaceHoldsNoEntry) {
  const TBytes cases[] = {
      kHeader + Hex("FF") + TBytes(11, 0),
      kHeader + Hex("FF 05 00 00 00 61 62 63 08 00 00 00"),
  };
  for (const TBytes& bytes : cases) {
    WriteWholeFile(FPath, bytes);
    auto log = Recover(3);
    EXPECT_EQ(log->Position(), 8);
    EXPECT_FALSE(log->ReadPriorEntry());
  }
}

TEST_F(JournalTest, TheNameOfANewJournalReachesTheDiskWithItsFirstEntries) {
  auto log = Journal();
  log->CreateJournal();
  // Without entries there is nothing the name must protect.
  log->Sync();
  EXPECT_EQ(FFs.Events, "wf");
  FFs.Events.clear();
  log->LogAppend(1);
  log->Sync();
  EXPECT_EQ(FFs.Events, "wfd");
  FFs.Events.clear();
  log->LogAppend(2);
  log->Sync();
  EXPECT_EQ(FFs.Events, "wf");
  FFs.Events.clear();
  log->CloseAndDelete();
  EXPECT_EQ(FFs.Events, "wfx");  // emptied first: the deletion commits nothing

  // A folder flush that fails fails the sync, and the next sync tries again.
  log->CreateJournal();
  log->LogAppend(1);
  FFs.FailDirFlush = true;
  EXPECT_EQ(EngineErrorOf([&] { log->Sync(); }), 3);
  FFs.FailDirFlush = false;
  FFs.Events.clear();
  log->Sync();
  EXPECT_EQ(FFs.Events, "d");
  log->CloseAndDelete();
}

TEST_F(JournalTest, AJournalThatCannotBeEmptiedIsDeletedWithItsFolderFlushed) {
  struct TCase {
    bool FailDirFlush;
    bool Raises;
  } cases[] = {{false, false}, {true, true}};
  for (const TCase& c : cases) {
    auto log = Journal();
    log->CreateJournal();
    log->LogAppend(1);
    log->Sync();
    FFs.Events.clear();
    FFs.FailFlush = true;
    FFs.FailDirFlush = c.FailDirFlush;
    EXPECT_EQ(EngineErrorOf([&] { log->CloseAndDelete(); }), c.Raises ? 3 : 0) << c.FailDirFlush;
    EXPECT_EQ(FFs.Events, "wfxd");
    EXPECT_FALSE(SysFileExists(FPath));
    FFs.FailFlush = FFs.FailDirFlush = false;
  }
}

TEST_F(JournalTest, AJournalInsideACompoundFile) {
  TcvCompoundFileIntf fs;
  fs.SetFileName(FDir / "db.kdbd");
  fs.NewCompoundFile();
  fs.Open();
  {
    TKdbRedoLog writer(fs, 2, false, "db!orders");
    writer.CreateJournal();
    const uint8_t image[2] = {'o', 'k'};
    writer.LogModify(3, image, {Item(1, "memo")});
    writer.Sync();
    {
      // Inside a container an exclusive open does not keep a second one
      // out: whether a journal is live is for the lock file to say.
      TKdbRedoLog reader(fs, 2, false, "db!orders");
      ASSERT_EQ(reader.OpenJournal(), 0);
      EXPECT_EQ(ReadBack(reader), "1:3+1=memo");
    }
    writer.CloseAndDelete();
  }
  EXPECT_FALSE(fs.FileExists("db!orders.tra"));
  fs.Close();
}

TEST_F(JournalTest, AKilledWriterLeavesEveryEntryItSynced) {
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove(FPath);
    TChildProcess writer([&](TChildProcess& Self) {
      TcvOSFileSystem fs;
      fs.SetRootDir(FDir.Path());
      TKdbRedoLog log(fs, 4, false, "t");
      log.CreateJournal();
      const uint8_t image[4] = {'r', 'e', 'c', '0'};
      for (int32_t i = 1;; ++i) {
        if (Self.Receive() != "go") return 1;
        log.LogModify(i, image, {Item(1, "old" + std::to_string(i))});
        log.Sync();
        // One more that never reaches the file: no table page was written
        // after it.
        log.LogAppend(1000 + i);
        Self.Send("done");
      }
    });
    for (int32_t i = 0; i < n; ++i) {
      writer.Send("go");
      ASSERT_EQ(writer.Receive(), "done");
    }
    writer.Kill();
    writer.Wait();
    std::string expected;
    for (int32_t i = n; i >= 1; --i) {
      if (i < n) expected += " 0:" + std::to_string(1000 + i) + " ";
      expected += "1:" + std::to_string(i) + "+1=old" + std::to_string(i);
    }
    EXPECT_EQ(ReadBack(*Recover()), expected);
  }
}

}  // namespace
