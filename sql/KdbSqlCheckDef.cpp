// CHECK constraints as check definitions.
#include "sql/KdbSqlCheckDef.h"

#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDefinitions.h"
#include "storage/KdbCalculation.h"
#include "storage/KdbColumnDef.h"

// Picks text and factory slot by the same flag, so a text cannot reach the other language's
// factory. Level 4 sends "${Price} > 0" to slot 0; level 5 sends "Price > 0" to slot 1.
std::unique_ptr<TKdbCheckDef> MakeCheckDef(const TKdbSqlCheckConstraint& Constraint, int32_t TableLevel,
                                           TKdbServices* Services) {
  const bool native = TableLevel >= 1 && TableLevel <= 4;
  const std::u16string text = native ? Constraint.Condition->GetKplText() : Constraint.Condition->GetSqlText();
  return std::make_unique<TKdbCheckDef>(
      Constraint.Name,
      TKdbCondition::CallConditionFactory(native ? KdbKplFactorySlot : KdbSqlFactorySlot, Services, text));
}
