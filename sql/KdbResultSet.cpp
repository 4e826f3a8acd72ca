// The result set as configured and as a relation: its columns and their
// sources, its properties, columns by name, the operations it passes to
// its source tables and those it refuses.
#include "sql/KdbResultSet.h"

#include <algorithm>
#include <charconv>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Precondition.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbSqlCalculation.h"

namespace {

// Sizes are compared first, so the three-iterator std::equal cannot run past the end of B. Only A
// to Z are folded, whatever the locale; bytes of non-ASCII letters must match exactly.
bool SameIgnoringAsciiCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           const auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
           return lower(X) == lower(Y);
         });
}

// The whole text as a decimal integer.
bool ReadInteger(std::string_view Text, int64_t& Value) {
  // The stop == end test refuses trailing text, so "12" is a number and "12a" is not. A number too
  // large for int64_t also gives false, and GetColumnNo then treats it as a name.
  if (Text.empty()) return false;
  const char* end = Text.data() + Text.size();
  const auto [stop, error] = std::from_chars(Text.data(), end, Value);
  return error == std::errc() && stop == end;
}

// Table's answer to Action; 0 without a table.
template <class F>
TKdbResult OnTable(TKdbRelation* Table, F Action) {
  // The 0 counts as success, so locks and flushes without a current table do nothing and report no
  // error.
  return Table ? Action(*Table) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Column origins

TKdbColumnOrigin::TKdbColumnOrigin() = default;

TKdbColumnOrigin::TKdbColumnOrigin(std::unique_ptr<TKdbSqlCalculation> Calculation)
    : FKind(KdbOriginCalculated), FCalculation(std::move(Calculation)) {}

// Defined here because the header only forward-declares TKdbSqlCalculation, and the unique_ptr
// needs the complete type to delete it.
TKdbColumnOrigin::~TKdbColumnOrigin() = default;

std::unique_ptr<TKdbColumnDef> MakeSourceColumnDef(TKdbLocalSession& Session, int32_t Handle, int32_t Column,
                                                   std::string_view Name) {
  TKdbRelation* source = Session.GetRelation(Handle);
  CheckPrecondition(source != nullptr, "MakeSourceColumnDef: no relation in the handle");
  // Works on a clone, so the new name and source numbers never touch the source table's own
  // definition.
  std::unique_ptr<TKdbColumnDef> def = source->GetColumnDef(Column).Clone();
  if (!Name.empty()) def->SetName(Name);
  def->SetSource(int16_t(Handle), int16_t(Column));
  return def;
}

// ---------------------------------------------------------------------------
// Configuration

TKdbResultSet::TKdbResultSet(TKdbLocalSession& Session, std::string Name)
    : TKdbRelation(Session.Services()),
      FSession(Session),
      FResultName(std::move(Name)) {
  // The relation's name is derived from the result name, while GetFileName and GetTableName return
  // FResultName as it was given.
  SetName(TableNameFromFileName(FResultName));
}

TKdbResultSet::~TKdbResultSet() {
  // Has to run here: once the base destructor is reached, virtual calls no longer arrive at this
  // class's overrides.
  Close();
  // The hooks sit on the context's accessors, so they are taken off while the context still
  // exists. The plan is built over the context and therefore goes before it.
  AttachHook(false);
  FreeRows();
  FPlan.reset();
  FContext.reset();
}

void TKdbResultSet::SetColumns(TKdbColumnDefList ColumnList, TKdbColumnOrigins Origins) {
  CheckPrecondition(ColumnList.size() == Origins.size(), "TKdbResultSet.SetColumns: one origin per column");
  // This override also empties FOrigins, so the new origins can only be stored after it.
  // PrepareColumns comes last because it needs both the definitions and their origins.
  ClearColumnDefs();
  for (auto& def : ColumnList) Columns().Add(std::move(def));
  FOrigins = std::move(Origins);
  PrepareColumns();
}

void TKdbResultSet::SetContext(std::unique_ptr<TKdbDbContext> Context) {
  // Unhooks from the earlier context's accessors before the assignment below destroys them.
  AttachHook(false);
  FContext = std::move(Context);
}

void TKdbResultSet::ClearColumnDefs() {
  TKdbRelation::ClearColumnDefs();
  FOrigins.clear();
  FRecordSize = 0;
}

void TKdbResultSet::PrepareColumns() {
  TKdbRelation::PrepareColumns();
  // The Id definition is the source table's, in its column numbers: the
  // RecordId column shows the source's own text, not the names of the
  // result columns at those numbers.
  if (const int32_t column = RecordIdColumn(); column > 0) {
    auto* def = dynamic_cast<TKdbRecordIdColumnDef*>(&GetColumnDef(column));
    TKdbRelation* source = SourceRelation(column);
    const int32_t sourceColumn = GetColumnDef(column).SourceColumn();
    // The source column number is checked against the relation now in the handle before it is
    // used. The definition stays as it is when either side is not a record id column.
    const auto* sourceDef = source && sourceColumn >= 1 && sourceColumn <= source->GetColumnCount()
                                ? dynamic_cast<const TKdbRecordIdColumnDef*>(&source->GetColumnDef(sourceColumn))
                                : nullptr;
    if (def && sourceDef) def->SetIdDefinition(sourceDef->IdDefinition());
  }
  // Columns lie back to back without alignment: sizes 4, 20 and 8 give offsets 0, 4 and 24 and a
  // record size of 32.
  int32_t offset = 0;
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    TKdbColumnDef& def = GetColumnDef(column);
    def.SetOffset(offset);
    offset += def.Size();
  }
  FRecordSize = offset;
  // The cached copies hold offsets into the layout that has just been replaced, so each column
  // starts again with an empty entry, at index column - 1.
  FRawCopies.assign(size_t(GetColumnCount()), TRawCopy{});
}

