/*
 * Turns page-relative offsets into addresses inside a pinned tile. Locate maps the current page
 * number to a tile and an offset in it. PageBytes stands in front of the reads and writes: it
 * locates a stale tile again, then checks the range. The writing methods change the bytes in place
 * and finish with Modified, which reports the tile to the page manager as changed. An address
 * handed out belongs to the tile pinned at that moment, so it must not be kept across a move, a
 * release or a refresh.
 */
#include "storage/StoragePageSite.h"

#include <cstring>
#include <mutex>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"

TKdbStoragePageSite::TKdbStoragePageSite(TKdbClientStorage& ClientStorage) : FClientStorage(&ClientStorage) {
  ClientStorage.AttachSite(this);
}

TKdbStoragePageSite::~TKdbStoragePageSite() {
  // Once the client storage is gone there is no manager to unpin with, so the tile pointer is left
  // alone.
  if (!FClientStorage) return;
  if (FTile) FClientStorage->Manager().UnpinTile(FTile);
  FClientStorage->DetachSite(this);
}

TKdbClientStorage& TKdbStoragePageSite::Client() const {
  CheckPrecondition(FClientStorage != nullptr, "Page site without client storage");
  return *FClientStorage;
}

void TKdbStoragePageSite::RaiseInvalidPage() { Client().Manager().RaiseError("Loading page", "Invalid page no"); }

void TKdbStoragePageSite::SetPage(int32_t N) { PageData(N); }

uint8_t* TKdbStoragePageSite::PageData(int32_t N) {
  const TKdbClientStorage& client = Client();
  // Checked even when N is already the current page, so a page the file no longer holds is refused
  // in spite of its pinned tile.
  if (N < 0 || !client.HoldsPage(N)) RaiseInvalidPage();
  // The tile pinned for page N still serves: nothing moves.
  if (N != FPageNo || !FTile || FTile->State() == -1 || FLocatedPageSize != client.RequireOpen()->PageSize()) {
    // Set before the call because Locate takes the page number from this field.
    FPageNo = N;
    Locate(false);
    if (!FTile) RaiseInvalidPage();
  }
  return FTile->Data() + FOffset;
}

void TKdbStoragePageSite::NewPage(int32_t N) {
  TKdbStorage* storage = Client().RequireOpen();
  TKdbTileGeometry geometry;
  // The geometry is worked out here just to reject a bad number under this error text while the
  // site is still on its old page; Locate computes it again.
  if (!LocatePageTile(storage->FileSystemPageSize(), storage->PageSize(), N, geometry))
    Client().Manager().RaiseError("Creating page", "Invalid page no");
  FPageNo = N;
  Locate(true);
}

void TKdbStoragePageSite::CopyToPage(int32_t N) {
  if (N == FPageNo) return;
  TKdbClientStorage& client = Client();
  std::lock_guard lock(client.Manager().Lock());
  // A site of its own holds the old page while this one moves; the client's
  // own site stays where its user left it.
  TKdbStoragePageSite source(client);
  // Raises when this site is on no page, before anything has moved. Being declared after the lock,
  // the source site also unpins its tile while the lock is still held.
  source.SetPage(FPageNo);
  NewPage(N);
  const int32_t size = client.GetStorage()->PageSize();
  std::memmove(PageBytes(0, size), source.PageBytes(0, size), size_t(size));
  Modified();
}

void TKdbStoragePageSite::Release() {
  // Client() is called for a pinned tile only, so releasing an empty site needs no client storage.
  if (FTile) Client().Manager().UnpinTile(FTile);
  FTile = nullptr;
  FPageNo = -1;
}

void TKdbStoragePageSite::Locate(bool Create) {
  TKdbClientStorage& client = Client();
  TKdbStorage* storage = client.RequireOpen();
  TKdbTileGeometry geometry;
  if (!LocatePageTile(storage->FileSystemPageSize(), storage->PageSize(), FPageNo, geometry)) RaiseInvalidPage();
  // Updated before the shortcut below as well; otherwise a changed page size over the same tile
  // would look stale on every access.
  FLocatedPageSize = storage->PageSize();
  // The pinned tile still serves: no lock needed, only the offset moves.
  if (FTile && FTile->State() != -1 && FTile->Key() == geometry.Key && FTile->Size() == geometry.Size) {
    FOffset = geometry.Offset;
    return;
  }
  // FTile is handed over to be exchanged: the pin on the old tile is given up for one on the new.
  client.Manager().LocateTile(client.Session(), client.StorageNo(), FTile, geometry, Create);
  FOffset = geometry.Offset;
}

