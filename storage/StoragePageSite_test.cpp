/*
 * Runs page sites against real files in the fixture's folder. A test writes a file, opens a client
 * on it, works through one or more sites and then looks at the page bytes, the pin counts, the
 * list of dirty tiles or, after a flush, the file itself. Where 4096 is passed as page size, two
 * pages share one tile of P bytes, so these tests also cover a page that does not begin at its
 * tile's start.
 */
#include "storage/StoragePageSite.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/tests/support/PageCacheFixture.h"

namespace {

using StoragePageSiteTest = PageCacheTest;

TEST_F(StoragePageSiteTest, ValuesAreLittleEndianBytesOfThePage) {
  // Page 1 of 4096 bytes starts 4096 bytes into the file.
  std::string bytes(2 * 4096, '\0');
  bytes.replace(4096, 8, "\x34\x12\xFE\xFF\x78\x56\x34\x12", 8);
  WriteTestFile(Path("a.dat"), bytes);
  auto client = OpenClient("a.dat", 4096);
  auto site = client->CreateSite();
  site->SetPage(1);
  EXPECT_EQ(site->ReadWord(0), 0x1234);
  EXPECT_EQ(site->ReadWord(2), 0xFFFE);
  // Starts at an offset not divisible by 4 and spans two of the words above: bytes FE FF 78 56.
  EXPECT_EQ(site->ReadInt(2), 0x5678FFFE);
  EXPECT_EQ(site->ReadInt(4), 0x12345678);

  // The last word that fits: 4094 + 2 is exactly 4096.
  site->WriteWord(4094, 0xA1B2);
  site->WriteInt(8, -2);
  char buffer[6] = "hello";
  site->Write(buffer, 1, 100, 4);  // "ello"
  // Puts "el" over the first two characters of "hello", which leaves "elllo".
  site->Read(100, buffer, 0, 2);
  EXPECT_EQ(std::string(buffer, 5), "elllo");
  client->Flush();
  bytes.replace(4096 + 4094, 2, "\xB2\xA1", 2);
  bytes.replace(4096 + 8, 4, "\xFE\xFF\xFF\xFF", 4);
  bytes.replace(4096 + 100, 4, "ello");
  bytes.resize(P);
  // The whole file is compared, so a write that strayed into page 0 would show too.
  EXPECT_TRUE(ReadTestFile(Path("a.dat")) == bytes);
}

TEST_F(StoragePageSiteTest, RangesOutsideThePageAreRefused) {
  WriteTestFile(Path("a.dat"), Pattern(P));
  auto client = OpenClient("a.dat", 4096);
  auto site = client->CreateSite();
  site->SetPage(0);
  char buffer[8] = {};
  struct Case {
    int32_t PageOffset, BufferOffset, Count;
  };
  // In order: one byte past the end (4093 + 4 = 4097), a negative page offset, a negative count, a
  // negative buffer offset with a good page range, a start at the end, and a sum that would
  // overflow 32 bits.
  const Case cases[] = {{4093, 0, 4}, {-1, 0, 1}, {0, 0, -1}, {0, -1, 1}, {4096, 0, 1}, {1, 0, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.PageOffset << "/" << c.BufferOffset << "/" << c.Count);
    EXPECT_EQ(PageManagerError([&] { site->Read(c.PageOffset, buffer, c.BufferOffset, c.Count); }),
              "Accessing page: Invalid offset or count");
    EXPECT_EQ(PageManagerError([&] { site->Write(buffer, c.BufferOffset, c.PageOffset, c.Count); }),
              "Accessing page: Invalid offset or count");
  }
  for (int32_t offset : {4093, -1})
    EXPECT_EQ(PageManagerError([&] { site->WriteInt(offset, 1); }), "Accessing page: Invalid offset or count");
  // The source range is good; the destination ends at 4100 and is refused.
  EXPECT_EQ(PageManagerError([&] { site->MoveBytes(0, 4000, 100); }), "Accessing page: Invalid offset or count");
  // Nothing was changed by the refused calls.
  EXPECT_TRUE(client->GetStorage()->DirtyTiles().empty());
  // Ranges that just fit must pass: 4092 + 4 ends exactly at the page size.
  site->Read(4092, buffer, 4, 4);
  site->Read(0, buffer, 0, 0);
  EXPECT_EQ(std::string(buffer + 4, 4), "AAAA");
}

// An empty transfer needs no buffer: a reader of an empty text passes the
// data of an empty vector.
TEST_F(StoragePageSiteTest, EmptyTransfersNeedNoBuffer) {
  WriteTestFile(Path("a.dat"), Pattern(P));
  auto client = OpenClient("a.dat", 4096);
  auto site = client->CreateSite();
  site->SetPage(0);
  std::vector<uint8_t> none;
  site->Read(10, none.data(), 0, 0);
  site->Write(none.data(), 0, 10, 0);
  // The empty write left the page's bytes as they were.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(site->GetData()), 64), Pattern(P).substr(0, 64));
}

TEST_F(StoragePageSiteTest, MovesAndCopiesInsideAndBetweenPages) {
  WriteTestFile(Path("a.dat"), std::string("0123456789") + std::string(P - 10, '.') + std::string(P, '#'));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  auto other = client->CreateSite();
  site->SetPage(0);
  other->SetPage(1);
  site->MoveBytes(0, 2, 6);  // overlapping, upward
  // "012345" went to offsets 2 to 7. A plain forward byte copy would have repeated "01" instead.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(site->GetData()), 10), "0101234589");
  site->MoveBytes(2, 0, 6);  // and back down
  EXPECT_EQ(std::string(reinterpret_cast<char*>(site->GetData()), 10), "0123454589");
  // Offsets 3 to 6 of "0123454589" are "3454"; they land at offsets 1 to 4 between the '#' bytes.
  other->CopyFrom(*site, 3, 1, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(other->GetData()), 6), "#3454#");
  // The two pages lie in different tiles, and both were changed.
  EXPECT_EQ(client->GetStorage()->DirtyTiles().size(), 2u);
}

