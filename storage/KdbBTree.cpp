// The B-tree
// ==========
//
// A classic B-tree of fixed-length keys in one file of fixed-size pages,
// read and written through the page cache.  Every page holds keys; an inner
// page holds one child pointer more than keys.  The owner supplies the key
// order and decides when changed pages reach the file (Flush).
//
// What it guarantees
// - Keys are unique under the owner's compare and are found, walked and
//   counted in that order (I3).
// - An insert or a delete either completes or changes nothing.  Before the
//   first byte changes, every page the operation will touch is loaded,
//   pinned and checked: the path, the siblings an underflow repair borrows
//   from or merges with, the free pages it takes (their list walked and
//   checked) and the new pages at the end (checked against the page limit
//   of the level and against what the cache can address).  What is left
//   after that point cannot fail.
// - A damaged file gives status 2, never a crash or a hang.  The header is
//   checked against the level and the page size when the file is opened,
//   its depth, page count and free-list head on every operation (I1); each
//   page is checked when it is loaded (number within the tree, entry count
//   within the page, leaf exactly at the depth, not already on the path:
//   I2, I4, I5); descents are bounded by the depth (at most 30), whole-tree
//   walks by the page count, and a free page is checked when it is taken
//   (I5).  A search step that would not move forward (or back) stops too
//   (I3), so a caller walking a tree whose links meet again is never handed
//   the same keys forever.
// - A file opened read-only refuses changes (status 3) rather than losing
//   them at the next flush.
//
// Page layout by table level (little-endian; 16-bit child pointers and
// page counts below level 4, 32-bit from level 4 on)
//   header page 0, levels 1-3: page size (u16), key length, entry size
//     (key length + 2), depth, page count (u16), half, maximum, the owner's
//     area from byte 14, and the free-list head in the last two bytes
//     (level 3 only; levels 1 and 2 keep 0 there and no free list).
//   header page 0, levels 4-5: signature AF 37 E5 00, level, page size
//     (i32), key length, entry size (key length + 4), depth, page count
//     (i32), half, maximum, free-list head (i32), two unused bytes, the
//     owner's area from byte 30.
//   tree page 1 .. page count: leftmost child (0 in a leaf), entry count
//     at 2 / 4, then entries of a child pointer and a key from 4 / 6.  A
//     free page has entry count 0 and minus the next free page (0 at the
//     end) in its leftmost-child word.
//
// Invariants (CheckInvariants verifies them; a check that refuses a file
// breaking one names its number)
// I1 Header.  The header holds the layout of the level as read at open,
//    and its depth, page count and free-list head describe a tree the file
//    holds whole: depth 0 to 30 and at most the page count, the page count
//    within the level's limit, the free-list head within the page count.
// I2 Shape.  The root is page 1 whenever the depth is at least 1.  Every
//    leaf lies at the depth; a page is a leaf exactly when its leftmost
//    child is 0, and a leaf's entries point nowhere (0).  Child pointers of
//    inner pages lead to pages 1 .. page count.
// I3 Order.  Keys in a page ascend; child pointer j (0 the leftmost) leads
//    to the keys between key j and key j + 1.
// I4 Fill.  Every page but the root holds half to maximum (2 x half)
//    entries; the root at most the maximum, and at least one key while it
//    has children.
// I5 Pages.  Pages 1 .. page count are in the tree exactly once or, from
//    level 3 on, in the free list exactly once; the free list ends, and a
//    free page has entry count 0 and minus the next free page (0 at the
//    end) in its leftmost-child word.  At levels 1 and 2 freed pages are
//    never used again: they keep entry count 0 and leftmost child 0.
//
// How changes keep them
// - Insert goes into the leaf.  A full page (2h entries) plus the new one
//   splits into two pages of h entries and the median, which moves up into
//   the parent pointing at the new right page; that may split the parent.
//   A root split copies the left half to a second new page, so the root
//   stays page 1 and the tree grows by one level at the top.
// - Delete takes an inner key's successor from the leftmost leaf of its
//   right subtree and removes an entry from a leaf.  A page left below half
//   merges with a sibling when both fit in one page (the separator comes
//   down from the parent, the right page is freed), else borrows one entry
//   through the parent.  Merges may cascade upward; a root left without
//   keys is replaced by its only child, copied into page 1.
#include "storage/KdbBTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbKeyLayout.h"

namespace {

// Ends an operation that cannot go on, carrying the status it leaves and,
// for a damaged file, the invariant it found broken and how.
class EBTreeStop : public Exception {
public:
  EBTreeStop(int32_t Status, int32_t Invariant, const char* What)
      : Exception(std::string("B-tree operation stopped")), Status(Status), Invariant(Invariant), What(What) {}
  int32_t Status;
  int32_t Invariant;  // 0: none
  const char* What;
};

[[noreturn]] void Stop(int32_t Status) { throw EBTreeStop(Status, 0, ""); }

// Stops with status 2: the file breaks invariant Invariant of the essay.
[[noreturn]] void StopBroken(int32_t Invariant, const char* What) {
  throw EBTreeStop(KdbBTreeStatusDamaged, Invariant, What);
}

constexpr int32_t SmallestPageSize = 256;
// Entries a page should hold at least when the page size is chosen.
constexpr int32_t WantedEntries = 39;
// Above this many pages the key position is estimated.
constexpr int32_t ExactPositionPages = 1000;

int32_t ClampToInt32(int64_t Value) { return int32_t(std::clamp<int64_t>(Value, 0, INT32_MAX)); }

// The little-endian words of a page, read in place: every search step
// reads an entry count and a child link.
int16_t PageInt16(const uint8_t* At) { return int16_t(uint16_t(At[0] | At[1] << 8)); }
int32_t PageInt32(const uint8_t* At) {
  return int32_t(uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24);
}

}  // namespace

TKdbBTree::TKdbBTree(std::unique_ptr<TKdbClientStorage> Storage) : FStorage(std::move(Storage)) {
  CheckPrecondition(FStorage != nullptr, "B-tree without client storage");
}

TKdbBTree::~TKdbBTree() = default;

// ---------------------------------------------------------------------------
// Geometry of the level

int32_t TKdbBTree::PageLimit() const { return Wide() ? 1073741822 : 32766; }

int32_t TKdbBTree::LargestPageSize() const { return Wide() ? 16777216 : 16384; }

int32_t TKdbBTree::UserAreaOffset() const {
  if (FTableLevel >= 1 && FTableLevel <= 3) return 14;
  return FTableLevel == 4 || FTableLevel == 5 ? 30 : 0;
}

// The owner's area may run up to here: below level 4 the free-list head
// takes the last two bytes of the header page.
int32_t TKdbBTree::UserAreaEnd() const { return Wide() ? FPageSize : FPageSize - 2; }

void TKdbBTree::SetLayout() {
  FCountPos = Wide() ? 4 : 2;
  FFirstEntryPos = Wide() ? 6 : 4;
  FChildWidth = Wide() ? 4 : 2;
  FDepthPos = Wide() ? 14 : 6;
  FPageCountPos = Wide() ? 16 : 8;
  FFreeListPos = Wide() ? 24 : FPageSize - 2;
}

void TKdbBTree::AllocateWorkEntries() {
  for (std::vector<uint8_t>& work : FWork) work.assign(size_t(FKeyLength) + 4, 0);
}

bool TKdbBTree::CanAddress(int32_t PageNo) const {
  TKdbTileGeometry geometry;
  return LocatePageTile(FStorage->GetStorage()->FileSystemPageSize(), FPageSize, PageNo, geometry);
}

int32_t TKdbBTree::PageSizeForKey(int32_t KeyLength, int32_t) const {
  const int64_t entry = int64_t(KeyLength) + (Wide() ? 4 : 2);
  int64_t size = 4096;
  while (size < entry + 8 && size <= LargestPageSize()) size *= 2;
  while (entry > 0 && size / entry < WantedEntries && size * 2 <= LargestPageSize()) size *= 2;
  return int32_t(size);
}

int32_t TKdbBTree::GetCapacity() const {
  if (Wide()) return FMaxEntries > 0 ? INT32_MAX : 0;
  return FMaxEntries * 65535;
}

int64_t TKdbBTree::GetFileSize() const { return FStorage->GetSize(); }

// ---------------------------------------------------------------------------
// Files

int32_t TKdbBTree::CreateFile(const std::u16string& FileName, int32_t PageSize, int32_t KeyLength,
                              int32_t OwnerAreaSize, TKdbEncryption* Encryption) {
  return Create(FileName, PageSize, KeyLength, OwnerAreaSize, Encryption, false);
}

int32_t TKdbBTree::RecreateFile(const std::u16string& FileName, int32_t PageSize, int32_t KeyLength,
                                int32_t OwnerAreaSize, TKdbEncryption* Encryption) {
  return Create(FileName, PageSize, KeyLength, OwnerAreaSize, Encryption, true);
}

