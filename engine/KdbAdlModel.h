// The link model of a session's open tables: how each table is reached from
// a chosen primary table through link items, Link columns and Relation
// columns.  The session owns one and tells it when tables close.
//
// The model holds no link items and no bindings yet, so removing a table
// and dropping stale items find nothing to remove.
#pragma once

#include <cstdint>

#include "platform/classlib/SysUtils.h"

class TKdbLocalSession;

class TKdbAdlModel : public TObject {
public:
  explicit TKdbAdlModel(TKdbLocalSession& Session) : FSession(Session) {}

  TKdbLocalSession& Session() const { return FSession; }
  // Frees every link item that names Handle.
  void RemoveTable(int32_t) {}
  // Frees the link items naming a handle that holds no relation.
  void DropStaleLinkItems() {}

private:
  TKdbLocalSession& FSession;
};
