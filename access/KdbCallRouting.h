// How the calls on a session or a relation handle reach their session: the
// routing to the local engine (inside the entry frame) or to the remote
// session, shared by the session and table calls.
#pragma once

#include <cstdint>
#include <utility>

#include "access/KdbEngineInterface.h"
#include "access/KdbRemoteSession.h"
#include "engine/KdbLocalSession.h"

// A call on a session handle: Remote for a remote session, Local (taking
// the local session) inside the entry frame, -105 for an unknown session
// and, when NeedsOpenDatabase, for a local session without open database.
template <class TRemote, class TLocal>
TKdbResult KdbRouteSessionCall(TKdbSessionHandle Session, bool NeedsOpenDatabase, TRemote&& Remote, TLocal&& Local) {
  const int32_t kind = KdbSessionHandleKind(Session);
  if (kind == KdbHandleRemote) return Remote(*KdbRemoteSessionOf(Session));
  if (kind != KdbHandleLocal) return KdbErrInvalidSession;
  TKdbLocalSession& session = *KdbLocalSessionOf(Session);
  if (NeedsOpenDatabase && !session.IsOpen()) return KdbErrInvalidSession;
  return KdbRunLocal(session, [&] { return Local(session); });
}

// A call on a relation handle: Remote for a relation of a remote session,
// Local (taking the local session, the table number and the relation)
// inside the entry frame, Invalid for a handle that names no open relation.
template <class TRemote, class TLocal>
TKdbResult KdbRouteRelationCall(TKdbRelationHandle Relation, TKdbResult Invalid, TRemote&& Remote, TLocal&& Local) {
  const int32_t kind = KdbRelationHandleKind(Relation);
  if (kind == KdbHandleRemote) return Remote(*KdbRelationRemoteSession(Relation));
  if (kind != KdbHandleLocal) return Invalid;
  TKdbLocalSession& session = *KdbRelationLocalSession(Relation);
  const int32_t table = KdbRelationTableNo(Relation);
  return KdbRunLocal(session, [&] { return Local(session, table, *session.GetRelation(table)); });
}

// Operation inside the entry frame; a failure, an exception too, becomes
// Map(failure): the calls whose every failure has one code of their own.
template <class TMap, class TOperation>
TKdbResult KdbRunMapped(TKdbLocalSession& Session, TMap&& Map, TOperation&& Operation) {
  const TKdbResult result = KdbRunLocal(Session, std::forward<TOperation>(Operation));
  return result < 0 ? Map(result) : result;
}

// The table number of Other when it names an open relation of the session
// Relation belongs to; 0 otherwise (another session's table is not open
// here, whatever its number).
int32_t KdbSameSessionTable(TKdbRelationHandle Relation, TKdbRelationHandle Other);
