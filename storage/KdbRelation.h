// The relation: the abstract base of everything the engine reads records
// from (the stored table, a query's result set, the virtual relation), and
// the listener interface through which others hear of its changes.
//
// The base holds what every kind of relation shares: the column
// definitions, the record buffer (the work buffer of the relation's own
// operations), the open flags, the listeners, the index slot numbers of the
// three system indexes, the session table number and the link state; and it
// builds on the abstract operations that each kind implements the
// operations on columns, values, texts, record ids, links, index
// definitions and keys, and on the index slots that each kind fills
// (GetIndexFile, OpenIndexAt, CloseIndexAt) how indexes are opened on
// demand, built, dropped and found (KdbRelationIndexes.cpp).
//
// Numbers: records 1-based, index slots 0-based, columns 1-based.  Results
// are engine results (TKdbResult): 0, a count or number, or a negated engine
// message number.  Failures are reported through the session's services with
// their message and detail, and the negated number returned; column numbers
// outside the columns raise EKdbEngine KdbErrorColumnNotFound.  Record
// buffers and keys are spans: the codec refuses a field outside them.
//
// The record buffer's layout is the codec's (KdbFieldCodec.h); the index
// definitions and keys are KdbIndexDef.h and KdbKeys.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbFieldCodec.h"
#include "storage/KdbFileNames.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbKeys.h"

class TKdbBookmarkList;
class TKdbEncryption;
class TKdbIndexFile;
class TKdbKeyLayout;
class TKdbForeignKeyDef;
class TKdbFulltextResult;
class TcvFileSystem;
class TKdbRelation;

// Frees the relation's cached key layout where that type is complete, so
// this header needs no more of it than its name.
struct TKdbKeyLayoutDelete {
  void operator()(TKdbKeyLayout* Layout) const noexcept;
};

// Open flags.
constexpr uint16_t KdbOpenAssignIds = 1;
constexpr uint16_t KdbOpenModify = 2;
constexpr uint16_t KdbOpenIndexRights = 8;
constexpr uint16_t KdbOpenAccessMask = 0x000F;
constexpr uint16_t KdbOpenExclusive = 0x100;
constexpr uint16_t KdbOpenNoLockFile = 0x400;
constexpr uint16_t KdbOpenEverything = 0xF8FF;

// A system index slot that is not there.
constexpr uint8_t KdbNoIndexSlot = 255;

// Buffer formats of GetColumnData and SetColumnData.
constexpr int32_t KdbDataNative = 0;
constexpr int32_t KdbDataInt32 = 1;
constexpr int32_t KdbDataDouble = 2;
constexpr int32_t KdbDataText = 3;
constexpr int32_t KdbDataShortString = 4;
constexpr int32_t KdbDataWideText = 5;
constexpr int32_t KdbDataInt64 = 6;

// The last slot an index can take.
constexpr int32_t KdbMaxIndexSlot = 50;

// Called by long operations with (position, total); a non-zero answer asks
// to cancel where the operation allows it (building an index does not).
using TKdbProgressEvent = std::function<int32_t(int32_t Position, int32_t Total)>;

// The record number of an upper bound and of a lower bound.
constexpr int32_t KdbHighestRecNo = 2147483647;
// The index order among the orders of range bounds (RangeTextToKey).
constexpr int32_t KdbIndexOrder = 2;

// Is told of a relation's changes.  An object registers with AddListener
// and removes itself with RemoveListener before it goes away; the relation
// holds plain references.
class IRelationListener {
public:
  virtual ~IRelationListener() = default;
  virtual std::string GetListenerName() = 0;
  // NewRecNo 0: the record was deleted.
  virtual void RecordMoved(int32_t NewRecNo, int32_t OldRecNo) = 0;
  virtual void RecordModified(int32_t RecNo) = 0;
  // Records were added or reloaded.
  virtual void TableChanged() = 0;
  virtual void TableEmptied() = 0;
  virtual void CanRemoveIndex(int32_t Slot, bool& Allowed) = 0;
  virtual void IndexRemoved(int32_t Slot) = 0;
  virtual bool IsRecordInUse(int32_t RecNo) = 0;
};

// The session's integrity checks on a relation (the session sets them for
// each relation it opens).
using TKdbCheckParentEvent =
    std::function<TKdbResult(TKdbRelation& Relation, const TKdbForeignKeyDef& Key, TKdbConstBytes Record)>;
using TKdbReservedEvent = std::function<TKdbResult(TKdbRelation& Relation)>;
using TKdbCascadeUpdateEvent =
    std::function<TKdbResult(TKdbRelation& Relation, TKdbConstBytes Record, int32_t Flag, TKdbConstBytes Other)>;
using TKdbCheckChildrenEvent =
    std::function<TKdbResult(TKdbRelation& Relation, int32_t Reserved, int32_t Flag, TKdbConstBytes Record)>;

class TKdbRelation : public TObject {
public:
  // No columns, no listeners, no record buffer; no system indexes, highest
  // index slot -1.
  explicit TKdbRelation(TKdbServices& Services);
  ~TKdbRelation() override;
  TKdbRelation(const TKdbRelation&) = delete;
  TKdbRelation& operator=(const TKdbRelation&) = delete;

  // --- Life ------------------------------------------------------------------
  // InternalOpen; a failure closes the relation again (no columns, no
  // buffer) and is returned.  Otherwise the name comes from the file name
  // and every Link and Relation column keeps only the bare table name of
  // its linked table.  The result of InternalOpen.
  TKdbResult Open(uint16_t Flags);
  // InternalClose; when it gives 0 the columns and the record buffer are
  // freed.  Its result.
  virtual TKdbResult Close();
  // Name := TableNameFromFileName(GetFileName()).  0.
  virtual TKdbResult InitName();
  // The calculation kinds of the columns; the RecordId column and, when the
  // Id definition passes IsValidIndexDef, its text (column names, sizes
  // where they differ) in that column.
  virtual void PrepareColumns();
  // Frees all column definitions.
  virtual void ClearColumnDefs();
  virtual TKdbResult StructureChanged() { return 0; }
  // True when this relation listens to Other (a virtual relation to its
  // base, a query result to its source tables), so that it must be closed
  // and freed before Other.
  virtual bool DependsOn(const TKdbRelation&) const { return false; }

