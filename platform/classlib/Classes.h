// The class library's pointer list and stream base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/SysUtils.h"

// Raises EListError "List index out of bounds (%d)".
[[noreturn]] void RaiseListIndexError(int64_t Index);

// A list of untyped pointers; every index is checked.
class TList : public TObject {
public:
  int32_t Add(void* Item);
  void Insert(int32_t Index, void* Item);
  void Delete(int32_t Index);
  void* Get(int32_t Index) const;
  void Put(int32_t Index, void* Item);
  void Exchange(int32_t Index1, int32_t Index2);
  int32_t IndexOf(const void* Item) const;
  int32_t Remove(const void* Item);
  void Clear() { FItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void SetCount(int32_t NewCount);
  int32_t Capacity() const { return static_cast<int32_t>(FItems.capacity()); }
  void SetCapacity(int32_t NewCapacity);

private:
  void Check(int32_t Index) const;
  std::vector<void*> FItems;
};

// A list of single-byte texts; every index is checked.
class TStringList : public TObject {
public:
  // The index of the new last item.
  int32_t Add(std::string S);
  void Clear() { FItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& Get(int32_t Index) const;
  const std::vector<std::string>& Strings() const { return FItems; }

  // The items joined by ",".  An item holding a blank, a control character,
  // a "," or a double quote is written in double quotes, its quotes doubled;
  // a list of one empty item gives "".
  std::string GetCommaText() const;
  // Replaces the items by those of Text: items are separated by "," or by
  // blanks and control characters; an item in double quotes keeps what they
  // enclose (a doubled quote is one quote; a missing closing quote takes the
  // rest of the text).  A "," at the very end adds an empty item.  A zero
  // byte ends the text.
  void SetCommaText(std::string_view Text);

private:
  std::vector<std::string> FItems;
};

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The stream base: Read and Write return the bytes moved; ReadBuffer and
// WriteBuffer raise EReadError / EWriteError when fewer bytes move.
class TStream : public TObject {
public:
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  // Copies Count bytes (all from the start when Count is 0) from Source.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};
