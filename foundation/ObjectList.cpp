/*
 * Carries out the list operations over an inner TList of raw pointers. An owned object is deleted
 * in one place, SetItem, which Delete, Remove, SetCount, Clear and the destructor all reach;
 * Extract and ExtractAt go straight to the TList and so free nothing. The synchronized variant
 * forwards to an inner list under a scope lock, which is released also when the forwarded call
 * raises.
 */
#include "foundation/ObjectList.h"

#include <mutex>

TcvObjectList::TcvObjectList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TcvObjectList::~TcvObjectList() {
  if (FOwnsObjects) FreeAll();
}

void TcvObjectList::FreeAll() {
  for (int32_t i = 0; i < FItems.Count(); ++i) SetItem(i, nullptr);
}

int32_t TcvObjectList::Add(TObject* Obj) { return FItems.Add(Obj); }

void TcvObjectList::Insert(int32_t Index, TObject* Obj) { FItems.Insert(Index, Obj); }

void TcvObjectList::SetItem(int32_t Index, TObject* Obj) {
  TObject* old = GetItem(Index);
  if (old == Obj) return;
  // The entry changes before the old object is freed, so that its destructor
  // never meets itself in the list.
  FItems.Put(Index, Obj);
  if (FOwnsObjects) delete old;
}

void TcvObjectList::Delete(int32_t Index) {
  // Emptying the slot first frees an owned object, and a bad index raises here before anything has
  // changed.
  SetItem(Index, nullptr);
  FItems.Delete(Index);
}

int32_t TcvObjectList::Remove(TObject* Obj) {
  int32_t index = IndexOf(Obj);
  if (index >= 0) Delete(index);
  return index;
}

TObject* TcvObjectList::Extract(TObject* Obj) {
  int32_t index = IndexOf(Obj);
  if (index >= 0) FItems.Delete(index);
  return Obj;
}

TObject* TcvObjectList::ExtractAt(int32_t Index) {
  TObject* obj = GetItem(Index);
  FItems.Delete(Index);
  return obj;
}

void TcvObjectList::SetCount(int32_t N) {
  // Checked first, because with a negative N the loop below would empty the list before Delete
  // raised.
  if (N < 0) RaiseListIndexError(N);
  while (GetCount() > N) Delete(GetCount() - 1);
  FItems.SetCount(N);
}

void TcvObjectList::Clear() {
  FreeAll();
  FItems.Clear();
}

int32_t TcvSynchronizedObjectList::Add(TObject* Obj) {
  std::lock_guard guard(FLock);
  return FList.Add(Obj);
}

TObject* TcvSynchronizedObjectList::Extract(TObject* Obj) {
  std::lock_guard guard(FLock);
  return FList.Extract(Obj);
}

int32_t TcvSynchronizedObjectList::GetCount() {
  std::lock_guard guard(FLock);
  return FList.GetCount();
}

// An index taken from an earlier GetCount is sure to be valid only while the caller holds Acquire
// across both calls.
TObject* TcvSynchronizedObjectList::GetItem(int32_t Index) {
  std::lock_guard guard(FLock);
  return FList.GetItem(Index);
}

void TcvSynchronizedObjectList::SetOwnsObjects(bool Value) {
  std::lock_guard guard(FLock);
  FList.SetOwnsObjects(Value);
}