int32_t TKdbBTree::Create(const std::u16string& FileName, int32_t PageSize, int32_t KeyLength, int32_t OwnerAreaSize,
                          TKdbEncryption* Encryption, bool InPlace) {
  if (IsOpen() || FHeader) Close();
  Changed();
  FStatus = 0;
  FKeyLength = KeyLength;
  FOwnerAreaSize = OwnerAreaSize;
  FEncryption = Encryption;
  if (PageSize < SmallestPageSize || PageSize > LargestPageSize()) return FStatus = KdbBTreeStatusDefinition;
  FPageSize = PageSize;
  SetLayout();
  const int64_t entry = int64_t(KeyLength) + FChildWidth;
  const bool known = FTableLevel >= 1 && FTableLevel <= 5 && KeyLength >= 1 && entry <= INT16_MAX;
  const int64_t half = known ? (PageSize - FFirstEntryPos) / entry / 2 : 0;
  // Half and maximum are 16-bit header words and the entry count of a page
  // is one: a page size whose maximum would not fit them cannot be stored.
  if (half <= 0 || 2 * half > INT16_MAX) return FStatus = KdbBTreeStatusDefinition;
  // The cache holds pages that divide its file-system page or are whole
  // multiples of it; others would straddle its tiles.
  if (!IsValidPageSize(FStorage->FileSystem()->GetPageSize(), PageSize)) return FStatus = KdbBTreeStatusDefinition;
  if (OwnerAreaSize < 0 || int64_t(UserAreaOffset()) + OwnerAreaSize > UserAreaEnd())
    return FStatus = KdbBTreeStatusDefinition;
  FEntrySize = int32_t(entry);
  FHalf = int32_t(half);
  FMaxEntries = 2 * FHalf;
  try {
    FStorage->FileName = FileName;
    FStorage->SetPageSize(PageSize);
    InPlace = InPlace && FStorage->FileSystem()->FileExists(WideToAnsi(FileName));
    if (InPlace) {
      FStorage->Open(false, false);
      FStorage->SetPageSize(PageSize);
    } else {
      FStorage->CreateStorage();
    }
    FStorage->SetPageCount(1);
    FHeader = FStorage->CreateSite();
    FHeader->SetPage(0);
    if (InPlace) {
      // The header starts from zeros, as in a new file.
      std::memset(FHeader->GetData(), 0, size_t(PageSize));
      FHeader->Modified();
    }
    AllocateWorkEntries();
    WriteHeader();
  } catch (const Exception&) {
    Close();
    FStatus = KdbBTreeStatusWrite;
  }
  return FStatus;
}

int32_t TKdbBTree::OpenFile(const std::u16string& FileName, bool ReadOnly, bool Exclusive) {
  return Open(FileName, ReadOnly, Exclusive, true);
}

int32_t TKdbBTree::OpenHeader(const std::u16string& FileName) { return Open(FileName, true, false, false); }

int32_t TKdbBTree::Open(const std::u16string& FileName, bool ReadOnly, bool Exclusive, bool CheckWords) {
  if (IsOpen() || FHeader) Close();
  Changed();
  FStatus = 0;
  FStorage->FileName = FileName;
  if (!FStorage->FileSystem()->FileExists(WideToAnsi(FileName))) {
    FStatus = KdbBTreeStatusDamaged;
  } else {
    try {
      FStorage->Open(ReadOnly, Exclusive);
      FHeader = FStorage->CreateSite();
      FHeader->SetPage(0);
      ReadHeader(CheckWords);
    } catch (const EBTreeStop& e) {
      FStatus = e.Status;
    } catch (const Exception&) {
      FStatus = KdbBTreeStatusDamaged;
    }
  }
  if (FStatus == 0) return 0;
  const int32_t status = FStatus;
  Close();
  FStatus = status;
  return -status;
}

void TKdbBTree::ReleasePages() {
  for (TSlot& slot : FPath)
    if (slot.Site) slot.Site->Release();
  for (TSlot& slot : FReplacePath)
    if (slot.Site) slot.Site->Release();
  for (TSlot& slot : FSiblings)
    if (slot.Site) slot.Site->Release();
  for (TNewPage& page : FNewPages)
    if (page.Slot.Site) page.Slot.Site->Release();
}

int32_t TKdbBTree::Close() {
  Changed();
  for (TSlot& slot : FPath) slot = TSlot();
  for (TSlot& slot : FReplacePath) slot = TSlot();
  for (TSlot& slot : FSiblings) slot = TSlot();
  for (TNewPage& page : FNewPages) page = TNewPage();
  FHeader.reset();
  FWordsKept = false;
  for (std::vector<uint8_t>& work : FWork) work.clear();
  FStatus = 0;
  try {
    FStorage->Close();
  } catch (const Exception&) {
    FStatus = KdbBTreeStatusDamaged;
  }
  return FStatus;
}

int32_t TKdbBTree::Flush() {
  if (!FHeader || FStorage->IsReadOnly()) return FStatus;
  // Nothing changed since the last flush that fitted the file: the pages
  // on the path stay where the next search wants them.
  if (FStatus == 0 && FFlushed && FFlushedAt == FChanges && !FStorage->HasChanges()) return FStatus;
  FFlushed = false;
  // A flush that failed is tried again whole: its failure left the pages
  // and the header as they were.
  if (FStatus == KdbBTreeStatusWrite) FStatus = 0;
  // After an error the page count may not describe the file: keep its
  // length and only write the changed pages.
  bool fit = FStatus == 0;
  THeaderWords words;
  if (fit) {
    try {
      words = ReadHeaderWords(true);
    } catch (const EBTreeStop& e) {
      FStatus = e.Status;
      fit = false;
    } catch (const EKdbPageManager&) {
      FStatus = KdbBTreeStatusDamaged;
      fit = false;
    }
  }
  try {
    if (fit) {
      ReleasePages();
      FStorage->SetPageCount(words.PageCount + 1);
    }
    FStorage->Flush();
    FFlushed = fit;
    FFlushedAt = FChanges;
  } catch (const Exception&) {
    FStatus = KdbBTreeStatusWrite;
  }
  return FStatus;
}

int32_t TKdbBTree::Clear() {
  Changed();
  FStatus = 0;
  if (!FHeader) return FStatus = KdbBTreeStatusDamaged;
  if (FStorage->IsReadOnly()) return FStatus = KdbBTreeStatusWrite;
  try {
    ReleasePages();
    WriteHeaderWords(THeaderWords());
  } catch (const EKdbPageManager&) {
    FStatus = KdbBTreeStatusDamaged;
  }
  return FStatus;
}

int32_t TKdbBTree::ForwardToStorage(void (TKdbClientStorage::*Operation)()) {
  Changed();
  FWordsKept = false;
  try {
    (FStorage.get()->*Operation)();
  } catch (const EKdbPageManager&) {
    FStatus = KdbBTreeStatusDamaged;
  }
  return FStatus;
}

int32_t TKdbBTree::Reload() { return ForwardToStorage(&TKdbClientStorage::DiscardChanges); }

int32_t TKdbBTree::Refresh() { return ForwardToStorage(&TKdbClientStorage::Refresh); }

int32_t TKdbBTree::ReopenFile() { return ForwardToStorage(&TKdbClientStorage::Reopen); }

// A change to a file opened read-only could never be written: it is
// refused instead of being lost at the next flush.
void TKdbBTree::RequireWritable() const {
  if (FStorage->IsReadOnly()) Stop(KdbBTreeStatusWrite);
}

// ---------------------------------------------------------------------------
// Header

void TKdbBTree::WriteHeader() {
  TKdbStoragePageSite& header = *FHeader;
  if (Wide()) {
    header.WriteInt(0, KdbBTreeSignature);
    header.WriteWord(4, uint16_t(FTableLevel));
    header.WriteInt(6, FPageSize);
    header.WriteWord(10, uint16_t(FKeyLength));
    header.WriteWord(12, uint16_t(FEntrySize));
    header.WriteWord(20, uint16_t(FHalf));
    header.WriteWord(22, uint16_t(FMaxEntries));
  } else {
    header.WriteWord(0, uint16_t(FPageSize));
    header.WriteWord(2, uint16_t(FKeyLength));
    header.WriteWord(4, uint16_t(FEntrySize));
    header.WriteWord(10, uint16_t(FHalf));
    header.WriteWord(12, uint16_t(FMaxEntries));
  }
  WriteHeaderWords(THeaderWords());
}

bool TKdbBTree::ReadLayout(THeaderLayout& Layout) const {
  const uint8_t* header = FHeader->GetData();
  if (Wide()) {
    if (TcvMemory::ReadInt32(header, 0) != KdbBTreeSignature || TcvMemory::ReadInt16(header, 4) != FTableLevel)
      return false;
    Layout.PageSize = TcvMemory::ReadInt32(header, 6);
    Layout.KeyLength = TcvMemory::ReadInt16(header, 10);
    Layout.EntrySize = TcvMemory::ReadInt16(header, 12);
    Layout.Half = TcvMemory::ReadInt16(header, 20);
    Layout.Maximum = TcvMemory::ReadInt16(header, 22);
  } else {
    Layout.PageSize = uint16_t(TcvMemory::ReadInt16(header, 0));
    Layout.KeyLength = TcvMemory::ReadInt16(header, 2);
    Layout.EntrySize = TcvMemory::ReadInt16(header, 4);
    Layout.Half = TcvMemory::ReadInt16(header, 10);
    Layout.Maximum = TcvMemory::ReadInt16(header, 12);
  }
  return true;
}

