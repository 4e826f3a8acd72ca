/*
 * Keeps records as heap nodes and sorts them by relinking, so their bytes never move. NewRecord
 * makes each node and the add methods fill it; Sort rewires the Next links, which the read methods
 * then follow from FCursor. BeginSort and EndSort pass only the list pointers, context and end
 * flag through the shared stack, so whatever else is pushed between them must be popped before
 * EndSort.
 */
#include "foundation/KdbSorter.h"

#include <cstring>
#include <new>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"

namespace {

// The 2 count bytes and 2 bytes per unit must fit int16_t: (32767 - 2) / 2 = 16382 units make
// 32766 bytes.
constexpr size_t MaxWideStrUnits = (INT16_MAX - 2) / 2;

// Deals the records of List alternately onto First and Second.
void SortListSplit(TKdbSortRecord* List, TKdbSortRecord*& First, TKdbSortRecord*& Second) {
  TKdbSortRecord** ends[2] = {&First, &Second};
  int side = 0;
  while (List != nullptr) {
    *ends[side] = List;
    // This record's Next becomes the slot for the next record of its side; the following line
    // still reads the old link from it. Records 1 2 3 4 5 give 1 3 5 and 2 4.
    ends[side] = &List->Next;
    List = List->Next;
    side ^= 1;
  }
  *ends[0] = nullptr;
  *ends[1] = nullptr;
}

// Hangs Rest behind Tail.
void SortListAppend(TKdbSortRecord** Tail, TKdbSortRecord* Rest) { *Tail = Rest; }

TKdbSortRecord* SortListMerge(TKdbSortRecord* First, TKdbSortRecord* Second, TKdbSortCompare Compare,
                              void* Data, void* Context) {
  TKdbSortRecord* head = nullptr;
  TKdbSortRecord** tail = &head;
  while (First != nullptr && Second != nullptr) {
    bool flag = false;
    // Second wins only when it sorts strictly before First. The reference names the list variable
    // itself, so advancing it below shortens that list. As the split alternates, three equal
    // records 1 2 3 come out as 1 3 2.
    TKdbSortRecord*& taken = Compare(Data, Second->Data.get(), First->Data.get(), flag, Context) ? Second : First;
    *tail = taken;
    tail = &taken->Next;
    taken = taken->Next;
  }
  SortListAppend(tail, First != nullptr ? First : Second);
  return head;
}

// Recursion depth is the logarithm of the record count.
TKdbSortRecord* SortListMergeSort(TKdbSortRecord* List, TKdbSortCompare Compare, void* Data, void* Context) {
  if (List == nullptr || List->Next == nullptr) return List;
  TKdbSortRecord* first;
  TKdbSortRecord* second;
  SortListSplit(List, first, second);
  first = SortListMergeSort(first, Compare, Data, Context);
  second = SortListMergeSort(second, Compare, Data, Context);
  return SortListMerge(first, second, Compare, Data, Context);
}

}  // namespace

TKdbSorter::TKdbSorter(TKdbStack& Stack) : FStack(Stack) {}

TKdbSorter::~TKdbSorter() { Clear(); }

void TKdbSorter::BeginSort() {
  TListState state{FFirstAllocated, FSorted, FCursor, FTail};
  uint8_t flag = FAtEndFlag ? 1 : 0;
  // EndSort pops these three blocks in reverse with the same sizes, as Pop demands. FContext is
  // not reset, so the inner sort starts with the outer context.
  FStack.Push(&state, sizeof state);
  FStack.Push(&FContext, sizeof FContext);
  FStack.Push(&flag, 1);
  FFirstAllocated = FSorted = FCursor = FTail = nullptr;
  FAtEndFlag = false;
}

void TKdbSorter::EndSort() {
  // Must come first: once the fields are overwritten, nothing points to the inner records.
  Clear();
  uint8_t flag;
  TListState state;
  FStack.Pop(&flag, 1);
  FStack.Pop(&FContext, sizeof FContext);
  FStack.Pop(&state, sizeof state);
  FAtEndFlag = flag != 0;
  FFirstAllocated = state.FirstAllocated;
  FSorted = state.Sorted;
  FCursor = state.Cursor;
  FTail = state.Tail;
}

void* TKdbSorter::NewRecord(int16_t Size) {
  CheckPrecondition(Size >= 0, "TKdbSorter.NewRecord: negative record size");
  if (OnAllocate && !OnAllocate()) throw std::bad_alloc();
  auto record = std::make_unique<TKdbSortRecord>();
  record->Data.reset(new uint8_t[Size > 0 ? Size : 1]);
  record->Size = Size;
  // Released only after both allocations succeeded, so a failure leaves the chains as they were.
  TKdbSortRecord* added = record.release();
  if (FTail == nullptr) {
    FFirstAllocated = FSorted = FCursor = added;
  } else {
    FTail->Next = added;
    FTail->NextAllocated = added;
  }
  FTail = added;
  return added->Data.get();
}

bool TKdbSorter::AddRecord(const void* Buffer, int16_t Size) {
  void* data;
  try {
    data = NewRecord(Size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (Size > 0) std::memcpy(data, Buffer, Size);
  return true;
}

void TKdbSorter::AddWideStr(std::u16string_view S) {
  CheckPrecondition(S.size() <= MaxWideStrUnits, "TKdbSorter.AddWideStr: text too long for a record");
  void* data = NewRecord(static_cast<int16_t>(2 + 2 * S.size()));
  TcvMemory::WriteStr16W(data, 0, -1, S);
}

void TKdbSorter::Sort(TKdbSortCompare Compare, void* Data) {
  FSorted = SortListMergeSort(FSorted, Compare, Data, FContext);
  Rewind();
}

void TKdbSorter::Rewind() {
  FCursor = FSorted;
  FAtEndFlag = false;
}

void TKdbSorter::ReadNext(void* Buffer) {
  if (FCursor == nullptr) {
    // Set only by a read past the end, so after the last record AtEnd is true while this flag is
    // still false.
    FAtEndFlag = true;
    return;
  }
  if (FCursor->Size > 0) std::memcpy(Buffer, FCursor->Data.get(), FCursor->Size);
  FCursor = FCursor->Next;
}

void TKdbSorter::ReadNextWideStr(std::u16string& S) {
  if (FCursor == nullptr) {
    FAtEndFlag = true;
    return;
  }
  const uint8_t* data = FCursor->Data.get();
  // A record too short for its count gives the units it holds.
  size_t room = FCursor->Size >= 2 ? (FCursor->Size - 2) / 2 : 0;
  // Read as unsigned, so a count above 32767 does not turn negative. With Size 6 there is room for
  // 2 units, and a count of 5 is cut to 2.
  size_t count = FCursor->Size >= 2 ? static_cast<uint16_t>(TcvMemory::ReadInt16(data, 0)) : 0;
  if (count > room) count = room;
  S.resize(count);
  for (size_t i = 0; i < count; ++i) S[i] = static_cast<char16_t>(TcvMemory::ReadInt16(data, 2 + 2 * i));
  FCursor = FCursor->Next;
}

void TKdbSorter::Clear() {
  TKdbSortRecord* record = FFirstAllocated;
  while (record != nullptr) {
    // Fetched before the delete, which takes the link with it.
    TKdbSortRecord* next = record->NextAllocated;
    delete record;
    record = next;
  }
  FFirstAllocated = FSorted = FCursor = FTail = nullptr;
  FAtEndFlag = false;
}
