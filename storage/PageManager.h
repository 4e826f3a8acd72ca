// The process-wide page manager: the registry of named file systems, the
// open paged files (storages) shared by every session, and the cache of
// tiles through which all their pages are read and written.
//
// Clients reach it through TKdbClientStorage and TKdbStoragePageSite
// (ClientStorage.h, StoragePageSite.h); the essay on the cache's guarantees
// and invariants opens PageManager.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/CriticalSection.h"
#include "foundation/FileSystem.h"
#include "foundation/LogFile.h"
#include "foundation/ObjectList.h"
#include "platform/classlib/SysUtils.h"
#include "storage/InvariantReport.h"

KDB_DECLARE_EXCEPTION(EKdbPageManager, Exception);
KDB_DECLARE_EXCEPTION(EKdbPMStorageNotFound, EKdbPageManager);
KDB_DECLARE_EXCEPTION(EKdbPMStorageAccessDenied, EKdbPageManager);

class TKdbPageManager;

// What must be on the disk before changed pages of a storage reach its
// file (a table's journal): the cache asks it first whenever it writes or
// cuts the file.
class IKdbWriteAhead {
public:
  virtual ~IKdbWriteAhead() = default;
  // Brings it to the disk; raises EKdbPageManager when that fails.
  virtual void BeforePageWrite() = 0;
};

// Tile memory is pooled by size class: tile size div this.
constexpr int32_t KdbTileSizeUnit = 8192;
// The largest client page size; tiles of it still fit 32-bit offsets.
constexpr int32_t KdbMaxPageSize = 1 << 30;
// The most bytes of adjacent tiles a flush gathers into one write.
constexpr int64_t KdbMaxFlushRun = 1 << 20;

// Where client page n of a storage lies in the cache.
struct TKdbTileGeometry {
  int32_t Factor = 1;  // file-system pages per tile
  int32_t Key = 0;     // first file-system page of the tile, a multiple of Factor
  int32_t Size = 0;    // tile size in bytes, Factor x file-system page size
  int32_t Offset = 0;  // byte offset of the page inside the tile
};

// True when PageSize divides FileSystemPageSize or is a whole multiple of
// it, within 1 and KdbMaxPageSize: the sizes whose pages never straddle
// tiles.
bool IsValidPageSize(int32_t FileSystemPageSize, int32_t PageSize);
// File-system pages per tile for clients of PageSize.
int32_t TileFactor(int32_t FileSystemPageSize, int32_t PageSize);
// The tile of client page PageNo; false when the page is negative or lies
// where tile keys no longer fit 32 bits.
bool LocatePageTile(int32_t FileSystemPageSize, int32_t PageSize, int64_t PageNo, TKdbTileGeometry& Geometry);

// One tile: Factor file-system pages of one storage held in memory.
class TKdbStoragePage : public TObject {
public:
  // Zero: the memory starts zeroed (a load that fills it needs not).
  TKdbStoragePage(TKdbPageManager* Manager, int32_t Size, bool Zero = true);

  uint8_t* Data() const { return FData.get(); }
  int32_t Size() const { return FSize; }
  int32_t Key() const { return FKey; }
  int32_t StorageNo() const { return FStorageNo; }
  // -1 invalid (read again before use), 0 clean, else the session that
  // changed it.
  int32_t State() const { return FState.load(std::memory_order_acquire); }
  int32_t PinCount() const { return FPinCount; }

private:
  friend class TKdbPageManager;
  friend class TKdbStorage;
  // The tests of CheckInvariants break invariants by hand through it.
  friend struct TKdbPageCacheProbe;

  // New memory of Size bytes, zeroed when Zero.
  void SetSize(int32_t Size, bool Zero);
  void SetState(int32_t State) { FState.store(State, std::memory_order_release); }

