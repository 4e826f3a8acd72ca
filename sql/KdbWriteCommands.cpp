// INSERT, UPDATE and DELETE.
//
// A WHERE condition of UPDATE and DELETE becomes a query of every column of
// the table under that condition; the command then works on that query's
// result, whose rows pass every change through to the table's records.  The
// source of INSERT ... SELECT becomes a query of its own, whose rows are
// copied value by value, each in its own type converted to the target
// column's.  None of the commands is atomic: rows written before a failure
// stay, unless a session transaction is rolled back.

#include "sql/KdbWriteCommands.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <typeinfo>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbServices.h"
#include "foundation/NamedDefs.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbQuery.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDataCommands.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"
#include "storage/RelationList.h"

namespace {

constexpr const char* BaseAccessorName = "WriteCommand_Base";
constexpr uint16_t TargetOpenFlags = KdbOpenEverything;
// The result modes of the split-off queries: a filter gives a simple result
// set, a source over one named table a key-set result.
constexpr uint8_t FilterResultMode = 4;
constexpr uint8_t SourceResultMode = 3;

// Reports engine message Code with Arg; -Code.
TKdbResult Fail(TKdbLocalSession& Session, int32_t Code, const std::string& Arg) {
  Session.Services().SetError(Code, Arg);
  return -Code;
}

// The numbers of columns and values (or source columns) differ: message
// 57 recorded, the command cannot be prepared.
TKdbResult CountMismatch(TKdbLocalSession& Session) {
  Session.Services().SetError(KdbErrorColumnCountMismatch, "");
  return KdbWriteNotPrepared;
}

// Records the engine exception being handled; its negated code.
TKdbResult RecordEngineException(TKdbLocalSession& Session) {
  return ReportKdbException(Session.Services(), std::current_exception());
}

// True when an open relation's foreign key names Parent as its parent
// table: deleting Parent's records must then pass the key's rules.
bool IsParentOfOpenRelation(TKdbLocalSession& Session, const TKdbRelation& Parent) {
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
    TKdbRelation* child = Session.GetRelation(handle);
    if (!child || !child->IsOpen()) continue;
    for (int32_t i = 0; i < child->GetForeignKeyCount(); ++i) {
      const TKdbForeignKeyDef* key = child->GetForeignKey(i);
      if (key && SameText(TKdbRelation::TableNameFromFileName(key->ParentTable()), Parent.Name())) return true;
    }
  }
  return false;
}

// Deletes every record of the accessor's relation one by one, from the
// last on, so that a reject rule refuses and a cascade acts, and a
// transaction can undo it.  0, or the first failure.
TKdbResult DeleteEachRecord(TKdbAccessor& Accessor) {
  Accessor.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  for (;;) {
    const TKdbResult found = Accessor.Last();
    if (found == -KdbErrorRecordNotFound) return 0;
    if (found < 0) return found;
    if (const TKdbResult deleted = Accessor.DeleteRecord(); deleted < 0) return deleted;
  }
}

// The lone predicate of Where when it is a plain equality of two
// operands; null otherwise.
TKdbBooleanFactor* LoneEquality(const TKdbSearchCondition* Where) {
  if (!Where || Where->Next || !Where->Term || Where->Term->Next || !Where->Term->Factor) return nullptr;
  TKdbBooleanFactor* factor = Where->Term->Factor.get();
  // Derived factors (subqueries, full text) evaluate otherwise.
  if (typeid(*factor) != typeid(TKdbBooleanFactor) || factor->Operator != sqlOpEqual || factor->Negated ||
      factor->SubCondition || factor->ValueSet || factor->Low || !factor->Left || !factor->Right)
    return nullptr;
  return factor;
}

// The column Expression names without a sign; null for anything else.
const TKdbSimpleFactor* PlainColumnOf(const TKdbExpression& Expression) {
  const TKdbSimpleFactor* factor = Expression.LoneSimpleFactor();
  return factor && factor->IsColumnRef() && factor->Sign == 0 ? factor : nullptr;
}

// An integer written as digits alone, without a sign, that a LongInt key
// holds as it is, and its value: read from the text, since a literal gets
// its value only when it is resolved, and the same text gives the same
// value on every run.  The parser types every integer HugeInt.
bool KeyIntegerLiteralOf(const TKdbExpression& Expression, int32_t& Value) {
  const TKdbSimpleFactor* literal = Expression.LoneSimpleFactor();
  if (!literal || !literal->IsLiteral() || literal->Sign != 0 || literal->ColumnType != ctHugeInt) return false;
  const std::u16string& text = literal->Name();
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value > INT32_MAX) return false;
  Value = int32_t(value);
  return true;
}

