// The result set: the rows of a query as a relation, so that cursors,
// accessors and the engine interface read a query result as they read a
// table.  A row holds no values: it is the record numbers the execution
// plan had current in each of its tables (in the plan's table order; 0 or
// less for a table on no record, the missing side of an outer join).
// Reading a row puts the plan's accessors back on those records and
// assembles the result record from them; calculated columns are evaluated
// on the fly.  ORDER BY sorts the rows through the session's sorter, TOP
// cuts the list, and a result over one table passes its writes to that
// table.
//
// The sources:
//   KdbResultSet.cpp      configuration, properties, columns by name, what
//                         is passed to the source tables or refused
//   KdbResultSetRows.cpp  filling the rows (Execute), reading, writing and
//                         deleting rows, following moved records
//
// Configuration, in this order: Create; SetColumns; SetContext; SetPlan;
// SetOrder and SetTopCount; Open (the relation's); Execute, which may run
// again to refill.  The session takes it into a handle like any relation
// (AddRelation) and frees it before the tables it reads (DependsOn).  The rows stay valid while the source records keep
// their numbers: deletions and moves in the plan's first table are
// followed, not those in the others.
//
// Row numbers run from 1 to the row count; a number outside gives -19 and
// changes nothing.  What a result set cannot do (indexes, record ids,
// full-text search, refresh) raises EKdbEngine 117.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KdbErrorCodes.h"
#include "storage/KdbRelation.h"

class TKdbAccessor;
class TKdbDbContext;
class TKdbLocalSession;
class TKdbQueryExecutionPlan;
class TKdbSqlCalculation;

// GetColumnNo's and GetColumnSource's answer for a column that is not
// there: minus the engine's message 10, as the flat interface expects.
constexpr int32_t KdbResultNoColumn = -KdbErrorCloseFile;

// Kinds of result column.
constexpr uint8_t KdbOriginSourceColumn = 0;
constexpr uint8_t KdbOriginCalculated = 1;

// How a result column gets its value: kind 0 from the source column its
// definition names (SourceTable, SourceColumn; a table of 0 or less is no
// source), kind 1 from a calculation evaluated in the plan's context.
class TKdbColumnOrigin : public TObject {
public:
  // Kind 0.
  TKdbColumnOrigin();
  // Kind 1 with Calculation, owned and compiled in the result's context.
  explicit TKdbColumnOrigin(std::unique_ptr<TKdbSqlCalculation> Calculation);
  ~TKdbColumnOrigin() override;

  uint8_t Kind() const { return FKind; }
  TKdbSqlCalculation* Calculation() const { return FCalculation.get(); }

private:
  uint8_t FKind = KdbOriginSourceColumn;
  std::unique_ptr<TKdbSqlCalculation> FCalculation;
};

using TKdbColumnOrigins = std::vector<std::unique_ptr<TKdbColumnOrigin>>;
using TKdbColumnDefList = std::vector<std::unique_ptr<TKdbColumnDef>>;

// A definition for a result column showing Column of the relation in
// Handle: a copy of that column's definition named Name (the source's
// name when empty), its source set.
std::unique_ptr<TKdbColumnDef> MakeSourceColumnDef(TKdbLocalSession& Session, int32_t Handle, int32_t Column,
                                                   std::string_view Name = {});

class TKdbResultSet : public TKdbRelation {
public:
  // Empty, bound to the session's services.
  TKdbResultSet(TKdbLocalSession& Session, std::string Name);
  // Closes, then frees the rows, the plan and the context.
  ~TKdbResultSet() override;

