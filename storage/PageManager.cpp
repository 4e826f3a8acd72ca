// The page cache
// ==============
//
// Every paged engine file (data, index, full-text index, blob and memo
// files) is read and written through this one process-wide cache.  A file
// is opened once per file system as a storage, whichever sessions and
// clients use it; the cache holds tiles: runs of Factor file-system pages
// (P bytes each) found by storage and key (the first page they cover).
//
// What it guarantees
// - One copy of a page.  At most one valid tile per storage and key exists,
//   so every client of a storage sees the bytes every other client wrote
//   (I2).
// - Nothing is written behind the owner's back.  Changed tiles reach the
//   file only when a client flushes its storage; until then the file is as
//   it was.  Eviction never touches a changed or a pinned tile (I5).
// - Write-ahead.  Before a flush writes or cuts a file, it asks every
//   write-ahead registered on the storage (a table's journal) to reach the
//   disk; when one cannot, nothing of the file is written.
// - A sync brings a file to the disk only when it was written or cut since
//   its last sync: the others have nothing to bring.
// - A flush that fails stops at the failing tile: that tile and every one
//   after it stay changed, so a later flush writes them.  Tiles written
//   before the failure are clean.
// - No stale bytes.  New tiles are zeroed and a read that ends at the end
//   of the file zeroes the rest of the tile, so no bytes of another file
//   (from pooled memory) appear in this one's slack.
// - Pinned tiles stay put.  A page site pins the tile it points at; the
//   tile is neither freed nor reused while pinned (I5, I7), so byte access
//   needs no lock.  Closing a client releases the pins of all its sites.
//
// States of a tile
//   in creation  taken from a pool or allocated, zeroed, not yet in a chain
//   clean (0)    in its storage's chain, same bytes as the file (or zeros
//                beyond its end)
//   changed (s)  in the chain and in the storage's dirty list; s is the
//                session that changed it first
//   invalid (-1) in the chain, to be read again; kept only while pinned
//                (I7), never found by a lookup, never written
//   pooled       in the pool of its size class with its memory, reset
// A tile moves: creation -> clean (load or new tile); clean -> changed
// (a site writes); changed -> clean (flush); clean or changed -> invalid
// (refresh, discard, truncation, page-size change while pinned); any state
// unpinned -> pooled (eviction of clean tiles, close, invalidation); pooled
// -> creation (reuse) or freed (pool trimming).
//
// Finding and evicting cost the same for any size of file and cache.  A
// storage's chains are a table whose length is a power of two: at open
// enough for a tenth of the file's pages (at least 64), doubled whenever
// the storage holds more tiles than chains, so a file grown from empty
// keeps chains of one or two tiles; a table left mostly empty by a close,
// refresh or truncation shrinks again, never below its length at open (I3).
// The tiles that may be evicted (clean, unpinned, in a chain) stand in one
// list of the manager in the order they were last used (fetched, unpinned
// or written).  A load into a full cache takes the tile at its old end
// and reuses its memory: one unlink and no allocation per miss, and the
// cache stays full.  When the cache is over its limit by more than that
// (the limit lowered, changed tiles written), tiles leave from the old end
// until those in storages take less than 70 % of the limit, and the pools
// are then trimmed to the same mark.  Changed and pinned tiles are never
// in that list, so a cache full of changes costs a load nothing.  While
// they fill the cache (a transaction changing more pages than it holds),
// the clean tiles still keep an eighth of the limit beyond them: loads
// allocate until they have it and trimming leaves it, or each load would
// evict the page read just before, which the operation comes back to.
//
// Invariants (CheckInvariants verifies them under the lock, where no tile
// is in creation; a line that keeps one cites its number)
// I1 One place.  A tile is in exactly one place: one storage's chain, one
//    pool, or in creation.  Its chain is given by a multiplicative hash of
//    Key over the storage's chain count; a pooled tile sits in the pool of
//    its size class, reset: no storage, key, state, pin or list.
// I2 One copy.  A storage's chains hold at most one valid tile per key.
// I3 Short chains.  The chain table's length is a power of two, at least
//    its length at open and at least the number of tiles in it.
// I4 Dirty list.  A tile is in its storage's dirty list exactly when its
//    State is positive.
// I5 Releasable list.  A tile is in the manager's list of releasable tiles
//    exactly when it is in a chain, clean (State 0) and unpinned;
//    ReleasableSize is the sum of their sizes.
// I6 Geometry.  Every tile in a chain that is not invalid has Key a
//    multiple of the storage's factor and Size = factor x P; P lies within
//    1 and KdbMaxPageSize, and the clients' page size is 0 or valid for it.
// I7 Pins.  No pin count is negative; an invalid tile is pinned (unpinned
//    it is freed), a pooled one is not.
// I8 Accounting.  CacheSize is the sum of the sizes of all tiles alive: in
//    chains, in pools and in creation; PooledSize the part of it in the
//    pools.  Every tile has memory of 1 to KdbMaxPageSize bytes.
//
// Byte-range locks: no program locks bytes of a paged engine file (tables
// are shared through their lock files and journals), and the cache says
// so to the file system when it opens one, so reads and writes of tiles do
// not look for locks.
//
// Locking: one re-entrant critical section guards the registry, the
// storage list, every chain, dirty list, pool and the list of releasable
// tiles, the cache counters and every pin count.  Page bytes are read and
// written without it: the pin keeps the tile alive, and the callers change
// the pages of one storage from one thread at a time.
#include "storage/PageManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"
#include "platform/os/SysError.h"

