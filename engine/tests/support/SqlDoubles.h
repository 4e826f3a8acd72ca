// Test doubles of the SQL engine for the tests of the engine's own layers
// and of the language core: they do the least those tests need.
//
// - The parser takes its text as one search condition; everything after a
//   ";" is left over, so ExpectEnd raises ESqlParser at it.  A text of only
//   blanks raises ESqlParser at its end.  SyntaxCheck, when set, is asked
//   first and may raise an ESqlParser of the test's own.
// - The condition resolves its leading column name against the context
//   (engine message 14 when the context has no such column) and gives the
//   KestrelPL text Translator makes of the SQL text (the text itself when
//   unset).
// - The plan yields a fixed list of record combinations: each row names a
//   record number per table handle.  Rows are those the test set, or those
//   RowSource computes when the plan is built.  A fixed record skips the
//   rows whose entry for that table differs; Next puts every table's
//   accessor of the context the plan was built into on the row's record.
//
// Every object counts itself alive in the services, so a test can see that
// its user freed it.  TTestSqlServicesScope registers fresh services for
// one test and removes them at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SqlServices.h"

// One combination of records: table handle -> record number.
using TTestPlanRow = std::map<int16_t, int32_t>;

class TTestSqlServices : public IKdbSqlServices {
public:
  std::unique_ptr<IKdbSqlParser> CreateParser(const std::u16string& Text, bool ConditionOnly) override;
  std::unique_ptr<IKdbQueryExecutionPlan> CreateQueryExecutionPlan(TKdbLocalSession* Session) override;

  // May raise for a text before it is parsed.
  std::function<void(const std::u16string& Text)> SyntaxCheck;
  // The KestrelPL text of an SQL condition for the resolve options.
  std::function<std::u16string(const std::u16string& Sql, int32_t Options)> Translator;
  // The plan's rows; RowSource, when set, replaces them at Build.
  std::vector<TTestPlanRow> Rows;
  std::function<std::vector<TTestPlanRow>(TKdbAdlModel* Model, TKdbDbContext* Context, const TKdbByteSet& Tables)>
      RowSource;

  // What the last objects were given.
  bool LastConditionOnly = false;
  int32_t LastResolveOptions = -1;
  int32_t Simplified = 0;
  TKdbByteSet LastPlanTables{};
  std::u16string LastPlanFilter;
  std::vector<std::pair<int16_t, int32_t>> FixedRecords;
  // Objects alive.
  int32_t LiveParsers = 0;
  int32_t LiveConditions = 0;
  int32_t LivePlans = 0;
};

class TTestSqlServicesScope {
public:
  TTestSqlServicesScope();
  ~TTestSqlServicesScope();
  TTestSqlServicesScope(const TTestSqlServicesScope&) = delete;
  TTestSqlServicesScope& operator=(const TTestSqlServicesScope&) = delete;
  TTestSqlServices& Services() { return *FServices; }

private:
  TTestSqlServices* FServices;
};
