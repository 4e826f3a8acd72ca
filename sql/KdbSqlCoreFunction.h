// The call of a KestrelPL built-in function from SQL, such as UPPER(Name)
// or YEAR(Born): its arguments are SQL expressions, and the call runs the
// built-in library's single routine on their values directly, without the
// language's byte code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sql/KdbSqlExpressions.h"

// The group no entry of the built-in name table carries: aggregates.
constexpr uint8_t SqlCoreAggregateGroup = 236;

// CurrentRecordId(table), whose argument is a table's name.
bool IsCurrentRecordId(uint8_t Group, uint8_t Code);

class TKdbCoreFunction : public TKdbFunction {
public:
  TKdbCoreFunction(uint8_t Group, uint8_t Code);

  // Random and NewGuid give a new value on every call.
  bool CanBeConstant() const override;
  bool IsAggregate() const override { return Group == SqlCoreAggregateGroup; }
  // Null when an argument is null; raises 50 for a built-in that SQL does
  // not run, and the routine's own error.
  void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) override;
  std::u16string GetKplText() const override;
  std::u16string GetSqlText() const override;
  std::unique_ptr<TKdbFunction> Clone() const override;
  // The same built-in with the same arguments.
  bool IsSame(const TKdbFunction& Other) const override;
  // Supplies the missing trailing arguments with their parameters' zero
  // values, then fits every argument to its parameter (44 when it cannot);
  // CurrentRecordId's table name becomes the relation's handle (50 for a
  // table the session lacks).
  void Resolve(const TKdbSqlResolve& Resolve) override;
  // Passed on to the arguments, so that ABS(MIN(x)) groups.
  void ResetAggregate() override;
  void UpdateAggregate() override;

  uint8_t Group;
  uint8_t Code;

private:
  void Dispatch(TKdbVariant& Value);
  // The Enum text of a Str of a lone Enum column; false otherwise.
  bool EnumStr(TKdbVariant& Value) const;
  std::u16string Name() const;
  // CurrentRecordId's table: the relation's name once resolved.
  std::u16string TableName() const;

  TKdbLocalSession* FSession = nullptr;  // not owned
  std::u16string FTableName;             // CurrentRecordId's table as written
};
