/*
 * Keeps the open cursors in one process-wide table and hands them out by number. Opening reserves
 * a slot under the lock and then starts the cursor outside it; closing clears the cursor's state
 * first and frees it under the lock. Lookups go through GetCursor, which turns a bad handle into
 * null.
 */
#include "engine/KdbCursorTable.h"

#include <array>
#include <memory>
#include <mutex>

#include "engine/KdbCursor.h"
#include "foundation/CriticalSection.h"
#include "foundation/SessionList.h"

namespace {

class TKdbCursorTable {
public:
  ~TKdbCursorTable() {
    try {
      CloseAll();
    } catch (...) {
      // The program ends: the cursors left go with the slots.
    }
  }

  // State is cleared while the cursor is still in its slot, and only then is it freed. Empty slots
  // are passed over, so a second call does nothing.
  void CloseAll() {
    for (auto& slot : Slots) {
      if (!slot) continue;
      slot->ClearState();
      slot.reset();
    }
  }

  TcvCriticalSection Lock;
  // Slot n is handle n; slot 0 stays empty.
  std::array<std::unique_ptr<TKdbCursor>, KdbMaxCursorHandle + 1> Slots;
};

TKdbCursorTable& CursorTable() {
  // The session list is made first, so that it ends after the table.
  SessionList();
  static TKdbCursorTable table;
  return table;
}

}  // namespace

int32_t OpenCursor(TKdbLocalSession& Session, int16_t Handle, const std::string& Name) {
  TKdbCursorTable& table = CursorTable();
  TKdbCursor* cursor = nullptr;
  {
    std::lock_guard guard(table.Lock);
    for (int32_t handle = 1; handle <= KdbMaxCursorHandle && !cursor; ++handle) {
      if (table.Slots[size_t(handle)]) continue;
      table.Slots[size_t(handle)] = std::make_unique<TKdbCursor>(handle, Name, Handle, Session);
      cursor = table.Slots[size_t(handle)].get();
    }
  }
  if (!cursor) return KdbCursorNoHandle;
  try {
    // Runs without the lock; the slot is already taken, so no other open can pick it.
    cursor->InitAccess();
  } catch (...) {  // a cursor that cannot begin gives its slot back
    // Read before the reset, which frees the cursor.
    const int32_t handle = cursor->CursorHandle();
    std::lock_guard guard(table.Lock);
    table.Slots[size_t(handle)].reset();
    throw;
  }
  return cursor->CursorHandle();
}

bool CloseCursor(int32_t CursorHandle) {
  TKdbCursor* cursor = GetCursor(CursorHandle);
  if (!cursor) return false;
  cursor->ClearState();
  TKdbCursorTable& table = CursorTable();
  std::lock_guard guard(table.Lock);
  table.Slots[size_t(CursorHandle)].reset();
  return true;
}

TKdbCursor* GetCursor(int32_t CursorHandle) {
  // Checked before indexing; handle 0 is refused although the array has a slot 0.
  if (CursorHandle < 1 || CursorHandle > KdbMaxCursorHandle) return nullptr;
  return CursorTable().Slots[size_t(CursorHandle)].get();
}

bool IsValidCursorHandle(int32_t CursorHandle) { return GetCursor(CursorHandle) != nullptr; }

bool IsInvalidCursorHandle(int32_t CursorHandle) { return !IsValidCursorHandle(CursorHandle); }

void ResetCursorTable() { CursorTable().CloseAll(); }
