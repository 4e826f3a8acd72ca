/*
 * Keeps the hits of one search as bits and combines them with other bit arrays or results, whose
 * lengths may differ from its own. Single records pass through Holds, which keeps numbers outside
 * the table away from the bit array. The operations on whole arrays adjust the bits at the end
 * themselves, so that no bit past the last record stays set. ApplyToBookmarks then carries the
 * hits over into a bookmark list.
 */
#include "storage/KdbFulltextResult.h"

#include <algorithm>
#include <utility>

#include "foundation/KdbBookmarkList.h"

TKdbFulltextResult::TKdbFulltextResult(std::string IndexName, std::u16string SearchText, int32_t RecordCount)
    : FIndexName(std::move(IndexName)), FSearchText(std::move(SearchText)), FHits(std::max(RecordCount, 0), false) {}

void TKdbFulltextResult::AddHit(int32_t RecNo) {
  if (Holds(RecNo)) FHits.Include(RecNo - 1);
}

void TKdbFulltextResult::RemoveHit(int32_t RecNo) {
  if (Holds(RecNo)) FHits.Exclude(RecNo - 1);
}

bool TKdbFulltextResult::IsHit(int32_t RecNo) const { return Holds(RecNo) && FHits.GetBit(RecNo - 1); }

void TKdbFulltextResult::ClearHits() { FHits.Clear(); }

void TKdbFulltextResult::SetAllHits() { FHits.SetAll(); }

void TKdbFulltextResult::ClearBeyondRecords() {
  // With 10 records the array has 2 bytes, and bits 10 to 15 are put back to 0 in case a longer
  // array set them.
  for (int32_t bit = FHits.BitCount(); bit < FHits.ByteCount() * 8; ++bit) FHits.SetBit(bit, false);
}

void TKdbFulltextResult::AssignHits(const TKdbBitArray& Bits) {
  TKdbBitArray::Copy(FHits, Bits);
  ClearBeyondRecords();
}

void TKdbFulltextResult::IntersectHits(const TKdbBitArray& Bits) {
  TKdbBitArray::Intersect(FHits, Bits);
  // Records past the end of Bits are cleared one by one: with 20 records and 8 bits in Bits, bits
  // 8 to 19 go.
  for (int32_t bit = Bits.ByteCount() * 8; bit < FHits.BitCount(); ++bit) FHits.SetBit(bit, false);
}

void TKdbFulltextResult::UnionResult(const TKdbFulltextResult& Other) {
  TKdbBitArray::Union(FHits, Other.FHits);
  ClearBeyondRecords();
}

void TKdbFulltextResult::ApplyToBookmarks(TKdbBookmarkList& List, int32_t Mode) const {
  switch (Mode) {
    case KdbHitsReplaceList:
      List.Clear();
      for (int32_t recNo = 1; recNo <= FHits.BitCount(); ++recNo)
        if (IsHit(recNo)) List.Add(recNo);
      break;
    case KdbHitsToggleInList:
      for (int32_t recNo = 1; recNo <= FHits.BitCount(); ++recNo)
        if (IsHit(recNo)) List.Toggle(recNo);
      break;
    case KdbHitsRemoveFromList:
      for (int32_t recNo = 1; recNo <= FHits.BitCount(); ++recNo)
        if (IsHit(recNo)) List.Remove(recNo);
      break;
    case KdbHitsKeepInList:
      // Walks the list, not the hits, because the entries to drop are those without a hit; entries
      // of 0 or less are passed over.
      for (int32_t i = 0; i < List.Size(); ++i)
        if (List.GetItem(i) > 0 && !IsHit(List.GetItem(i))) List.Delete(i);
      break;
    default:
      break;
  }
}
