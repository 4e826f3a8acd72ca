/*
 * Implements a list of untyped pointers, the stream helpers built on Read, Write and Seek, and a
 * string list that converts to and from comma text. The lists check an index before using it and
 * report a bad one through RaiseListIndexError. The pointer list does not free what its items
 * point to when they are deleted, replaced or cut off; that stays with the caller.
 */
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

// Index may equal Count, which appends.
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

// Both indexes are checked before the swap, so a bad one leaves the list unchanged.
void TList::Exchange(int32_t Index1, int32_t Index2) {
  Check(Index1);
  Check(Index2);
  std::swap(FItems[Index1], FItems[Index2]);
}

int32_t TList::IndexOf(const void* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// Removes just the first match and returns the index it had, or -1 when the item is absent.
int32_t TList::Remove(const void* Item) {
  int32_t i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

// Growing fills the new slots with null; shrinking drops items from the end.
void TList::SetCount(int32_t NewCount) {
  if (NewCount < 0) RaiseListIndexError(NewCount);
  FItems.resize(NewCount, nullptr);
}

void TList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < Count()) RaiseListIndexError(NewCapacity);
  FItems.reserve(NewCapacity);
}

// Measures by seeking to the end, then puts the position back, so a caller in mid-read is not
// disturbed.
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

// A Count of 0 means the whole source from its start; any other Count copies from the current
// position. 150,000 bytes go in chunks of 65,536, 65,536 and 18,928. If the source runs short,
// ReadBuffer throws and the chunks already written stay in the target.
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

// ---------------------------------------------------------------------------
// TStringList

namespace {

bool IsCommaTextBlank(char Ch) { return Ch != 0 && static_cast<uint8_t>(Ch) <= ' '; }

bool NeedsCommaTextQuotes(const std::string& S) {
  return std::any_of(S.begin(), S.end(), [](char c) { return static_cast<uint8_t>(c) <= ' ' || c == '"' || c == ','; });
}

}  // namespace

int32_t TStringList::Add(std::string S) {
  FItems.push_back(std::move(S));
  return Count() - 1;
}

const std::string& TStringList::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  return FItems[Index];
}

std::string TStringList::GetCommaText() const {
  // A lone empty item needs quotes, because an empty text reads back as no items at all.
  if (FItems.size() == 1 && FItems[0].empty()) return "\"\"";
  std::string r;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0) r += ',';
    const std::string& s = FItems[i];
    if (!NeedsCommaTextQuotes(s)) {
      r += s;
      continue;
    }
    r += '"';
    for (char c : s) {
      // A quote inside a quoted item is doubled, which SetCommaText undoes.
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

// Blanks outside quotes separate items just as commas do: a b,"c,d", gives the four items a, b,
// c,d and an empty one. The text ends at the first zero character, and the old items are dropped
// first.
void TStringList::SetCommaText(std::string_view Text) {
  FItems.clear();
  Text = Text.substr(0, Text.find('\0'));
  const size_t n = Text.size();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsCommaTextBlank(Text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (Text[i] == '"') {
      for (++i; i < n; ++i) {
        if (Text[i] == '"') {
          // A quote not followed by another closes the item. If none does, the item runs to the
          // end of the text.
          if (i + 1 >= n || Text[i + 1] != '"') {
            ++i;
            break;
          }
          ++i;  // a doubled quote stands for one
        }
        item += Text[i];
      }
    } else {
      const size_t start = i;
      while (i < n && !IsCommaTextBlank(Text[i]) && Text[i] != ',') ++i;
      item.assign(Text.substr(start, i - start));
    }
    FItems.push_back(std::move(item));
    skipBlanks();
    if (i < n && Text[i] == ',') {
      // A comma as the very last character stands before one more, empty item, which the loop
      // would not reach.
      if (i + 1 == n) FItems.emplace_back();
      ++i;
      skipBlanks();
    }
  }
}
