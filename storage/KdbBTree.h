// The B-tree of fixed-length keys under index and full-text index files.
//
// A TKdbBTree keeps keys sorted in one paged file reached through a client
// storage of the page manager, which it owns.  It knows nothing of what a
// key means: the owner supplies the order (TKdbKeyCompare) and reads and
// writes its own values in the owner's area of the header page.  The file
// format depends on the owning table's level (1 to 5), which the owner sets
// before creating or opening the file.  The essay on the format, the
// invariants and how changes keep them opens KdbBTree.cpp.
//
// Key operations answer 0 (done, found), 1 (not found, nothing there, an
// equal key is stored) or 2 (error); GetStatus then tells which error:
// 1 a range outside the owner's area, 2 a page or the header is damaged or
// could not be read (also a missing file), 3 the file could not be created
// or written (or is open read-only), 98 the geometry asked for cannot be
// built, 171 the tree holds as many pages as its level allows.  Owners turn
// a status into an engine error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbErrorCodes.h"
#include "storage/ClientStorage.h"
#include "storage/InvariantReport.h"
#include "storage/StoragePageSite.h"

class TKdbEncryption;
class TKdbKeyLayout;

// True when KeyA sorts before KeyB.  Two keys neither of which sorts before
// the other are equal.  Distinct is the tree's byte, handed over untouched
// so the owner can note that two keys held equal values; Context is the
// owner's, given with SetCompare.
using TKdbKeyCompare = std::function<bool(const void* KeyA, const void* KeyB, uint8_t& Distinct, void* Context)>;

// Results of the key operations.
constexpr int32_t KdbBTreeDone = 0;
constexpr int32_t KdbBTreeNotFound = 1;
constexpr int32_t KdbBTreeError = 2;

// Statuses besides 0; all but the position are engine message numbers,
// which the index file returns negated.
constexpr int32_t KdbBTreeStatusPosition = 1;
constexpr int32_t KdbBTreeStatusDamaged = KdbErrorReadFile;
constexpr int32_t KdbBTreeStatusWrite = KdbErrorWriteFile;
constexpr int32_t KdbBTreeStatusDefinition = KdbErrorFaultyIndexDef;
constexpr int32_t KdbBTreeStatusFull = KdbErrorCapacity;

// The deepest tree the path can hold.
constexpr int32_t KdbBTreeMaxDepth = 30;
// The first four header bytes from table level 4 on.
constexpr int32_t KdbBTreeSignature = 0x00E537AF;

class TKdbBTree : public TObject {
public:
  // Takes the client storage; nothing open, status 0.
  explicit TKdbBTree(std::unique_ptr<TKdbClientStorage> Storage);
  // Closes without flushing and frees the client storage.
  ~TKdbBTree() override;
  TKdbBTree(const TKdbBTree&) = delete;
  TKdbBTree& operator=(const TKdbBTree&) = delete;

  // The owning table's level, 1 to 5; set before CreateFile or OpenFile.
  void SetTableLevel(int16_t Level) { FTableLevel = Level; }
  int16_t GetTableLevel() const { return FTableLevel; }
  // The last error; every key operation resets it when it starts.
  int32_t GetStatus() const { return FStatus; }
  TKdbClientStorage& GetStorage() const { return *FStorage; }

  // Handed to the compare by reference; the tree itself never reads or
  // writes it.
  uint8_t Distinct = 0;

  // The page size for a new file of this level: from 4096, doubled until a
  // page holds at least 39 entries or the level allows no larger page.
  // ExpectedKeys plays no part.
  int32_t PageSizeForKey(int32_t KeyLength, int32_t ExpectedKeys) const;

