// Test doubles of the calculation and condition factories, for the tests of
// the storage and engine layers: they stand in for the KestrelPL (slot 0)
// and SQL (slot 1) implementations and do the least those tests need.
//
// TTestCalculationFactoriesScope registers a factory in each slot it is
// asked for and empties the registry again when it ends.  Every object made
// is logged with its slot and text.  A calculation's value comes from the
// scope's Calculator, by default the text read as a literal (TextToVariant),
// else the text itself as a string; a condition's truth from the scope's
// Evaluator, by default True.  With PrepareError set, Prepare raises that
// engine error with the text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/KdbCalculation.h"

class TTestCalculationFactoriesScope;

class TTestCalculationDouble : public TKdbCalculation {
public:
  TTestCalculationDouble(TTestCalculationFactoriesScope& Scope, int32_t Slot, TKdbServices* Services,
                         std::u16string Text);

  int32_t Slot() const { return FSlot; }
  bool IsSql() const override { return FSlot == KdbSqlFactorySlot; }
  // Remembers TableNo (1 to 254) and reads only that table.
  void Prepare(int16_t TableNo) override;
  void Unprepare() override;
  // Only when prepared for TableNo; EcvPreconditionFailed otherwise.
  void Calculate(int16_t TableNo, const uint8_t* RecordBuffer, TKdbVariant& Value) override;

  int32_t PrepareCount = 0;

private:
  TTestCalculationFactoriesScope& FScope;
  int32_t FSlot;
};

class TTestConditionDouble : public TKdbCondition {
public:
  TTestConditionDouble(TTestCalculationFactoriesScope& Scope, int32_t Slot, TKdbServices* Services,
                       std::u16string Text);

  int32_t Slot() const { return FSlot; }
  bool IsSql() const override { return FSlot == KdbSqlFactorySlot; }
  std::unique_ptr<TKdbCondition> Clone() const override;
  void Prepare(int16_t TableNo) override;
  void Unprepare() override;
  // With the prepared table and no record.
  bool Evaluate() override;
  bool EvaluateRecord(int16_t TableNo, const uint8_t* RecordBuffer) override;

  int32_t PrepareCount = 0;

private:
  TTestConditionDouble(const TTestConditionDouble& Other);

  TTestCalculationFactoriesScope& FScope;
  int32_t FSlot;
};

struct TTestFactoryCall {
  int32_t Slot;
  std::u16string Text;
};

class TTestCalculationFactoriesScope {
public:
  // Registers the KestrelPL slot and, with WithSql, the SQL slot.
  explicit TTestCalculationFactoriesScope(bool WithSql = true);
  ~TTestCalculationFactoriesScope();
  TTestCalculationFactoriesScope(const TTestCalculationFactoriesScope&) = delete;
  TTestCalculationFactoriesScope& operator=(const TTestCalculationFactoriesScope&) = delete;

  std::vector<TTestFactoryCall> Calculations;
  std::vector<TTestFactoryCall> Conditions;

  std::function<void(const TTestCalculationDouble& Calculation, const uint8_t* RecordBuffer, TKdbVariant& Value)>
      Calculator;
  std::function<bool(const TTestConditionDouble& Condition, const uint8_t* RecordBuffer)> Evaluator;
  int32_t PrepareError = 0;
};
