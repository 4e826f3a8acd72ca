// The cursor: what the engine call interface hands a client for a table of
// a local session.  It owns a record accessor and adds what a client window
// needs on top of it: a mark list of its own ("Markierung"), a search
// condition whose hits it keeps marked, an order, a mark filter that shows
// only the marked records, the link to a master cursor, and the insert,
// edit and delete operations in the form the dataset components use them.
// Cursors live in the global cursor table (KdbCursorTable.h) under handles
// 1 to 255.
//
// The sources:
//   KdbCursor.cpp        the object, its events, the view and the marks
//   KdbCursorEdit.cpp    new records, posting, the search marks after a post
//   KdbCursorFields.cpp  columns, whole records, memo and blob transfer
//   KdbCursorMoves.cpp   moves, positions and the order
//   KdbCursorSearch.cpp  conditions, marking, filters, full-text search
//   KdbCursorLinks.cpp   the link to a master cursor
//   KdbCursorBulk.cpp    replacing, deleting and inserting in bulk
//
// Results are the call interface's cursor codes below; other negative
// results are engine message numbers negated, handed on.  The engine
// message and its detail are always in the session's error state.
//
// The mark lists: the cursor's marks and the saved marks.  While the mark
// filter is on, the cursor's marks are installed as the accessor's mark
// list, the accessor's former list waits in the saved marks and the
// cursor's own field holds an empty list.
//
// A cursor is closed before its session's database closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/KdbAccessor.h"
#include "foundation/KdbBookmarkList.h"
#include "storage/KdbRelation.h"

class TKdbLocalSession;
class TKdbRelation;
class TKdbFieldSpec;

// The cursor result codes of the call interface.
constexpr TKdbResult KdbCursorOnRecord = 1;
constexpr TKdbResult KdbCursorLinkTableClosed = -1;
constexpr TKdbResult KdbCursorNoHandle = -2;
constexpr TKdbResult KdbCursorBadColumn = -10;
constexpr TKdbResult KdbCursorNoRecord = -11;
constexpr TKdbResult KdbCursorBadOrder = -15;
constexpr TKdbResult KdbCursorNoIndex = -16;
constexpr TKdbResult KdbCursorDeleteFailed = -20;
constexpr TKdbResult KdbCursorWriteFailed = -25;
constexpr TKdbResult KdbCursorNotLockable = -31;
constexpr TKdbResult KdbCursorBadCondition = -44;
constexpr TKdbResult KdbCursorNotReadable = -47;
constexpr TKdbResult KdbCursorBulkFailed = -60;
constexpr TKdbResult KdbCursorBadAssignments = -7;
constexpr TKdbResult KdbCursorNotEditing = -57;
constexpr TKdbResult KdbCursorBlobFailed = -100;
constexpr TKdbResult KdbCursorMoveFailed = -201;
constexpr TKdbResult KdbCursorEvaluationFailed = -203;

// The mark capacity of a cursor's lists.
constexpr int32_t KdbCursorMarkCapacity = 1000;
// Search flags: texts without regard to case; a trailing "*" as prefix.
constexpr uint16_t KdbSearchIgnoreCase = 0x10;
constexpr uint16_t KdbSearchPrefix = 0x20;
// The low four bits of the search flags: what a hit does to the target.
constexpr uint16_t KdbSearchAdd = 1;
constexpr uint16_t KdbSearchToggle = 2;
constexpr uint16_t KdbSearchRemove = 3;
constexpr uint16_t KdbSearchGoto = 4;

// Called with (session number, cursor handle, new number, old number) when
// the table renumbers a record.
using TKdbCursorRecordMoved =
    std::function<void(int32_t SessionNo, int32_t CursorHandle, int32_t NewRecNo, int32_t OldRecNo)>;

class TKdbCursor : public TObject {
public:
  // The accessor Name on the relation of Handle; its events bound to the
  // cursor.  Empty marks, no view.
  TKdbCursor(int32_t CursorHandle, const std::string& Name, int16_t Handle, TKdbLocalSession& Session);
  ~TKdbCursor() override;
  TKdbCursor(const TKdbCursor&) = delete;
  TKdbCursor& operator=(const TKdbCursor&) = delete;

