/*
 * Drives client storages and page sites over real files, through a file system that counts its
 * calls and fails them on request. The tests change pages through sites, then compare three
 * things: what the sites read, the state of the tiles and the bytes in the file. P is the
 * file-system page of 8192 bytes, and Pattern moves on one letter every 4096 bytes, starting at
 * 'A', so a value like 0x43434343 ('C') tells which place was read. A tile's state is 0 when
 * unchanged, -1 when it must be read again, and otherwise the session that changed it. Counters
 * run on through a test, so later expectations include earlier calls.
 */
#include "storage/ClientStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/Files.h"
#include "storage/StoragePageSite.h"
#include "storage/tests/support/PageCacheFixture.h"

namespace {

using ClientStorageTest = PageCacheTest;

// Keys count file-system pages, not client pages. Page 2 of 16384 bytes starts at 32768, which is
// file-system page 4; page 33 of 256 bytes starts at 8448, which is 256 bytes into file-system
// page 1.
TEST_F(ClientStorageTest, PagesLieInTilesOfWholeFileSystemPages) {
  struct Case {
    int32_t PageSize;
    int32_t PageNo;
    int32_t Key, Offset, TileSize;
  };
  const Case cases[] = {
      {16384, 0, 0, 0, 16384}, {16384, 1, 2, 0, 16384},  {16384, 2, 4, 0, 16384},
      {4096, 0, 0, 0, 8192},   {4096, 1, 0, 4096, 8192}, {4096, 2, 1, 0, 8192},
      {8192, 3, 3, 0, 8192},   {256, 33, 1, 256, 8192},  {32768, 1, 4, 0, 32768},
  };
  WriteTestFile(Path("a.dat"), Pattern(16 * P));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.PageSize << " page " << c.PageNo);
    auto client = OpenClient("a.dat", c.PageSize);
    auto site = client->CreateSite();
    site->SetPage(c.PageNo);
    ASSERT_NE(site->Tile(), nullptr);
    EXPECT_EQ(site->Tile()->Key(), c.Key);
    EXPECT_EQ(site->Tile()->Size(), c.TileSize);
    const int64_t start = int64_t(c.PageNo) * c.PageSize;
    EXPECT_EQ(site->GetData() - site->Tile()->Data(), c.Offset);
    // Four equal bytes read as one integer are the byte times 0x01010101. Page 33 of 256 bytes
    // starts in the third stretch of 4096, so it reads 'C' four times, 0x43434343.
    EXPECT_EQ(site->ReadInt(0), int32_t(uint8_t(Pattern(start + 1)[size_t(start)])) * 0x01010101);
  }
}

TEST_F(ClientStorageTest, PageSizesThatStraddleTilesAreRefused) {
  // The client is not open, so sizes are checked against the page size of the file system itself.
  auto client = Client("a.dat");
  // 12288 is larger than 8192 but no multiple of it. The last size is a multiple and is refused
  // all the same.
  for (int32_t size : {0, -8192, 3000, 12288, 8193, (1 << 30) + 8192})
    EXPECT_EQ(PageManagerError([&] { client->SetPageSize(size); }), "Setting page size: Invalid page size") << size;
  EXPECT_EQ(client->GetPageSize(), 0);
}

TEST_F(ClientStorageTest, ChangesReachTheFileOnlyWhenFlushed) {
  const std::string original = Pattern(3 * P);
  WriteTestFile(Path("a.dat"), original);
  auto writer = OpenClient("a.dat", 4096, 2);
  auto reader = OpenClient("a.dat", 4096, 3);
  auto site = writer->CreateSite();
  // Page 3 starts at 12288 and lies in the second tile, page 0 in the first. Both tiles are
  // changed, and they are neighbours in the file.
  site->SetPage(3);
  site->WriteInt(8, 0x11223344);
  site->SetPage(0);
  site->WriteWord(0, 0xBEEF);

  // The other client sees the change at once; the file does not.
  auto other = reader->CreateSite();
  other->SetPage(3);
  EXPECT_EQ(other->ReadInt(8), 0x11223344);
  // The state carries the writer's session number, 2, although the reader of session 3 has looked
  // at the file since.
  EXPECT_EQ(site->Tile()->State(), 2);
  EXPECT_EQ(FFileSystem.Writes, 0);
  EXPECT_EQ(ReadTestFile(Path("a.dat")), original);

  // Any client's flush writes every changed tile once: the two adjacent
  // tiles in one write.
  reader->Flush();
  EXPECT_EQ(FFileSystem.Writes, 1);
  std::string expected = original;
  // Numbers are stored with the low byte first: 0xBEEF becomes EF BE.
  expected.replace(0, 2, "\xEF\xBE");
  expected.replace(3 * 4096 + 8, 4, "\x44\x33\x22\x11");
  EXPECT_EQ(ReadTestFile(Path("a.dat")), expected);
  EXPECT_EQ(site->Tile()->State(), 0);
  // The first flush left no changed tile, so this one has nothing to write.
  reader->Flush();
  EXPECT_EQ(FFileSystem.Writes, 1);

  // Closing without a flush writes nothing.
  site->WriteInt(0, 7);
  site.reset();
  other.reset();
  writer->Close();
  // The writer's Close left the storage to the reader. This one closes the last client, and the
  // unflushed 7 is lost with it.
  reader->Close();
  EXPECT_EQ(FFileSystem.Writes, 1);
  EXPECT_EQ(ReadTestFile(Path("a.dat")), expected);
}