  void SetFlags(uint16_t Flags) { FFlags = Flags; }
  uint16_t Flags() const { return FFlags; }
  void SetTableNo(int16_t TableNo) { FTableNo = TableNo; }
  int16_t TableNo() const { return FTableNo; }
  // A relation whose files only its session uses and nobody reads after a
  // crash (a temporary table): none of them, nor their folder, is synced.
  void SetVolatile(bool Value) { FVolatile = Value; }
  bool IsVolatile() const { return FVolatile; }
  const std::string& Name() const { return FName; }
  void SetName(std::string_view Name) { FName = Name; }
  TKdbServices& Services() const { return FServices; }
  // The handle from the services' session number and the table number.
  int32_t GetHandle() const;
  // Reports engine message Code with Text (cut to 255 characters);
  // nothing while CheckIndexOpen works without reporting.
  void ReportError(int32_t Code, std::string_view Text);
  // ReportError, then -Code: a failure reported and returned in one call.
  TKdbResult Fail(int32_t Code, std::string_view Text);

  // The work buffer of the relation's own operations; empty while closed.
  TKdbBytes RecordBuffer() { return FRecordBuffer; }
  TKdbByteSet& TableSet() { return FTableSet; }
  bool Resyncing() const { return FResyncing; }
  void SetResyncing(bool Value) { FResyncing = Value; }

  // The slots of sys_Inr, sys_Id and sys_Primary; KdbNoIndexSlot when the
  // relation has none.
  uint8_t SysInrSlot() const { return FSysInrSlot; }
  uint8_t SysIdSlot() const { return FSysIdSlot; }
  uint8_t SysPrimarySlot() const { return FSysPrimarySlot; }
  void SetSystemIndexSlots(uint8_t Inr, uint8_t Id, uint8_t Primary);
  int16_t HighestIndexSlot() const { return FHighestIndexSlot; }
  void SetHighestIndexSlot(int16_t Slot) { FHighestIndexSlot = Slot; }

  // Set by the link model: Link or Relation columns are resolved; the
  // tables the Link columns point to.
  bool LinksResolved() const { return FLinksResolved; }
  void SetLinksResolved(bool Value) { FLinksResolved = Value; }
  TKdbByteSet& LinkTables() { return FLinkTables; }

  TKdbCheckParentEvent OnCheckParent;
  TKdbReservedEvent OnReserved;
  TKdbCascadeUpdateEvent OnCascadeUpdate;
  TKdbCheckChildrenEvent OnCheckChildren;

  // --- Listeners -------------------------------------------------------------
  void AddListener(IRelationListener* Listener);
  // May be called from inside a notification.
  void RemoveListener(IRelationListener* Listener);
  IRelationListener* GetListener(int32_t I) const;
  int32_t GetListenerCount() const;
  // Each calls every listener in the order of registration; nothing while
  // notifications are suspended.
  void NotifyRecordMoved(int32_t NewRecNo, int32_t OldRecNo);
  void NotifyRecordModified(int32_t RecNo);
  void NotifyTableChanged();
  void NotifyTableEmptied();
  // Resume False suspends once more.  Resume True ends one suspension; when
  // that ends the last one, TableChanged goes to every listener once.
  // Notifications given meanwhile are lost.
  void SuspendNotifications(bool Resume);
  int32_t SuspendCount() const { return FSuspendCount; }

  // --- Columns ---------------------------------------------------------------
  int32_t GetColumnCount() const { return FColumns.GetCount(); }
  // A Memo, Blob or WideMemo column among the columns.
  bool HasBlobColumns() const { return FColumns.HasBlobColumns(); }
  // Column (1 to the count); EKdbEngine KdbErrorColumnNotFound outside.
  TKdbColumnDef& GetColumnDef(int32_t Column) const;
  int16_t GetColumnType(int32_t Column) const { return GetColumnDef(Column).Type(); }
  const std::string& GetColumnName(int32_t Column) const { return GetColumnDef(Column).Name(); }
  int32_t GetColumnOffset(int32_t Column) const { return GetColumnDef(Column).Offset(); }
  int16_t GetColumnSize(int32_t Column) const { return GetColumnDef(Column).Size(); }
  bool HasColumnFlag(int32_t Column, int32_t Mask) const { return GetColumnDef(Column).HasFlag(Mask); }
  bool HasNullIndicator(int32_t Column) const { return HasColumnFlag(Column, KdbColNullByte); }
  bool IsCalculatedColumn(int32_t Column) const { return HasColumnFlag(Column, KdbColCalculated); }
  bool HasCalculationKind(uint8_t Mask) const { return (FCalculationKinds & Mask) != 0; }
  uint8_t CalculationKinds() const { return FCalculationKinds; }
  // The column information record of Column at the relation's level.
  void GetColumnInfo(int32_t Column, TKdbFieldSpec& Info) {
    ColumnDefToInfo(int16_t(Column), GetColumnDef(Column), Info, GetTableLevel());
  }
  // The place of Column's field in a record of this relation.
  TKdbFieldPlace ColumnPlace(int32_t Column);
  // The first column of that name: exactly with the services'
  // case-sensitive names, else by the collation ignoring case; 0 when none.
  int32_t FindColumn(std::string_view Name) const;
  // 0 for an empty text; a text of decimal digits with a value above 0 is
  // that column number (not checked); else FindColumn, and with the loose
  // column names option the first column whose name starts with the text
  // (case counts); else 0.
  int32_t ColumnNoFromText(std::string_view Text) const;
  int32_t ColumnNoOf(std::string_view Text) const { return ColumnNoFromText(Text); }
  // The text of value Value of an Enum column; empty outside its values
  // and for other columns.
  std::string GetEnumText(int32_t Column, int32_t Value) const;
  // TKdbEnumColumnDef::ValueOf; 0 for other columns.
  int32_t EnumValueOf(int32_t Column, std::string_view Text) const;

  // --- Record ids and links -------------------------------------------------
  int32_t RecordIdColumn() const { return FRecordIdColumn; }
  bool HasRecordId() const { return FRecordIdColumn > 0; }
  // -KdbErrorNoRecordId without RecordId column; else, under a read lock, the
  // record is read into the record buffer and its RecordId returned (or the
  // negative result of the lock or the read).
  TKdbResult GetRecordIdOfRecord(int32_t RecNo);
  // The number of the record whose RecordId is Id through the sys_Inr
  // index; 0 when Id is below 1, the relation has no sys_Id or sys_Inr
  // index or no record has that id; a failed search gives its negative
  // result.
  TKdbResult FindRecordNoById(int32_t Id);
  // The record whose sys_Id key is made from Text: Found 2 for an equal key,
  // 1 for the next key, 0 when none; with Found above 0 the record is in the
  // record buffer and its RecordId returned, else 0.  -KdbErrorNoRecordId
  // (reported) without sys_Id index, -KdbErrorRecordNotFound (reported) for a
  // text that gives no key.
  TKdbResult FindRecordByIdText(std::u16string_view Text, int32_t& Found);
  // The Id text of the record with RecordId Id in the table a Link column
  // (its linked table) or a Relation column (its partner) points to.
  // -KdbErrorWrongColumnType for another column type, -KdbErrorTableNotFound
  // when that table is not open (reported).
  TKdbResult GetLinkText(int32_t Column, int32_t Id, std::u16string& Text);
  // The column's block number from Buffer, then the slot operation; block
  // 0 gives 0 or the empty text without asking, except GetMemoSizeOf.
  int32_t GetBlobSizeOf(TKdbConstBytes Buffer, int32_t Column);
  uint16_t GetBlobHeaderOf(TKdbConstBytes Buffer, int32_t Column);
  int32_t GetMemoSizeOf(TKdbConstBytes Buffer, int32_t Column);
  TKdbResult GetBlobAsString(TKdbConstBytes Buffer, int32_t Column, std::string& Data);
  TKdbResult GetMemoText(TKdbConstBytes Buffer, int32_t Column, std::string& Text, bool OneLine, int32_t MaxLength);
  TKdbResult GetWideMemoText(TKdbConstBytes Buffer, int32_t Column, std::u16string& Text);