// The column and the other operand of the lone equality of Where; false
// when Where has no such form.
bool KeyedEqualityOf(const TKdbSearchCondition* Where, const TKdbSimpleFactor*& Column,
                     TKdbExpression*& Literal) {
  TKdbBooleanFactor* equality = LoneEquality(Where);
  if (!equality) return false;
  const bool columnLeft = PlainColumnOf(*equality->Left) != nullptr;
  Column = PlainColumnOf(columnLeft ? *equality->Left : *equality->Right);
  Literal = columnLeft ? equality->Right.get() : equality->Left.get();
  return Column != nullptr;
}

// The definition of the index in Slot when it is open and holds Column
// alone, ascending; null otherwise.
const TKdbIndexDef* KeyDefinitionIn(TKdbRelation& Relation, int32_t Slot, int32_t Column) {
  if (Slot < 0 || !Relation.CheckIndexOpen(Slot, false)) return nullptr;
  const TKdbIndexFile* file = Relation.GetIndexFile(Slot);
  if (!file || IndexDefFieldCount(file->GetDefinition()) != 1) return nullptr;
  const TKdbIndexField first = IndexDefField(file->GetDefinition(), 0);
  return first.Column() == Column && !first.IsDescending() ? &file->GetDefinition() : nullptr;
}

// A value of the thread's kept for the next use, so that a statement run
// again and again allocates nothing; a nested use while it is taken (a
// statement run from inside another's write) gets one of its own.
template <class T>
class TThreadScratch {
public:
  TThreadScratch() {
    TSlot& slot = Slot();
    if (slot.Busy) return;
    slot.Busy = true;
    FSlot = &slot;
    FValue = &slot.Value;
  }
  ~TThreadScratch() {
    if (!FSlot) return;
    FSlot->Value.Trim();
    FSlot->Busy = false;
  }
  TThreadScratch(const TThreadScratch&) = delete;
  TThreadScratch& operator=(const TThreadScratch&) = delete;
  T& operator*() const { return *FValue; }
  T* operator->() const { return FValue; }

private:
  struct TSlot {
    T Value{};
    bool Busy = false;
  };
  static TSlot& Slot() {
    thread_local TSlot slot;
    return slot;
  }
  TSlot* FSlot = nullptr;
  T FOwn{};
  T* FValue = &FOwn;
};

// The keys a keyed write reads between, and the one it finds.
struct TKeyBounds {
  TKdbIndexKey Lower, Upper, Found;
  void Trim() {}
};
// The record numbers a keyed write collects; the many of a whole table are
// not kept.
struct TKeyedRows {
  std::vector<int32_t> RecNos;
  void Trim() {
    if (RecNos.capacity() > 1024) std::vector<int32_t>().swap(RecNos);
  }
};

// Target column := source column, the value read in the source column's
// own type and converted to the target's; memos and blobs whole.  A text
// longer than its column raises EKdbEngine 135.
TKdbResult CopyValue(TKdbAccessor& Target, int32_t TargetColumn, TKdbAccessor& Source, int32_t SourceColumn) {
  TKdbVariant value;
  if (const TKdbResult got = Source.GetFieldAsVariant(SourceColumn, value); got < 0) return got;
  TKdbRelation* relation = Target.GetRelation();
  if (relation) CheckTextFitsColumn(*relation, TargetColumn, value);
  if (relation && relation->GetColumnType(TargetColumn) == ctWideMemo) {
    if (KdbVarIsNull(value)) return Target.SetWideMemo(TargetColumn, u"");
    return Target.SetWideMemo(TargetColumn, value.VType == KdbVtString ? value.Text : AnsiToWide(KdbVarToStr(value)));
  }
  const TKdbResult stored = Target.SetFieldAsVariant(TargetColumn, value);
  if (stored >= 0 || !relation) return stored;
  // A conversion refused without a report is recorded here: a text that is
  // no number with the text, a type that does not convert with both types;
  // other refusals name the column, as the relation does.
  std::string argument = relation->GetColumnName(TargetColumn);
  if (stored == -KdbErrorNotANumber) argument = KdbVarToStr(value);
  if (stored == -KdbErrorTypeMismatch)
    argument = WideToAnsi(EasyTypeName(value.VType)) + "->" + ColumnTypeName(relation->GetColumnType(TargetColumn));
  Target.GetServices()->SetError(-stored, argument);
  return stored;
}

}  // namespace

// ---------------------------------------------------------------------------
// The common frame

