#include "storage/PageManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "storage/tests/support/InvariantChecks.h"
#include "storage/tests/support/PageCacheFixture.h"

// Breaks the cache's invariants by hand.  Each damage names the invariant it
// breaks and returns what mends it again, so that the cache can be closed.
struct TKdbPageCacheProbe {
  using TMend = std::function<void()>;
  struct TDamage {
    const char* Name;
    int32_t Invariant;
    std::function<TMend(TKdbPageManager& Manager, TKdbStorage& Storage)> Do;
  };

  static TKdbStoragePage* Tile(TKdbStorage& Storage, int32_t Key) {
    for (TKdbStoragePage* head : Storage.FTiles)
      for (TKdbStoragePage* tile = head; tile; tile = tile->FNextInChain)
        if (tile->FKey == Key) return tile;
    return nullptr;
  }
  static TKdbStoragePage* Pooled(TKdbPageManager& Manager) {
    return Manager.Pool(P / KdbTileSizeUnit, false)->GetItemAs<TKdbStoragePage>(0);
  }
  // Keeps tile Key in a chain, as Key NewKey.
  static void Rekey(TKdbStorage& Storage, TKdbStoragePage* Tile, int32_t NewKey) {
    Storage.RemoveTile(Tile);
    Tile->FKey = NewKey;
    Storage.AddTile(Tile);
  }
  template <class T>
  static TMend Shift(T& Field, T By) {
    Field += By;
    return [&Field, By] { Field -= By; };
  }

  static constexpr int32_t P = 8192;

  static std::vector<TDamage> Damages() {
    using TManager = TKdbPageManager;
    return {
        {"a tile in another chain", 1,
         [](TManager&, TKdbStorage& Storage) -> TMend {
           TKdbStoragePage* tile = Tile(Storage, 2);
           int32_t key = 100;
           while (Storage.ChainOf(key) == Storage.ChainOf(2)) ++key;
           tile->FKey = key;
           return [tile] { tile->FKey = 2; };
         }},
        {"a tile more counted than chained", 1,
         [](TManager&, TKdbStorage& Storage) { return Shift(Storage.FTileCount, 1); }},
        {"a pooled tile not reset", 1,
         [](TManager& Manager, TKdbStorage&) { return Shift(Pooled(Manager)->FKey, 3); }},
        {"two valid tiles of one key", 2,
         [](TManager&, TKdbStorage& Storage) -> TMend {
           TKdbStoragePage* tile = Tile(Storage, 2);
           Rekey(Storage, tile, 3);
           return [&Storage, tile] { Rekey(Storage, tile, 2); };
         }},
        {"fewer chains than at open", 3,
         [](TManager&, TKdbStorage& Storage) { return Shift(Storage.FMinChains, Storage.FMinChains); }},
        {"a changed tile out of the dirty list", 4,
         [](TManager&, TKdbStorage& Storage) -> TMend {
           TKdbStoragePage* tile = Tile(Storage, 4);
           Storage.RemoveDirty(tile);
           return [&Storage, tile] { Storage.PushDirty(tile); };
         }},
        {"a clean tile in the dirty list", 4,
         [](TManager&, TKdbStorage& Storage) -> TMend {
           TKdbStoragePage* tile = Tile(Storage, 2);
           Storage.PushDirty(tile);
           return [&Storage, tile] { Storage.RemoveDirty(tile); };
         }},
        {"a releasable tile out of the list", 5,
         [](TManager& Manager, TKdbStorage& Storage) -> TMend {
           TKdbStoragePage* tile = Tile(Storage, 2);
           Manager.RemoveReleasable(tile);
           return [&Manager, tile] { Manager.AppendReleasable(tile); };
         }},
        {"releasable bytes miscounted", 5,
         [](TManager& Manager, TKdbStorage&) { return Shift(Manager.FReleasableSize, int64_t(1)); }},
        {"a tile of half the size", 6,
         [](TManager&, TKdbStorage& Storage) { return Shift(Tile(Storage, 3)->FSize, -P / 2); }},
        {"an invalid tile unpinned", 7,
         [](TManager&, TKdbStorage& Storage) { return Shift(Tile(Storage, 7)->FPinCount, -1); }},
        {"cache bytes miscounted", 8,
         [](TManager& Manager, TKdbStorage&) { return Shift(Manager.FCacheSize, int64_t(P)); }},
        {"pooled bytes miscounted", 8,
         [](TManager& Manager, TKdbStorage&) { return Shift(Manager.FPooledSize, int64_t(-P)); }},
    };
  }
};