  // Creates and formats the file with an empty tree; the owner's area is
  // zeroed.  Returns the status: 0, 98 (page size, key length, owner's area
  // or level unusable) or 3 (the file could not be made).  Encryption is
  // recorded only: tree pages are written as they are.
  int32_t CreateFile(const std::u16string& FileName, int32_t PageSize, int32_t KeyLength, int32_t OwnerAreaSize,
                     TKdbEncryption* Encryption);
  // The same over an existing file without emptying it first: the new
  // header takes the place of its first page, and the file is cut behind
  // it at the next flush.  Until then the old first page stays, so an
  // owner whose header holds what the file is for never leaves a file
  // without it.  A missing file is created.
  int32_t RecreateFile(const std::u16string& FileName, int32_t PageSize, int32_t KeyLength, int32_t OwnerAreaSize,
                       TKdbEncryption* Encryption);
  // Opens an existing file and checks its header against the level and the
  // page size; 0, or minus the status (-KdbErrorReadFile: missing, unreadable
  // or damaged) with the tree closed again.
  int32_t OpenFile(const std::u16string& FileName, bool ReadOnly, bool Exclusive);
  // Opens the file read-only for its owner's area alone: the layout of the
  // header is checked, its depth, page count and free-list head are not,
  // and no key operation may follow (the owner closes it again).  0 or
  // minus the status, as OpenFile.  For an owner that recreates a tree it
  // cannot read from what the header still tells.
  int32_t OpenHeader(const std::u16string& FileName);
  // Releases every page and closes the file without flushing; returns the
  // status (0).
  int32_t Close();
  bool IsOpen() const { return FStorage->IsOpen(); }
  // Fits the file to page count + 1 pages (unless the status shows an
  // earlier error) and writes every changed page; nothing for a read-only
  // file.  Returns the status: 3 when writing failed.
  int32_t Flush();
  // Empties the tree; its pages leave the file at the next Flush.  Returns
  // the status.
  int32_t Clear();

  void SetCompare(void* Context, TKdbKeyCompare Compare);

  // 0 inserted, 1 an equal key is stored (nothing changes), 2 error.  A
  // failed insert leaves the tree as it was; a file opened read-only
  // refuses changes with status 3 (also Delete, Clear and WriteUserArea).
  int32_t Insert(const void* Key);
  // 0 deleted, 1 not stored, 2 error.  A failed delete leaves the tree as
  // it was.
  int32_t Delete(const void* Key);
  // Overwrites the stored key OldKey in its leaf with NewKey when NewKey
  // sorts in its place, between the keys beside it: as a Delete and an
  // Insert, without moving an entry.  0 replaced, 1 OldKey not stored or
  // NewKey not for its place (or OldKey lies in an inner page), nothing
  // changed; 2 error.
  int32_t Replace(const void* OldKey, const void* NewKey);
  // Key := the smallest stored key not less than Key (the stored bytes,
  // which may differ in what the compare ignores); 1 when there is none.
  int32_t FindKey(void* Key);
  // Key := the smallest / greatest key; 1 when the tree holds none, 2 when
  // it is empty (depth 0) or damaged.
  int32_t FirstKey(void* Key);
  int32_t LastKey(void* Key);
  // Key := the key after / before the stored key Key; 1 when there is none
  // or Key is not stored.
  int32_t NextKey(void* Key);
  int32_t PriorKey(void* Key);
  // The ordinal of Key among the stored keys, counted exactly up to 1000
  // pages and estimated from the root above; 0 for an empty tree or on an
  // error.
  int32_t GetKeyPosition(const void* Key);
  // Walks every key in order, counting them and the neighbouring pairs not
  // strictly ascending.  A status other than 0 afterwards means the tree is
  // damaged.
  void CheckKeyOrder(int32_t& KeyCount, int32_t& Errors);
  // A line "I<n>: what" per invariant (KdbBTree.cpp) the file breaks; empty when it keeps all or is closed.
  // Reads every page once through the cache, linear in the file; changes
  // neither the tree nor the path, the last key handed out, the status or
  // Distinct.  Needs the compare.  For tests.
  TKdbInvariantReport CheckInvariants();

  // Header values as stored; 0 while closed.
  int32_t GetDepth();
  // GetDepth for the key operation that follows at once (FindKey, FirstKey,
  // LastKey, NextKey, PriorKey, Delete, Replace), which then takes the
  // header words read here instead of reading them again.  Any other call
  // in between must DropKeptWords first; a write of the header words, a
  // reload or refresh and Close drop them too.
  int32_t DepthForKeyOperation();
  void DropKeptWords() { FWordsKept = false; }
  int32_t GetPageCount();
  int32_t GetFreePage();
  // How many keys the format can address.
  int32_t GetCapacity() const;
  int64_t GetFileSize() const;
  int32_t GetPageSize() const { return FPageSize; }
  int32_t GetKeyLength() const { return FKeyLength; }
  // The fewest entries a page other than the root keeps, and the most any
  // page holds.
  int32_t GetHalf() const { return FHalf; }
  int32_t GetMaxEntries() const { return FMaxEntries; }

  // Count bytes of the owner's area at Offset (from the area's start).
  // False, with status 1, for a range outside the header page's room for
  // the area; false with status 2 while closed.
  bool ReadUserArea(int32_t Offset, void* Buffer, int32_t Count);
  bool WriteUserArea(int32_t Offset, const void* Buffer, int32_t Count);

