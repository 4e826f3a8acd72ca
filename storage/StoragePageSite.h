// A cursor on one page of a client storage: it pins the tile that holds
// the page and reads and writes the page's bytes in place.
//
// Offsets are relative to the start of the current page and are checked
// against the page size: a range outside the page raises EKdbPageManager,
// as does any access while the site is on no page.  Repeated access to the
// same page costs no lock.  A page invalidated by a refresh is read again
// before its next use.  The bytes of one file must be changed from one
// thread at a time.
#pragma once

#include <cstdint>

#include "storage/ClientStorage.h"

class TKdbStoragePageSite : public TObject {
public:
  explicit TKdbStoragePageSite(TKdbClientStorage& ClientStorage);
  // Unpins its tile.
  ~TKdbStoragePageSite() override;
  TKdbStoragePageSite(const TKdbStoragePageSite&) = delete;
  TKdbStoragePageSite& operator=(const TKdbStoragePageSite&) = delete;

  // Nil once the client storage is gone.
  TKdbClientStorage* ClientStorage() const { return FClientStorage; }
  // -1 for none.
  int32_t PageNo() const { return FPageNo; }
  // The pinned tile, nil for none (tests look at it).
  TKdbStoragePage* Tile() const { return FTile; }

  // Goes to page N of the file; raises "Loading page: Invalid page no"
  // when N is negative or not below the page count.
  void SetPage(int32_t N);
  // SetPage(N), then GetData.
  uint8_t* PageData(int32_t N);
  // Goes to page N, which may lie beyond the end: the file grows to hold it
  // and a new page holds zeros.
  void NewPage(int32_t N);
  // Copies the current page onto page N (made as by NewPage) and stays
  // there; nothing when N is the current page.
  void CopyToPage(int32_t N);
  // Leaves the page: unpinned, on no page.
  void Release();

  void Read(int32_t PageOffset, void* Buffer, int32_t BufferOffset, int32_t Count);
  void Write(const void* Buffer, int32_t BufferOffset, int32_t PageOffset, int32_t Count);
  // Moves bytes inside the page; the ranges may overlap.
  void MoveBytes(int32_t SourceOffset, int32_t DestOffset, int32_t Count);
  void CopyFrom(TKdbStoragePageSite& SourceSite, int32_t SourceOffset, int32_t DestOffset, int32_t Count);
  // Little-endian values.
  uint16_t ReadWord(int32_t Offset);
  int32_t ReadInt(int32_t Offset);
  void WriteWord(int32_t Offset, uint16_t Value);
  void WriteInt(int32_t Offset, int32_t Value);
  // The page's first byte; the page has the storage's page size.
  uint8_t* GetData();
  // Marks the page changed, to be written by the next flush.
  void Modified();

  // Pins the tile of the current page; with Create a page beyond the end
  // of the file gets a new tile, else the site stays without one.
  void Locate(bool Create);

private:
  friend class TKdbClientStorage;

  TKdbClientStorage& Client() const;
  // The address of Count bytes at Offset of the current page, read again
  // first when the tile was invalidated.
  uint8_t* PageBytes(int32_t Offset, int32_t Count);

  [[noreturn]] void RaiseInvalidPage();

  TKdbClientStorage* FClientStorage;
  int32_t FPageNo = -1;
  int32_t FOffset = 0;
  TKdbStoragePage* FTile = nullptr;
  // The storage's page size when the tile was located: FOffset depends on
  // it even where the tile stays the same.
  int32_t FLocatedPageSize = 0;
};
