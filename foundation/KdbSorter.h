// The record sorter: collects records of varying size, sorts them by merge
// sort with a compare function of the caller and reads them back in order.
//
// A session owns one sorter on its engine stack.  BeginSort saves the sort
// in progress on that stack and starts an empty one; EndSort frees the
// records of the inner sort and brings the outer one back exactly as it
// was, read cursor included, so sorts nest.
//
// Each record sits on two chains: the insertion chain, through which Clear
// frees every record, and the sorted chain, which Sort reorders and the
// read cursor follows.  Records are added before Sort.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/KdbStack.h"

// True when First sorts before Second.  Data and Context are the caller's;
// the sorter does not look at Flag.  Records that compare False both ways
// keep no defined order.
using TKdbSortCompare = bool (*)(void* Data, const void* First, const void* Second, bool& Flag,
                                 void* Context);

struct TKdbSortRecord {
  std::unique_ptr<uint8_t[]> Data;
  int16_t Size = 0;
  TKdbSortRecord* Next = nullptr;           // sorted chain
  TKdbSortRecord* NextAllocated = nullptr;  // insertion chain
};

class TKdbSorter : public TObject {
public:
  // Stack is the session's engine stack; the sorter does not own it.
  explicit TKdbSorter(TKdbStack& Stack);
  ~TKdbSorter() override;
  TKdbSorter(const TKdbSorter&) = delete;
  TKdbSorter& operator=(const TKdbSorter&) = delete;

  // Saves the running sort (list state, context, end flag) on the stack and
  // starts an empty one.
  void BeginSort();
  // Frees the records of the current sort and restores the saved one.
  void EndSort();
  void SetContext(void* Context) { FContext = Context; }

  // Appends a record of Size bytes (0 to 32,767) and returns its bytes;
  // raises std::bad_alloc when memory is exhausted.
  void* NewRecord(int16_t Size);
  // Appends a copy of Buffer; false, with nothing added, when memory is
  // exhausted.
  bool AddRecord(const void* Buffer, int16_t Size);
  // A record of a 16-bit count and the UTF-16 units; at most 16,382 units.
  void AddWideStr(std::u16string_view S);

  // Sorts the records and rewinds.
  void Sort(TKdbSortCompare Compare, void* Data);
  void Rewind();
  // True when no record is left to read.
  bool AtEnd() const { return FCursor == nullptr; }
  // True after a read found no record left; cleared by Rewind, Sort and
  // Clear.
  bool AtEndFlag() const { return FAtEndFlag; }
  // Copies the next record (its own size) into Buffer and advances; with no
  // record left sets the end flag and copies nothing.
  void ReadNext(void* Buffer);
  // The same for a record made by AddWideStr; S stays unchanged at the end.
  void ReadNextWideStr(std::u16string& S);
  // Frees every record of the current sort.
  void Clear();

  // Asked before each record is allocated: False makes the allocation fail
  // as memory exhausted, so that tests reach that path.
  std::function<bool()> OnAllocate;

private:
  struct TListState {
    TKdbSortRecord* FirstAllocated;
    TKdbSortRecord* Sorted;
    TKdbSortRecord* Cursor;
    TKdbSortRecord* Tail;
  };

  TKdbStack& FStack;
  TKdbSortRecord* FFirstAllocated = nullptr;
  TKdbSortRecord* FSorted = nullptr;
  TKdbSortRecord* FCursor = nullptr;
  TKdbSortRecord* FTail = nullptr;
  void* FContext = nullptr;
  bool FAtEndFlag = false;
};