namespace {

using PageManagerTest = PageCacheTest;

TEST_F(PageManagerTest, OneStorageServesEveryOpenOfAFileThroughOneFileSystem) {
  WriteTestFile(Path("a.dat"), Pattern(P));
  auto first = OpenClient("a.dat");
  auto second = OpenClient("A.DAT");
  EXPECT_EQ(first->StorageNo(), second->StorageNo());
  EXPECT_EQ(first->GetStorage()->UseCount(), 2);

  // Another file-system object over the same folder has storages of its own.
  TCountingFileSystem other(FDir.Path());
  TKdbClientStorage third(FManager, 1, &other);
  third.FileName = u"a.dat";
  third.Open(false, false);
  EXPECT_NE(third.StorageNo(), first->StorageNo());

  const int32_t storageNo = first->StorageNo();
  first->Close();
  EXPECT_NE(FManager.GetStorage(storageNo), nullptr);
  second->Close();
  EXPECT_EQ(FManager.GetStorage(storageNo), nullptr);
}

TEST_F(PageManagerTest, OpenAppendsWhileCreateReusesTheHighestFreeSlot) {
  for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat"}) WriteTestFile(Path(name), "");
  std::u16string names[] = {u"a.dat", u"b.dat", u"c.dat"};
  for (const std::u16string& name : names) FManager.OpenStorage(&FFileSystem, name, false, false);
  FManager.CloseStorage(1);
  FManager.CloseStorage(2);
  EXPECT_EQ(FManager.OpenStorage(&FFileSystem, u"d.dat", false, false), 4);
  EXPECT_EQ(FManager.CreateStorage(&FFileSystem, u"e.dat"), 2);
  EXPECT_EQ(FManager.CreateStorage(&FFileSystem, u"f.dat"), 1);
  EXPECT_EQ(FManager.CreateStorage(&FFileSystem, u"g.dat"), 5);
  EXPECT_EQ(FManager.StorageSlotCount(), 5);
}

// The storages found by name and the numbers given, against a model that
// compares the name with every open storage's, as Windows compares file
// names: case variants (Latin-1 and a Windows-1252 pair too) meet one
// storage, a closed slot is never given to an open again, create takes the
// highest free slot and refuses a name that is open.
TEST_F(PageManagerTest, StoragesAreFoundByNameAsComparingEveryOpenOneFinds) {
  // Each file under its first spelling, the others its case variants.
  const std::vector<std::vector<std::u16string>> files = {
      {u"kunde.dat", u"KUNDE.DAT", u"Kunde.Dat"},
      {u"\u00e4rger.dat", u"\u00c4RGER.dat"},
      {u"\u0161t\u00fcck.mmo", u"\u0160T\u00dcCK.MMO"},
      {u"a.dat"},
      {u"b.dat"}};
  for (const auto& spellings : files) WriteTestFile(Path(WideToAnsi(spellings[0])), "");
  struct TSlot {
    std::u16string Name;
    int32_t Uses = 0;
  };
  std::vector<TSlot> model;
  const auto modelFind = [&](const std::u16string& Name) -> int32_t {
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i].Uses > 0 && SameFileName(WideToAnsi(model[i].Name), WideToAnsi(Name))) return int32_t(i) + 1;
    return 0;
  };
  std::mt19937 random(20261216);
  SCOPED_TRACE("seed 20261216");
  int32_t created = 0;
  for (int round = 0; round < 300; ++round) {
    const auto& spellings = files[random() % files.size()];
    const std::u16string name = spellings[random() % spellings.size()];
    const int32_t action = int32_t(random() % 3);
    if (action == 0) {
      int32_t expected = modelFind(name);
      if (expected > 0) {
        ++model[size_t(expected) - 1].Uses;
      } else {
        model.push_back({name, 1});
        expected = int32_t(model.size());
      }
      ASSERT_EQ(FManager.OpenStorage(&FFileSystem, name, false, false), expected) << round;
    } else if (action == 1) {
      const int32_t open = modelFind(name);
      if (open > 0) {
        EXPECT_EQ(PageManagerError([&] { FManager.CreateStorage(&FFileSystem, name); }),
                  "Cannot create storage " + WideToUtf8(name) + ": Error 32");
        continue;
      }
      // A new file of its own, kept open to the end.
      const std::u16string fresh = u"new" + AnsiToWide(std::to_string(++created)) + u".dat";
      size_t slot = model.size();
      for (size_t i = model.size(); i-- > 0;)
        if (model[i].Uses == 0) {
          slot = i;
          break;
        }
      if (slot == model.size()) model.push_back({});
      model[slot] = {fresh, 1};
      ASSERT_EQ(FManager.CreateStorage(&FFileSystem, fresh), int32_t(slot) + 1) << round;
    } else {
      const int32_t open = modelFind(name);
      if (open == 0) continue;
      --model[size_t(open) - 1].Uses;
      FManager.CloseStorage(open);
      EXPECT_EQ(FManager.GetStorage(open) == nullptr, model[size_t(open) - 1].Uses == 0) << round;
    }
    ASSERT_EQ(FManager.StorageSlotCount(), int32_t(model.size())) << round;
  }
  for (size_t i = 0; i < model.size(); ++i)
    while (model[i].Uses-- > 0) FManager.CloseStorage(int32_t(i) + 1);
}

