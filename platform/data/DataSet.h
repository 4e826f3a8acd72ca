// The class library's dataset: a window of record buffers over a cursor that
// a subclass provides.
//
// A dataset keeps a ring of BufferCount() record buffers, which the subclass
// allocates and frees (AllocRecordBuffer, FreeRecordBuffer) and fills
// (GetRecord).  Buffers 0 .. RecordCount-1 of the ring hold consecutive
// records of the view in view order; one more buffer is kept spare and is
// where every fetch lands before the ring turns.  Invariants:
//   1. 0 <= ActiveRecord < max(FRecordCount, 1); the active buffer is what the
//      fields show.
//   2. CurrentRecord is the buffer whose record the subclass's cursor stands
//      on, or -1 when that is not known (CursorPosChanged); UpdateCursorPos
//      moves the cursor back to the active record.
//   3. The number of buffers equals the largest BufferCount of the attached
//      data links (at least 1), so every control sees its rows filled.
//   4. BOF and EOF are set only by a move that ran into the start or the end.
//
// States: browse, edit, insert, set key, calculated fields, filter, new
// value, internal calculation and block read; inactive while closed.  The
// calculated-fields and filter states are temporary: they last while
// OnCalcFields or OnFilterRecord runs on a buffer.
//
// Changes (Insert, Append, Edit, Post, Cancel, Delete) fire Before/After
// events around the subclass's Internal... step; a failing step that raises
// EDatabaseError asks the matching error event, which answers fail (raise
// again), abort (end silently with EAbort) or retry (run the step again).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Components.h"
#include "platform/classlib/Variants.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"

class TDataSet;
class TDataSource;
class TFieldDefs;
class TCheckConstraints;

enum class TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsInternalCalc,
  dsBlockRead,
  dsOpening,
};

// What a dataset tells its data sources and their links.  The Info of an
// event: deFieldChange, deFocusControl the field; deDataSetScroll the number
// of places the buffers moved; the others 0.
enum class TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  deFieldListChange,
  deFocusControl,
};

enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };

// Sets of options: the members are bits.
enum TResyncModeBits : uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncMode = uint8_t;
enum TFilterOptionBits : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint8_t;
enum TLocateOptionBits : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;

using TRecordBuffer = uint8_t*;
// A bookmark's bytes; empty is the nil bookmark.
using TBookmark = std::vector<uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

// True in the states in which field values may be written: edit, insert,
// set key, calculated fields, filter, new value, internal calculation.
bool IsFieldWriteState(TDataSetState State);

// Raises EDatabaseError with Message, after "Name: " when Component has a name.
[[noreturn]] void DatabaseError(std::string_view Message, const TComponent* Component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view Message, TFormatArgs Args,
                                   const TComponent* Component = nullptr);

class TDataSet : public TComponent {
public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  ~TDataSet() override;