  // --- Identity ------------------------------------------------------------------
  TKdbLocalSession& Session() const { return FSession; }
  int16_t Handle() const { return FHandle; }
  int32_t GlobalRelationId() const { return FGlobalRelationId; }
  int32_t CursorHandle() const { return FCursorHandle; }
  TKdbAccessor& Accessor() const { return *FAccessor; }
  // The relation, through the session's default accessor of the handle.
  TKdbRelation* GetRelation() const;
  TKdbCursorRecordMoved OnRecordMoved;
  // The list the hits live in: the accessor's while the mark filter is on,
  // else the cursor's marks.
  TKdbBookmarkList& Marks() const;
  TKdbBookmarkList& SavedMarks() const { return *FSavedMarks; }
  bool MarkFilter() const { return FMarkFilter; }
  const std::u16string& OrderText() const { return FOrderText; }
  bool ViewOutOfDate() const { return FViewOutOfDate; }
  // The master cursor whose record a new record of this cursor links to
  // (set by LinkFilter when the master is the link's other side); 0 for
  // none.
  int32_t ParentCursor() const { return FParentCursor; }
  // The cursor whose record this one is linked to by LinkToMaster; 0 for
  // none.
  int32_t MasterCursor() const { return FMasterCursor; }
  void SetParentCursor(int32_t CursorHandle) { FParentCursor = uint8_t(CursorHandle); }
  // A cursor on a relation table, opened for one record of its parent.
  bool IsRelationCursor() const { return FRelationCursor; }
  void SetRelationCursor(bool Value) { FRelationCursor = Value; }

  // --- State and editing (the call interface's virtual operations) --------------------
  // The access path (the Id index for a relation that cannot count its
  // records, else record order) and the view; RefreshView's result.
  virtual TKdbResult InitAccess();
  // Cancels a pending insert or edit; clears both mark lists.
  virtual void ClearState();
  virtual TKdbResult NewRecord();
  virtual TKdbResult NewRecordAsCopy();
  // A new record whose link columns carry the key of the master cursor's
  // record, by the binding the link model makes of the cursor's link text.
  virtual TKdbResult NewLinkedRecord(int32_t MasterCursorHandle);
  // A new record preset from a key text ("," between values) of the Id
  // index; a key text that gives no key hands on its failure.
  virtual TKdbResult NewRecordWithKey(const std::u16string& KeyText);
  virtual TKdbResult PostInsert();
  virtual TKdbResult CancelInsert();
  virtual TKdbResult ModifyRecord();
  virtual TKdbResult PostModify();
  virtual TKdbResult CancelModify();
  virtual TKdbResult DeleteRecord();

  // --- View ------------------------------------------------------------------------
  void InvalidateView() { FViewOutOfDate = true; }
  // The view follows the accessor again (its position was set from outside).
  void ValidateView() { FViewOutOfDate = false; }
  // Asks every relation the cursor depends on for changes of other users.
  void CheckForChanges();
  // 1 when the view was rebuilt, else 0.
  TKdbResult Refresh(bool CheckChanges);
  // Rebuilds the view: the master link, else the search marks, the
  // full-text hits among them, the order and the access path.
  TKdbResult RefreshView();
  // 0; -15 to switch off a filter that is not on.  Switching on twice
  // changes nothing.
  TKdbResult SetMarkFilter(bool On);
  // Keeps the search marks true to the search condition after a posted
  // insert or edit.
  void UpdateMarks(bool AfterEdit);

  // --- Columns and records ------------------------------------------------------
  int32_t GetFieldCount() const;
  // The column type; -10 for a bad column.
  TKdbResult GetFieldType(int32_t Column) const;
  TKdbResult GetFieldSpec(int32_t Column, TKdbFieldSpec& Info) const;
  int32_t GetEnumValue(int32_t Column, std::string_view Text) const;
  int32_t GetRecordSize() const;
  // The record with -1 in memo, blob and wide-memo columns whose new value
  // waits in the accessor.  0 or the failure of reading it.
  TKdbResult GetRecord(std::span<uint8_t> Buffer);
  // Takes Buffer as the record.  Memo, blob and wide-memo columns keep the
  // block the record owns (that of the edited record, 0 for a new one):
  // their contents change only through the blob transfer.
  TKdbResult PutRecord(std::span<const uint8_t> Buffer);
  bool IsWritable() const;
  TKdbResult GetLinkText(int32_t Column, int32_t RecordId, std::u16string& Text);
  TKdbResult ResolveLink(int32_t Column, const std::u16string& IdText, int32_t& Exactness);

