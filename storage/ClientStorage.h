// A client's view of one paged file of the page manager: the B-tree, the
// table data file and the blob and memo files each hold one.
//
// The client names the file (FileName) and its page size, creates or opens
// it, and reaches its pages through page sites (StoragePageSite.h).  It
// decides when changed pages are written (Flush); nothing is written behind
// its back, and closing or destroying it does not flush.  Errors raise
// EKdbPageManager or one of its subclasses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/PageManager.h"

class TKdbStoragePageSite;

class TKdbClientStorage : public TObject {
public:
  // Nothing open, page size 0.  Session is the number changed pages are
  // marked with, 1 or more.
  TKdbClientStorage(TKdbPageManager& Manager, int16_t Session, TcvFileSystem* FileSystem);
  // Same manager, file system and session as Other; nothing open, no file
  // name, page size 0.
  static std::unique_ptr<TKdbClientStorage> CreateCopy(const TKdbClientStorage& Other);
  // Closes without flushing; sites still alive afterwards refuse to work.
  ~TKdbClientStorage() override;
  TKdbClientStorage(const TKdbClientStorage&) = delete;
  TKdbClientStorage& operator=(const TKdbClientStorage&) = delete;

  TKdbPageManager& Manager() const { return FManager; }
  TcvFileSystem* FileSystem() const { return FFileSystem; }
  int16_t Session() const { return FSession; }
  int32_t StorageNo() const { return FStorageNo; }
  // Set by the owner before creating or opening.
  std::u16string FileName;

  // Creates (or empties) FileName; a page size of 0 becomes the file
  // system's page size.  Makes the own site.
  void CreateStorage();
  // Opens FileName, shared with every other client of that file, and
  // settles the page size: the storage's when another client set it, else
  // this client's, else the file system's.  Returns the own site.
  TKdbStoragePageSite* Open(bool ReadOnly, bool Exclusive);
  // Releases every site's page and closes; changed pages not flushed are
  // lost when this was the file's last client.
  void Close();
  bool IsOpen() const { return FStorageNo != 0; }
  bool IsReadOnly() const;
  // The storage, nil while nothing is open.
  TKdbStorage* GetStorage() const { return FStorage; }
  TKdbStoragePageSite* OwnSite() const { return FOwnSite.get(); }

  int32_t GetPageSize() const { return FPageSize; }
  // Page size must divide the file system's page size or be a whole
  // multiple of it; any other raises.  While open, a change of the tile
  // factor invalidates every cached tile of the file.
  void SetPageSize(int32_t Size);
  // Bytes of the file as the cache keeps it: whole file-system pages.
  int64_t GetSize() const;
  // Bytes the file really holds: its length on disk, or GetSize while the
  // cache holds changed pages of it (they may lie beyond that length).  A
  // file cut short reads as zeros in the last cached page; this tells.
  int64_t GetStoredSize() const;
  // Pages of this client's size in GetSize, the last one possibly partial.
  int32_t GetPageCount() const;
  // Page N (not negative) below GetPageCount.
  bool HoldsPage(int32_t N) const {
    return FStorage && FPageSize > 0 && N < INT32_MAX &&
           int64_t(N) * FPageSize < int64_t(FStorage->PageCount()) * FStorage->FileSystemPageSize();
  }
  // Makes the file Count pages long (at least one file-system page); pages
  // beyond are dropped from the cache, changed or not.  The file changes
  // length at the next flush.
  void SetPageCount(int32_t Count);

  // Sets the file length and writes every changed page of the file,
  // whichever client changed it.
  void Flush();
  // Brings the file's writes to the disk, so that they survive a crash;
  // Flush first writes the changed pages.
  void Sync();
  // Drops every cached page and takes the length from the file: sites
  // read their page again before the next access.  Raises, changing
  // nothing, while the file has changed pages not flushed.
  void Refresh();
  // Drops the changed pages and takes the length from the file.
  void DiscardChanges();
  // True while the file has changed pages not flushed, whichever client
  // changed them; False while nothing is open.
  bool HasChanges() const;
  // Closes the file and opens it again.
  void Reopen();

  // A new site of this client, on no page.
  std::unique_ptr<TKdbStoragePageSite> CreateSite();

  // WriteAhead (not owned, nil for none) is asked before every write of
  // the file while this client has it open; the copies of CreateCopy do
  // not inherit it.
  void SetWriteAhead(IKdbWriteAhead* WriteAhead);

private:
  friend class TKdbStoragePageSite;

  // The open storage, or EKdbPageManager.  Inline: every page access asks.
  TKdbStorage* RequireOpen() const {
    if (!FStorage) RaiseNotOpen();
    return FStorage;
  }
  [[noreturn]] void RaiseNotOpen() const;
  void RequireClosed() const;
  void AttachSite(TKdbStoragePageSite* Site) { FSites.push_back(Site); }
  void DetachSite(TKdbStoragePageSite* Site);

  TKdbPageManager& FManager;
  TcvFileSystem* FFileSystem;
  int16_t FSession;
  int32_t FPageSize = 0;
  int32_t FStorageNo = 0;
  TKdbStorage* FStorage = nullptr;
  std::unique_ptr<TKdbStoragePageSite> FOwnSite;
  IKdbWriteAhead* FWriteAhead = nullptr;
  // Every live site of this client, the own site included (not owned).
  std::vector<TKdbStoragePageSite*> FSites;
};
