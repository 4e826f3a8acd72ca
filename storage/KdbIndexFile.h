// Index files: one index of a table.  A B-tree file (KdbBTree.h) whose keys
// are an int32 record number followed by the values of the indexed fields
// (KdbKeys.h), with the index definition, the key count and the
// keys-distinct flag kept in the owner's area of the tree's header page.
//
// The table makes one TKdbIndexFile per index slot on a client storage of
// its own, sets the table level, names, flags, lock and report callbacks,
// the key order (RelationKeyCompare) and the definition, and then creates
// the file or lets the first key operation open it.
//
// Owner's area, table levels 1 to 3 (57 bytes from header offset 14):
//    0  50 bytes  definition entries 1 to 10; an expression's text (a
//                 length byte and the characters) from byte 10
//   50  byte      keys distinct (1: no two keys ever held equal values)
//   51  int32     key count
//   55  uint16    key length
// A unique index marks itself with entry 10 reading column 0, size 0,
// type 0xFF.  So an index has at most 10 fields (9 when unique) and an
// expression at most 39 characters (34 when unique); longer definitions
// are refused when they are set.
//
// Owner's area, table levels 4 and 5 (from header offset 30):
//    0  int32   key count
//    4  byte    keys distinct
//    5  byte    expression flag
//    6  byte    unique flag
//    7  int16   field count (1 for an expression)
//    9          plain index: field count x 5 bytes of definition entries;
//               expression: key type (byte), key size (int16), text length
//               n (uint16) and n UTF-16 units
//  end  uint16  key length
//
// Every value read from a header is checked against the others, the
// tree's key length and the page; a header that does not add up makes the
// index defective (95).  Index pages are never encrypted.
//
// Key operations return 0 (done), 1 (not found, end of the index, an empty
// index, or an equal key already stored by an insert), -1 (the index is not
// open and could not be opened), the begin-access callback's refusal
// unchanged, or minus the B-tree status after a tree error, which is
// reported with the index name as 91 (reads) or 90 (inserts and deletes).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "foundation/KdbError.h"
#include "foundation/KdbServices.h"
#include "storage/KdbBTree.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbKeys.h"

class TKdbEncryption;

// The owner's area of an index below table level 4.
constexpr int32_t KdbOldIndexAreaSize = 57;
// The work key buffers of an index file.
constexpr int32_t KdbIndexKeyBuffers = 5;
// GetFieldType of a field that is not there.
constexpr uint8_t KdbNoFieldType = 157;

// The table's read (Write false) or write lock around one operation: 0
// granted, anything else refused and returned by the operation.
using TKdbIndexBeginAccess = std::function<TKdbResult(bool Write)>;
using TKdbIndexEndAccess = std::function<void(bool Write)>;
// Reports engine error Code with the index name.
using TKdbIndexReportError = std::function<void(int32_t Code, const std::string& Name)>;
// Asked for each key a walk of several steps reached: whether to step on.
using TKdbKeyTaker = std::function<bool(std::span<const uint8_t> Key)>;

class TKdbIndexFile : public TObject {
public:
  // Makes the owned B-tree on Storage.  Nothing open.
  explicit TKdbIndexFile(std::unique_ptr<TKdbClientStorage> Storage);
  // Closes without flushing.
  ~TKdbIndexFile() override;
  TKdbIndexFile(const TKdbIndexFile&) = delete;
  TKdbIndexFile& operator=(const TKdbIndexFile&) = delete;

