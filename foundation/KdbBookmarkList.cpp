/*
 * Stores record numbers in a vector whose size is the capacity, while FSize marks the entries in
 * use and FCount tallies those above 0. Insert brings new entries in and raises the counters;
 * Delete zeroes an entry so that other indexes hold. Assign and AssignBits rebuild the list
 * through Add, and Remove, Toggle and FollowDelete look up an index first and then act on it.
 */
#include "foundation/KdbBookmarkList.h"

#include <algorithm>

#include "foundation/Precondition.h"

namespace {

constexpr int32_t FirstCapacity = 1024;

}  // namespace

TKdbBookmarkList::TKdbBookmarkList(int32_t Capacity) { SetCapacity(Capacity); }

void TKdbBookmarkList::SetCapacity(int32_t N) {
  // Also ends the call for N of 0 or below, so a new list can stay without slots until its first
  // Add.
  if (Capacity() >= N) return;
  FItems.resize(Capacity() == 0 ? FirstCapacity : N, 0);
}

void TKdbBookmarkList::Grow() {
  // At the limit 2 * 1073741823 still fits an int32_t; one slot more and the doubling would
  // overflow.
  CheckPrecondition(Capacity() <= INT32_MAX / 2, "TKdbBookmarkList.Grow: the list is full");
  SetCapacity(Capacity() == 0 ? FirstCapacity : 2 * Capacity());
}

void TKdbBookmarkList::Add(int32_t B) { Insert(FSize, B); }

void TKdbBookmarkList::Insert(int32_t I, int32_t B) {
  // The limit is one above Size because I == FSize is valid and appends.
  CheckIndex(I, FSize + 1);
  if (FSize >= Capacity()) Grow();
  // Runs from the back, so no entry is overwritten before it has moved. The iterators are taken
  // after Grow, which may move the storage.
  std::copy_backward(FItems.begin() + I, FItems.begin() + FSize, FItems.begin() + FSize + 1);
  FItems[I] = B;
  ++FSize;
  if (B >= 1) ++FCount;
}

void TKdbBookmarkList::Delete(int32_t I) {
  if (I < 0 || I >= FSize || FItems[I] < 1) return;
  // The loop below also drops older holes that become trailing: {10, 0, 30, 0, 50} without its 50
  // ends as {10, 0, 30}.
  FItems[I] = 0;
  --FCount;
  while (FSize > 0 && FItems[FSize - 1] < 1) --FSize;
}

void TKdbBookmarkList::Remove(int32_t B) {
  // For a B of 0 this may find a hole, which Delete then ignores.
  int32_t i = IndexOf(B);
  if (i >= 0) Delete(i);
}

void TKdbBookmarkList::FollowDelete(int32_t NewRecNo, int32_t OldRecNo) {
  // An empty list holds neither record.
  if (FSize == 0) return;
  // Must come before the renumbering, or two entries could hold NewRecNo and the wrong one might
  // go. With 9 moved to 3, {3, 9, 5} becomes {0, 9, 5} and then {0, 3, 5}.
  Remove(NewRecNo);
  if (const int32_t moved = NewRecNo != OldRecNo ? IndexOf(OldRecNo) : -1; moved >= 0) SetItem(moved, NewRecNo);
}

void TKdbBookmarkList::Toggle(int32_t B) {
  int32_t i = IndexOf(B);
  if (i < 0)
    Add(B);
  else
    Delete(i);
}

void TKdbBookmarkList::Clear() {
  FCount = 0;
  FSize = 0;
}

void TKdbBookmarkList::Pack() {
  if (FSize <= FCount) return;
  auto end = std::remove_if(FItems.begin(), FItems.begin() + FSize, [](int32_t B) { return B < 1; });
  FSize = static_cast<int32_t>(end - FItems.begin());
  FCount = FSize;
}

void TKdbBookmarkList::Assign(const TKdbBookmarkList& Other) {
  // Clear would empty the source before it is read, so a list assigned to itself is packed in
  // place.
  if (&Other == this) {
    Pack();
    return;
  }
  Clear();
  for (int32_t i = 0; i < Other.FSize; ++i)
    if (Other.FItems[i] >= 1) Add(Other.FItems[i]);
}

void TKdbBookmarkList::AssignBits(const TKdbBitArray& Bits) {
  Clear();
  // Shifted by one because an entry of 0 would be a hole: bit 0 becomes record 1.
  for (int32_t i = 0; i < Bits.BitCount(); ++i)
    if (Bits.GetBit(i)) Add(i + 1);
}

int32_t TKdbBookmarkList::IndexOf(int32_t B) const {
  // The search ends at FSize because slots behind it keep old values after Clear or Pack.
  auto end = FItems.begin() + FSize;
  auto found = std::find(FItems.begin(), end, B);
  return found == end ? -1 : static_cast<int32_t>(found - FItems.begin());
}

int32_t TKdbBookmarkList::OrdinalOf(int32_t B) const {
  if (B < 1) return -1;
  int32_t ordinal = 0;
  // In {0, 5, 0, 0, 7} only the 5 is counted before the 7, so 7 has ordinal 1.
  for (int32_t i = 0; i < FSize; ++i) {
    if (FItems[i] == B) return ordinal;
    if (FItems[i] >= 1) ++ordinal;
  }
  return -1;
}

int32_t TKdbBookmarkList::FirstIndex() const {
  for (int32_t i = 0; i < FSize; ++i)
    if (FItems[i] != 0) return i;
  return -1;
}

int32_t TKdbBookmarkList::LastIndex() const {
  for (int32_t i = FSize - 1; i >= 0; --i)
    if (FItems[i] != 0) return i;
  return -1;
}

int32_t TKdbBookmarkList::NextIndex(int32_t I) const {
  if (I < 0 || I >= FSize) return -1;
  for (int32_t i = I + 1; i < FSize; ++i)
    if (FItems[i] != 0) return i;
  return -1;
}

int32_t TKdbBookmarkList::PriorIndex(int32_t I) const {
  if (I < 0 || I >= FSize) return -1;
  for (int32_t i = I - 1; i >= 0; --i)
    if (FItems[i] != 0) return i;
  return -1;
}

int32_t TKdbBookmarkList::GetItem(int32_t I) const {
  CheckIndex(I, FSize);
  return FItems[I];
}

void TKdbBookmarkList::SetItem(int32_t I, int32_t B) {
  CheckIndex(I, FSize);
  FItems[I] = B;
}

// Entries are plain numbers, so any correct sort gives the same result; an
// introsort stays O(n log n) on the sorted input that marks usually are.
void TKdbBookmarkList::Sort() { std::sort(FItems.begin(), FItems.begin() + FSize); }

int32_t TKdbBookmarkList::CopyTo(int32_t* Buffer) const {
  int32_t n = 0;
  // The n < FCount test protects a buffer of Count places when SetItem has made a hole valid
  // without counting it.
  for (int32_t i = 0; i < FSize && n < FCount; ++i)
    if (FItems[i] >= 1) Buffer[n++] = FItems[i];
  return n;
}

void TKdbBookmarkList::CheckIndex(int32_t I, int32_t Limit) const {
  CheckPrecondition(I >= 0 && I < Limit, "TKdbBookmarkList: list index out of bounds");
}