TEST_F(PageManagerTest, FailuresToOpenOrCreateNameTheStorage) {
  try {
    FManager.OpenStorage(&FFileSystem, u"missing.dat", false, false);
    FAIL();
  } catch (const EKdbPMStorageNotFound& e) {
    EXPECT_STREQ(e.what(), "Storage \"missing.dat\" not found");
  }

  WriteTestFile(Path("held.dat"), "x");
  TFileHandleOwner holder(
      SysOpenFile(Path("held.dat"), TFileAccess::ReadWrite, TFileShare::Exclusive, TFileDisposition::OpenExisting));
  try {
    FManager.OpenStorage(&FFileSystem, u"held.dat", true, false);
    FAIL();
  } catch (const EKdbPMStorageAccessDenied& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open storage \"held.dat\": " + SysErrorMessage(ERROR_SHARING_VIOLATION));
  }

  EXPECT_EQ(PageManagerError([&] { FManager.CreateStorage(&FFileSystem, u"no/such.dat"); }),
            "Cannot create storage no/such.dat: Error 3");
  // Emptying a file the cache holds open would leave its tiles stale.
  WriteTestFile(Path("open.dat"), Pattern(P));
  auto client = OpenClient("open.dat");
  EXPECT_EQ(PageManagerError([&] { FManager.CreateStorage(&FFileSystem, u"OPEN.dat"); }),
            "Cannot create storage OPEN.dat: Error 32");
  EXPECT_EQ(FManager.StorageSlotCount(), 1);
}

// Records whether the registry closed and freed it.
class TTrackedFileSystem : public TCountingFileSystem {
public:
  TTrackedFileSystem(const std::string& Root, bool& Closed, bool& Freed)
      : TCountingFileSystem(Root), FClosed(Closed), FFreed(Freed) {}
  ~TTrackedFileSystem() override { FFreed = true; }
  void Close() override { FClosed = true; }

private:
  bool& FClosed;
  bool& FFreed;
};

TEST_F(PageManagerTest, RegistryFindsFileSystemsByNameAndFreesThemAtTheLastRelease) {
  bool closed = false, freed = false;
  auto owned = std::make_unique<TTrackedFileSystem>(FDir.Path(), closed, freed);
  TTrackedFileSystem* fileSystem = owned.get();
  FManager.AddFileSystem(Utf8ToWide("/data/Größe.kdbd"), std::move(owned));

  EXPECT_EQ(FManager.AcquireFileSystem(Utf8ToWide("/DATA/GRÖßE.KDBD")), fileSystem);
  EXPECT_EQ(FManager.AcquireFileSystem(Utf8ToWide("/data/Groesse.kdbd")), nullptr);
  // Texts that collate alike but name other files are other file systems.
  EXPECT_EQ(FManager.AcquireFileSystem(Utf8ToWide("/data/Grösse.kdbd")), nullptr);
  EXPECT_EQ(FManager.AcquireFileSystem(Utf8ToWide("/data/Größe.kdbd")), fileSystem);

  // A storage still open on it keeps it registered.
  WriteTestFile(Path("t.dat"), "");
  const int32_t storageNo = FManager.OpenStorage(fileSystem, u"t.dat", false, false);
  FManager.ReleaseFileSystem(fileSystem);
  EXPECT_EQ(PageManagerError([&] { FManager.ReleaseFileSystem(fileSystem); }),
            "Releasing file system: File system \"" + FDir.Path() + "\" still in use");
  FManager.CloseStorage(storageNo);
  EXPECT_FALSE(closed);
  FManager.ReleaseFileSystem(fileSystem);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(freed);
  EXPECT_EQ(FManager.AcquireFileSystem(Utf8ToWide("/data/Größe.kdbd")), nullptr);

  TCountingFileSystem stranger("/elsewhere");
  EXPECT_EQ(PageManagerError([&] { FManager.ReleaseFileSystem(&stranger); }),
            "Releasing file system: File system \"/elsewhere\" not fond");
}