TKdbResult TKdbWriteCommand::Resolve() {
  int32_t handle = TakeSplitHandle();
  if (handle == 0) handle = Session->FindOrOpenTable(SyntaxCommand->TableName, u"", TargetOpenFlags, true, true);
  if (handle < 0) return handle;
  if (handle == 0) return Fail(*Session, KdbErrorInvalidTable, SyntaxCommand->TableName);
  if ((Context = TakeSpareContext(handle))) return 0;
  Context = std::make_unique<TKdbDbContext>(*Session, KdbOtherContext);
  Context->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(Session->GetSessionNo()), BaseAccessorName,
                                                      int16_t(handle)));
  return 0;
}

int16_t TKdbWriteCommand::TakeSplitHandle() {
  const int16_t handle = SplitHandle;
  SplitHandle = 0;
  return handle > 0 && Session->GetRelationId(handle) == SplitRelationId ? handle : 0;
}

std::unique_ptr<TKdbDbContext> TKdbWriteCommand::TakeSpareContext(int32_t Handle) {
  if (!SpareContext || !*SpareContext) return nullptr;
  std::unique_ptr<TKdbDbContext> context = std::move(*SpareContext);
  TKdbAccessor* accessor = context->GetAccessor(Handle);
  if (&context->Session() != Session || context->TableCount() != 1 || context->CurrentTable() != Handle ||
      !accessor || accessor->SessionNo() != uint16_t(Session->GetSessionNo()) || !accessor->Restart(true))
    return nullptr;
  return context;
}

void TKdbWriteCommand::KeepContext() {
  if (!SpareContext || *SpareContext || !Context || SubCommands || Context->TableCount() != 1) return;
  const int16_t handle = Context->TableOrder()[0];
  TKdbAccessor* accessor = Context->GetAccessor(handle);
  // Restarted as it is taken up again (TakeSpareContext).
  if (Context->CurrentTable() != handle || !accessor || !accessor->StopListening()) return;
  *SpareContext = std::move(Context);
}

TKdbResult TKdbWriteCommand::Execute() {
  if (!SubCommands) return 0;
  try {
    return TKdbDmlCommand::Execute();
  } catch (const EKdbEngine&) {
    return RecordEngineException(*Session);
  }
}

void TKdbWriteCommand::Unprepare() {
  // The accessor on a filtered result goes first, so that the sub-command
  // finds its result unused and closes it.
  KeepContext();
  Context.reset();
  TKdbDmlCommand::Unprepare();
}

const std::string& TKdbWriteCommand::GetTargetName() const { return SyntaxCommand->TableName; }

int16_t TKdbWriteCommand::TargetHandle() const {
  if (LockedHandle >= 0 && !SubCommands) return LockedHandle;
  return int16_t(Session->FindRelationNo(GetTargetName()));
}

TKdbAccessor* TKdbWriteCommand::TargetAccessor() const { return TargetAccessor(TargetHandle()); }

TKdbAccessor* TKdbWriteCommand::TargetAccessor(int16_t Handle) const {
  return Handle > 0 && Context ? Context->GetAccessor(Handle) : nullptr;
}

TKdbResult TKdbWriteCommand::SplitWhere(std::unique_ptr<TKdbSearchCondition> Where) {
  if (!Where) return 0;
  auto block = std::make_unique<TKdbSqlSelectExpression>(Session);
  block->AddElement(std::make_unique<TKdbSqlSelectElement>("", nullptr));
  auto reference = std::make_unique<TKdbSqlTableReference>(SyntaxCommand->TableName);
  reference->CorrelationName = SyntaxCommand->TableName;
  block->From.Add(std::move(reference));
  block->SetWhere(std::move(Where));
  auto expression = std::make_unique<TKdbSqlTableExpression>(std::make_unique<TKdbSqlTableTerm>(std::move(block)));
  AddSubQuery(KdbSplitQueryName, std::make_unique<TKdbSqlQuery>(Session, std::move(expression), nullptr), nullptr);
  SourceQuery()->ResultMode = FilterResultMode;
  return SubCommands->SplitAll();
}

