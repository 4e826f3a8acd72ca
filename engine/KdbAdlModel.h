// The link model of a session's open tables: how each table is reached from
// a chosen primary table.  Every table gets at most one master and a
// binding that says which key of the table meets which key of the master.
// Links come from explicit link items ("$A[x]=$B[y]"), from Link columns (a
// column holding the record id of a record of the linked table) and from
// Relation columns (an n:m link kept in a relation table with two Link
// columns).  The session owns one model, keeps its Link and Relation
// columns resolved to open handles (RebuildLinks) and tells the model when
// tables close.
//
// The sources:
//   KdbAdlModel.cpp        items: adding, removing, texts
//   KdbAdlModelBind.cpp    rebuilding the bindings
//   KdbAdlModelRead.cpp    reading bindings and their key definitions
//
// Binding rules, in the order a rebuild applies them: link items first
// (newest first, virtual relations held back), then from the primary table
// outwards along Relation and Link columns, then, with the virtual
// relations let in, link items again and Link columns pointing back at the
// primary table or at bound tables.  A table is bound at most once and only
// to a table already bound, so the masters never form a cycle.
//
// Item numbers count from 1.  The newest CountedItems items are the counted
// ones: those added with AddLinkItemCounted for the time of one operation,
// which removes them again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "platform/classlib/SysUtils.h"

class TKdbLocalSession;
class TKdbRelation;

// Binding kinds.
constexpr uint8_t KdbBindNone = 0;
// By a link item; the reference is the item's number.
constexpr uint8_t KdbBindByItem = 1;
// By the table's own Link column (it holds the master's record id; the
// table is searched through the column's index); the reference is the
// column.
constexpr uint8_t KdbBindByOwnLink = 2;
// By the master's Link column (it holds this table's record id; the table
// is searched through its record-id index); the reference is that column.
constexpr uint8_t KdbBindByMasterLink = 3;
// The most link items a model holds.
constexpr int32_t KdbMaxLinkItems = 254;

// One explicit link: key A on table A meets key B on table B.
struct TKdbLinkItem {
  bool Pending = false;
  int16_t TableA = 0;
  int16_t TableB = 0;
  TKdbKeyPartList KeyA{};
  TKdbKeyPartList KeyB{};
};

struct TKdbTableBinding {
  int16_t Master = 0;
  uint8_t Kind = KdbBindNone;
  int16_t Reference = 0;
};

class TKdbAdlModel : public TObject {
public:
  // No items, no bindings, no primary table.
  explicit TKdbAdlModel(TKdbLocalSession& Session) : FSession(Session) {}

  TKdbLocalSession& Session() const { return FSession; }

  // --- Link items ------------------------------------------------------------
  // Compiles both sides of Text and checks the key pairs; unless CheckOnly
  // the item is added and the model rebuilt.  0; -99 with 254 items, the
  // failure of a side (-54, -58 or the coder's), -146 for a pair that does
  // not match (all reported).
  TKdbResult AddLinkItem(const std::u16string& Text, bool CheckOnly);
  // AddLinkItem, and the new item counts among the counted ones.
  TKdbResult AddLinkItemCounted(const std::u16string& Text);
  // The number of items, or of the counted ones.
  int32_t GetLinkItemCount(bool CountedOnly) const;
  // "$A[keys]=$B[keys]" of item N; empty outside 1 to the count.
  std::u16string GetLinkItemText(int32_t N) const;
  const TKdbLinkItem* GetLinkItem(int32_t N) const;

  // Frees every item naming Handle and rebuilds; a primary or active table
  // in that handle is dropped too.
  void RemoveTable(int32_t Handle);
  // Frees the newest items while more than KeepCount of them are counted.
  void RemoveUncountedItems();
  // RemoveUncountedItems keeping N counted items; KeepCount back to 0.
  void RemoveItemsAbove(int32_t N);
  // The counted items, then all others.
  void Clear();
  // Frees the items naming a handle that holds no relation.
  void DropStaleLinkItems();

  // --- Bindings ----------------------------------------------------------------
  void SetPrimaryTable(int32_t Handle);
  int32_t PrimaryTable() const { return FPrimaryTable; }
  void SetActiveTables(const TKdbByteSet& Set);
  const TKdbByteSet& ActiveTables() const { return FActiveTables; }
  // Binds every open table it can reach from the primary table.  Never
  // fails.
  void Rebuild();

  // The master of Handle; 0 when none.
  int32_t GetMasterTable(int32_t Handle) const;
  const TKdbTableBinding& GetBinding(int32_t Handle) const;
  // The slot of the index the table is searched through: kind 1 the index
  // over its side of the item, kind 2 the Link column's, kind 3 0; -1
  // without binding.
  int32_t GetLinkIndex(int32_t Handle) const;
  // The table's and the master's key of the binding (zeros without one).
  void GetOwnKeyDef(int32_t Handle, TKdbKeyPartList& KeyDef) const;
  void GetMasterKeyDef(int32_t Handle, TKdbKeyPartList& KeyDef) const;
  // The text of those keys.  0 and empty when Master is not the table's
  // master; -95 (not reported) when the link index is not usable; else 1.
  TKdbResult GetLinkKeyText(int32_t Handle, int32_t Master, std::string& Text) const;
  TKdbResult GetMasterKeyText(int32_t Handle, int32_t Master, std::string& Text) const;

private:
  // Items (KdbAdlModel.cpp).
  // Frees the items Drop picks, keeping the order of the others; counted
  // ones lower the counted count.  The number freed.
  template <class TPredicate>
  int32_t FreeItems(TPredicate Drop);
  void RemoveNewestCounted(int32_t Keep);

  // Rebuilding (KdbAdlModelBind.cpp).
  bool IsPending(int32_t Handle) const { return ByteSetContains(FPending, Handle); }
  void BindTable(int32_t Handle, int32_t Master, uint8_t Kind, int32_t Reference);
  void BindByLinkItems();
  // One try of an item: Table under Master; true when the item is used.
  bool TryLinkItem(int32_t Item, int32_t Table, int32_t Master, const TKdbKeyPartList& TableKey);
  void ExpandByRelationColumns(int32_t Handle);
  void ExpandByLinkColumns(int32_t Handle);
  void BindBackLinks(bool FromBound);
  void CloseActiveTables();

  // Reading (KdbAdlModelRead.cpp).
  TKdbRelation* Relation(int32_t Handle) const;
  TKdbResult KeyText(int32_t Handle, int32_t Master, bool OwnSide, std::string& Text) const;

  TKdbLocalSession& FSession;
  int32_t FPrimaryTable = 0;
  TKdbByteSet FActiveTables{};
  // Item n is FItems[n - 1].
  std::vector<TKdbLinkItem> FItems;
  int32_t FCountedItems = 0;
  int32_t FKeepCount = 0;
  // One binding per handle 0 to the highest in use.
  std::vector<TKdbTableBinding> FBindings;
  // During a rebuild: the tables bound, those still to bind and the
  // virtual relations held back.
  TKdbByteSet FBound{};
  TKdbByteSet FPending{};
  TKdbByteSet FDeferred{};
};

// Result := Set and every table on the master chain of a member.
void CollectMasterTables(TKdbLocalSession& Session, const TKdbAdlModel& Model, const TKdbByteSet& Set,
                         TKdbByteSet& Result);