  // Forwarded to the client storage: drop changed pages not yet written /
  // re-read every page and take the length from the file / close and reopen
  // the file.  Return the status: 2 when the storage refused.
  int32_t Reload();
  int32_t Refresh();
  int32_t ReopenFile();

private:
  // CreateFile, or RecreateFile when InPlace.
  int32_t Create(const std::u16string& FileName, int32_t PageSize, int32_t KeyLength, int32_t OwnerAreaSize,
                 TKdbEncryption* Encryption, bool InPlace);
  // Depth, page count and free-list head as the header page holds them.
  struct THeaderWords {
    int32_t Depth = 0;
    int32_t PageCount = 0;
    int32_t FreeHead = 0;
    bool operator==(const THeaderWords&) const = default;
  };
  // The layout fields of the header page as stored.
  struct THeaderLayout {
    int64_t PageSize = 0;
    int32_t KeyLength = 0;
    int32_t EntrySize = 0;
    int32_t Half = 0;
    int32_t Maximum = 0;
    bool operator==(const THeaderLayout&) const = default;
  };
  // One page site with the page it stands on.  Position is the entry found
  // there by the last search: the child slot taken (0 = leftmost child).
  struct TSlot {
    std::unique_ptr<TKdbStoragePageSite> Site;
    int32_t PageNo = 0;
    int32_t Position = 0;
    uint8_t* Data = nullptr;
  };
  // A page an insert will take: from the free list (with the list's next
  // head) or from the end of the tree.
  struct TNewPage {
    TSlot Slot;
    bool FromFreeList = false;
    int32_t NextFree = 0;
  };
  // How the underflow of one level is repaired.
  struct TRepair {
    bool Merge = false;
    bool SiblingLeft = false;
  };

  bool Wide() const { return FTableLevel >= 4; }
  int32_t PageLimit() const;
  int32_t LargestPageSize() const;
  int32_t UserAreaOffset() const;
  int32_t UserAreaEnd() const;
  void SetLayout();
  void AllocateWorkEntries();
  void ReleasePages();

  // Runs a key operation: status 0 first; a stop or a page-manager error
  // gives its status and ErrorResult.
  template <class TOperation>
  int32_t RunKeyOperation(TOperation&& Operation, int32_t ErrorResult = KdbBTreeError);
  // With CheckWords the depth, page count and free-list head must describe
  // a tree that the file holds whole.
  void ReadHeader(bool CheckWords);
  // False when a wide header's signature or level is not this tree's.
  bool ReadLayout(THeaderLayout& Layout) const;
  int32_t Open(const std::u16string& FileName, bool ReadOnly, bool Exclusive, bool CheckWords);
  void WriteHeader();
  // Depth, page count and free-list head; with Check, stops with status 2
  // when they cannot describe a tree of this file.
  THeaderWords ReadHeaderWords(bool Check);
  // Stops with status 1 for words that describe no tree of this file.
  void CheckHeaderWords(const THeaderWords& Words);
  // A key operation's header words: those DepthForKeyOperation kept,
  // checked as ReadHeaderWords(true) checks them, else read now.
  THeaderWords OperationWords();
  THeaderWords StoredWords();
  // Runs Access on Count bytes of the owner's area at Offset once the range
  // and the file allow it; false with the status otherwise.
  template <class TAccess>
  bool AccessUserArea(int32_t Offset, int32_t Count, bool Write, TAccess&& Access);
  int32_t ForwardToStorage(void (TKdbClientStorage::*Operation)());
  void WriteHeaderWords(const THeaderWords& Words);
  // True when the cache can address page PageNo of this file.
  bool CanAddress(int32_t PageNo) const;
  // Stops with status 3 when the file is open for reading only.
  void RequireWritable() const;

  // Page layout.
  int32_t EntryCount(const uint8_t* Page) const;
  void SetEntryCount(uint8_t* Page, int32_t Count) const;
  int32_t ChildAt(const uint8_t* Page, int32_t Slot) const;
  void SetChildAt(uint8_t* Page, int32_t Slot, int32_t Child) const;
  int32_t EntryOffset(int32_t Index) const;
  const uint8_t* KeyAt(const uint8_t* Page, int32_t Index) const;
  uint8_t* KeyAt(uint8_t* Page, int32_t Index) const;
  void ReadEntry(const uint8_t* Page, int32_t Index, uint8_t* Work) const;
  void WriteEntry(uint8_t* Page, int32_t Index, const uint8_t* Work) const;
  void MoveEntries(uint8_t* Dest, int32_t DestIndex, const uint8_t* Source, int32_t SourceIndex,
                   int32_t Count) const;
  // The leftmost-child word of a free page: minus the next free page.
  int32_t FreeLink(const uint8_t* Page) const;
  void FreePage(TSlot& Slot, THeaderWords& Words);