  // --- Locks -----------------------------------------------------------------
  TKdbResult BeginLock(bool Write) { return Write ? BeginWrite() : BeginRead(); }
  void EndLock(bool Write);

  // --- Field values ----------------------------------------------------------
  // The codec's routines on Column's field of Buffer at the table level.
  // Readers return True when the value is not NULL.
  // GetAsVariant answers as FieldGetVariant.
  TKdbResult GetAsVariant(TKdbConstBytes Buffer, int32_t Column, TKdbVariant& Value);
  bool GetSmallInt(TKdbConstBytes Buffer, int32_t Column, int16_t& Value);
  bool GetLongInt(TKdbConstBytes Buffer, int32_t Column, int32_t& Value);
  bool GetHugeInt(TKdbConstBytes Buffer, int32_t Column, int64_t& Value);
  bool GetFloat(TKdbConstBytes Buffer, int32_t Column, double& Value);
  bool GetByte(TKdbConstBytes Buffer, int32_t Column, uint8_t& Value);
  bool GetTime(TKdbConstBytes Buffer, int32_t Column, TKdbTicks& Value);
  bool GetTimeStamp(TKdbConstBytes Buffer, int32_t Column, TKdbTimeStamp& Value);
  bool GetGuid(TKdbConstBytes Buffer, int32_t Column, TGUID& Value);
  // A Char column gives exactly one character, also for the byte 0.
  bool GetString(TKdbConstBytes Buffer, int32_t Column, std::string& Value);
  bool GetWideString(TKdbConstBytes Buffer, int32_t Column, std::u16string& Value);
  bool GetBlockNo(TKdbConstBytes Buffer, int32_t Column, int32_t& Value);
  void SetSmallInt(TKdbBytes Buffer, int32_t Column, int16_t Value, bool IsNull);
  void SetLongInt(TKdbBytes Buffer, int32_t Column, int32_t Value, bool IsNull);
  void SetHugeInt(TKdbBytes Buffer, int32_t Column, int64_t Value, bool IsNull);
  void SetFloat(TKdbBytes Buffer, int32_t Column, double Value, bool IsNull);
  void SetByte(TKdbBytes Buffer, int32_t Column, uint8_t Value, bool IsNull);
  void SetTime(TKdbBytes Buffer, int32_t Column, TKdbTicks Value, bool IsNull);
  void SetTimeStamp(TKdbBytes Buffer, int32_t Column, const TKdbTimeStamp& Value, bool IsNull);
  void SetGuid(TKdbBytes Buffer, int32_t Column, const TGUID& Value, bool IsNull);
  // A Char column takes the first character, a blank for an empty text.
  void SetString(TKdbBytes Buffer, int32_t Column, std::string_view Value, bool IsNull);
  void SetWideString(TKdbBytes Buffer, int32_t Column, std::u16string_view Value, bool IsNull);
  void SetBlockNo(TKdbBytes Buffer, int32_t Column, int32_t Value, bool IsNull);
  // Stores Value into Column: 0 or a negative engine result.
  // - NULL into a column that may not hold it: -KdbErrorNotNullable
  //   (reported).
  // - Link: an integer is the RecordId; a string the Id text of the linked
  //   record (LinkIdFromText).
  // - Relation: the text (empty for NULL) adds links (SetRelationLinksFromText).
  // - Memo, Blob, WideMemo: nothing, 0.
  // - Otherwise a value of the column's language type is stored as it is,
  //   NULL too; an Enum takes a string as its value text
  //   (-KdbErrorUnknownName when unknown); anything else is cast by the
  //   solver first.
  TKdbResult SetAsVariant(TKdbBytes Buffer, int32_t Column, const TKdbVariant& Value);
  // Column's value from a record of another relation (SourceDef, at
  // SourceLevel) into Column of Target.
  TKdbResult CopyColumnValue(TKdbConstBytes Source, const TKdbColumnDef& SourceDef, int32_t Column,
                             TKdbBytes Target, int16_t SourceLevel);
  // The stored bytes without the null byte into Dest; True when not NULL.
  bool GetRawColumn(TKdbConstBytes Buffer, int32_t Column, uint8_t* Dest);
  // The raw int32 at the column's offset.
  int32_t GetBlobNo(TKdbConstBytes Buffer, int32_t Column);
  void SetBlobNo(TKdbBytes Buffer, int32_t Column, int32_t Value);
  // 4 and the RecordId; -1 and 0x80000000 without RecordId column.
  TKdbResult GetRecordId(TKdbConstBytes Buffer, int32_t& Id);
  // NULL for an Id below 1; -1 without RecordId column.
  TKdbResult SetRecordId(TKdbBytes Buffer, int32_t Id);

  // --- Values as text ------------------------------------------------------
  // The value as text: 1 when the text is not empty or a Char, String or
  // WideString value is not NULL, else 0.
  int32_t GetAsString(TKdbConstBytes Buffer, int32_t Column, std::string& Text);
  int32_t GetAsWideString(TKdbConstBytes Buffer, int32_t Column, std::u16string& Text);
  // Stores a text by the column's type; 0, or -KdbErrorNumberExpected
  // (reported with the text and the type name) for a text the type cannot
  // take.
  TKdbResult SetAsText(TKdbBytes Buffer, int32_t Column, bool IsNull, std::string_view Text);
  TKdbResult SetAsWideText(TKdbBytes Buffer, int32_t Column, bool IsNull, std::u16string_view Text);
  // The RecordId in Column's linked table of the record with the Id text
  // Text (or the next one); a new record when no key follows.  0 for an
  // empty text or an unresolved link; negative failures.
  TKdbResult LinkIdFromText(int32_t Column, std::u16string_view Text);
  // Adds a link from the record in Buffer to each record named in Text
  // ("/" between the Id texts), making records that do not exist.
  TKdbResult SetRelationLinksFromText(TKdbConstBytes Buffer, int32_t Column, std::u16string_view Text);
  // The file name without folder and without an extension ".dat" (any
  // case); other extensions stay.
  static std::string TableNameFromFileName(std::string_view FileName);

