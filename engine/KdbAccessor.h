// The record accessor: the positioned view of one relation of a local
// session.  It holds a current record number with its record buffer, an
// access path (record order, a mark list or one index of the relation), an
// optional key range on that path, a mark list, an optional full-text
// result, and the editing state of an insert or an edit with its own edit
// buffer.  Every higher layer reads and writes records through one: the
// session's default accessor "Session_Default" of each handle, the
// accessors of database contexts and cursors, and temporary ones.
//
// The sources:
//   KdbAccessor.cpp           the object, its relation, buffers, position, listening
//   KdbAccessorMoves.cpp      first, last, next, prior, moving by, going to, each path's steps
//   KdbAccessorPositions.cpp  counting the path, position numbers, finding by a key
//   KdbAccessorPaths.cpp      the access path, its range, the marks, the best index
//   KdbAccessorReadAhead.cpp  reading the record, the read-ahead, the step that reads ahead
//   KdbAccessorEdit.cpp       new records, edits, posting, deleting, taking over state
//   KdbAccessorFields.cpp     field values, copying fields by a column map
//   KdbAccessorBlobs.cpp      memo and blob values and their transfer
//
// An accessor does not hold its relation.  It keeps the session number,
// the relation handle and the id of the relation the session had placed in
// that handle when the accessor was made, and looks the relation up on
// every use.  Once the handle holds another relation (or none, or the
// session is gone) the accessor has lost its relation: every operation
// fails with engine message 58 and its destruction unregisters from
// nothing.  The relation found is kept while no session of the process
// has put a relation into a handle or taken one out since
// (NoteRelationPlacing), so a scan looks it up once.
//
// Records read ahead.  Reading on in record order reads a block of the
// records that follow under one read lock of a stored table, and a
// browsing step onward on an index (MoveByReadingAhead, a cursor's move)
// reads the next keys and their records under the step's lock; the steps
// those keys serve take no lock.  Every end of a table's lock draws its
// chance of giving the lock up and pausing.  A record of the block counts
// as read only while the table still holds its table lock: once that went,
// another program may have written, and the table hears of that (and tells
// its listeners) only when it locks again.  Every change the table hears
// of drops the block.
//
// It listens to its relation, so it follows records renumbered by a
// deletion, reloads a record modified through another accessor and forgets
// its position when the table is emptied; its owner hears of these through
// three events.
//
// Results are engine results: 0 or a count, a negated engine message
// number on failure; -19 also stands for a missing record and the end of
// the access path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbBufferClaim.h"
#include "foundation/Collation.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbTypes.h"
#include "foundation/LanguageServices.h"
#include "foundation/ObjectWithInterfaces.h"
#include "storage/KdbRelation.h"

class TKdbLocalSession;
class TKdbFulltextResult;
class TKdbIndexFile;
class TKdbTable;

// Access modes.
constexpr uint8_t KdbAccessRecordOrder = 0;
constexpr uint8_t KdbAccessMarkList = 1;
constexpr uint8_t KdbAccessIndex = 2;
// The index number of an accessor outside index mode.
constexpr uint8_t KdbNoAccessIndex = 255;
// Position numbers.
constexpr int32_t KdbPositionUnknown = -1;
constexpr int32_t KdbPositionNone = -2;
// Editing states.
constexpr uint8_t KdbStateBrowse = 0;
constexpr uint8_t KdbStateInsert = 1;
constexpr uint8_t KdbStateEdit = 2;
// The marks an accessor starts with room for.
constexpr int32_t KdbAccessorMarkCapacity = 1000;
// The name of the accessor the session keeps for every relation handle.
inline constexpr const char* KdbDefaultAccessorName = "Session_Default";
// Moments of CalculateColumns: before a record is written, after a new
// record was initialised.
constexpr uint8_t KdbCalcBeforeWrite = 6;
constexpr uint8_t KdbCalcAfterInit = 7;
// GetFieldVariant's mode that always reads the record.
constexpr int32_t KdbFieldFromRecord = 3;
// Assign's modes: position and editing state only; with the access path
// and a copy of the marks; with the access path, taking the marks over.
constexpr int32_t KdbAssignRecord = 0;
constexpr int32_t KdbAssignTakeMarks = 1;
constexpr int32_t KdbAssignCopyMarks = 2;