  // --- Memo and blob transfer ----------------------------------------------------
  TKdbResult OpenBlob(int32_t Column, int32_t MaxLength, uint16_t& TypeWord);
  TKdbResult ReadBlob(std::span<uint8_t> Buffer, int32_t ByteCount);
  TKdbResult BeginBlobWrite(int32_t Column, int32_t ByteCount);
  TKdbResult WriteBlobChunk(int32_t Offset, int32_t ByteCount, std::span<const uint8_t> Data);
  TKdbResult EndBlobWrite();
  TKdbResult WriteBlob(int32_t Column, std::span<const uint8_t> Data, int32_t ByteCount);

  // --- Moves and positions -------------------------------------------------------
  // 1 on a record, -11 at the end of the path, -201 for other failures.
  TKdbResult MoveFirst();
  TKdbResult MoveLast();
  // 0, -11 or -201.
  TKdbResult MoveBy(int32_t N);
  TKdbResult MoveNext() { return MoveBy(1); }
  int32_t GetRecNo() const { return FAccessor->RecNo(); }
  TKdbResult GotoRecNo(int32_t N);
  int32_t GetSequenceNo() { return FAccessor->GetPositionNo(); }
  TKdbResult SetSequenceNo(int32_t N);
  bool IsSequenced() const { return true; }
  TKdbResult GetRecordCount() { return FAccessor->GetRecordCount(); }
  TKdbResult GetTotalRecordCount();

  // --- Order and marks ----------------------------------------------------------
  // The order by a client's name: "" or "Nummer" record order, "Markierung"
  // the mark list (only with SwapMarks), else an index name.
  TKdbResult SetIndex(const std::string& Name, bool SwapMarks);
  TKdbResult SetSortIndex(const std::string& IndexName);
  // Copies the valid marks into Buffer (as many as fit); the mark count.
  int32_t GetMarks(std::span<int32_t> Buffer) const;
  TKdbResult ClearMarks();

  // --- Search, marks and filters (KdbCursorSearch.cpp) ---------------------
  // A progress callback answers non-zero to cancel; it is called about 100
  // times per walk.
  // Compiles Text (a KestrelPL condition) naming the tables of Tables and
  // validates it; 0 or the coder's or solver's failure (reported).
  TKdbResult CompileCondition(TKdbCode& Code, const std::u16string& Text, const TKdbByteSet& Tables);
  // Applies every record satisfying Code (only those of Restrict, when
  // given) to Target by the flags; the number of hits, -47 when the table
  // cannot be read-locked, -203 when an evaluation failed.
  TKdbResult MarkRecords(const TKdbCode& Code, uint16_t Flags, const TKdbBookmarkList* Restrict,
                         TKdbBookmarkList& Target, const TKdbProgressEvent& Progress);
  // MarkRecords into the list the hits live in, restricted to the marks
  // the accessor shows when it is in mark-list mode.
  TKdbResult MarkRecordsInto(const TKdbCode& Code, uint16_t Flags, const TKdbProgressEvent& Progress);
  // A condition over the session's open tables; -44 when it does not
  // compile.  The code is not kept.
  TKdbResult FindByCondition(const std::u16string& Text, const TKdbProgressEvent& Progress, uint16_t Flags);
  // Makes Text (KestrelPL, this table only) the search condition and marks
  // its hits afresh; 0, -44, or the marking's failure.
  TKdbResult SetFilterText(const std::u16string& Text, uint16_t Flags);
  // The same for an SQL condition, parsed through the SQL services.
  TKdbResult SetFilter(const std::u16string& SqlText, uint16_t Flags);
  // Forgets the search condition: the marks stay as they are, and later
  // rebuilds of the view no longer mark afresh.
  void ClearFilter() { FSearchCode.clear(); }
  // The hits of the table's full-text search combined with the list the
  // hits live in (TKdbFulltextResult::ApplyToBookmarks modes); the
  // search's result.  Kept for rebuilding the view.
  TKdbResult SearchFulltext(const std::string& IndexName, const std::u16string& Text, int32_t Mode);
  // Moves on to the next marked record (Direction < 0 backwards; FromEnd
  // from the last or first); 1, -11 when there is none, -31 when the table
  // cannot be read-locked.
  TKdbResult NextMarked(int32_t Direction, bool FromEnd);

  // --- The master link (KdbCursorLinks.cpp) --------------------------------------
  // LinkFilter, and on success the link kept for later rebuilds.
  TKdbResult LinkToMaster(int32_t MasterCursorHandle, int32_t MasterRecNo, const std::u16string& LinkText,
                          const std::u16string& OrderText);
  // Shows the records of this table that the link model joins to record
  // MasterRecNo of the master cursor's table, by LinkText (empty: the
  // model's own binding), in the order of OrderText.
  TKdbResult LinkFilter(int32_t MasterCursorHandle, int32_t MasterRecNo, const std::u16string& OrderText,
                        const std::u16string& LinkText);