// The tile of a client page, computed by hand: pages of the file system's
// size (each its own tile, up to the last key that fits 32 bits), smaller
// pages inside one tile, larger pages over several, and sizes and numbers
// that have no tile.
TEST(PageTileGeometryTest, ClientPagesLieInTheTilesTheSizesGive) {
  struct Case {
    int32_t FileSystemPageSize, PageSize;
    int64_t PageNo;
    bool Located;
    TKdbTileGeometry Expected;
  };
  const Case cases[] = {
      {4096, 4096, 0, true, {1, 0, 4096, 0}},
      {4096, 4096, 5, true, {1, 5, 4096, 0}},
      {512, 512, 70000, true, {1, 70000, 512, 0}},
      {4096, 4096, INT32_MAX - 1, true, {1, INT32_MAX - 1, 4096, 0}},
      {4096, 4096, INT32_MAX, false, {}},
      {4096, 4096, -1, false, {}},
      {0, 0, 1, false, {}},
      {INT32_MAX, INT32_MAX, 1, false, {}},
      {4096, 1024, 5, true, {1, 1, 4096, 1024}},
      {4096, 1024, 0, true, {1, 0, 4096, 0}},
      {4096, 8192, 3, true, {2, 6, 8192, 0}},
      {4096, 3000, 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.FileSystemPageSize) + "/" + std::to_string(c.PageSize) + " page " +
                 std::to_string(c.PageNo));
    TKdbTileGeometry geometry;
    ASSERT_EQ(LocatePageTile(c.FileSystemPageSize, c.PageSize, c.PageNo, geometry), c.Located);
    if (!c.Located) continue;
    EXPECT_EQ(geometry.Factor, c.Expected.Factor);
    EXPECT_EQ(geometry.Key, c.Expected.Key);
    EXPECT_EQ(geometry.Size, c.Expected.Size);
    EXPECT_EQ(geometry.Offset, c.Expected.Offset);
  }
}

TEST_F(PageManagerTest, CacheLimitCountsBeyond2GiB) {
  const int32_t oneGiB = 1024 * 1024;  // in kilobytes
  for (int i = 0; i < 3; ++i) FManager.AddCacheSize(int16_t(i + 1), oneGiB);
  EXPECT_EQ(FManager.GetCacheLimit(), int64_t(3) << 30);
  FManager.AddCacheSize(1, -5);
  EXPECT_EQ(FManager.GetCacheLimit(), int64_t(3) << 30);

  // Below the limit nothing is released: every page read stays cached.
  WriteTestFile(Path("a.dat"), Pattern(4 * P));
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  for (int32_t page = 0; page < 4; ++page) site->SetPage(page);
  for (int32_t key = 0; key < 4; ++key) EXPECT_NE(client->GetStorage()->FindTile(key), nullptr) << key;
  EXPECT_EQ(FManager.GetCacheSize(), 4 * P);

  FManager.SubtractCacheSize(1, 4 * oneGiB);
  EXPECT_EQ(FManager.GetCacheLimit(), 0);
}

// Fills the pool of SizeClass with Count tiles by reading that many pages
// of a file and closing it.
void FillPool(TKdbPageManager& Manager, const std::string& Path, int32_t SizeClass, int32_t Count) {
  WriteTestFile(Path, std::string(size_t(Count) * SizeClass * 8192, 'p'));
  TCountingFileSystem fileSystem("");
  TKdbClientStorage client(Manager, 1, &fileSystem);
  client.FileName = AnsiToWide(Path);
  client.SetPageSize(SizeClass * 8192);
  client.Open(false, false);
  auto site = client.CreateSite();
  for (int32_t page = 0; page < Count; ++page) site->SetPage(page);
}

