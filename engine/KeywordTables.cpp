// The keyword and relation tables of a keyword index.
#include "engine/KeywordTables.h"

#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbVariant.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"

namespace {

// Gives nullptr both for a column number out of range and for a column of another definition
// class, so callers need one check. The range test has to come before GetColumnDef.
const TKdbAdlColumnDef* LinkDef(TKdbRelation& Relation, int32_t Column) {
  if (Column < 1 || Column > Relation.GetColumnCount()) return nullptr;
  return dynamic_cast<const TKdbAdlColumnDef*>(&Relation.GetColumnDef(Column));
}

// The keyword index's definition; nullptr when it cannot be used.
const TKdbIndexDef* KeywordIndexDef(TKdbRelation& Table, int32_t Slot) {
  if (Slot < 0 || Slot >= KdbNoIndexSlot || !Table.CheckIndexOpen(Slot, false)) return nullptr;
  TKdbIndexFile* index = Table.GetIndexFile(Slot);
  return index ? &index->GetDefinition() : nullptr;
}

}  // namespace

// The linked table number is resolved within the session that Relation's handle belongs to. A
// column without a link, a number of 0 or less and a table that is not open all give nullptr.
TKdbRelation* LinkedRelation(TKdbRelation& Relation, int32_t Column) {
  const TKdbAdlColumnDef* def = LinkDef(Relation, Column);
  if (!def || def->LinkedTableNo() <= 0) return nullptr;
  const int32_t session = TRelationList::SessionNoOf(Relation.GetHandle());
  TRelationList& list = GetRelationList();
  if (!list.IsOpenRelation(session, def->LinkedTableNo())) return nullptr;
  return list.GetRelationOf(session, def->LinkedTableNo());
}

// Looks only at columns 1 and 2 and returns the first that fits, or 0. The name comparison also
// finds the link when the linked table number does not lead to this very object, for example
// because it is not open under that number.
int32_t LinkedColumnOf(TKdbRelation& RelationTable, const TKdbRelation& Table) {
  for (int32_t column = 1; column <= 2; ++column) {
    const TKdbAdlColumnDef* def = LinkDef(RelationTable, column);
    if (!def) continue;
    if (LinkedRelation(RelationTable, column) == &Table) return column;
    if (CollateCompareShort(def->LinkedTable(), Table.Name()) == 0) return column;
  }
  return 0;
}

// The second field must carry the linked record number, which lets VisitRelationLinks take both
// ends of a link from the key without reading the relation record. The field count is tested
// before field 1 is looked at.
bool IsPreparedRelationIndex(const TKdbIndexDef& Definition) {
  return !IsExpressionIndexDef(Definition) && IndexDefFieldCount(Definition) >= 2 &&
         IndexDefField(Definition, 1).Type == ctLinkOrder;
}

bool HasMaskColumn(TKdbRelation& RelationTable) {
  return RelationTable.GetColumnCount() >= 3 && RelationTable.GetColumnType(3) == ctSmallInt;
}

// More than two columns are required, so a small integer in column 2 of a two-column table is not
// taken as a count.
bool HasCountColumn(TKdbRelation& KeywordTable) {
  return KeywordTable.GetColumnCount() > 2 && KeywordTable.GetColumnType(2) == ctSmallInt;
}

// True when the key of index 1 holds the word at its full column size followed by the record id. A
// shorter word field would cut long words, so such a table has to be read record by record.
bool IsKeyOnlyKeywordTable(TKdbRelation& KeywordTable) {
  if (KeywordTable.GetColumnCount() < 1 || !KeywordTable.HasRecordId()) return false;
  const TKdbIndexDef* def = KeywordIndexDef(KeywordTable, KeywordTable.MapIndexNo(1));
  if (!def || IsExpressionIndexDef(*def) || IndexDefFieldCount(*def) < 2) return false;
  const TKdbIndexField word = IndexDefField(*def, 0);
  const TKdbIndexField id = IndexDefField(*def, 1);
  return word.Column() == 1 && word.Size == KeywordTable.GetColumnSize(1) &&
         id.Column() == KeywordTable.RecordIdColumn() && id.Type == ctRecordId;
}

