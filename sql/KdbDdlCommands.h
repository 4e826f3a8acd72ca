// CREATE TABLE, CREATE [UNIQUE] INDEX, CREATE FULLTEXTINDEX, ALTER TABLE,
// UPDATE INDEX, UPDATE FULLTEXTINDEX and DROP: each translates its syntax
// node into calls of the local session and the stored table.  The statement
// does not lock their tables; each opens its table itself.
#pragma once

#include <string>

#include "sql/KdbStatement.h"

class TKdbCreateCommand : public TKdbDdlCommand {
public:
  using TKdbDdlCommand::TKdbDdlCommand;
  TKdbResult Resolve() override;
  TKdbResult Execute() override;
};

class TKdbAlterTableCommand : public TKdbDdlCommand {
public:
  using TKdbDdlCommand::TKdbDdlCommand;
  TKdbResult Resolve() override;
  TKdbResult Execute() override;
};

class TKdbUpdateIndexCommand : public TKdbDdlCommand {
public:
  using TKdbDdlCommand::TKdbDdlCommand;
  TKdbResult Resolve() override;
  TKdbResult Execute() override;
};

class TKdbDropCommand : public TKdbDdlCommand {
public:
  using TKdbDdlCommand::TKdbDdlCommand;
  TKdbResult Resolve() override;
  TKdbResult Execute() override;
};