TEST_F(PageManagerTest, ShrinkingFreesTheUpperHalfOfTheFullestPoolRoundByRound) {
  struct Case {
    int32_t Class1, Class2;  // pooled tiles of 8192 and 16384 bytes
    int64_t Limit;
    int32_t Left1, Left2;
  };
  const Case cases[] = {
      {5, 0, 5 * P, 2, 0},    // at the limit: a pool of 5 loses 3; 16384 is below 70 %
      {5, 0, 2 * P, 1, 0},    // a second round: the pool of 2 loses 1
      {5, 0, 0, 0, 0},        // a limit of 0 empties every pool
      {3, 3, 9 * P, 1, 1},    // a tie goes to the smaller class first, then the fullest pool
      {2, 3, 8 * P, 2, 1},    // the fullest pool goes first
      {4, 0, 100 * P, 4, 0},  // below the limit nothing happens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Class1 << "/" << c.Class2 << " limit " << c.Limit);
    TKdbPageManager manager;
    const int32_t startKiB = 1024 * 1024;
    manager.AddCacheSize(1, startKiB);
    if (c.Class1) FillPool(manager, Path("pool1.dat"), 1, c.Class1);
    if (c.Class2) FillPool(manager, Path("pool2.dat"), 2, c.Class2);
    ASSERT_EQ(manager.PooledTileCount(1), c.Class1);
    ASSERT_EQ(manager.PooledTileCount(2), c.Class2);
    manager.SubtractCacheSize(1, startKiB - int32_t(c.Limit / 1024));
    ASSERT_EQ(manager.GetCacheLimit(), c.Limit);
    EXPECT_EQ(manager.PooledTileCount(1), c.Left1);
    EXPECT_EQ(manager.PooledTileCount(2), c.Left2);
    EXPECT_EQ(manager.GetCacheSize(), int64_t(c.Left1) * P + int64_t(c.Left2) * 2 * P);
  }
}

TEST_F(PageManagerTest, WithoutLimitOnlyPinnedAndChangedTilesStay) {
  WriteTestFile(Path("a.dat"), Pattern(4 * P));
  auto client = OpenClient("a.dat");
  auto pinned = client->CreateSite();
  auto other = client->CreateSite();
  pinned->SetPage(0);
  other->SetPage(1);
  other->WriteInt(0, 0x01020304);
  other->SetPage(2);
  other->SetPage(3);  // the load trims: page 2 is clean and unpinned
  TKdbStorage* storage = client->GetStorage();
  EXPECT_NE(storage->FindTile(0), nullptr);
  EXPECT_NE(storage->FindTile(1), nullptr);
  EXPECT_EQ(storage->FindTile(2), nullptr);
  EXPECT_NE(storage->FindTile(3), nullptr);
  EXPECT_EQ(FManager.PooledTileCount(1), 0);
  EXPECT_EQ(FManager.GetCacheSize(), 3 * P);

  client->Flush();
  const std::string file = ReadTestFile(Path("a.dat"));
  EXPECT_EQ(file.substr(P, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(file.substr(P + 4), Pattern(4 * P).substr(P + 4));
}

TEST_F(PageManagerTest, TrimmingReleasesTheLeastRecentlyUsedCleanTilesFirst) {
  WriteTestFile(Path("a.dat"), Pattern(12 * P));
  FManager.AddCacheSize(1, 10 * P / 1024);
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  for (int32_t page = 0; page < 10; ++page) {
    site->SetPage(page);
    if (page == 2) site->WriteInt(0, 0x0A0B0C0D);
  }
  site->SetPage(0);  // page 0 is used again: it goes to the young end
  TKdbStorage* storage = client->GetStorage();
  std::vector<int32_t> order;
  for (TKdbStoragePage* tile : FManager.ReleasableTiles()) order.push_back(tile->Key());
  // Page 2 is changed and page 0 pinned: neither may be released.
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 5, 6, 7, 8, 9}));

  // The cache is full: loading page 10 reuses the memory of the oldest
  // clean tile, and the cache neither grows nor sheds more.
  const uint8_t* oldest = storage->FindTile(1)->Data();
  site->SetPage(10);
  EXPECT_EQ(storage->FindTile(1), nullptr);
  EXPECT_EQ(storage->FindTile(10)->Data(), oldest);
  for (int32_t key : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}) EXPECT_NE(storage->FindTile(key), nullptr) << key;
  EXPECT_EQ(FManager.GetCacheSize(), 10 * P);
  EXPECT_EQ(FManager.PooledTileCount(1), 0);
  // Full, but of clean tiles: one changed and one pinned tile fill nothing.
  EXPECT_FALSE(FManager.ChangesFillCache());

  // Released pages read back from the file (each evicting the next oldest);
  // the change is written once.
  for (int32_t page : {1, 3, 11}) {
    site->SetPage(page);
    EXPECT_EQ(site->ReadInt(0), TcvMemory::ReadInt32(Pattern(12 * P).data() + page * P, 0)) << page;
  }
  EXPECT_EQ(storage->FindTile(4), nullptr);
  EXPECT_EQ(FManager.GetCacheSize(), 10 * P);
  client->Flush();
  EXPECT_EQ(ReadTestFile(Path("a.dat")).substr(2 * P, 4), std::string("\x0D\x0C\x0B\x0A", 4));

  // A lowered limit still trims down to 70 % of it, oldest first.
  FManager.SubtractCacheSize(1, 5 * P / 1024);
  EXPECT_LT(FManager.GetCacheSize(), 5 * P * 7 / 10 + 1);
  EXPECT_NE(storage->FindTile(11), nullptr);
}

