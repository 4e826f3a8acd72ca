// The SQL functions that are no calls of KestrelPL built-ins: the standard
// functions (aggregates, texts, date parts, numbers, date construction),
// CAST, PICK, user aggregates, and the CASE expression.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/KdbSqlExpressions.h"

class TKdbSearchCondition;
class TKdbSqlColumnDefinition;

// Function codes besides the function table's.
constexpr int16_t sqlFnMax = 1, sqlFnMin = 2, sqlFnMaxN = 3, sqlFnMinN = 4, sqlFnFirst = 5, sqlFnLast = 6,
                  sqlFnAvg = 7, sqlFnSum = 8, sqlFnCeiling = 9, sqlFnCount = 10, sqlFnPick = 11,
                  sqlFnUpper = 12, sqlFnLower = 13, sqlFnExtract = 14, sqlFnYear = 15, sqlFnWeek = 24,
                  sqlFnFloor = 25, sqlFnFulltextRank = 26, sqlFnLog = 27, sqlFnMakeDate = 28,
                  sqlFnMakeDateTime = 29, sqlFnMakeTime = 30, sqlFnSubstring = 31, sqlFnTrim = 32,
                  sqlFnTrimBoth = 33, sqlFnTrimLeading = 34, sqlFnTrimTrailing = 35, sqlFnCast = 36,
                  sqlFnLen = 37, sqlFnSin = 38, sqlFnCos = 39, sqlFnArcTan = 40, sqlFnExp = 41, sqlFnFrac = 42,
                  sqlFnInt = 43, sqlFnSqrt = 44, sqlFnLikePrefix = 45, sqlFnLikeHigh = 46, sqlFnCharLength = 47,
                  sqlFnCurrentDate = 48, sqlFnCurrentTime = 49, sqlFnCurrentTimestamp = 50;

// The fixed start of a LIKE pattern: the characters up to the first % or _
// that Escape does not precede, each escape character dropped.
std::u16string SqlLikePrefix(const std::u16string& Pattern, char16_t Escape);

class TSqlStdFunction : public TKdbFunction {
public:
  explicit TSqlStdFunction(int16_t Code);

  bool IsAggregate() const override;
  void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) override;
  std::u16string GetKplText() const override;
  std::u16string GetSqlText() const override;
  std::unique_ptr<TKdbFunction> Clone() const override;
  // The same class and code with the same arguments.
  bool IsSame(const TKdbFunction& Other) const override;
  void Resolve(const TKdbSqlResolve& Resolve) override;
  void ResetAggregate() override;
  void UpdateAggregate() override;

  // An aggregate's running state kept apart from the call, so that groups
  // folded side by side each keep their own and feed it without moving
  // it in and out of the call per row.
  struct TAggregateState {
    TKdbVariant Accumulator, RowCount;
    bool HasValue = false;
    std::vector<TKdbVariant> Extremes;
  };
  // As ResetAggregate and UpdateAggregate, on State instead of the call's
  // own members; for a call without aggregates inside its arguments.
  void ResetAggregateOf(TAggregateState& State) const;
  void UpdateAggregateOf(TAggregateState& State);

  int16_t Code;
  TKdbVariant Accumulator;
  TKdbVariant RowCount;
  // FIRST, LAST, MAXN, MINN and PICK: whether a row gave a value, and the
  // two most extreme values of MAXN and MINN.
  bool HasValue = false;
  std::vector<TKdbVariant> Extremes;

protected:
  void CopyStd(const TSqlStdFunction& Source);

private:
  void EvaluateScalar(TKdbVariant& Value);
  std::u16string ArgumentsText(bool Sql, const char16_t* Separator) const;
  void ResetState(TKdbVariant& Acc, TKdbVariant& Rows, bool& Seen, std::vector<TKdbVariant>& Kept) const;
  void UpdateState(TKdbVariant& Acc, TKdbVariant& Rows, bool& Seen, std::vector<TKdbVariant>& Kept);
};

class TSqlCastFunction : public TSqlStdFunction {
public:
  explicit TSqlCastFunction(std::unique_ptr<TKdbSqlColumnDefinition> Target);
  ~TSqlCastFunction() override;

