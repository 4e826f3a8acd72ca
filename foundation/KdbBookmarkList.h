// A list of record numbers with holes: the marks of accessors and cursors
// and the rows of result sets.
//
// Entries 0 to Size - 1 are in use; an entry of 0 or below is a hole, left
// by Delete so that the indexes of the other entries stay.  Count is the
// number of entries above 0.  Capacity starts at 1024 slots and doubles.
// An index outside the entries in use is a broken internal rule
// (EcvPreconditionFailed) where a routine does not say otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KdbBitArray.h"

class TKdbBookmarkList : public TObject {
public:
  explicit TKdbBookmarkList(int32_t Capacity);

  int32_t Count() const { return FCount; }
  int32_t Size() const { return FSize; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }

  // Nothing when Capacity >= N; a list without slots gets 1024 whatever N
  // is; otherwise exactly N slots.
  void SetCapacity(int32_t N);
  // Doubles the capacity (1024 when there is none).
  void Grow();

  // Appends B; duplicates are allowed.
  void Add(int32_t B);
  // Puts B at index I (0 to Size); the entries from I move up.
  void Insert(int32_t I, int32_t B);
  // Turns entry I into a hole when it is above 0 and cuts trailing holes;
  // any other I is ignored.
  void Delete(int32_t I);
  // Deletes the first entry equal to B.
  void Remove(int32_t B);
  // Adds B when absent, else deletes it.
  void Toggle(int32_t B);
  // After a delete that moved record OldRecNo into the place of the
  // deleted NewRecNo (the same number when nothing moved): the deleted
  // record's entry goes and the moved one's follows it.
  void FollowDelete(int32_t NewRecNo, int32_t OldRecNo);
  // Count and Size 0, the slots kept.
  void Clear();
  // Moves the entries above 0 together in their order.
  void Pack();
  // The entries above 0 of Other.
  void Assign(const TKdbBookmarkList& Other);
  // i + 1 for every set bit i below Bits' BitCount.
  void AssignBits(const TKdbBitArray& Bits);

  // First index holding B, else -1.
  int32_t IndexOf(int32_t B) const;
  // Position of B among the entries above 0, else -1.
  int32_t OrdinalOf(int32_t B) const;
  // First / last index whose entry is not 0, else -1.
  int32_t FirstIndex() const;
  int32_t LastIndex() const;
  // Next index after I / previous before I whose entry is not 0; -1 when
  // there is none or I lies outside 0 to Size - 1.
  int32_t NextIndex(int32_t I) const;
  int32_t PriorIndex(int32_t I) const;

  // The raw entry; SetItem leaves Count alone.
  int32_t GetItem(int32_t I) const;
  void SetItem(int32_t I, int32_t B);

  // Sorts the entries in use ascending, holes to the front.
  void Sort();
  // The entries above 0 in order, at most Count of them (the room the
  // caller provides); returns how many were written.
  int32_t CopyTo(int32_t* Buffer) const;

private:
  void CheckIndex(int32_t I, int32_t Limit) const;

  std::vector<int32_t> FItems;  // its size is the capacity
  int32_t FCount = 0;
  int32_t FSize = 0;
};