  // --- Opening and state ---
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FState != TDataSetState::dsInactive && FState != TDataSetState::dsOpening; }
  void SetActive(bool Value);
  TDataSetState State() const { return FState; }
  // Raises "Cannot perform this operation on a closed dataset" when closed.
  void CheckActive() const;
  // Raises "Cannot perform this operation on an open dataset" when open.
  void CheckInactive() const;
  bool CanModify() { return GetCanModify(); }
  // True while the dataset has no record to show.
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  // Reads the field definitions, opening the cursor for the query alone
  // when the dataset is closed.
  void InitFieldDefs();
  // Opens the dataset when it was to be active while it was loaded.
  void Loaded() override;

  // --- Moves ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // The number of records moved; negative going backward.
  int32_t MoveBy(int32_t Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  int32_t RecNo() { return GetRecNo(); }
  // Moves to the record of that sequence number.
  virtual void SetRecNo(int32_t) {}
  int32_t RecordCount() { return GetRecordCount(); }
  // True when RecNo and RecordCount give sequence numbers and the exact
  // count; false while only the records fetched so far are known.
  virtual bool IsSequenced() { return true; }
  void Refresh();
  // Re-reads the buffers around the cursor's record (see TResyncMode bits).
  virtual void Resync(TResyncMode Mode);

  // --- Bookmarks ---
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& Bookmark);
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // -1, 0 or 1; a nil bookmark sorts after every other.
  virtual int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
  int32_t BookmarkSize() const { return FBookmarkSize; }

  // --- Changes ---
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Adds a record in one step: OnNewRecord, the fields set from Values in
  // their order (an empty variant leaves a field, Null empties it),
  // BeforePost, the subclass's InternalAddRecord, AfterPost.
  void InsertRecord(const std::vector<TVariant>& Values);
  void AppendRecord(const std::vector<TVariant>& Values);
  // Posts a modified edit or insert, cancels an unmodified one.
  void CheckBrowseMode();
  // Asks the data links to write their pending values into the fields.
  void UpdateRecord();
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

  // --- Fields ---
  TFields& Fields() { return *FFields; }
  TFieldDefs& FieldDefs() { return *FFieldDefs; }
  int32_t FieldCount() const { return FFields->Count(); }
  TField* FindField(std::string_view FieldName) const { return FFields->FindField(FieldName); }
  TField* FieldByName(std::string_view FieldName) const { return FFields->FieldByName(FieldName); }
  // Fills List with the fields named in FieldNames (separated by ";"); an
  // unknown name raises.
  void GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const;
  void GetFieldNames(TStringList& List);
  // The class that a field of DataType gets when the dataset makes its
  // default fields.
  virtual TFieldClass GetFieldClass(TFieldType DataType);
  // The value of Field in the buffer of the current state; false when empty.
  virtual bool GetFieldData(TField* Field, void* Buffer);
  virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
  // Writes the value of Field (nil: empty) into the buffer of the state.
  virtual void SetFieldData(TField* Field, const void* Buffer);
  virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // Between a field's own form and the native buffer format.
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
  TRecordBuffer ActiveBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FActiveRecord]; }
  int32_t BlobFieldCount() const { return FBlobFieldCount; }
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  bool DefaultFields() const { return FDefaultFields; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  TCheckConstraints& Constraints() { return *FConstraints; }

  // --- Searches and filters ---
  virtual bool Locate(std::string_view KeyFields, const TVariant& KeyValues, TLocateOptions Options);
  virtual TVariant Lookup(std::string_view KeyFields, const TVariant& KeyValues, std::string_view ResultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }
  // The filter's condition text, kept for a subclass that understands it.
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(const std::string& Value) { SetFilterText(Value); }
  virtual void SetFilterText(const std::string& Value);
  // While set, OnFilterRecord decides which records the view shows.
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value);

  // --- Data links ---
  // Tells the dataset's own state change to the data sources (unless the
  // controls are disabled) after handling field changes.
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // The data source through which this dataset follows a master, if any.
  virtual TDataSource* GetDataSource() { return nullptr; }
  // True when DataSource, or a data source this dataset's master chain leads
  // to, belongs to this dataset.
  bool IsLinkedTo(TDataSource* DataSource);

  // --- Buffers (for subclasses and data links) ---
  int32_t ActiveRecord() const { return FActiveRecord; }
  int32_t CurrentRecord() const { return FCurrentRecord; }
  int32_t BufferCount() const { return FBufferCount; }
  // Buffers filled with records.
  int32_t BuffersFilled() const { return FRecordCount; }
  TRecordBuffer Buffer(int32_t Index) const { return FBuffers[Index]; }
  // The buffer of the calculated-fields state.
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // The spare buffer after the filled ones, for a fetch that must not
  // disturb the buffers shown; nil while closed.
  TRecordBuffer TempBuffer() const {
    return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FRecordCount)];
  }
  // Makes the cursor stand on the active record.
  void UpdateCursorPos();
  // Forgets where the cursor stands.
  void CursorPosChanged() { FCurrentRecord = -1; }

  // --- Events ---
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