bool TKdbWriteCommand::TakesKeyedWhere(const TKdbSearchCondition* Where) {
  const TKdbSimpleFactor* column = nullptr;
  TKdbExpression* literal = nullptr;
  int32_t key = 0;
  if (!KeyedEqualityOf(Where, column, literal) || !KeyIntegerLiteralOf(*literal, key)) return false;
  std::vector<std::string> qualifiers;
  column->CollectTableNames(qualifiers);
  for (const std::string& qualifier : qualifiers)
    if (!SameText(qualifier, SyntaxCommand->TableName)) return false;
  // Resolve opens the table the same way right after; a table that does not
  // open takes the general path and its message.
  const int32_t handle = Session->FindOrOpenTable(SyntaxCommand->TableName, u"", TargetOpenFlags, true, true);
  TKdbRelation* relation = handle > 0 ? Session->GetRelation(handle) : nullptr;
  if (!relation) return false;
  // The column as resolving the condition finds it in the command's context,
  // which holds the target alone: the condition's resolution then waits for
  // its first use (TKdbSqlDeferredWhere) and finds the same.  A name
  // without a dot is the target's column of that name, as the session's
  // search through that context gives it; a dotted one names its table.
  const std::string name = WideToAnsi(column->Name());
  int32_t foundColumn = 0;
  if (name.find('.') == std::string::npos) {
    foundColumn = relation->ColumnNoOf(name);
  } else {
    TKdbByteSet target{};
    ByteSetInclude(target, handle);
    int32_t foundHandle = 0;
    if (!Session->FindColumnByName(name, target, foundHandle, foundColumn) || foundHandle != handle) return false;
  }
  if (foundColumn <= 0) return false;
  const int16_t columnNo = int16_t(foundColumn);
  if (relation->GetColumnType(columnNo) != ctLongInt || relation->HasNullIndicator(columnNo)) return false;
  // An index of that column alone: its keys are the column's values, one
  // for each record.
  for (int32_t slot = relation->GetFirstIndexNo(); slot <= relation->GetLastIndexNo(); ++slot) {
    if (!KeyDefinitionIn(*relation, slot, columnNo)) continue;
    KeyIndex = slot;
    KeyColumn = columnNo;
    KeyLiteral = key;
    // No sub-command renames the target: Resolve takes this handle.
    SplitHandle = int16_t(handle);
    SplitRelationId = Session->GetRelationId(handle);
    return true;
  }
  return false;
}

bool TKdbWriteCommand::KeyColumnHolds(TKdbAccessor& Accessor, TKdbRelation& Relation, int32_t Value,
                                      TKdbSearchCondition& Where) {
  TKdbResult read = 0;
  const TKdbBytes record = Accessor.GetRecordBuffer(&read);
  // A record that cannot be read fails as the condition's read of it does.
  if (read < 0 || record.empty()) {
    ResolveKeyedWhere();
    return Where.IsTrue();
  }
  int32_t stored = 0;
  return Relation.GetLongInt(record, KeyColumn, stored) && stored == Value;
}