// The column map: entry 0 the pair count, entries 1 to 1000 the source
// columns and entries 1001 to 2000 the target columns; pair i (from 1)
// is entry i and entry 1000 + i.
constexpr int32_t KdbColumnMapPairs = 1000;
using TKdbColumnMap = std::array<int16_t, 1 + 2 * KdbColumnMapPairs>;
inline int32_t ColumnMapCount(const TKdbColumnMap& Map) { return uint16_t(Map[0]); }
inline int16_t ColumnMapSource(const TKdbColumnMap& Map, int32_t I) { return Map[size_t(I)]; }
inline int16_t ColumnMapTarget(const TKdbColumnMap& Map, int32_t I) { return Map[size_t(KdbColumnMapPairs + I)]; }
// Appends a pair; False when the map is full.
bool ColumnMapAdd(TKdbColumnMap& Map, int16_t Source, int16_t Target);

// Computes the columns of the relation of Handle for Moment into Buffer,
// through the session's default accessor of the handle.
TKdbResult CalculateColumns(uint16_t SessionNo, int16_t Handle, TKdbBytes Buffer, uint8_t Moment);

// Told by a session before it puts a relation into a handle, takes one
// out or closes: every accessor looks its relation up afresh.
void NoteRelationPlacing();

class TKdbAccessor : public TcvObjectWithInterfaces, public IRelationListener {
public:
  using TRecordMovedEvent = std::function<void(TKdbAccessor& Sender, int32_t NewRecNo, int32_t OldRecNo)>;
  using TNotifyEvent = std::function<void()>;

  // An accessor on the relation of Handle in session SessionNo: read and
  // edit buffers of the relation's record size, zeroed; no current record;
  // record order.  Registers as listener of the relation.  A handle without
  // a relation gives an accessor that has lost it (every operation -58).
  TKdbAccessor(uint16_t SessionNo, std::string Name, int16_t Handle);
  // Unregisters from the relation it was made on, when that is still in
  // its handle.
  ~TKdbAccessor() override;
  TKdbAccessor(const TKdbAccessor&) = delete;
  TKdbAccessor& operator=(const TKdbAccessor&) = delete;

  // --- Identity ----------------------------------------------------------------
  // The session of the session number; nil when the number holds no local
  // session.
  TKdbLocalSession* GetSession() const;
  // Its services; nil without the session.
  TKdbServices* GetServices() const;
  // The relation the accessor was made on; nil once its handle no longer
  // holds that relation.
  TKdbRelation* GetRelation() const;
  uint16_t SessionNo() const { return FSessionNo; }
  const std::string& Name() const { return FName; }
  int16_t Handle() const { return FHandle; }
  // Puts the accessor back as a fresh one on its relation would be, its
  // rooms kept: buffers zeroed, no current record, record order, no range,
  // nothing read ahead.  Listen false stops it listening to the relation (an
  // accessor kept unused does not hold its table open), true listens again.
  // False, nothing changed, when the relation is gone or has another record
  // size, or the accessor is not at rest: editing, a room or pending value
  // in use, marks, a full-text result or an owner event set.
  bool Restart(bool Listen);
  // Stops listening to the relation as Restart(false) does, the rest of the
  // restart left to the Restart(true) that takes the accessor up again: for
  // an accessor kept unused until then.  False, nothing changed, where
  // Restart would refuse.
  bool StopListening();

