/*
 * Stores typed call arguments as raw bytes and manages the heap memory some of them point to. The
 * accessors read and write single fields of an entry, while the free functions allocate, resize
 * and release text buffers and counted arrays. The builder uses the block as a stack: pushes go
 * through PushEntry, and pops read the top entry before Drop releases it. Drop decides from the
 * entry's current kind and flags what has to be freed, so these must match the payload at all
 * times.
 */
#include "language/values/UserStack.h"

#include <cstdlib>
#include <cstring>

#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbError.h"
#include <algorithm>
#include <new>

namespace {

// Offsets inside an entry.
constexpr int32_t RefAt = 0;
constexpr int32_t KindAt = 4;
constexpr int32_t FlagsAt = 6;
constexpr int32_t PayloadAt = 8;
// A counted array's header: the count lies in its last four bytes, right
// before the first element, which stays 8-byte aligned.
constexpr size_t CountedHeader = 8;

// Copying bytes avoids reading through a cast pointer, which would need the right alignment and
// break the aliasing rules.
template <class T>
T Load(const uint8_t* P) {
  T value;
  std::memcpy(&value, P, sizeof value);
  return value;
}

template <class T>
void Store(uint8_t* P, T Value) {
  std::memcpy(P, &Value, sizeof Value);
}

// The heap block starts eight bytes before the first element, and only that start may be passed to
// free.
uint8_t* BlockOf(void* Elements) { return static_cast<uint8_t*>(Elements) - CountedHeader; }

}  // namespace

// ---------------------------------------------------------------------------
// Entries

uint32_t TUserStack::Ref(int32_t I) const { return Load<uint32_t>(Entry(I) + RefAt); }
uint16_t TUserStack::Kind(int32_t I) const { return Load<uint16_t>(Entry(I) + KindAt); }
uint16_t TUserStack::Flags(int32_t I) const { return Load<uint16_t>(Entry(I) + FlagsAt); }
int64_t TUserStack::Int64(int32_t I) const { return Load<int64_t>(Entry(I) + PayloadAt); }
double TUserStack::Double(int32_t I) const { return Load<double>(Entry(I) + PayloadAt); }
void* TUserStack::Pointer(int32_t I) const { return Load<void*>(Entry(I) + PayloadAt); }

void TUserStack::SetRef(int32_t I, uint32_t Ref) { Store(Bytes.data() + I * UserStackEntrySize + RefAt, Ref); }
void TUserStack::SetKind(int32_t I, uint16_t Kind) { Store(Bytes.data() + I * UserStackEntrySize + KindAt, Kind); }
void TUserStack::SetFlags(int32_t I, uint16_t Flags) {
  Store(Bytes.data() + I * UserStackEntrySize + FlagsAt, Flags);
}
void TUserStack::SetInt64(int32_t I, int64_t Value) {
  Store(Bytes.data() + I * UserStackEntrySize + PayloadAt, Value);
}
void TUserStack::SetDouble(int32_t I, double Value) {
  Store(Bytes.data() + I * UserStackEntrySize + PayloadAt, Value);
}
void TUserStack::SetPointer(int32_t I, void* Pointer) {
  Store(Bytes.data() + I * UserStackEntrySize + PayloadAt, Pointer);
}

// Reads up to the first zero, so a text with a zero inside comes back shortened. The kind is not
// checked; the payload has to be a text pointer or null.
std::u16string TUserStack::Text(int32_t I) const {
  const auto* buffer = static_cast<const char16_t*>(Pointer(I));
  return buffer ? std::u16string(buffer) : std::u16string();
}

void TUserStack::SetText(int32_t I, const std::u16string& Text, int32_t Minimum) {
  auto* buffer = static_cast<char16_t*>(Pointer(I));
  // The old buffer is released in here, so the new address must be written back to the entry
  // afterwards.
  SetWideBuffer(buffer, Text, Minimum);
  SetPointer(I, buffer);
}

// ---------------------------------------------------------------------------
// Buffers and counted arrays

void SetWideBuffer(char16_t*& Buffer, const std::u16string& Text, int32_t Minimum) {
  // One unit is added for the closing zero. "ab" with a minimum of 1023 gives max(3, 1024) = 1024
  // units, and a negative minimum counts as 0.
  const size_t units = std::max(Text.size() + 1, static_cast<size_t>(std::max(Minimum, 0)) + 1);
  // The zeroed memory supplies the closing zero and clears the spare room. Allocating before the
  // old buffer is freed leaves the caller's buffer intact if memory runs out.
  auto* fresh = static_cast<char16_t*>(std::calloc(units, sizeof(char16_t)));
  if (fresh == nullptr) throw std::bad_alloc();
  std::memcpy(fresh, Text.data(), Text.size() * sizeof(char16_t));
  std::free(Buffer);
  Buffer = fresh;
}

void FreeWideBuffer(char16_t*& Buffer) {
  std::free(Buffer);
  Buffer = nullptr;
}

