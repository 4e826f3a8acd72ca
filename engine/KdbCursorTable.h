// The global cursor table: 255 slots, slot n holding the cursor with handle
// n.  The call interface opens a cursor in the lowest free slot and
// addresses it by that handle until it closes it.  One critical section
// guards the allocation of slots; a cursor itself is used by one thread at
// a time.
//
// The table ends before the session list, so that no cursor's accessor
// outlives its session; ResetCursorTable ends every cursor still open
// (tests, and the end of the program).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbTypes.h"

class TKdbCursor;
class TKdbLocalSession;

// The highest handle of a local cursor.
constexpr int32_t KdbMaxCursorHandle = 255;

// A cursor named Name on the relation of Handle in the lowest free slot,
// its access initialised: its handle, or -2 when every slot is taken.
int32_t OpenCursor(TKdbLocalSession& Session, int16_t Handle, const std::string& Name);
// Clears the cursor's state, frees it and empties its slot; false for a
// handle that holds no cursor.
bool CloseCursor(int32_t CursorHandle);
// The cursor of a handle; nil when it holds none.
TKdbCursor* GetCursor(int32_t CursorHandle);
// True when the handle is 1 to 255 and its slot holds a cursor.
bool IsValidCursorHandle(int32_t CursorHandle);
bool IsInvalidCursorHandle(int32_t CursorHandle);
// Closes every cursor still in the table.
void ResetCursorTable();
