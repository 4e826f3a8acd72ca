// The process-wide table of built-in routines (see BuiltinRoutines.h).
#include "language/solver/BuiltinRoutines.h"

#include <array>
#include <mutex>

namespace {

constexpr uint8_t FirstGroup = 200;
constexpr uint8_t LastGroup = 209;
constexpr size_t GroupCount = LastGroup - FirstGroup + 1;

struct TRoutineTable {
  std::mutex Lock;
  std::array<std::array<TKdbBuiltinRoutine, 256>, GroupCount> Routines{};
  std::array<TKdbBuiltinRoutine, GroupCount> Defaults{};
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
  if (!IsGroup(Group)) return;
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  table.Routines[Group - FirstGroup][Code] = Routine;
}

void RegisterBuiltinDefault(uint8_t Group, TKdbBuiltinRoutine Routine) {
  if (!IsGroup(Group)) return;
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  table.Defaults[Group - FirstGroup] = Routine;
}

TKdbBuiltinRoutine FindBuiltinRoutine(uint8_t Group, uint8_t Code) {
  if (!IsGroup(Group)) return nullptr;
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  const TKdbBuiltinRoutine own = table.Routines[Group - FirstGroup][Code];
  return own ? own : table.Defaults[Group - FirstGroup];
}

bool HasOwnBuiltinRoutine(uint8_t Group, uint8_t Code) {
  if (!IsGroup(Group)) return false;
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  return table.Routines[Group - FirstGroup][Code] != nullptr;
}

void ResetBuiltinRoutines() {
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  for (auto& group : table.Routines) group.fill(nullptr);
  table.Defaults.fill(nullptr);
}
