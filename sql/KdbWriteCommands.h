// INSERT, UPDATE and DELETE.  None evaluates a WHERE condition or a source
// query itself: Split turns them into query sub-commands, which run first;
// the write command then works on their result.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/KdbStatement.h"

class TKdbWriteCommand : public TKdbDmlCommand {
public:
  using TKdbDmlCommand::TKdbDmlCommand;
  // Opens the target table and builds the context with the accessor
  // "WriteCommand_Base".
  TKdbResult Resolve() override;
  // Runs the sub-commands.
  TKdbResult Execute() override;
  // The name of the relation the statement write-locks: the table, or the
  // filtered result of an UPDATE or DELETE with WHERE.
  std::string GetTargetName() const;
};

class TKdbInsertCommand : public TKdbWriteCommand {
public:
  TKdbInsertCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand);
  TKdbResult Split() override;
  void BindSubResults() override;
  TKdbResult Resolve() override;
  TKdbResult Execute() override;
};

class TKdbUpdateCommand : public TKdbWriteCommand {
public:
  using TKdbWriteCommand::TKdbWriteCommand;
  TKdbResult Split() override;
  void BindSubResults() override;
  TKdbResult Execute() override;
};

class TKdbDeleteCommand : public TKdbWriteCommand {
public:
  using TKdbWriteCommand::TKdbWriteCommand;
  TKdbResult Split() override;
  void BindSubResults() override;
  TKdbResult Execute() override;
};