namespace {

// The mode byte of OpenFile: read or read-write access, exclusive or no
// sharing.
uint8_t StorageOpenMode(bool ReadOnly, bool Exclusive) {
  return uint8_t((Exclusive ? 0x10 : 0x40) | (ReadOnly ? 0 : 2));
}

// Names of storages and file systems are file names: equal when the
// operating system would take them for the same file, ignoring case.
bool SameStorageName(const std::u16string& A, const std::u16string& B) {
  return SameFileName(WideToAnsi(A), WideToAnsi(B));
}

// The key of a storage name in the index: equal for names SameStorageName
// takes as the same.
std::string StorageNameKey(const std::u16string& Name) { return FoldFileName(WideToAnsi(Name)); }

// Chains of a storage opened on a file of PageCount file-system pages: a
// tenth of them, at least 64, rounded up to a power of two.
// While changed and pinned tiles fill the cache, the clean ones still get
// this part of the limit (1/kCleanShare), beyond it.
constexpr int64_t kCleanShare = 8;

size_t ChainsAtOpen(int32_t PageCount) {
  size_t chains = 64;
  while (chains < size_t(PageCount / 10)) chains *= 2;
  return chains;
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

bool IsValidPageSize(int32_t FileSystemPageSize, int32_t PageSize) {
  if (FileSystemPageSize <= 0 || PageSize <= 0 || PageSize > KdbMaxPageSize) return false;
  return PageSize <= FileSystemPageSize ? FileSystemPageSize % PageSize == 0 : PageSize % FileSystemPageSize == 0;
}

int32_t TileFactor(int32_t FileSystemPageSize, int32_t PageSize) {
  return FileSystemPageSize < PageSize ? PageSize / FileSystemPageSize : 1;
}

bool LocatePageTile(int32_t FileSystemPageSize, int32_t PageSize, int64_t PageNo, TKdbTileGeometry& Geometry) {
  if (PageNo < 0 || !IsValidPageSize(FileSystemPageSize, PageSize)) return false;
  const int64_t factor = TileFactor(FileSystemPageSize, PageSize);
  const int64_t start = PageNo * PageSize;
  const int64_t key = start / FileSystemPageSize / factor * factor;
  if (key + factor > INT32_MAX || factor * FileSystemPageSize > INT32_MAX) return false;
  Geometry.Factor = int32_t(factor);
  Geometry.Key = int32_t(key);
  Geometry.Size = int32_t(factor * FileSystemPageSize);
  Geometry.Offset = FileSystemPageSize >= PageSize ? int32_t(start % FileSystemPageSize) : 0;
  return true;
}

// ---------------------------------------------------------------------------
// Tiles and storages

TKdbStoragePage::TKdbStoragePage(TKdbPageManager* Manager, int32_t Size, bool Zero)
    : FManager(Manager), FData(Zero ? new uint8_t[size_t(Size)]() : new uint8_t[size_t(Size)]), FSize(Size) {}

void TKdbStoragePage::SetSize(int32_t Size, bool Zero) {
  FData.reset(Zero ? new uint8_t[size_t(Size)]() : new uint8_t[size_t(Size)]);
  FSize = Size;
}

TKdbStorage::TKdbStorage(TcvFileSystem* FileSystem, std::u16string Name, int32_t Handle, int32_t FileSystemPageSize,
                         int32_t PageCount)
    : FName(std::move(Name)),
      FFileSystem(FileSystem),
      FHandle(Handle),
      FFileSystemPageSize(FileSystemPageSize),
      FPageCount(PageCount) {
  FMinChains = ChainsAtOpen(PageCount);
  ResizeChains(FMinChains);
}

TKdbStorage::~TKdbStorage() {
  for (TKdbStoragePage*& head : FTiles) {
    while (head) {
      TKdbStoragePage* next = head->FNextInChain;
      delete head;
      head = next;
    }
  }
  if (FHandle >= 0) FFileSystem->CloseFile(FHandle);
}

size_t TKdbStorage::ChainOf(int32_t Key) const {
  // Fibonacci hashing: keys that are multiples of a tile factor still
  // spread over every chain.
  return size_t((uint32_t(Key) * 0x9E3779B1u) >> (32 - FChainBits));
}

void TKdbStorage::ResizeChains(size_t ChainCount) {
  std::vector<TKdbStoragePage*> tiles;
  tiles.reserve(size_t(FTileCount));
  for (TKdbStoragePage* head : FTiles)
    for (TKdbStoragePage* t = head; t; t = t->FNextInChain) tiles.push_back(t);
  FTiles.assign(ChainCount, nullptr);
  FChainBits = 0;
  while ((size_t(1) << FChainBits) < ChainCount) ++FChainBits;
  // Appending in the old order keeps the order of tiles of one key.
  std::vector<TKdbStoragePage**> tails(ChainCount);
  for (size_t i = 0; i < ChainCount; ++i) tails[i] = &FTiles[i];
  for (TKdbStoragePage* t : tiles) {
    const size_t chain = ChainOf(t->FKey);
    t->FNextInChain = nullptr;
    *tails[chain] = t;
    tails[chain] = &t->FNextInChain;
  }
}

TKdbStoragePage* TKdbStorage::FindTile(int32_t Key) const {
  for (TKdbStoragePage* t = FTiles[ChainOf(Key)]; t; t = t->FNextInChain)
    if (t->FKey == Key && t->State() != -1) return t;
  return nullptr;
}

std::vector<TKdbStoragePage*> TKdbStorage::DirtyTiles() const {
  std::vector<TKdbStoragePage*> tiles;
  for (TKdbStoragePage* t = FDirty; t; t = t->FNextDirty) tiles.push_back(t);
  return tiles;
}

void TKdbStorage::AddTile(TKdbStoragePage* Tile) {
  // Never more tiles than chains: keeps I3.
  if (size_t(FTileCount) >= FTiles.size()) ResizeChains(FTiles.size() * 2);
  TKdbStoragePage** link = &FTiles[ChainOf(Tile->FKey)];
  while (*link) link = &(*link)->FNextInChain;
  Tile->FNextInChain = nullptr;
  Tile->FChained = true;
  *link = Tile;
  ++FTileCount;
}

void TKdbStorage::RemoveTile(TKdbStoragePage* Tile) {
  for (TKdbStoragePage** link = &FTiles[ChainOf(Tile->FKey)]; *link; link = &(*link)->FNextInChain) {
    if (*link == Tile) {
      *link = Tile->FNextInChain;
      Tile->FNextInChain = nullptr;
      Tile->FChained = false;
      --FTileCount;
      return;
    }
  }
}

void TKdbStorage::PushDirty(TKdbStoragePage* Tile) {
  Tile->FPriorDirty = nullptr;
  Tile->FNextDirty = FDirty;
  if (FDirty) FDirty->FPriorDirty = Tile;
  FDirty = Tile;
}

void TKdbStorage::RemoveDirty(TKdbStoragePage* Tile) {
  if (Tile->FPriorDirty)
    Tile->FPriorDirty->FNextDirty = Tile->FNextDirty;
  else if (FDirty == Tile)
    FDirty = Tile->FNextDirty;
  else
    return;  // not in the list
  if (Tile->FNextDirty) Tile->FNextDirty->FPriorDirty = Tile->FPriorDirty;
  Tile->FNextDirty = nullptr;
  Tile->FPriorDirty = nullptr;
}

template <class TLeaves>
void TKdbStorage::ForEachTile(TLeaves&& Leaves) {
  for (TKdbStoragePage*& head : FTiles) {
    TKdbStoragePage** link = &head;
    while (TKdbStoragePage* tile = *link) {
      TKdbStoragePage* next = tile->FNextInChain;
      if (Leaves(tile)) {
        *link = next;
        tile->FNextInChain = nullptr;
        tile->FChained = false;
        --FTileCount;
      } else {
        link = &tile->FNextInChain;
      }
    }
  }
  size_t chains = FTiles.size();
  // Never below the length at open: keeps I3.
  while (chains > FMinChains && size_t(FTileCount) * 4 < chains) chains /= 2;
  if (chains != FTiles.size()) ResizeChains(chains);
}

// ---------------------------------------------------------------------------
// The manager

TKdbPageManager::TKdbPageManager() = default;

TKdbPageManager::~TKdbPageManager() {
  // Storages close their files through file systems the registry owns.
  FStorages.Clear();
  FStorageNumbers.clear();
  FFileSystems.Clear();
}

void TKdbPageManager::AddFileSystem(const std::u16string& Name, std::unique_ptr<TcvFileSystem> FileSystem) {
  std::lock_guard lock(FLock);
  FFileSystems.Add(new TKdbFileSystemEntry(Name, std::move(FileSystem)));
}

TcvFileSystem* TKdbPageManager::AcquireFileSystem(const std::u16string& Name) {
  std::lock_guard lock(FLock);
  for (int32_t i = 0; i < FFileSystems.GetCount(); ++i) {
    auto* entry = FFileSystems.GetItemAs<TKdbFileSystemEntry>(i);
    if (SameStorageName(entry->FName, Name)) {
      ++entry->FUseCount;
      return entry->FFileSystem.get();
    }
  }
  return nullptr;
}

void TKdbPageManager::ReleaseFileSystem(TcvFileSystem* FileSystem) {
  std::lock_guard lock(FLock);
  for (int32_t i = 0; i < FFileSystems.GetCount(); ++i) {
    auto* entry = FFileSystems.GetItemAs<TKdbFileSystemEntry>(i);
    if (entry->FFileSystem.get() != FileSystem) continue;
    if (entry->FUseCount > 1) {
      --entry->FUseCount;
      return;
    }
    // Freeing a file system under open storages would leave them closing
    // their files through a freed object.
    for (int32_t s = 0; s < FStorages.GetCount(); ++s) {
      auto* storage = FStorages.GetItemAs<TKdbStorage>(s);
      if (storage && storage->FileSystem() == FileSystem)
        RaiseError("Releasing file system", Format("File system \"%s\" still in use", {FileSystem->GetRootDir()}));
    }
    entry->FUseCount = 0;
    FileSystem->Close();
    FFileSystems.Delete(i);
    return;
  }
  RaiseError("Releasing file system",
             Format("File system \"%s\" not fond", {FileSystem ? FileSystem->GetRootDir() : std::string()}));
}

void TKdbPageManager::AddCacheSize(int16_t, int32_t KiloBytes) {
  if (KiloBytes <= 0) return;
  std::lock_guard lock(FLock);
  FCacheLimit += int64_t(KiloBytes) * 1024;
}

void TKdbPageManager::SubtractCacheSize(int16_t, int32_t KiloBytes) {
  if (KiloBytes <= 0) return;
  std::lock_guard lock(FLock);
  FCacheLimit = std::max<int64_t>(0, FCacheLimit - int64_t(KiloBytes) * 1024);
  CheckCacheSize();
}

int64_t TKdbPageManager::GetCacheLimit() {
  std::lock_guard lock(FLock);
  return FCacheLimit;
}

int64_t TKdbPageManager::GetCacheSize() {
  std::lock_guard lock(FLock);
  return FCacheSize;
}

bool TKdbPageManager::ChangesFillCache() {
  std::lock_guard lock(FLock);
  return FCacheSize - FPooledSize - FReleasableSize >= FCacheLimit - FCacheLimit / kCleanShare;
}

int32_t TKdbPageManager::PooledTileCount(int32_t SizeClass) {
  std::lock_guard lock(FLock);
  TcvObjectList* pool = Pool(SizeClass, false);
  return pool ? pool->GetCount() : 0;
}

// ---- Storages

TKdbStorage* TKdbPageManager::GetStorage(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  return StorageAt(StorageNo);
}

TKdbStorage* TKdbPageManager::StorageAt(int32_t StorageNo) {
  if (StorageNo < 1 || StorageNo > FStorages.GetCount()) return nullptr;
  return FStorages.GetItemAs<TKdbStorage>(StorageNo - 1);
}

int32_t TKdbPageManager::StorageSlotCount() {
  std::lock_guard lock(FLock);
  return FStorages.GetCount();
}

TKdbStorage* TKdbPageManager::RequireStorage(int32_t StorageNo) {
  TKdbStorage* storage = StorageAt(StorageNo);
  if (!storage) RaiseError("Using storage", "Invalid storage no");
  return storage;
}

int32_t TKdbPageManager::FindStorage(TcvFileSystem* FileSystem, const std::u16string& Name) {
  const auto [first, last] = FStorageNumbers.equal_range(StorageNameKey(Name));
  for (auto it = first; it != last; ++it)
    if (TKdbStorage* storage = StorageAt(it->second); storage && storage->FileSystem() == FileSystem) return it->second;
  return 0;
}

void TKdbPageManager::IndexStorageName(int32_t StorageNo) {
  FStorageNumbers.emplace(StorageNameKey(RequireStorage(StorageNo)->Name()), StorageNo);
}

void TKdbPageManager::UnindexStorageName(int32_t StorageNo) {
  const auto [first, last] = FStorageNumbers.equal_range(StorageNameKey(RequireStorage(StorageNo)->Name()));
  for (auto it = first; it != last; ++it)
    if (it->second == StorageNo) {
      FStorageNumbers.erase(it);
      return;
    }
}

int32_t TKdbPageManager::ReadPageCount(TKdbStorage* Storage) {
  const int64_t size = Storage->FileSystem()->GetSize(Storage->Handle());
  const int64_t p = Storage->FileSystemPageSize();
  if (size < 0 || (size + p - 1) / p > INT32_MAX) RaiseError("Reading storage size", "Invalid storage size");
  const int32_t count = int32_t((size + p - 1) / p);
  Storage->FFilePageCount = size % p == 0 ? count : -1;
  return count;
}

std::unique_ptr<TKdbStorage> TKdbPageManager::MakeStorage(TcvFileSystem* FileSystem, const std::u16string& Name,
                                                          int32_t Handle) {
  std::unique_ptr<TKdbStorage> storage;
  try {
    const int32_t p = FileSystem->GetPageSize();
    // Keeps I6.
    if (p <= 0 || p > KdbMaxPageSize) RaiseError("Opening storage", "Invalid file system page size");
    storage = std::make_unique<TKdbStorage>(FileSystem, Name, Handle, p, 0);
  } catch (...) {  // closes the handle whatever failed, and passes the failure on
    FileSystem->CloseFile(Handle);
    throw;
  }
  const int32_t pageCount = ReadPageCount(storage.get());
  storage->FPageCount = pageCount;
  storage->FMinChains = ChainsAtOpen(pageCount);
  storage->ResizeChains(storage->FMinChains);
  FileSystem->SetLockableRange(Handle, 0, 0);
  return storage;
}

int32_t TKdbPageManager::OpenStorage(TcvFileSystem* FileSystem, const std::u16string& Name, bool ReadOnly,
                                     bool Exclusive) {
  CheckPrecondition(FileSystem != nullptr, "Storage without file system");
  std::lock_guard lock(FLock);
  if (const int32_t no = FindStorage(FileSystem, Name)) {
    ++StorageAt(no)->FUseCount;
    return no;
  }
  const std::string fileName = WideToAnsi(Name);
  if (!FileSystem->FileExists(fileName)) throw EKdbPMStorageNotFound(FormatW(u"Storage \"%s\" not found", {Name}));
  const int32_t handle = FileSystem->OpenFile(fileName, StorageOpenMode(ReadOnly, Exclusive));
  if (handle < 1) {
    const std::u16string reason = AnsiToWide(SysErrorMessage(FileSystem->GetLastError()));
    throw EKdbPMStorageAccessDenied(FormatW(u"Cannot open storage \"%s\": %s", {Name, reason}));
  }
  std::unique_ptr<TKdbStorage> storage = MakeStorage(FileSystem, Name, handle);
  storage->FReadOnly = ReadOnly;
  storage->FExclusive = Exclusive;
  storage->FUseCount = 1;
  FStorages.Add(storage.release());
  IndexStorageName(FStorages.GetCount());
  Log(1, "Storage \"%s\" opened.", {fileName});
  return FStorages.GetCount();
}

int32_t TKdbPageManager::CreateStorage(TcvFileSystem* FileSystem, const std::u16string& Name) {
  CheckPrecondition(FileSystem != nullptr, "Storage without file system");
  std::lock_guard lock(FLock);
  const std::string fileName = WideToAnsi(Name);
  // Emptying a file that is open as a storage would leave its tiles
  // describing bytes that are gone.
  if (FindStorage(FileSystem, Name))
    RaiseError("Cannot create storage " + fileName, "Error " + IntToStr(ERROR_SHARING_VIOLATION));
  const int32_t handle = FileSystem->CreateFile(fileName);
  if (handle <= 0) RaiseError("Cannot create storage " + fileName, "Error " + IntToStr(FileSystem->GetLastError()));
  std::unique_ptr<TKdbStorage> storage = MakeStorage(FileSystem, Name, handle);
  storage->FUseCount = 1;
  return AddStorage(std::move(storage));
}

int32_t TKdbPageManager::AddStorage(std::unique_ptr<TKdbStorage> Storage) {
  std::lock_guard lock(FLock);
  for (int32_t i = FStorages.GetCount() - 1; i >= 0; --i) {
    if (!FStorages.GetItem(i)) {
      FStorages.SetItem(i, Storage.release());
      IndexStorageName(i + 1);
      return i + 1;
    }
  }
  FStorages.Add(Storage.release());
  IndexStorageName(FStorages.GetCount());
  Log(2, "There are %d open storages", {FStorages.GetCount()});
  return FStorages.GetCount();
}

void TKdbPageManager::CloseStorage(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  if (--storage->FUseCount > 0) return;
  storage->ForEachTile([this](TKdbStoragePage* Tile) { return FreeTileCallback(Tile); });
  UnindexStorageName(StorageNo);
  FStorages.SetItem(StorageNo - 1, nullptr);
}

void TKdbPageManager::ReopenStorage(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  TcvFileSystem* fileSystem = storage->FileSystem();
  if (storage->FHandle >= 0) fileSystem->CloseFile(storage->FHandle);
  storage->FFilePageCount = -1;
  // A read-only storage may sit on a file nobody may write: asking for
  // write access would lose it.
  storage->FHandle = fileSystem->OpenFile(WideToAnsi(storage->Name()), StorageOpenMode(storage->ReadOnly(), false));
  if (storage->FHandle < 1) {
    storage->FHandle = -1;
    const std::u16string reason = AnsiToWide(SysErrorMessage(fileSystem->GetLastError()));
    throw EKdbPMStorageAccessDenied(FormatW(u"Cannot open storage \"%s\": %s", {storage->Name(), reason}));
  }
  fileSystem->SetLockableRange(storage->FHandle, 0, 0);
}

void TKdbPageManager::SetStoragePageSize(int32_t StorageNo, int32_t PageSize) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  const int32_t p = storage->FileSystemPageSize();
  // Tiles of another factor would break I6: they are read again.
  if (!IsValidPageSize(p, PageSize)) RaiseError("Setting page size", "Invalid page size");
  if (TileFactor(p, PageSize) != TileFactor(p, storage->PageSize()))
    storage->ForEachTile([this](TKdbStoragePage* Tile) { return InvalidateTileCallback(Tile); });
  storage->FPageSize = PageSize;
}

void TKdbPageManager::SetStoragePageCount(int32_t StorageNo, int32_t FileSystemPageCount) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  if (FileSystemPageCount < 0) RaiseError("Setting page count", "Invalid page count");
  if (FileSystemPageCount == storage->PageCount()) return;
  storage->FPageCount = FileSystemPageCount;
  storage->ForEachTile(
      [this, FileSystemPageCount](TKdbStoragePage* Tile) { return TruncateTileCallback(Tile, FileSystemPageCount); });
}