  // --- Navigation ------------------------------------------------------------
  // Each: 0, -19 when there is no such record, -58 without the relation.
  TKdbResult First();
  TKdbResult Last();
  TKdbResult Next();
  TKdbResult Prior();
  // n times Next (n > 0) or Prior (n < 0), stopping at the first failure,
  // which it returns.  n = 0 only checks the position: -19 without a
  // current record; a record number beyond the count resets it.
  TKdbResult MoveBy(int32_t N);
  // MoveBy as a client's browsing step (a cursor's move).  On an index, a
  // step from a record takes the read lock for its key when it can be had
  // at once, and under it reads the record reached ahead, onward with the
  // next 16 keys and their records, so that reading the record and the
  // next steps take no lock; a step onward by one that those keys serve
  // takes none.  MoveBy's result.
  TKdbResult MoveByReadingAhead(int32_t N);
  // Makes record n current (-1 clears the position, 0 the new record of a
  // pending insert); -19 for a number outside -1 to the record count and
  // for 0 without a pending insert.
  TKdbResult GotoRecord(int32_t N);
  // Goes to the n-th record of the access path: its record number, or -19
  // (or the failure of the positioning).
  TKdbResult GotoPosition(int32_t N);
  // The record found by Key (the key size of IndexNo's index) on the
  // access path: the first key at or after it whose record lies on the
  // path.  With Exact set only keys with the same field values count;
  // without, Exact comes back telling whether the found key's fields
  // equal Key's.  The record number, 0 when none (position unchanged), or
  // a failure of the lock or the index.
  TKdbResult FindKey(int32_t IndexNo, TKdbConstBytes Key, bool& Exact);
  // The number of records on the access path, or a failure.
  TKdbResult GetRecordCount();
  // The position number, computed when it is not known yet; -2 when it
  // cannot be.
  int32_t GetPositionNo();
  // Computes the position number.
  void UpdatePosition();
  // The position number is computed again when next asked for.
  void ForgetPositionNo() { FPositionNo = KdbPositionUnknown; }
  // True when the current record lies on the access path.
  bool IsPositionValid();
  // Record and position number -1, buffer not loaded.
  void ResetPosition();
  // Saves the position (range, key buffer, index number, access mode,
  // buffer-loaded flag, position and record number) on the services'
  // stack; PopPosition takes it back and leaves the buffer not loaded.
  // -58 without the relation (nothing pushed or popped).
  TKdbResult PushPosition();
  TKdbResult PopPosition();
  // Always true.
  bool IsSequenced() const { return true; }
  int32_t RecNo() const { return FRecNo; }
  int32_t PositionNo() const { return FPositionNo; }
  uint8_t AccessMode() const { return FAccessMode; }
  uint8_t IndexNo() const { return FIndexNo; }
  bool RecordRemoved() const { return FRecordRemoved; }
  uint8_t State() const { return FState; }
  int32_t EditRecNo() const { return FEditRecNo; }
  // True while the current record is the one being inserted or edited.
  bool IsEditedRecord() const { return FRecNo >= 0 && FRecNo == FEditRecNo; }

  // --- The null-row mark -------------------------------------------------------
  // Set while a row of a join (or a result set reading such a row back) has
  // this table on no record: the missing side of an outer join.  SQL column
  // references to the table then evaluate as null, whatever the record
  // buffer holds.  It holds only while the accessor stands on no record;
  // ResetPosition, Assign, PopPosition and SwapRecordBuffer clear it, so
  // set it after ResetPosition.
  void SetNullRow(bool On) { FNullRow = On; }
  bool IsNullRow() const { return FNullRow && FRecNo < 1; }

  // --- Access path -------------------------------------------------------------
  // Mode 1 or index 254: the mark list, positioned on the current record
  // when it is marked, else on the first mark.  Another mode with an index
  // other than 255: that index, the key built from the current record.
  // Else record order.  The range is cleared.  0, or -6 for an index slot
  // that holds no usable index.
  TKdbResult SetAccessPath(uint8_t Mode, uint8_t IndexNo);
  // Key and range buffers of the access path's key size; key record number
  // 0, no range.
  void AllocKeyBuffers();
  // Copies each given bound (the key size from its start); an empty one
  // clears that bound.  IndexNo is not used.
  void SetRange(int32_t IndexNo, TKdbConstBytes Lower, TKdbConstBytes Upper);
  // Each non-empty text makes its bound: in index mode key values divided
  // by Separator, otherwise a record number.  0, or the failure of a text
  // (46 reported for a record number that is not a number).
  TKdbResult SetRangeText(int32_t IndexNo, std::u16string_view Lower, char16_t Separator, std::u16string_view Upper);
  void ClearRange();
  bool HasRange() const { return HasLowerBound() || HasUpperBound(); }
  void GetRange(std::vector<uint8_t>& Lower, std::vector<uint8_t>& Upper) const;
  // True when Key lies outside the set bounds of the index; Upper and
  // Lower say which bounds to consider.
  bool IsKeyOutsideRange(int32_t IndexNo, TKdbConstBytes Key, bool Upper, bool Lower);
  int32_t GetKeySize() const { return KeySize(); }
  TKdbBytes GetKeyBuffer() { return FKey; }
  // Work key buffer N (0 or 1) of the active index; empty outside index
  // mode.
  TKdbBytes GetIndexKeyBuffer(int32_t N);
  // The key of the current record by Definition, with its record number.
  // 0, or the failure of reading the record.
  TKdbResult BuildKey(const TKdbIndexDef& Definition, TKdbIndexKey& Key);
  // Before a search by Condition (compiled code): picks the index whose
  // key range the solver scores best and sets that range.  Nothing in
  // mark-list mode or with a range set.  0 or a failure of the solver.
  TKdbResult SelectBestIndex(TKdbCode& Condition);
  // Installs List as the marks and returns the former ones.
  std::unique_ptr<TKdbBookmarkList> SwapMarkList(std::unique_ptr<TKdbBookmarkList> List);
  void SetMarkList(std::unique_ptr<TKdbBookmarkList> List);
  TKdbBookmarkList& Marks() { return *FMarks; }
  // The collate flags of a search's flags: case-sensitive unless 0x10, a
  // trailing "*" as prefix match with 0x20.
  static TKdbCollateFlags SearchCollateFlags(uint16_t SearchFlags) {
    return TKdbCollateFlags(((SearchFlags & 0x10) ? 0 : cfCaseSensitive) | ((SearchFlags & 0x20) ? cfPrefixMatch : 0));
  }
  // Orders the marks by the keys of a sort text, or ascending for an empty
  // one.  0 or the relation's failure.
  TKdbResult SortMarks(const std::u16string& Text);
  void SetFulltextResult(std::unique_ptr<TKdbFulltextResult> Result);
  TKdbFulltextResult* GetFulltextResult() const { return FFulltextResult.get(); }
  void ClearFulltextResult();