TKdbResult TKdbResultSet::SetOrder(const std::u16string& Text) {
  // Cleared before anything can fail: after an error the result set is unsorted rather than left
  // with its earlier order.
  ClearKeyPartArray(FSortKey);
  if (Text.empty()) return 0;
  IKdbCoderServices* coder = Services().Coder();
  if (!coder) return Fail(KdbErrorNotSupported, "");
  // The parser may resolve names in the context's tables and, once the result set has a handle, in
  // the result set itself.
  TKdbByteSet tables = FContext ? FContext->GetTableSet() : TKdbByteSet{};
  const int16_t own = TableNo();
  if (own > 0) ByteSetInclude(tables, own);
  // The result set's own handle takes precedence as the parser's current table; the context's
  // current table counts only while there is no handle.
  const int16_t current = own > 0 ? own : (FContext ? FContext->CurrentTable() : int16_t(0));
  TKdbParsedIndexDef parsed{};
  if (const TKdbResult result = coder->ParseIndexDefinition(Text, current, parsed, tables); result < 0) return result;
  TKdbIndexDef key{};
  // Each parsed part takes 8 bytes: the table in byte 0, the column word in bytes 2 and 3, the
  // size in bytes 4 and 5 (both low byte first), the type in byte 6. Table 0 ends the list. An
  // entry starting 5, x, 3, 0, 20, 0 is column word 3 of table 5 with size 20.
  for (int32_t part = 0; part < KdbLongKeyParts; ++part) {
    const uint8_t* entry = parsed.data() + part * 8;
    const int32_t table = entry[0];
    if (table == 0) break;
    const uint16_t word = uint16_t(entry[2] | (entry[3] << 8));
    const int16_t size = int16_t(entry[4] | (entry[5] << 8));
    const uint8_t type = entry[6];
    // The word already numbers a result column here, so the part is taken over with its flags,
    // size and type.
    if (table == own) {
      SetIndexDefField(key, part, word, size, type);
      continue;
    }
    // Strips the flag bits, such as descending, to leave the plain column number for the
    // comparison below.
    const int32_t sourceColumn = word & KdbIndexNumberMask;
    int32_t shown = 0;
    // The first result column showing the source column wins when several do. Calculated columns
    // are passed over, since they have no source numbers to compare.
    for (int32_t column = 1; column <= GetColumnCount() && shown == 0; ++column) {
      const TKdbColumnDef& def = GetColumnDef(column);
      if (Origin(column).Kind() == KdbOriginSourceColumn && def.SourceTable() == table &&
          def.SourceColumn() == sourceColumn)
        shown = column;
    }
    if (shown == 0) {
      TKdbRelation* source = FSession.GetRelation(table);
      // The name is looked up only for a column the source really has; otherwise the bare number
      // is reported.
      const bool known = source && sourceColumn >= 1 && sourceColumn <= source->GetColumnCount();
      return Fail(KdbErrorUnknownName, known ? source->GetColumnName(sourceColumn) : std::to_string(sourceColumn));
    }
    const TKdbColumnDef& def = GetColumnDef(shown);
    // The key is over the result's record, so number, size and type come from the result column
    // and only the descending flag survives. If result column 2 shows source column 7, a
    // descending part on 7 becomes a descending part on 2.
    SetIndexDefField(key, part, uint16_t(shown | (word & KdbIndexDescending)), def.Size(), uint8_t(def.Type()));
  }
  // Stored only when every part has been translated, so a half-built key is never left behind.
  FSortKey = key;
  return 0;
}