void TKdbPageManager::FlushStorage(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  TcvFileSystem* fileSystem = storage->FileSystem();
  const int64_t p = storage->FileSystemPageSize();
  const int64_t length = storage->PageCount() * p;
  const bool resized = !storage->ReadOnly() && storage->PageCount() != storage->FFilePageCount &&
                       length != fileSystem->GetSize(storage->Handle());
  if (!resized && !storage->FDirty) return;
  for (IKdbWriteAhead* writeAhead : storage->FWriteAheads) writeAhead->BeforePageWrite();
  storage->FWrittenSinceSync = true;
  // Unknown until every write is done.
  storage->FFilePageCount = -1;
  if (resized) fileSystem->Truncate(storage->Handle(), length);
  // Tiles in file order, adjacent ones written together: one write per run
  // instead of one per tile.  The journal is durable already, so the order
  // of the table's own writes does not matter.
  std::vector<TKdbStoragePage*> tiles;
  for (TKdbStoragePage* tile = storage->FDirty; tile; tile = tile->FNextDirty) tiles.push_back(tile);
  std::sort(tiles.begin(), tiles.end(),
            [](const TKdbStoragePage* A, const TKdbStoragePage* B) { return A->FKey < B->FKey; });
  for (size_t first = 0; first < tiles.size();) {
    size_t end = first + 1;
    int64_t bytes = tiles[first]->FSize;
    while (end < tiles.size() && tiles[end - 1]->FKey * p + tiles[end - 1]->FSize == tiles[end]->FKey * p &&
           bytes + tiles[end]->FSize <= KdbMaxFlushRun)
      bytes += tiles[end++]->FSize;
    FFlushPieces.clear();
    for (size_t i = first; i < end; ++i) FFlushPieces.emplace_back(tiles[i]->Data(), size_t(tiles[i]->FSize));
    // A short write is as much a failure as an error: the run stays changed.
    if (fileSystem->WriteGatherAt(storage->Handle(), FFlushPieces, tiles[first]->FKey * p) != bytes)
      RaiseError("Saving tile", "Cannot write tile to storage");
    for (size_t i = first; i < end; ++i) SetTileState(storage, tiles[i], 0);
    first = end;
  }
  // The file now ends at the page count, unless a tile reached beyond it.
  const int64_t written = tiles.empty() ? 0 : tiles.back()->FKey * p + tiles.back()->FSize;
  if (!storage->ReadOnly() && written <= length) storage->FFilePageCount = storage->PageCount();
}