int32_t GetCountedArrayLength(const void* Elements) {
  if (Elements == nullptr) return 0;
  // The count sits in the four bytes right before the first element.
  return Load<int32_t>(static_cast<const uint8_t*>(Elements) - 4);
}

// Frees the block alone. The buffers a text array points to have to be released beforehand, as
// Drop does.
void FreeCountedArray(void*& Elements) {
  if (Elements != nullptr) std::free(BlockOf(Elements));
  Elements = nullptr;
}

TKdbResult SetCountedArray(void*& Elements, uint16_t Kind, int32_t Count) {
  if (Count < 0) {
    FreeCountedArray(Elements);
    return 0;
  }
  // An unsupported kind, which includes the 32-bit integer, counts as success and leaves Elements
  // as it was.
  if (Kind != UskDouble && Kind != UskText && Kind != UskInt64) return 0;
  const int32_t old = GetCountedArrayLength(Elements);
  // Three elements take 8 + 3 * 8 = 32 bytes. A count of 0 still gets a block with a header, so
  // the pointer is not null.
  const size_t bytes = CountedHeader + static_cast<size_t>(Count) * 8;
  auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
  // Nothing has been released yet, so on failure the caller still owns the old array.
  if (block == nullptr) return -KdbErrorNoMemory;
  if (Elements != nullptr) std::memcpy(block + CountedHeader, Elements, static_cast<size_t>(std::min(old, Count)) * 8);
  if (Kind == UskText && Elements != nullptr)
    for (int32_t i = Count; i < old; ++i) {
      auto* text = Load<char16_t*>(static_cast<uint8_t*>(Elements) + i * 8);
      std::free(text);
    }
  FreeCountedArray(Elements);
  Store(block + 4, Count);
  Elements = block + CountedHeader;
  return 0;
}

// ---------------------------------------------------------------------------
// Builder

void TUserStackBuilder::Reset() {
  // The entries must be dropped first, because the assignment overwrites the pointers to their
  // memory.
  Clear();
  FStack = TUserStack();
}

// The destructor relies on this loop. Its condition keeps Top from raising an error on an empty
// stack.
void TUserStackBuilder::Clear() {
  while (FCount > 0) Drop();
}

int32_t TUserStackBuilder::PushEntry(uint16_t Kind, uint16_t Flags, uint32_t Ref) {
  // The check comes before the count changes, so a refused push leaves the entries untouched.
  if (FCount >= UserStackEntries) RaiseKdbEngineError(KdbErrorExpressionTooLong);
  const int32_t i = FCount++;
  // A zero payload lets SetText free a null pointer harmlessly. It also lets Drop remove the entry
  // if a later allocation fails.
  std::memset(FStack.Bytes.data() + i * UserStackEntrySize, 0, UserStackEntrySize);
  FStack.SetKind(i, Kind);
  FStack.SetFlags(i, Flags);
  FStack.SetRef(i, Ref);
  return i;
}

void TUserStackBuilder::PushEmpty() { PushEntry(UskEmpty, 0, 0); }

void TUserStackBuilder::PushFloat(double Value) { FStack.SetDouble(PushEntry(UskDouble, UsfValue, 0), Value); }

void TUserStackBuilder::PushInteger(int32_t Value) {
  // Widening to 64 bits keeps the sign, so -2 fills all eight payload bytes and PopInt64 reads it
  // back unchanged.
  FStack.SetInt64(PushEntry(UskInteger, UsfValue, 0), Value);
}

void TUserStackBuilder::PushInt64(int64_t Value) { FStack.SetInt64(PushEntry(UskInt64, UsfValue, 0), Value); }

void TUserStackBuilder::PushString(const std::u16string& Text) {
  FStack.SetText(PushEntry(UskText, UsfValue, 0), Text);
}

void TUserStackBuilder::PushFloatVar(uint32_t Variable, double Value) {
  FStack.SetDouble(PushEntry(UskDouble, UsfReference, Variable), Value);
}

void TUserStackBuilder::PushInt64Var(uint32_t Variable, int64_t Value) {
  FStack.SetInt64(PushEntry(UskInt64, UsfReference, Variable), Value);
}

void TUserStackBuilder::PushStringVar(uint32_t Variable, const std::u16string& Text) {
  // The minimum leaves out the closing zero, so the callee gets 1023 characters plus the zero to
  // write into.
  FStack.SetText(PushEntry(UskText, UsfReference, Variable), Text, UserStackTextRoom - 1);
}

void TUserStackBuilder::PushCounted(uint16_t Kind, uint32_t Ref, uint16_t Flags, const void* Elements,
                                    int32_t Count) {
  const int32_t i = PushEntry(Kind, Flags, Ref);
  void* block = nullptr;
  // A negative count is raised to 0, since SetCountedArray would otherwise take it as a request to
  // free.
  if (SetCountedArray(block, Kind, std::max(Count, 0)) < 0) RaiseKdbEngineError(KdbErrorNoMemory);
  // Elements is read only for a positive count, so it may be null for an empty array.
  if (Count > 0) std::memcpy(block, Elements, static_cast<size_t>(Count) * 8);
  FStack.SetPointer(i, block);
}

