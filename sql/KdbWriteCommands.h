// INSERT, UPDATE and DELETE.  None evaluates a WHERE condition or a source
// query itself: Split turns them into query sub-commands, which run first;
// the write command then works on their result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/KdbSqlNodePool.h"
#include "sql/KdbStatement.h"

class TKdbAccessor;
class TKdbDbContext;
class TKdbQuery;
class TKdbRelation;
class TKdbSearchCondition;
class TKdbSqlInsertCommand;

// The results of the write commands that are no engine message: the engine
// interface's codes.
constexpr TKdbResult KdbWriteNoTarget = -1;        // the target is not open at Execute
constexpr TKdbResult KdbWriteUnknownColumn = -10;  // INSERT ... SELECT names no column of the target
constexpr TKdbResult KdbWriteFailed = -25;         // UPDATE: an assignment or the post failed
constexpr TKdbResult KdbWriteNotLockable = -31;    // UPDATE: a row could not be locked
constexpr TKdbResult KdbWriteNotExecuted = -60;    // DELETE failed, or a copy was cancelled
constexpr TKdbResult KdbWriteNotPrepared = -64;    // INSERT: the numbers of columns and values differ

class TKdbWriteCommand : public TKdbDmlCommand {
public:
  using TKdbDmlCommand::TKdbDmlCommand;
  // Opens the target table and builds the context with the accessor
  // "WriteCommand_Base".
  TKdbResult Resolve() override;
  // Runs the sub-commands.
  TKdbResult Execute() override;
  // Frees the context, then the sub-commands.
  void Unprepare() override;
  // The name of the relation the statement write-locks: the table, or the
  // filtered result of an UPDATE or DELETE with WHERE.
  const std::string& GetTargetName() const;
  // True when an UPDATE or DELETE reads its rows itself through an index
  // (see TakesKeyedWhere).
  bool IsKeyed() const { return KeyIndex >= 0; }
  // The handle the statement found for GetTargetName as it locked it, for
  // the Execute that follows; -1 again after it.  A command without
  // sub-commands takes it instead of looking the name up again: nothing
  // runs between the lock and its own Execute.
  void SetLockedHandle(int16_t Handle) { LockedHandle = Handle; }
  // Where the statement keeps a context between its texts: Resolve takes
  // the one kept there when it holds the accessor it would make (restarted
  // as a fresh one), Unprepare leaves its own there when the place is free.
  // Nil (the default): every Resolve makes its own.
  void SetSpareContext(std::unique_ptr<TKdbDbContext>* Spare) { SpareContext = Spare; }

protected:
  // The handle of the target; 0 when it is not open.  Looked up by name
  // unless the statement handed it over (SetLockedHandle).
  int16_t TargetHandle() const;
  // The context's accessor of the target; nil when there is none.
  TKdbAccessor* TargetAccessor() const;
  // The same for the target's handle Handle.
  TKdbAccessor* TargetAccessor(int16_t Handle) const;
  // Makes Where (when there is one) the condition of a query of every
  // column of the table, split off as the sub-command.
  TKdbResult SplitWhere(std::unique_ptr<TKdbSearchCondition> Where);
  // The first sub-command: the filter or the source query; nil without.
  TKdbQuery* SourceQuery() const;

  // The keyed form of UPDATE and DELETE: a WHERE that is one equality of a
  // LongInt column without nulls with an integer literal, the column leading
  // an open ascending index of that column alone.  The command then keeps the
  // condition in its own context and reads the rows through that index
  // instead of splitting off a query.  True (the index chosen) when Where
  // has that form.
  bool TakesKeyedWhere(const TKdbSearchCondition* Where);
  // The record numbers of the rows on which Where holds, ascending: read
  // through the chosen index, or the whole table when the index is gone;
  // Accessor is the context's accessor of the target.  0 or the failure.  A unique index gives its one record number
  // unread: the writer asks RowStillHolds before it writes it, on the
  // record it reads anyway.
  TKdbResult CollectKeyedRows(TKdbAccessor& Accessor, TKdbSearchCondition& Where, std::vector<int32_t>& RecNos);
  // For the accessor's current record, whose number CollectKeyedRows gave:
  // 1 when the row is to be written, 0 when its key column does not hold
  // the key after all (the index and the record disagree), or the failure
  // of Where's evaluation on a record that cannot be read (recorded).
  TKdbResult RowStillHolds(TKdbAccessor& Accessor, TKdbSearchCondition& Where);
  // The keyed form's WHERE, left unresolved by Prepare, resolved before its
  // first evaluation.
  virtual void ResolveKeyedWhere() {}

private:
  // True when the accessor's current record holds Value in the key column;
  // a record that cannot be read is left to Where.
  bool KeyColumnHolds(TKdbAccessor& Accessor, TKdbRelation& Relation, int32_t Value, TKdbSearchCondition& Where);