  // --- Configuration -----------------------------------------------------------
  // Takes both lists (one origin per column, in column order), freeing the
  // earlier ones, and lays the record out.  EcvPreconditionFailed when the
  // counts differ.
  void SetColumns(TKdbColumnDefList Columns, TKdbColumnOrigins Origins);
  // The context the plan runs in and calculations evaluate in; owned.
  void SetContext(std::unique_ptr<TKdbDbContext> Context);
  TKdbDbContext* GetContext() const { return FContext.get(); }
  // Takes the plan (built over the context), hooks the result set to every
  // accessor of the context for moved records, and takes the context's
  // tables as the table set of its read locks.  The rows are freed.
  void SetPlan(std::unique_ptr<TKdbQueryExecutionPlan> Plan);
  TKdbQueryExecutionPlan* GetPlan() const { return FPlan.get(); }
  // The sort order from an index text over the result's own columns (once
  // the result set stands in a session handle) or the source columns it
  // shows (a name without table: the context's current table's); an empty
  // text sorts nothing.  0; the coder's failure; -50 (reported with the
  // name) for a source column that no result column shows.
  TKdbResult SetOrder(const std::u16string& Text);
  // The sort order as a key over the result's own columns (all zero:
  // unsorted).
  void SetSortKey(const TKdbIndexDef& Key) { FSortKey = Key; }
  // 0 or less: no limit.
  void SetTopCount(int32_t Count) { FTopCount = Count; }
  int32_t TopCount() const { return FTopCount; }
  // The sort key; all zero when unsorted.
  const TKdbIndexDef& SortKey() const { return FSortKey; }
  // Called for every row the plan makes, with the plan's accessors on it:
  // the number of the row's group (from 0, in the order groups are first
  // met) and what assembling the row's record gave (0, or the negated code
  // of a failing calculated column, recorded).
  class TKdbGroupFold {
  public:
    virtual ~TKdbGroupFold() = default;
    virtual void Fold(int32_t Group, TKdbResult Filled) = 0;
  };
  // With a fold, Execute keeps one row per group of rows with equal sort
  // keys (all rows are one group when unsorted): the last row the plan made
  // of the group, the groups in sort order.  Every row passes through Fold.
  // Only for a sort key whose equal values are equal bytes
  // (FoldsBySortKey); none (null) fills every row again.  The fold stays
  // the caller's.
  void SetGroupFold(TKdbGroupFold* Fold) { FGroupFold = Fold; }
  // Whether rows can be folded by the sort key: every part an integer,
  // date or time column kept whole, so that equal keys are equal bytes.
  bool FoldsBySortKey() const;
  // The fold gives the same whatever the order of the rows, as long as
  // they are at most MaxRows (0: the order may matter).  A folded fill may
  // then have the plan read its tables in the order of the join key
  // (ReadOuterByInnerKey), where its own part does not depend on the order
  // either (FoldsInAnyOrder).
  void SetFoldInAnyOrder(int64_t MaxRows) { FFoldInAnyOrder = MaxRows; }
  // The group of row Row (from 1) of a folded fill; -1 when not there.
  int32_t GroupOfRow(int32_t Row) const;
  // Whether a folded fill keeps the record it assembles for each group's
  // last row, up to a bound on their bytes altogether (beyond it, none).
  void SetKeepGroupRecords(bool Keep) { FKeepGroupRecords = Keep; }
  // That record of Group (from 0); empty when the fill kept none (not
  // asked, no sort key, too many) or has no such group.
  TKdbConstBytes GroupRecord(int32_t Group) const;
  // Puts the plan's accessors on row Row's records without assembling its
  // record; -KdbErrorRecordNotFound when there is no such row.
  TKdbResult PositionOnRow(int32_t Row);

  // --- Filling ---------------------------------------------------------------------
  // Fills the rows from the plan, sorted and cut when asked.  0, or the
  // failure recorded in the services: -99 when the sorter's memory runs
  // out, minus the code of an engine error raised on the way (flags and
  // open state unchanged then).  Afterwards every accessor of the context
  // is in record order.
  TKdbResult Execute();
  // 1 for a source column (its table and column), 0 for a calculated one
  // (table 0, column its own number), -10 for a column that is not there.
  TKdbResult GetColumnSource(int32_t Column, int32_t& Handle, int32_t& SourceColumn) const;
  // The record number of the row's first table; -1 when the row is not
  // there.
  int32_t GetRowRecordNo(int32_t Row);
  int32_t GetRowCount() const { return int32_t(FRows.size() / FRowWidth); }