  bool Less(const void* KeyA, const void* KeyB);
  int32_t SearchPage(const uint8_t* Page, const void* Key, bool& Equal);
  // The binary search of SearchPage over the Count keys of Page.
  int32_t SearchKeys(const uint8_t* Page, int32_t Count, const void* Key, bool& Equal);
  // SearchKeys' steps with the order IsLess(A, B).
  template <class TLess>
  int32_t SearchKeysBy(TLess&& IsLess, const uint8_t* Page, int32_t Count, const uint8_t* Key, bool& Equal) const;
  uint8_t* LoadPage(TSlot& Slot, int32_t PageNo, int32_t Level, const THeaderWords& Words);
  uint8_t* LoadPathPage(int32_t Level, int32_t PageNo, const THeaderWords& Words);
  bool OnPath(int32_t PageNo, int32_t Depth) const;
  int32_t Locate(const void* Key, const THeaderWords& Words);
  // True when the path the last Locate left (not found, at the leaf) is the
  // one Locate would find for Key: each page is still the child its
  // parent's slot names and passes the load checks, and Key sorts strictly
  // between the keys beside each slot.  An insert then needs no search of
  // its own.
  bool PathTakes(const void* Key, const THeaderWords& Words);
  // True when the path holds Key as the last key handed out (the cursor)
  // or as the key beside it in its leaf: each page is still the child its
  // parent's slot names and passes the load checks, Key sorts strictly
  // between the keys beside each slot above the leaf, and the leaf holds
  // Key's bytes at the cursor's position or next to it.  The path then is
  // the one Locate would find, and FLevel the leaf's.
  bool PathHolds(const void* Key, const THeaderWords& Words);
  // The walk both make: every level of the path checked again, the leaf
  // for the gap at its slot or, with LeafEntry >= 0, for Key at that entry.
  bool RetracePath(const void* Key, const THeaderWords& Words, int32_t LeafEntry);
  // True when the leaf the path ends in holds Key's bytes at its slot's
  // Position or beside it, and the path above is the one Locate would take
  // to it (RetracePath); FLevel is then the leaf's.
  bool LeafHolds(const void* Key, const THeaderWords& Words);
  // Swaps levels 1 to Depth of the path with those of the path the last
  // Replace left.
  void SwapReplacePath(int32_t Depth);
  uint8_t* DescendFirst(int32_t PageNo, int32_t Level, const THeaderWords& Words);
  uint8_t* DescendLast(int32_t PageNo, int32_t Level, const THeaderWords& Words);
  const uint8_t* FirstKeyFrom(int32_t PageNo, int32_t Level, const THeaderWords& Words);
  const uint8_t* LastKeyFrom(int32_t PageNo, int32_t Level, const THeaderWords& Words);
  const uint8_t* ClimbNext(int32_t Level) const;
  const uint8_t* ClimbPrior(int32_t Level) const;
  int32_t CopyKey(const uint8_t* Found, void* Key) const;
  int32_t StepKey(void* Key, bool Forward);
  // Every change to the tree or to what the cache holds of it makes the
  // place of the last key handed out unusable.
  void Changed() { ++FChanges; }
  // Notes that the key handed out now lies at Position of leaf PageNo.
  void KeepCursor(int32_t PageNo, int32_t Position, const uint8_t* Found);
  // The neighbour of Key in the leaf of the last key handed out, when Key
  // is that key, the tree has not changed since and the leaf still holds
  // it there; nil when the step needs a search from the root.
  const uint8_t* StepInLeaf(const void* Key, bool Forward, const THeaderWords& Words);

  int32_t InsertFirst(THeaderWords& Words);
  void ReservePages(int32_t Count, const THeaderWords& Words);
  TSlot& TakePage(int32_t Index, THeaderWords& Words);
  void SplitPage(uint8_t* Page, int32_t Position, TSlot& NewPage);
  int32_t PlanRepair(int32_t LeafCount, const THeaderWords& Words);
  void Repair(int32_t TopLevel, THeaderWords& Words);
  void Merge(int32_t Level, THeaderWords& Words);
  void Borrow(int32_t Level);

