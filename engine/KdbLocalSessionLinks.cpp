// Link and Relation columns resolved against the open relations, column
// names, and what the stored tables ask of their session.
#include "engine/KdbLocalSession.h"

#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/TextScan.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/RelationList.h"

namespace {

// The key part type of the link order in an index over a Link column.
constexpr uint8_t LinkOrderType = 25;

// The first slot whose index starts with Column and has no second part, or
// a link-order second part; KdbNoIndexSlot when none has.
uint8_t LinkColumnSlot(TKdbRelation& Relation, int32_t Column) {
  // A negative first index number is raised to 0, so no negative slot reaches the cast to uint8_t.
  // Slots without an index file are passed over.
  for (int32_t slot = std::max(Relation.GetFirstIndexNo(), 0); slot <= Relation.GetLastIndexNo(); ++slot) {
    TKdbIndexFile* index = Relation.GetIndexFile(slot);
    if (!index) continue;
    const TKdbIndexDef& definition = index->GetDefinition();
    if (IndexDefFieldColumn(definition, 1) != Column) continue;
    const TKdbIndexField second = IndexDefField(definition, 1);
    if (second.IsEnd() || second.Type == LinkOrderType) return uint8_t(slot);
  }
  return KdbNoIndexSlot;
}

}  // namespace

// Resolves the links of the relations from FromHandle upwards and leaves lower handles as they
// are. Columns hold plain handle and slot numbers, which go stale when a relation opens, closes or
// changes its indexes, so the open and close paths call this with 1.
void TKdbLocalSession::RebuildLinks(int32_t FromHandle) {
  for (int32_t handle = std::max(FromHandle, 1); handle <= KdbMaxTableNo; ++handle) {
    // The open set holds eight handles a byte: a clear byte is skipped whole.
    if ((handle & 7) == 0 && FOpenSet[size_t(handle >> 3)] == 0) {
      // At handle 8 with byte 1 clear, adding 7 gives 15 and the loop's own step gives 16, the
      // start of the next byte.
      handle += 7;
      continue;
    }
    TKdbRelation* relation = GetRelation(handle);
    if (!relation) continue;
    relation->SetLinksResolved(false);
    ByteSetClear(relation->LinkTables());
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
      // Only Link and Relation columns take part; the type is read before
      // the costlier cast.
      TKdbColumnDef& columnDef = relation->GetColumnDef(column);
      if (columnDef.Type() != ctRelation && columnDef.Type() != ctLink) continue;
      auto* def = dynamic_cast<TKdbAdlColumnDef*>(&columnDef);
      if (!def) continue;
      if (def->Type() == ctRelation) {
        // The numbers of the last run are dropped first: when the relation table is not open, the
        // column stays at 0 without an index slot.
        def->SetLinkedTableNo(0);
        def->SetPartnerTableNo(0);
        def->SetIndexSlot(KdbNoIndexSlot);
        def->SetReserved(0);
        const int32_t linked = FindRelationNo(relation->GetRelationTableName(def->Name()));
        TKdbRelation* link = GetRelation(linked);
        if (!link) continue;
        def->SetLinkedTableNo(int16_t(linked));
        int32_t partner = 0;
        // The partner is the table named by the relation table's second column; "@" there stands
        // for the relation table itself.
        if (link->GetColumnCount() >= 2) {
          if (auto* side = dynamic_cast<TKdbAdlColumnDef*>(&link->GetColumnDef(2)))
            partner = side->LinkedTable() == "@" ? linked : FindRelationNo(side->LinkedTable());
        }
        def->SetPartnerTableNo(int16_t(partner));
        const int32_t slot = link->MapIndexNo(1);
        // A slot out of range becomes KdbNoIndexSlot before the narrowing, which would otherwise
        // turn -1 into 255.
        def->SetIndexSlot(slot >= 0 && slot < KdbNoIndexSlot ? uint8_t(slot) : KdbNoIndexSlot);
        if (TKdbRelation* other = GetRelation(partner)) def->SetLinkedTable(other->Name());
        relation->SetLinksResolved(true);
      } else if (def->Type() == ctLink) {
        def->SetPartnerTableNo(0);
        def->SetReserved(0);
        relation->SetLinksResolved(true);
        const int32_t linked = def->LinkedTable() == "@" ? handle : FindRelationNo(def->LinkedTable());
        def->SetLinkedTableNo(int16_t(linked));
        // A Link column's slot counts in its own relation's indexes, while a Relation column's
        // slot counts in those of the relation table.
        def->SetIndexSlot(LinkColumnSlot(*relation, column));
        if (linked > 0) ByteSetInclude(relation->LinkTables(), linked);
      }
    }
  }
}

