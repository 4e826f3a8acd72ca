/*
 * Keeps two separate registries of factories, one for calculations and one for conditions, and
 * builds objects from expression text through them. A create call first picks a slot from the text
 * and the table level, then runs the factory registered there on the text without its marker.
 * Factories must be registered before the first create call, because an empty slot yields a null
 * pointer rather than an error.
 */
#include "storage/KdbCalculation.h"

#include <array>
#include <mutex>

#include "foundation/Precondition.h"

namespace {

// The factory slots of one kind of object.  Factories are copied out under
// the lock and called outside it, so a factory may itself use the registry.
template <class TProduct>
class TFactorySlots {
public:
  using TFactory = typename TProduct::TFactory;

  // Registering a slot again replaces its earlier factory, and an empty factory clears the slot.
  void Register(int32_t Slot, TFactory Factory) {
    CheckPrecondition(Slot >= 0 && Slot < KdbFactorySlotCount, "There is no such factory slot");
    std::lock_guard<std::mutex> guard(FLock);
    FSlots[size_t(Slot)] = std::move(Factory);
  }

  std::unique_ptr<TProduct> Call(int32_t Slot, TKdbServices* Services, const std::u16string& Text) {
    // A slot out of range gives the same null result as an empty one, so callers must test the
    // pointer.
    if (Slot < 0 || Slot >= KdbFactorySlotCount) return nullptr;
    TFactory factory;
    {
      // The inner scope frees the lock before the call. std::mutex is not recursive, so a factory
      // that came back here with it held would deadlock.
      std::lock_guard<std::mutex> guard(FLock);
      factory = FSlots[size_t(Slot)];
    }
    if (!factory) return nullptr;
    return factory(Services, Text);
  }

  void Reset() {
    std::lock_guard<std::mutex> guard(FLock);
    // A factory that Call has already copied out can still run after this.
    for (TFactory& f : FSlots) f = nullptr;
  }

private:
  std::mutex FLock;
  std::array<TFactory, KdbFactorySlotCount> FSlots;
};

TFactorySlots<TKdbCalculation>& CalculationFactories() {
  // Built on first use, so registration during static initialization of another source file finds
  // the slots ready.
  static TFactorySlots<TKdbCalculation> slots;
  return slots;
}

TFactorySlots<TKdbCondition>& ConditionFactories() {
  static TFactorySlots<TKdbCondition> slots;
  return slots;
}

}  // namespace

// A leading '@' forces the KPL slot at any level and is stripped: "@x" at level 7 gives "x" and
// KPL. Plain "x" gives SQL at level 5 and KPL at level 4. Only one '@' is removed, so "@@x"
// becomes "@x".
int32_t CalculationFactorySlot(const std::u16string& Text, int16_t TableLevel, std::u16string& FactoryText) {
  if (!Text.empty() && Text[0] == u'@') {
    FactoryText = Text.substr(1);
    return KdbKplFactorySlot;
  }
  FactoryText = Text;
  return TableLevel > 4 ? KdbSqlFactorySlot : KdbKplFactorySlot;
}

// ---------------------------------------------------------------------------
// TKdbCalculation

TKdbCalculation::TKdbCalculation(TKdbServices* Services, std::u16string Text)
    : FServices(Services), FText(std::move(Text)) {}

void TKdbCalculation::RegisterCalculationFactory(int32_t Slot, TFactory Factory) {
  CalculationFactories().Register(Slot, std::move(Factory));
}

std::unique_ptr<TKdbCalculation> TKdbCalculation::CallCalculationFactory(int32_t Slot, TKdbServices* Services,
                                                                         const std::u16string& Text) {
  return CalculationFactories().Call(Slot, Services, Text);
}

std::unique_ptr<TKdbCalculation> TKdbCalculation::CreateCalculation(TKdbServices* Services,
                                                                    const std::u16string& Text, int16_t TableLevel) {
  std::u16string text;
  const int32_t slot = CalculationFactorySlot(Text, TableLevel, text);
  return CallCalculationFactory(slot, Services, text);
}

void TKdbCalculation::ResetCalculationFactories() { CalculationFactories().Reset(); }

// ---------------------------------------------------------------------------
// TKdbCondition

TKdbCondition::TKdbCondition(TKdbServices* Services, std::u16string Text)
    : FServices(Services), FText(std::move(Text)) {}

// The TObject base starts fresh instead of being copied, while both conditions share the same
// services.
TKdbCondition::TKdbCondition(const TKdbCondition& Other)
    : TObject(), FServices(Other.FServices), FText(Other.FText) {}

void TKdbCondition::RegisterConditionFactory(int32_t Slot, TFactory Factory) {
  ConditionFactories().Register(Slot, std::move(Factory));
}

std::unique_ptr<TKdbCondition> TKdbCondition::CallConditionFactory(int32_t Slot, TKdbServices* Services,
                                                                   const std::u16string& Text) {
  return ConditionFactories().Call(Slot, Services, Text);
}

std::unique_ptr<TKdbCondition> TKdbCondition::CreateCondition(TKdbServices* Services, const std::u16string& Text,
                                                              int16_t TableLevel) {
  std::u16string text;
  // Slot choice follows the calculation rule, but the lookup uses the condition registry, so each
  // kind needs its own registration.
  const int32_t slot = CalculationFactorySlot(Text, TableLevel, text);
  return CallConditionFactory(slot, Services, text);
}

void TKdbCondition::ResetConditionFactories() { ConditionFactories().Reset(); }
