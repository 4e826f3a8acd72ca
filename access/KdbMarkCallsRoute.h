// What the sources of the mark, search and link calls share: the routing
// of a cursor handle and the progress callback in the engine's form.
#pragma once

#include "access/KdbEngineInterface.h"
#include "engine/KdbCursor.h"

class TKdbRemoteSession;

// A remote cursor goes to Remote with its session, a local one to Local
// inside the entry frame of its session; -101 for a handle that names no
// cursor or a cursor whose relation is gone.
template <class TRemote, class TLocal>
TKdbResult KdbRouteCursor(TKdbCursorHandle Cursor, TRemote&& Remote, TLocal&& Local) {
  const int32_t kind = KdbCursorHandleKind(Cursor);
  if (kind == KdbHandleInvalid) return KdbErrInvalidCursor;
  if (kind == KdbHandleRemote) return Remote(*KdbCursorRemoteSession(Cursor));
  TKdbCursor& cursor = *KdbLocalCursor(Cursor);
  if (!cursor.GetRelation()) return KdbErrInvalidCursor;
  return KdbRunLocal(cursor.Session(), [&]() -> TKdbResult { return Local(cursor); });
}