TKdbResult TKdbWriteCommand::CollectKeyedRows(TKdbAccessor& Accessor, TKdbSearchCondition& Where,
                                              std::vector<int32_t>& RecNos) {
  RecNos.clear();
  KeyUnchecked = false;
  TKdbAccessor* accessor = &Accessor;
  TKdbRelation* relation = accessor->GetRelation();
  if (!relation) return KdbWriteNoTarget;
  // The literal's value as TakesKeyedWhere read it: the column is LongInt
  // without nulls, the equality holds where the column holds that number.
  const int32_t value = KeyLiteral;
  // A statement executed again may find the slot closed or holding
  // another index: it then reads every record.
  const TKdbIndexDef* definition = KeyDefinitionIn(*relation, KeyIndex, KeyColumn);
  // A unique index holds the value once at most: no move past it.
  TKdbIndexFile* file = definition ? relation->GetIndexFile(KeyIndex) : nullptr;
  const bool single = file && file->IsUnique();
  if (definition && !single) accessor->SetAccessPath(KdbAccessIndex, uint8_t(KeyIndex));
  // The search key is built from a blank record holding the value.
  TKdbBytes probe;
  if (definition) {
    accessor->InitRecordBuffer(false);
    TKdbResult read = 0;
    probe = accessor->GetRecordBuffer(&read);
    if (read < 0 || probe.empty())
      definition = nullptr;
    else
      relation->SetLongInt(probe, KeyColumn, value, false);
  }
  TThreadScratch<TKeyBounds> bounds;
  TKdbIndexKey& lower = bounds->Lower;
  TKdbIndexKey& upper = bounds->Upper;
  lower.clear();
  upper.clear();
  if (definition) {
    // The keys of the value run from its lowest record number to its
    // highest.
    lower.assign(size_t(file->GetKeyLength()), 0);
    relation->BuildKey(probe, *definition, lower, 1);
    upper = lower;
    SetKeyRecNo(upper, INT32_MAX);
  }
  TKdbResult moved = 0;
  if (definition && single) {
    // The one key of the value straight from the index, as the accessor's
    // first move in that range finds it; the writer reads its record.  A
    // record number the table does not hold goes the accessor's way.
    try {
      TKdbIndexKey& found = bounds->Found;
      found = lower;
      moved = relation->CheckIndexOpen(KeyIndex, true) ? file->FindKey(found) : -KdbErrorIndexMissing;
      const int32_t recNo = moved == 0 && !relation->IsKeyOutsideRange(KeyIndex, &lower, found, &upper)
                                ? KeyRecNo(found)
                                : 0;
      if (recNo > relation->GetRecordCount()) {
        moved = 1;
      } else {
        if (recNo > 0) {
          RecNos.push_back(recNo);
          KeyUnchecked = true;
          KeyValue = value;
        }
        if (moved >= 0) moved = -KdbErrorRecordNotFound;
      }
    } catch (const EKdbEngine&) {
      moved = RecordEngineException(*Session);
    }
    if (moved <= 0) {
      accessor->ResetPosition();
      return moved != -KdbErrorRecordNotFound ? moved : 0;
    }
  }
  if (definition) {
    if (single) accessor->SetAccessPath(KdbAccessIndex, uint8_t(KeyIndex));
    accessor->SetRange(KeyIndex, lower, upper);
  } else {
    accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  }
  // Read through the index, the equality is the column's value against the
  // literal's, both LongInt without nulls: compared as numbers straight from
  // the record instead of the condition evaluated as variants.  Read in
  // record order, the condition decides each row, as the query's would.
  try {
    if (!definition) ResolveKeyedWhere();
    accessor->ResetPosition();
    for (moved = accessor->Next(); moved >= 0; moved = accessor->Next()) {
      if (definition ? KeyColumnHolds(*accessor, *relation, value, Where) : Where.IsTrue())
        RecNos.push_back(accessor->RecNo());
      if (single) {
        moved = -KdbErrorRecordNotFound;
        break;
      }
    }
  } catch (const EKdbEngine&) {
    moved = RecordEngineException(*Session);
  }
  accessor->ClearRange();
  accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  accessor->ResetPosition();
  if (moved != -KdbErrorRecordNotFound) return moved < 0 ? moved : 0;
  std::sort(RecNos.begin(), RecNos.end());
  return 0;
}

TKdbResult TKdbWriteCommand::RowStillHolds(TKdbAccessor& Accessor, TKdbSearchCondition& Where) {
  if (!KeyUnchecked) return 1;
  TKdbRelation* relation = Accessor.GetRelation();
  if (!relation) return KdbWriteNoTarget;
  try {
    return KeyColumnHolds(Accessor, *relation, KeyValue, Where) ? 1 : 0;
  } catch (const EKdbEngine&) {
    return RecordEngineException(*Session);
  }
}

TKdbQuery* TKdbWriteCommand::SourceQuery() const {
  if (!SubCommands || SubCommands->GetCount() == 0) return nullptr;
  return SubCommands->GetItem(0)->AsQuery();
}

// ---------------------------------------------------------------------------
// INSERT

TKdbInsertCommand::TKdbInsertCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand)
    : TKdbWriteCommand(Session, std::move(SyntaxCommand)) {}

TKdbSqlInsertCommand& TKdbInsertCommand::Insert() const {
  return static_cast<TKdbSqlInsertCommand&>(*SyntaxCommand);
}

TKdbResult TKdbInsertCommand::Split() {
  TKdbSqlInsertCommand& insert = Insert();
  if (!insert.SourceQuery) return 0;
  AddSubQuery(KdbSplitQueryName, std::move(insert.SourceQuery), nullptr);
  SourceQuery()->ResultMode = SourceResultMode;
  insert.SetSourceTable(KdbSplitQueryName);
  return SubCommands->SplitAll();
}

void TKdbInsertCommand::BindSubResults() {
  TKdbSqlInsertCommand& insert = Insert();
  if (!insert.SourceQuery || !SubCommands) return;
  int32_t counter = 0;
  BindSubResultNames(*insert.SourceQuery->TableExpression, counter);
}