  // --- Record buffers ---------------------------------------------------------
  // Record number below 1: the read buffer zeroed and loaded, 0.  Else the
  // relation reads the record into the read buffer; 0 and loaded (in index
  // mode with the key buffer made from it), or its failure.
  TKdbResult ReadRecord();
  // True when the next step on the index is served by keys read ahead.
  bool HasKeyAhead();
  void InvalidateBuffer() { FBufferLoaded = false; }
  bool BufferLoaded() const { return FBufferLoaded; }
  // The record buffer: the edit buffer while the current record is the one
  // being edited or inserted, else the read buffer, read first when it is
  // not loaded.  Empty when that read fails (its failure in Result) or the
  // relation is lost.
  TKdbBytes GetRecordBuffer(TKdbResult* Result = nullptr);
  // The buffer GetRecordBuffer gives, as it stands: nothing is read.
  TKdbBytes BufferInUse() const { return FRecNo >= 0 && FRecNo == FEditRecNo ? FEditBuffer : FReadBuffer; }
  // The current record to be read only, as GetRecordBuffer gives it; in
  // record order a record read ahead is given in place, not copied into
  // the read buffer first.  Valid until the accessor moves or reads.
  TKdbConstBytes PeekRecord(TKdbResult* Result = nullptr);
  // Copies the record buffer into Buffer (as much as fits); 0 or the
  // failure of reading it.
  TKdbResult CopyRecordTo(TKdbBytes Buffer);
  // Copies Buffer into the record buffer (as much as fits).
  TKdbResult LoadRecord(TKdbConstBytes Buffer);
  // Empties the blob data, zeroes Buffer, marks the buffer loaded.
  void ClearBuffer(TKdbBytes Buffer);
  // Record number 0, Buffer cleared, the relation's defaults and the
  // columns calculated after initialising; loaded on success.
  TKdbResult InitBuffer(TKdbBytes Buffer);
  // The read buffer as a new record, with or without the defaults.
  TKdbResult InitRecordBuffer(bool WithDefaults);
  // Puts Buffer in place of the edit buffer (while the current record is
  // being edited) or of the read buffer, and returns the buffer it
  // replaces.  A substituted read buffer counts as loaded.
  TKdbBytes SwapRecordBuffer(TKdbBytes Buffer);
  // Puts Buffer back (what SwapRecordBuffer returned); a read buffer other
  // than the one in place is marked not loaded.
  void SetRecordBuffer(TKdbBytes Buffer);

  // --- Editing ------------------------------------------------------------------
  // A new record (record number 0) in the edit buffer with its defaults;
  // a pending insert or edit is cancelled first.  -34 (reported) without
  // the insert right.
  TKdbResult NewRecord();
  // NewRecord holding the current record's values (memo and blob values
  // too, RecordId columns not).
  TKdbResult NewRecordAsCopy();
  // Appends the record buffer with the blob data; the new record becomes
  // current.  0, -34 without the insert right, or the relation's failure.
  TKdbResult AppendRecord();
  // Locks and reads the current record into the edit buffer.  -160
  // (reported) without the modify right; lock and read failures reported
  // with the table name.
  TKdbResult ModifyRecord();
  // Writes the pending insert or edit.  A failed write keeps it pending;
  // a change written whose cascade failed ends the edit and returns the
  // cascade's error.  -19 in browse state, and (reported) when the edited
  // record is gone.  A written record that stays loaded has, in index
  // mode, the key buffer made from it, as after ReadRecord.
  TKdbResult Post();
  // Drops the pending insert or edit; an insert gives its drawn RecordId
  // back, an edit its record lock.
  TKdbResult Cancel();
  // Deletes the current record and moves to the next one (else the prior
  // one).  -19 (reported) when the record was removed by someone else.  A
  // delete whose cascade failed has removed the record: the position stays
  // and the cascade's error is returned.
  TKdbResult DeleteRecord();
  // Writes the record buffer as record n (0 appends); the blob data is
  // emptied in every case.
  TKdbResult WriteRecord(int32_t N);
  // Empties the blob data; edit record number -1.
  void ClearBlobData();
  // Takes over Other's position, buffers, blob data and editing state;
  // modes 1 and 2 also its access path and range, and its marks (2 a copy,
  // 1 the list itself).
  TKdbResult Assign(TKdbAccessor& Other, int32_t Mode);