  // --- Values in caller buffers ---------------------------------------------
  // The value of Column in Buffer written into Dest in a buffer format:
  // KdbDataNative the stored form without null byte, KdbDataInt32,
  // KdbDataDouble, KdbDataText (ANSI text ended by 0), KdbDataShortString
  // (length byte and ANSI text), KdbDataWideText (UTF-16 text ended by 0),
  // KdbDataInt64 (HugeInt only).  NotNull False for a NULL value.  0, or
  // -KdbErrorNotAColumn with nothing written when the type has no such
  // form, the value has none (a date the calendar rejects, a number beyond
  // int32) or Dest cannot hold it.  Dest is never written beyond its size:
  // texts of Char, String, WideString and Enum columns are cut where their
  // form allows (String in KdbDataNative, Enum in KdbDataShortString, any
  // of them in KdbDataText, WideString and Guid in KdbDataWideText); every
  // other text, number or stored form that does not fit fails.  Nothing is
  // reported.
  TKdbResult GetColumnData(TKdbConstBytes Buffer, int32_t Column, bool& NotNull, TKdbBytes Dest, int32_t Format);
  // Stores the value in Source, given in a buffer format, into Column of
  // Buffer, then the null byte (where the column has one) from IsNull.
  // 0; -KdbErrorNotAColumn with nothing written for a form the type does
  // not take, a Source too short for its form or a value the column cannot
  // hold; positive 1 for a text that is not a time (Time columns,
  // KdbDataText and KdbDataShortString); or the
  // failure of resolving a Link or Relation text.  Texts are cut to the
  // column.  Nothing is reported beyond what the link resolution reports.
  TKdbResult SetColumnData(TKdbBytes Buffer, int32_t Column, bool IsNull, TKdbConstBytes Source, int32_t Format);

  // --- File names ------------------------------------------------------------
  // The naming rules of KdbFileNames.h at the relation's table level.
  // The link table file of a Relation column named ColumnName.
  std::string GetRelationTableName(std::string_view ColumnName);
  // The full file name of the index Name: the folder GetFilePath gives for
  // its kind, then the name by the level's rule.  EKdbEngine
  // KdbErrorIllegalFileName for a name that is not a plain file name.
  virtual std::string GetIndexFileName(const std::string& Name);
  // The name of system index Ref (1 to 9, or -1, -2, -3); below level 4
  // made from GetFileName.
  std::string GetSystemIndexName(int32_t Ref);
  int32_t SystemIndexNo(std::string_view Name);
  int32_t GetIndexKind(std::string_view Name);
  // Below level 4 made from the relation's name.
  std::string GetTempIndexName(int32_t N);
  int32_t TempIndexNumber(std::string_view Name);

  // --- Index definitions -----------------------------------------------------
  int32_t GetMaxKeySize() { return MaxKeySizeOfLevel(GetTableLevel()); }
  int32_t GetMaxIndexExprLength() { return MaxIndexExprLengthOfLevel(GetTableLevel()); }
  // "(" expression ")" or the fields joined by ", ": "-" before a
  // descending field; with NumberForm the column number ("$" in front
  // unless UseNames), else the name (UseNames) or "${name}"; "?" for a
  // column that is not there.  SizeMode 2 appends ":" and the size to every
  // field, 1 to fields whose size differs from the column's (and to an
  // expression): characters for String and WideString, else bytes.
  std::string IndexDefToText(const TKdbIndexDef& Definition, bool UseNames, int32_t SizeMode, bool NumberForm) const;
  std::string IndexDefToTextEx(const TKdbIndexDef& Definition, bool UseNames, int32_t MaxFields, int32_t SizeMode,
                               bool NumberForm) const;
  // Of the index in Slot; empty when it is not usable.
  std::string GetIndexDefText(int32_t Slot, bool UseNames, int32_t SizeMode, bool NumberForm);
  // True when a key of Definition can be built from this relation's
  // records: every column field names a column of its type (the size of
  // each but String and WideString equal to the column's) and of a scalar
  // type, fields within the level's count, every field wide enough for its
  // value, an expression of at most 256 bytes, and key data above 0 and
  // within GetMaxKeySize.
  bool IsValidIndexDef(const TKdbIndexDef& Definition);
  // 1 to 10: the position of Column among the first ten fields of the
  // index in Slot when that field has the column's full size, Offset its
  // byte offset in the key; else -1 and Offset -1.
  int32_t GetKeyFieldNo(int32_t Column, int32_t Slot, int32_t& Offset);
  int32_t GetMaxIndexFields() { return ::GetMaxIndexFields(GetTableLevel()); }

  // --- Keys --------------------------------------------------------------------
  // The key of the record in Buffer: cleared, RecNo, then every field.
  void BuildKey(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, TKdbIndexKey& Key, int32_t RecNo);
  void MakeKey(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, TKdbIndexKey& Key, int32_t RecNo) {
    BuildKey(Buffer, Definition, Key, RecNo);
  }
  // A search key from values for the fields of the index in Slot (through the
  // record buffer): 0, -KdbErrorIndexMissing (reported) when the index is not
  // usable, or the first failure of storing a value.
  TKdbResult VariantsToKey(int32_t Slot, const TKdbVariant* Values, int32_t Count, TKdbIndexKey& Key,
                           int32_t RecNo);
  // A search key from a text of values separated by Separator for the index
  // in Slot: 0 or negative (-KdbErrorIndexDefinition when the index is not
  // usable).  An empty value after the first takes the value that sorts last
  // or first, as RecNo says.
  TKdbResult TextToKey(int32_t Slot, std::u16string_view Text, TKdbIndexKey& Key, char16_t Separator, int32_t RecNo);
  // A range bound: Kind 2 (index order) through TextToKey (record number 1
  // for Lower, else 2147483647), result 0; other kinds a record number:
  // the text as an integer, 46 when it is not one.
  TKdbResult RangeTextToKey(int32_t Kind, int32_t Slot, bool Lower, char16_t Separator, TKdbIndexKey& Key,
                            std::u16string_view Text);
  // A bound from the first N fields of Key: the other fields get the value
  // that sorts last (Upper on an ascending field) or first.
  void CompleteKey(TKdbIndexKey& Key, int32_t Slot, bool Upper, int32_t N);
  // The value of a field of Type that sorts first; from level 4 NULL when
  // the field has a null byte.
  void GetLowestValue(int32_t Type, int32_t Length, TKdbVariant& Value, bool HasNullByte);
  // The value of a field of Type that sorts last.
  void GetHighestValue(int32_t Type, int32_t Length, TKdbVariant& Value);
  // The key's field values into the columns of Buffer.  Nothing when the
  // index is not usable.
  void KeyToRecord(int32_t Slot, TKdbConstBytes Key, TKdbBytes Buffer);
  // 1 with Value set when Kind is 2, the index usable and Column one of
  // its first ten fields at full size; else 0.
  int32_t GetKeyColumnValue(TKdbConstBytes Key, int32_t Slot, TKdbVariant& Value, int32_t Column, int32_t Kind);
  // The display text of the record in Buffer through the index in Slot.
  void GetKeyText(TKdbConstBytes Buffer, int32_t Slot, std::u16string& Text);