TKdbResult TKdbInsertCommand::Resolve() {
  if (const TKdbResult resolved = TKdbWriteCommand::Resolve(); resolved < 0) return resolved;
  TKdbSqlInsertCommand& insert = Insert();
  const bool listWritten = insert.GetColumnCount() > 0;
  int32_t sourceCount = 0;
  if (insert.SourceQuery) {
    const TKdbQuery* source = SourceQuery();
    const TKdbRelation* relation = source ? Session->GetRelation(source->GetResultHandle()) : nullptr;
    if (!relation) return Fail(*Session, KdbErrorInvalidTable, KdbSplitQueryName);
    sourceCount = relation->GetColumnCount();
    // Every source column needs a target column and every listed column a
    // source column.
    if (listWritten && insert.GetColumnCount() != sourceCount)
      return CountMismatch(*Session);
  } else {
    if (insert.GetValueCount() == 0 || (listWritten && insert.GetColumnCount() != insert.GetValueCount()))
      return CountMismatch(*Session);
    sourceCount = insert.GetValueCount();
  }
  if (listWritten) return 0;
  // The values (or the source's columns) go to the first columns of the
  // table, in table order; values beyond the table's columns are ignored.
  const TKdbRelation* target = Session->GetRelation(Context->CurrentTable());
  const int32_t count = std::min(target->GetColumnCount(), sourceCount);
  for (int32_t i = 1; i <= count; ++i) {
    auto factor = std::make_unique<TKdbSimpleFactor>();
    factor->SetColumnName(u"", AnsiToWide(target->GetColumnName(i)));
    auto column = std::make_unique<TKdbExpression>();
    column->Term = std::make_unique<TKdbTerm>();
    column->Term->Factor = std::move(factor);
    insert.AddColumn(std::move(column));
  }
  // A source with more columns than the table would lose some.
  if (insert.SourceQuery && count != sourceCount) return CountMismatch(*Session);
  return 0;
}

TKdbResult TKdbInsertCommand::Execute() {
  TKdbResult result = TKdbWriteCommand::Execute();
  if (result < 0) return result;
  const int16_t handle = TargetHandle();
  if (handle <= 0) return KdbWriteNoTarget;
  return Insert().SourceQuery ? CopySourceRows() : InsertValues(handle);
}

TKdbResult TKdbInsertCommand::InsertValues(int16_t Handle) {
  TKdbAccessor* target = TargetAccessor(Handle);
  if (!target) return KdbWriteNoTarget;
  try {
    TKdbResult result = target->NewRecord();
    if (result >= 0) {
      Insert().AssignValues();
      result = target->Post();
    }
    if (result < 0) {
      target->Cancel();
      return result;
    }
    return 1;
  } catch (const EKdbEngine&) {
    target->Cancel();
    return RecordEngineException(*Session);
  } catch (...) {
    target->Cancel();
    throw;
  }
}

TKdbResult TKdbInsertCommand::BuildColumnMap(const TKdbRelation& Target, std::vector<int16_t>& Map) {
  TKdbSqlInsertCommand& insert = Insert();
  Map.assign(size_t(Target.GetColumnCount()), 0);
  for (int32_t i = 0; i < insert.GetColumnCount(); ++i) {
    const std::string name = insert.GetColumnName(i);
    const int32_t column = Target.ColumnNoOf(name);
    if (column < 1 || column > Target.GetColumnCount()) {
      Fail(*Session, KdbErrorUnknownName, name);
      return KdbWriteUnknownColumn;
    }
    Map[size_t(column - 1)] = int16_t(i + 1);
  }
  return 0;
}

TKdbResult TKdbInsertCommand::CopySourceRows() {
  const TKdbQuery* query = SourceQuery();
  const int16_t sourceHandle = query ? query->GetResultHandle() : 0;
  TKdbRelation* sourceRelation = Session->GetRelation(sourceHandle);
  TKdbRelation* targetRelation = Session->GetRelation(TargetHandle());
  if (!sourceRelation || !targetRelation) return KdbWriteNoTarget;
  std::vector<int16_t> map;
  if (const TKdbResult built = BuildColumnMap(*targetRelation, map); built < 0) return built;

  const uint16_t sessionNo = uint16_t(Session->GetSessionNo());
  TKdbAccessor source(sessionNo, "InsertCommand_Source", sourceHandle);
  TKdbAccessor target(sessionNo, "InsertCommand_Target", TargetHandle());
  TKdbRelationLock writeLock(*targetRelation, true);
  if (writeLock.Result() < 0) return writeLock.Result();
  TKdbRelationLock readLock(*sourceRelation, false);
  if (readLock.Result() < 0) return readLock.Result();

  // The rows present at the start, also when the source reads the target:
  // the rows appended here are never copied again.
  const TKdbResult rows = source.GetRecordCount();
  if (rows < 0) return rows;
  Session->SetCancelFlag(false);
  TKdbResult result = 0;
  int32_t count = 0;
  bool cancelled = false;
  try {
    for (TKdbResult moved = source.First(); count < rows; moved = source.Next()) {
      if (moved == -KdbErrorRecordNotFound) break;
      if ((result = moved) < 0) break;
      if (Session->CancelFlag() || Session->AbortRequested()) {
        cancelled = true;
        break;
      }
      if ((result = CopyRow(source, target, *targetRelation, map)) < 0) break;
      ++count;
    }
  } catch (const EKdbEngine&) {
    target.Cancel();
    result = RecordEngineException(*Session);
  }
  Session->SetCancelFlag(false);
  targetRelation->FlushBuffers();
  if (cancelled) {
    Fail(*Session, KdbErrorCancelled, "");
    return KdbWriteNotExecuted;
  }
  return result < 0 ? result : count;
}