  // --- Field values ----------------------------------------------------------------
  // Column numbers are 1-based.  Readers that give a count return 1 for a
  // value (not empty, not NULL) and 0 for none.
  TKdbResult GetFieldAsString(int32_t Column, std::string& Text);
  TKdbResult GetFieldAsWideString(int32_t Column, std::u16string& Text);
  // Memo and WideMemo as a string, Blob as a blob value with its type word
  // (NULL when empty), others as the relation gives them.  0 or negative.
  TKdbResult GetFieldAsVariant(int32_t Column, TKdbVariant& Value);
  // Unless Mode is 3, a column of the current index key comes from the key
  // buffer (0); otherwise from the record (1; 0 in mode 3).
  TKdbResult GetFieldVariant(int32_t Mode, int32_t Column, TKdbVariant& Value);
  // Caller buffers in the formats of TKdbRelation::GetColumnData.
  TKdbResult GetFieldData(int32_t Column, int32_t Format, bool& IsNull, TKdbBytes Buffer);
  TKdbResult SetFieldData(int32_t Column, TKdbConstBytes Buffer, bool IsNull);
  TKdbResult SetFieldDataFormatted(int32_t Column, bool IsNull, int32_t Format, TKdbConstBytes Buffer);
  // The stored bytes of the column (Buffer at least its size); Length 1
  // when not NULL, 0 when NULL.
  TKdbResult GetRawField(int32_t Column, TKdbBytes Buffer, int32_t& Length);
  TKdbResult SetFieldAsString(int32_t Column, std::string_view Text, bool IsNull);
  TKdbResult SetFieldAsWideString(int32_t Column, std::u16string_view Text, bool IsNull);
  TKdbResult SetFieldAsVariant(int32_t Column, const TKdbVariant& Value);
  // Puts the value into the field with the codec (memo types into the blob
  // data); failures reported.
  TKdbResult StoreFieldVariant(int32_t Column, const TKdbVariant& Value);
  TKdbResult SetBlobVariant(int32_t Column, const TKdbVariant& Value);
  TKdbResult GetRecordId(int32_t& Id);
  TKdbResult SetRecordId(int32_t Id);
  // Target column := Source's column; -44 (reported) for a value that does
  // not fit.
  TKdbResult CopyField(int32_t Target, TKdbAccessor& Source, int32_t SourceColumn);
  // Every pair of Map, RecordId targets only WithRecordId; stops at the
  // first failure, whose target column goes to FailedColumn when given.
  TKdbResult CopyFields(TKdbAccessor& Source, const TKdbColumnMap& Map, bool WithRecordId,
                        int32_t* FailedColumn = nullptr);
  // Every pair, then the calculated columns, then calculated and linked
  // targets again; the result of the last value written.
  TKdbResult CopyFieldsFrom(TKdbAccessor& Source, const TKdbColumnMap& Map);