// A transaction's changes may fill the whole cache.  The clean tiles then
// still keep an eighth of the limit beyond them, so that a page an operation
// reads and comes back to is not evicted by the load in between.
TEST_F(PageManagerTest, ChangesFillingTheCacheLeaveTheCleanTilesAnEighthOfIt) {
  WriteTestFile(Path("a.dat"), Pattern(24 * P));
  FManager.AddCacheSize(1, 16 * P / 1024);
  auto client = OpenClient("a.dat");
  auto site = client->CreateSite();
  for (int32_t page = 0; page < 16; ++page) {
    site->SetPage(page);
    site->WriteInt(0, page);
    // Changes fill the cache once they leave the clean tiles less than an
    // eighth of it (two tiles).
    EXPECT_EQ(FManager.ChangesFillCache(), page >= 13) << page;
  }
  TKdbStorage* storage = client->GetStorage();
  site->SetPage(16);
  site->SetPage(17);
  site->SetPage(16);
  EXPECT_NE(storage->FindTile(16), nullptr);
  EXPECT_NE(storage->FindTile(17), nullptr);
  EXPECT_EQ(FManager.GetCacheSize(), 18 * P);
  // With two clean tiles (an eighth of 16) the oldest goes again.
  site->SetPage(18);
  EXPECT_EQ(storage->FindTile(17), nullptr);
  EXPECT_NE(storage->FindTile(16), nullptr);
  EXPECT_EQ(FManager.GetCacheSize(), 18 * P);

  // Written, the changes are clean tiles like the others: the next load
  // trims the cache to 70 % of its limit, oldest first.
  client->Flush();
  EXPECT_FALSE(FManager.ChangesFillCache());
  site->SetPage(19);
  EXPECT_LE(FManager.GetCacheSize(), 16 * P * 7 / 10 + P);
  EXPECT_NE(storage->FindTile(19), nullptr);
  EXPECT_EQ(site->ReadInt(0), TcvMemory::ReadInt32(Pattern(24 * P).data() + 19 * P, 0));
}

TEST_F(PageManagerTest, AFullCacheFreesTilesOfAnotherSizeToMakeRoom) {
  // Tiles of one P and of two P share a limit of 4 P.
  WriteTestFile(Path("small.dat"), Pattern(8 * P));
  WriteTestFile(Path("large.dat"), Pattern(8 * P));
  FManager.AddCacheSize(1, 4 * P / 1024);
  auto small = OpenClient("small.dat");
  auto large = OpenClient("large.dat", 2 * P);
  auto smallSite = small->CreateSite();
  auto largeSite = large->CreateSite();
  largeSite->SetPage(0);
  largeSite->SetPage(1);
  largeSite->Release();
  EXPECT_EQ(FManager.GetCacheSize(), 4 * P);
  // The large tiles are the oldest: small loads free them (their memory
  // serves no small tile, so no pool keeps it) and fill the cache again.
  for (int32_t page = 0; page < 4; ++page) smallSite->SetPage(page);
  EXPECT_EQ(large->GetStorage()->TileCount(), 0);
  EXPECT_EQ(FManager.PooledTileCount(1) + FManager.PooledTileCount(2), 0);
  EXPECT_EQ(FManager.GetCacheSize(), 4 * P);
  EXPECT_EQ(smallSite->ReadInt(0), TcvMemory::ReadInt32(Pattern(8 * P).data() + 3 * P, 0));
}

