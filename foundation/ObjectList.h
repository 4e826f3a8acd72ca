// The owning object list used throughout the engine, and a variant of it
// whose every operation holds one critical section.
//
// An object put into an owning list belongs to the list: deleting,
// replacing, clearing or destroying its entry frees it; Extract and
// ExtractAt hand it back.  A non-owning list never frees anything.
// OwnsObjects may be switched at any time and applies to later deletions.
// Entries may be nullptr.  An index outside the list raises EListError
// ("List index out of bounds") and leaves the list unchanged.
#pragma once

#include <cstdint>

#include "platform/classlib/Classes.h"
#include "platform/classlib/SyncObjs.h"

class TcvObjectList : public TObject {
public:
  explicit TcvObjectList(bool OwnsObjects);
  ~TcvObjectList() override;
  TcvObjectList(const TcvObjectList&) = delete;
  TcvObjectList& operator=(const TcvObjectList&) = delete;

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  // The index of the new last entry.
  int32_t Add(TObject* Obj);
  void Insert(int32_t Index, TObject* Obj);
  int32_t GetCount() const { return FItems.Count(); }
  TObject* GetItem(int32_t Index) const { return static_cast<TObject*>(FItems.Get(Index)); }
  // The entry at Index as the type the owner put there.
  template <class T>
  T* GetItemAs(int32_t Index) const {
    return static_cast<T*>(GetItem(Index));
  }
  // Stores Obj at Index; when owning, frees the object held there unless it
  // is Obj itself.
  void SetItem(int32_t Index, TObject* Obj);
  void Delete(int32_t Index);
  // The former index of the first entry holding Obj after deleting it, or -1.
  int32_t Remove(TObject* Obj);
  // Removes the first entry holding Obj without freeing it; returns Obj, also
  // when it was not in the list.
  TObject* Extract(TObject* Obj);
  // Removes the entry at Index without freeing it and returns its object.
  TObject* ExtractAt(int32_t Index);
  int32_t IndexOf(const TObject* Obj) const { return FItems.IndexOf(Obj); }
  void Exchange(int32_t Index1, int32_t Index2) { FItems.Exchange(Index1, Index2); }
  void SetCapacity(int32_t NewCapacity) { FItems.SetCapacity(NewCapacity); }
  // Appends nullptr entries up to N, or deletes the last entries down to N.
  void SetCount(int32_t N);
  // Frees (when owning) every object from the first on, then empties the list.
  virtual void Clear();

private:
  void FreeAll();

  TList FItems;
  bool FOwnsObjects;
};

// An object list for several threads: each operation holds the list's
// critical section for its whole duration; Acquire and Release let a caller
// hold it across a sequence, such as a walk over the items.
class TcvSynchronizedObjectList : public TSynchroObject {
public:
  // The inner list owns its objects until SetOwnsObjects says otherwise.
  TcvSynchronizedObjectList() = default;

  void Acquire() override { FLock.Acquire(); }
  void Release() override { FLock.Release(); }

  int32_t Add(TObject* Obj);
  TObject* Extract(TObject* Obj);
  int32_t GetCount();
  TObject* GetItem(int32_t Index);
  void SetOwnsObjects(bool Value);

private:
  TCriticalSection FLock;  // declared first: destroyed after the list
  TcvObjectList FList{true};
};