uint8_t* TKdbStoragePageSite::PageBytes(int32_t Offset, int32_t Count) {
  TKdbStorage* storage = Client().RequireOpen();
  if (!FTile || FTile->State() == -1 || FLocatedPageSize != storage->PageSize()) {
    if (FPageNo < 0) RaiseInvalidPage();
    Locate(false);
    if (!FTile) RaiseInvalidPage();
  }
  // The sum is formed in 64 bits: offset 1 with count 2147483647 would wrap to a negative number
  // in 32 bits and pass. Offset 4096 with count 0 is accepted on a 4096-byte page.
  if (Offset < 0 || Count < 0 || int64_t(Offset) + Count > FLocatedPageSize)
    Client().Manager().RaiseError("Accessing page", "Invalid offset or count");
  return FTile->Data() + FOffset + Offset;
}

void TKdbStoragePageSite::Read(int32_t PageOffset, void* Buffer, int32_t BufferOffset, int32_t Count) {
  const uint8_t* source = PageBytes(PageOffset, Count);
  if (BufferOffset < 0) Client().Manager().RaiseError("Accessing page", "Invalid offset or count");
  // An empty transfer may come with no buffer at all (an empty vector's).
  if (Count > 0) std::memcpy(static_cast<uint8_t*>(Buffer) + BufferOffset, source, size_t(Count));
}

void TKdbStoragePageSite::Write(const void* Buffer, int32_t BufferOffset, int32_t PageOffset, int32_t Count) {
  uint8_t* dest = PageBytes(PageOffset, Count);
  if (BufferOffset < 0) Client().Manager().RaiseError("Accessing page", "Invalid offset or count");
  if (Count > 0) std::memcpy(dest, static_cast<const uint8_t*>(Buffer) + BufferOffset, size_t(Count));
  Modified();
}

void TKdbStoragePageSite::MoveBytes(int32_t SourceOffset, int32_t DestOffset, int32_t Count) {
  const uint8_t* source = PageBytes(SourceOffset, Count);
  std::memmove(PageBytes(DestOffset, Count), source, size_t(Count));
  Modified();
}

void TKdbStoragePageSite::CopyFrom(TKdbStoragePageSite& SourceSite, int32_t SourceOffset, int32_t DestOffset,
                                   int32_t Count) {
  // Both ranges are checked before a byte moves. The two sites may stand on the same page, hence
  // memmove.
  uint8_t* dest = PageBytes(DestOffset, Count);
  std::memmove(dest, SourceSite.PageBytes(SourceOffset, Count), size_t(Count));
  Modified();
}

uint16_t TKdbStoragePageSite::ReadWord(int32_t Offset) {
  // The cast keeps the value unsigned: bytes FE FF give 65534, not -2.
  return uint16_t(TcvMemory::ReadInt16(PageBytes(Offset, 2), 0));
}

int32_t TKdbStoragePageSite::ReadInt(int32_t Offset) { return TcvMemory::ReadInt32(PageBytes(Offset, 4), 0); }

void TKdbStoragePageSite::WriteWord(int32_t Offset, uint16_t Value) {
  TcvMemory::WriteInt16(PageBytes(Offset, 2), 0, int16_t(Value));
  Modified();
}

void TKdbStoragePageSite::WriteInt(int32_t Offset, int32_t Value) {
  TcvMemory::WriteInt32(PageBytes(Offset, 4), 0, Value);
  Modified();
}

uint8_t* TKdbStoragePageSite::GetData() { return PageBytes(0, 0); }

void TKdbStoragePageSite::Modified() {
  // Brings back an invalidated tile, or raises when the site is on no page, so FTile can be used
  // below.
  PageBytes(0, 0);
  // State 0 is a tile not yet marked; skipping the others keeps a tile from being listed twice and
  // saves the call on repeated writes.
  if (FTile->State() == 0) Client().Manager().MarkTileChanged(FTile, Client().Session());
}