  TKdbPageManager* FManager;
  std::unique_ptr<uint8_t[]> FData;
  int32_t FSize;
  std::atomic<int32_t> FState{0};
  int32_t FStorageNo = 0;
  int32_t FKey = 0;
  TKdbStoragePage* FNextInChain = nullptr;
  // In its storage's chains (false in creation and in a pool).
  bool FChained = false;
  int32_t FPinCount = 0;
  // The storage's dirty list, newest first.
  TKdbStoragePage* FNextDirty = nullptr;
  TKdbStoragePage* FPriorDirty = nullptr;
  // The manager's list of tiles it may release (clean, unpinned, chained),
  // least recently used first.
  TKdbStoragePage* FLruPrior = nullptr;
  TKdbStoragePage* FLruNext = nullptr;
};

// One open file, shared by every client that opens it through the same
// file system.  Changed only by the manager, under its lock.
class TKdbStorage : public TObject {
public:
  TKdbStorage(TcvFileSystem* FileSystem, std::u16string Name, int32_t Handle, int32_t FileSystemPageSize,
              int32_t PageCount);
  // Frees the tiles still in the chains and closes the file.
  ~TKdbStorage() override;

  const std::u16string& Name() const { return FName; }
  TcvFileSystem* FileSystem() const { return FFileSystem; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  int32_t Handle() const { return FHandle; }
  // P: the file system's page size, fixed when the storage is made.
  int32_t FileSystemPageSize() const { return FFileSystemPageSize; }
  // File-system pages in the file as the manager keeps it.
  int32_t PageCount() const { return FPageCount; }
  // The clients' page size; 0 until the first client settles it.
  int32_t PageSize() const { return FPageSize; }
  int32_t UseCount() const { return FUseCount; }
  // Length of the tile table (chains): a power of two, grown as tiles are
  // added so that chains stay short.
  int32_t ChainCount() const { return int32_t(FTiles.size()); }
  // Tiles in the chains, invalid ones included.
  int32_t TileCount() const { return FTileCount; }
  // The valid tile with Key, or nil.
  TKdbStoragePage* FindTile(int32_t Key) const;
  // Changed tiles, newest first (tests look at them).
  std::vector<TKdbStoragePage*> DirtyTiles() const;
  bool HasDirtyTiles() const { return FDirty != nullptr; }
  // Whether the file was written or cut since it was last brought to the
  // disk through this storage.
  bool WrittenSinceSync() const { return FWrittenSinceSync; }

private:
  friend class TKdbPageManager;
  friend struct TKdbPageCacheProbe;

  size_t ChainOf(int32_t Key) const;
  // Makes the table ChainCount long (a power of two) and moves every tile
  // to its chain there.
  void ResizeChains(size_t ChainCount);
  void AddTile(TKdbStoragePage* Tile);
  void RemoveTile(TKdbStoragePage* Tile);
  void PushDirty(TKdbStoragePage* Tile);
  void RemoveDirty(TKdbStoragePage* Tile);
  // Offers every tile to Leaves, which returns true when the tile is to
  // leave its chain (having freed it or settled its fate); a table left
  // mostly empty shrinks.
  template <class TLeaves>
  void ForEachTile(TLeaves&& Leaves);

  std::u16string FName;
  TcvFileSystem* FFileSystem;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FHandle;
  int32_t FFileSystemPageSize;
  int32_t FPageCount;
  int32_t FPageSize = 0;
  int32_t FUseCount = 0;
  std::vector<TKdbStoragePage*> FTiles;
  // Bits of the chain index; the table has 2^FChainBits chains.
  int32_t FChainBits = 0;
  // The table never shrinks below the length it got at open.
  size_t FMinChains = 0;
  int32_t FTileCount = 0;
  TKdbStoragePage* FDirty = nullptr;
  bool FWrittenSinceSync = false;
  // The file's length in file-system pages as last read or made through
  // this storage; -1 when unknown or not whole pages.  A flush whose page
  // count equals it need not ask the file for its size.
  int32_t FFilePageCount = -1;
  // Asked before every write of the file (not owned).
  std::vector<IKdbWriteAhead*> FWriteAheads;
};

// A registered file system, owned by its entry.
class TKdbFileSystemEntry : public TObject {
public:
  TKdbFileSystemEntry(std::u16string Name, std::unique_ptr<TcvFileSystem> FileSystem)
      : FName(std::move(Name)), FFileSystem(std::move(FileSystem)) {}
  std::u16string FName;
  std::unique_ptr<TcvFileSystem> FFileSystem;
  int32_t FUseCount = 0;
};

class TKdbPageManager : public TObject {
public:
  TKdbPageManager();
  ~TKdbPageManager() override;
  TKdbPageManager(const TKdbPageManager&) = delete;
  TKdbPageManager& operator=(const TKdbPageManager&) = delete;

