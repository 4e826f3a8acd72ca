// The search over a keyword index kept in tables: the parser of search
// texts and its binding to the keyword and relation tables.
#include "engine/KeywordSearch.h"

#include "engine/KdbTable.h"
#include "engine/KeywordTables.h"
#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/KdbBitArray.h"
#include "foundation/Memory.h"
#include "foundation/Wildcards.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/RelationList.h"

// ---------------------------------------------------------------------------
// The parser

TKeywordQuery::TKeywordQuery(const std::u16string& Operators, std::u16string Extra, TWordHits Hits)
    : FExtra(std::move(Extra)), FHits(std::move(Hits)) {
  // Operators of any other length, the empty string included, leave the defaults in place.
  if (Operators.size() == 3) {
    FAnd = Operators[0];
    FOr = Operators[1];
    FNot = Operators[2];
  }
}

// Resets the position and error, so one query object can evaluate several texts. A parse error
// takes precedence over left over text. On KdbSearchOpenParenthesis Result keeps its former bits,
// because ParseOr leaves before its final copy; on KdbSearchTextLeftOver it already holds the hits
// of the part that was parsed.
TKdbResult TKeywordQuery::Evaluate(const std::u16string& Text, TKdbBitArray& Result) {
  FText = Text;
  FPos = 0;
  FError = 0;
  ParseOr(Result);
  if (FError == 0 && !AtEnd()) FError = KdbSearchTextLeftOver;
  return FError != 0 ? FError : Result.CountBits();
}

bool TKeywordQuery::IsWordChar(char16_t Ch) const {
  return IsNameCharW(Ch) || FExtra.find(Ch) != std::u16string::npos;
}

void TKeywordQuery::SkipBlanks() {
  while (!AtEnd() && (FText[FPos] == u' ' || FText[FPos] == u'\t')) ++FPos;
}

bool TKeywordQuery::OnlyBlanksFrom(size_t From) const {
  for (size_t i = From; i < FText.size(); ++i)
    if (FText[i] != u' ' && FText[i] != u'\t') return false;
  return true;
}

// Collects the and-groups in a local set and overwrites Result only at the end, so bits already in
// Result do not count. Since ParseAnd consumes each group first, AND binds tighter than OR:
// "haus+garten,auto" is haus united with the intersection of garten and auto.
void TKeywordQuery::ParseOr(TKdbBitArray& Result) {
  TKdbBitArray united(Result.BitCount(), false);
  TKdbBitArray group(Result.BitCount(), false);
  for (;;) {
    ParseAnd(group);
    if (FError != 0) return;
    TKdbBitArray::Union(united, group);
    SkipBlanks();
    if (AtEnd() || FText[FPos] != FOr) break;
    // An operator with nothing after it is ignored.
    if (OnlyBlanksFrom(FPos + 1)) {
      // Moving to the end keeps Evaluate from reporting the ignored operator as left over text.
      // Inside parentheses it also means that ParseAtom finds no ")", so "(haus," ends in
      // KdbSearchOpenParenthesis.
      FPos = FText.size();
      break;
    }
    ++FPos;
  }
  TKdbBitArray::Copy(Result, united);
}

// Works from left to right: the first atom seeds Result, and each further one is intersected with
// it or subtracted from it. The local atom can be reused because ParseAtom clears it first.
void TKeywordQuery::ParseAnd(TKdbBitArray& Result) {
  TKdbBitArray atom(Result.BitCount(), false);
  ParseAtom(atom);
  if (FError != 0) return;
  TKdbBitArray::Copy(Result, atom);
  for (;;) {
    SkipBlanks();
    if (AtEnd()) return;
    const char16_t c = FText[FPos];
    size_t step = 1;
    bool negate = true;
    // Operators are tested here before any word is read, so a NOT character that is also a word
    // character still acts as NOT after a blank, while ReadWord takes it into the word when no
    // blank precedes it.
    if (c == FNot) {
      negate = true;
    } else if (c == FAnd && FPos + 1 < FText.size() && FText[FPos + 1] == FNot) {
      step = 2;
    } else if (c == FAnd) {
      negate = false;
    } else {
      // Anything else ends the group without being consumed: an OR for ParseOr, a ")" for
      // ParseAtom, or text that Evaluate reports as left over.
      return;
    }
    if (OnlyBlanksFrom(FPos + step)) {
      FPos = FText.size();
      return;
    }
    FPos += step;
    ParseAtom(atom);
    if (FError != 0) return;
    if (negate) TKdbBitArray::Subtract(Result, atom);
    else TKdbBitArray::Intersect(Result, atom);
  }
}

