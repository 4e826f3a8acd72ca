// The SQL engine's start-up registration.
#include "sql/KdbSql.h"

#include "foundation/KdbError.h"
#include "sql/KdbSqlParser.h"

namespace {

// Until search conditions can be parsed a filter is not supported.
class TSqlFilterParser : public IKdbSqlParser {
public:
  TSqlFilterParser(const std::u16string& Text, bool ConditionOnly) {
    FParser.Text = Text;
    FParser.LocaleDecimalSeparator = ConditionOnly;
  }
  std::unique_ptr<IKdbSearchCondition> ParseSearchCondition(TKdbLocalSession*) override {
    RaiseKdbEngineError(KdbErrorNotSupported, u"SQL");
  }
  void ExpectEnd() override { FParser.ExpectEnd(); }

private:
  TSqlParser FParser;
};

}  // namespace

std::unique_ptr<IKdbSqlParser> TKdbSqlServices::CreateParser(const std::u16string& Text, bool ConditionOnly) {
  return std::make_unique<TSqlFilterParser>(Text, ConditionOnly);
}

std::unique_ptr<IKdbQueryExecutionPlan> TKdbSqlServices::CreateQueryExecutionPlan(TKdbLocalSession*) {
  RaiseKdbEngineError(KdbErrorNotSupported, u"SQL");
}

void RegisterKdbSql() { RegisterSqlServices(std::make_unique<TKdbSqlServices>()); }

void ResetKdbSql() { ResetSqlServices(); }