  bool IsAggregate() const override { return false; }
  // 44 for a target without a cast (AUTOINC, the long types) and for an
  // argument type that never converts.
  void Resolve(const TKdbSqlResolve& Resolve) override;
  void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) override;
  std::u16string GetKplText() const override;
  std::u16string GetSqlText() const override;
  std::unique_ptr<TKdbFunction> Clone() const override;
  void ResetAggregate() override {}
  void UpdateAggregate() override {}

  std::unique_ptr<TKdbSqlColumnDefinition> Target;
};

class TSqlPickFunction : public TSqlStdFunction {
public:
  explicit TSqlPickFunction(std::unique_ptr<TKdbSearchCondition> Condition);
  ~TSqlPickFunction() override;

  void Resolve(const TKdbSqlResolve& Resolve) override;
  std::u16string GetKplText() const override;
  std::u16string GetSqlText() const override;
  std::unique_ptr<TKdbFunction> Clone() const override;
  bool IsSame(const TKdbFunction& Other) const override;
  // The value of the last row for which the condition holds.
  void UpdateAggregate() override;

  std::unique_ptr<TKdbSearchCondition> Condition;
};

// A language class with Reset and Calculate used as an aggregate.  Its
// calls are parsed; Resolve refuses them (187), since no grouping runs
// the class's members yet.
class TSqlUserAggregate : public TKdbFunction {
public:
  TSqlUserAggregate(uint8_t ResultColumnType, uint16_t ClassId);

  bool IsAggregate() const override { return true; }
  void Evaluate(TKdbVariant&, TKdbSqlPositions&) override {}
  std::u16string GetKplText() const override;
  std::u16string GetSqlText() const override;
  std::unique_ptr<TKdbFunction> Clone() const override;
  bool IsSame(const TKdbFunction& Other) const override;
  void Resolve(const TKdbSqlResolve& Resolve) override;
  void ResetAggregate() override {}
  void UpdateAggregate() override {}

  uint16_t ClassId;

private:
  std::u16string Text(bool Sql) const;
};

// CASE WHEN c THEN r ... [ELSE e] END; a simple CASE arrives searched.
class TKdbSqlCaseOperation : public TKdbFactor {
public:
  TKdbSqlCaseOperation();
  ~TKdbSqlCaseOperation() override;

  void AddCondition(std::unique_ptr<TKdbSearchCondition> Condition);
  void AddResult(std::unique_ptr<TKdbExpression> Result);
  TKdbSearchCondition* GetCondition(int32_t Index) const { return FConditions[size_t(Index)].get(); }
  TKdbExpression* GetResult(int32_t Index) const { return FResults[size_t(Index)].get(); }
  int32_t GetConditionCount() const { return int32_t(FConditions.size()); }
  int32_t GetResultCount() const { return int32_t(FResults.size()); }

  // True when a condition or a result calls an aggregate.
  bool IsAggregate() const override;
  void ResetAggregates() override;
  void UpdateAggregates() override;
  bool IsColumnRef() const override { return false; }
  bool IsConstant() const override { return false; }
  bool IsFunctionCall() const override { return false; }
  bool IsParameter() const override { return false; }
  bool IsCaseOperation() const override { return true; }
  bool IsLiteral() const override { return false; }
  void CollectTableNames(std::vector<std::string>& Names) const override;
  // The positions of every condition tried and of the result taken.
  void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) override;
  std::u16string GetKplText() const override;
  std::u16string GetSqlText() const override;
  std::unique_ptr<TKdbFactor> Clone() const override;
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  bool IsSame(const TKdbFactor&) const override { return false; }
  void RenameTable(const std::string& Old, const std::string& New) override;
  // 44 for results whose types do not go together.
  void Resolve(const TKdbSqlResolve& Resolve) override;

private:
  TKdbCoreSolver* FSolver = nullptr;  // not owned
  std::vector<std::unique_ptr<TKdbSearchCondition>> FConditions;
  std::vector<std::unique_ptr<TKdbExpression>> FResults;
};
