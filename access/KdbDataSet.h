// The dataset component: the class library's dataset over one cursor of the
// flat engine interface.  Every table the application shows or changes is
// read and written through it.
//
// The base opens nothing itself: a descendant's OpenEngineCursor opens a
// relation and a cursor on it and leaves the cursor handle in FCursor.
// Everything else works on that handle.
//
// Record buffer, with R the engine record size, C the calculated-field size
// and B = R + C (all sizes and positions are 32-bit):
//   0       R   the engine record as KdbGetRecord gives it
//   R       C   calculated and lookup fields (has-value byte, then value)
//   B       4   blob cache slot, -1 when the buffer owns none
//   B + 4   4   relations cache slot, -1 when the buffer owns none
//   B + 8   4   sequence number of the record in the view (0: not known)
//   B + 12  1   bookmark flag (TBookmarkFlag)
//   B + 13  4   engine record number, the bookmark
//   B + 17  1   deleted mark: the engine reported the record removed
// The buffer size is B + 24.  A bookmark is the 4-byte record number.
//
// The edge state says where the engine cursor stands against the view: 0 on
// a record, 1 before the first, 2 after the last.  Fetches set it as they
// succeed or run out; posting, cancelling and deleting set it as well.
//
// Blob, memo and wide-memo bytes and relation values are not in the record:
// they are read when a field asks for them and kept per record buffer in a
// cache slot until the buffer is refilled, cleared or freed.  Relation-link
// changes are written only after the engine stored the record; a failing
// link write is kept and raised by Post once the dataset browses again.
//
// The members are defined in four files: KdbDataSet.cpp (cursor, buffers,
// caches, navigation), KdbDataSetEdit.cpp (editing and posting),
// KdbDataSetValues.cpp (field value conversion) and KdbDataSetFields.cpp
// (blob data, blob streams, field classes, relation values).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "platform/data/DataSet.h"

namespace KdbDataSet {

class TKdbBlobStream;
class TKdbDataSet;
class TRelations;

// Asked when a text written into a link or relation field does not name
// exactly one record (or always, with the link inquiry flag): RecordId may
// be set and Cancel cleared to take it.
using TResolveLinkEvent = std::function<void(TObject* Sender, int32_t FieldNo, const std::u16string& LinkInfo,
                                             int32_t& RecordId, bool& Cancel)>;
// Asked when writing a field value into the record buffer raises: daFail
// raises again, daAbort ends silently, any other action drops the error.
using TWriteFieldErrorEvent =
    std::function<void(TKdbDataSet* Sender, TField* Field, Exception& E, TDataAction& Action)>;

// The cached bytes of one blob, memo or wide-memo field of one record
// buffer.  A Blob column's bytes keep their 2-byte header.
struct TKdbBlobEntry {
  std::vector<uint8_t> Bytes;
  bool Loaded = false;    // read from the engine or written by the user
  bool Modified = false;  // to be written back at post
};

// A relation-link change gathered before the engine's post and written
// after it: entry Index of the relation value of Field.
struct TKdbRelationLinkChange {
  TField* Field = nullptr;
  int32_t Index = 0;
  int32_t StoredId = 0;  // -1: a new link
  int32_t NewId = 0;     // 0: a removed link
};

// The component's own version, and the text of Version.
constexpr int32_t KdbDataSetVersionMajor = 5;
constexpr int32_t KdbDataSetVersionMinor = 0;
constexpr int32_t KdbDataSetVersionRelease = 17;

// The engine's notice that record OldRecNo of a cursor's table is now
// NewRecNo: handed, with the database list locked, to the first dataset of
// a database of Session whose cursor is Cursor.  Set on every dataset's
// cursor when it opens.
void RecordMovedCallback(int16_t Session, int16_t Cursor, int32_t NewRecNo, int32_t OldRecNo);

class TKdbDataSet : public TDataSet {
public:
  explicit TKdbDataSet(TComponent* AOwner = nullptr);
  ~TKdbDataSet() override;