// The relation is not looked at, because Relation columns of other tables may hold a slot of its
// indexes; so the links of the whole session are resolved again.
void TKdbLocalSession::IndexSlotsChanged(TKdbRelation&) { RebuildLinks(1); }

// Splits the text into a table and a key, then has the coder build the key definition for that
// table. Handle is 0 after a parse error or an unknown table, but keeps the found number when the
// coder is absent or refuses the key, so callers must go by the result.
TKdbResult TKdbLocalSession::CompileLinkSide(int32_t Side, const std::u16string& Text, TKdbKeyPartList& KeyDef,
                                             int32_t& Handle) {
  ClearKeyPartList(KeyDef);
  Handle = 0;
  std::u16string table, keyText;
  const int32_t parsed = ParseLinkTarget(Side, Text, table, keyText);
  // Only -1 is turned into an error that carries the text; other negative results are passed on
  // unchanged.
  if (parsed == -1) return Fail(KdbErrorEqualsMissing, WideToAnsi(Text));
  if (parsed < 0) return parsed;
  const std::string name = WideToAnsi(table);
  Handle = FindRelationNo(name);
  if (Handle <= 0) {
    Handle = 0;
    return Fail(KdbErrorInvalidTable, name);
  }
  IKdbCoderServices* coder = GetCoder();
  if (!coder) return Fail(KdbErrorNotSupported, name);
  return coder->BuildOldIndexDefinition(keyText, int16_t(Handle), KeyDef);
}

// ---------------------------------------------------------------------------
// Column names

bool TKdbLocalSession::FindColumnByName(const std::string& Text, const TKdbByteSet& TableSet, int32_t& Handle,
                                        int32_t& ColumnNo) const {
  Handle = 0;
  ColumnNo = 0;
  // "T.Name" is looked up in T alone, and only if T belongs to TableSet. Handle may be set
  // although the column is not found.
  if (const size_t dot = Text.find('.'); dot != std::string::npos) {
    Handle = FindRelationNo(Text.substr(0, dot));
    if (Handle > 0 && ByteSetContains(TableSet, Handle)) ColumnNo = GetRelation(Handle)->ColumnNoOf(Text.substr(dot + 1));
    return ColumnNo > 0;
  }
  // Handles are taken in ascending order, so a column name found in several tables goes to the
  // lowest handle.
  for (int32_t handle = NextRelationIn(TableSet, 0); handle > 0; handle = NextRelationIn(TableSet, handle)) {
    TKdbRelation* relation = GetRelation(handle);
    if (const int32_t column = relation->ColumnNoOf(Text); column > 0) {
      Handle = handle;
      ColumnNo = column;
      return true;
    }
  }
  return false;
}

bool TKdbLocalSession::CheckColumnRefs(const uint8_t* Refs, int32_t N) const {
  // N is the index of the last entry, not a count: 0 checks one entry, and -1 checks none and
  // gives true.
  for (int32_t i = 0; i <= N; ++i) {
    const uint8_t* entry = Refs + 3 * i;
    // The column is stored low byte first and signed: bytes 44 and 1 give 300, while 255 and 255
    // give -1, which is refused.
    const int32_t column = int16_t(entry[1] | entry[2] << 8);
    if (!IsValidRelationColumn(entry[0], column)) return false;
  }
  return true;
}

bool IsValidRelationColumn(int32_t GlobalId, int32_t ColumnNo) {
  if (!GetRelationList().IsOpenHandle(GlobalId)) return false;
  TKdbRelation* relation = GetRelationList().GetRelation(GlobalId);
  return relation && ColumnNo >= 1 && ColumnNo <= relation->GetColumnCount();
}