void TKdbPageManager::SyncStorage(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  if (storage->ReadOnly() || !storage->FWrittenSinceSync) return;
  if (!storage->FileSystem()->FlushFile(storage->Handle())) RaiseError("Syncing storage", "Cannot bring storage to disk");
  storage->FWrittenSinceSync = false;
}

void TKdbPageManager::AddWriteAhead(int32_t StorageNo, IKdbWriteAhead* WriteAhead) {
  std::lock_guard lock(FLock);
  RequireStorage(StorageNo)->FWriteAheads.push_back(WriteAhead);
}

void TKdbPageManager::RemoveWriteAhead(int32_t StorageNo, IKdbWriteAhead* WriteAhead) {
  std::lock_guard lock(FLock);
  std::vector<IKdbWriteAhead*>& list = RequireStorage(StorageNo)->FWriteAheads;
  if (const auto at = std::find(list.begin(), list.end(), WriteAhead); at != list.end()) list.erase(at);
}

void TKdbPageManager::RefreshStorage(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  // Rereading would drop changes of this program nobody has written: that
  // is a failure to report, not a cache to renew.
  if (storage->FDirty) RaiseError("Refreshing storage", "Changed pages not written");
  storage->ForEachTile([this](TKdbStoragePage* Tile) { return InvalidateTileCallback(Tile); });
  storage->FPageCount = ReadPageCount(storage);
}