  // -1, 0 or 1 for one field of two keys (A and B point at the field, each
  // FieldSize bytes).
  int32_t CompareKeyField(const uint8_t* A, const uint8_t* B, bool HasNullByte, int32_t FieldSize, int32_t Type);
  // True when A sorts before B.  Equal field values clear Distinct and
  // leave the decision to the record numbers.  Keys shorter than the
  // definition's key length are EcvPreconditionFailed.
  bool CompareKeys(TKdbConstBytes A, TKdbConstBytes B, bool& Distinct, const TKdbIndexDef& Definition);
  // The field values are equal (texts by the session's collation without
  // its case flag); record numbers do not count.
  bool KeyValuesEqual(TKdbConstBytes A, TKdbConstBytes B, const TKdbIndexDef& Definition);
  // KeyValuesEqual and B's record number is not 0.
  bool SameKey(TKdbConstBytes A, TKdbConstBytes B, const TKdbIndexDef& Definition);
  // The compiled layout of Definition for this relation's keys: made once
  // and kept while the same definition object holds the same entries and
  // the columns stay; the reference lasts until the next call.
  const TKdbKeyLayout& KeyLayoutOf(const TKdbIndexDef& Definition);
  // 1 when the index is usable and Key lies below Lower or above Upper
  // (either may be nullptr); else 0.
  int32_t IsKeyOutsideRange(int32_t Slot, const TKdbIndexKey* Lower, TKdbConstBytes Key, const TKdbIndexKey* Upper);

  // --- Index slots (KdbRelationIndexes.cpp) ----------------------------------
  // Slots hold the relation's indexes: 0 to 14 below level 4 and 0 to 49
  // from it are handed out, a table keeps up to slot 50; -1 is record
  // order.  Index references of callers: 0 record order, -1 sys_Inr, -2
  // sys_Id, -3 sys_Primary, n >= 1 the n-th user index.
  //
  // The slot of Ref: -1 for 0; the system slot for -1 to -3 (255 when
  // absent); n + the highest system slot (an absent one counting -1) for
  // n >= 1.  255 for any other Ref and for a slot beyond 50.
  int32_t MapIndexNo(int32_t Ref);
  // The slots handed out at the table's level: 15 or 50.
  int32_t GetIndexSlotCount();
  // The first of those slots without an index file; 255 when all are taken.
  int32_t FindFreeIndexSlot();
  // OpenIndexAt on a free slot, raising the highest slot to it: the slot;
  // -KdbErrorTooManyIndexes (not reported) when none is free, else the
  // failure of OpenIndexAt.
  virtual TKdbResult OpenIndex(const std::string& Name);
  // The slot from first to last whose index has Name (ignoring case; below
  // level 4 ".ind" is added to a name without extension);
  // -KdbErrorIndexMissing, not reported, when none has.
  TKdbResult GetIndexNo(std::string_view Name);
  // Opens the index of Slot when it is not open yet (OpenIndexFile); True
  // when it is open.  Without Report nothing is reported on the way.
  bool CheckIndexOpen(int32_t Slot, bool Report);
  // Opens the index of Slot under the read lock: 0 when open.
  // -KdbErrorIndexMissing without an index in Slot; -KdbErrorIndexDefective
  // for an index marked defective; -KdbErrorIndexDefinition (defective
  // afterwards) when its definition does not fit the relation;
  // -KdbErrorIndexOpen when a file of a user or temporary index cannot be
  // opened.  A system index that is missing or damaged is built again from
  // the records under the write lock, unless another program did so while
  // this one waited for it; a failed build marks it defective.  A refused
  // lock is returned as it is and leaves the index to be tried again.
  TKdbResult OpenIndexFile(int32_t Slot);
  // The index file's key operation on the index of Slot under the read
  // lock, a three-way answer like the index file's: 0, positive 1 (no key),
  // or the failure of opening it, of the lock or of the operation.
  virtual TKdbResult FirstKey(int32_t Slot, TKdbIndexKey& Key);
  virtual TKdbResult NextKey(int32_t Slot, TKdbIndexKey& Key);
  virtual TKdbResult LastKey(int32_t Slot, TKdbIndexKey& Key);
  virtual TKdbResult PriorKey(int32_t Slot, TKdbIndexKey& Key);
  // NextKey again and again under one lock while Take accepts the key
  // reached (the index file's NextKeys); the last step's answer.
  TKdbResult NextKeys(int32_t Slot, TKdbIndexKey& Key, const std::function<bool(std::span<const uint8_t>)>& Take);

