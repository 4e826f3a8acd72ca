// The SQL engine's start-up registration: it installs the engine's SQL
// services (RegisterSqlServices), so that a cursor's SQL filter runs on the
// SQL parser, and the SQL calculations and conditions as slot 1 of the
// factory registries.  A program calls RegisterKdbSql once at start-up, after
// RegisterKdbLanguageCore; tests take it back with ResetKdbSql.
#pragma once

#include <memory>

#include "foundation/SqlServices.h"

class TKdbSqlServices : public IKdbSqlServices {
public:
  // A parser on Text; ConditionOnly (a cursor's filter) turns on the
  // decimal comma.
  std::unique_ptr<IKdbSqlParser> CreateParser(const std::u16string& Text, bool ConditionOnly) override;
  // A new TKdbQueryExecutionPlan.
  std::unique_ptr<IKdbQueryExecutionPlan> CreateQueryExecutionPlan(TKdbLocalSession* Session) override;
};

void RegisterKdbSql();
void ResetKdbSql();
