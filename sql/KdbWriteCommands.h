// INSERT, UPDATE and DELETE.  None evaluates a WHERE condition or a source
// query itself: Split turns them into query sub-commands, which run first;
// the write command then works on their result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/KdbStatement.h"

class TKdbAccessor;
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
  std::string GetTargetName() const;

protected:
  // The handle of the target; 0 when it is not open.
  int16_t TargetHandle() const;
  // The context's accessor of the target; nil when there is none.
  TKdbAccessor* TargetAccessor() const;
  // Makes Where (when there is one) the condition of a query of every
  // column of the table, split off as the sub-command.
  TKdbResult SplitWhere(std::unique_ptr<TKdbSearchCondition> Where);
  // The first sub-command: the filter or the source query; nil without.
  TKdbQuery* SourceQuery() const;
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
  TKdbResult InsertValues();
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
  TKdbResult Split() override;
  void BindSubResults() override;
  // The number of rows updated, or a negative code.
  TKdbResult Execute() override;
};

class TKdbDeleteCommand : public TKdbWriteCommand {
public:
  using TKdbWriteCommand::TKdbWriteCommand;
  TKdbResult Split() override;
  void BindSubResults() override;
  // The number of rows the selection held, or a negative code.
  TKdbResult Execute() override;

private:
  // The table the statement names; binding puts the filtered result's name
  // in its place, which means nothing to the user reading a message.
  std::string WrittenTableName;
};