// The checks here and in ReadHeaderWords keep I1.
void TKdbBTree::ReadHeader(bool CheckWords) {
  if (FTableLevel < 1 || FTableLevel > 5) Stop(KdbBTreeStatusDamaged);
  THeaderLayout layout;
  if (!ReadLayout(layout)) StopBroken(1, "the signature or level of another file");
  const int32_t fileSystemPageSize = FStorage->GetStorage()->FileSystemPageSize();
  if (layout.PageSize < SmallestPageSize || layout.PageSize > LargestPageSize() ||
      !IsValidPageSize(fileSystemPageSize, int32_t(layout.PageSize)))
    StopBroken(1, "a page size the level or the cache cannot use");
  FPageSize = int32_t(layout.PageSize);
  SetLayout();
  if (layout.KeyLength < 1 || layout.EntrySize != layout.KeyLength + FChildWidth || layout.Half < 1 ||
      layout.Maximum != 2 * layout.Half || FFirstEntryPos + int64_t(layout.Maximum) * layout.EntrySize > FPageSize)
    StopBroken(1, "entries that do not fit the page");
  FKeyLength = layout.KeyLength;
  FEntrySize = layout.EntrySize;
  FHalf = layout.Half;
  FMaxEntries = layout.Maximum;
  FStorage->SetPageSize(FPageSize);
  AllocateWorkEntries();
  if (!CheckWords) return;
  const THeaderWords words = ReadHeaderWords(true);
  // The cache rounds the file up to whole file-system pages, which read as
  // zeros beyond a cut: the pages of the tree must all be in the file.
  if (FStorage->GetStoredSize() < (int64_t(words.PageCount) + 1) * FPageSize)
    StopBroken(1, "pages of the tree beyond the end of the file");
}

TKdbBTree::THeaderWords TKdbBTree::ReadHeaderWords(bool Check) {
  if (!FHeader) Stop(KdbBTreeStatusDamaged);
  const uint8_t* header = FHeader->GetData();
  THeaderWords words;
  // Read in place, as the page words: every key operation reads them.
  words.Depth = PageInt16(header + FDepthPos);
  if (Wide()) {
    words.PageCount = PageInt32(header + FPageCountPos);
    words.FreeHead = PageInt32(header + FFreeListPos);
  } else {
    words.PageCount = uint16_t(PageInt16(header + FPageCountPos));
    words.FreeHead = FTableLevel == 3 ? PageInt16(header + FFreeListPos) : 0;
  }
  if (Check) CheckHeaderWords(words);
  return words;
}

void TKdbBTree::CheckHeaderWords(const THeaderWords& Words) {
  if (Words.Depth < 0 || Words.Depth > KdbBTreeMaxDepth || Words.PageCount < 0 || Words.PageCount > PageLimit() ||
      Words.Depth > Words.PageCount || Words.FreeHead < 0 || Words.FreeHead > Words.PageCount)
    StopBroken(1, "depth, page count and free-list head that describe no tree");
  if (Words.PageCount > 0 && !FStorage->HoldsPage(Words.PageCount))
    StopBroken(1, "pages of the tree beyond the end of the file");
}

TKdbBTree::THeaderWords TKdbBTree::OperationWords() {
  if (!std::exchange(FWordsKept, false) || !FHeader) return ReadHeaderWords(true);
  CheckHeaderWords(FKeptWords);
  return FKeptWords;
}

void TKdbBTree::WriteHeaderWords(const THeaderWords& Words) {
  FWordsKept = false;
  TKdbStoragePageSite& header = *FHeader;
  header.WriteWord(FDepthPos, uint16_t(Words.Depth));
  if (Wide()) {
    header.WriteInt(FPageCountPos, Words.PageCount);
    header.WriteInt(FFreeListPos, Words.FreeHead);
  } else {
    header.WriteWord(FPageCountPos, uint16_t(Words.PageCount));
    header.WriteWord(FFreeListPos, uint16_t(FTableLevel == 3 ? Words.FreeHead : 0));
  }
}

// The header words as stored, zeros while closed or unreadable.
TKdbBTree::THeaderWords TKdbBTree::StoredWords() {
  try {
    return FHeader ? ReadHeaderWords(false) : THeaderWords();
  } catch (const Exception&) {
    return THeaderWords();
  }
}

int32_t TKdbBTree::GetDepth() { return StoredWords().Depth; }

int32_t TKdbBTree::DepthForKeyOperation() {
  FWordsKept = false;
  FKeptWords = StoredWords();
  // Zeros stand for a header that could not be read: the operation reads
  // it again and fails as it would.
  FWordsKept = FHeader && FKeptWords != THeaderWords();
  return FKeptWords.Depth;
}

int32_t TKdbBTree::GetPageCount() { return StoredWords().PageCount; }

int32_t TKdbBTree::GetFreePage() { return StoredWords().FreeHead; }

template <class TAccess>
bool TKdbBTree::AccessUserArea(int32_t Offset, int32_t Count, bool Write, TAccess&& Access) {
  int32_t status = 0;
  if (!FHeader)
    status = KdbBTreeStatusDamaged;
  else if (Write && FStorage->IsReadOnly())
    status = KdbBTreeStatusWrite;
  else if (Offset < 0 || Count < 0 || int64_t(UserAreaOffset()) + Offset + Count > UserAreaEnd())
    status = KdbBTreeStatusPosition;
  if (status == 0) {
    try {
      Access();
      return true;
    } catch (const EKdbPageManager&) {
      status = KdbBTreeStatusDamaged;
    }
  }
  FStatus = status;
  return false;
}

bool TKdbBTree::ReadUserArea(int32_t Offset, void* Buffer, int32_t Count) {
  return AccessUserArea(Offset, Count, false, [&] { FHeader->Read(UserAreaOffset() + Offset, Buffer, 0, Count); });
}

bool TKdbBTree::WriteUserArea(int32_t Offset, const void* Buffer, int32_t Count) {
  return AccessUserArea(Offset, Count, true, [&] { FHeader->Write(Buffer, 0, UserAreaOffset() + Offset, Count); });
}

// ---------------------------------------------------------------------------
// Pages

int32_t TKdbBTree::EntryCount(const uint8_t* Page) const { return PageInt16(Page + FCountPos); }

void TKdbBTree::SetEntryCount(uint8_t* Page, int32_t Count) const {
  TcvMemory::WriteInt16(Page, size_t(FCountPos), int16_t(Count));
}

int32_t TKdbBTree::EntryOffset(int32_t Index) const { return FFirstEntryPos + (Index - 1) * FEntrySize; }

int32_t TKdbBTree::ChildAt(const uint8_t* Page, int32_t Slot) const {
  const size_t offset = Slot == 0 ? 0 : size_t(EntryOffset(Slot));
  return Wide() ? PageInt32(Page + offset) : uint16_t(PageInt16(Page + offset));
}

void TKdbBTree::SetChildAt(uint8_t* Page, int32_t Slot, int32_t Child) const {
  const size_t offset = Slot == 0 ? 0 : size_t(EntryOffset(Slot));
  if (Wide())
    TcvMemory::WriteInt32(Page, offset, Child);
  else
    TcvMemory::WriteInt16(Page, offset, int16_t(Child));
}

const uint8_t* TKdbBTree::KeyAt(const uint8_t* Page, int32_t Index) const {
  return Page + EntryOffset(Index) + FChildWidth;
}

uint8_t* TKdbBTree::KeyAt(uint8_t* Page, int32_t Index) const { return Page + EntryOffset(Index) + FChildWidth; }

void TKdbBTree::ReadEntry(const uint8_t* Page, int32_t Index, uint8_t* Work) const {
  TcvMemory::WriteInt32(Work, 0, ChildAt(Page, Index));
  std::memcpy(Work + 4, KeyAt(Page, Index), size_t(FKeyLength));
}

void TKdbBTree::WriteEntry(uint8_t* Page, int32_t Index, const uint8_t* Work) const {
  SetChildAt(Page, Index, TcvMemory::ReadInt32(Work, 0));
  std::memcpy(KeyAt(Page, Index), Work + 4, size_t(FKeyLength));
}

void TKdbBTree::MoveEntries(uint8_t* Dest, int32_t DestIndex, const uint8_t* Source, int32_t SourceIndex,
                            int32_t Count) const {
  if (Count > 0)
    std::memmove(Dest + EntryOffset(DestIndex), Source + EntryOffset(SourceIndex), size_t(Count) * FEntrySize);
}

int32_t TKdbBTree::FreeLink(const uint8_t* Page) const {
  return Wide() ? TcvMemory::ReadInt32(Page, 0) : TcvMemory::ReadInt16(Page, 0);
}

