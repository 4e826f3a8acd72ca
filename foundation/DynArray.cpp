#include "foundation/DynArray.h"

#include <cstring>

#include "foundation/Precondition.h"

TDynArray::TDynArray(int32_t Capacity, int32_t ItemSize) : FItemSize(ItemSize) {
  CheckPrecondition(ItemSize >= 1, "TDynArray.Create: item size below 1");
  SetCapacity(Capacity);
}

int32_t TDynArray::Append() {
  if (FCount == FCapacity) {
    // Checked before doubling, so that 2 * FCapacity cannot overflow int32_t.
    CheckPrecondition(FCapacity <= INT32_MAX / 2, "TDynArray: too many items");
    SetCapacity(2 * FCapacity);
  }
  return FCount++;
}

// Item may be one of this array's own items, so it is copied aside before
// the block can move.
int32_t TDynArray::Add(const void* Item) {
  std::vector<uint8_t> aside;
  if (FCount == FCapacity) {
    aside.assign(static_cast<const uint8_t*>(Item), static_cast<const uint8_t*>(Item) + FItemSize);
    Item = aside.data();
  }
  int32_t i = Append();
  std::memcpy(At(i), Item, FItemSize);
  return i;
}

// The slot may still hold bytes of an item removed earlier, so the caller has to write all of it.
int32_t TDynArray::AddEmpty() { return Append(); }

void TDynArray::Insert(int32_t I, const void* Item) {
  CheckIndex(I, FCount + 1);
  // Copied even when there is room, since the move below could shift or overwrite an Item that
  // lies in this array.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(Item), static_cast<const uint8_t*>(Item) + FItemSize);
  Append();
  // FCount already includes the new slot: inserting at 1 into 5 items makes it 6, and 6 - 1 - 1 =
  // 4 items move up.
  std::memmove(At(I + 1), At(I), static_cast<size_t>(FCount - 1 - I) * FItemSize);
  std::memcpy(At(I), copy.data(), FItemSize);
}

void TDynArray::Delete(int32_t I) {
  CheckIndex(I, FCount);
  std::memmove(At(I), At(I + 1), static_cast<size_t>(FCount - 1 - I) * FItemSize);
  --FCount;
}

void TDynArray::GetItem(int32_t I, void* Item) const {
  CheckIndex(I, FCount);
  std::memcpy(Item, At(I), FItemSize);
}

void TDynArray::PutItem(int32_t I, const void* Item) {
  CheckIndex(I, FCount);
  std::memcpy(At(I), Item, FItemSize);
}

void* TDynArray::ItemPtr(int32_t I) {
  CheckIndex(I, FCount);
  return At(I);
}

void TDynArray::SetCapacity(int32_t N) {
  CheckPrecondition(N >= 1, "TDynArray: capacity below 1");
  // Resized before the fields change, so if the allocation throws, capacity and count still match
  // the block.
  FItems.resize(static_cast<size_t>(N) * FItemSize);
  FCapacity = N;
  if (FCount > N) FCount = N;
}

int32_t TDynArray::IndexOf(const void* Item) const {
  CheckPrecondition(FCompare != nullptr, "TDynArray.IndexOf: no compare function");
  for (int32_t i = 0; i < FCount; ++i)
    if (FCompare(At(i), Item) == 0) return i;
  return -1;
}

// Limit is exclusive; Insert passes FCount + 1 so that an index equal to the count appends.
void TDynArray::CheckIndex(int32_t I, int32_t Limit) const {
  CheckPrecondition(I >= 0 && I < Limit, "TDynArray: item index out of bounds");
}