  // --- The relation ------------------------------------------------------------------
  bool DependsOn(const TKdbRelation& Other) const override;
  void ClearColumnDefs() override;
  // The relation's own, then the record laid out: columns back to back from
  // offset 0.
  void PrepareColumns() override;
  bool IsOpen() const override { return FOpen; }
  // No access right among the flags 1, 2 and 4.
  bool IsReadOnly() const override { return (Flags() & 7) == 0; }
  bool IsExclusive() const override { return (Flags() & KdbOpenExclusive) != 0; }
  std::string GetFileName() const override { return FResultName; }
  std::string GetTableName() const override { return FResultName; }
  int16_t GetTableLevel() const override { return 5; }
  int32_t GetRecordSize() const override { return FRecordSize; }
  int32_t GetRecordCount() override { return GetRowCount(); }
  int32_t GetCheckCount() const override;
  TKdbCheckDef* GetCheck(int32_t I) const override;
  int32_t GetForeignKeyCount() const override { return 0; }
  TKdbForeignKeyDef* GetForeignKey(int32_t) const override { return nullptr; }
  TKdbResult InitName() override { return 0; }
  TKdbResult StructureChanged() override { return 0; }
  // A record buffer of the record size; open.
  TKdbResult InternalOpen(uint16_t Flags) override;
  // Drops temporary indexes when open, frees the rows, not open.
  TKdbResult InternalClose() override;
  TKdbIndexFile* GetIndexFile(int32_t) override { return nullptr; }
  TKdbResult OpenIndexAt(int32_t Slot, const std::string& Name) override;
  TKdbResult CloseIndexAt(int32_t Slot) override;
  // Blob and memo reads go to the column's source table with its source
  // column; a column without source table has none (0, empty).
  int32_t GetBlobSize(int32_t Column, int32_t BlockNo) override;
  int32_t GetMemoSize(int32_t Column, int32_t BlockNo) override;
  TKdbResult ReadMemo(int32_t Column, int32_t BlockNo, std::string& Text, bool OneLine, int32_t MaxLength) override;
  uint16_t GetBlobHeader(int32_t Column, int32_t BlockNo) override;
  TKdbResult ReadBlob(int32_t Column, int32_t BlockNo, std::string& Data) override;
  TKdbResult ReadWideMemo(int32_t Column, int32_t BlockNo, std::u16string& Text) override;
  std::string GetBaseDirectory(int32_t Column) override;
  TKdbResult CheckIntegrity(TKdbRelation*) override { return 0; }
  // Deletes every row's source record, from the highest record number
  // down; each record once.  The last deletion's result.
  TKdbResult EmptyTable() override;
  TKdbResult FlushBuffers() override;
  TKdbResult RefreshBuffers() override;
  void GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) override;
  int32_t GetMaxRecords() override { return 100000; }
  // Source table "." source column; the plain name without source table;
  // empty for a calculated column.
  std::string GetFullColumnName(int32_t Column) override;
  // "$n" or "n" a column number; else a name, "Table.Column" matching only
  // source columns of the table whose file is Table.dat (and calculated
  // columns by name).  -10 when none matches.
  int32_t GetColumnNo(std::string_view Name) override;
  // The Id definition of the RecordId column's source table.
  TKdbIndexDef GetIdDefinition() override;
  int32_t FirstRecNo() override;
  int32_t NextRecNo(int32_t RecNo) override;
  int32_t PriorRecNo(int32_t RecNo) override;
  int32_t LastRecNo() override;
  TKdbResult AssignRecordId(TKdbBytes) override;
  TKdbResult AdjustRecordIdCounter(TKdbConstBytes) override;
  TKdbResult ReleaseRecordId(int32_t Id) override;
  // Puts the plan's accessors on the row's records and fills Buffer: 0 or
  // the failure of a calculated column.  -19 for a row that is not there.
  TKdbResult ReadRecord(int32_t RecNo, TKdbBytes Buffer) override;
  // The source tables' defaults and the current calculated values.
  void InitRecord(TKdbBytes Buffer) override;
  TKdbResult AppendRecord(TKdbBytes Buffer, TKdbBytes Second) override;
  TKdbResult ModifyRecord(TKdbConstBytes OldRecord, TKdbBytes NewRecord, int32_t RecNo, int32_t Flag) override;
  TKdbResult DeleteRecord(TKdbConstBytes Buffer, int32_t RecNo) override;
  // Writes the source columns of Buffer and Items into the current table's
  // record and appends it there: the new row's number, or the failure.
  TKdbResult AppendRecordItems(TKdbBytes Buffer, const TKdbBlobDataList& Items) override;
  // The same for the record of row RecNo, written in place.
  TKdbResult ModifyRecordItems(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo,
                               const TKdbBlobDataList& Items) override;
  TKdbResult ComputeColumns(TKdbBytes Buffer, uint8_t Kinds) override;
  int32_t GetNextRecordId() override { return 0; }
  // Memo and blob writes go to the current table's record with the source
  // column of the result column.
  TKdbResult WriteMemo(TKdbBytes Buffer, int32_t Column, const std::string& Text) override;
  TKdbResult WriteBlob(TKdbBytes Buffer, int32_t Column, const std::string& Data) override;
  TKdbResult WriteWideMemo(TKdbBytes Buffer, int32_t Column, const std::u16string& Text) override;
  TKdbResult GetRecordIdText(int32_t Id, std::u16string& Text) override;
  int32_t FindFulltextIndex(const std::string&) override { return 0; }
  TKdbResult SearchFulltext(const std::string& IndexName, const std::u16string& Text, int32_t Kind,
                            TKdbFulltextResult& Result) override;
  int32_t GetUserCount() override;
  // The table's counts when the plan has one table, else 0.
  int32_t GetReadLockCount() override;
  int32_t GetWriteLockCount() override;
  // 1 when any table of the plan changed (every one is asked), the first
  // failure, else 0.
  TKdbResult CheckForChanges() override;
  TKdbResult TryBeginRead() override;
  TKdbResult TryBeginWrite() override;
  TKdbResult LockExclusive() override;
  // Read locks of every table of the table set.
  TKdbResult BeginRead() override;
  TKdbResult BeginWrite() override;
  void EndRead() override;
  TKdbResult EndWrite() override;
  TKdbResult UnlockExclusive() override;
  // Row numbers turned into the first table's record numbers for the
  // current table; -19 for a row that is not there.
  TKdbResult LockRecord(int32_t RecNo, IRelationListener* Listener) override;
  TKdbResult LogRecordMove(int32_t NewRecNo, int32_t OldRecNo) override;
  TKdbResult UnlockRecord(int32_t RecNo) override;
  TKdbResult Resync(int32_t Reserved, int32_t IndexListCount, int32_t ChangeCounter) override;

  // Follows a moved or deleted record of the plan's first table: rows on
  // the vacated number go, rows on the moved record's old number take the
  // new one.
  void RecordMoved(TKdbAccessor& Sender, int32_t NewRecNo, int32_t OldRecNo);