  // ---- File-system registry
  // The entry owns FileSystem from now on; use count 0.
  void AddFileSystem(const std::u16string& Name, std::unique_ptr<TcvFileSystem> FileSystem);
  // The file system registered under Name (ignoring case as file names do),
  // its use count raised; nil when none.
  TcvFileSystem* AcquireFileSystem(const std::u16string& Name);
  // Lowers the use count; at 0 closes the file system and frees it.  Raises
  // EKdbPageManager for an unknown file system, and for one that open
  // storages still use.
  void ReleaseFileSystem(TcvFileSystem* FileSystem);

  // ---- Cache limit (the session is not used); negative sizes are ignored
  void AddCacheSize(int16_t Session, int32_t KiloBytes);
  void SubtractCacheSize(int16_t Session, int32_t KiloBytes);
  int64_t GetCacheLimit();
  // Bytes of tile memory held, cached and pooled.
  int64_t GetCacheSize();
  // True while changed and pinned tiles take all of the limit but the
  // clean tiles' eighth: loads then make the cache grow beyond its limit
  // instead of reusing clean tiles, until the changes are written.  A cache
  // merely full of clean tiles is not filled by changes.
  bool ChangesFillCache();
  // Released tiles kept in the pool of SizeClass.
  int32_t PooledTileCount(int32_t SizeClass);

  // ---- Storages, numbered from 1
  // The storage open on Name through FileSystem with its use count raised
  // (the flags then play no part), or a new one.  Raises
  // EKdbPMStorageNotFound or EKdbPMStorageAccessDenied.
  int32_t OpenStorage(TcvFileSystem* FileSystem, const std::u16string& Name, bool ReadOnly, bool Exclusive);
  // Creates (or empties) the file; raises EKdbPageManager when it cannot,
  // also while the file is open as a storage.
  int32_t CreateStorage(TcvFileSystem* FileSystem, const std::u16string& Name);
  // Lowers the use count; at 0 drops the storage's tiles, changed ones
  // unwritten, and closes the file.
  void CloseStorage(int32_t StorageNo);
  // Closes the file and opens it again with read and write access, denying
  // nothing (read access for a read-only storage).
  void ReopenStorage(int32_t StorageNo);
  // The storage of StorageNo, or nil.
  TKdbStorage* GetStorage(int32_t StorageNo);
  // Number of storage slots, free ones included.
  int32_t StorageSlotCount();

  // ---- Operations of client storages on their storage (under the lock)
  void SetStoragePageSize(int32_t StorageNo, int32_t PageSize);
  void SetStoragePageCount(int32_t StorageNo, int32_t FileSystemPageCount);
  // Sets the file length and writes every changed tile, asking the
  // storage's write-aheads first when there is anything to write.  A failed
  // write-ahead or write raises and leaves that tile and the ones after it
  // changed.
  void FlushStorage(int32_t StorageNo);
  // Brings what was written to the file since the last sync to the disk
  // (the file system's FlushFile); raises when that fails.  Nothing for a
  // read-only storage or one not written since.
  void SyncStorage(int32_t StorageNo);
  // WriteAhead is asked before every write of the storage's file until it
  // is removed; it stays the caller's.
  void AddWriteAhead(int32_t StorageNo, IKdbWriteAhead* WriteAhead);
  void RemoveWriteAhead(int32_t StorageNo, IKdbWriteAhead* WriteAhead);
  // Invalidates every tile, then takes the page count from the file size.
  // Raises, changing nothing, while the storage holds changed pages.
  void RefreshStorage(int32_t StorageNo);
  // Drops every changed tile, then takes the page count from the file size.
  void DiscardStorageChanges(int32_t StorageNo);
  // True while the storage holds changed tiles not written.
  bool StorageHasChanges(int32_t StorageNo);