  // --- Memo and blob values --------------------------------------------------------
  // A Blob's data carries a 2-byte type word before it.  Offsets and
  // counts are bytes; negative ones are refused with -49.
  //
  // Makes the column's value the transfer's: its length in bytes (a Blob's
  // without the type word, which comes back in TypeWord), 0 for an empty
  // value, -168 (reported) for a column that is no memo or blob.
  TKdbResult OpenBlob(int32_t Column, int32_t MaxLength, uint16_t& TypeWord);
  // Copies up to Count bytes from Offset of the transfer's value into
  // Buffer: the number copied (only bytes within the value).
  TKdbResult ReadBlobData(int32_t Offset, int32_t Count, TKdbBytes Buffer);
  void ReleaseBlobRead();
  // Sizes the column's pending value for writing (a WideMemo gets
  // ByteCount div 2 characters).
  TKdbResult SetBlobSize(int32_t Column, int32_t ByteCount);
  // Copies Count bytes of Buffer to Offset of the value sized by
  // SetBlobSize; the count written.  Nothing beyond that size is written.
  TKdbResult WriteBlobData(int32_t Offset, int32_t Count, TKdbConstBytes Buffer);
  void EndBlobWrite();
  // The value, cut to MaxLength (negative: no limit; a Blob counts its
  // type word, a WideMemo characters).  0 or the failure of OpenBlob.
  TKdbResult GetMemo(int32_t Column, std::string& Text, int32_t MaxLength = -1);
  TKdbResult GetBlob(int32_t Column, std::string& Data, int32_t MaxLength = -1);
  TKdbResult GetWideMemo(int32_t Column, std::u16string& Text, int32_t MaxLength = -1);
  TKdbResult SetMemo(int32_t Column, std::string_view Text);
  // Data includes its type word.
  TKdbResult SetBlob(int32_t Column, std::string_view Data);
  TKdbResult SetWideMemo(int32_t Column, std::u16string_view Text);
  // Bytes of the value (pending or stored); -144 for a column that is no
  // memo or blob while the record is inserted or edited.
  TKdbResult GetBlobSize(int32_t Column);
  TKdbResult GetBlobType(int32_t Column);
  bool HasBlobData(int32_t Column) const;
  // The entry of Column, else a free one given to it, else a new one.
  int32_t AllocBlobData(int32_t Column);
  // The entry of Column; -1 when none.
  int32_t FindBlobData(int32_t Column) const;
  const TKdbBlobDataList& BlobData() const { return FBlobData; }

  // --- Owner events -----------------------------------------------------------
  TRecordMovedEvent OnRecordMoved;
  TNotifyEvent OnChange;
  TNotifyEvent OnEmptied;

  // --- Listener operations ------------------------------------------------------
  std::string GetListenerName() override { return FName; }
  void RecordMoved(int32_t NewRecNo, int32_t OldRecNo) override;
  void RecordModified(int32_t RecNo) override;
  void TableChanged() override;
  void TableEmptied() override;
  void CanRemoveIndex(int32_t Slot, bool& Allowed) override;
  void IndexRemoved(int32_t Slot) override;
  bool IsRecordInUse(int32_t RecNo) override;

protected:
  // --- Relation, keys and bounds -----------------------------------------------
  // The relation, or -58 reported (when the session is there to report it).
  TKdbResult UseRelation(TKdbRelation*& Relation) const;
  // GetRecordBuffer once UseRelation has found the relation.
  TKdbBytes RecordBufferOfRelation(TKdbResult* Result);
  // After an append or an edit wrote Written as record FRecNo of a stored
  // table whose records are readable: Written as the loaded read buffer, as
  // reading the record back would give it (the data file stores the bytes
  // as they are); false, nothing changed, where the record must be read.
  bool KeepWrittenRecord(TKdbConstBytes Written);
  // AppendRecord; Kept tells whether the appended record stayed loaded.
  TKdbResult AppendBuffer(bool& Kept);
  // Broken rule: the access mode is none of the three.
  [[noreturn]] void UnknownAccessMode() const;

  // The key size of the access path: the active index's in index mode, 4
  // otherwise.
  int32_t KeySize() const { return static_cast<int32_t>(FKey.size()); }
  // Key, lower and upper bound resized to Size bytes, the key's record
  // number 0, no range.
  void ResizeKeyBuffers(int32_t Size);
  // The record number a bound holds; 0 when it is not set.
  static int32_t BoundRecNo(const std::vector<uint8_t>& Bound);
  bool HasLowerBound() const { return BoundRecNo(FLowerKey) > 0; }
  bool HasUpperBound() const { return BoundRecNo(FUpperKey) > 0; }
  // Set bounds for the relation's range tests; nil when not set.
  const TKdbIndexKey* LowerBound() const { return HasLowerBound() ? &FLowerKey : nullptr; }
  const TKdbIndexKey* UpperBound() const { return HasUpperBound() ? &FUpperKey : nullptr; }