void TKdbPageManager::DiscardStorageChanges(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  storage->ForEachTile([this](TKdbStoragePage* Tile) { return DiscardTileCallback(Tile); });
  storage->FPageCount = ReadPageCount(storage);
}

bool TKdbPageManager::StorageHasChanges(int32_t StorageNo) {
  std::lock_guard lock(FLock);
  return RequireStorage(StorageNo)->HasDirtyTiles();
}

// ---- Tiles

TcvObjectList* TKdbPageManager::Pool(int32_t SizeClass, bool Create) {
  if (SizeClass < 0) return nullptr;
  if (SizeClass >= FTilePools.GetCount()) {
    if (!Create) return nullptr;
    FTilePools.SetCount(SizeClass + 1);
  }
  auto* pool = FTilePools.GetItemAs<TcvObjectList>(SizeClass);
  if (!pool && Create) {
    pool = new TcvObjectList(true);
    FTilePools.SetItem(SizeClass, pool);
  }
  return pool;
}

TKdbStoragePage* TKdbPageManager::AllocateTile(int32_t Size, bool Zero) {
  TcvObjectList* pool = Pool(Size / KdbTileSizeUnit, true);
  if (pool->GetCount() == 0) {
    auto* tile = new TKdbStoragePage(this, Size, Zero);
    FCacheSize += Size;
    return tile;
  }
  auto* tile = static_cast<TKdbStoragePage*>(pool->ExtractAt(pool->GetCount() - 1));
  FPooledSize -= tile->FSize;
  if (tile->FSize != Size) {
    // One size class can hold tiles of several sizes when page sizes are
    // not multiples of the class unit.
    try {
      const int32_t old = tile->FSize;
      tile->SetSize(Size, Zero);
      FCacheSize += int64_t(Size) - old;
    } catch (...) {  // frees the tile whatever failed, and passes the failure on
      // Its bytes leave the count with it: keeps I8.
      FCacheSize -= tile->FSize;
      delete tile;
      throw;
    }
  } else if (Zero) {
    std::memset(tile->Data(), 0, size_t(Size));
  }
  tile->SetState(0);
  return tile;
}

void TKdbPageManager::ResetTile(TKdbStoragePage* Tile) noexcept {
  // Out of every list before it goes to a pool or is reused: keeps I1, I4
  // and I5.
  RemoveReleasable(Tile);
  if (Tile->State() > 0) {
    if (TKdbStorage* storage = StorageAt(Tile->FStorageNo)) storage->RemoveDirty(Tile);
  }
  Tile->SetState(0);
  Tile->FStorageNo = 0;
  Tile->FKey = 0;
  Tile->FNextInChain = nullptr;
  Tile->FChained = false;
  Tile->FPinCount = 0;
  Tile->FNextDirty = nullptr;
  Tile->FPriorDirty = nullptr;
}

void TKdbPageManager::FreeTile(TKdbStoragePage* Tile) noexcept {
  ResetTile(Tile);
  // The pool of a tile's own class exists: the tile came from it or was
  // allocated through it.
  Pool(Tile->FSize / KdbTileSizeUnit, true)->Add(Tile);
  FPooledSize += Tile->FSize;
}

bool TKdbPageManager::IsReleasable(const TKdbStoragePage* Tile) const {
  return Tile->FLruPrior != nullptr || FReleasableFirst == Tile;
}

void TKdbPageManager::AppendReleasable(TKdbStoragePage* Tile) {
  Tile->FLruNext = nullptr;
  Tile->FLruPrior = FReleasableLast;
  if (FReleasableLast)
    FReleasableLast->FLruNext = Tile;
  else
    FReleasableFirst = Tile;
  FReleasableLast = Tile;
  FReleasableSize += Tile->FSize;
}

void TKdbPageManager::RemoveReleasable(TKdbStoragePage* Tile) {
  if (!IsReleasable(Tile)) return;
  if (Tile->FLruPrior)
    Tile->FLruPrior->FLruNext = Tile->FLruNext;
  else
    FReleasableFirst = Tile->FLruNext;
  if (Tile->FLruNext)
    Tile->FLruNext->FLruPrior = Tile->FLruPrior;
  else
    FReleasableLast = Tile->FLruPrior;
  Tile->FLruPrior = nullptr;
  Tile->FLruNext = nullptr;
  FReleasableSize -= Tile->FSize;
}

// Keeps I5.
void TKdbPageManager::SettleTile(TKdbStoragePage* Tile) {
  const bool releasable = Tile->FChained && Tile->FPinCount == 0 && Tile->State() == 0;
  if (releasable == IsReleasable(Tile)) return;
  if (releasable)
    AppendReleasable(Tile);
  else
    RemoveReleasable(Tile);
}

void TKdbPageManager::SetTileState(TKdbStorage* Storage, TKdbStoragePage* Tile, int32_t State) {
  // Keeps I4, and I5 through SettleTile.
  const bool wasChanged = Tile->State() > 0;
  if (wasChanged && State <= 0) Storage->RemoveDirty(Tile);
  if (!wasChanged && State > 0) Storage->PushDirty(Tile);
  Tile->SetState(State);
  SettleTile(Tile);
}