TEST_F(ClientStorageTest, SyncBringsTheFileToTheDiskAndReportsWhenItCannot) {
  WriteTestFile(Path("s.dat"), Pattern(P));
  auto writer = OpenClient("s.dat");
  // Only a file written since its last sync has something to bring.
  writer->Sync();
  EXPECT_EQ(FFileSystem.Syncs, 0);
  writer->OwnSite()->SetPage(0);
  writer->OwnSite()->WriteInt(0, 1);
  writer->Flush();
  writer->Sync();
  // The Sync before has already brought the write to the disk; this second one finds nothing new,
  // and the count stays at 1.
  writer->Sync();
  EXPECT_EQ(FFileSystem.Syncs, 1);
  writer->OwnSite()->WriteInt(0, 2);
  writer->Flush();
  FFileSystem.FailSyncs = true;
  EXPECT_EQ(PageManagerError([&] { writer->Sync(); }), "Syncing storage: Cannot bring storage to disk");
  // A failed sync is tried again.
  FFileSystem.FailSyncs = false;
  writer->Sync();
  // One successful sync, one failed attempt and its repetition: the failed one is counted, too.
  EXPECT_EQ(FFileSystem.Syncs, 3);
  // Nothing of a read-only file needs to reach the disk.
  writer->Close();
  auto reader = Client("s.dat");
  reader->Open(true, false);
  reader->Sync();
  EXPECT_EQ(FFileSystem.Syncs, 3);
}