TKdbResult TKdbResultSet::GetColumnSource(int32_t Column, int32_t& Handle, int32_t& SourceColumn) const {
  // Tested before Origin is called, which would fail its precondition instead of giving the caller
  // an answer code.
  if (Column < 1 || Column > GetColumnCount()) return KdbResultNoColumn;
  if (Origin(Column).Kind() != KdbOriginSourceColumn) {
    Handle = 0;
    SourceColumn = Column;
    return 0;
  }
  const TKdbColumnDef& def = GetColumnDef(Column);
  Handle = def.SourceTable();
  SourceColumn = def.SourceColumn();
  return 1;
}

// ---------------------------------------------------------------------------
// Helpers

const TKdbColumnOrigin& TKdbResultSet::Origin(int32_t Column) const {
  CheckPrecondition(Column >= 1 && Column <= int32_t(FOrigins.size()), "TKdbResultSet: column without origin");
  return *FOrigins[size_t(Column - 1)];
}

TKdbRelation* TKdbResultSet::SourceRelation(int32_t Column) const {
  if (Origin(Column).Kind() != KdbOriginSourceColumn) return nullptr;
  const int32_t handle = GetColumnDef(Column).SourceTable();
  // The relation is looked up through the handle on each call and not kept, so the answer follows
  // whatever the session has there now.
  return handle > 0 ? FSession.GetRelation(handle) : nullptr;
}

TKdbAccessor* TKdbResultSet::CurrentAccessor() const { return FContext ? FContext->GetCurrentAccessor() : nullptr; }

TKdbRelation* TKdbResultSet::CurrentTable() const {
  TKdbAccessor* current = CurrentAccessor();
  return current ? current->GetRelation() : nullptr;
}

// Does not return, which is why the refused methods below have no return statement.
void TKdbResultSet::Refuse() const { RaiseKdbEngineError(KdbErrorLevelFeature); }

bool TKdbResultSet::DependsOn(const TKdbRelation& Other) const {
  const int32_t handle = Other.TableNo();
  if (!FContext || !ByteSetContains(FReadSet, handle)) return false;
  // A matching handle number is not enough: the context's accessor under that number must be on
  // this very relation.
  TKdbAccessor* accessor = FContext->GetAccessor(handle);
  return accessor && accessor->GetRelation() == &Other;
}

// ---------------------------------------------------------------------------
// Opening and closing

TKdbResult TKdbResultSet::InternalOpen(uint16_t) {
  // Needs the record size, so SetColumns must have run before the result set is opened.
  AllocateRecordBuffer();
  FOpen = true;
  return 0;
}

TKdbResult TKdbResultSet::InternalClose() {
  if (FOpen) DropTemporaryIndexes();
  // Runs even when the result set is not open. Opening again does not bring the rows back; Execute
  // has to refill them.
  FreeRows();
  FOpen = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Column names

std::string TKdbResultSet::GetFullColumnName(int32_t Column) {
  // Tested separately because SourceRelation gives null both for a calculated column and for a
  // source column without a table, and the two get different answers.
  if (Origin(Column).Kind() != KdbOriginSourceColumn) return {};
  TKdbRelation* source = SourceRelation(Column);
  if (!source) return GetColumnName(Column);
  // Uses the source's own column name, not the result's: a column renamed Total that shows Amount
  // of Orders gives "Orders.Amount".
  return source->GetTableName() + "." + source->GetColumnName(GetColumnDef(Column).SourceColumn());
}

void TKdbResultSet::GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) {
  Relation.clear();
  ColumnName.clear();
  // If the source is itself a result set, its override passes the question on in turn, down to the
  // underlying table. Without a source both strings stay empty.
  if (TKdbRelation* source = SourceRelation(Column))
    source->GetColumnOrigin(GetColumnDef(Column).SourceColumn(), Relation, ColumnName);
}