TKdbStoragePage* TKdbPageManager::RecycleTile(int32_t Size) {
  while (TKdbStoragePage* tile = FReleasableFirst) {
    // A releasable tile is in a chain, so its storage is open.
    StorageAt(tile->FStorageNo)->RemoveTile(tile);
    ResetTile(tile);
    if (tile->FSize == Size) return tile;
    // Memory of another size serves this tile nothing.
    FCacheSize -= tile->FSize;
    delete tile;
    if (FCacheSize < FCacheLimit) return nullptr;
  }
  return nullptr;
}

TKdbStoragePage* TKdbPageManager::TakeTile(int32_t Size, bool Zero) {
  if (FCacheSize >= FCacheLimit) {
    const TcvObjectList* pool = Pool(Size / KdbTileSizeUnit, false);
    if (!pool || pool->GetCount() == 0) {
      // Changes crowd the cache out: the clean tiles keep an eighth of it,
      // or every load would evict the tile the operation comes back to.
      if (FReleasableSize < FCacheLimit / kCleanShare) return AllocateTile(Size, Zero);
      if (TKdbStoragePage* tile = RecycleTile(Size)) {
        // Over the limit by more than this tile and more clean tiles than
        // their share (a lowered limit, changes now written): trimmed as
        // before.
        if (FCacheSize - Size >= FCacheLimit && FReleasableSize > FCacheLimit / kCleanShare) CheckCacheSize();
        if (Zero) std::memset(tile->Data(), 0, size_t(Size));
        return tile;
      }
    }
    CheckCacheSize();
  }
  return AllocateTile(Size, Zero);
}

TKdbStoragePage* TKdbPageManager::LoadTile(TKdbStorage* Storage, int32_t StorageNo, int32_t Factor, int32_t Key) {
  const int64_t p = Storage->FileSystemPageSize();
  TKdbStoragePage* tile = TakeTile(int32_t(Factor * p), false);
  tile->FStorageNo = StorageNo;
  tile->FKey = Key;
  const int32_t read = Storage->FileSystem()->ReadAt(Storage->Handle(), tile->Data(), Key * p, tile->FSize);
  if (read < 0 || read > tile->FSize) {
    FreeTile(tile);
    RaiseError("Loading tile", "Cannot read tile from storage");
  }
  // Beyond the end of the file the tile holds zeros, never old bytes.
  std::memset(tile->Data() + read, 0, size_t(tile->FSize - read));
  return tile;
}

// Keeps I6.
void TKdbPageManager::CheckTileArguments(TKdbStorage* Storage, int32_t Factor, int32_t Key) {
  CheckPrecondition(Factor >= 1 && Key >= 0 && Key % Factor == 0 && int64_t(Key) + Factor <= INT32_MAX &&
                        int64_t(Factor) * Storage->FileSystemPageSize() <= KdbMaxPageSize,
                    "Tile outside the storage's geometry");
}

TKdbStoragePage* TKdbPageManager::FetchTile(TKdbStorage* Storage, int32_t StorageNo, int32_t Factor, int32_t Key) {
  CheckTileArguments(Storage, Factor, Key);
  // Keeps I2.
  if (TKdbStoragePage* tile = Storage->FindTile(Key)) return tile;
  TKdbStoragePage* tile = LoadTile(Storage, StorageNo, Factor, Key);
  Storage->AddTile(tile);
  return tile;
}

TKdbStoragePage* TKdbPageManager::GetTile(int16_t, int32_t StorageNo, int32_t Factor, int32_t Key) {
  std::lock_guard lock(FLock);
  TKdbStoragePage* tile = FetchTile(RequireStorage(StorageNo), StorageNo, Factor, Key);
  // Used now: the last to be released.
  RemoveReleasable(tile);
  SettleTile(tile);
  return tile;
}

TKdbStoragePage* TKdbPageManager::NewTile(int16_t, int32_t StorageNo, int32_t Factor, int32_t Key) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  CheckTileArguments(storage, Factor, Key);
  // Keeps I2.
  if (TKdbStoragePage* tile = storage->FindTile(Key)) return tile;
  TKdbStoragePage* tile = TakeTile(int32_t(int64_t(Factor) * storage->FileSystemPageSize()), true);
  tile->FStorageNo = StorageNo;
  tile->FKey = Key;
  storage->AddTile(tile);
  SettleTile(tile);
  if (Key >= storage->FPageCount) storage->FPageCount = Key + Factor;
  return tile;
}

TKdbStoragePage* TKdbPageManager::LocateTile(int16_t Session, int32_t StorageNo, TKdbStoragePage*& Held,
                                             const TKdbTileGeometry& Geometry, bool Create) {
  std::lock_guard lock(FLock);
  TKdbStorage* storage = RequireStorage(StorageNo);
  if (Held && (Held->FKey != Geometry.Key || Held->FSize != Geometry.Size || Held->State() == -1)) {
    TKdbStoragePage* old = Held;
    Held = nullptr;
    ReleasePin(old);
  }
  if (Held) return Held;
  TKdbStoragePage* tile = nullptr;
  // The pin takes the tile out of the list of releasable ones: no need to
  // move it there first.
  if (Geometry.Key < storage->PageCount())
    tile = FetchTile(storage, StorageNo, Geometry.Factor, Geometry.Key);
  else if (Create)
    tile = NewTile(Session, StorageNo, Geometry.Factor, Geometry.Key);
  if (tile) {
    ++tile->FPinCount;
    SettleTile(tile);
  }
  Held = tile;
  return tile;
}

void TKdbPageManager::UnpinTile(TKdbStoragePage* Tile) noexcept {
  std::lock_guard lock(FLock);
  ReleasePin(Tile);
}

void TKdbPageManager::ReleasePin(TKdbStoragePage* Tile) noexcept {
  if (Tile->FPinCount > 0) --Tile->FPinCount;
  if (Tile->FPinCount > 0) return;
  if (Tile->State() != -1) {
    SettleTile(Tile);
    return;
  }
  // Nobody can find an invalid tile again: once unpinned it goes (keeps I7).
  if (TKdbStorage* storage = StorageAt(Tile->FStorageNo)) storage->RemoveTile(Tile);
  FreeTile(Tile);
}

void TKdbPageManager::MarkTileChanged(TKdbStoragePage* Tile, int16_t Session) {
  // State 0 would mean clean: the change would never be written (keeps I4).
  CheckPrecondition(Session >= 1, "Session numbers start at 1");
  std::lock_guard lock(FLock);
  if (Tile->State() != 0) return;
  TKdbStorage* storage = RequireStorage(Tile->FStorageNo);
  SetTileState(storage, Tile, Session);
}

// ---- Trimming

void TKdbPageManager::CheckCacheSize() {
  std::lock_guard lock(FLock);
  if (FCacheSize >= FCacheLimit) ShrinkTilePools();
  if (FCacheSize >= FCacheLimit) {
    ReleaseUnusedTiles();
    ShrinkTilePools();
  }
  if (FCacheSize >= FCacheLimit) Log(2, "Cache size is over limit (%d) but cannot be reduced", {FCacheLimit});
}

