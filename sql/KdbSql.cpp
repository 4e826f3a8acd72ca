// The SQL engine's start-up registration.
#include "sql/KdbSql.h"

#include "foundation/KdbError.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbSqlCalculation.h"
#include "sql/KdbSqlParser.h"

// Connects the engine's SQL hooks to the parser, plan and calculation classes. A parser leaves
// here with its text set but not yet started. RegisterKdbSql installs both the services object and
// the factories, and ResetKdbSql takes both out again.
std::unique_ptr<IKdbSqlParser> TKdbSqlServices::CreateParser(const std::u16string& Text, bool ConditionOnly) {
  auto parser = std::make_unique<TSqlParser>();
  parser->Text = Text;
  parser->LocaleDecimalSeparator = ConditionOnly;
  return parser;
}

std::unique_ptr<IKdbQueryExecutionPlan> TKdbSqlServices::CreateQueryExecutionPlan(TKdbLocalSession* Session) {
  return std::make_unique<TKdbQueryExecutionPlan>(Session);
}

void RegisterKdbSql() {
  RegisterSqlServices(std::make_unique<TKdbSqlServices>());
  RegisterSqlFactories();
}

void ResetKdbSql() {
  ResetSqlServices();
  UnregisterSqlFactories();
}
