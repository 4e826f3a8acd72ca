// An array of fixed-size items in one block that doubles when full.
//
// Items are raw bytes of ItemSize each, lying one after the other.  An
// index outside the items in use is a broken internal rule
// (EcvPreconditionFailed); ItemPtr's address is valid until the block
// grows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classlib/SysUtils.h"

// 0 when the two items are equal.
using TDynArrayCompare = int32_t (*)(const void* Item1, const void* Item2);

class TDynArray : public TObject {
public:
  // Capacity and ItemSize at least 1.
  TDynArray(int32_t Capacity, int32_t ItemSize);

  int32_t Capacity() const { return FCapacity; }
  int32_t Count() const { return FCount; }
  int32_t ItemSize() const { return FItemSize; }
  void SetCompare(TDynArrayCompare Compare) { FCompare = Compare; }

  // Appends a copy of ItemSize bytes; returns its index.
  virtual int32_t Add(const void* Item);
  // Appends an item of undefined content; returns its index.
  int32_t AddEmpty();
  // Puts a copy at I (0 to Count); the items from I move up.
  void Insert(int32_t I, const void* Item);
  // The items after I move down.
  virtual void Delete(int32_t I);
  void GetItem(int32_t I, void* Item) const;
  void PutItem(int32_t I, const void* Item);
  void* ItemPtr(int32_t I);
  // Count 0; the block stays.
  void Clear() { FCount = 0; }
  // Room for N items (at least 1); items beyond N are dropped.
  void SetCapacity(int32_t N);
  // The first index whose item the compare function finds equal, else -1.
  // Without a compare function it is a broken internal rule.
  virtual int32_t IndexOf(const void* Item) const;

private:
  void CheckIndex(int32_t I, int32_t Limit) const;
  uint8_t* At(int32_t I) { return FItems.data() + static_cast<size_t>(I) * FItemSize; }
  const uint8_t* At(int32_t I) const { return FItems.data() + static_cast<size_t>(I) * FItemSize; }
  // Makes room for one more item, doubling when full; returns its index.
  int32_t Append();

  std::vector<uint8_t> FItems;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  int32_t FItemSize = 0;
  TDynArrayCompare FCompare = nullptr;
};
