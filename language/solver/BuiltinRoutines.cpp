// The process-wide table of built-in routines (see BuiltinRoutines.h).
#include "language/solver/BuiltinRoutines.h"

#include <array>
#include <mutex>

namespace {

constexpr uint8_t FirstGroup = 200;
constexpr uint8_t LastGroup = 209;

struct TRoutineTable {
  std::mutex Lock;
  std::array<std::array<TKdbBuiltinRoutine, 256>, LastGroup - FirstGroup + 1> Routines{};
};

TRoutineTable& Table() {
  static TRoutineTable table;
  return table;
}

}  // namespace

void RegisterBuiltinRoutine(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Routine) {
  if (Group < FirstGroup || Group > LastGroup) return;
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  table.Routines[Group - FirstGroup][Code] = Routine;
}

TKdbBuiltinRoutine FindBuiltinRoutine(uint8_t Group, uint8_t Code) {
  if (Group < FirstGroup || Group > LastGroup) return nullptr;
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  return table.Routines[Group - FirstGroup][Code];
}

void ResetBuiltinRoutines() {
  TRoutineTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  for (auto& group : table.Routines) group.fill(nullptr);
}
