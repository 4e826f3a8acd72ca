#include "platform/classlib/Classes.h"

#include <algorithm>

void RaiseListIndexError(int64_t Index) {
  throw EListError(Format("List index out of bounds (%d)", {static_cast<long long>(Index)}));
}

void TList::Check(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
}

int32_t TList::Add(void* Item) {
  FItems.push_back(Item);
  return Count() - 1;
}

void TList::Insert(int32_t Index, void* Item) {
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  FItems.insert(FItems.begin() + Index, Item);
}

void TList::Delete(int32_t Index) {
  Check(Index);
  FItems.erase(FItems.begin() + Index);
}

void* TList::Get(int32_t Index) const {
  Check(Index);
  return FItems[Index];
}

void TList::Put(int32_t Index, void* Item) {
  Check(Index);
  FItems[Index] = Item;
}

void TList::Exchange(int32_t Index1, int32_t Index2) {
  Check(Index1);
  Check(Index2);
  std::swap(FItems[Index1], FItems[Index2]);
}

int32_t TList::IndexOf(const void* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

int32_t TList::Remove(const void* Item) {
  int32_t i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

void TList::SetCount(int32_t NewCount) {
  if (NewCount < 0) RaiseListIndexError(NewCount);
  FItems.resize(NewCount, nullptr);
}

void TList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < Count()) RaiseListIndexError(NewCapacity);
  FItems.reserve(NewCapacity);
}

int64_t TStream::GetSize() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(std::string("Stream read error"));
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(std::string("Stream write error"));
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  int64_t done = 0;
  std::vector<uint8_t> buf(65536);
  while (done < Count) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count - done, buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}