void TKdbPageManager::ShrinkTilePools() {
  std::lock_guard lock(FLock);
  if (FPooledSize == 0) return;
  while (double(FCacheSize) >= 0.7 * double(FCacheLimit)) {
    TcvObjectList* fullest = nullptr;
    for (int32_t i = 0; i < FTilePools.GetCount(); ++i) {
      auto* pool = FTilePools.GetItemAs<TcvObjectList>(i);
      if (pool && pool->GetCount() > 0 && (!fullest || pool->GetCount() > fullest->GetCount())) fullest = pool;
    }
    if (!fullest) return;
    const int32_t count = fullest->GetCount();
    for (int32_t i = count - 1; i >= count / 2; --i) {
      const int32_t size = fullest->GetItemAs<TKdbStoragePage>(i)->FSize;
      FCacheSize -= size;
      FPooledSize -= size;
      fullest->Delete(i);
    }
  }
}

void TKdbPageManager::ReleaseUnusedTiles() {
  std::lock_guard lock(FLock);
  while (TKdbStoragePage* tile = FReleasableFirst) {
    if (double(FCacheSize - FPooledSize) < 0.7 * double(FCacheLimit)) return;
    // Changes and pins fill the cache: the clean tiles keep their share.
    if (FReleasableSize <= FCacheLimit / kCleanShare) return;
    // A releasable tile is in a chain, so its storage is open.
    StorageAt(tile->FStorageNo)->RemoveTile(tile);
    FreeTile(tile);
  }
}

std::vector<TKdbStoragePage*> TKdbPageManager::ReleasableTiles() {
  std::lock_guard lock(FLock);
  std::vector<TKdbStoragePage*> tiles;
  for (TKdbStoragePage* t = FReleasableFirst; t; t = t->FLruNext) tiles.push_back(t);
  return tiles;
}

bool TKdbPageManager::FreeTileCallback(TKdbStoragePage* Tile) {
  FreeTile(Tile);
  return true;
}

// Only a pinned tile stays invalid: keeps I7.
bool TKdbPageManager::InvalidateTileCallback(TKdbStoragePage* Tile) {
  if (Tile->FPinCount > 0) {
    SetTileState(StorageAt(Tile->FStorageNo), Tile, -1);
    return false;
  }
  FreeTile(Tile);
  return true;
}

bool TKdbPageManager::DiscardTileCallback(TKdbStoragePage* Tile) {
  if (Tile->State() <= 0) return false;
  return InvalidateTileCallback(Tile);
}

bool TKdbPageManager::TruncateTileCallback(TKdbStoragePage* Tile, int32_t Limit) {
  if (Tile->FKey < Limit) return false;
  // Changes beyond the new end are dropped from the next flush.
  return InvalidateTileCallback(Tile);
}

// ---- Invariants

namespace {

std::string TileName(const TKdbStoragePage* Tile) {
  return "tile " + std::to_string(Tile->StorageNo()) + ":" + std::to_string(Tile->Key());
}

}  // namespace

// What the check has seen so far: every tile with its storage (0 for a
// pooled one), and the sizes to compare with the counters.
struct TKdbPageManager::TInvariantScan {
  TKdbInvariantReport Report;
  std::unordered_map<const TKdbStoragePage*, int32_t> Places;
  int64_t ChainedSize = 0;
  int64_t PooledSize = 0;
  // The clean unpinned tiles in chains: what the releasable list must hold.
  int64_t ReleasableCount = 0;
  int64_t ReleasableSize = 0;
};

TKdbInvariantReport TKdbPageManager::CheckInvariants() {
  std::lock_guard lock(FLock);
  TInvariantScan scan;
  for (int32_t no = 1; no <= FStorages.GetCount(); ++no)
    if (const TKdbStorage* storage = StorageAt(no)) CheckStorage(*storage, no, scan);
  CheckPools(scan);
  CheckReleasable(scan);
  if (FCacheSize != scan.ChainedSize + scan.PooledSize || FPooledSize != scan.PooledSize)
    ReportViolation(scan.Report, 8,
                    "CacheSize " + std::to_string(FCacheSize) + " and PooledSize " + std::to_string(FPooledSize) +
                        ", tiles in chains " + std::to_string(scan.ChainedSize) + " and in pools " +
                        std::to_string(scan.PooledSize));
  return scan.Report;
}

void TKdbPageManager::CheckTileMemory(const TKdbStoragePage* Tile, TInvariantScan& Scan) const {
  if (Tile->FSize < 1 || Tile->FSize > KdbMaxPageSize || !Tile->FData)
    ReportViolation(Scan.Report, 8, TileName(Tile) + " has memory of " + std::to_string(Tile->FSize) + " bytes");
}

void TKdbPageManager::CheckStorage(const TKdbStorage& Storage, int32_t StorageNo, TInvariantScan& Scan) const {
  TKdbInvariantReport& report = Scan.Report;
  const std::string name = "storage " + std::to_string(StorageNo);
  const int32_t p = Storage.FFileSystemPageSize;
  const size_t chains = Storage.FTiles.size();
  if (chains == 0 || chains != size_t(1) << Storage.FChainBits || chains < Storage.FMinChains ||
      size_t(Storage.FTileCount) > chains)
    ReportViolation(report, 3,
                    name + " has " + std::to_string(chains) + " chains for " + std::to_string(Storage.FTileCount) +
                        " tiles");
  if (p < 1 || p > KdbMaxPageSize || (Storage.FPageSize != 0 && !IsValidPageSize(p, Storage.FPageSize))) {
    ReportViolation(report, 6, name + " has page size " + std::to_string(Storage.FPageSize) + " over " +
                                   std::to_string(p));
    return;
  }
  const int64_t factor = TileFactor(p, Storage.FPageSize);
  std::unordered_map<int32_t, const TKdbStoragePage*> valid;
  int64_t tiles = 0, changed = 0;
  for (size_t chain = 0; chain < chains; ++chain) {
    for (const TKdbStoragePage* tile = Storage.FTiles[chain]; tile; tile = tile->FNextInChain) {
      if (!Scan.Places.emplace(tile, StorageNo).second) {
        ReportViolation(report, 1, TileName(tile) + " is reached twice in the chains");
        break;
      }
      ++tiles;
      Scan.ChainedSize += tile->FSize;
      CheckTileMemory(tile, Scan);
      const int32_t state = tile->State();
      if (!tile->FChained || tile->FStorageNo != StorageNo || tile->FManager != this ||
          Storage.ChainOf(tile->FKey) != chain)
        ReportViolation(report, 1, TileName(tile) + " stands in chain " + std::to_string(chain) + " of " + name);
      if (tile->FPinCount < 0 || (state == -1 && tile->FPinCount == 0))
        ReportViolation(report, 7, TileName(tile) + " in state " + std::to_string(state) + " holds " +
                                       std::to_string(tile->FPinCount) + " pins");
      if (state > 0) ++changed;
      const bool releasable = state == 0 && tile->FPinCount == 0;
      if (releasable) {
        ++Scan.ReleasableCount;
        Scan.ReleasableSize += tile->FSize;
      }
      if (IsReleasable(tile) != releasable)
        ReportViolation(report, 5, TileName(tile) + " in state " + std::to_string(state) + " with " +
                                       std::to_string(tile->FPinCount) + " pins is listed as releasable or not");
      if (state == -1) continue;
      if (!valid.emplace(tile->FKey, tile).second) ReportViolation(report, 2, TileName(tile) + " is held twice");
      if (tile->FKey < 0 || tile->FKey % factor != 0 || tile->FSize != factor * p)
        ReportViolation(report, 6, TileName(tile) + " of " + std::to_string(tile->FSize) + " bytes, factor " +
                                       std::to_string(factor) + " of pages of " + std::to_string(p));
    }
  }
  if (tiles != Storage.FTileCount)
    ReportViolation(report, 1, name + " counts " + std::to_string(Storage.FTileCount) + " tiles and chains " +
                                   std::to_string(tiles));
  // The dirty list, walked no further than the tiles in the chains and
  // only over tiles found there: another pointer is not followed.
  int64_t listed = 0;
  const TKdbStoragePage* prior = nullptr;
  const TKdbStoragePage* tile = Storage.FDirty;
  for (; tile && listed <= tiles; prior = tile, tile = tile->FNextDirty, ++listed) {
    const auto at = Scan.Places.find(tile);
    if (at == Scan.Places.end()) {
      ReportViolation(report, 4, "the dirty list of " + name + " leads to a tile in no chain or pool");
      break;
    }
    if (at->second != StorageNo || tile->State() <= 0)
      ReportViolation(report, 4, TileName(tile) + " in the dirty list of " + name + " is not a changed tile of it");
    if (tile->FPriorDirty != prior) ReportViolation(report, 4, TileName(tile) + " links back to another tile");
  }
  if (tile && listed > tiles) ReportViolation(report, 4, "the dirty list of " + name + " does not end");
  if (listed != changed)
    ReportViolation(report, 4, name + " lists " + std::to_string(listed) + " dirty tiles and holds " +
                                   std::to_string(changed) + " changed ones");
}