  // From any dataset Filtered; from a TKdbDataSet also DatabaseName, the
  // foreign keys, the events, the link inquiry flag and WordFilter.
  void Assign(TPersistent* Source) override;

  // --- Database ---
  const std::string& DatabaseName() const { return FDatabaseName; }
  // Closes and forgets the database when the name changes; one trailing
  // "\" is dropped.  An active dataset opens again.
  void SetDatabaseName(const std::string& Value);
  // The database component, found by name (ignoring case) or made as a
  // temporary one for a bare location, and connected.
  TKdbDatabase* GetDatabase();
  // The session of the database in use; 0 when none is resolved.
  int16_t SessionHandle() const;
  // The folder that names of closed tables are resolved against.
  std::string DatabaseFolder() const;
  // "5.0.17/7.0.7": the component's and the engine's version.
  std::string Version() const;
  void SetVersion(const std::string&) {}

  // --- Definitions ---
  TKdbFieldDefs& FieldDefsKdb() { return *FFieldDefsKdb; }
  TKdbFieldDefs* GetFieldDefsKdb() { return FFieldDefsKdb.get(); }
  void SetFieldDefsKdb(TKdbFieldDefs* Value);
  TKdbForeignKeyDefs& ForeignKeyDefs() { return *FForeignKeyDefs; }

  // --- Cursor and records ---
  TKdbCursorHandle Cursor() const { return FCursor; }
  int32_t TableLevel() const { return FTableLevel; }
  int32_t RecordSize() const { return FRecordSize; }
  int32_t RecordBufferSize() const { return FBufferSize; }
  // The engine record number of the active record: -1 when the dataset is
  // empty, 0 while inserting, else the active buffer's.
  int32_t GetRecordNumber();
  // Moves to that engine record number; "Positionieren auf Datensatz
  // Nummer %d" when the engine fails, "Datensatz %d nicht gefunden" when it
  // lands elsewhere.
  void SetRecordNumber(int32_t Value);
  void SetRecNo(int32_t Value) override;
  // The buffer that field access uses in the present state; nil for none.
  // An empty browsing dataset's buffer is cleared first.
  TRecordBuffer GetActiveRecordBuffer();
  int32_t GetBufferRecordNumber(TRecordBuffer Buffer) const;
  // The engine renumbered record OldRecNo to NewRecNo: buffers showing
  // NewRecNo get the deleted mark, those showing OldRecNo the new number.
  void RecordMoved(int32_t NewRecNo, int32_t OldRecNo);

  bool BookmarkValid(const TBookmark& Bookmark) override;
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;

  // --- Editing (KdbDataSetEdit.cpp) ---
  void SetFieldData(TField* Field, const void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) override;
  // The class library's Post, then a kept failure of a relation-link write.
  void Post() override;
  void Cancel() override;
  // Appends a record that starts as a copy of the current one.
  void AppendCopy();
  // Makes Post write the record even when no field changed.
  void MarkModified() { SetModified(true); }
  // Moves the cursor to the record of the state's buffer; while editing or
  // inserting also writes the buffer into the cursor.
  void SyncCursorToActiveRecord();
  // KdbPutRecord of the active buffer, then its modified blobs.
  void WriteRecordToCursor();

  // --- Field values (KdbDataSetValues.cpp) ---
  bool GetFieldData(TField* Field, void* Buffer) override;
  bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) override;
  void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;