// Errors come back as positive codes: negative results of SetDefinition and BuildIndex are negated
// on the way out. The leading field is taken over from the current definition, and only the fields
// after it are set anew.
TKdbResult RebuildRelationIndex(TKdbRelation& RelationTable, int32_t Index, bool MaskField) {
  if (Index != 1 && Index != 2) return KdbErrorIndexMismatch;
  const int32_t slot = RelationTable.MapIndexNo(Index);
  const TKdbIndexDef* current = KeywordIndexDef(RelationTable, slot);
  if (!current || IsExpressionIndexDef(*current)) return KdbErrorIndexMismatch;
  const TKdbIndexField first = IndexDefField(*current, 0);
  TKdbIndexDef definition{};
  SetIndexDefField(definition, 0, first.ColumnWord, first.Size, first.Type);
  // Index 1 leads with column 1 and so gets column 2 as its second field, and index 2 the reverse.
  // The size of 4 matches the 32-bit number that VisitRelationLinks reads there.
  SetIndexDefField(definition, 1, uint16_t(Index == 1 ? 2 : 1), 4, uint8_t(ctLinkOrder));
  // The mask field reads the relation table's mask column, the only place
  // a key builder can take it from.
  if (MaskField && HasMaskColumn(RelationTable))
    SetIndexDefField(definition, 2, 3, RelationTable.GetColumnSize(3), uint8_t(ctSmallInt));
  // A prepared index is only refilled: its file stays, so other programs
  // with the table open keep using it.
  if (definition == *current) return -RelationTable.BuildIndex(slot, 0, nullptr, true);
  TKdbIndexFile* index = RelationTable.GetIndexFile(slot);
  index->Close();
  if (const TKdbResult set = index->SetDefinition(definition); set < 0) return -set;
  return -RelationTable.BuildIndex(slot, 0, nullptr, false);
}

// ---------------------------------------------------------------------------
// Reading the keyword index

TKeywordIndexReader::TKeywordIndexReader(TKdbRelation& KeywordTable)
    : FTable(KeywordTable),
      FSlot(KeywordTable.MapIndexNo(1)),
      FKeyOnly(IsKeyOnlyKeywordTable(KeywordTable)),
      FCounted(HasCountColumn(KeywordTable)),
      FRecord(size_t(std::max(KeywordTable.GetRecordSize(), 0)), 0) {}

// Returns 0 with Entry filled, 1 when nothing was found, or a negative error. FKey keeps the
// position reached, from which Next goes on.
TKdbResult TKeywordIndexReader::First(const std::string& Word, TKeywordEntry& Entry) {
  if (!KeywordIndexDef(FTable, FSlot)) return -KdbErrorIndexMissing;
  TKdbVariant value;
  KdbVarSetString(value, AnsiToWide(Word), false);
  if (const TKdbResult made = FTable.VariantsToKey(FSlot, &value, 1, FKey, 0); made < 0) return made;
  return Take(FTable.GetIndexFile(FSlot)->FindKey(FKey), Entry);
}

TKdbResult TKeywordIndexReader::Next(TKeywordEntry& Entry) {
  // An empty key means that First has not set a position, which counts as the end. The index is
  // checked again at each step because it may have been closed since the last one.
  if (FKey.empty() || !KeywordIndexDef(FTable, FSlot)) return 1;
  return Take(FTable.GetIndexFile(FSlot)->NextKey(FKey), Entry);
}

TKdbResult TKeywordIndexReader::Take(TKdbResult Found, TKeywordEntry& Entry) {
  if (Found != 0) return Found < 0 ? Found : 1;
  Entry.RecNo = KeyRecNo(FKey);
  // The buffer is shared by all entries. Clearing it keeps bytes of the previous entry from
  // showing through where KeyToRecord fills in only the columns held in the key.
  std::fill(FRecord.begin(), FRecord.end(), uint8_t(0));
  if (FKeyOnly) {
    FTable.KeyToRecord(FSlot, FKey, FRecord);
  } else if (const TKdbResult read = FTable.ReadRecord(Entry.RecNo, FRecord); read < 0) {
    return read;
  }
  Entry.Word.clear();
  FTable.GetAsString(FRecord, 1, Entry.Word);
  FTable.GetRecordId(FRecord, Entry.Id);
  // Count stays 0 when the table has no count column or GetSmallInt yields no value.
  Entry.Count = 0;
  int16_t count = 0;
  if (FCounted && FTable.GetSmallInt(FRecord, 2, count)) Entry.Count = count;
  return 0;
}