// The page of Slot joins the free list (from level 3 on; below it is only
// marked free and never used again): keeps I5.
void TKdbBTree::FreePage(TSlot& Slot, THeaderWords& Words) {
  uint8_t* page = Slot.Data;
  SetEntryCount(page, 0);
  int32_t link = 0;
  if (FTableLevel >= 3) {
    link = -Words.FreeHead;
    Words.FreeHead = Slot.PageNo;
  }
  if (Wide())
    TcvMemory::WriteInt32(page, 0, link);
  else
    TcvMemory::WriteInt16(page, 0, int16_t(link));
  Slot.Site->Modified();
}

// Positions Slot on tree page PageNo of Level and checks it: the number
// lies within the tree, the entry count within the page, and the page is a
// leaf exactly at the depth.  Stops with status 2 otherwise.
uint8_t* TKdbBTree::LoadPage(TSlot& Slot, int32_t PageNo, int32_t Level, const THeaderWords& Words) {
  if (PageNo < 1 || PageNo > Words.PageCount) StopBroken(2, "a child link outside the tree's pages");
  if (!Slot.Site) Slot.Site = FStorage->CreateSite();
  uint8_t* page = Slot.Site->PageData(PageNo);
  const int32_t count = EntryCount(page);
  if (count < 0 || count > FMaxEntries) StopBroken(4, "an entry count outside 0 to the maximum");
  if ((ChildAt(page, 0) == 0) != (Level == Words.Depth)) StopBroken(2, "a leaf above the depth or an inner page at it");
  Slot.PageNo = PageNo;
  Slot.Position = 0;
  Slot.Data = page;
  return page;
}

// A page already on the path above Level means a cycle of child links.
uint8_t* TKdbBTree::LoadPathPage(int32_t Level, int32_t PageNo, const THeaderWords& Words) {
  FLocated = false;
  if (OnPath(PageNo, Level - 1)) StopBroken(5, "a page below itself");
  return LoadPage(FPath[size_t(Level)], PageNo, Level, Words);
}