int32_t TKdbResultSet::GetColumnNo(std::string_view Name) {
  if (Name.empty()) return KdbResultNoColumn;
  if (Name[0] == '$') Name.remove_prefix(1);
  // Numbers go before names: with 5 columns "$3" and "3" give 3, while "8" gives KdbResultNoColumn
  // even if a column is named 8.
  if (int64_t number = 0; ReadInteger(Name, number))
    return number >= 1 && number <= GetColumnCount() ? int32_t(number) : KdbResultNoColumn;
  std::string_view qualifier;
  // Splits at the first dot, so "A.B.C" looks for "B.C" in table A. With nothing before the dot no
  // table filter applies.
  if (const size_t dot = Name.find('.'); dot != std::string_view::npos) {
    qualifier = Name.substr(0, dot);
    Name = Name.substr(dot + 1);
  }
  const std::string fileName = std::string(qualifier) + ".dat";
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    if (!qualifier.empty() && Origin(column).Kind() == KdbOriginSourceColumn) {
      TKdbAccessor* accessor = FSession.GetAccessor(GetColumnDef(column).SourceTable());
      TKdbRelation* source = accessor ? accessor->GetRelation() : nullptr;
      // A source column whose table cannot be found is skipped too, since its qualifier cannot be
      // confirmed.
      if (!source || !SameIgnoringAsciiCase(source->GetFileName(), fileName)) continue;
    }
    // With duplicate names the leftmost column is returned.
    if (SameIgnoringAsciiCase(GetColumnName(column), Name)) return column;
  }
  return KdbResultNoColumn;
}

TKdbIndexDef TKdbResultSet::GetIdDefinition() {
  const int32_t column = RecordIdColumn();
  TKdbRelation* source = column > 0 ? SourceRelation(column) : nullptr;
  return source ? source->GetIdDefinition() : TKdbIndexDef{};
}

// ---------------------------------------------------------------------------
// Row numbers

int32_t TKdbResultSet::FirstRecNo() { return GetRowCount() > 0 ? 1 : -KdbErrorRecordNotFound; }

int32_t TKdbResultSet::LastRecNo() { return GetRowCount() > 0 ? GetRowCount() : -KdbErrorRecordNotFound; }

int32_t TKdbResultSet::NextRecNo(int32_t RecNo) {
  // Accepts 0 as the place before the first row: with 5 rows, 0 gives 1, 4 gives 5, and 5 gives
  // not found.
  return RecNo >= 0 && RecNo < GetRowCount() ? RecNo + 1 : -KdbErrorRecordNotFound;
}

int32_t TKdbResultSet::PriorRecNo(int32_t RecNo) {
  // Accepts one past the end as the place after the last row: with 5 rows, 6 gives 5, 2 gives 1,
  // and 1 gives not found.
  return RecNo > 1 && RecNo <= GetRowCount() + 1 ? RecNo - 1 : -KdbErrorRecordNotFound;
}

// ---------------------------------------------------------------------------
// Blobs and memos of the source tables

int32_t TKdbResultSet::GetBlobSize(int32_t Column, int32_t BlockNo) {
  TKdbRelation* source = SourceRelation(Column);
  return source ? source->GetBlobSize(GetColumnDef(Column).SourceColumn(), BlockNo) : 0;
}

int32_t TKdbResultSet::GetMemoSize(int32_t Column, int32_t BlockNo) {
  TKdbRelation* source = SourceRelation(Column);
  return source ? source->GetMemoSize(GetColumnDef(Column).SourceColumn(), BlockNo) : 0;
}

TKdbResult TKdbResultSet::ReadMemo(int32_t Column, int32_t BlockNo, std::string& Text, bool OneLine,
                                   int32_t MaxLength) {
  // Cleared first, so a column without a source table yields empty text together with the success
  // code 0.
  Text.clear();
  TKdbRelation* source = SourceRelation(Column);
  return source ? source->ReadMemo(GetColumnDef(Column).SourceColumn(), BlockNo, Text, OneLine, MaxLength) : 0;
}

uint16_t TKdbResultSet::GetBlobHeader(int32_t Column, int32_t BlockNo) {
  TKdbRelation* source = SourceRelation(Column);
  return source ? source->GetBlobHeader(GetColumnDef(Column).SourceColumn(), BlockNo) : 0;
}

TKdbResult TKdbResultSet::ReadBlob(int32_t Column, int32_t BlockNo, std::string& Data) {
  Data.clear();
  TKdbRelation* source = SourceRelation(Column);
  return source ? source->ReadBlob(GetColumnDef(Column).SourceColumn(), BlockNo, Data) : 0;
}