  // --- Creating, building and dropping indexes --------------------------------
  // Makes the index Name over Definition from all records and returns its
  // slot.  Failures, each reported: -KdbErrorNoIndexRights a name that is not
  // temporary without index rights (open flag 8); -KdbErrorTooManyIndexes no
  // free slot even after the temporary indexes were dropped;
  // -KdbErrorFaultyIndexDef a definition that does not fit the relation;
  // -KdbErrorIndexAlreadyOpen an index of that name is open (also a full-text
  // index); -KdbErrorIndexFileExists its file exists (left untouched);
  // -KdbErrorTooManyKeyFields / -KdbErrorExpressionTooLong a definition the
  // level's index header cannot hold; the lock's refusal; the failure of the
  // build.  Below level 4 a name without extension gets ".ind".  Everything
  // is done under the write lock; a failure leaves no slot and no file
  // behind.  Capacity below 1 means GetMaxRecords.
  TKdbResult CreateIndex(const std::string& Name, const TKdbIndexDef& Definition, const TKdbProgressEvent& Progress,
                         int32_t Capacity, bool Unique);
  // CreateIndex on the definition the coder compiles from Text:
  // -KdbErrorTooManyKeyFields for more fields than the level allows,
  // -KdbErrorKeyTooLong for more key data (both reported), the coder's
  // failure, or the result of CreateIndex.
  TKdbResult CreateIndexFromText(const std::string& Name, const std::u16string& Text,
                                 const TKdbProgressEvent& Progress, int32_t Capacity, bool Unique);
  // A temporary index over Definition under the first of the names 1 to 99
  // that is neither open nor taken by a file: its slot, or the first failure
  // other than -KdbErrorIndexFileExists and -KdbErrorIndexAlreadyOpen.
  TKdbResult CreateTempIndex(const TKdbIndexDef& Definition, bool Unique);
  // Fills the index of Slot from all records in sorted batches under the
  // write lock: a new index gets a new file (page size for its key length and
  // Capacity, GetMaxRecords when below 1), Rebuild empties the one it has.
  // Progress, when given, hears (0, total) first and (total, total) last,
  // total being twice the record count.  0; or a failure, reported: the
  // lock's refusal (with the relation's name), -KdbErrorIndexDefinition a
  // definition that does not fit the relation, -KdbErrorReadFile a record
  // that cannot be read, -KdbErrorIndexInsert a key that cannot be inserted,
  // -KdbErrorNotUnique equal keys in a unique index, or minus the tree's
  // status when the file cannot be made or written.  After a failure the
  // index is closed and marked defective, and a file the build had changed is
  // deleted (a system index) or cut to its header page (which keeps the
  // definition of any other); after success it is open again.  An index whose
  // file cannot be read is made anew first.
  TKdbResult BuildIndex(int32_t Slot, int32_t Capacity, const TKdbProgressEvent& Progress, bool Rebuild);
  // Closes the index of Slot without writing its cached pages, frees the slot
  // (CloseIndexAt) and deletes its file.  The system slots follow the slots
  // CloseIndexAt moved down.  0; -KdbErrorIndexMissing without an index in
  // Slot; -KdbErrorWriteFile (reported) when the file stays.
  TKdbResult DropIndex(int32_t Slot);
  // 0 when the index of Slot may be dropped; -KdbErrorNoPermission for a
  // system index and for an index that is not temporary without index rights,
  // -KdbErrorIndexInUse when a listener still needs it (asked while the
  // relation is open), -KdbErrorIndexMissing without an index.  Nothing is
  // reported.
  TKdbResult CanDropIndex(int32_t Slot);
  // Under the exclusive lock drops every temporary index that may be
  // dropped and every system index marked defective, from slot 50 down.
  // False when there is none or the lock is refused.
  bool DropTemporaryIndexes();

  // --- Finding indexes and sorting record lists ------------------------------
  // The first usable slot whose leading fields have the columns and
  // directions of the definition the coder compiles from Text; -1 when
  // none has, or the text does not compile into fields.
  int32_t FindIndexByDefText(const std::u16string& Text);
  // The first usable slot whose definition serves Definition: the same
  // columns, directions and sizes field by field; unless Exact, the index
  // may have more fields, and the last given field may be shorter than the
  // index's when that is the index's last field too.  Expression indexes
  // match by the coder's SameCondition.  When none does and CreateTemp is
  // set, a relation that is not read-only makes a temporary index and
  // returns CreateTempIndex's result; else -1.
  TKdbResult FindOrCreateIndex(const TKdbIndexDef& Definition, bool Exact, bool CreateTemp);
  // FindOrCreateIndex on a key definition of at most 10 fields.
  TKdbResult FindIndexForKeyFields(const TKdbKeyPartList& KeyDefinition, bool Exact, bool CreateTemp);
  // The number of a record whose key in the index of Slot has the field
  // values of Buffer's key; 0 when none has; negative failures.
  TKdbResult FindMatchingRecord(TKdbConstBytes Buffer, int32_t Slot);
  // Puts List in the order of the keys of the definition the coder compiles
  // from Text (record numbers deciding between equal values).  0; the coder's
  // failure, -KdbErrorFaultyIndexDef for a definition that does not fit the
  // relation, the lock's refusal, or the failure of reading a record, with
  // List unchanged.  Uses the record buffer.
  TKdbResult SortBookmarks(const std::u16string& Text, TKdbBookmarkList& List);
  // Packs List, which is in the order of the index of Slot, and inserts
  // RecNo at its place in that order.  0, or the failure of the index, the
  // lock or a read with List packed only.  Uses the record buffer.
  TKdbResult InsertSortedBookmark(int32_t RecNo, TKdbBookmarkList& List, int32_t Slot);