bool TKdbBTree::OnPath(int32_t PageNo, int32_t Depth) const {
  for (int32_t level = 1; level <= Depth; ++level)
    if (FPath[size_t(level)].PageNo == PageNo) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Search

bool TKdbBTree::Less(const void* KeyA, const void* KeyB) {
  if (!FLayout) return FCompare(KeyA, KeyB, Distinct, FCompareContext);
  bool distinct = true;
  const bool before = FLayout->Less(static_cast<const uint8_t*>(KeyA), static_cast<const uint8_t*>(KeyB), distinct);
  if (!distinct) Distinct = 0;
  return before;
}

void TKdbBTree::SetCompare(void* Context, TKdbKeyCompare Compare) {
  FCompareContext = Context;
  FCompare = std::move(Compare);
  // The copy held here keeps the layout while the compare stays.
  auto* order = FCompare.target<TKdbRelationKeyOrder>();
  FLayout = order && Context ? &order->LayoutOf(*static_cast<const TKdbIndexDef*>(Context)) : nullptr;
}

// The position of the last key not greater than Key (0 when Key sorts
// before every key); Equal when that key equals Key.
int32_t TKdbBTree::SearchPage(const uint8_t* Page, const void* Key, bool& Equal) {
  Equal = false;
  const int32_t count = EntryCount(Page);
  if (count == 0) return 0;
  // A key after the last one is where the binary search would end too, and
  // the last key is one it compares.
  if (FSearchEndFirst && Less(KeyAt(Page, count), Key)) return count;
  const int32_t position = SearchKeys(Page, count, Key, Equal);
  FSearchEndFirst = position == count && !Equal;
  return position;
}

// Flattened: the order and the search are one loop.
[[gnu::flatten]] int32_t TKdbBTree::SearchKeys(const uint8_t* Page, int32_t Count, const void* Key, bool& Equal) {
  const auto* key = static_cast<const uint8_t*>(Key);
  if (!FLayout) return SearchKeysBy([this](const uint8_t* A, const uint8_t* B) { return Less(A, B); }, Page, Count, key,
                                    Equal);
  // The layout's order inlined into the search; equal values found on the
  // way clear Distinct once, as each of Less's calls would.
  bool distinct = true;
  const int32_t position = FLayout->WithOrder([&](auto&& Order) {
    return SearchKeysBy([&](const uint8_t* A, const uint8_t* B) { return Order(A, B, distinct); }, Page, Count, key,
                        Equal);
  });
  if (!distinct) Distinct = 0;
  return position;
}

template <class TLess>
int32_t TKdbBTree::SearchKeysBy(TLess&& IsLess, const uint8_t* Page, int32_t Count, const uint8_t* Key,
                                bool& Equal) const {
  const uint8_t* first = KeyAt(Page, 1);
  // By value: a compare that calls out would make the search read them again.
  const size_t entrySize = size_t(FEntrySize);
  const auto keyAt = [first, entrySize](int32_t Index) { return first + size_t(Index - 1) * entrySize; };
  int32_t low = 1;
  int32_t high = Count;
  // Set once the search found a key at high not less than Key: the key it
  // ends on needs no second look from that side.
  bool highNotLess = false;
  while (low < high) {
    const int32_t middle = (low + high) / 2;
    if (IsLess(keyAt(middle), Key)) {
      low = middle + 1;
    } else {
      high = middle;
      highNotLess = true;
    }
  }
  if (IsLess(Key, keyAt(low))) return low - 1;
  Equal = highNotLess || !IsLess(keyAt(low), Key);
  return low;
}

// Loads the path from the root towards Key.  0: found in level FLevel at
// its slot's Position; 1: not stored, FLevel is the depth and the leaf's
// Position is that of the last smaller key.  Every slot's Position is the
// child slot the descent took.
int32_t TKdbBTree::Locate(const void* Key, const THeaderWords& Words) {
  CheckPrecondition(bool(FCompare), "B-tree without key compare");
  FLevel = 0;
  if (Words.Depth == 0) return KdbBTreeNotFound;
  int32_t pageNo = 1;
  for (int32_t level = 1;; ++level) {
    const uint8_t* page = LoadPathPage(level, pageNo, Words);
    bool equal;
    const int32_t position = SearchPage(page, Key, equal);
    FPath[size_t(level)].Position = position;
    FLevel = level;
    if (equal) return KdbBTreeDone;
    if (level == Words.Depth) {
      FLocated = true;
      FLocatedAt = FChanges;
      return KdbBTreeNotFound;
    }
    pageNo = ChildAt(page, position);
  }
}

bool TKdbBTree::PathTakes(const void* Key, const THeaderWords& Words) {
  return FLevel == Words.Depth && RetracePath(Key, Words, -1);
}

bool TKdbBTree::PathHolds(const void* Key, const THeaderWords& Words) {
  const int32_t depth = Words.Depth;
  if (depth == 0 || FPath[size_t(depth)].PageNo != FCursor.PageNo) return false;
  // The key handed out, else the entry beside it on Key's side: the key a
  // step came from (a cursor moves on from a record before deleting it).
  int32_t entry = FCursor.Position;
  if (std::memcmp(Key, FCursor.Key.data(), size_t(FKeyLength)) != 0)
    entry += Less(Key, FCursor.Key.data()) ? -1 : 1;
  if (!RetracePath(Key, Words, entry)) return false;
  FLevel = depth;
  return true;
}

bool TKdbBTree::RetracePath(const void* Key, const THeaderWords& Words, int32_t LeafEntry) {
  const int32_t depth = Words.Depth;
  // Key strictly between the keys beside the slot taken (the search would
  // take the same slot); with LeafEntry the leaf holds Key's very bytes
  // there instead.
  const auto takes = [&](const uint8_t* Page, int32_t Position, bool Exact) {
    const int32_t count = EntryCount(Page);
    if (Exact)
      return Position >= 1 && Position <= count &&
             std::memcmp(KeyAt(Page, Position), Key, size_t(FKeyLength)) == 0;
    return Position <= count && (Position < 1 || Less(KeyAt(Page, Position), Key)) &&
           (Position >= count || Less(Key, KeyAt(Page, Position + 1)));
  };
  // The leaf first: a path another key left mostly fails there, after one
  // page instead of all of them.  A page that is no leaf now only means
  // that the path is stale.
  TSlot& leaf = FPath[size_t(depth)];
  const int32_t leafPosition = LeafEntry >= 0 ? LeafEntry : leaf.Position;
  if (depth < 1 || !leaf.Site || leaf.PageNo < 1 || leaf.PageNo > Words.PageCount) return false;
  leaf.Data = leaf.Site->PageData(leaf.PageNo);
  const int32_t leafCount = EntryCount(leaf.Data);
  if (ChildAt(leaf.Data, 0) != 0 || leafCount < 0 || leafCount > FMaxEntries ||
      !takes(leaf.Data, leafPosition, LeafEntry >= 0))
    return false;
  // Then each page above as Locate would load it, each the child its
  // parent's slot names.
  for (int32_t level = 1; level <= depth; ++level) {
    TSlot& slot = FPath[size_t(level)];
    const TSlot& parent = FPath[size_t(level - 1)];
    const int32_t pageNo = level == 1 ? 1 : ChildAt(parent.Data, parent.Position);
    if (slot.PageNo != pageNo) return false;
    if (level == depth) break;
    const int32_t position = slot.Position;
    const uint8_t* page = LoadPage(slot, pageNo, level, Words);
    if (!takes(page, position, false)) return false;
    slot.Position = position;
  }
  leaf.Position = leafPosition;
  return true;
}

// The path from PageNo at Level down its leftmost / rightmost children;
// returns the leaf.
uint8_t* TKdbBTree::DescendFirst(int32_t PageNo, int32_t Level, const THeaderWords& Words) {
  for (int32_t level = Level;; ++level) {
    uint8_t* page = LoadPathPage(level, PageNo, Words);
    if (level == Words.Depth) return page;
    PageNo = ChildAt(page, 0);
  }
}

uint8_t* TKdbBTree::DescendLast(int32_t PageNo, int32_t Level, const THeaderWords& Words) {
  for (int32_t level = Level;; ++level) {
    uint8_t* page = LoadPathPage(level, PageNo, Words);
    const int32_t count = EntryCount(page);
    FPath[size_t(level)].Position = count;
    if (level == Words.Depth) return page;
    PageNo = ChildAt(page, count);
  }
}

// The first / last key of the subtree of PageNo at Level, nil when its
// leaf is empty.
const uint8_t* TKdbBTree::FirstKeyFrom(int32_t PageNo, int32_t Level, const THeaderWords& Words) {
  const uint8_t* leaf = DescendFirst(PageNo, Level, Words);
  return EntryCount(leaf) > 0 ? KeyAt(leaf, 1) : nullptr;
}

const uint8_t* TKdbBTree::LastKeyFrom(int32_t PageNo, int32_t Level, const THeaderWords& Words) {
  const uint8_t* leaf = DescendLast(PageNo, Level, Words);
  const int32_t count = EntryCount(leaf);
  return count > 0 ? KeyAt(leaf, count) : nullptr;
}

// The first key after / before the subtree the path took at Level, looking
// up towards the root; nil when there is none.
const uint8_t* TKdbBTree::ClimbNext(int32_t Level) const {
  for (; Level >= 1; --Level) {
    const TSlot& slot = FPath[size_t(Level)];
    if (slot.Position < EntryCount(slot.Data)) return KeyAt(slot.Data, slot.Position + 1);
  }
  return nullptr;
}

const uint8_t* TKdbBTree::ClimbPrior(int32_t Level) const {
  for (; Level >= 1; --Level) {
    const TSlot& slot = FPath[size_t(Level)];
    if (slot.Position >= 1) return KeyAt(slot.Data, slot.Position);
  }
  return nullptr;
}

// Copies the key found into Key: 0, or 1 when none was found.
int32_t TKdbBTree::CopyKey(const uint8_t* Found, void* Key) const {
  if (!Found) return KdbBTreeNotFound;
  std::memcpy(Key, Found, size_t(FKeyLength));
  return KdbBTreeDone;
}

template <class TOperation>
int32_t TKdbBTree::RunKeyOperation(TOperation&& Operation, int32_t ErrorResult) {
  FStatus = 0;
  try {
    return Operation();
  } catch (const EBTreeStop& e) {
    FStatus = e.Status;
  } catch (const EKdbPageManager&) {
    FStatus = KdbBTreeStatusDamaged;
  }
  return ErrorResult;
}

// Searches move the way they promise: a key found for Key never sorts
// before it, a next key sorts after it, a prior key before it; a step that
// does not stops with status 2.

int32_t TKdbBTree::FindKey(void* Key) {
  return RunKeyOperation([&] {
    const THeaderWords words = OperationWords();
    if (Locate(Key, words) == KdbBTreeDone) {
      const TSlot& slot = FPath[size_t(FLevel)];
      const uint8_t* found = KeyAt(slot.Data, slot.Position);
      if (FLevel == words.Depth) KeepCursor(slot.PageNo, slot.Position, found);
      return CopyKey(found, Key);
    }
    if (FLevel == 0) return KdbBTreeNotFound;
    const TSlot& leaf = FPath[size_t(FLevel)];
    const int32_t count = EntryCount(leaf.Data);
    if (count == 0) return KdbBTreeNotFound;
    const uint8_t* found = leaf.Position < count ? KeyAt(leaf.Data, leaf.Position + 1) : ClimbNext(FLevel - 1);
    if (found && Less(found, Key)) StopBroken(3, "a key found before the one looked for");
    if (leaf.Position < count) KeepCursor(leaf.PageNo, leaf.Position + 1, found);
    return CopyKey(found, Key);
  });
}

int32_t TKdbBTree::FirstKey(void* Key) {
  return RunKeyOperation([&] {
    const THeaderWords words = OperationWords();
    if (words.Depth == 0) return KdbBTreeError;
    const uint8_t* found = FirstKeyFrom(1, 1, words);
    if (found) KeepCursor(FPath[size_t(words.Depth)].PageNo, 1, found);
    return CopyKey(found, Key);
  });
}

int32_t TKdbBTree::LastKey(void* Key) {
  return RunKeyOperation([&] {
    const THeaderWords words = OperationWords();
    if (words.Depth == 0) return KdbBTreeError;
    const uint8_t* found = LastKeyFrom(1, 1, words);
    const TSlot& leaf = FPath[size_t(words.Depth)];
    if (found) KeepCursor(leaf.PageNo, leaf.Position, found);
    return CopyKey(found, Key);
  });
}

int32_t TKdbBTree::NextKey(void* Key) { return StepKey(Key, true); }

int32_t TKdbBTree::PriorKey(void* Key) { return StepKey(Key, false); }

void TKdbBTree::KeepCursor(int32_t PageNo, int32_t Position, const uint8_t* Found) {
  FCursor.Changes = FChanges;
  FCursor.Valid = true;
  FCursor.PageNo = PageNo;
  FCursor.Position = Position;
  FCursor.Key.assign(Found, Found + FKeyLength);
}

const uint8_t* TKdbBTree::StepInLeaf(const void* Key, bool Forward, const THeaderWords& Words) {
  if (!FCursor.Valid || FCursor.Changes != FChanges || Words.Depth == 0 || FCursor.PageNo < 1 ||
      FCursor.PageNo > Words.PageCount || std::memcmp(Key, FCursor.Key.data(), size_t(FKeyLength)) != 0)
    return nullptr;
  // The leaf is checked again: another tree object over the same file may
  // have changed its pages in the shared cache.
  FLocated = false;
  TSlot& leaf = FPath[size_t(Words.Depth)];
  if (!leaf.Site) leaf.Site = FStorage->CreateSite();
  uint8_t* page = leaf.Site->PageData(FCursor.PageNo);
  leaf.PageNo = FCursor.PageNo;
  leaf.Data = page;
  const int32_t count = EntryCount(page);
  const int32_t position = FCursor.Position;
  if (ChildAt(page, 0) != 0 || count > FMaxEntries || position < 1 || position > count ||
      std::memcmp(KeyAt(page, position), Key, size_t(FKeyLength)) != 0)
    return nullptr;
  const int32_t next = Forward ? position + 1 : position - 1;
  if (next < 1 || next > count) return nullptr;
  leaf.Position = next;
  return KeyAt(page, next);
}

// The key after (Forward) or before the stored key Key: in an inner page
// the first / last key of the subtree beside the entry, in a leaf the
// neighbouring entry, else the nearest one on the way up.  A step from the
// last key handed out starts in its leaf.
int32_t TKdbBTree::StepKey(void* Key, bool Forward) {
  return RunKeyOperation([&] {
    const THeaderWords words = OperationWords();
    const uint8_t* step = StepInLeaf(Key, Forward, words);
    int32_t stepPage = 0, stepPosition = 0;
    if (step) {
      stepPage = FCursor.PageNo;
      stepPosition = FPath[size_t(words.Depth)].Position;
    } else {
      const int32_t found = Locate(Key, words);
      if (found != KdbBTreeDone) return found;
      const TSlot& slot = FPath[size_t(FLevel)];
      if (FLevel < words.Depth) {
        const int32_t child = ChildAt(slot.Data, Forward ? slot.Position : slot.Position - 1);
        step = Forward ? FirstKeyFrom(child, FLevel + 1, words) : LastKeyFrom(child, FLevel + 1, words);
        const TSlot& leaf = FPath[size_t(words.Depth)];
        stepPage = leaf.PageNo;
        stepPosition = Forward ? 1 : leaf.Position;
      } else if (Forward ? slot.Position < EntryCount(slot.Data) : slot.Position > 1) {
        stepPosition = Forward ? slot.Position + 1 : slot.Position - 1;
        stepPage = slot.PageNo;
        step = KeyAt(slot.Data, stepPosition);
      } else {
        step = Forward ? ClimbNext(FLevel - 1) : ClimbPrior(FLevel - 1);
      }
    }
    if (step && !(Forward ? Less(Key, step) : Less(step, Key))) StopBroken(3, "a step that does not move on");
    if (step && stepPage > 0)
      KeepCursor(stepPage, stepPosition, step);
    else
      FCursor.Valid = false;
    return CopyKey(step, Key);
  });
}

// ---------------------------------------------------------------------------
// Insert

int32_t TKdbBTree::Insert(const void* Key) {
  // A search just made for the gap of this key (a uniqueness check looks
  // its values up first) is not made again.
  const bool located = FLocated && FLocatedAt == FChanges;
  Changed();
  return RunKeyOperation([&] {
    THeaderWords words = ReadHeaderWords(true);
    const THeaderWords stored = words;
    RequireWritable();
    uint8_t* entry = FWork[0].data();
    TcvMemory::WriteInt32(entry, 0, 0);
    std::memcpy(entry + 4, Key, size_t(FKeyLength));
    if (words.Depth == 0) return InsertFirst(words);
    if (!(located && PathTakes(Key, words)) && Locate(Key, words) == KdbBTreeDone) return KdbBTreeNotFound;

    // Every full page from the leaf up splits; a split root needs a second
    // page for its left half.
    int32_t level = words.Depth;
    int32_t splits = 0;
    while (level >= 1 && EntryCount(FPath[size_t(level)].Data) >= FMaxEntries) {
      ++splits;
      --level;
    }
    const bool rootSplits = level == 0;
    if (rootSplits && words.Depth >= KdbBTreeMaxDepth) Stop(KdbBTreeStatusFull);
    ReservePages(splits + (rootSplits ? 1 : 0), words);

    // Every page needed is pinned and checked: nothing below fails.
    int32_t taken = 0;
    for (level = words.Depth;; --level) {
      TSlot& slot = FPath[size_t(level)];
      uint8_t* page = slot.Data;
      const int32_t count = EntryCount(page);
      const int32_t position = slot.Position;
      slot.Site->Modified();
      if (count < FMaxEntries) {
        MoveEntries(page, position + 2, page, position + 1, count - position);
        WriteEntry(page, position + 1, entry);
        SetEntryCount(page, count + 1);
        break;
      }
      SplitPage(page, position, TakePage(taken++, words));
      if (level == 1) {
        // The root stays page 1 (keeps I2): its left half moves to the page
        // taken last, and page 1 becomes the new root above both halves.
        TSlot& left = TakePage(taken++, words);
        std::memcpy(left.Data, page, size_t(EntryOffset(FHalf + 1)));
        left.Site->Modified();
        SetChildAt(page, 0, left.PageNo);
        SetEntryCount(page, 1);
        WriteEntry(page, 1, entry);
        ++words.Depth;
        break;
      }
    }
    // Most inserts leave the header words as they are: the header page is
    // not written for them.
    if (words != stored) WriteHeaderWords(words);
    return KdbBTreeDone;
  });
}

// The first key of an empty tree: page 1 becomes a root leaf (keeps I2).
// Pages an emptied tree left behind are forgotten with its free list.
int32_t TKdbBTree::InsertFirst(THeaderWords& Words) {
  TSlot& root = FPath[1];
  if (!root.Site) root.Site = FStorage->CreateSite();
  root.Site->NewPage(1);
  uint8_t* page = root.Site->GetData();
  SetChildAt(page, 0, 0);
  SetEntryCount(page, 1);
  WriteEntry(page, 1, FWork[0].data());
  root.Site->Modified();
  Words.Depth = 1;
  Words.PageCount = 1;
  Words.FreeHead = 0;
  WriteHeaderWords(Words);
  return KdbBTreeDone;
}

// Finds, pins and checks the Count pages an insert will take, in the
// order it takes them: the free list's pages first (from level 3 on), then
// new pages after the last one.  Stops with 171 when the level's page limit
// (or what the cache can address) is reached, with 2 for a damaged free
// list; nothing has changed then.
void TKdbBTree::ReservePages(int32_t Count, const THeaderWords& Words) {
  int32_t head = FTableLevel >= 3 ? Words.FreeHead : 0;
  int32_t last = Words.PageCount;
  for (int32_t i = 0; i < Count; ++i) {
    TNewPage& reserved = FNewPages[size_t(i)];
    TSlot& slot = reserved.Slot;
    if (!slot.Site) slot.Site = FStorage->CreateSite();
    if (head != 0) {
      for (int32_t j = 0; j < i; ++j)
        if (FNewPages[size_t(j)].FromFreeList && FNewPages[size_t(j)].Slot.PageNo == head)
          StopBroken(5, "a free list that comes back to a page");
      if (head > Words.PageCount || OnPath(head, Words.Depth)) StopBroken(5, "a free page outside the pages or in use");
      slot.Site->SetPage(head);
      const uint8_t* page = slot.Site->GetData();
      const int32_t link = FreeLink(page);
      if (EntryCount(page) != 0 || link > 0 || link < -Words.PageCount) StopBroken(5, "a free page that is not free");
      slot.PageNo = head;
      slot.Data = slot.Site->GetData();
      reserved.FromFreeList = true;
      reserved.NextFree = -link;
      head = -link;
    } else {
      if (last >= PageLimit() || !CanAddress(last + 1)) Stop(KdbBTreeStatusFull);
      ++last;
      slot.PageNo = last;
      reserved.FromFreeList = false;
    }
  }
  for (int32_t i = 0; i < Count; ++i) {
    TSlot& slot = FNewPages[size_t(i)].Slot;
    if (FNewPages[size_t(i)].FromFreeList) continue;
    slot.Site->NewPage(slot.PageNo);
    slot.Data = slot.Site->GetData();
  }
}

TKdbBTree::TSlot& TKdbBTree::TakePage(int32_t Index, THeaderWords& Words) {
  TNewPage& reserved = FNewPages[size_t(Index)];
  if (reserved.FromFreeList)
    Words.FreeHead = reserved.NextFree;
  else
    Words.PageCount = reserved.Slot.PageNo;
  return reserved.Slot;
}

// Splits the full Page, whose new entry (work entry 0) belongs after
// Position: both halves keep half entries (keeps I4), the upper half goes
// to NewPage, and work entry 0 becomes the median pointing at NewPage.
void TKdbBTree::SplitPage(uint8_t* Page, int32_t Position, TSlot& NewPage) {
  const int32_t half = FHalf;
  uint8_t* entry = FWork[0].data();
  uint8_t* median = FWork[1].data();
  uint8_t* right = NewPage.Data;
  if (Position > half) {
    ReadEntry(Page, half + 1, median);
    MoveEntries(right, 1, Page, half + 2, Position - half - 1);
    WriteEntry(right, Position - half, entry);
    MoveEntries(right, Position - half + 1, Page, Position + 1, 2 * half - Position);
  } else if (Position == half) {
    std::memcpy(median, entry, FWork[0].size());
    MoveEntries(right, 1, Page, half + 1, half);
  } else {
    ReadEntry(Page, half, median);
    MoveEntries(right, 1, Page, half + 1, half);
    MoveEntries(Page, Position + 2, Page, Position + 1, half - 1 - Position);
    WriteEntry(Page, Position + 1, entry);
  }
  SetEntryCount(Page, half);
  SetEntryCount(right, half);
  SetChildAt(right, 0, TcvMemory::ReadInt32(median, 0));
  NewPage.Site->Modified();
  TcvMemory::WriteInt32(entry, 0, NewPage.PageNo);
  std::memcpy(entry + 4, median + 4, size_t(FKeyLength));
}

// ---------------------------------------------------------------------------
// Delete

int32_t TKdbBTree::Delete(const void* Key) {
  // The key just handed out (a delete looks its record up first), or the
  // one a step from it left, is deleted along the path that search left,
  // once every level proves it.
  const bool handedOut = FCursor.Valid && FCursor.Changes == FChanges;
  Changed();
  return RunKeyOperation([&] {
    THeaderWords words = OperationWords();
    const THeaderWords stored = words;
    RequireWritable();
    if (!(handedOut && PathHolds(Key, words)) && Locate(Key, words) != KdbBTreeDone) return KdbBTreeNotFound;
    const int32_t depth = words.Depth;
    TSlot& found = FPath[size_t(FLevel)];
    int32_t position = found.Position;
    const uint8_t* successor = nullptr;
    if (FLevel < depth) {
      // An inner key gives way to its successor, the first key of the
      // subtree right of it, which then leaves its leaf.
      const uint8_t* leaf = DescendFirst(ChildAt(found.Data, found.Position), FLevel + 1, words);
      if (EntryCount(leaf) == 0) StopBroken(4, "an empty leaf below the root");
      successor = KeyAt(leaf, 1);
      position = 1;
    }
    TSlot& leaf = FPath[size_t(depth)];
    const int32_t count = EntryCount(leaf.Data);
    const int32_t top = PlanRepair(count - 1, words);

    // Every page the repair touches is pinned and checked: nothing below
    // fails.
    if (successor) {
      std::memcpy(KeyAt(found.Data, found.Position), successor, size_t(FKeyLength));
      found.Site->Modified();
    }
    MoveEntries(leaf.Data, position, leaf.Data, position + 1, count - position);
    SetEntryCount(leaf.Data, count - 1);
    leaf.Site->Modified();
    Repair(top, words);
    // A delete that frees no page leaves the header page as it is.
    if (words != stored) WriteHeaderWords(words);
    return KdbBTreeDone;
  });
}

int32_t TKdbBTree::Replace(const void* OldKey, const void* NewKey) {
  Changed();
  // The search runs on the path the last replace left, which often leads
  // to OldKey's leaf already; the other operations' path stays as it was
  // (though no longer usable after this change).
  struct TSwapBack {
    TKdbBTree& Tree;
    const int32_t Level = Tree.FLevel;
    int32_t Swapped = 0;
    ~TSwapBack() {
      Tree.SwapReplacePath(Swapped);
      Tree.FLevel = Level;
      Tree.FLocated = false;
    }
  } back{*this};
  return RunKeyOperation([&] {
    const THeaderWords words = OperationWords();
    RequireWritable();
    SwapReplacePath(back.Swapped = words.Depth);
    if (!LeafHolds(OldKey, words) && (Locate(OldKey, words) != KdbBTreeDone || FLevel < words.Depth))
      return KdbBTreeNotFound;
    TSlot& leaf = FPath[size_t(FLevel)];
    const int32_t count = EntryCount(leaf.Data);
    const int32_t position = leaf.Position;
    // The keys beside it in the tree's order: in the leaf, else the nearest
    // ones on the path up.  Between them it keeps I3.
    const uint8_t* prior = position > 1 ? KeyAt(leaf.Data, position - 1) : ClimbPrior(FLevel - 1);
    const uint8_t* next = position < count ? KeyAt(leaf.Data, position + 1) : ClimbNext(FLevel - 1);
    if ((prior && !Less(prior, NewKey)) || (next && !Less(NewKey, next))) return KdbBTreeNotFound;
    std::memcpy(KeyAt(leaf.Data, position), NewKey, size_t(FKeyLength));
    leaf.Site->Modified();
    return KdbBTreeDone;
  });
}

void TKdbBTree::SwapReplacePath(int32_t Depth) {
  for (int32_t level = 1; level <= Depth; ++level) std::swap(FPath[size_t(level)], FReplacePath[size_t(level)]);
}

bool TKdbBTree::LeafHolds(const void* Key, const THeaderWords& Words) {
  const int32_t depth = Words.Depth;
  if (depth < 1) return false;
  const TSlot& leaf = FPath[size_t(depth)];
  if (!leaf.Site || leaf.PageNo < 1 || leaf.PageNo > Words.PageCount) return false;
  const uint8_t* page = leaf.Site->PageData(leaf.PageNo);
  const int32_t count = EntryCount(page);
  if (ChildAt(page, 0) != 0 || count < 1 || count > FMaxEntries) return false;
  // The entry replaced last, or one beside it, holds Key's very bytes.
  for (const int32_t entry : {leaf.Position - 1, leaf.Position + 1, leaf.Position})
    if (entry >= 1 && entry <= count && std::memcmp(KeyAt(page, entry), Key, size_t(FKeyLength)) == 0) {
      if (!RetracePath(Key, Words, entry)) return false;
      FLevel = depth;
      return true;
    }
  return false;
}

// Decides, from the leaf (Count entries after the removal) upward, how each
// page left below half is repaired, loading and checking its sibling.
// Returns the highest level (smallest number) repaired, depth + 1 for none.
int32_t TKdbBTree::PlanRepair(int32_t Count, const THeaderWords& Words) {
  int32_t level = Words.Depth;
  int32_t top = Words.Depth + 1;
  while (Count < FHalf && level > 1) {
    const TSlot& parent = FPath[size_t(level - 1)];
    const int32_t parentCount = EntryCount(parent.Data);
    if (parentCount < 1) StopBroken(4, "an inner page without keys");
    const bool left = parent.Position > 0;
    const int32_t siblingNo = ChildAt(parent.Data, left ? parent.Position - 1 : 1);
    if (OnPath(siblingNo, Words.Depth)) StopBroken(5, "a sibling on the path");
    for (int32_t below = level + 1; below <= Words.Depth; ++below)
      if (FSiblings[size_t(below)].PageNo == siblingNo) StopBroken(5, "a page that is its own cousin");
    const uint8_t* sibling = LoadPage(FSiblings[size_t(level)], siblingNo, level, Words);
    TRepair& repair = FRepairs[size_t(level)];
    repair.SiblingLeft = left;
    // Merged only when both fit one page, else one entry is borrowed:
    // either way both keep half (keeps I4).
    repair.Merge = Count + EntryCount(sibling) < FMaxEntries;
    top = level;
    if (!repair.Merge) break;
    Count = parentCount - 1;
    --level;
  }
  return top;
}

void TKdbBTree::Repair(int32_t TopLevel, THeaderWords& Words) {
  for (int32_t level = Words.Depth; level >= TopLevel; --level) {
    if (FRepairs[size_t(level)].Merge)
      Merge(level, Words);
    else
      Borrow(level);
  }
  TSlot& root = FPath[1];
  // A root that is a leaf has no child to take its place (and TopLevel 2
  // then says that nothing was repaired).
  if (Words.Depth < 2 || TopLevel != 2 || !FRepairs[2].Merge || EntryCount(root.Data) > 0) return;
  // The root lost its last key: its only child takes its place in page 1
  // (keeps I2 and I4).
  TSlot& child = FRepairs[2].SiblingLeft ? FSiblings[2] : FPath[2];
  std::memcpy(root.Data, child.Data, size_t(EntryOffset(EntryCount(child.Data) + 1)));
  root.Site->Modified();
  FreePage(child, Words);
  --Words.Depth;
}

// The page of Level and its sibling become one page, the left one, with
// the separator between them; the right one is freed.
void TKdbBTree::Merge(int32_t Level, THeaderWords& Words) {
  TSlot& parent = FPath[size_t(Level - 1)];
  const bool siblingLeft = FRepairs[size_t(Level)].SiblingLeft;
  TSlot& left = siblingLeft ? FSiblings[size_t(Level)] : FPath[size_t(Level)];
  TSlot& right = siblingLeft ? FPath[size_t(Level)] : FSiblings[size_t(Level)];
  const int32_t separator = siblingLeft ? parent.Position : 1;
  uint8_t* work = FWork[2].data();
  ReadEntry(parent.Data, separator, work);
  TcvMemory::WriteInt32(work, 0, ChildAt(right.Data, 0));
  const int32_t leftCount = EntryCount(left.Data);
  const int32_t rightCount = EntryCount(right.Data);
  WriteEntry(left.Data, leftCount + 1, work);
  MoveEntries(left.Data, leftCount + 2, right.Data, 1, rightCount);
  SetEntryCount(left.Data, leftCount + 1 + rightCount);
  left.Site->Modified();
  FreePage(right, Words);
  const int32_t parentCount = EntryCount(parent.Data);
  MoveEntries(parent.Data, separator, parent.Data, separator + 1, parentCount - separator);
  SetEntryCount(parent.Data, parentCount - 1);
  parent.Site->Modified();
}

// The page of Level takes one entry from its sibling through the separator.
void TKdbBTree::Borrow(int32_t Level) {
  TSlot& parent = FPath[size_t(Level - 1)];
  TSlot& page = FPath[size_t(Level)];
  TSlot& sibling = FSiblings[size_t(Level)];
  const int32_t count = EntryCount(page.Data);
  const int32_t siblingCount = EntryCount(sibling.Data);
  uint8_t* work = FWork[2].data();
  if (!FRepairs[size_t(Level)].SiblingLeft) {
    ReadEntry(parent.Data, 1, work);
    TcvMemory::WriteInt32(work, 0, ChildAt(sibling.Data, 0));
    WriteEntry(page.Data, count + 1, work);
    std::memcpy(KeyAt(parent.Data, 1), KeyAt(sibling.Data, 1), size_t(FKeyLength));
    SetChildAt(sibling.Data, 0, ChildAt(sibling.Data, 1));
    MoveEntries(sibling.Data, 1, sibling.Data, 2, siblingCount - 1);
  } else {
    const int32_t separator = parent.Position;
    MoveEntries(page.Data, 2, page.Data, 1, count);
    ReadEntry(parent.Data, separator, work);
    TcvMemory::WriteInt32(work, 0, ChildAt(page.Data, 0));
    WriteEntry(page.Data, 1, work);
    SetChildAt(page.Data, 0, ChildAt(sibling.Data, siblingCount));
    std::memcpy(KeyAt(parent.Data, separator), KeyAt(sibling.Data, siblingCount), size_t(FKeyLength));
  }
  SetEntryCount(page.Data, count + 1);
  SetEntryCount(sibling.Data, siblingCount - 1);
  page.Site->Modified();
  sibling.Site->Modified();
  parent.Site->Modified();
}

// ---------------------------------------------------------------------------
// Walks

// Keys in the subtree of PageNo at Level.  Budget counts the pages a walk
// may still load; a damaged tree whose links meet again runs out of it.
int64_t TKdbBTree::SubtreeKeys(int32_t PageNo, int32_t Level, const THeaderWords& Words, int32_t& Budget) {
  if (--Budget < 0) StopBroken(5, "more pages in the tree than the page count");
  const uint8_t* page = LoadPathPage(Level, PageNo, Words);
  const int32_t count = EntryCount(page);
  int64_t keys = count;
  if (Level < Words.Depth)
    for (int32_t slot = 0; slot <= count; ++slot) keys += SubtreeKeys(ChildAt(page, slot), Level + 1, Words, Budget);
  return keys;
}

int32_t TKdbBTree::GetKeyPosition(const void* Key) {
  return RunKeyOperation(
      [&] {
        const THeaderWords words = ReadHeaderWords(true);
        if (words.PageCount == 0 || words.Depth == 0) return 0;
        if (words.PageCount > ExactPositionPages) {
          const uint8_t* root = LoadPathPage(1, 1, words);
          bool equal;
          const int32_t position = SearchPage(root, Key, equal);
          if (position == 0) return 1;
          const double estimate =
              std::nearbyint(double(words.PageCount) * 1.5 * FHalf * position / EntryCount(root)) + 1;
          return ClampToInt32(int64_t(std::min(estimate, double(INT32_MAX))));
        }
        const bool found = Locate(Key, words) == KdbBTreeDone;
        int32_t budget = words.PageCount;
        const int32_t level = FLevel;
        const int32_t entry = found ? FPath[size_t(level)].Position : std::max(FPath[size_t(level)].Position, 1);
        // Keys before the entry: those left of it in its page with their
        // subtrees, then those left of the path in every page above.
        int64_t before = entry - 1;
        for (int32_t slot = 0; level < words.Depth && slot < entry; ++slot)
          before += SubtreeKeys(ChildAt(FPath[size_t(level)].Data, slot), level + 1, words, budget);
        for (int32_t above = level - 1; above >= 1; --above) {
          const TSlot& slot = FPath[size_t(above)];
          before += slot.Position;
          for (int32_t child = 0; child < slot.Position; ++child)
            before += SubtreeKeys(ChildAt(slot.Data, child), above + 1, words, budget);
        }
        return ClampToInt32(before + 1);
      },
      0);
}

void TKdbBTree::WalkKeys(TKeyWalk& Walk, int32_t PageNo, int32_t Level, const THeaderWords& Words) {
  if (--Walk.Budget < 0) StopBroken(5, "more pages in the tree than the page count");
  TSlot& slot = Walk.Path[size_t(Level)];
  try {
    for (int32_t above = 1; above < Level; ++above)
      if (Walk.Path[size_t(above)].PageNo == PageNo) StopBroken(5, "a page below itself");
    LoadPage(slot, PageNo, Level, Words);
  } catch (const EBTreeStop& e) {
    Walk.Refused(PageNo, Level, e.Invariant, e.What);
    return;
  } catch (const EKdbPageManager&) {
    Walk.Refused(PageNo, Level, 1, "a page that cannot be read");
    return;
  }
  if (Walk.Visit) Walk.Visit(slot, Level);
  const uint8_t* page = slot.Data;
  const bool inner = Level < Words.Depth;
  const int32_t count = EntryCount(page);
  for (int32_t index = 1; index <= count; ++index) {
    if (inner) WalkKeys(Walk, ChildAt(page, index - 1), Level + 1, Words);
    const uint8_t* key = KeyAt(page, index);
    if (Walk.KeyCount > 0 && !Less(Walk.Previous.data(), key) && Walk.Errors++ == 0) Walk.FirstErrorPage = PageNo;
    std::memcpy(Walk.Previous.data(), key, size_t(FKeyLength));
    ++Walk.KeyCount;
  }
  if (inner) WalkKeys(Walk, ChildAt(page, count), Level + 1, Words);
}

void TKdbBTree::CheckKeyOrder(int32_t& KeyCount, int32_t& Errors) {
  TKeyWalk walk;
  walk.Refused = [this](int32_t, int32_t, int32_t, const char*) { FStatus = KdbBTreeStatusDamaged; };
  RunKeyOperation([&] {
    CheckPrecondition(bool(FCompare), "B-tree without key compare");
    const THeaderWords words = ReadHeaderWords(true);
    walk.Budget = words.PageCount;
    walk.Previous.assign(size_t(FKeyLength), 0);
    if (words.Depth > 0) WalkKeys(walk, 1, 1, words);
    return KdbBTreeDone;
  });
  KeyCount = walk.KeyCount;
  Errors = walk.Errors;
}

// ---------------------------------------------------------------------------
// Invariants

TKdbInvariantReport TKdbBTree::CheckInvariants() {
  TKdbInvariantReport report;
  if (!FHeader) return report;
  CheckPrecondition(bool(FCompare), "B-tree without key compare");
  // The compare may note equal values in Distinct: the check leaves it as
  // the owner last saw it.
  const uint8_t distinct = Distinct;
  try {
    THeaderLayout layout;
    if (!ReadLayout(layout) || layout != THeaderLayout{FPageSize, FKeyLength, FEntrySize, FHalf, FMaxEntries})
      ReportViolation(report, 1, "the header's layout is no longer the one read at open");
    const THeaderWords words = ReadHeaderWords(true);
    // How often each page was reached, in the tree or in the free list.
    std::vector<int32_t> uses(size_t(words.PageCount) + 1, 0);
    CheckTreePages(words, uses, report);
    CheckFreePages(words, uses, report);
  } catch (const EBTreeStop& e) {
    ReportViolation(report, e.Invariant, e.What);
  } catch (const EKdbPageManager& e) {
    ReportViolation(report, 1, std::string("a page cannot be read: ") + e.what());
  }
  Distinct = distinct;
  return report;
}

void TKdbBTree::CheckTreePages(const THeaderWords& Words, std::vector<int32_t>& Uses, TKdbInvariantReport& Report) {
  if (Words.Depth == 0) return;
  auto where = [](int32_t PageNo, int32_t Level) {
    return "page " + std::to_string(PageNo) + " at level " + std::to_string(Level) + ": ";
  };
  TKeyWalk walk;
  walk.Budget = Words.PageCount;
  walk.Previous.assign(size_t(FKeyLength), 0);
  walk.Refused = [&](int32_t PageNo, int32_t Level, int32_t Invariant, const char* What) {
    ReportViolation(Report, Invariant, where(PageNo, Level) + What);
    // Linked from the tree: not a page that is nowhere.
    if (PageNo >= 1 && PageNo <= Words.PageCount) ++Uses[size_t(PageNo)];
  };
  walk.Visit = [&](const TSlot& Page, int32_t Level) {
    if (Uses[size_t(Page.PageNo)]++ > 0) ReportViolation(Report, 5, where(Page.PageNo, Level) + "reached twice");
    const int32_t count = EntryCount(Page.Data);
    if (Level > 1 && count < FHalf)
      ReportViolation(Report, 4, where(Page.PageNo, Level) + std::to_string(count) + " entries, below half");
    if (Level == 1 && Words.Depth > 1 && count == 0) ReportViolation(Report, 4, "a root above leaves without keys");
    if (Level < Words.Depth) return;
    for (int32_t slot = 1; slot <= count; ++slot)
      if (ChildAt(Page.Data, slot) != 0)
        ReportViolation(Report, 2, where(Page.PageNo, Level) + "a leaf entry with a child link");
  };
  WalkKeys(walk, 1, 1, Words);
  if (walk.Errors > 0)
    ReportViolation(Report, 3,
                    "keys not after the key before them: " + std::to_string(walk.Errors) + ", the first in page " +
                        std::to_string(walk.FirstErrorPage));
}

void TKdbBTree::CheckFreePages(const THeaderWords& Words, std::vector<int32_t>& Uses, TKdbInvariantReport& Report) {
  auto page = [](const char* What, int32_t PageNo) { return What + std::to_string(PageNo); };
  std::unique_ptr<TKdbStoragePageSite> site = FStorage->CreateSite();
  // From level 3 on the free list, walked until it ends or comes back.
  for (int32_t pageNo = Words.FreeHead; pageNo != 0;) {
    if (Uses[size_t(pageNo)]++ > 0) {
      ReportViolation(Report, 5, page("free page ", pageNo) + " is in the tree or reached twice in the free list");
      break;
    }
    site->SetPage(pageNo);
    const int32_t link = FreeLink(site->GetData());
    if (EntryCount(site->GetData()) != 0) ReportViolation(Report, 5, page("free page ", pageNo) + " holds entries");
    if (link > 0 || link < -Words.PageCount) {
      ReportViolation(Report, 5, page("free page ", pageNo) + " links to " + std::to_string(link));
      break;
    }
    pageNo = -link;
  }
  for (int32_t pageNo = 1; pageNo <= Words.PageCount; ++pageNo) {
    if (Uses[size_t(pageNo)] > 0) continue;
    if (FTableLevel >= 3) {
      ReportViolation(Report, 5, page("page ", pageNo) + " is neither in the tree nor in the free list");
      continue;
    }
    // Below level 3 the pages outside the tree stay marked free.
    site->SetPage(pageNo);
    if (EntryCount(site->GetData()) != 0 || FreeLink(site->GetData()) != 0)
      ReportViolation(Report, 5, page("page ", pageNo) + " is neither in the tree nor marked free");
  }
}
