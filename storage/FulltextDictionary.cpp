/*
 * Walks a range of a keyword index and turns its keys into dictionary entries, and adds new
 * keyword records. SetRange builds the two bounding keys, First or Resume places FCurrent, and
 * Next moves it on; all of them end in TakeCurrent, which checks the upper bound, reads the record
 * under a lock and proves that it matches its key. Set the range before walking, since the bounds
 * also give the key size that Next and Resume compare with.
 */
#include "storage/FulltextDictionary.h"

#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbVariant.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"

namespace {

constexpr int32_t KeywordColumn = 1;

}  // namespace

TKdbFulltextDictionary::TKdbFulltextDictionary(TKdbRelation& Relation) : FRelation(Relation) {
  if (Relation.GetColumnCount() >= KeywordColumn) {
    FSlot = Relation.FindIndexByDefText(AnsiToWide(Relation.GetColumnName(KeywordColumn)));
  }
  if (FSlot < 0) {
    // FSlot keeps its initial -1 when the relation has no columns, so that case raises the same
    // error as a missing index.
    RaiseKdbEngineError(KdbErrorIndexMissing, u"Full-text index needs index on keyword column in dictionary table");
  }
  const TKdbColumnDef& keyword = Relation.GetColumnDef(KeywordColumn);
  FUnicode = keyword.Type() == ctWideString;
  FKeywordLength = TextColumnLength(keyword);
  FRecord.assign(size_t(Relation.GetRecordSize()), 0);
}

// The record number is part of the key, so records with the same keyword still get distinct keys
// and TakeCurrent can read the number back.
TKdbResult TKdbFulltextDictionary::MakeKey(const std::u16string& Text, int32_t RecNo, TKdbIndexKey& Key) {
  TKdbVariant value;
  KdbVarSetString(value, Text, false);
  return FRelation.VariantsToKey(FSlot, &value, 1, Key, RecNo);
}

TKdbResult TKdbFulltextDictionary::SetRange(const std::u16string& LowText, int32_t LowRecNo,
                                            const std::u16string& HighText, int32_t HighRecNo) {
  TKdbResult result = MakeKey(LowText, LowRecNo, FLower);
  // On failure FUpper still belongs to the previous range, so the caller must not walk after a
  // negative result.
  if (result < 0) return result;
  return MakeKey(HighText, HighRecNo, FUpper);
}

TKdbResult TKdbFulltextDictionary::First(TKdbDictionaryEntry& Entry) {
  TKdbResult opened = FRelation.OpenIndexFile(FSlot);
  if (opened < 0) return opened;
  // The search works on a copy, which leaves FLower intact for another First.
  FCurrent = FLower;
  return TakeCurrent(FRelation.GetIndexFile(FSlot)->FindKey(FCurrent), Entry);
}

TKdbResult TKdbFulltextDictionary::Next(TKdbDictionaryEntry& Entry) {
  TKdbResult opened = FRelation.OpenIndexFile(FSlot);
  if (opened < 0) return opened;
  // Before First or Resume FCurrent is empty, so with a range set the walk reports its end here.
  if (FCurrent.size() != FLower.size()) return 1;
  return TakeCurrent(FRelation.GetIndexFile(FSlot)->NextKey(FCurrent), Entry);
}

TKdbResult TKdbFulltextDictionary::Resume(const TKdbIndexKey& After, TKdbDictionaryEntry& Entry) {
  if (After.size() != FLower.size()) return 1;
  FCurrent = After;
  return Next(Entry);
}

TKdbResult TKdbFulltextDictionary::TakeCurrent(TKdbResult Found, TKdbDictionaryEntry& Entry) {
  if (Found != 0) return Found < 0 ? Found : 1;
  // No lower bound is passed, because First starts at FLower and Next moves upward; Resume relies
  // on After coming from this range.
  if (FRelation.IsKeyOutsideRange(FSlot, nullptr, FCurrent, &FUpper) != 0) return 1;
  Entry.RecNo = KeyRecNo(FCurrent);
  TKdbRelationLock lock(FRelation, false);
  if (lock.Result() < 0) return lock.Result();
  TKdbResult read = FRelation.ReadRecord(Entry.RecNo, FRecord);
  if (read < 0) return read;
  Entry.Keyword.clear();
  FRelation.GetAsWideString(FRecord, KeywordColumn, Entry.Keyword);
  int32_t id = 0;
  FRelation.GetRecordId(FRecord, id);
  Entry.RecordId = id;
  Entry.Key = FCurrent;
  TKdbIndexKey own;
  // Rebuilding the key from the stored keyword exposes an index that disagrees with its table: a
  // key made for "cat" whose record now reads "dog" gives -95. Entry is already filled by then, so
  // its contents count only when the result is 0.
  if (MakeKey(Entry.Keyword, Entry.RecNo, own) < 0 || own != FCurrent) {
    TKdbIndexFile* index = FRelation.GetIndexFile(FSlot);
    FRelation.ReportError(KdbErrorIndexDefective, index ? index->GetIndexName() : "");
    return -KdbErrorIndexDefective;
  }
  return 0;
}

TKdbResult TKdbFulltextDictionary::AppendKeyword(const std::u16string& Word, int32_t& Id) {
  // This overwrites the buffer TakeCurrent reads into; entries handed out hold their own copies,
  // and FCurrent is untouched.
  FRelation.InitRecord(FRecord);
  TKdbResult result = FRelation.SetAsWideText(FRecord, KeywordColumn, false, Word);
  if (result < 0) return result;
  // The id is assigned before the append so that the stored record carries it.
  result = FRelation.AssignRecordId(FRecord);
  if (result < 0) return result;
  result = FRelation.AppendRecord(FRecord, {});
  if (result < 0) return result;
  Id = 0;
  FRelation.GetRecordId(FRecord, Id);
  return 0;
}