private:
  // The plan's tables, in its order.
  int32_t TableCount() const;
  int16_t TableAt(int32_t Position) const;
  TKdbAccessor* PlanAccessor(int32_t Position) const;
  // The relation of a plan of exactly one table; nil otherwise.
  TKdbRelation* OnlyTable() const;
  // The context's current accessor and its relation; nil when none.
  TKdbAccessor* CurrentAccessor() const;
  TKdbRelation* CurrentTable() const;
  // The session's relation of a result column's source table; nil for a
  // calculated column or one without source.
  TKdbRelation* SourceRelation(int32_t Column) const;
  const TKdbColumnOrigin& Origin(int32_t Column) const;
  // Row n (from 1) made current; nil when not there.
  int32_t* MoveToRow(int32_t Row);
  // Raises EKdbEngine 117.
  [[noreturn]] void Refuse() const;
  void AttachHook(bool Attach);
  void FreeRows() {
    FRows.clear();
    FRowGroups.clear();
    FGroupRecords.clear();
  }
  void AppendRow(const int32_t* Row);
  // Puts every plan accessor on Row's records (none for numbers below 1).
  void PositionOn(const int32_t* Row);
  // Rows (from 1, ascending) whose first record number is RecNo.
  std::vector<int32_t> RowsOnRecord(int32_t RecNo);
  // Tells the listeners that the rows at Gone left a list of CountBefore.
  void NotifyRowsLeft(const std::vector<int32_t>& Gone, int32_t CountBefore);
  // Assembles the result record from the current records; 0 or the
  // negated code of the last failing calculation.
  TKdbResult FillRecord(TKdbBytes Buffer);
  // Runs the plan into the rows; the sorted path through the sorter.
  TKdbResult FillRows();
  TKdbResult FillSortedRows();
  TKdbResult FillFoldedRows();
  // Whether a folded fill keeps the same rows and groups in whatever order
  // the plan makes its rows (see FillFoldedRows).
  bool FoldsInAnyOrder() const;
  // Source columns of Buffer and Items into the current accessor's record.
  TKdbResult WriteToSource(TKdbAccessor& Current, TKdbConstBytes Buffer, const TKdbBlobDataList& Items);
  // The current accessor on the first record of Row; 0 or -19.
  TKdbResult PositionCurrentOnRow(int32_t Row, TKdbAccessor*& Current);

  TKdbLocalSession& FSession;
  std::string FResultName;
  int32_t FTopCount = 0;
  TKdbColumnOrigins FOrigins;
  std::unique_ptr<TKdbDbContext> FContext;
  std::unique_ptr<TKdbQueryExecutionPlan> FPlan;
  TKdbIndexDef FSortKey{};
  bool FOpen = false;
  int32_t FRecordSize = 0;
  // The relations the plan reads, for the read locks.
  TKdbByteSet FReadSet{};
  // The rows back to back, each the record numbers of one row, one per
  // plan table (FRowWidth of them).
  std::vector<int32_t> FRows;
  size_t FRowWidth = 1;
  TKdbGroupFold* FGroupFold = nullptr;
  // The group of each row of a folded fill, in row order.
  std::vector<int32_t> FRowGroups;
  // The record of each group's last row, group by group, when the folded
  // fill assembled records.
  std::vector<uint8_t> FGroupRecords;
  bool FKeepGroupRecords = false;
  int64_t FFoldInAnyOrder = 0;
  // How FillRecord copies a source column whose stored form is the
  // result's: the bytes from one offset to the other.  Made at the
  // column's first copy and made again whenever the source's relation or
  // column definition is no longer the one it was made from.
  struct TRawCopy {
    const TKdbRelation* Relation = nullptr;
    const TKdbColumnDef* Source = nullptr;
    int32_t From = 0, FromSize = 0, To = 0, ToSize = 0;
    int16_t Type = 0;
    bool AsBytes = false;
  };
  std::vector<TRawCopy> FRawCopies;
  // Column's value from the source record as FRawCopies says; false when
  // its bytes cannot be copied as they stand.
  bool CopyRawColumn(int32_t Column, const TKdbColumnDef& Def, TKdbRelation& Relation, const TKdbColumnDef& SourceDef,
                     TKdbConstBytes Record, TKdbBytes Buffer);
};