void TKdbPageManager::CheckPools(TInvariantScan& Scan) const {
  for (int32_t sizeClass = 0; sizeClass < FTilePools.GetCount(); ++sizeClass) {
    const auto* pool = FTilePools.GetItemAs<TcvObjectList>(sizeClass);
    for (int32_t i = 0; pool && i < pool->GetCount(); ++i) {
      const auto* tile = pool->GetItemAs<TKdbStoragePage>(i);
      const std::string name = "a pooled tile of " + std::to_string(tile->FSize) + " bytes";
      if (!Scan.Places.emplace(tile, 0).second) {
        ReportViolation(Scan.Report, 1, name + " is held elsewhere too");
        continue;
      }
      Scan.PooledSize += tile->FSize;
      CheckTileMemory(tile, Scan);
      if (tile->FSize / KdbTileSizeUnit != sizeClass)
        ReportViolation(Scan.Report, 1, name + " is in pool " + std::to_string(sizeClass));
      if (tile->FChained || tile->FStorageNo != 0 || tile->FKey != 0 || tile->State() != 0 || tile->FNextInChain ||
          tile->FNextDirty || tile->FPriorDirty || IsReleasable(tile) || tile->FLruNext)
        ReportViolation(Scan.Report, 1, name + " is not reset");
      if (tile->FPinCount != 0)
        ReportViolation(Scan.Report, 7, name + " holds " + std::to_string(tile->FPinCount) + " pins");
    }
  }
}

void TKdbPageManager::CheckReleasable(TInvariantScan& Scan) const {
  TKdbInvariantReport& report = Scan.Report;
  // Walked no further than the tiles held, and only over tiles found in a
  // chain or pool: another pointer is not followed.
  int64_t listed = 0, listedSize = 0;
  const TKdbStoragePage* prior = nullptr;
  const TKdbStoragePage* tile = FReleasableFirst;
  for (; tile && listed <= int64_t(Scan.Places.size()); prior = tile, tile = tile->FLruNext, ++listed) {
    const auto at = Scan.Places.find(tile);
    if (at == Scan.Places.end()) {
      ReportViolation(report, 5, "the list of releasable tiles leads to a tile in no chain or pool");
      break;
    }
    listedSize += tile->FSize;
    if (at->second == 0 || tile->State() != 0 || tile->FPinCount != 0)
      ReportViolation(report, 5, TileName(tile) + " is listed as releasable but is no clean unpinned tile in a chain");
    if (tile->FLruPrior != prior) ReportViolation(report, 5, TileName(tile) + " links back to another tile");
  }
  if (tile && listed > int64_t(Scan.Places.size()))
    ReportViolation(report, 5, "the list of releasable tiles does not end");
  if (!tile && FReleasableLast != prior) ReportViolation(report, 5, "the list of releasable tiles ends elsewhere");
  if (listed != Scan.ReleasableCount)
    ReportViolation(report, 5, std::to_string(listed) + " tiles listed as releasable, " +
                                   std::to_string(Scan.ReleasableCount) + " clean unpinned tiles in chains");
  if (listedSize != FReleasableSize || Scan.ReleasableSize != FReleasableSize)
    ReportViolation(report, 5, "ReleasableSize " + std::to_string(FReleasableSize) + ", listed " +
                                   std::to_string(listedSize) + ", releasable " + std::to_string(Scan.ReleasableSize));
}

// ---- Messages

void TKdbPageManager::SetLog(std::unique_ptr<TcvLogFile> Log) {
  std::lock_guard lock(FLock);
  FLog = std::move(Log);
}

void TKdbPageManager::Log(int32_t Level, std::string_view Format, TFormatArgs Args) {
  std::lock_guard lock(FLock);
  if (!FLog) return;
  try {
    WriteLogLine(*FLog, Level, "Page Manager", Format, Args);
  } catch (const Exception&) {
    // A log that cannot be written must not fail the cache.
  }
}

void TKdbPageManager::RaiseError(const std::string& Operation, const std::string& Text) {
  const std::string message = Operation + ": " + Text;
  Log(3, "%s", {message});
  throw EKdbPageManager(message);
}

// ---------------------------------------------------------------------------
// The process-wide manager

namespace {

std::mutex& ManagerLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<TKdbPageManager>& ManagerSlot() {
  static std::unique_ptr<TKdbPageManager> manager;
  return manager;
}

}  // namespace

TKdbPageManager& GetPageManager() {
  std::lock_guard lock(ManagerLock());
  std::unique_ptr<TKdbPageManager>& slot = ManagerSlot();
  if (!slot) slot = std::make_unique<TKdbPageManager>();
  return *slot;
}

void ResetPageManager() {
  std::lock_guard lock(ManagerLock());
  ManagerSlot().reset();
}