  // ---- Tiles (under the lock; the caller pins what it keeps)
  TKdbStoragePage* GetTile(int16_t Session, int32_t StorageNo, int32_t Factor, int32_t Key);
  TKdbStoragePage* NewTile(int16_t Session, int32_t StorageNo, int32_t Factor, int32_t Key);
  // Moves a site's pin from Held to the tile of Geometry: keeps Held when
  // it still serves, else unpins it (Held becomes nil) and pins the tile
  // of the page, loading it, or making it when Create is set and the page
  // lies beyond the end.  Nil when there is no such tile.
  TKdbStoragePage* LocateTile(int16_t Session, int32_t StorageNo, TKdbStoragePage*& Held,
                              const TKdbTileGeometry& Geometry, bool Create);
  // Drops a site's pin; an invalid tile nobody pins any more is freed.
  // Never raises.
  void UnpinTile(TKdbStoragePage* Tile) noexcept;
  // A clean tile goes to the head of its storage's dirty list, marked with
  // Session; a changed one stays as it is.
  void MarkTileChanged(TKdbStoragePage* Tile, int16_t Session);

  // ---- Cache trimming (under the lock)
  void CheckCacheSize();
  void ShrinkTilePools();
  // Releases clean unpinned tiles to their pools, least recently used
  // first, until the tiles in storages take less than 70 % of the limit
  // (all of them under a limit of 0).
  void ReleaseUnusedTiles();
  // Clean unpinned tiles in storages, least recently used first (tests look
  // at them).
  std::vector<TKdbStoragePage*> ReleasableTiles();

  // ---- Invariants
  // A line "I<n>: what" per invariant (PageManager.cpp) the cache breaks; empty when it keeps all.
  // Takes the lock and changes nothing; linear in the tiles held.  For tests.
  TKdbInvariantReport CheckInvariants();

  // ---- Messages
  // Attaches a log (owned); nil detaches it.
  void SetLog(std::unique_ptr<TcvLogFile> Log);
  // Writes a line under the source "Page Manager" when a log is attached;
  // a failing log never fails the caller.
  void Log(int32_t Level, std::string_view Format, TFormatArgs Args);
  // Logs and raises EKdbPageManager "Operation: Text".
  [[noreturn]] void RaiseError(const std::string& Operation, const std::string& Text);

  TcvCriticalSection& Lock() { return FLock; }

private:
  friend struct TKdbPageCacheProbe;

  // The storage of StorageNo, or nil; the caller holds the lock.
  TKdbStorage* StorageAt(int32_t StorageNo);
  TKdbStorage* RequireStorage(int32_t StorageNo);
  // UnpinTile under the lock the caller holds.
  void ReleasePin(TKdbStoragePage* Tile) noexcept;
  // The number of the open storage of Name (as SameFileName compares) on
  // FileSystem; 0 when there is none.  The caller holds the lock.
  int32_t FindStorage(TcvFileSystem* FileSystem, const std::u16string& Name);
  // Puts the storage in slot StorageNo into the index of names, or takes it
  // out; the caller holds the lock.
  void IndexStorageName(int32_t StorageNo);
  void UnindexStorageName(int32_t StorageNo);
  // A storage over the open Handle; closes Handle when it cannot be made.
  std::unique_ptr<TKdbStorage> MakeStorage(TcvFileSystem* FileSystem, const std::u16string& Name, int32_t Handle);
  int32_t AddStorage(std::unique_ptr<TKdbStorage> Storage);
  // The file-system pages of the storage's file; raises when the size is
  // unknown or beyond 32-bit page counts.
  int32_t ReadPageCount(TKdbStorage* Storage);