  // --- Editing, fields and blobs -----------------------------------------------
  // Reports engine message Code with Argument and returns -Code.
  TKdbResult Fail(int32_t Code, std::string_view Argument = {}) const;
  // 0, or -34 (reported) when the relation was opened without the insert
  // right.
  TKdbResult CheckInsertRight(TKdbRelation& Relation) const;
  // True when the record being edited is stored as the edit buffer holds
  // it.
  bool IsRecordStored(TKdbRelation& Relation);
  // One pair of CopyFieldsFrom in pass Pass.
  TKdbResult CopyPair(TKdbAccessor& Source, int32_t SourceColumn, int32_t Target, bool LinkPair, int32_t Pass);
  // The value of the running transfer; nil without one.
  TKdbBlobData* TransferEntry();
  // Pending values set outside an edit belong to the record they were set
  // on: once another record is current they are dropped, so that no write
  // puts them into it.
  void DropStrayBlobData();

  // --- Steps of the paths ------------------------------------------------------
  // A move reached a record: it becomes current, the buffer not loaded.
  void Arrive(int32_t RecNo, int32_t PositionNo);
  // The moves of each access path.  They return the record reached, or
  // -19 at the end of the path, and change nothing.
  TKdbResult FirstInRecordOrder(TKdbRelation& Relation);
  TKdbResult LastInRecordOrder(TKdbRelation& Relation);
  TKdbResult NextInRecordOrder(TKdbRelation& Relation);
  TKdbResult PriorInRecordOrder(TKdbRelation& Relation);

  // Moves of the mark list and of the index path, alike.
  TKdbResult FirstInMarks();
  TKdbResult LastInMarks();
  TKdbResult NextInMarks();
  TKdbResult PriorInMarks();
  TKdbResult FirstInIndex(TKdbRelation& Relation);
  TKdbResult LastInIndex(TKdbRelation& Relation);
  TKdbResult NextInIndex(TKdbRelation& Relation);
  TKdbResult PriorInIndex(TKdbRelation& Relation);
  // The key after (Forward) or before the key buffer's in Index, the
  // relation's usable index FIndexNo, within the range: its record number,
  // -19, or the index's failure.
  TKdbResult StepInIndex(TKdbRelation& Relation, TKdbIndexFile& Index, bool Forward);
  // Reads the current record again and makes its key: true when that
  // differs from the key buffer's (which then holds it).
  bool FollowChangedKey();

  // After the current record was deleted in index mode: the record of the
  // first key after its key on the path becomes current; -19 when none.
  TKdbResult FollowDeletedKey();

  // --- Positions and paths -----------------------------------------------------
  // Counts the records of a bounded index path by walking it.
  TKdbResult CountByWalking();

  // FindKey's search under the read lock; Wanted is the room for the key
  // looked for.
  TKdbResult FindKeyLocked(TKdbRelation& Relation, int32_t IndexNo, TKdbIndexFile& Index, TKdbConstBytes Key,
                           bool& Exact, TKdbIndexKey& Wanted);
  // The open index of slot IndexNo of the relation; nil when it is not
  // usable.
  TKdbIndexFile* UsableIndex(TKdbRelation& Relation, int32_t IndexNo);
  // The key size of the access path.
  int32_t PathKeySize(TKdbRelation& Relation);
  // The key buffer made from the current record in index mode: 0, or the
  // failure of reading the record.
  TKdbResult RebuildKey(TKdbRelation& Relation);
  // In index mode the key buffer made from the read buffer.
  void KeyFromReadBuffer(TKdbRelation& Relation);

  // --- Read-ahead --------------------------------------------------------------
  // Reads the current record and up to Count - 1 records after it in
  // record order, under one read lock, as records read ahead (a stored
  // table only, and while its records are readable).  The number read,
  // 0 when nothing was, or the failure of reading the current record.
  TKdbResult ReadAhead(int32_t Count);
  // In index mode: the current record and the records of up to Count - 1
  // keys after it (within the range), with those keys, under one read
  // lock; the number of records read, 0, or the current record's failure.
  // A step from the current key then takes the next key from them.
  TKdbResult ReadAheadOnIndex(int32_t Count);
  // Copies the current record from the records read ahead into the read
  // buffer; false when it is not among them or they no longer count.
  bool TakeReadAhead();
  void DropReadAhead() {
    FAheadCount = 0;
    FAheadKeyCount = 0;
  }
  // True when the relation is a stored table whose records can be read
  // ahead from the current record on.
  bool CanReadAhead();
  // Reads the records of FAheadRecNos into the block; the number read, or
  // the failure of the first.
  TKdbResult ReadBlock();
  // True when there is a block and it still counts (dropped else).
  bool ReadAheadHolds();
  // The record of the next key when the keys read ahead serve the step
  // (the current key moves on); 0 else.
  int32_t NextKeyAhead();
  // A step onward on an index while the table holds its lock: the keys
  // after the current one within the range, read in one walk of the index
  // (more the longer the walk goes on), serve this step and the next ones.
  // The record of the next key; -19 when the step leaves the range; 0
  // when the keys were not read (the plain step then decides).
  TKdbResult ReadKeysAhead();
  // Notes the upper bound the keys read ahead were read within.
  void NoteAheadBound();
  // True when a restart may put the accessor on Relation back as a fresh
  // one (see Restart).
  bool IsAtRest(const TKdbRelation& Relation) const;

