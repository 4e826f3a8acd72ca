// The process-wide table of built-in routines (see BuiltinRoutines.h).
// Routines are registered at start-up and looked up at every routine call
// of every session: each slot is an atomic pointer, so a lookup takes no
// lock and a registration is seen whole or not at all.
#include "language/solver/BuiltinRoutines.h"

#include <array>
#include <atomic>

namespace {

constexpr uint8_t FirstGroup = 200;
constexpr uint8_t LastGroup = 209;
constexpr size_t GroupCount = LastGroup - FirstGroup + 1;

using TSlot = std::atomic<TKdbBuiltinRoutine>;

struct TRoutineTable {
  std::array<std::array<TSlot, 256>, GroupCount> Routines{};
  std::array<TSlot, GroupCount> Defaults{};
  // The integer pair functions and the bodies they stand for.
  std::array<std::array<std::atomic<TKdbIntegerPairFunction>, 256>, GroupCount> Pairs{};
  std::array<std::array<TSlot, 256>, GroupCount> PairBodies{};
  // The in-place forms and the bodies they stand for.
  std::array<std::array<std::atomic<TKdbInPlaceRoutine>, 256>, GroupCount> InPlace{};
  std::array<std::array<TSlot, 256>, GroupCount> InPlaceBodies{};
};

TRoutineTable& Table() {
  static TRoutineTable table;
  return table;
}

bool IsGroup(uint8_t Group) { return Group >= FirstGroup && Group <= LastGroup; }

template <class TFunction>
using TStandIns = std::array<std::array<std::atomic<TFunction>, 256>, GroupCount>;
using TBodies = std::array<std::array<TSlot, 256>, GroupCount>;

// Function stands for Body of Group and Code (pair functions, in-place
// forms); nothing stands for a body while its function changes.
template <class TFunction>
void RegisterStandIn(TStandIns<TFunction>& Functions, TBodies& Bodies, uint8_t Group, uint8_t Code,
                     TKdbBuiltinRoutine Body, TFunction Function) {
  if (!IsGroup(Group)) return;
  Bodies[Group - FirstGroup][Code].store(nullptr, std::memory_order_release);
  Functions[Group - FirstGroup][Code].store(Function, std::memory_order_release);
  Bodies[Group - FirstGroup][Code].store(Function ? Body : nullptr, std::memory_order_release);
}

// The function standing for what the table runs for Group and Code now;
// nil where it stood for another body or none.
template <class TFunction>
TFunction FindStandIn(TStandIns<TFunction>& Functions, TBodies& Bodies, uint8_t Group, uint8_t Code) {
  if (!IsGroup(Group)) return nullptr;
  const TKdbBuiltinRoutine body = Bodies[Group - FirstGroup][Code].load(std::memory_order_acquire);
  if (body == nullptr || FindBuiltinRoutine(Group, Code) != body) return nullptr;
  return Functions[Group - FirstGroup][Code].load(std::memory_order_acquire);
}

}  // namespace

void RegisterBuiltinRoutines(std::span<const TKdbRoutineEntry> Entries) {
  for (const TKdbRoutineEntry& entry : Entries) RegisterBuiltinRoutine(entry.Group, entry.Code, entry.Body);
}

void RegisterBuiltinRoutine(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Routine) {
  if (IsGroup(Group)) Table().Routines[Group - FirstGroup][Code].store(Routine, std::memory_order_release);
}

void RegisterBuiltinDefault(uint8_t Group, TKdbBuiltinRoutine Routine) {
  if (IsGroup(Group)) Table().Defaults[Group - FirstGroup].store(Routine, std::memory_order_release);
}

TKdbBuiltinRoutine FindBuiltinRoutine(uint8_t Group, uint8_t Code) {
  if (!IsGroup(Group)) return nullptr;
  TRoutineTable& table = Table();
  const TKdbBuiltinRoutine own = table.Routines[Group - FirstGroup][Code].load(std::memory_order_acquire);
  return own ? own : table.Defaults[Group - FirstGroup].load(std::memory_order_acquire);
}

bool HasOwnBuiltinRoutine(uint8_t Group, uint8_t Code) {
  return IsGroup(Group) && Table().Routines[Group - FirstGroup][Code].load(std::memory_order_acquire) != nullptr;
}

void RegisterIntegerPairFunction(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Body,
                                 TKdbIntegerPairFunction Function) {
  RegisterStandIn(Table().Pairs, Table().PairBodies, Group, Code, Body, Function);
}

TKdbIntegerPairFunction FindIntegerPairFunction(uint8_t Group, uint8_t Code) {
  return FindStandIn(Table().Pairs, Table().PairBodies, Group, Code);
}

void RegisterInPlaceRoutine(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Body, TKdbInPlaceRoutine Function) {
  RegisterStandIn(Table().InPlace, Table().InPlaceBodies, Group, Code, Body, Function);
}

void RegisterInPlaceRoutines(std::span<const TKdbInPlaceEntry> Entries) {
  for (const TKdbInPlaceEntry& entry : Entries)
    RegisterInPlaceRoutine(entry.Entry.Group, entry.Entry.Code, entry.Entry.Body, entry.InPlace);
}

TKdbInPlaceRoutine FindInPlaceRoutine(uint8_t Group, uint8_t Code) {
  return FindStandIn(Table().InPlace, Table().InPlaceBodies, Group, Code);
}

void ResetBuiltinRoutines() {
  TRoutineTable& table = Table();
  for (auto& group : table.InPlaceBodies)
    for (TSlot& slot : group) slot.store(nullptr, std::memory_order_release);
  for (auto& group : table.PairBodies)
    for (TSlot& slot : group) slot.store(nullptr, std::memory_order_release);
  for (auto& group : table.Routines)
    for (TSlot& slot : group) slot.store(nullptr, std::memory_order_release);
  for (TSlot& slot : table.Defaults) slot.store(nullptr, std::memory_order_release);
}