TEST_F(PageManagerTest, FileGrownFromEmptyUnderASmallCacheReadsBackEveryPage) {
  // Pages of 1 KiB, eight to a tile; the cache holds eight tiles.
  constexpr int32_t kPageSize = 1024;
  constexpr int32_t kPages = 8 * 600;
  FManager.AddCacheSize(1, 64);
  auto client = Client("grown.dat");
  client->SetPageSize(kPageSize);
  client->CreateStorage();
  TKdbStorage* storage = client->GetStorage();
  const int32_t chainsAtOpen = storage->ChainCount();
  auto site = client->CreateSite();
  auto stamp = [](int32_t Page, int32_t Word) { return Page * 7919 + Word; };
  for (int32_t page = 0; page < kPages; ++page) {
    site->NewPage(page);
    for (int32_t word = 0; word < kPageSize / 4; word += 64) site->WriteInt(4 * word, stamp(page, word));
    // Changed tiles stay until flushed: the chains grow with them.
    if (page % 1000 == 999) {
      EXPECT_GE(storage->ChainCount(), storage->TileCount()) << page;
      client->Flush();
    }
    ASSERT_EQ(FManager.CheckInvariants(), TKdbInvariantReport()) << "page " << page;
  }
  EXPECT_EQ(chainsAtOpen, 64);
  EXPECT_GE(storage->ChainCount(), 128);
  client->Flush();
  EXPECT_EQ(FFileSystem.GetSize(storage->Handle()), int64_t(kPages) * kPageSize);

  // Read back in order and in a shuffled order through a cache that keeps
  // releasing tiles.
  std::vector<int32_t> pages(kPages);
  for (int32_t page = 0; page < kPages; ++page) pages[size_t(page)] = page;
  const uint32_t seed = 17;
  std::mt19937 random(seed);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::shuffle(pages.begin(), pages.end(), random);
    for (int32_t page : pages) {
      site->SetPage(page);
      for (int32_t word = 0; word < kPageSize / 4; word += 64)
        ASSERT_EQ(site->ReadInt(4 * word), stamp(page, word)) << "page " << page << " pass " << pass << " seed " << seed;
      ASSERT_EQ(FManager.CheckInvariants(), TKdbInvariantReport()) << "page " << page << " pass " << pass;
    }
  }
  EXPECT_LE(FManager.GetCacheSize(), 64 * 1024);

  // Closing takes every tile back to the pools and shrinks nothing it needs.
  site.reset();
  client->Close();
  EXPECT_EQ(FManager.ReleasableTiles().size(), 0u);
  EXPECT_EQ(FManager.CheckInvariants(), TKdbInvariantReport());
}

TEST_F(PageManagerTest, StoragesTellTheFileSystemThatNoProgramLocksTheirBytes) {
  WriteTestFile(Path("a.dat"), Pattern(2 * P));
  auto client = OpenClient("a.dat");
  const int32_t handle = client->GetStorage()->Handle();
  // Tiles are read and written without looking for locks, and no lock can
  // be taken through the storage's handle where they lie.
  EXPECT_FALSE(SysLockRange(handle, 0, 1, true));
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_PARAMETER);
  client->Reopen();
  EXPECT_FALSE(SysLockRange(client->GetStorage()->Handle(), uint64_t(P), 1, true));
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_PARAMETER);
  auto site = client->CreateSite();
  site->SetPage(1);
  EXPECT_EQ(site->ReadInt(0), TcvMemory::ReadInt32(Pattern(2 * P).data() + P, 0));
}

TEST_F(PageManagerTest, ProcessWideManagerIsMadeOnFirstUseAndReset) {
  TKdbPageManager& manager = GetPageManager();
  EXPECT_EQ(&GetPageManager(), &manager);
  manager.AddCacheSize(1, 64);
  EXPECT_EQ(GetPageManager().GetCacheLimit(), 64 * 1024);
  ResetPageManager();
  EXPECT_EQ(GetPageManager().GetCacheLimit(), 0);
  ResetPageManager();
}

TEST_F(PageManagerTest, AttachedLogRecordsOpensAndErrors) {
  TManualTimeSource clock(ComposeDateTime(EncodeDate(2025, 1, 2), EncodeTime(3, 4, 5, 6)));
  SetTimeSource(&clock);
  auto log = std::make_unique<TcvLogFile>();
  log->FileName = Path("pm.log");
  log->Level = 4;
  log->SizeLimit = 1 << 20;
  OpenNextLogFile(*log);
  FManager.SetLog(std::move(log));

  WriteTestFile(Path("a.dat"), "");
  FManager.OpenStorage(&FFileSystem, u"a.dat", false, false);
  FManager.CreateStorage(&FFileSystem, u"b.dat");
  EXPECT_THROW(FManager.RaiseError("Loading page", "Invalid page no"), EKdbPageManager);
  FManager.SetLog(nullptr);
  SetTimeSource(nullptr);
  EXPECT_EQ(ReadTestFile(Path("pm0001.log")),
            "ERR 2025-01-02 03:04:05.006 Storage \"a.dat\" opened.\r\n"
            "War 2025-01-02 03:04:05.006 There are 2 open storages\r\n"
            "    2025-01-02 03:04:05.006 Loading page: Invalid page no\r\n");
}