  // --- Blobs, field classes, relation values (KdbDataSetFields.cpp) ---
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  TFieldClass GetFieldClass(TFieldType DataType) override;
  // Gives each float field the decimals of its column, the places its text
  // shows.
  void ApplyColumnDecimals();
  // The entry's bytes, first read from the engine when not loaded.
  std::vector<uint8_t> GetBlobData(TField* Field, TRecordBuffer Buffer);
  void SetBlobData(TField* Field, TRecordBuffer Buffer, const std::vector<uint8_t>& Value);
  // Count bytes of Source to Position; the value then ends after them.
  void WriteBlobData(TField* Field, TRecordBuffer Buffer, int32_t Count, const void* Source, int64_t Position);
  bool IsBlobModified(TField* Field, TRecordBuffer Buffer);
  // Makes a blob field of the active buffer link an external file.
  void LinkBlobFile(TField* Field, const std::string& FileName);
  std::string GetLinkedBlobFileName(TField* Field);
  // The relation value of a relation field in Buffer, loaded on first use.
  TRelations& GetRelations(TField* Field, TRecordBuffer Buffer);
  // The record id in the link column of a link field in the state's buffer
  // (0 when empty) / written there as it is.
  int32_t GetLinkRecordId(TField* Field);
  void SetLinkRecordId(TField* Field, int32_t RecordId);

  // --- Filters ---
  const std::u16string& FilterTextW() const { return FFilterTextW; }
  const std::u16string& WordFilter() const { return FWordFilter; }
  bool FilterApplied() const { return FFilterApplied; }
  // A UTF-8 filter text, kept as the wide one too.
  void SetFilterText(const std::string& Value) override;
  void SetFiltered(bool Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;

  // --- Searches (KdbDataSetFilter.cpp) ---
  bool Locate(std::string_view KeyFields, const TVariant& KeyValues, TLocateOptions Options) override;
  TVariant Lookup(std::string_view KeyFields, const TVariant& KeyValues, std::string_view ResultFields) override;
  // Key searches on the first key buffer.  SetKey enters the key state on
  // it, cleared; Post, Cancel or a browse check end it.  GotoKeyIn is the
  // exact search in IndexName (refused when empty), GotoNearestIn the best
  // match, ending on the last record when nothing matches.
  void SetKey();
  bool GotoKeyIn(const std::string& IndexName);
  void GotoNearestIn(const std::string& IndexName);

  // --- Master/detail (KdbDataSetMaster.cpp) ---
  // The condition that marks the detail records of Master's active record:
  // the fields of MasterFields and DetailFields taken in pairs.  A pair
  // whose master field is unassigned is written "not $field", which also
  // holds for a zero value; Unassigned (when given) receives the detail
  // field definitions of those pairs.
  std::u16string MasterCondition(TDataSet& Master, const std::string& MasterFields, std::string DetailFields,
                                 std::vector<const TKdbFieldDef*>* Unassigned = nullptr);
  // Shows only the detail records of Master's active record, in the order
  // of the index definition IndexDefinition (empty: record order).
  void LinkToFieldMaster(TDataSet& Master, const std::string& MasterFields, const std::string& DetailFields,
                         const std::string& IndexDefinition, const std::string& TableName);
  // Drops the marks of records that hold a value in any of Columns.
  void KeepEmptyColumnsMarked(const std::vector<const TKdbFieldDef*>& Columns);
  // Refuses Source as master when its chain of masters reaches this
  // dataset or this dataset is already linked to it.
  void CheckMasterSource(TDataSource* Source);
  // Copies the master's fields into the new record's detail fields;
  // failures of single pairs are ignored.
  void FillDetailFields(TDataSet& Master, const std::string& MasterFields, std::string DetailFields);

  // --- Events and flags ---
  TResolveLinkEvent OnResolveLink;
  TWriteFieldErrorEvent OnWriteFieldError;
  TKdbProgressEvent OnProgress;
  // Asks OnResolveLink also for texts that name exactly one record.
  bool LinkInquiry = false;

  // --- Operations a descendant overrides ---
  // Opens the relation and the cursor (FCursor); nothing in the base.
  virtual void OpenEngineCursor();
  // Hands the filter to the engine; nothing in the base yet.
  virtual void ApplyFilter(const std::u16string& FilterText, const std::u16string& WordFilter,
                           TFilterOptions Options);
  // The access order bookmarks compare in: "Markierung" while filtered,
  // else "Nummer".
  virtual void GetCurrentIndexName(std::string& Name);
  virtual void SetFilterTextW(const std::u16string& Value);
  virtual void SetWordFilter(const std::u16string& Value);

protected:
  // --- The class library's operations ---
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursor > 0; }
  void OpenCursor(bool InfoQuery) override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalHandleException() override {}
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalRefresh() override;
  uint32_t GetRecordSize() override { return static_cast<uint32_t>(FRecordSize); }
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  bool GetCanModify() override { return FCanModify; }
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  bool IsSequenced() override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  void RefreshInternalCalcFields(TRecordBuffer) override {}
  void PSReset() override;
  // Forgets a database component that is being freed.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // --- Filters and searches (KdbDataSetFilter.cpp) ---
  bool FindRecord(bool Restart, bool GoForward) override;
  // Stores a new filter text, word filter and options; a filtered dataset
  // applies them at once and goes to its first record.
  void ChangeFilter(const std::u16string& Text, const std::u16string& Words, TFilterOptions Options);
  // ApplyFilter with the stored texts unless the marks match them.
  void EnsureFilter();
  // Steps in Direction (through the marks, or from the start or end, or by
  // one record) until OnFilterRecord accepts or a step fails; the last
  // step's engine result.
  TKdbResult MoveWithFilter(int32_t Direction, bool FromStart, bool ThroughMarks);
  // The search core of Locate and Lookup: true when found.
  bool LocateRecord(std::string_view KeyFields, const TVariant& KeyValues, TLocateOptions Options);
  // Leaves the key state for browsing when it is still on.
  void EndKeyState();
  void FreeKeyBuffers();

