// The hits of a full-text search: one bit per record number of the table
// searched (bit n - 1 for record n), with the index and the text that
// found them.  Record numbers outside 1 to the record count given at
// creation are never hits.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbBitArray.h"

class TKdbBookmarkList;

// ApplyToBookmarks modes.
constexpr int32_t KdbHitsReplaceList = 1;
constexpr int32_t KdbHitsToggleInList = 2;
constexpr int32_t KdbHitsRemoveFromList = 3;
constexpr int32_t KdbHitsKeepInList = 6;

class TKdbFulltextResult : public TObject {
public:
  // No hits among RecordCount records (none for a count below 1).
  TKdbFulltextResult(std::string IndexName, std::u16string SearchText, int32_t RecordCount);

  const std::string& IndexName() const { return FIndexName; }
  const std::u16string& SearchText() const { return FSearchText; }

  // Nothing for a record number outside the records.
  void AddHit(int32_t RecNo);
  void RemoveHit(int32_t RecNo);
  bool IsHit(int32_t RecNo) const;
  void ClearHits();
  void SetAllHits();
  // The number of records that can be hits.
  int32_t GetHitCapacity() const { return FHits.BitCount(); }

  // Hits := Bits over the length both have; hits beyond Bits stay.
  void AssignHits(const TKdbBitArray& Bits);
  // Hits := Hits and Bits; a record Bits has no bit for is no hit.
  void IntersectHits(const TKdbBitArray& Bits);
  void IntersectResult(const TKdbFulltextResult& Other) { IntersectHits(Other.FHits); }
  // Hits := Hits or the hits of Other.
  void UnionResult(const TKdbFulltextResult& Other);
  // The search keeps no ranks: always 0.
  int32_t GetRank(int32_t) const { return 0; }

  // 1: List := the hits in ascending order; 2: every hit toggled in List;
  // 3: every hit removed from List; 6: every entry that is not a hit
  // removed; other modes change nothing.
  void ApplyToBookmarks(TKdbBookmarkList& List, int32_t Mode) const;

private:
  bool Holds(int32_t RecNo) const { return RecNo >= 1 && RecNo <= FHits.BitCount(); }
  // Clears the bits of the last byte beyond the records.
  void ClearBeyondRecords();

  std::string FIndexName;
  std::u16string FSearchText;
  TKdbBitArray FHits;
};