  // The spare context when it holds only the accessor of Handle on its
  // relation, restarted; nil else (the spare is freed then).
  std::unique_ptr<TKdbDbContext> TakeSpareContext(int32_t Handle);
  // Leaves the context in the spare place when nothing else holds it and
  // it holds only the target's accessor, at rest; the accessor stops
  // listening to its table.
  void KeepContext();
  // The handle in which TakesKeyedWhere, choosing the keyed form, found the
  // target, for the Resolve that follows it in the same Prepare, while it
  // holds the same relation; 0 else.  Given once.
  int16_t TakeSplitHandle();

  std::unique_ptr<TKdbDbContext>* SpareContext = nullptr;
  int32_t KeyIndex = -1;
  int16_t KeyColumn = 0;
  // The integer the keyed WHERE compares the key column with.
  int32_t KeyLiteral = 0;
  int16_t LockedHandle = -1;
  // The target as TakesKeyedWhere found it: handle and relation id.
  int16_t SplitHandle = 0;
  uint64_t SplitRelationId = 0;
  // The key of the record number CollectKeyedRows gave unread.
  bool KeyUnchecked = false;
  int32_t KeyValue = 0;
};

class TKdbInsertCommand : public TKdbWriteCommand {
public:
  TKdbInsertCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand);
  TKdbResult Split() override;
  void BindSubResults() override;
  // Refuses (-64, message 57) a column list whose length differs from the
  // values' or the source's; fills in the columns when none are listed.
  TKdbResult Resolve() override;
  // The number of rows inserted, or a negative code.
  TKdbResult Execute() override;

private:
  TKdbSqlInsertCommand& Insert() const;
  // Handle: the target's.
  TKdbResult InsertValues(int16_t Handle);
  // For each target column (index column - 1) the source column that
  // fills it, 0 for none; -10 with message 50 for a listed name that is no
  // column of the target.
  TKdbResult BuildColumnMap(const TKdbRelation& Target, std::vector<int16_t>& Map);
  // Copies the rows the source holds at the start; their number, -60 with
  // message 114 when cancelled (the rows copied stay), or the failure.
  TKdbResult CopySourceRows();
  TKdbResult CopyRow(TKdbAccessor& Source, TKdbAccessor& Target, const TKdbRelation& TargetRelation,
                     const std::vector<int16_t>& Map);
};

class TKdbUpdateCommand : public TKdbWriteCommand {
public:
  using TKdbWriteCommand::TKdbWriteCommand;
  // Blocks from the node pool (KdbSqlNodePool.h): one per statement text.
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbUpdateCommand>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbUpdateCommand>::Give(Address, Size); }
  TKdbResult Split() override;
  void BindSubResults() override;
  // The number of rows updated, or a negative code.
  TKdbResult Execute() override;

protected:
  void ResolveKeyedWhere() override;

private:
  // Assigns the values to the accessor's current record and posts it; 0,
  // or -31 or -25.
  TKdbResult UpdateCurrent(TKdbAccessor& Accessor);
  // The same on a record the accessor edits already.
  TKdbResult AssignAndPost(TKdbAccessor& Accessor);
};

class TKdbDeleteCommand : public TKdbWriteCommand {
public:
  using TKdbWriteCommand::TKdbWriteCommand;
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbDeleteCommand>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbDeleteCommand>::Give(Address, Size); }
  TKdbResult Split() override;
  void BindSubResults() override;
  // The number of rows the selection held, or a negative code.
  TKdbResult Execute() override;
  // The keyed WHERE holds a column and an integer literal alone.
  bool TakesParameters() const override;

protected:
  void ResolveKeyedWhere() override;

private:
  // Deletes the rows of the keyed WHERE; their number, or -60 with the
  // failure's message naming the table.
  TKdbResult DeleteKeyedRows(TKdbAccessor& Accessor);
  // The table the statement names; binding puts the filtered result's name
  // in its place, which means nothing to the user reading a message.
  std::string WrittenTableName;
};
