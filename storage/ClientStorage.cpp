/*
 * Ties one client to a storage of the shared page manager, from opening a file by name to closing
 * it, and passes page-size, length and flush requests on under the storage's number. A nonzero
 * FStorageNo means open, and FStorage is set and cleared along with it. The client keeps a list of
 * its page sites, because their pages must be let go before the manager takes the storage's tiles
 * back. Other clients may share the same storage, so its page size and page count are read or
 * changed under the manager's lock where a decision hangs on them.
 */
#include "storage/ClientStorage.h"

#include <algorithm>
#include <mutex>

#include "foundation/Precondition.h"
#include "storage/StoragePageSite.h"

TKdbClientStorage::TKdbClientStorage(TKdbPageManager& Manager, int16_t Session, TcvFileSystem* FileSystem)
    : FManager(Manager), FFileSystem(FileSystem), FSession(Session) {
  CheckPrecondition(FileSystem != nullptr, "Client storage without file system");
  // Pages are marked changed with the session: 0 would read as clean.
  CheckPrecondition(Session >= 1, "Session numbers start at 1");
}

std::unique_ptr<TKdbClientStorage> TKdbClientStorage::CreateCopy(const TKdbClientStorage& Other) {
  return std::make_unique<TKdbClientStorage>(Other.FManager, Other.FSession, Other.FFileSystem);
}

TKdbClientStorage::~TKdbClientStorage() {
  try {
    Close();
  } catch (const Exception&) {
    // Closing touches only the manager's own lists; nothing to report here.
  }
  // A site may outlive its client; with the back pointer cleared it no longer reaches into the
  // destroyed object.
  for (TKdbStoragePageSite* site : FSites) site->FClientStorage = nullptr;
}

void TKdbClientStorage::RaiseNotOpen() const { FManager.RaiseError("Using storage", "Storage not open"); }

void TKdbClientStorage::RequireClosed() const {
  if (FStorage) FManager.RaiseError("Opening storage", "Storage already open");
}

void TKdbClientStorage::DetachSite(TKdbStoragePageSite* Site) {
  FSites.erase(std::remove(FSites.begin(), FSites.end(), Site), FSites.end());
}

void TKdbClientStorage::CreateStorage() {
  RequireClosed();
  const int32_t storageNo = FManager.CreateStorage(FFileSystem, FileName);
  try {
    FStorage = FManager.GetStorage(storageNo);
    // The number is noted before the steps that may still fail, since Close in the handler below
    // closes a storage only when it finds one.
    FStorageNo = storageNo;
    if (FPageSize == 0) FPageSize = FStorage->FileSystemPageSize();
    FManager.SetStoragePageSize(storageNo, FPageSize);
    FOwnSite = CreateSite();
    if (FWriteAhead) FManager.AddWriteAhead(storageNo, FWriteAhead);
  } catch (...) {  // closes again whatever failed, and passes the failure on
    Close();
    throw;
  }
}

TKdbStoragePageSite* TKdbClientStorage::Open(bool ReadOnly, bool Exclusive) {
  RequireClosed();
  const int32_t storageNo = FManager.OpenStorage(FFileSystem, FileName, ReadOnly, Exclusive);
  try {
    FStorage = FManager.GetStorage(storageNo);
    FStorageNo = storageNo;
    // Held from the test of the page size to its setting, so that two clients opening the same
    // file cannot both find 0 and each choose a size.
    std::lock_guard lock(FManager.Lock());
    if (FStorage->PageSize() != 0) {
      FPageSize = FStorage->PageSize();
    } else {
      if (FPageSize == 0) FPageSize = FStorage->FileSystemPageSize();
      FManager.SetStoragePageSize(storageNo, FPageSize);
    }
    FOwnSite = CreateSite();
    if (FWriteAhead) FManager.AddWriteAhead(storageNo, FWriteAhead);
  } catch (...) {  // closes again whatever failed, and passes the failure on
    Close();
    throw;
  }
  return FOwnSite.get();
}

void TKdbClientStorage::Close() {
  // The own site goes first; the loop below then meets only sites that others own.
  FOwnSite.reset();
  // The storage's tiles go back to the pools when this is its last client:
  // no site may keep pointing into them.
  for (TKdbStoragePageSite* site : FSites) site->Release();
  if (FStorageNo != 0) {
    // The fields are cleared before the manager is called. If one of the calls raises, the client
    // already counts as closed, and a second Close does not close the number again.
    const int32_t storageNo = FStorageNo;
    FStorageNo = 0;
    FStorage = nullptr;
    if (FWriteAhead) FManager.RemoveWriteAhead(storageNo, FWriteAhead);
    FManager.CloseStorage(storageNo);
  }
}