TKdbResult TKdbInsertCommand::CopyRow(TKdbAccessor& Source, TKdbAccessor& Target, const TKdbRelation& TargetRelation,
                                      const std::vector<int16_t>& Map) {
  TKdbResult result = Target.NewRecord();
  for (size_t i = 0; result >= 0 && i < Map.size(); ++i) {
    const int32_t column = int32_t(i + 1);
    // A RecordId column draws its own value.
    if (Map[i] <= 0 || TargetRelation.GetColumnType(column) == ctRecordId) continue;
    result = CopyValue(Target, column, Source, Map[i]);
  }
  if (result >= 0)
    result = CalculateColumns(Target.SessionNo(), Target.Handle(), Target.GetRecordBuffer(), KdbCalcBeforeWrite);
  if (result >= 0) result = Target.Post();
  if (result < 0) Target.Cancel();
  return result;
}

// ---------------------------------------------------------------------------
// UPDATE

TKdbResult TKdbUpdateCommand::Split() {
  auto& update = static_cast<TKdbSqlUpdateCommand&>(*SyntaxCommand);
  if (TakesKeyedWhere(update.Where.get())) {
    update.Deferred.Wanted = true;
    return 0;
  }
  return SplitWhere(std::move(update.Where));
}

void TKdbUpdateCommand::ResolveKeyedWhere() { static_cast<TKdbSqlUpdateCommand&>(*SyntaxCommand).ResolveWhere(); }

void TKdbUpdateCommand::BindSubResults() {
  if (!SubCommands) return;
  auto& update = static_cast<TKdbSqlUpdateCommand&>(*SyntaxCommand);
  const std::string old = update.TableName;
  const std::string result = GetSubResultName(0);
  // The assignments read and write the filtered result's columns.
  for (int32_t i = 0; i < update.GetColumnCount(); ++i) update.GetColumn(i)->RenameTable(old, result);
  for (int32_t i = 0; i < update.GetValueCount(); ++i) update.GetValue(i)->RenameTable(old, result);
  update.TableName = result;
}

TKdbResult TKdbUpdateCommand::Execute() {
  TKdbResult result = TKdbWriteCommand::Execute();
  if (result < 0) return result;
  TKdbAccessor* accessor = TargetAccessor();
  if (!accessor) return KdbWriteNoTarget;
  if (IsKeyed()) {
    TThreadScratch<TKeyedRows> scratch;
    std::vector<int32_t>& rows = scratch->RecNos;
    TKdbSearchCondition& where = *static_cast<TKdbSqlUpdateCommand&>(*SyntaxCommand).Where;
    if ((result = CollectKeyedRows(*accessor, where, rows)) < 0) return result;
    int32_t count = 0;
    for (const int32_t recNo : rows) {
      if ((result = accessor->GotoRecord(recNo)) < 0) return result;
      // The key is checked on the record the edit reads under its lock, so
      // that the record is read once.  A record that cannot be edited is
      // passed over when the key does not hold, as before the edit.
      if (accessor->ModifyRecord() < 0) {
        if ((result = RowStillHolds(*accessor, where)) < 0) return result;
        if (result == 0) continue;
        return KdbWriteNotLockable;
      }
      if ((result = RowStillHolds(*accessor, where)) <= 0) {
        accessor->Cancel();
        if (result < 0) return result;
        continue;
      }
      if ((result = AssignAndPost(*accessor)) < 0) return result;
      ++count;
    }
    return count;
  }
  const TKdbResult rows = accessor->GetRecordCount();
  if (rows <= 0) return rows;
  int32_t count = 0;
  accessor->ResetPosition();
  for (result = accessor->Next(); result >= 0; result = accessor->Next()) {
    if (const TKdbResult updated = UpdateCurrent(*accessor); updated < 0) return updated;
    ++count;
  }
  return result == -KdbErrorRecordNotFound ? count : result;
}

