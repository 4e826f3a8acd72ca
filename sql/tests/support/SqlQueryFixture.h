// A SELECT statement parsed and resolved in a context of its own, with the
// join order and index choice over its block: for tests of access paths,
// plans and result sets built from SQL text.
#pragma once

#include <memory>
#include <string>

#include "sql/KdbQueryAccessPaths.h"
#include "sql/KdbSqlCommand.h"
#include "sql/tests/support/SqlTreeFixture.h"

class SqlQueryTest : public SqlTreeTest {
protected:
  // Parses Text, simplifies it, resolves it (the WHERE with Flags) in a new
  // context with an accessor of every open table, and makes the unit over
  // its block.  The statement, the context and the unit stay until the next
  // call.
  TKdbQueryAccessPaths& Paths(const std::u16string& Text, TKdbSqlResolveFlags Flags = 0);
  TKdbDbContext& Context() { return *FContext; }

  std::unique_ptr<TKdbDbContext> FContext;
  std::unique_ptr<TKdbSqlCommand> FStatement;
  std::unique_ptr<TKdbQueryAccessPaths> FPaths;
};
