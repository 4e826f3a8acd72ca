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
};

TRoutineTable& Table() {
  static TRoutineTable table;
  return table;
}

bool IsGroup(uint8_t Group) { return Group >= FirstGroup && Group <= LastGroup; }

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
  if (!IsGroup(Group)) return;
  TRoutineTable& table = Table();
  // Nothing stands for a body while its function changes.
  table.PairBodies[Group - FirstGroup][Code].store(nullptr, std::memory_order_release);
  table.Pairs[Group - FirstGroup][Code].store(Function, std::memory_order_release);
  table.PairBodies[Group - FirstGroup][Code].store(Function ? Body : nullptr, std::memory_order_release);
}

TKdbIntegerPairFunction FindIntegerPairFunction(uint8_t Group, uint8_t Code) {
  if (!IsGroup(Group)) return nullptr;
  TRoutineTable& table = Table();
  const TKdbBuiltinRoutine body = table.PairBodies[Group - FirstGroup][Code].load(std::memory_order_acquire);
  if (body == nullptr || FindBuiltinRoutine(Group, Code) != body) return nullptr;
  return table.Pairs[Group - FirstGroup][Code].load(std::memory_order_acquire);
}

void ResetBuiltinRoutines() {
  TRoutineTable& table = Table();
  for (auto& group : table.PairBodies)
    for (TSlot& slot : group) slot.store(nullptr, std::memory_order_release);
  for (auto& group : table.Routines)
    for (TSlot& slot : group) slot.store(nullptr, std::memory_order_release);
  for (TSlot& slot : table.Defaults) slot.store(nullptr, std::memory_order_release);
}