TKdbResult TKdbResultSet::ReadWideMemo(int32_t Column, int32_t BlockNo, std::u16string& Text) {
  Text.clear();
  TKdbRelation* source = SourceRelation(Column);
  return source ? source->ReadWideMemo(GetColumnDef(Column).SourceColumn(), BlockNo, Text) : 0;
}

std::string TKdbResultSet::GetBaseDirectory(int32_t Column) {
  TKdbRelation* source = SourceRelation(Column);
  return source ? source->GetBaseDirectory(GetColumnDef(Column).SourceColumn()) : std::string();
}

// The current table's record takes the value: the result's buffer has
// another layout than the source column's.
TKdbResult TKdbResultSet::WriteMemo(TKdbBytes, int32_t Column, const std::string& Text) {
  TKdbAccessor* current = CurrentAccessor();
  TKdbRelation* table = CurrentTable();
  // Unlike the operations passed through OnTable, a write without a current table is an error.
  // CurrentTable takes the relation from the same accessor, so this one test covers both pointers.
  if (!table) return -KdbErrorInvalidTable;
  // The source column number is applied to the current table, so the caller must have made current
  // the table this column comes from.
  return table->WriteMemo(current->GetRecordBuffer(), GetColumnDef(Column).SourceColumn(), Text);
}

TKdbResult TKdbResultSet::WriteBlob(TKdbBytes, int32_t Column, const std::string& Data) {
  TKdbAccessor* current = CurrentAccessor();
  TKdbRelation* table = CurrentTable();
  if (!table) return -KdbErrorInvalidTable;
  return table->WriteBlob(current->GetRecordBuffer(), GetColumnDef(Column).SourceColumn(), Data);
}

TKdbResult TKdbResultSet::WriteWideMemo(TKdbBytes, int32_t Column, const std::u16string& Text) {
  TKdbAccessor* current = CurrentAccessor();
  TKdbRelation* table = CurrentTable();
  if (!table) return -KdbErrorInvalidTable;
  return table->WriteWideMemo(current->GetRecordBuffer(), GetColumnDef(Column).SourceColumn(), Text);
}

// ---------------------------------------------------------------------------
// Passed to the current table

int32_t TKdbResultSet::GetCheckCount() const {
  TKdbRelation* table = CurrentTable();
  return table ? table->GetCheckCount() : 0;
}

TKdbCheckDef* TKdbResultSet::GetCheck(int32_t I) const {
  TKdbRelation* table = CurrentTable();
  return table ? table->GetCheck(I) : nullptr;
}

TKdbResult TKdbResultSet::FlushBuffers() {
  return OnTable(CurrentTable(), [](TKdbRelation& Table) { return Table.FlushBuffers(); });
}

// On the current table's own record: the result's buffer has another layout.
TKdbResult TKdbResultSet::ComputeColumns(TKdbBytes, uint8_t Kinds) {
  TKdbAccessor* current = CurrentAccessor();
  TKdbRelation* table = CurrentTable();
  return table ? table->ComputeColumns(current->GetRecordBuffer(), Kinds) : 0;
}

TKdbResult TKdbResultSet::ReleaseRecordId(int32_t Id) {
  return OnTable(CurrentTable(), [&](TKdbRelation& Table) { return Table.ReleaseRecordId(Id); });
}

TKdbResult TKdbResultSet::LockExclusive() {
  return OnTable(CurrentTable(), [](TKdbRelation& Table) { return Table.LockExclusive(); });
}

TKdbResult TKdbResultSet::TryBeginWrite() {
  return OnTable(CurrentTable(), [](TKdbRelation& Table) { return Table.TryBeginWrite(); });
}

TKdbResult TKdbResultSet::BeginWrite() {
  // The current table is looked up afresh by each call, so it must still be the same one when
  // EndWrite is called.
  return OnTable(CurrentTable(), [](TKdbRelation& Table) { return Table.BeginWrite(); });
}

TKdbResult TKdbResultSet::EndWrite() {
  return OnTable(CurrentTable(), [](TKdbRelation& Table) { return Table.EndWrite(); });
}

TKdbResult TKdbResultSet::UnlockExclusive() {
  return OnTable(CurrentTable(), [](TKdbRelation& Table) { return Table.UnlockExclusive(); });
}