protected:
  // --- What a subclass provides ---
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  // Fetches the record of Mode into Buffer.  With DoCheck a failure raises;
  // without it, it gives grError.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const void* Bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalHandleException() {}
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalPost() {}
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  // The size of a record in bytes; 32-bit, as a record with its
  // calculated fields may pass 65,535 bytes.
  virtual uint32_t GetRecordSize() = 0;
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual bool GetCanModify() { return true; }
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  // Copies the cursor's record into Buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer) { return false; }
  virtual void RefreshInternalCalcFields(TRecordBuffer) {}
  virtual bool FindRecord(bool Restart, bool GoForward);
  // Told when a field or index definition changed.
  virtual void DefChanged(TObject*) {}
  // Re-reads the index definitions; the base knows none.
  virtual void UpdateIndexDefs() {}
  // For a provider: brings the dataset back to its start; the names of the
  // key fields, separated by ";" (none in the base).
  virtual void PSReset() {}
  virtual std::string PSGetKeyFields() { return {}; }

  // --- Steps of opening and closing ---
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void InitRecord(TRecordBuffer Buffer);
  void CreateFields();
  void DestroyFields();
  // Gives fields their numbers, blob indexes and calculated-field places.
  void BindFields(bool Binding);
  virtual void SetBufferCount(int32_t Value);
  void UpdateBufferCount();
  void SetState(TDataSetState Value);
  // Enters a temporary state; RestoreState returns to the one it gives.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void ClearBuffers();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int32_t GetNextRecords();
  int32_t GetPriorRecords();
  void SetCurrentRecord(int32_t Index);
  // Computes the calculated fields of Buffer in the calculated-fields state.
  void GetCalcFields(TRecordBuffer Buffer);
  virtual void CalculateFields(TRecordBuffer Buffer);
  // Shows the record in Buffer to OnFilterRecord in the filter state; true
  // when it passes (or there is no event).
  bool AcceptRecord(TRecordBuffer Buffer);
  // Runs a change step and asks ErrorEvent when it raises EDatabaseError.
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  // Calculated fields live in an area of CalcFieldsSize bytes of a record
  // buffer: at a field's Offset a has-value byte, then DataSize bytes.
  bool GetCalcFieldData(TField* Field, const uint8_t* CalcArea, void* Buffer) const;
  void SetCalcFieldData(TField* Field, uint8_t* CalcArea, const void* Buffer);
  // The checks before a value (nil: empty) is written into Field: the state
  // must allow writing ("Dataset not in edit or insert mode"), a data field
  // must not be written in the calculated-fields state, a required data
  // field must not be emptied, a read-only data field is written only in
  // the set-key and filter states; then the field validates the value.
  void CheckFieldWrite(TField* Field, const void* Buffer);
  // The buffer that field access uses in the present state: the active
  // buffer (nil while empty) when browsing, editing or inserting, the
  // calculated-fields buffer, the filter buffer; nil in other states.
  TRecordBuffer StateBuffer() const;
  TRecordBuffer FilterBuffer() const { return FFilterBuffer; }
  void CheckBiDirectional() const {}
  void CheckCanModifyDataSet();
  void Notification(TComponent* AComponent, TOperation Operation) override;

  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  void DoOnNewRecord();
  void Fire(const TDataSetNotifyEvent& Event);

  int32_t FBookmarkSize = 0;
  bool FFound = false;
  TFilterRecordEvent FOnFilterRecord;
  std::string FFilterText;
  TFilterOptions FFilterOptions = 0;
  bool FFiltered = false;

private:
  friend class TDataSource;
  friend class TDataLink;
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);
  void SetBufListSize(int32_t Value);
  // First and Last: fills the buffers from the start or the end of the view.
  void FillFromEnd(bool AtStart);
  // Runs Body in the temporary state Value with Slot (the state's buffer)
  // set to Buffer.
  template <class TBody>
  void InTempState(TDataSetState Value, TRecordBuffer& Slot, TRecordBuffer Buffer, TBody&& Body);
  // Moves the buffer at From to To, shifting those between.
  void MoveBuffer(int32_t From, int32_t To);
  void BeginInsertAppend();
  // Prepares the buffers for a new record: after the last records of the
  // view (Append) or in the active record's place.
  void PlaceNewRecord(bool Append);
  void EndInsertAppend();
  void AddRecordFromValues(const std::vector<TVariant>& Values, bool Append);
  void DoInternalOpen();
  void SetFieldsFromValues(const std::vector<TVariant>& Values);

  TDataSetState FState = TDataSetState::dsInactive;
  TDataSetState FDisableState = TDataSetState::dsInactive;
  TDataEvent FEnableEvent = TDataEvent::deDataSetChange;
  int32_t FDisableCount = 0;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FStreamedActive = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FInternalOpenComplete = false;
  std::vector<TRecordBuffer> FBuffers;  // FBufferCount + 1 once open
  int32_t FBufferCount = 0;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  int32_t FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  TRecordBuffer FFilterBuffer = nullptr;
  bool FInternalCalcFields = false;
  int32_t FCalcFieldsSize = 0;
  int32_t FBlobFieldCount = 0;
  std::unique_ptr<TFields> FFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::unique_ptr<TCheckConstraints> FConstraints;
  std::vector<TDataSource*> FDataSources;
};