  int64_t SubtreeKeys(int32_t PageNo, int32_t Level, const THeaderWords& Words, int32_t& Budget);
  // A walk over the tree in key order behind CheckKeyOrder and
  // CheckInvariants, on page sites of its own: the path, the last key handed
  // out and the status stay as they are.
  struct TKeyWalk {
    std::array<TSlot, KdbBTreeMaxDepth + 1> Path;
    // Pages it may still load; a damaged tree whose links meet again runs
    // out of them.
    int32_t Budget = 0;
    int32_t KeyCount = 0;
    // Neighbouring keys not strictly ascending, and the page of the first.
    int32_t Errors = 0;
    int32_t FirstErrorPage = 0;
    std::vector<uint8_t> Previous;
    // Each page walked; and each refused by the load checks, with the
    // invariant it breaks (its subtree is skipped).
    std::function<void(const TSlot& Page, int32_t Level)> Visit;
    std::function<void(int32_t PageNo, int32_t Level, int32_t Invariant, const char* What)> Refused;
  };
  void WalkKeys(TKeyWalk& Walk, int32_t PageNo, int32_t Level, const THeaderWords& Words);
  // The tree's pages for CheckInvariants (Uses counts the visits of each)
  // and then the free ones.
  void CheckTreePages(const THeaderWords& Words, std::vector<int32_t>& Uses, TKdbInvariantReport& Report);
  void CheckFreePages(const THeaderWords& Words, std::vector<int32_t>& Uses, TKdbInvariantReport& Report);

  std::unique_ptr<TKdbClientStorage> FStorage;
  int16_t FTableLevel = 0;
  int32_t FStatus = 0;
  // Header positions of depth, page count and free-list head.
  int32_t FDepthPos = 0;
  int32_t FPageCountPos = 0;
  int32_t FFreeListPos = 0;
  int32_t FPageSize = 0;
  int32_t FKeyLength = 0;
  int32_t FEntrySize = 0;
  int32_t FHalf = 0;
  int32_t FMaxEntries = 0;
  int32_t FOwnerAreaSize = 0;
  // Where the entry count and entry 1 lie in a page, and the width of a
  // child pointer.
  int32_t FCountPos = 2;
  int32_t FFirstEntryPos = 4;
  int32_t FChildWidth = 2;
  TKdbEncryption* FEncryption = nullptr;
  TKdbKeyCompare FCompare;
  void* FCompareContext = nullptr;
  // The layout of a relation's key order (TKdbRelationKeyOrder), called
  // directly instead of through FCompare; null for other orders.
  const TKdbKeyLayout* FLayout = nullptr;
  // Entries widened to an int32 child pointer followed by the key.
  std::array<std::vector<uint8_t>, 3> FWork;
  std::unique_ptr<TKdbStoragePageSite> FHeader;
  // The header words DepthForKeyOperation read, while FWordsKept.
  THeaderWords FKeptWords;
  bool FWordsKept = false;
  // The root-to-leaf path, slot n holding level n (slot 0 unused), and the
  // level where the last Locate stopped.
  std::array<TSlot, KdbBTreeMaxDepth + 1> FPath;
  int32_t FLevel = 0;
  // The path is the one a Locate left at a leaf, as of change FLocatedAt;
  // every other load of a path page clears it.
  bool FLocated = false;
  uint64_t FLocatedAt = 0;
  // The last page search ended after the page's last key: keys that come
  // in ascending order (record numbers, counters) are looked for at the
  // end of each page first.
  bool FSearchEndFirst = false;
  // The path the last Replace left, kept apart from the others' path: a
  // table moves its last record into a deleted one's place, and records
  // moved one delete after another were mostly stored one after another,
  // so their keys often lie in the leaf the last replace changed.
  std::array<TSlot, KdbBTreeMaxDepth + 1> FReplacePath;
  // The sibling of each level an underflow repair uses, and its plan.
  std::array<TSlot, KdbBTreeMaxDepth + 1> FSiblings;
  std::array<TRepair, KdbBTreeMaxDepth + 1> FRepairs;
  // The pages an insert takes, in the order it takes them.
  std::array<TNewPage, KdbBTreeMaxDepth + 1> FNewPages;
  // Counts the changes to the tree and to its cached pages (inserts,
  // deletes, clearing, refreshing, opening, closing).
  uint64_t FChanges = 0;
  // The last flush fitted the file to the tree and wrote every change, as
  // of change FFlushedAt.
  bool FFlushed = false;
  uint64_t FFlushedAt = 0;
  // Where the last key handed out lies in a leaf, as of change FChanges;
  // NextKey and PriorKey of that key step from there.
  struct TCursor {
    uint64_t Changes = 0;
    bool Valid = false;
    int32_t PageNo = 0;
    int32_t Position = 0;
    std::vector<uint8_t> Key;
  };
  TCursor FCursor;
};