void TKdbClientStorage::SetWriteAhead(IKdbWriteAhead* WriteAhead) {
  // The manager is told only while the file is open; a write-ahead set earlier is registered by
  // CreateStorage or Open.
  if (FStorageNo != 0 && FWriteAhead) FManager.RemoveWriteAhead(FStorageNo, FWriteAhead);
  FWriteAhead = WriteAhead;
  if (FStorageNo != 0 && FWriteAhead) FManager.AddWriteAhead(FStorageNo, FWriteAhead);
}

bool TKdbClientStorage::IsReadOnly() const { return FStorage && FStorage->ReadOnly(); }

void TKdbClientStorage::SetPageSize(int32_t Size) {
  const int32_t p = FStorage ? FStorage->FileSystemPageSize() : FFileSystem->GetPageSize();
  if (!IsValidPageSize(p, Size)) FManager.RaiseError("Setting page size", "Invalid page size");
  // The manager comes first: if it raises, the client keeps its old page size.
  if (FStorage) FManager.SetStoragePageSize(FStorageNo, Size);
  FPageSize = Size;
}

int64_t TKdbClientStorage::GetSize() const {
  return FStorage ? int64_t(FStorage->PageCount()) * FStorage->FileSystemPageSize() : 0;
}

int64_t TKdbClientStorage::GetStoredSize() const {
  const int64_t cached = GetSize();
  if (!FStorage) return cached;
  std::lock_guard lock(FManager.Lock());
  if (FStorage->HasDirtyTiles()) return cached;
  const int64_t onDisk = FStorage->FileSystem()->GetSize(FStorage->Handle());
  // The cached size counts whole pages: a file of 8292 bytes with 8192-byte file-system pages has
  // 16384 cached but 8292 stored. A length that cannot be read falls back to the cached size.
  return onDisk < 0 ? cached : std::min(cached, onDisk);
}

int32_t TKdbClientStorage::GetPageCount() const {
  if (FPageSize <= 0) return 0;
  const int64_t size = GetSize();
  // Rounds up: 24576 bytes in pages of 16384 are 2 pages, the second half filled. The result is
  // capped at INT32_MAX.
  const int64_t count = size / FPageSize + (size % FPageSize != 0 ? 1 : 0);
  return int32_t(std::min<int64_t>(count, INT32_MAX));
}

void TKdbClientStorage::SetPageCount(int32_t Count) {
  TKdbStorage* storage = RequireOpen();
  const int64_t p = storage->FileSystemPageSize();
  // Count 0 keeps one file-system page: (0 - 1) div P is 0.
  const int64_t pages = (int64_t(Count) * FPageSize - 1) / p + 1;
  // A negative count needs its own test, as the rounding can hide it: -1 page of 4096 over 8192
  // gives (-4096 - 1) / 8192 + 1 = 1.
  if (Count < 0 || pages > INT32_MAX) FManager.RaiseError("Setting page count", "Invalid page count");
  std::lock_guard lock(FManager.Lock());
  // An unchanged length leaves every site on its page.
  if (pages == storage->PageCount()) return;
  // Only the own site is released. Other sites keep their page number, and one now beyond the end
  // raises at its next access.
  if (FOwnSite) FOwnSite->Release();
  FManager.SetStoragePageCount(FStorageNo, int32_t(pages));
}

void TKdbClientStorage::Flush() {
  RequireOpen();
  FManager.FlushStorage(FStorageNo);
}

void TKdbClientStorage::Sync() {
  RequireOpen();
  FManager.SyncStorage(FStorageNo);
}

void TKdbClientStorage::Refresh() {
  RequireOpen();
  FManager.RefreshStorage(FStorageNo);
}

bool TKdbClientStorage::HasChanges() const { return IsOpen() && FManager.StorageHasChanges(FStorageNo); }

void TKdbClientStorage::DiscardChanges() {
  RequireOpen();
  FManager.DiscardStorageChanges(FStorageNo);
}

void TKdbClientStorage::Reopen() {
  RequireOpen();
  FManager.ReopenStorage(FStorageNo);
}

std::unique_ptr<TKdbStoragePageSite> TKdbClientStorage::CreateSite() {
  return std::make_unique<TKdbStoragePageSite>(*this);
}