// Read locks cover all the tables in FReadSet, while write locks go to the current table alone.
// The set must not change before EndRead, which releases by the same set.
TKdbResult TKdbResultSet::BeginRead() { return FSession.ReadLockRelationSet(FReadSet); }

void TKdbResultSet::EndRead() { FSession.ReadUnlockRelationSet(FReadSet); }

TKdbResult TKdbResultSet::LockRecord(int32_t RecNo, IRelationListener* Listener) {
  // Turns the row into a record number of the plan's first table: if row 3 stands on record 120
  // there, record 120 is locked.
  const int32_t recNo = GetRowRecordNo(RecNo);
  if (recNo < 0) return -KdbErrorRecordNotFound;
  TKdbRelation* table = CurrentTable();
  return table ? table->LockRecord(recNo, Listener) : 0;
}

TKdbResult TKdbResultSet::UnlockRecord(int32_t RecNo) {
  // The row list is consulted again here, so a refill between locking and unlocking can make the
  // same row number mean another record.
  const int32_t recNo = GetRowRecordNo(RecNo);
  if (recNo < 0) return -KdbErrorRecordNotFound;
  TKdbRelation* table = CurrentTable();
  return table ? table->UnlockRecord(recNo) : 0;
}

TKdbResult TKdbResultSet::LogRecordMove(int32_t NewRecNo, int32_t OldRecNo) {
  // A new number of 0 names no row and is passed on as it is; a negative one is refused below. Old
  // row 9 on record 77 and new row 4 on record 50 are logged as a move from 77 to 50.
  const int32_t newRecNo = NewRecNo > 0 ? GetRowRecordNo(NewRecNo) : NewRecNo;
  const int32_t oldRecNo = GetRowRecordNo(OldRecNo);
  if (oldRecNo < 0 || newRecNo < 0) return -KdbErrorRecordNotFound;
  TKdbRelation* table = CurrentTable();
  return table ? table->LogRecordMove(newRecNo, oldRecNo) : 0;
}

TKdbRelation* TKdbResultSet::OnlyTable() const {
  TKdbAccessor* only = TableCount() == 1 ? PlanAccessor(0) : nullptr;
  return only ? only->GetRelation() : nullptr;
}

int32_t TKdbResultSet::GetReadLockCount() {
  TKdbRelation* table = OnlyTable();
  // A join has no single table to ask, so it reports 0 whatever locks its tables hold.
  return table ? table->GetReadLockCount() : 0;
}

int32_t TKdbResultSet::GetWriteLockCount() {
  TKdbRelation* table = OnlyTable();
  return table ? table->GetWriteLockCount() : 0;
}

TKdbResult TKdbResultSet::CheckForChanges() {
  bool changed = false;
  for (int32_t position = 0; position < TableCount(); ++position) {
    TKdbAccessor* accessor = PlanAccessor(position);
    TKdbRelation* table = accessor ? accessor->GetRelation() : nullptr;
    if (!table) continue;
    const TKdbResult result = table->CheckForChanges();
    if (result < 0) return result;
    // The loop goes on after a change so that the remaining tables are checked as well. Only a
    // failure ends it early: answers 0, 1, 0 give 1, while 1 followed by a negative code gives
    // that code.
    changed = changed || result > 0;
  }
  return changed ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Refused

TKdbResult TKdbResultSet::OpenIndexAt(int32_t, const std::string&) { Refuse(); }
TKdbResult TKdbResultSet::CloseIndexAt(int32_t) { Refuse(); }
TKdbResult TKdbResultSet::RefreshBuffers() { Refuse(); }
TKdbResult TKdbResultSet::AssignRecordId(TKdbBytes) { Refuse(); }
TKdbResult TKdbResultSet::AdjustRecordIdCounter(TKdbConstBytes) { Refuse(); }
TKdbResult TKdbResultSet::GetRecordIdText(int32_t, std::u16string&) { Refuse(); }
TKdbResult TKdbResultSet::SearchFulltext(const std::string&, const std::u16string&, int32_t, TKdbFulltextResult&) {
  Refuse();
}
int32_t TKdbResultSet::GetUserCount() { Refuse(); }
// Refused although BeginRead is available, so read locks on a result set have to be taken through
// BeginRead.
TKdbResult TKdbResultSet::TryBeginRead() { Refuse(); }
TKdbResult TKdbResultSet::Resync(int32_t, int32_t, int32_t) { Refuse(); }