TEST_F(StoragePageSiteTest, CopyToPageCarriesTheWholePage) {
  WriteTestFile(Path("a.dat"), Pattern(2 * 4096));
  auto client = OpenClient("a.dat", 4096);
  auto copyPage = [&](TKdbStoragePageSite& Site, int32_t Target) {
    Site.SetPage(1);
    // Makes the page differ from the file, so the copy must come from the changed tile and not
    // from the disk.
    Site.WriteInt(0, 77);
    Site.CopyToPage(Target);
    EXPECT_EQ(Site.PageNo(), Target);
    EXPECT_EQ(Site.ReadInt(0), 77);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Site.GetData()) + 4, 4092), Pattern(2 * 4096).substr(4096 + 4));
    Site.CopyToPage(Target);  // onto itself: nothing
    EXPECT_EQ(Site.ReadInt(0), 77);
  };
  auto site = client->CreateSite();
  copyPage(*site, 4);
  // Page 4 alone would make five pages, but the file grows by whole tiles of two, so page 5 comes
  // with it.
  EXPECT_EQ(client->GetPageCount(), 6);
  // The client's own site serves as well: it must not lose its source.
  copyPage(*client->OwnSite(), 5);
  client->Flush();
  const std::string file = ReadTestFile(Path("a.dat"));
  EXPECT_EQ(file.size(), size_t(3 * P));
  // 77 is 0x4D, stored low byte first.
  EXPECT_EQ(file.substr(4 * 4096, 4), std::string("\x4D\0\0\0", 4));
  // Both copies came from page 1 with 77 at its start, so they must be equal.
  EXPECT_EQ(file.substr(5 * 4096, 4096), file.substr(4 * 4096, 4096));
}

TEST_F(StoragePageSiteTest, PinsFollowTheSites) {
  WriteTestFile(Path("a.dat"), Pattern(2 * P));
  auto client = OpenClient("a.dat");
  auto first = client->CreateSite();
  auto second = client->CreateSite();
  first->SetPage(0);
  second->SetPage(0);
  TKdbStoragePage* tile = first->Tile();
  EXPECT_EQ(second->Tile(), tile);
  // The sites share one tile, but each holds a pin of its own.
  EXPECT_EQ(tile->PinCount(), 2);
  second->SetPage(1);
  EXPECT_EQ(tile->PinCount(), 1);
  // Destroying a site gives up its pin just as moving it does.
  first.reset();
  EXPECT_EQ(tile->PinCount(), 0);
  second->Release();
  EXPECT_EQ(second->PageNo(), -1);
  // The tile is still found in the storage after its last pin has gone.
  EXPECT_EQ(client->GetStorage()->FindTile(1)->PinCount(), 0);

  // Marking a changed page again keeps it once in the dirty list.
  second->SetPage(1);
  second->WriteInt(0, 1);
  second->Modified();
  second->WriteInt(4, 2);
  EXPECT_EQ(client->GetStorage()->DirtyTiles().size(), 1u);
}

}  // namespace