  // --- Editing (KdbDataSetEdit.cpp) ---
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;

  // --- Buffers and slots ---
  int32_t GetSequenceNumber(TRecordBuffer Buffer) const;
  void SetSequenceNumber(TRecordBuffer Buffer, int32_t Value);
  void SetBufferRecordNumber(TRecordBuffer Buffer, int32_t Value);
  bool GetDeletedMark(TRecordBuffer Buffer) const;
  void SetDeletedMark(TRecordBuffer Buffer, bool Value);
  // Engine record and calculated fields zeroed, slots released, sequence
  // and record number 0, flag bfEOF, no deleted mark.
  void ClearBuffer(TRecordBuffer Buffer);
  // The cursor's record into Buffer with its number, flag and calculated
  // fields.
  void FillBuffer(TRecordBuffer Buffer);
  // Moves the cursor to record RecNo, first trying a relative move.
  void GotoRecordOfBuffer(int32_t RecNo);
  // The core fetch step of GetRecord, without filter and buffer filling.
  TGetResult FetchStep(TGetMode Mode, TKdbResult& Code);

  int32_t BlobSlotOf(TRecordBuffer Buffer) const;
  int32_t RelationsSlotOf(TRecordBuffer Buffer) const;
  // The buffer's slot, taken from the free ones (the table grows by 100
  // rows when none is free) when it has none.
  int32_t AllocBlobSlot(TRecordBuffer Buffer);
  int32_t AllocRelationsSlot(TRecordBuffer Buffer);
  void ReleaseBlobSlot(TRecordBuffer Buffer);
  void ReleaseRelationsSlot(TRecordBuffer Buffer);
  // The cache entry of a blob field in Buffer: nil without a slot / the
  // entry, a slot taken when needed.  Valid until the next slot is taken.
  TKdbBlobEntry* FindBlobEntry(TField* Field, TRecordBuffer Buffer);
  TKdbBlobEntry& BlobEntry(TField* Field, TRecordBuffer Buffer);
  // The loaded relation value of a field in Buffer; nil when not loaded.
  TRelations* FindRelations(TField* Field, TRecordBuffer Buffer);
  // The place of a field's relation value in Buffer's slot (a slot taken
  // and its row widened when needed); empty until loaded.
  std::shared_ptr<TRelations>& RelationsPlace(TField* Field, TRecordBuffer Buffer);