  // --- Operations of each kind of relation ------------------------------
  // Index folder of an index kind, with a trailing delimiter, or empty.
  virtual std::string GetFilePath(int32_t IndexKind);
  virtual TKdbEncryption* GetEncryption() { return nullptr; }
  virtual bool IsOpen() const = 0;
  virtual bool IsReadOnly() const = 0;
  virtual bool IsExclusive() const = 0;
  virtual std::string GetFileName() const = 0;
  virtual std::string GetTableName() const = 0;
  virtual int16_t GetTableLevel() const = 0;
  virtual int32_t GetRecordSize() const = 0;
  virtual int32_t GetRecordCount() = 0;
  virtual int32_t GetCheckCount() const = 0;
  virtual TKdbCheckDef* GetCheck(int32_t I) const = 0;
  virtual int32_t GetForeignKeyCount() const = 0;
  virtual TKdbForeignKeyDef* GetForeignKey(int32_t I) const = 0;
  // The index of Slot was dropped by DropTemporaryIndexes.
  virtual void IndexRemoved(int32_t) {}
  virtual TKdbResult InternalOpen(uint16_t Flags) = 0;
  virtual TKdbResult InternalClose() { return 0; }
  virtual int32_t GetFirstIndexNo() { return 0; }
  virtual int32_t GetLastIndexNo() { return FHighestIndexSlot; }
  // The index file of Slot; nullptr for a free slot and for any number
  // outside the table's slots.
  virtual TKdbIndexFile* GetIndexFile(int32_t Slot) = 0;
  // Puts an index object for Name into Slot (SetUpIndexFile) without
  // opening its file; 0 or negative.
  virtual TKdbResult OpenIndexAt(int32_t Slot, const std::string& Name) = 0;
  // Frees the index of Slot and moves the slots above it down by one,
  // lowering the highest slot; the former highest slot.
  virtual TKdbResult CloseIndexAt(int32_t Slot) = 0;
  // The relation's list of indexes changed (an index was created).
  virtual void IndexListChanged() {}
  // The services' database file system.
  virtual TcvFileSystem* GetFileSystem(int32_t IndexKind);
  virtual int32_t GetBlobSize(int32_t Column, int32_t BlockNo) = 0;
  virtual int32_t GetMemoSize(int32_t Column, int32_t BlockNo) = 0;
  // MaxLength below 0: no limit.
  virtual TKdbResult ReadMemo(int32_t Column, int32_t BlockNo, std::string& Text, bool OneLine,
                              int32_t MaxLength) = 0;
  virtual uint16_t GetBlobHeader(int32_t Column, int32_t BlockNo) = 0;
  virtual TKdbResult ReadBlob(int32_t Column, int32_t BlockNo, std::string& Data) = 0;
  virtual TKdbResult ReadWideMemo(int32_t Column, int32_t BlockNo, std::u16string& Text) = 0;
  // Checks the relation's files; findings go as rows into Results (nil: none).
  virtual TKdbResult CheckIntegrity(TKdbRelation* Results) = 0;
  virtual TKdbResult EmptyTable() = 0;
  virtual TKdbResult FlushBuffers() = 0;
  virtual TKdbResult RefreshBuffers() = 0;
  virtual std::string GetBaseDirectory(int32_t Column) = 0;
  virtual void GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) = 0;
  virtual int32_t GetMaxRecords() = 0;
  // The column name.
  virtual std::string GetFullColumnName(int32_t Column);
  virtual int32_t GetColumnNo(std::string_view Name) = 0;
  // The index definition of the record id display.
  virtual TKdbIndexDef GetIdDefinition() = 0;
  virtual int32_t FirstRecNo() = 0;
  virtual int32_t NextRecNo(int32_t RecNo) = 0;
  virtual int32_t PriorRecNo(int32_t RecNo) = 0;
  virtual int32_t LastRecNo() = 0;
  virtual TKdbResult AssignRecordId(TKdbBytes Buffer) = 0;
  virtual TKdbResult AdjustRecordIdCounter(TKdbConstBytes Buffer) = 0;
  virtual TKdbResult ReleaseRecordId(int32_t Id) = 0;
  // 0 when read.
  virtual TKdbResult ReadRecord(int32_t RecNo, TKdbBytes Buffer) = 0;
  virtual void InitRecord(TKdbBytes Buffer) = 0;
  // Second may be empty.
  virtual TKdbResult AppendRecord(TKdbBytes Buffer, TKdbBytes Second) = 0;
  virtual TKdbResult ModifyRecord(TKdbConstBytes, TKdbBytes, int32_t, int32_t) { return 0; }
  virtual TKdbResult DeleteRecord(TKdbConstBytes Buffer, int32_t RecNo) = 0;
  // AppendRecord and ModifyRecord of a record with pending memo, blob and
  // wide-memo values (Items, entries with a column number above 0).  The
  // base writes each value into Buffer (WriteMemo, WriteBlob,
  // WriteWideMemo) and then the record; a failure of a value is returned
  // before the record is written.
  virtual TKdbResult AppendRecordItems(TKdbBytes Buffer, const TKdbBlobDataList& Items);
  virtual TKdbResult ModifyRecordItems(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo,
                                       const TKdbBlobDataList& Items);
  virtual TKdbResult ComputeColumns(TKdbBytes Buffer, uint8_t Kinds) = 0;
  // False only where ComputeColumns(_, Kinds) would compute nothing: no
  // column of those kinds.  A relation that cannot tell says true.
  virtual bool ComputesColumns(uint8_t) { return true; }
  virtual int32_t GetNextRecordId() = 0;
  virtual TKdbResult WriteMemo(TKdbBytes Buffer, int32_t Column, const std::string& Text) = 0;
  virtual TKdbResult WriteBlob(TKdbBytes Buffer, int32_t Column, const std::string& Data) = 0;
  virtual TKdbResult WriteWideMemo(TKdbBytes Buffer, int32_t Column, const std::u16string& Text) = 0;
  virtual TKdbResult GetRecordIdText(int32_t Id, std::u16string& Text) = 0;
  // Below 1 when there is none.
  virtual int32_t FindFulltextIndex(const std::string& Name) = 0;
  virtual TKdbResult SearchFulltext(const std::string& IndexName, const std::u16string& Text, int32_t Kind,
                                    TKdbFulltextResult& Result) = 0;
  virtual int32_t GetUserCount() = 0;
  virtual int32_t GetReadLockCount() = 0;
  virtual int32_t GetWriteLockCount() = 0;
  // 1 changed, 0 not, negative a failure.
  virtual TKdbResult CheckForChanges() = 0;
  virtual TKdbResult TryBeginRead() = 0;
  virtual TKdbResult TryBeginWrite() = 0;
  virtual TKdbResult LockExclusive() = 0;
  // Negative when the read lock is refused.
  virtual TKdbResult BeginRead() = 0;
  virtual TKdbResult BeginWrite() = 0;
  virtual void EndRead() = 0;
  virtual TKdbResult EndWrite() = 0;
  virtual TKdbResult UnlockExclusive() = 0;
  virtual TKdbResult LockRecord(int32_t RecNo, IRelationListener* Listener) = 0;
  virtual TKdbResult LogRecordMove(int32_t NewRecNo, int32_t OldRecNo) = 0;
  virtual TKdbResult UnlockRecord(int32_t RecNo) = 0;
  virtual TKdbResult Resync(int32_t Reserved, int32_t IndexListCount, int32_t ChangeCounter) = 0;

protected:
  // Gives an index object for Name what the relation decides: table level,
  // name, kind, file name (GetIndexFileName), read-only unless temporary
  // on a read-only relation, exclusive with the relation, the encryption,
  // the key order, the read and write locks and the error reports.
  void SetUpIndexFile(TKdbIndexFile& Index, const std::string& Name);
  TKdbColumnDefs& Columns() { return FColumns; }
  // The index of Slot when it is open or opens without a report, and its
  // definition; nullptr otherwise.
  TKdbIndexFile* OpenedIndex(int32_t Slot);
  const TKdbIndexDef* OpenedIndexDef(int32_t Slot);
  // A zeroed record buffer of GetRecordSize bytes.
  void AllocateRecordBuffer();
  void FreeRecordBuffer() { FRecordBuffer.clear(); }
  // The relation a table number of this session names, when it is open.
  TKdbRelation* SessionRelation(int32_t TableNo) const;