// A missing atom or an unexpected character gives an empty set and no error. The character stays
// unread for the callers to judge, which is why an empty text evaluates to 0 hits.
void TKeywordQuery::ParseAtom(TKdbBitArray& Result) {
  SkipBlanks();
  Result.Clear();
  if (!AtEnd()) {
    const char16_t c = FText[FPos];
    if (IsWordChar(c) || c == u'*' || c == u'?') {
      ReadWord(Result);
    } else if (c == u'(') {
      ++FPos;
      ParseOr(Result);
      if (FError != 0) return;
      SkipBlanks();
      if (AtEnd() || FText[FPos] != u')') {
        FError = KdbSearchOpenParenthesis;
        return;
      }
      ++FPos;
    }
  }
  SkipBlanks();
}

// Splits the word at its first wildcard: "ha*s" gives the prefix "ha" and the pattern "ha*s".
// Without a wildcard both strings are equal, and their equal lengths tell the look-up so.
void TKeywordQuery::ReadWord(TKdbBitArray& Result) {
  std::string prefix;
  while (!AtEnd() && IsWordChar(FText[FPos])) prefix += char(FText[FPos++] & 0xFF);
  std::string pattern = prefix;
  while (!AtEnd() && (IsWordChar(FText[FPos]) || FText[FPos] == u'*' || FText[FPos] == u'?'))
    pattern += char(FText[FPos++] & 0xFF);
  FHits(prefix, pattern, pattern.size() != prefix.size(), Result);
}

// ---------------------------------------------------------------------------
// The tables

TKdbIndexFile* UsableRelationIndex(TKdbRelation& RelationTable, TKdbRelation& KeywordTable) {
  // Columns 1 and 2 hold the two links, so 3 minus one gives the other. A result of 0 from
  // LinkedColumnOf, no link found, also falls to column 2.
  const int32_t keywordColumn = LinkedColumnOf(RelationTable, KeywordTable) == 1 ? 1 : 2;
  const int32_t otherColumn = 3 - keywordColumn;
  const int32_t slot = RelationTable.MapIndexNo(keywordColumn);
  if (!RelationTable.CheckIndexOpen(slot, false)) return nullptr;
  TKdbIndexFile* index = RelationTable.GetIndexFile(slot);
  if (!index || !IsPreparedRelationIndex(index->GetDefinition())) return nullptr;
  if (!LinkedRelation(RelationTable, otherColumn)) return nullptr;
  return index;
}

// Starts from a key holding KeywordId and zeros elsewhere, then walks on in index order. The mask
// is a bit set: with Mask 2 a stored 6 passes and a stored 4 does not. An index without a mask
// field counts as mask 0, so any Mask but 0 skips all its keys.
void VisitRelationLinks(TKdbIndexFile& Index, int32_t KeywordId, int32_t Mask,
                        const std::function<void(int32_t RecNo)>& Visit) {
  const TKdbIndexDef& definition = Index.GetDefinition();
  const size_t keywordAt = size_t(IndexDefFieldOffset(definition, 0));
  const size_t sourceAt = size_t(IndexDefFieldOffset(definition, 1));
  const bool hasMask = IndexDefFieldCount(definition) >= 3;
  const size_t maskAt = hasMask ? size_t(IndexDefFieldOffset(definition, 2)) : 0;
  TKdbIndexKey key(size_t(Index.GetKeyLength()), 0);
  TcvMemory::WriteInt32(key.data(), keywordAt, KeywordId);
  for (TKdbResult found = Index.FindKey(key); found == 0; found = Index.NextKey(key)) {
    // Keys of one keyword stand together in the index, so the first different id ends the walk.
    if (TcvMemory::ReadInt32(key.data(), keywordAt) != KeywordId) break;
    const int32_t mask = hasMask ? TcvMemory::ReadInt16(key.data(), maskAt) : 0;
    if (Mask != 0 && (mask & Mask) == 0) continue;
    Visit(TcvMemory::ReadInt32(key.data(), sourceAt));
  }
}