  // --- Bulk operations (KdbCursorBulk.cpp) -----------------------------------------
  // Runs Assignments on every record (or marked record) where Condition
  // holds; the count, -44, -7, -31 or -60.
  TKdbResult ReplaceAll(const std::u16string& Condition, const std::u16string& Assignments,
                        const TKdbProgressEvent& Progress);
  // Deletes every marked record; 0, -19, -31 or the failure.
  TKdbResult DeleteMarked(const TKdbProgressEvent& Progress);
  // Inserts every row of the cursor into Target (mode 1; other modes walk
  // only): entry i of SourceColumns (> 0) fills target column i + 1,
  // RecordId columns excepted.  The count, or the failure (0 after a
  // cancel without failure).
  TKdbResult InsertInto(TKdbAccessor& Target, std::span<const int16_t> SourceColumns, int32_t Mode,
                        const TKdbProgressEvent& Progress);

protected:
  // Reports engine message Code with Arg; -Code.
  TKdbResult Fail(int32_t Code, const std::string& Arg) const;
  bool IsColumn(int32_t Column) const;
  // The accessor's events.
  void RecordMoved(int32_t NewRecNo, int32_t OldRecNo);
  void TableEmptied();
  // After a post: onto the path again (next, prior, first or none), in
  // index mode from Before, the key the record had before an edit (nil:
  // the key buffer's).  KeyMade: the key buffer holds the key of the
  // record as it is now, which is not made again.
  void Reposition(const TKdbIndexKey* Before = nullptr, bool KeyMade = false);
  // Prior from a key the index may no longer hold: from the first key
  // after it.
  TKdbResult PriorKeyOnPath(TKdbRelation& Relation, uint8_t Slot, const TKdbIndexKey& Key);
  // Adds RecNo to List as the search marks take it: at its place in the
  // order when the order names an open index, else appended.
  void AddToMarks(TKdbBookmarkList& List, int32_t RecNo, bool AfterEdit);
  // The slot of the index of the order text; -1 when none.
  int32_t OrderIndex();
  // The Id index for a relation that cannot count its records; -1 else.
  int32_t CountlessIdIndex();
  // The link items of the Relation column ColumnText of Handle: its table
  // to the relation table, that to the target table.  0, or -154 when the
  // column is no Relation column with open tables.
  TKdbResult AddRelationLinks(int32_t Handle, const std::u16string& ColumnText);
  // The accessor's marks := the records of this table in the plan's rows
  // with MasterSide fixed to MasterRecNo, ordered by OrderText when given;
  // the access path becomes the marks.  0, -47 or the sort's failure.
  TKdbResult FillFromPlan(TKdbCursor& Master, int32_t MasterSide, int32_t MasterRecNo,
                          const std::u16string* OrderText);

  TKdbLocalSession& FSession;
  int16_t FHandle;
  int32_t FGlobalRelationId;
  std::unique_ptr<TKdbAccessor> FAccessor;
  int32_t FMasterRecNo = 0;
  std::u16string FLinkText;
  std::u16string FOrderText;
  TKdbByteSet FOwnTables{};
  TKdbByteSet FDependencies{};
  bool FViewOutOfDate = false;
  bool FRelationCursor = false;
  uint8_t FParentCursor = 0;
  uint8_t FMasterCursor = 0;
  std::unique_ptr<TKdbBookmarkList> FMarks;
  TKdbCode FSearchCode;
  std::u16string FFulltextText;
  std::string FFulltextIndex;
  uint16_t FSearchFlags = 0;
  bool FMarkFilter = false;
  std::unique_ptr<TKdbBookmarkList> FSavedMarks;
  uint8_t FSavedAccessMode = KdbAccessRecordOrder;
  uint8_t FSavedIndexNo = KdbNoAccessIndex;
  int32_t FCursorHandle;
  // Kept rooms of the posts, so that neither allocates per call: the key
  // before an edit, and Reposition's copy of the key buffer and the key
  // made from the record; each claimed while in use.
  TKdbIndexKey FKeyBefore;
  TKdbIndexKey FRepositionCopy;
  TKdbIndexKey FRepositionKey;
  bool FKeyBeforeInUse = false;
  bool FRepositionRoomsInUse = false;
};