// A write-ahead (a table's journal) is asked before any client's flush
// writes or cuts the file; while it fails, nothing is written.
TEST_F(ClientStorageTest, AFlushAsksTheWriteAheadBeforeItWritesAnything) {
  struct TWriteAhead : IKdbWriteAhead {
    void BeforePageWrite() override {
      // Notes how many writes and cuts the file had seen when the question came, which proves the
      // order of asking and writing.
      Asked.push_back(Writes());
      if (Fail) GetPageManager().RaiseError("Syncing journal", "t.tra");
    }
    std::function<int32_t()> Writes;
    std::vector<int32_t> Asked;
    bool Fail = false;
  } writeAhead;
  writeAhead.Writes = [&] { return FFileSystem.Writes + FFileSystem.Truncates; };
  WriteTestFile(Path("a.dat"), Pattern(3 * P));
  auto guarded = Client("a.dat");
  guarded->SetPageSize(4096);
  // Set before Open, which registers it with the manager.
  guarded->SetWriteAhead(&writeAhead);
  guarded->Open(false, false);
  auto other = OpenClient("a.dat", 4096, 2);
  // Nothing to write: not asked.
  other->Flush();
  EXPECT_TRUE(writeAhead.Asked.empty());

  auto site = other->CreateSite();
  site->SetPage(1);
  site->WriteInt(0, 5);
  writeAhead.Fail = true;
  // The flush comes from the client without a write-ahead, yet the question goes to the one set by
  // the other client, and its error stops the flush.
  EXPECT_EQ(PageManagerError([&] { other->Flush(); }), "Syncing journal: t.tra");
  EXPECT_EQ(FFileSystem.Writes, 0);
  // Still marked changed by session 2, so the next flush can write it.
  EXPECT_EQ(site->Tile()->State(), 2);
  writeAhead.Fail = false;
  other->Flush();
  EXPECT_EQ(FFileSystem.Writes, 1);
  // A cut of the file asks too.
  other->SetPageCount(1);
  other->Flush();
  // Asked at 0 by the failing flush, at 0 again by the repeated one, and at 1 by the cut, which
  // followed one write.
  EXPECT_EQ(writeAhead.Asked, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(FFileSystem.Truncates, 1);

  // Once its client has closed, it is not asked.
  guarded->Close();
  site->SetPage(0);
  site->WriteInt(0, 6);
  other->Flush();
  EXPECT_EQ(writeAhead.Asked.size(), 3u);
  EXPECT_EQ(FFileSystem.Writes, 2);
}

TEST_F(ClientStorageTest, SetPageOutsideTheFileRaisesWhileNewPageExtendsIt) {
  WriteTestFile(Path("a.dat"), Pattern(P + 100));
  auto client = OpenClient("a.dat", 4096);
  // 8292 bytes need two file-system pages, 16384 bytes, which hold four pages of 4096.
  EXPECT_EQ(client->GetPageCount(), 4);  // two file-system pages
  auto site = client->CreateSite();
  for (int32_t n : {4, -1, 1 << 30})
    EXPECT_EQ(PageManagerError([&] { site->SetPage(n); }), "Loading page: Invalid page no") << n;
  EXPECT_EQ(PageManagerError([&] { site->NewPage(-1); }), "Creating page: Invalid page no");
  // After the refused calls the site stands on no valid page, so reading raises rather than giving
  // bytes of some earlier page.
  EXPECT_EQ(PageManagerError([&] { site->ReadInt(0); }), "Loading page: Invalid page no");

  site->NewPage(4);
  // Page 4 starts at 16384 and opens a third file-system page; this brings page 5 along.
  EXPECT_EQ(client->GetPageCount(), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(site->GetData()), 4096), std::string(4096, '\0'));
  site->WriteInt(0, 5);
  // A page far beyond the end: the pages between read as zeros.
  site->NewPage(9);
  site->WriteInt(4092, 9);
  client->Flush();
  std::string expected = Pattern(P + 100) + std::string(P - 100, '\0');
  // Page 9 ends at 40960, the end of the fifth file-system page. Between the 5 at 16384 and the 9
  // at 40956 lie 24568 zeros, which is 5 * 4096 + 4088.
  expected += std::string("\x05\0\0\0", 4) + std::string(5 * 4096 + 4088, '\0') + std::string("\x09\0\0\0", 4);
  EXPECT_EQ(ReadTestFile(Path("a.dat")), expected);
  // Page 7 was never made by a call of its own; it exists because the file was extended past it.
  site->SetPage(7);
  EXPECT_EQ(site->ReadInt(0), 0);
}

TEST_F(ClientStorageTest, SetPageCountCutsTheFileAtTheNextFlush) {
  WriteTestFile(Path("a.dat"), Pattern(4 * P));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  auto last = client->CreateSite();
  site->SetPage(0);
  site->WriteInt(0, 1);
  last->SetPage(3);
  last->WriteInt(0, 3);  // changed beyond the new end: dropped
  // The own site stands beyond the coming end, to show that the cut releases it.
  client->OwnSite()->SetPage(2);

  client->SetPageCount(0);
  EXPECT_EQ(client->GetPageCount(), 1);
  EXPECT_EQ(client->OwnSite()->PageNo(), -1);
  // The cut is known to the cache only; the file keeps its four pages until the flush.
  EXPECT_EQ(ReadTestFile(Path("a.dat")).size(), size_t(4 * P));
  // This site was not released by the cut. It still names page 3, which the file no longer has.
  EXPECT_EQ(PageManagerError([&] { last->ReadInt(0); }), "Loading page: Invalid page no");
  client->Flush();
  // The change in page 0 is the one write; the change in page 3 went with the cut.
  EXPECT_EQ(FFileSystem.Writes, 1);
  EXPECT_EQ(ReadTestFile(Path("a.dat")), std::string("\x01\0\0\0", 4) + Pattern(P).substr(4));

  EXPECT_EQ(PageManagerError([&] { client->SetPageCount(-1); }), "Setting page count: Invalid page count");
  client->SetPageSize(4096);
  client->SetPageCount(3);  // 12288 bytes: two file-system pages
  client->Flush();
  EXPECT_EQ(client->GetSize(), 2 * P);
}