  // --- Set by the table before CreateFile or Open ---------------------------
  void SetIndexName(std::string Name) { FIndexName = std::move(Name); }
  const std::string& GetIndexName() const { return FIndexName; }
  void SetFileName(std::u16string FileName) { FFileName = std::move(FileName); }
  const std::u16string& GetFileName() const { return FFileName; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool IsReadOnly() const { return FReadOnly; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool IsExclusive() const { return FExclusive; }
  // The table's encryption: handed to the tree, never applied to pages.
  void SetEncryption(TKdbEncryption* Encryption) { FEncryption = Encryption; }
  // The key order; the tree calls it with the definition as context.
  void SetCompare(TKdbKeyCompare Compare) { FCompare = std::move(Compare); }
  // Without them operations take no lock and report nothing.
  TKdbIndexBeginAccess OnBeginAccess;
  TKdbIndexEndAccess OnEndAccess;
  TKdbIndexReportError OnReportError;

  // The kind of the index name: 1 user, 2 temporary, 3 and 4 system.
  void SetKind(uint8_t Kind) { FKind = Kind; }
  uint8_t GetKind() const { return FKind; }
  bool IsSystemIndex() const { return FKind == 3 || FKind == 4; }
  void SetTableLevel(int16_t Level) { FTree->SetTableLevel(Level); }
  int16_t GetTableLevel() const { return FTree->GetTableLevel(); }

  // Marks the index unique (SetPrimary: the primary key's, which is unique
  // too).  -KdbErrorTooManyKeyFields or -KdbErrorExpressionTooLong when,
  // below level 4, the definition leaves no room for the unique marker
  // (SetDefinition); the flags stay as they were.
  TKdbResult SetUnique();
  TKdbResult SetPrimary();
  bool IsUnique() const { return FUnique || FPrimary; }
  bool IsPrimary() const { return FPrimary; }

  // Takes a copy of Definition with its key length, field count and
  // expression text.  Below level 4 a definition the header cannot hold is
  // refused and the old one kept: -KdbErrorTooManyKeyFields for more than
  // 10 fields (9 when unique), -KdbErrorExpressionTooLong for an expression
  // over 39 characters (34 when unique).
  TKdbResult SetDefinition(const TKdbIndexDef& Definition);
  // The same from a key-part list of 10 entries.
  TKdbResult SetShortDefinition(const TKdbKeyPartList& List);
  const TKdbIndexDef& GetDefinition() const { return FDefinition; }
  int32_t GetKeyLength() const { return FKeyLength; }
  int32_t GetFieldCount() const { return FFieldCount; }
  const std::u16string& GetExpressionText() const { return FExpressionText; }

  // --- Files -----------------------------------------------------------------
  // Creates the file for the definition with PageSize (from the tree's
  // PageSizeForKey), empty, keys distinct, and opens it.  0, or minus the
  // tree's status (-KdbErrorFaultyIndexDef page size or key length
  // unusable, -KdbErrorWriteFile not made); -KdbErrorTooManyKeyFields or
  // -KdbErrorExpressionTooLong for a definition the level's header cannot
  // hold, -KdbErrorFaultyIndexDef for one without fields.  InPlace: an
  // existing file is not emptied first (the tree's RecreateFile), so its
  // old header, and the definition in it, stays until the new one is
  // written.
  TKdbResult CreateFile(int32_t PageSize, bool InPlace = false);
  // Opens the file under the read lock and reads its header.  0 (also when
  // it is open already); -KdbErrorReadFile when the tree cannot be opened;
  // -KdbErrorIndexDefective (reported) when the header is defective; a
  // refused lock's result.  A failure sets
  // the open-failed flag, success clears it.
  TKdbResult Open();
  // Takes the definition and the unique flag from the header of a file
  // whose tree cannot be read, so the index can be made anew; true when the
  // header holds a sound one.  Nothing else is read; the file stays closed.
  bool ReadDefinitionOnly();
  // Frees the key buffers and closes without flushing; 0 or minus the
  // tree's status (reported as KdbErrorCloseFile with the index name).
  TKdbResult Close();
  bool IsOpen() const { return FOpen; }
  // Set when the index could not be opened; the relation also sets it for
  // an index it cannot use or rebuild.
  bool OpenFailed() const { return FOpenFailed; }
  void SetOpenFailed(bool Value) { FOpenFailed = Value; }
  // Writes the held header values (ReleaseHeader) and the changed pages
  // unless read-only; 0 or minus the tree's status.
  TKdbResult Flush();
  // Empties the index: keys distinct 1, key count 0.  0 or minus the
  // tree's status.
  TKdbResult Clear();
  // The tree's Reload, Refresh and ReopenFile; 0 or minus its status.
  // Reload drops the held header values with the changes it discards; the
  // others write them into the header first.
  TKdbResult Reload();
  TKdbResult Refresh();
  TKdbResult ReopenFile();
  TKdbBTree& Tree() const { return *FTree; }

  // --- Keys ------------------------------------------------------------------
  // Keys are buffers of at least the key length; a shorter one is
  // EcvPreconditionFailed.  Reads and InsertKey take the read lock,
  // InsertKeyLocked and DeleteKey the write lock.
  // Three-way answers, unlike other results: KdbBTreeDone (0) or
  // KdbBTreeNotFound (1) as the tree gives them; failures negative: -1 while
  // the file cannot be opened, a refused lock's result, else minus the
  // tree's status (reported as KdbErrorIndexRead or KdbErrorIndexWrite).
  TKdbResult FirstKey(std::span<uint8_t> Key);
  TKdbResult LastKey(std::span<uint8_t> Key);
  TKdbResult NextKey(std::span<uint8_t> Key);
  TKdbResult PriorKey(std::span<uint8_t> Key);
  // NextKey again and again under one access while Take accepts the key
  // reached; Key ends on the last key reached.  The last step's answer: 0
  // when Take refused a key, 1 at the end of the index, or a failure.
  TKdbResult NextKeys(std::span<uint8_t> Key, const TKdbKeyTaker& Take);
  // Key := the first stored key not sorting before it.
  TKdbResult FindKey(std::span<uint8_t> Key);
  TKdbResult InsertKey(std::span<const uint8_t> Key);
  TKdbResult InsertKeyLocked(std::span<const uint8_t> Key);
  TKdbResult DeleteKey(std::span<const uint8_t> Key);
  // The tree's Replace under the write lock: 0 when NewKey took OldKey's
  // place, 1 when nothing changed (the caller deletes and inserts).
  TKdbResult ReplaceKey(std::span<const uint8_t> OldKey, std::span<const uint8_t> NewKey);
  // Work key buffer N (0 to 4) of the key length, zeroed when first used.
  TKdbIndexKey& GetKeyBuffer(int32_t N);

  // --- Header values ---------------------------------------------------------
  // Key changes hold the key count and the keys-distinct flag: the first
  // change reads them from the header and they are written back there only
  // by ReleaseHeader, which Flush, Close, Refresh and ReopenFile call.  The
  // table flushes its indexes before it gives its write lock up, so no
  // other program can look at the header while they are held.  False when
  // they could not be written (the tree's status tells why); they stay
  // held.
  bool ReleaseHeader();
  // Read from the header page, or the held value; 0 while closed.
  int32_t GetKeyCount();
  // True unless two keys ever held equal values since the index was made
  // or cleared; also while closed.
  bool GetKeysDistinct();
  // The bytes of the owner's area this definition needs at the level.
  int32_t GetUserAreaSize() const;
  bool IsExpressionIndex() const;
  // Of field N (1 to 256) while open: ascending; its size, -1 otherwise;
  // its type, 157 otherwise.
  bool IsAscendingField(int32_t N) const;
  int32_t GetFieldSize(int32_t N) const;
  int32_t GetFieldType(int32_t N) const;

private:
  enum class TKeyOperation { First, Last, Next, Prior, Find, Insert, InsertLocked, Delete, Replace };

  bool Wide() const { return GetTableLevel() >= 4; }
  // 0, or -KdbErrorTooManyKeyFields / -KdbErrorExpressionTooLong when the
  // level's header cannot hold Definition for an index whose unique flag
  // is Unique.
  TKdbResult CheckFits(const TKdbIndexDef& Definition, bool Unique) const;
  void TakeDefinition(const TKdbIndexDef& Definition);
  void SetHeaderPositions();
  bool WriteHeader();
  bool WriteOldHeader();
  bool WriteNewHeader();
  // Reads and checks the header into the definition; false when it is
  // defective.
  bool ReadHeader();
  bool ReadOldHeader();
  bool ReadNewHeader();
  bool SetKeysDistinct(uint8_t Value);
  bool SetKeyCount(int32_t Value);
  // Reads the key count and keys-distinct flag into the held values unless
  // they are held; false when the header cannot be read.
  bool HoldHeader();
  // The common course of a key operation on Key of KeySize bytes (and, for
  // Replace, NewKey of as many).
  // A step that Take accepts is taken again (Next only).
  TKdbResult RunKeyOperation(TKeyOperation Operation, void* Key, size_t KeySize, const void* NewKey = nullptr,
                             const TKdbKeyTaker* Take = nullptr);
  int32_t RunTreeOperation(TKeyOperation Operation, void* Key, const void* NewKey);
  // Reports Code with the index name through OnReportError.
  void Report(int32_t Code);
  // Report, then -Code.
  TKdbResult Fail(int32_t Code);

  std::unique_ptr<TKdbBTree> FTree;
  uint8_t FKind = 1;
  TKdbIndexDef FDefinition{};
  bool FUnique = false;
  bool FPrimary = false;
  int32_t FKeyLength = KdbKeyRecNoSize;
  bool FExpression = false;
  int32_t FFieldCount = 0;
  std::u16string FExpressionText;
  std::array<TKdbIndexKey, KdbIndexKeyBuffers> FKeyBuffers;
  // Where keys distinct and the key count lie in the owner's area.
  int32_t FDistinctPos = 0;
  int32_t FCountPos = 0;
  // The held header values and those the header holds (HoldHeader).
  bool FHeaderHeld = false;
  int32_t FHeldCount = 0;
  uint8_t FHeldDistinct = 1;
  int32_t FStoredCount = 0;
  uint8_t FStoredDistinct = 1;
  std::string FIndexName;
  std::u16string FFileName;
  bool FReadOnly = false;
  bool FExclusive = false;
  TKdbKeyCompare FCompare;
  TKdbEncryption* FEncryption = nullptr;
  bool FOpen = false;
  bool FOpenFailed = false;
};

// The column of field N (1-based) of the index's definition, descending
// bit masked off; 0 outside 1 to 256.
int32_t IndexDefColumn(const TKdbIndexFile& IndexFile, int32_t N);