TKdbResult TKdbUpdateCommand::UpdateCurrent(TKdbAccessor& Accessor) {
  if (Accessor.ModifyRecord() < 0) return KdbWriteNotLockable;
  return AssignAndPost(Accessor);
}

TKdbResult TKdbUpdateCommand::AssignAndPost(TKdbAccessor& Accessor) {
  // Each value sees the values assigned before it in the same list.
  try {
    static_cast<TKdbSqlUpdateCommand&>(*SyntaxCommand).AssignValues();
  } catch (const EKdbEngine&) {
    RecordEngineException(*Session);
    Accessor.Cancel();
    return KdbWriteFailed;
  } catch (...) {
    Accessor.Cancel();
    throw;
  }
  if (Accessor.Post() < 0) {
    Accessor.Cancel();
    return KdbWriteFailed;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// DELETE

TKdbResult TKdbDeleteCommand::Split() {
  auto& deletion = static_cast<TKdbSqlDeleteCommand&>(*SyntaxCommand);
  if (TakesKeyedWhere(deletion.Where.get())) {
    deletion.Deferred.Wanted = true;
    return 0;
  }
  return SplitWhere(std::move(deletion.Where));
}

void TKdbDeleteCommand::ResolveKeyedWhere() { static_cast<TKdbSqlDeleteCommand&>(*SyntaxCommand).ResolveWhere(); }

bool TKdbDeleteCommand::TakesParameters() const { return !IsKeyed() && TKdbWriteCommand::TakesParameters(); }

void TKdbDeleteCommand::BindSubResults() {
  if (WrittenTableName.empty()) WrittenTableName = SyntaxCommand->TableName;
  if (SubCommands) SyntaxCommand->TableName = GetSubResultName(0);
}

TKdbResult TKdbDeleteCommand::Execute() {
  const TKdbResult executed = TKdbWriteCommand::Execute();
  if (executed < 0) return executed;
  const int16_t handle = TargetHandle();
  TKdbRelation* relation = Session->GetRelation(handle);
  TKdbAccessor* accessor = TargetAccessor(handle);
  if (!relation || !accessor) return KdbWriteNoTarget;
  if (IsKeyed()) return DeleteKeyedRows(*accessor);
  TKdbAccessor* counter = Session->GetAccessor(handle);
  const TKdbResult count = (counter ? counter : accessor)->GetRecordCount();
  if (count < 0) return count;
  // Emptying a table's file passes no foreign-key rule and no journal: a
  // table that is some open relation's parent, or a table inside a
  // transaction, loses its records one by one.  A filtered result deletes
  // its rows' records one by one anyway.
  const bool oneByOne =
      !SubCommands && (Session->Services().GetTransactionState() != 0 || IsParentOfOpenRelation(*Session, *relation));
  if (oneByOne) {
    // The refusing rule has recorded its name.
    return DeleteEachRecord(*accessor) < 0 ? KdbWriteNotExecuted : count;
  }
  // The stored table answers a failure with a positive message number, the
  // result set with a negative one.
  if (const TKdbResult emptied = relation->EmptyTable(); emptied != 0) {
    Fail(*Session, std::abs(emptied), WrittenTableName.empty() ? relation->Name() : WrittenTableName);
    return KdbWriteNotExecuted;
  }
  return count;
}

TKdbResult TKdbDeleteCommand::DeleteKeyedRows(TKdbAccessor& Accessor) {
  TKdbSearchCondition& where = *static_cast<TKdbSqlDeleteCommand&>(*SyntaxCommand).Where;
  TThreadScratch<TKeyedRows> scratch;
  std::vector<int32_t>& rows = scratch->RecNos;
  if (const TKdbResult collected = CollectKeyedRows(Accessor, where, rows); collected < 0) return collected;
  // From the highest record number down, as a filtered result deletes: a
  // deletion moves the table's last record into the hole, which no lower
  // number is.
  int32_t count = 0;
  for (auto at = rows.rbegin(); at != rows.rend(); ++at) {
    TKdbResult deleted = Accessor.GotoRecord(*at);
    if (deleted >= 0) {
      // The record read here is the one the deletion takes.
      const TKdbResult holds = RowStillHolds(Accessor, where);
      if (holds < 0) return holds;
      if (holds == 0) continue;
      deleted = Accessor.DeleteRecord();
    }
    if (deleted < 0) {
      Fail(*Session, -deleted, WrittenTableName.empty() ? SyntaxCommand->TableName : WrittenTableName);
      return KdbWriteNotExecuted;
    }
    ++count;
  }
  return count;
}