TEST_F(ClientStorageTest, RefreshReadsPinnedPagesAgainAndTakesTheFileLength) {
  WriteTestFile(Path("a.dat"), Pattern(P));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  site->SetPage(0);
  EXPECT_EQ(site->ReadInt(0), 0x41414141);

  // Another program changes and extends the file.
  WriteTestFile(Path("a.dat"), Pattern(2 * P, 'a'));
  // The cached tile still serves the read, and the page count is the one taken at opening.
  EXPECT_EQ(site->ReadInt(0), 0x41414141);
  EXPECT_EQ(client->GetPageCount(), 1);
  const int32_t reads = FFileSystem.Reads;
  client->Refresh();
  // The tile stays under the site and is only marked for reading again, so the site needs no new
  // SetPage.
  EXPECT_EQ(site->Tile()->State(), -1);
  EXPECT_EQ(client->GetPageCount(), 2);
  EXPECT_EQ(site->ReadInt(0), 0x61616161);
  // The read happened at the access, not in Refresh, and took a single call.
  EXPECT_EQ(FFileSystem.Reads, reads + 1);
  site->SetPage(1);
  // Page 1 starts at 8192, the third letter of the pattern that now begins with 'a'.
  EXPECT_EQ(site->ReadInt(0), 0x63636363);
}

// A reread while changes are not written would drop them: it fails and
// keeps them for the flush.
TEST_F(ClientStorageTest, RefreshRefusesWhileChangesAreNotWritten) {
  WriteTestFile(Path("a.dat"), Pattern(P));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  site->SetPage(0);
  site->WriteInt(0, 7);
  // With no site on the page, the refusal can come only from the unwritten change, not from a page
  // in use.
  site->Release();
  EXPECT_EQ(PageManagerError([&] { client->Refresh(); }), "Refreshing storage: Changed pages not written");
  client->Flush();
  EXPECT_EQ(ReadTestFile(Path("a.dat")), std::string("\x07\0\0\0", 4) + Pattern(P).substr(4));
  // Allowed now that the flush has written the change; the value read afterwards comes from the
  // file.
  client->Refresh();
  site->SetPage(0);
  EXPECT_EQ(site->ReadInt(0), 7);
}

TEST_F(ClientStorageTest, DiscardChangesDropsWhatWasNotFlushed) {
  WriteTestFile(Path("a.dat"), Pattern(2 * P));
  auto client = OpenClient("a.dat");
  // One changed page stays under its site and the other is released, as both kinds must lose their
  // change.
  auto pinned = client->CreateSite();
  auto loose = client->CreateSite();
  pinned->SetPage(0);
  pinned->WriteInt(0, 1);
  loose->SetPage(1);
  loose->WriteInt(0, 2);
  loose->Release();
  client->DiscardChanges();
  EXPECT_TRUE(client->GetStorage()->DirtyTiles().empty());
  // The pinned site reads its page again from the file without being moved: 'A', not the 1 written
  // above.
  EXPECT_EQ(pinned->ReadInt(0), 0x41414141);
  loose->SetPage(1);
  EXPECT_EQ(loose->ReadInt(0), 0x43434343);
  client->Flush();
  // The discarded tiles are no longer listed as changed, so the flush finds no work.
  EXPECT_EQ(FFileSystem.Writes, 0);
}

TEST_F(ClientStorageTest, TilesNeverCarryBytesOfOtherFiles) {
  // A tile of another file, full of its bytes, goes to the pool unwritten.
  FManager.AddCacheSize(1, 1024);
  WriteTestFile(Path("other.dat"), std::string(P, '\xAA'));
  {
    auto other = OpenClient("other.dat");
    auto site = other->CreateSite();
    site->SetPage(0);
    // Fills the whole tile with bytes that differ from those in the file, so a leftover of either
    // kind would show. The end of the block closes the last client without a flush.
    site->Write(std::string(P, '\xBB').data(), 0, 0, P);
  }
  ASSERT_EQ(FManager.PooledTileCount(1), 1);

  // This file ends 100 bytes into its page; the reused memory beyond is zero.
  WriteTestFile(Path("a.dat"), std::string(100, 'x'));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  site->SetPage(0);
  // An empty pool proves that the tile was reused; without this the check for zeros might look at
  // fresh memory.
  EXPECT_EQ(FManager.PooledTileCount(1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(site->GetData()), P), std::string(100, 'x') + std::string(P - 100, '\0'));
  site->WriteInt(0, 0);
  client->Flush();
  // The file grows to a whole page: 4 bytes zeroed by WriteInt, the remaining 96 of the 100 'x',
  // then zeros.
  EXPECT_EQ(ReadTestFile(Path("a.dat")), std::string(P, '\0').replace(4, 96, 96, 'x'));

  // A new page made from pooled memory is zero too.
  auto other = OpenClient("other.dat");
  auto otherSite = other->CreateSite();
  otherSite->SetPage(0);
  otherSite->WriteInt(0, 1);
  // Gives a used tile back to the pool for the new page that follows.
  other->Close();
  site->NewPage(1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(site->GetData()), P), std::string(P, '\0'));
}

