/*
 * Implements calculations and conditions that are steered from a test through the scope that made
 * them. The scope's factories log a request and build a double that keeps a reference to the
 * scope; its Prepare, Calculate and Evaluate methods then look up the hooks and PrepareError there
 * at the time of the call. A test may therefore change them after the object exists. A double has
 * to be prepared for a table before it gives a value.
 */
#include "storage/tests/support/CalculationDoubles.h"

#include "foundation/KdbError.h"
#include "foundation/Precondition.h"
#include "foundation/TextScan.h"

namespace {

void CheckTableNo(int16_t TableNo) {
  CheckPrecondition(TableNo >= 1 && TableNo <= 254, "A calculation is prepared for a session table");
}

}  // namespace

// ---------------------------------------------------------------------------
// Calculation

TTestCalculationDouble::TTestCalculationDouble(TTestCalculationFactoriesScope& Scope, int32_t Slot,
                                               TKdbServices* Services, std::u16string Text)
    : TKdbCalculation(Services, std::move(Text)), FScope(Scope), FSlot(Slot) {}

void TTestCalculationDouble::Prepare(int16_t TableNo) {
  CheckTableNo(TableNo);
  // Raised before any state changes, so a failed Prepare is not counted and leaves the earlier
  // table in place.
  if (FScope.PrepareError != 0) RaiseKdbEngineError(FScope.PrepareError, FText);
  ++PrepareCount;
  FPreparedTable = TableNo;
  FTableSet = ByteSetOf(TableNo);
}

void TTestCalculationDouble::Unprepare() {
  FPreparedTable = 0;
  ByteSetClear(FTableSet);
}

void TTestCalculationDouble::Calculate(int16_t TableNo, const uint8_t* RecordBuffer, TKdbVariant& Value) {
  // The test against 0 matters: without it an unprepared object would accept table 0.
  CheckPrecondition(FPreparedTable != 0 && TableNo == FPreparedTable, "The calculation is not prepared for the table");
  if (FScope.Calculator) {
    // A Calculator replaces the default entirely; the text is not looked at then.
    FScope.Calculator(*this, RecordBuffer, Value);
  } else if (TextToVariant(FText, Value) != 0) {
    KdbVarSetString(Value, FText, false);
  }
}

// ---------------------------------------------------------------------------
// Condition

TTestConditionDouble::TTestConditionDouble(TTestCalculationFactoriesScope& Scope, int32_t Slot,
                                           TKdbServices* Services, std::u16string Text)
    : TKdbCondition(Services, std::move(Text)), FScope(Scope), FSlot(Slot) {}

// PrepareCount is not copied, so a clone counts its own calls from 0.
TTestConditionDouble::TTestConditionDouble(const TTestConditionDouble& Other)
    : TKdbCondition(Other), FScope(Other.FScope), FSlot(Other.FSlot) {}

std::unique_ptr<TKdbCondition> TTestConditionDouble::Clone() const {
  // The copy constructor is private, which rules out std::make_unique. A clone does not pass
  // through the factory and so is not logged in Conditions.
  return std::unique_ptr<TKdbCondition>(new TTestConditionDouble(*this));
}

void TTestConditionDouble::Prepare(int16_t TableNo) {
  CheckTableNo(TableNo);
  if (FScope.PrepareError != 0) RaiseKdbEngineError(FScope.PrepareError, FText);
  ++PrepareCount;
  FPreparedTable = TableNo;
}

void TTestConditionDouble::Unprepare() { FPreparedTable = 0; }

bool TTestConditionDouble::Evaluate() {
  CheckPrecondition(FPreparedTable != 0, "The condition is not prepared");
  // An Evaluator is given a null record here and must be ready for it.
  return FScope.Evaluator ? FScope.Evaluator(*this, nullptr) : true;
}

bool TTestConditionDouble::EvaluateRecord(int16_t TableNo, const uint8_t* RecordBuffer) {
  CheckPrecondition(FPreparedTable != 0 && TableNo == FPreparedTable, "The condition is not prepared for the table");
  return FScope.Evaluator ? FScope.Evaluator(*this, RecordBuffer) : true;
}

// ---------------------------------------------------------------------------
// Scope

TTestCalculationFactoriesScope::TTestCalculationFactoriesScope(bool WithSql) {
  // Without WithSql the loop ends after slot 0, so no SQL factory is registered.
  for (int32_t slot = 0; slot < (WithSql ? KdbFactorySlotCount : 1); ++slot) {
    // The factory captures this scope's address, which is why the scope cannot be copied and must
    // outlive the registration.
    TKdbCalculation::RegisterCalculationFactory(slot, [this, slot](TKdbServices* Services, const std::u16string& Text) {
      Calculations.push_back({slot, Text});
      return std::unique_ptr<TKdbCalculation>(new TTestCalculationDouble(*this, slot, Services, Text));
    });
    TKdbCondition::RegisterConditionFactory(slot, [this, slot](TKdbServices* Services, const std::u16string& Text) {
      Conditions.push_back({slot, Text});
      return std::unique_ptr<TKdbCondition>(new TTestConditionDouble(*this, slot, Services, Text));
    });
  }
}

TTestCalculationFactoriesScope::~TTestCalculationFactoriesScope() {
  // The registered factories point to this scope and must go with it. Doubles still alive refer to
  // it as well and must not be used afterwards.
  TKdbCalculation::ResetCalculationFactories();
  TKdbCondition::ResetConditionFactories();
}