  // Writes the modified blob entries of the active buffer (KdbDataSetEdit.cpp).
  void WriteModifiedBlobs();

  // --- Blobs and relation links at post (KdbDataSetFields.cpp) ---
  // The bytes of a blob field of Buffer as the engine holds them.
  std::vector<uint8_t> ReadBlob(TField* Field, TRecordBuffer Buffer);
  // Before the engine's post: the changes of the loaded relation values of
  // the active buffer into FRelationLinkChanges.
  void CollectRelationLinks();
  // After the engine's post: writes FRelationLinkChanges into the relation
  // tables and updates the relation values; raises with a message naming
  // the field when a write fails.
  void WriteRelationLinks();
  // The conversion step of SetFieldData: Buffer (nil: empty) into the
  // column of Field in RecordBuffer.
  void PutFieldValue(TField* Field, TRecordBuffer RecordBuffer, const void* Buffer);

  // --- State, in the order of the component's data model ---
  int32_t FRecordSize = 0;
  int32_t FBlobSlotPos = 0;
  int32_t FRelationsSlotPos = 0;
  int32_t FBookmarkPos = 0;
  int32_t FBufferSize = 0;
  // A row per slot; an empty row is free.
  std::vector<std::vector<TKdbBlobEntry>> FBlobCaches;
  // A row per slot, by field number - 1; an empty row is free.  Shared
  // pointers so the cache is released where TRelations is only declared.
  std::vector<std::vector<std::shared_ptr<TRelations>>> FRelationsCaches;
  std::unique_ptr<TKdbFieldDefs> FFieldDefsKdb;
  std::unique_ptr<TKdbForeignKeyDefs> FForeignKeyDefs;
  std::u16string FWordFilter;
  // 512 zeroed bytes for the first bytes of relation-table records.
  std::vector<uint8_t> FScratchBuffer;
  bool FCanModify = false;
  // Record number the next insert copies (AppendCopy); 0 otherwise.
  int32_t FCopySource = 0;
  // Record number of the record a new record was placed before, to which
  // cancelling returns; 0 for an appended one.
  int32_t FInsertBefore = 0;
  int32_t FTableLevel = 0;
  TKdbCursorHandle FCursor = 0;
  std::string FDatabaseName;
  TKdbDatabase* FDatabase = nullptr;
  // The dataset is a registered client of FDatabase.
  bool FDatabaseRegistered = false;
  uint8_t FEdgeState = 0;
  std::u16string FFilterTextW;
  bool FFilterApplied = false;
  // Key values of the table component's key searches; only the first used.
  TRecordBuffer FKeyBuffers[3] = {nullptr, nullptr, nullptr};
  uint8_t FKeyBufferIndex = 0;
  // The record Lookup reads its result fields from; nil otherwise.
  TRecordBuffer FLookupBuffer = nullptr;

  // Relation-link changes of the post under way.
  std::vector<TKdbRelationLinkChange> FRelationLinkChanges;
  // A failed relation-link write of the last post, raised by Post.
  std::exception_ptr FRelationLinkError;

private:
  // The stream works on the cache entry of its field and buffer.
  friend class TKdbBlobStream;

  // Moves the cursor with Move (by record or sequence number) to Value and
  // the buffers around it.
  void MoveToNumber(int32_t Value, TKdbResult (*Move)(TKdbCursorHandle, int32_t));
  // Brings the sequence numbers of the buffers up to date.
  void RefreshSequenceNumbers();
  // Unregisters from the database and forgets it; a temporary database
  // that no dataset uses is freed.
  void ReleaseDatabase();
};

}  // namespace KdbDataSet
