// The process-wide relation list: turns a relation handle into the relation
// registered under it.
//
// A relation handle is (session number - 1) * 256 + table number: sessions
// 1 to 100, tables 1 to 254 of each session.  A local session registers a
// relation when it hands out a handle for it and clears the entry when it
// frees the handle; everybody else only reads.  The list has no lock of its
// own: each session writes only the entries of its own handles.
//
// The list exists from first use to the end of the program; tests empty it
// with ResetRelationList.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KdbServices.h"

class TKdbRelation;

using TKdbRelationHandle = int16_t;

// The table numbers a session hands out.
constexpr int32_t KdbMaxTableNo = 254;
// A table number within one session: 1 to 254.
constexpr bool IsTableNo(int32_t No) { return No >= 1 && No <= KdbMaxTableNo; }

class TRelationList : public TObject {
public:
  // Entries for the handles 1 to 25601, all empty.
  TRelationList();
  TRelationList(const TRelationList&) = delete;
  TRelationList& operator=(const TRelationList&) = delete;

  // (Session - 1) * 256 + Table for a Table above 0; a Table of 0 or below
  // is returned unchanged.
  static int32_t MakeHandle(int32_t Session, int32_t Table);
  // The low byte.
  static int32_t TableNoOf(int32_t Handle) { return Handle & 0xFF; }
  // (Handle shr 8) + 1.
  static int32_t SessionNoOf(int32_t Handle) { return (Handle >> 8) + 1; }
  // The highest handle a session hands out: MakeHandle(100, 254).
  static int32_t MaxHandle();

  // True when Handle is a handle of a session's table (1 to 254 of
  // sessions 1 to 100), a relation is registered under it and that relation
  // is open.
  bool IsOpenHandle(int32_t Handle) const;
  // The registered relation; nullptr when none is or Handle lies outside
  // the list.
  TKdbRelation* GetRelation(int32_t Handle) const;
  TKdbRelation* GetRelationOf(int32_t Session, int32_t Table) const;
  bool IsOpenRelation(int32_t Session, int32_t Table) const;
  // Registers Relation under Handle (nullptr clears it).  A Handle that is
  // no table handle of a session is EcvPreconditionFailed.
  void SetRelation(int32_t Handle, TKdbRelation* Relation);
  // Clears the entry; a handle outside the list is ignored.
  void ClearHandle(int32_t Handle);

private:
  std::vector<TKdbRelation*> FItems;
};

// True when Handle names a table of a session: table 1 to 254 of session
// 1 to 100.
bool IsTableHandle(int32_t Handle);
// Adds the table number of Handle to Set.
void AddHandleToTableSet(int32_t Handle, TKdbByteSet& Set);

// The process-wide list, made on first use.
TRelationList& GetRelationList();
// Empties the process-wide list (tests, between cases).
void ResetRelationList();