namespace {

// Sets the bits of the source records that the relation index links to
// KeywordId and whose mask passes.
void AddHits(TKdbIndexFile& Index, int32_t KeywordId, int32_t Mask, TKdbBitArray& Result) {
  // Record numbers start at 1 and bits at 0. Numbers beyond the size of Result are dropped: with
  // 10 bits, record 10 sets bit 9 and record 11 sets nothing.
  VisitRelationLinks(Index, KeywordId, Mask, [&](int32_t RecNo) {
    if (RecNo >= 1 && RecNo <= Result.BitCount()) Result.Include(RecNo - 1);
  });
}

}  // namespace

// Checks the keyword table and all relation handles before parsing, so a bad handle is reported
// even for an empty text. The parser then calls the look-up below once per word, which scans a
// range of the keyword index and follows each matching keyword id through every relation table.
TKdbResult SearchFulltext(int32_t SourceHandle, int32_t KeywordHandle, const std::u16string& Text,
                          TKdbBitArray& Result, int32_t Mask, const TKdbRelationHandles& RelationHandles,
                          const std::u16string& Operators, const std::u16string& ExtraChars) {
  (void)SourceHandle;
  TRelationList& list = GetRelationList();
  TKdbRelation* keywords = list.GetRelation(KeywordHandle);
  if (!keywords || !keywords->IsOpen() || !keywords->HasRecordId()) return KdbSearchNoRecordId;
  std::vector<TKdbRelation*> relations;
  for (int16_t handle : RelationHandles) {
    // A 0 is skipped and does not end the list, so gaps between handles are allowed.
    if (handle == 0) continue;
    auto* table = dynamic_cast<TKdbTable*>(list.GetRelation(handle));
    if (!list.IsOpenHandle(handle) || !table || !table->IsRelationTable()) return KdbSearchNoRelationTable;
    relations.push_back(table);
  }
  TKeywordIndexReader reader(*keywords);
  const std::string high = keywords->Services().MakeHighString(int32_t(Text.size()));
  auto hits = [&](const std::string& Prefix, const std::string& Pattern, bool Wildcards, TKdbBitArray& Hits) {
    const std::string upper = Prefix + high;
    TKeywordEntry entry;
    for (TKdbResult found = reader.First(Prefix, entry); found == 0; found = reader.Next(entry)) {
      // Without wildcards the prefix is the whole word, so the first entry sorting after it ends
      // the scan. With wildcards the scan goes on to the upper bound formed from the prefix and
      // the high string.
      if (!Wildcards && CollateCompareShort(entry.Word, Prefix) > 0) break;
      if (CollateCompareShort(entry.Word, upper) > 0) break;
      // An entry in the range may fail the pattern while a later one fits, so this must not end
      // the scan: for "ha*s", "Hafen" is passed over before "Haus" is reached.
      if (!MatchWildcardStr(entry.Word, Pattern)) continue;
      // A relation table without a usable index adds no hits and raises no error.
      for (TKdbRelation* relation : relations)
        if (TKdbIndexFile* index = UsableRelationIndex(*relation, *keywords))
          AddHits(*index, entry.Id, Mask, Hits);
    }
  };
  TKeywordQuery query(Operators, ExtraChars, hits);
  return query.Evaluate(Text, Result);
}
