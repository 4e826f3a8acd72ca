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

void ResetBuiltinRoutines() {
  TRoutineTable& table = Table();
  for (auto& group : table.Routines)
    for (TSlot& slot : group) slot.store(nullptr, std::memory_order_release);
  for (TSlot& slot : table.Defaults) slot.store(nullptr, std::memory_order_release);
}