private:
  // Index slots and builds (KdbRelationIndexes.cpp).
  // The index file of Slot when Slot lies within the table's slots.
  TKdbIndexFile* IndexFileAt(int32_t Slot);
  // 0 with Index the open index of Slot; else the failure
  // (-KdbErrorIndexMissing reported for a slot without index).
  TKdbResult UseIndex(int32_t Slot, TKdbIndexFile*& Index);
  // Operation(index file, Key) under the read lock.
  template <class TOperation>
  TKdbResult RunKeyOperation(int32_t Slot, TKdbIndexKey& Key, TOperation&& Operation);
  // -KdbErrorIndexDefective, reported with the index name.
  TKdbResult ReportDefective(const TKdbIndexFile& Index);
  // 0 when the definition read from the opened index fits the relation; else
  // the index is closed, marked defective and -KdbErrorIndexDefinition
  // reported.
  TKdbResult AcceptOpenedIndex(TKdbIndexFile& Index);
  // True when the open index holds as many keys as there are records.
  bool KeysMatchRecords(TKdbIndexFile& Index);
  // Makes the index of Slot anew from its definition and the records when
  // its file cannot be read or its keys do not match the records (looked
  // at again under the write lock).  0, or the failure with the index
  // marked defective (-KdbErrorIndexDefective when no definition is left).
  TKdbResult RepairIndex(int32_t Slot, TKdbIndexFile& Index);
  // Closes an index whose build failed and marks it defective; a system
  // index loses its file, any other index its tree pages.
  void DiscardIndexFile(TKdbIndexFile& Index) noexcept;
  TKdbResult CompileIndexDefinition(const std::u16string& Text, TKdbIndexDef& Definition);
  bool IndexServes(const TKdbIndexDef& Index, const TKdbIndexDef& Wanted, bool Exact);
  bool SameExpression(const TKdbIndexDef& A, const TKdbIndexDef& B);
  TKdbResult CreateIndexLocked(const std::string& Name, const std::string& FileName, TcvFileSystem& FileSystem,
                               const TKdbIndexDef& Definition, const TKdbProgressEvent& Progress, int32_t Capacity,
                               bool Unique);
  // Brings a built index to the disk, and the folder of a new file; 0 or
  // KdbErrorWriteFile (reported).
  TKdbResult SyncBuiltIndex(TKdbIndexFile& Index, bool NewFile);
  TKdbResult FillIndex(TKdbIndexFile& Index, const TKdbProgressEvent& Progress, bool Rebuild);
  // Key building.
  void BuildKeyNew(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, const TKdbKeyPlan& Plan,
                   TKdbIndexKey& Key);
  void BuildKeyOld(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, TKdbIndexKey& Key);
  // The plan of Definition as its bytes are now, kept for the few
  // definitions keys were last built for.
  std::shared_ptr<const TKdbKeyPlan> KeyPlanOf(const TKdbIndexDef& Definition);
  void PutLinkOrder(TKdbConstBytes Buffer, const TKdbIndexField& Field, TKdbBytes Target);
  bool EvaluateKeyExpression(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, bool Condition,
                             TKdbVariant& Value);
  bool CastToField(TKdbVariant& Value, int32_t Type, bool AllowNull);
  void PrepareKeyText(TKdbVariant& Value, int32_t Type);
  bool ComputedFieldValue(TKdbConstBytes Buffer, const TKdbIndexDef& Definition, const TKdbIndexField& Field,
                          bool NewForm, TKdbVariant& Value);
  void PutKeyValue(TKdbIndexKey& Key, const TKdbIndexField& Field, const TKdbFieldPlace& Place, TKdbVariant& Value,
                   bool AllowNull);
  bool KeyFieldHasNullByte(const TKdbIndexField& Field);
  TKdbFieldPlace KeyFieldPlace(const TKdbIndexDef& Definition, int32_t Index);
  TKdbResult ExpressionTextToKey(const TKdbIndexDef& Definition, std::u16string_view Text, TKdbIndexKey& Key);
  TKdbResult LinkTextToRecordId(int32_t Column, std::u16string& Value);
  void PutBoundValue(TKdbBytes Buffer, int32_t Column, bool Highest);
  // The table a link-order field's column points to.
  TKdbRelation* LinkOrderPartner(int32_t Column) const;
  // The record number of RecordId Id through the sys_Inr index; 0 when
  // there is none.
  TKdbResult FindRecNoInInr(int32_t Id);
  // Record ids and links.
  TKdbResult FindByIdTextLocked(TKdbIndexKey& Key, TKdbIndexFile& Index, int32_t& Found);
  TKdbResult FindOrMakeLinkedRecord(TKdbRelation& Other, std::u16string_view Text, bool AssignId);
  TKdbResult AddRelationLink(TKdbRelation& LinkTable, int32_t OwnId, int32_t OtherId);
  TKdbAdlColumnDef* LinkColumnDef(int32_t Column) const;
  // Text in.
  TKdbResult StoreText(TKdbBytes Buffer, int32_t Column, bool IsNull, std::string_view Text);

  TKdbServices& FServices;
  int32_t FSuspendCount = 0;
  std::vector<IRelationListener*> FListeners;
  int32_t FNotifying = 0;
  bool FListenersRemoved = false;
  std::string FName;
  uint16_t FFlags = 0;
  TKdbColumnDefs FColumns;
  int16_t FRecordIdColumn = 0;
  uint8_t FCalculationKinds = 0;
  std::vector<uint8_t> FRecordBuffer;
  TKdbByteSet FTableSet{};
  bool FResyncing = false;
  uint8_t FSysInrSlot = KdbNoIndexSlot;
  uint8_t FSysIdSlot = KdbNoIndexSlot;
  uint8_t FSysPrimarySlot = KdbNoIndexSlot;
  int16_t FHighestIndexSlot = -1;
  int16_t FTableNo = 0;
  bool FVolatile = false;
  bool FLinksResolved = false;
  TKdbByteSet FLinkTables{};
  // Above 0 while reports are held back (CheckIndexOpen without Report).
  int32_t FQuietReports = 0;
  // The last layout KeyLayoutOf made: of which definition object, from
  // which of its bytes.
  const TKdbIndexDef* FLayoutDefinition = nullptr;
  std::vector<uint8_t> FLayoutBytes;
  std::unique_ptr<TKdbKeyLayout, TKdbKeyLayoutDelete> FLayout;
  // The key plans KeyPlanOf made: of which definition object, from which
  // of its bytes; the oldest is replaced once all slots are used.
  struct TKeyPlanSlot {
    const TKdbIndexDef* Definition = nullptr;
    std::vector<uint8_t> Bytes;
    std::shared_ptr<const TKdbKeyPlan> Plan;
  };
  std::vector<TKeyPlanSlot> FKeyPlans;
  size_t FNextKeyPlan = 0;
};

// Holds a relation's read or write lock for a scope once BeginLock granted
// it; Result is BeginLock's answer, negative when refused.
class TKdbRelationLock {
public:
  TKdbRelationLock(TKdbRelation& Relation, bool Write);
  ~TKdbRelationLock();
  TKdbRelationLock(const TKdbRelationLock&) = delete;
  TKdbRelationLock& operator=(const TKdbRelationLock&) = delete;
  TKdbResult Result() const { return FResult; }

private:
  TKdbRelation& FRelation;
  bool FWrite;
  TKdbResult FResult;
};