  // Takes pooled memory of Size bytes, or new memory; zeroed when Zero.
  TKdbStoragePage* AllocateTile(int32_t Size, bool Zero);
  // A tile of Size bytes for a load or a new page (zeroed when Zero).  At
  // the limit it reuses the least recently used clean tile, so a cache
  // that is full costs a miss no allocation; over it, or with nothing to
  // reuse, the cache is trimmed first.
  TKdbStoragePage* TakeTile(int32_t Size, bool Zero);
  // Takes releasable tiles out of their chains, least recently used first,
  // until one of Size bytes is found (returned, reset, out of every list);
  // those of other sizes are freed.  Nil when none is left or the cache
  // fell below its limit.
  TKdbStoragePage* RecycleTile(int32_t Size);
  // Takes the tile out of the lists of releasable and changed tiles and
  // clears its place.
  void ResetTile(TKdbStoragePage* Tile) noexcept;
  // Resets the tile and keeps it in the pool of its size class.
  void FreeTile(TKdbStoragePage* Tile) noexcept;
  void CheckTileArguments(TKdbStorage* Storage, int32_t Factor, int32_t Key);
  TKdbStoragePage* LoadTile(TKdbStorage* Storage, int32_t StorageNo, int32_t Factor, int32_t Key);
  // The valid tile of Key, loaded and chained when missing; its place in
  // the list of releasable tiles is left to the caller.
  TKdbStoragePage* FetchTile(TKdbStorage* Storage, int32_t StorageNo, int32_t Factor, int32_t Key);
  TcvObjectList* Pool(int32_t SizeClass, bool Create);

  // Sets the tile's State and keeps its place in the dirty list and the
  // list of releasable tiles.
  void SetTileState(TKdbStorage* Storage, TKdbStoragePage* Tile, int32_t State);
  // Puts the tile into the list of releasable tiles (as the most recently
  // used) or takes it out, as its state, pins and chain say.
  void SettleTile(TKdbStoragePage* Tile);
  bool IsReleasable(const TKdbStoragePage* Tile) const;
  void AppendReleasable(TKdbStoragePage* Tile);
  void RemoveReleasable(TKdbStoragePage* Tile);

  struct TInvariantScan;
  void CheckStorage(const TKdbStorage& Storage, int32_t StorageNo, TInvariantScan& Scan) const;
  void CheckPools(TInvariantScan& Scan) const;
  void CheckReleasable(TInvariantScan& Scan) const;
  void CheckTileMemory(const TKdbStoragePage* Tile, TInvariantScan& Scan) const;

  bool FreeTileCallback(TKdbStoragePage* Tile);
  bool InvalidateTileCallback(TKdbStoragePage* Tile);
  bool DiscardTileCallback(TKdbStoragePage* Tile);
  bool TruncateTileCallback(TKdbStoragePage* Tile, int32_t Limit);

  TcvObjectList FFileSystems{true};
  TcvObjectList FStorages{true};
  // The open storages' numbers by their folded names: a lookup costs the
  // same however many storages were opened and closed before.
  std::unordered_multimap<std::string, int32_t> FStorageNumbers;
  TcvObjectList FTilePools{true};
  TcvCriticalSection FLock;
  std::unique_ptr<TcvLogFile> FLog;
  int64_t FCacheLimit = 0;
  int64_t FCacheSize = 0;
  // The part of CacheSize held in the pools.
  int64_t FPooledSize = 0;
  // Bytes of the tiles in the list of releasable ones.
  int64_t FReleasableSize = 0;
  TKdbStoragePage* FReleasableFirst = nullptr;
  TKdbStoragePage* FReleasableLast = nullptr;
  // Adjacent changed tiles gathered for one write while flushing.
  std::vector<std::span<const uint8_t>> FFlushPieces;
};

// The process-wide page manager, made on first use.
TKdbPageManager& GetPageManager();
// Frees the process-wide manager with everything it holds; the next
// GetPageManager makes a new one.  For tests, between cases.
void ResetPageManager();