TEST_F(ClientStorageTest, FlushWritesEachRunOfAdjacentTilesOnceAndAFailedRunStaysChanged) {
  // Pages 4, 5 and 6 make one run, 0 and 2 one each: three writes in file
  // order, the second of them failing.
  const std::vector<int32_t> pages = {5, 0, 6, 2, 4};
  // A write that brings too few bytes has to end like one that fails: with the same error and the
  // same tiles left changed.
  for (bool shortWrites : {false, true}) {
    SCOPED_TRACE(shortWrites ? "short writes" : "failed writes");
    WriteTestFile(Path("a.dat"), Pattern(7 * P));
    FFileSystem.Writes = 0;
    FFileSystem.ShortWrites = shortWrites;
    FFileSystem.FailFromWrite = 2;
    auto client = OpenClient("a.dat");
    auto site = client->CreateSite();
    for (int32_t page : pages) {
      site->SetPage(page);
      site->WriteInt(0, 100 + page);
    }
    EXPECT_EQ(PageManagerError([&] { client->Flush(); }), "Saving tile: Cannot write tile to storage");
    std::vector<int32_t> waiting;
    for (TKdbStoragePage* tile : client->GetStorage()->DirtyTiles()) {
      // 1 is the session of the client that changed the tiles, not a count.
      EXPECT_EQ(tile->State(), 1);
      waiting.push_back(tile->Key());
    }
    std::sort(waiting.begin(), waiting.end());
    // Page 0 was written before the failure. Page 2 failed, and the run 4 to 6 was not written
    // either.
    EXPECT_EQ(waiting, (std::vector<int32_t>{2, 4, 5, 6}));

    FFileSystem.FailFromWrite = 0;
    FFileSystem.Writes = 0;
    client->Flush();
    // What is left makes two runs, page 2 and pages 4 to 6; page 0 is not written a second time.
    EXPECT_EQ(FFileSystem.Writes, 2);
    const std::string file = ReadTestFile(Path("a.dat"));
    const std::string original = Pattern(7 * P);
    // Goes through all seven pages, so that the untouched pages 1 and 3 are compared with their
    // original as well.
    for (int32_t page = 0; page < 7; ++page) {
      std::string expected = original.substr(size_t(page) * P, P);
      if (std::find(pages.begin(), pages.end(), page) != pages.end())
        expected.replace(0, 4, std::string{char(100 + page), 0, 0, 0});
      EXPECT_EQ(file.substr(size_t(page) * P, P), expected) << page;
    }
    EXPECT_TRUE(client->GetStorage()->DirtyTiles().empty());
  }
}

TEST_F(ClientStorageTest, FailedLoadLeavesNoTileBehind) {
  WriteTestFile(Path("a.dat"), Pattern(2 * P));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  FFileSystem.FailReads = true;
  EXPECT_EQ(PageManagerError([&] { site->SetPage(1); }), "Loading tile: Cannot read tile from storage");
  EXPECT_EQ(site->Tile(), nullptr);
  EXPECT_EQ(client->GetStorage()->FindTile(1), nullptr);
  // The tile taken for the load went back to the pool, which still counts towards the cache size
  // below.
  EXPECT_EQ(FManager.PooledTileCount(1), 1);
  EXPECT_EQ(FManager.GetCacheSize(), P);
  FFileSystem.FailReads = false;
  // The site kept its page number through the failed load, so the next access tries again by
  // itself.
  EXPECT_EQ(site->ReadInt(0), 0x43434343);
  EXPECT_EQ(FManager.PooledTileCount(1), 0);
  // Unchanged from before: the second try took the pooled tile and made no new one.
  EXPECT_EQ(FManager.GetCacheSize(), P);
}