// A cache holding a tile in every state: pinned clean (0, 3), pinned
// changed (1), releasable (2), changed unpinned (4), invalid and pinned (7,
// cut off) and pooled (6).  Sound, it has nothing to report; each damage
// done by hand is named by its invariant.
TEST_F(PageManagerTest, TheInvariantCheckNamesWhatADamagedCacheBreaks) {
  WriteTestFile(Path("a.dat"), Pattern(8 * P));
  for (const TKdbPageCacheProbe::TDamage& damage : TKdbPageCacheProbe::Damages()) {
    SCOPED_TRACE(damage.Name);
    TKdbPageManager manager;
    manager.AddCacheSize(1, 64 * P / 1024);
    TKdbClientStorage client(manager, 1, &FFileSystem);
    client.FileName = u"a.dat";
    client.Open(false, false);
    auto pinned = client.CreateSite();
    auto changed = client.CreateSite();
    auto moving = client.CreateSite();
    auto cut = client.CreateSite();
    pinned->SetPage(0);
    changed->SetPage(1);
    changed->WriteInt(0, 7);
    for (int32_t page : {2, 6, 4}) moving->SetPage(page);
    moving->WriteInt(0, 8);
    moving->SetPage(3);
    cut->SetPage(7);
    client.SetPageCount(6);
    ASSERT_EQ(manager.PooledTileCount(1), 1);
    ASSERT_EQ(manager.CheckInvariants(), TKdbInvariantReport());

    const TKdbPageCacheProbe::TMend mend = damage.Do(manager, *client.GetStorage());
    EXPECT_TRUE(NamesInvariant(manager.CheckInvariants(), damage.Invariant));
    mend();
    EXPECT_EQ(manager.CheckInvariants(), TKdbInvariantReport());
  }
}

TEST_F(PageManagerTest, SessionsOnThreadsShareTheCacheSafely) {
  // Two threads, each with its own file and one shared file, under a limit
  // small enough that loads keep trimming the other thread's tiles; both
  // also register file systems and open and close databases meanwhile.
  constexpr int32_t kPages = 24;
  WriteTestFile(Path("shared.dat"), std::string(size_t(kPages) * P, '\0'));
  for (const char* name : {"t1.dat", "t2.dat"}) WriteTestFile(Path(name), std::string(size_t(kPages) * P, '\0'));
  FManager.AddCacheSize(1, 64);
  auto work = [this](int16_t Session, const std::string& Own, bool& Ok) {
    Ok = true;
    TKdbClientStorage own(FManager, Session, &FFileSystem);
    own.FileName = AnsiToWide(Own);
    own.Open(false, false);
    auto site = own.CreateSite();
    for (int32_t round = 0; round < 300; ++round) {
      TKdbClientStorage shared(FManager, Session, &FFileSystem);
      shared.FileName = u"shared.dat";
      shared.Open(false, false);
      auto sharedSite = shared.CreateSite();
      sharedSite->SetPage(round % kPages);
      sharedSite->ReadInt(0);
      const std::u16string name = u"db" + std::u16string(1, char16_t(u'0' + Session));
      FManager.AddFileSystem(name, std::make_unique<TCountingFileSystem>(FDir.Path()));
      FManager.AddCacheSize(Session, 8);
      TcvFileSystem* registered = FManager.AcquireFileSystem(name);
      if (!registered) {
        Ok = false;
        return;
      }
      FManager.ReleaseFileSystem(registered);
      FManager.SubtractCacheSize(Session, 8);
      const int32_t page = (round * 7) % kPages;
      site->SetPage(page);
      site->WriteInt(4 * Session, round);
      if (round % 10 == 9) own.Flush();
      // The other thread is between two calls, each whole under the lock.
      if (!FManager.CheckInvariants().empty()) Ok = false;
    }
    own.Flush();
    // Every page holds the last round written to it.
    for (int32_t page = 0; page < kPages; ++page) {
      int32_t last = -1;
      for (int32_t round = 0; round < 300; ++round)
        if ((round * 7) % kPages == page) last = round;
      site->SetPage(page);
      if (site->ReadInt(4 * Session) != last) Ok = false;
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(work, int16_t(1), "t1.dat", std::ref(ok1));
  std::thread t2(work, int16_t(2), "t2.dat", std::ref(ok2));
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  EXPECT_EQ(FManager.GetCacheLimit(), 64 * 1024);
  EXPECT_EQ(FManager.AcquireFileSystem(u"db1"), nullptr);
  for (int32_t i = 1; i <= FManager.StorageSlotCount(); ++i) EXPECT_EQ(FManager.GetStorage(i), nullptr) << i;
  EXPECT_EQ(FManager.CheckInvariants(), TKdbInvariantReport());
}

}  // namespace