void TUserStackBuilder::PushFloatArray(const double* Elements, int32_t Count) {
  // Arrays passed by value carry the same flags as those passed by reference. Ref 0 shows that no
  // variable receives them back.
  PushCounted(UskDouble, 0, UsfArray, Elements, Count);
}
void TUserStackBuilder::PushInt64Array(const int64_t* Elements, int32_t Count) {
  PushCounted(UskInt64, 0, UsfArray, Elements, Count);
}
void TUserStackBuilder::PushFloatArrayVar(uint32_t Variable, const double* Elements, int32_t Count) {
  PushCounted(UskDouble, Variable, UsfArray, Elements, Count);
}
void TUserStackBuilder::PushInt64ArrayVar(uint32_t Variable, const int64_t* Elements, int32_t Count) {
  PushCounted(UskInt64, Variable, UsfArray, Elements, Count);
}

int32_t TUserStackBuilder::Top() const {
  if (FCount <= 0) RaiseKdbEngineError(KdbErrorIncomplete);
  return FCount - 1;
}

// Unlike Top, this accepts an empty stack and answers 0, which is also the value of an entry
// without a variable.
uint32_t TUserStackBuilder::TopRef() const { return FCount > 0 ? FStack.Ref(FCount - 1) : 0; }

void TUserStackBuilder::Drop() {
  const int32_t i = Top();
  void* payload = FStack.Pointer(i);
  // Bit 2 marks an array and must be tested before the kind, because a text array and a single
  // text share the same kind. For numbers the payload is no pointer and nothing is freed.
  if ((FStack.Flags(i) & 4) != 0) {
    if (FStack.Kind(i) == UskText)
      for (int32_t k = 0; k < GetCountedArrayLength(payload); ++k)
        std::free(Load<char16_t*>(static_cast<uint8_t*>(payload) + k * 8));
    // The count is stored in this block, so it can go only after the loop over the texts.
    FreeCountedArray(payload);
  } else if (FStack.Kind(i) == UskText) {
    std::free(payload);
  }
  std::memset(FStack.Bytes.data() + i * UserStackEntrySize, 0, UserStackEntrySize);
  --FCount;
}

int64_t TUserStackBuilder::PopInt64() {
  const int64_t value = FStack.Int64(Top());
  Drop();
  return value;
}

double TUserStackBuilder::PopFloat() {
  const double value = FStack.Double(Top());
  Drop();
  return value;
}

void* TUserStackBuilder::PopPointer() {
  void* value = FStack.Pointer(Top());
  Drop();
  return value;
}

std::u16string TUserStackBuilder::PopString() {
  // Text makes a copy, which is needed because Drop frees the buffer.
  std::u16string value = FStack.Text(Top());
  Drop();
  return value;
}

std::vector<double> TUserStackBuilder::PopFloatArrayVar(uint32_t& Ref) {
  const int32_t i = Top();
  Ref = FStack.Ref(i);
  // An entry without the array bit gives an empty result, so a plain number is not mistaken for a
  // pointer.
  const void* elements = (FStack.Flags(i) & 4) != 0 ? FStack.Pointer(i) : nullptr;
  std::vector<double> values(static_cast<size_t>(GetCountedArrayLength(elements)));
  if (!values.empty()) std::memcpy(values.data(), elements, values.size() * 8);
  Drop();
  return values;
}

std::vector<int64_t> TUserStackBuilder::PopInt64ArrayVar(uint32_t& Ref) {
  const int32_t i = Top();
  Ref = FStack.Ref(i);
  const void* elements = (FStack.Flags(i) & 4) != 0 ? FStack.Pointer(i) : nullptr;
  std::vector<int64_t> values(static_cast<size_t>(GetCountedArrayLength(elements)));
  if (!values.empty()) std::memcpy(values.data(), elements, values.size() * 8);
  Drop();
  return values;
}

std::vector<double> TUserStackBuilder::PopFloatArray() {
  uint32_t ref = 0;
  return PopFloatArrayVar(ref);
}

std::vector<int64_t> TUserStackBuilder::PopInt64Array() {
  uint32_t ref = 0;
  return PopInt64ArrayVar(ref);
}

// Both integer kinds keep a 64-bit payload and share one case. Reading comes before Drop because a
// text still lies in the entry's buffer.
void TUserStackBuilder::PopVariantVar(TKdbVariant& Value, uint32_t& Ref) {
  const int32_t i = Top();
  Ref = FStack.Ref(i);
  switch (FStack.Kind(i)) {
    case UskDouble: KdbVarSetReal(Value, false, FStack.Double(i)); break;
    case UskText: KdbVarSetString(Value, FStack.Text(i), false); break;
    case UskInteger:
    case UskInt64: KdbVarSetInt(Value, false, FStack.Int64(i)); break;
    default: KdbVarClear(Value); break;
  }
  Drop();
}

void TUserStackBuilder::PopVariant(TKdbVariant& Value) {
  uint32_t ref = 0;
  PopVariantVar(Value, ref);
}