  uint16_t FSessionNo;
  std::string FName;
  int16_t FHandle;
  // The id the session gave the relation of FHandle when the accessor was
  // made; 0 when there was none.
  uint64_t FRelationId = 0;
  // The session last found for FSessionNo and the session generation of
  // that lookup; a moved-on generation means it may be gone.
  mutable TKdbLocalSession* FSession = nullptr;
  mutable uint64_t FSessionGeneration = 0;
  // The relation last found and the count of placings it was found at.
  mutable TKdbRelation* FRelationFound = nullptr;
  mutable uint64_t FRelationFoundAt = 0;
  int32_t FRecNo = -1;
  bool FNullRow = false;
  int32_t FPositionNo = KdbPositionUnknown;
  bool FBufferLoaded = false;
  std::vector<uint8_t> FReadStore;
  std::vector<uint8_t> FEditStore;
  // The buffers in use: the stores, or a caller's buffer put in their place.
  TKdbBytes FReadBuffer;
  TKdbBytes FEditBuffer;
  int32_t FEditRecNo = -1;
  TKdbBlobDataList FBlobData;
  // In browse state, the record the pending values were set on.
  int32_t FBlobRecNo = -1;
  int32_t FSavedRecNo = -1;
  uint8_t FState = KdbStateBrowse;
  bool FRecordRemoved = false;
  std::vector<uint8_t> FKey;
  // The key an index step works on.
  std::vector<uint8_t> FStepKey;
  // Kept rooms of FindKey (the key before the search, the key wanted) and
  // of DeleteRecord (the record deleted), so that neither allocates per
  // call; each claimed while in use.
  std::vector<uint8_t> FFindSavedKey;
  std::vector<uint8_t> FFindWanted;
  std::vector<uint8_t> FDeletedCopy;
  bool FFindRoomsInUse = false;
  bool FDeletedCopyInUse = false;
  uint8_t FIndexNo = KdbNoAccessIndex;
  uint8_t FAccessMode = KdbAccessRecordOrder;
  std::unique_ptr<TKdbBookmarkList> FMarks;
  std::vector<uint8_t> FLowerKey;
  std::vector<uint8_t> FUpperKey;
  std::unique_ptr<TKdbFulltextResult> FFulltextResult;
  int16_t FBlobColumn = 0;
  bool FBlobWritten = false;
  bool FBlobLoaded = false;
  // A stored value read only for the running transfer.
  TKdbBlobData FTransfer;
  // The stored table the accessor was made on (nil for other relations);
  // the records read ahead from it (FAheadCount of them, numbered by
  // FAheadRecNos) and where the next is looked for first; the keys of
  // index FAheadKeyIndex read ahead (FAheadKeyCount, the first the current
  // key when they were read) and the next to serve; the record read last.
  TKdbTable* FTable = nullptr;
  std::vector<uint8_t> FAheadStore;
  std::vector<int32_t> FAheadRecNos;
  int32_t FAheadCount = 0;
  int32_t FAheadHint = 0;
  std::vector<uint8_t> FAheadKeys;
  int32_t FAheadKeyCount = 0;
  int32_t FAheadKeyNext = 1;
  uint8_t FAheadKeyIndex = KdbNoAccessIndex;
  // The upper bound when those keys were read (empty: none).
  std::vector<uint8_t> FAheadUpper;
  // The record the last step onward on the index reached: a step from it
  // goes on a walk, which reads keys ahead unless told not to.
  int32_t FSteppedRecNo = 0;
  bool FNoKeysAhead = false;
  // Set while a delete, under the write lock it took on the relation, moves
  // off the record it deletes.
  bool FStepsWriteLocked = false;
  // The keys the walk read ahead last (with the current one); a walk whose
  // keys a change dropped before it took them all reads none ahead until
  // it starts again.
  int32_t FAheadKeysRead = 0;
  bool FWalkChanges = false;
  int32_t FLastReadRecNo = 0;
  // The key buffer was built from the read buffer since the flag was last
  // cleared (KeyFromReadBuffer sets it).
  bool FKeyFromReadBuffer = false;
};
