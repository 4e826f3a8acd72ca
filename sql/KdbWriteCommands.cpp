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
#include <cstdlib>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NamedDefs.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbQuery.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDataCommands.h"
#include "storage/KdbColumnDef.h"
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
  const int32_t handle = Session->FindOrOpenTable(SyntaxCommand->TableName, u"", TargetOpenFlags, true, true);
  if (handle < 0) return handle;
  if (handle == 0) return Fail(*Session, KdbErrorInvalidTable, SyntaxCommand->TableName);
  Context = std::make_unique<TKdbDbContext>(*Session, KdbOtherContext);
  Context->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(Session->GetSessionNo()), BaseAccessorName,
                                                      int16_t(handle)));
  return 0;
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
  Context.reset();
  TKdbDmlCommand::Unprepare();
}

std::string TKdbWriteCommand::GetTargetName() const { return SyntaxCommand->TableName; }

int16_t TKdbWriteCommand::TargetHandle() const { return int16_t(Session->FindRelationNo(GetTargetName())); }

TKdbAccessor* TKdbWriteCommand::TargetAccessor() const {
  const int16_t handle = TargetHandle();
  return handle > 0 && Context ? Context->GetAccessor(handle) : nullptr;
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

TKdbQuery* TKdbWriteCommand::SourceQuery() const {
  if (!SubCommands || SubCommands->GetCount() == 0) return nullptr;
  return dynamic_cast<TKdbQuery*>(SubCommands->GetItem(0));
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
  if (TargetHandle() <= 0) return KdbWriteNoTarget;
  return Insert().SourceQuery ? CopySourceRows() : InsertValues();
}

TKdbResult TKdbInsertCommand::InsertValues() {
  TKdbAccessor* target = TargetAccessor();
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
  return SplitWhere(std::move(static_cast<TKdbSqlUpdateCommand&>(*SyntaxCommand).Where));
}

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
  const TKdbResult rows = accessor->GetRecordCount();
  if (rows <= 0) return rows;
  auto& update = static_cast<TKdbSqlUpdateCommand&>(*SyntaxCommand);
  int32_t count = 0;
  accessor->ResetPosition();
  for (result = accessor->Next(); result >= 0; result = accessor->Next()) {
    if (accessor->ModifyRecord() < 0) return KdbWriteNotLockable;
    // Each value sees the values assigned before it in the same list.
    try {
      update.AssignValues();
    } catch (const EKdbEngine&) {
      RecordEngineException(*Session);
      accessor->Cancel();
      return KdbWriteFailed;
    } catch (...) {
      accessor->Cancel();
      throw;
    }
    if (accessor->Post() < 0) {
      accessor->Cancel();
      return KdbWriteFailed;
    }
    ++count;
  }
  return result == -KdbErrorRecordNotFound ? count : result;
}

// ---------------------------------------------------------------------------
// DELETE

TKdbResult TKdbDeleteCommand::Split() {
  return SplitWhere(std::move(static_cast<TKdbSqlDeleteCommand&>(*SyntaxCommand).Where));
}

void TKdbDeleteCommand::BindSubResults() {
  if (WrittenTableName.empty()) WrittenTableName = SyntaxCommand->TableName;
  if (SubCommands) SyntaxCommand->TableName = GetSubResultName(0);
}

TKdbResult TKdbDeleteCommand::Execute() {
  const TKdbResult executed = TKdbWriteCommand::Execute();
  if (executed < 0) return executed;
  const int16_t handle = TargetHandle();
  TKdbRelation* relation = Session->GetRelation(handle);
  TKdbAccessor* accessor = TargetAccessor();
  if (!relation || !accessor) return KdbWriteNoTarget;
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
