// Calculated columns, defaults, filters and checks written in KestrelPL:
// the slot-0 objects of the calculation and condition factories.  They
// compile their text with the session's core coder and evaluate the code
// with its core solver in the solver's current database context.  Every
// failure raises EKdbEngine with the engine message and its argument.
#pragma once

#include <memory>
#include <string>

#include "engine/KdbDbContext.h"
#include "language/code/ByteCode.h"

class TKdbCoreCoder;
class TKdbCoreSolver;

class TKdbKplCalculation : public TKdbContextCalculation {
public:
  TKdbKplCalculation(TKdbServices* Services, std::u16string Text);

  bool IsSql() const override { return false; }
  void Unprepare() override;
  const TKdbCode& Code() const { return FCode; }

protected:
  // Compiles for the context's current table and checks the code once.
  void CompileInContext(TKdbDbContext& Context) override;
  // Mode 3 with the run flag and strict typing on for the call.
  void EvaluateInContext(TKdbDbContext& Context, TKdbVariant& Value) override;

private:
  TKdbCode FCode;
};

class TKdbKplCondition : public TKdbContextCondition {
public:
  TKdbKplCondition(TKdbServices* Services, std::u16string Text);

  bool IsSql() const override { return false; }
  // A copy with the services, text and compiled code of this one.
  std::unique_ptr<TKdbCondition> Clone() const override;
  void Unprepare() override;
  const TKdbCode& Code() const { return FCode; }

protected:
  TKdbKplCondition(const TKdbKplCondition& Other);
  void CompileInContext(TKdbDbContext& Context) override;
  // 7 with the text when the condition was never compiled.
  bool EvaluateInContext(TKdbDbContext& Context) override;

private:
  TKdbCode FCode;
};

// Installs the two classes as the slot-0 factories; Unregister empties
// the slots.
void RegisterKplFactories();
void UnregisterKplFactories();