TEST_F(ClientStorageTest, PageSizeChangesMoveSitesToTheNewGeometry) {
  WriteTestFile(Path("a.dat"), Pattern(4 * P));
  auto client = OpenClient("a.dat", 4096);
  auto site = client->CreateSite();
  site->SetPage(1);
  // The site keeps the number 1 while the page size changes, so its start moves from 4096 ('B') to
  // 8192 ('C') and then to 16384 ('E').
  EXPECT_EQ(site->ReadInt(0), 0x42424242);
  // Same tiles, other offsets: page 1 is now the second file-system page.
  client->SetPageSize(8192);
  EXPECT_EQ(site->ReadInt(0), 0x43434343);
  // Another factor: every tile is made anew.
  client->SetPageSize(16384);
  EXPECT_EQ(site->ReadInt(0), 0x45454545);
  EXPECT_EQ(site->Tile()->Size(), 2 * P);
  // Page 1 of 16384 bytes starts at the third file-system page, and keys count from 0.
  EXPECT_EQ(site->Tile()->Key(), 2);
  // A second client takes the storage's page size.
  auto second = OpenClient("a.dat", 4096);
  // The 4096 this client asked for gives way, because the open storage already has a page size.
  EXPECT_EQ(second->GetPageSize(), 16384);
}

TEST_F(ClientStorageTest, CreateStorageMakesAnEmptyFileOfTheClientPageSize) {
  auto client = Client("new.dat");
  // Set before creating; a size of 0 would have become the file system's.
  client->SetPageSize(4096);
  client->CreateStorage();
  EXPECT_EQ(client->GetStorage()->PageSize(), 4096);
  EXPECT_EQ(client->GetPageCount(), 0);
  EXPECT_NE(client->OwnSite(), nullptr);
  client->OwnSite()->NewPage(0);
  client->OwnSite()->WriteInt(0, 42);
  client->Flush();
  // The refusal comes before the manager is asked, so the client stays open with its file as it
  // was.
  EXPECT_EQ(PageManagerError([&] { client->Open(false, false); }), "Opening storage: Storage already open");

  auto copy = TKdbClientStorage::CreateCopy(*client);
  EXPECT_EQ(copy->Session(), client->Session());
  EXPECT_EQ(copy->FileSystem(), client->FileSystem());
  EXPECT_TRUE(copy->FileName.empty());
  EXPECT_EQ(copy->GetPageSize(), 0);
  EXPECT_FALSE(copy->IsOpen());

  // A created file is held without sharing until it is closed.
  client->Close();
  // The page written has 4096 bytes, but the file gets the whole tile of 8192: 42, which is 0x2A,
  // then zeros.
  EXPECT_TRUE(ReadTestFile(Path("new.dat")) == std::string("\x2A\0\0\0", 4) + std::string(P - 4, '\0'));
}

TEST_F(ClientStorageTest, ReopenKeepsReadOnlyStoragesReadable) {
  WriteTestFile(Path("ro.dat"), Pattern(P));
  ASSERT_TRUE(SysSetFileAttributes(Path("ro.dat"), faReadOnly));
  auto client = Client("ro.dat");
  client->Open(true, false);
  EXPECT_TRUE(client->IsReadOnly());
  // The file carries the read-only attribute, so opening it again works only if the storage asks
  // for reading alone, as before.
  client->Reopen();
  auto site = client->CreateSite();
  site->SetPage(0);
  EXPECT_EQ(site->ReadInt(0), 0x41414141);
  SysSetFileAttributes(Path("ro.dat"), 0);

  // An exclusive storage shares its file after a reopen.
  WriteTestFile(Path("x.dat"), Pattern(P));
  auto exclusive = Client("x.dat");
  exclusive->Open(false, true);
  // Even a reader that denies nothing to others is turned away while the storage is exclusive.
  EXPECT_EQ(SysOpenFile(Path("x.dat"), TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting),
            InvalidFileHandle);
  exclusive->Reopen();
  TFileHandleOwner reader(
      SysOpenFile(Path("x.dat"), TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  EXPECT_TRUE(reader.IsValid());
}

TEST_F(ClientStorageTest, ClosingReleasesEverySiteOfTheClient) {
  WriteTestFile(Path("a.dat"), Pattern(2 * P));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  site->SetPage(1);
  client->Close();
  EXPECT_EQ(site->Tile(), nullptr);
  EXPECT_EQ(site->PageNo(), -1);
  // The client still exists but is closed, so the site reports the storage, not the page number.
  EXPECT_EQ(PageManagerError([&] { site->ReadInt(0); }), "Using storage: Storage not open");
  EXPECT_EQ(PageManagerError([&] { client->Flush(); }), "Using storage: Storage not open");
  // The pooled tile is free for others while the site lives on.
  EXPECT_EQ(FManager.PooledTileCount(1), 1);
  client.reset();
  // The site outlives its client here; the client's destructor has cleared the pointer back to it.
  EXPECT_EQ(site->ClientStorage(), nullptr);
}

}  // namespace
