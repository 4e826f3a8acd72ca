/*
 * Stores arrays of language values and gives access to their elements. A descriptor holds the
 * highest index of each dimension and the storage size; TKdbArrayValue owns the elements, with
 * strings as separate texts and other types packed into one byte block. TKdbArrayVariable adds the
 * name and holds its value by shared pointer, so variables joined by ShareValue see each other's
 * changes and resizes. Element access turns the indexes into one linear index, which GetElementAt
 * and SetElementAt then use. Index errors come back as negated error numbers, while building a
 * descriptor or resizing returns them positive.
 */
#include "language/values/KdbArrayVariable.h"

#include <algorithm>
#include <cstring>

#include "foundation/Collation.h"
#include "foundation/Memory.h"
#include "foundation/NumberText.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"

namespace {

bool IsObjectType(uint16_t Type) { return IsObjectTypeId(static_cast<TKdbValueType>(Type)); }

// The storage bytes of Count elements of ElementSize bytes (bits for a bit
// set).
int64_t StorageBytes(int64_t Count, int32_t ElementSize, bool IsBitSet) {
  // Bits are rounded up to whole bytes, so 9 bits take (9 + 7) / 8 = 2 bytes.
  return IsBitSet ? (Count + 7) / 8 : Count * ElementSize;
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors

void ReadArrayDescriptor(const uint8_t* Bytes, TKdbArrayDescriptor& Descriptor) {
  // The stored layout is fixed: the bounds as 32-bit numbers from offset 0, then element size at
  // 40, data size at 44 and dimension count at 48. WriteArrayDescriptor must use the same offsets.
  for (int32_t d = 0; d < KdbArrayMaxDims; ++d) Descriptor.Bounds[d] = TcvMemory::ReadInt32(Bytes, 4 * d);
  Descriptor.ElementSize = TcvMemory::ReadInt32(Bytes, 40);
  Descriptor.DataSize = TcvMemory::ReadInt32(Bytes, 44);
  Descriptor.DimCount = TcvMemory::ReadUInt8(Bytes, 48);
}

void WriteArrayDescriptor(uint8_t* Bytes, const TKdbArrayDescriptor& Descriptor) {
  // Zeroing the whole record first gives a defined value to any byte that no field covers, as the
  // buffer passed in may be uninitialized.
  std::memset(Bytes, 0, KdbArrayDescriptorSize);
  for (int32_t d = 0; d < KdbArrayMaxDims; ++d) TcvMemory::WriteInt32(Bytes, 4 * d, Descriptor.Bounds[d]);
  TcvMemory::WriteInt32(Bytes, 40, Descriptor.ElementSize);
  TcvMemory::WriteInt32(Bytes, 44, Descriptor.DataSize);
  TcvMemory::WriteUInt8(Bytes, 48, Descriptor.DimCount);
}

bool RamFileReadArrayDescriptor(TRamFile& F, TKdbArrayDescriptor& Descriptor) {
  uint8_t bytes[KdbArrayDescriptorSize] = {};
  RamFileRead(F, bytes, KdbArrayDescriptorSize);
  // RamFileRead reports failure through the shared status. Returning here leaves the caller's
  // descriptor unchanged.
  if (RamFileStatus() != 0) return false;
  ReadArrayDescriptor(bytes, Descriptor);
  return true;
}

void RamFileWriteArrayDescriptor(TRamFile& F, const TKdbArrayDescriptor& Descriptor) {
  uint8_t bytes[KdbArrayDescriptorSize];
  WriteArrayDescriptor(bytes, Descriptor);
  RamFileWrite(F, bytes, KdbArrayDescriptorSize);
}

int32_t ArrayElementSize(uint16_t ElementType) {
  switch (ElementType) {
    case KdbVtInteger:
    case KdbVtReal:
    case KdbVtTime:
    case KdbVtDateTime:
      return 8;
    case KdbVtString:
    case KdbVtDate:
      return 4;
    case KdbVtBitSet:
      return 1;
    default:
      // Object elements are stored as a 32-bit number; size 0 tells the caller that the type
      // cannot be an array element.
      return IsObjectType(ElementType) ? 4 : 0;
  }
}

int32_t MakeArrayDescriptor(uint16_t ElementType, int32_t DimCount, const TKdbArrayBounds& Bounds,
                            TKdbArrayDescriptor& Descriptor) {
  int32_t elementSize = ArrayElementSize(ElementType);
  if (elementSize == 0) return KdbErrorTypeMismatch;
  if (DimCount < 1 || DimCount > KdbArrayMaxDims) return KdbErrorValueNotAllowed;
  bool isBitSet = ElementType == KdbVtBitSet;
  // The count stops growing once the storage is past the limit, so the
  // product of ten large bounds cannot overflow.
  int64_t count = 1;
  bool tooLarge = false;
  for (int32_t d = 0; d < DimCount; ++d) {
    if (Bounds[d] < 0) return KdbErrorValueNotAllowed;
    // The loop goes on after the limit is passed so that a negative bound in a later dimension is
    // still reported as such, ahead of the size error.
    if (!tooLarge) {
      // A bound is the highest index, so a dimension has one element more. Integer bounds 2 and 3
      // give 3 * 4 = 12 elements and 96 bytes. The bound is widened before adding 1, as the
      // largest 32-bit bound would overflow.
      count *= static_cast<int64_t>(Bounds[d]) + 1;
      tooLarge = StorageBytes(count, elementSize, isBitSet) > KdbArrayMaxDataSize;
    }
  }
  if (tooLarge) return KdbErrorArrayTooBig;
  // The result is built aside and copied at the end, so an error leaves Descriptor as it was.
  TKdbArrayDescriptor made;
  for (int32_t d = 0; d < DimCount; ++d) made.Bounds[d] = Bounds[d];
  made.ElementSize = elementSize;
  made.DataSize = static_cast<int32_t>(StorageBytes(count, elementSize, isBitSet));
  made.DimCount = static_cast<uint8_t>(DimCount);
  Descriptor = made;
  return 0;
}

int32_t CheckArrayDescriptor(uint16_t ElementType, const TKdbArrayDescriptor& Descriptor) {
  TKdbArrayDescriptor made;
  // Rebuilds the descriptor from type and bounds and compares the results, so sizes that do not
  // fit the bounds are rejected. Bounds beyond the dimension count are compared too and must have
  // their initial value.
  int32_t error = MakeArrayDescriptor(ElementType, Descriptor.DimCount, Descriptor.Bounds, made);
  if (error != 0) return error;
  bool same = made.Bounds == Descriptor.Bounds && made.ElementSize == Descriptor.ElementSize &&
              made.DataSize == Descriptor.DataSize;
  return same ? 0 : KdbErrorValueNotAllowed;
}

// ---------------------------------------------------------------------------
// TKdbArrayValue

TKdbArrayValue::TKdbArrayValue(const TKdbArrayDescriptor& Descriptor, uint16_t ElementType)
    : FDescriptor(Descriptor), FElementType(ElementType) {
  CheckPrecondition(CheckArrayDescriptor(ElementType, Descriptor) == 0, "Invalid array descriptor");
  FItemCount = 1;
  for (int32_t d = 0; d < Descriptor.DimCount; ++d) FItemCount *= Descriptor.Bounds[d] + 1;
  // Texts live in FTexts, so a string array leaves FData empty even though its DataSize counts 4
  // bytes per element. A null pointer in FTexts stands for an empty text.
  if (IsStringArray())
    FTexts.resize(FItemCount);
  else
    FData.assign(Descriptor.DataSize, 0);
}

void TKdbArrayValue::Clear() {
  std::fill(FData.begin(), FData.end(), 0);
  for (auto& text : FTexts) text.reset();
}

int32_t TKdbArrayValue::Resize(const TKdbArrayBounds& Bounds) {
  // The number of dimensions stays, and elements keep their linear position rather than their
  // indexes. Growing bounds (1, 2) to (1, 3) leaves the element from (1, 0), at position 3, to be
  // found at (0, 3).
  TKdbArrayDescriptor made;
  int32_t error = MakeArrayDescriptor(FElementType, FDescriptor.DimCount, Bounds, made);
  if (error != 0) return error;
  int32_t count = 1;
  for (int32_t d = 0; d < made.DimCount; ++d) count *= made.Bounds[d] + 1;
  if (IsStringArray()) {
    FTexts.resize(count);
  } else {
    FData.resize(made.DataSize, 0);
    // Bits past the new end must not come back when the set grows again.
    if (FElementType == KdbVtBitSet && count % 8 != 0) FData.back() &= static_cast<uint8_t>((1u << (count % 8)) - 1);
  }
  // Changed last, so if the allocation above throws, descriptor and count still describe the old
  // storage.
  FDescriptor = made;
  FItemCount = count;
  return 0;
}

// ---------------------------------------------------------------------------
// TKdbArrayVariable

TKdbArrayVariable::TKdbArrayVariable(std::string_view Name, const TKdbArrayDescriptor& Descriptor, uint8_t Flags,
                                     uint16_t Module, uint16_t LanguageType)
    : TKdbVariable(Name, Flags, Module, LanguageType), FDescriptor(Descriptor) {
  CheckPrecondition(CheckArrayDescriptor(LanguageType, Descriptor) == 0, "Invalid array descriptor");
  // A reference has no value of its own until ShareValue gives it one; until then element access
  // fails and Descriptor falls back on the declared bounds.
  if (!IsReference()) FValue = std::make_shared<TKdbArrayValue>(Descriptor, LanguageType);
}

std::unique_ptr<TKdbArrayVariable> TKdbArrayVariable::CreateFromStream(TRamFile& F, uint8_t Flags) {
  std::string name;
  uint16_t type = 0, module = 0;
  TKdbArrayDescriptor descriptor;
  if (!ReadBaseRecord(F, name, type, module) || !RamFileReadArrayDescriptor(F, descriptor)) return nullptr;
  // The constructor treats a bad descriptor as a broken precondition, so stream data is checked
  // first and a mismatch is reported through the file status.
  if (CheckArrayDescriptor(type, descriptor) != 0) {
    SetRamFileStatus(2);
    return nullptr;
  }
  return std::make_unique<TKdbArrayVariable>(name, descriptor, Flags, module, type);
}

void TKdbArrayVariable::SaveToStream(TRamFile& F) const {
  TKdbVariable::SaveToStream(F);
  // The descriptor follows the base record, the order in which CreateFromStream reads them. It is
  // the current one, so a resized array is saved with its new bounds.
  RamFileWriteArrayDescriptor(F, Descriptor());
}

void TKdbArrayVariable::ShareValue(TKdbVariable& Other) {
  // A variable that is not an array is ignored. Otherwise both share one value afterwards, and the
  // previous one is freed once no variable holds it; sharing from an unbound reference leaves this
  // variable without a value.
  auto* other = dynamic_cast<TKdbArrayVariable*>(&Other);
  if (other != nullptr) FValue = other->FValue;
}

void TKdbArrayVariable::Clear() {
  if (FValue) FValue->Clear();
}

// Resizing changes the value's descriptor and not FDescriptor, so the value's one takes
// precedence.
const TKdbArrayDescriptor& TKdbArrayVariable::Descriptor() const { return FValue ? FValue->Descriptor() : FDescriptor; }

int32_t TKdbArrayVariable::CheckIndexes(const TKdbArrayIndexes& Indexes) const {
  const TKdbArrayDescriptor& descriptor = Descriptor();
  for (int32_t d = 0; d < descriptor.DimCount; ++d)
    if (Indexes[d] < 0 || Indexes[d] > descriptor.Bounds[d]) return -KdbErrorValueNotAllowed;
  return 0;
}

int32_t TKdbArrayVariable::LinearIndex(const TKdbArrayIndexes& Indexes, int32_t& Index) const {
  if (!FValue) return -KdbErrorValueNotAllowed;
  int32_t error = CheckIndexes(Indexes);
  if (error != 0) return error;
  const TKdbArrayDescriptor& descriptor = FValue->Descriptor();
  // The last index varies fastest. With bounds (2, 3), indexes (1, 2) give 1 * 4 + 2 = 6.
  int64_t linear = 0;
  for (int32_t d = 0; d < descriptor.DimCount; ++d)
    linear = linear * (static_cast<int64_t>(descriptor.Bounds[d]) + 1) + Indexes[d];
  if (linear >= FValue->ItemCount()) return -KdbErrorValueNotAllowed;
  Index = static_cast<int32_t>(linear);
  return 0;
}

int32_t TKdbArrayVariable::ElementAddress(const TKdbArrayIndexes& Indexes, uint8_t*& Address) const {
  int32_t index = 0;
  int32_t error = LinearIndex(Indexes, index);
  if (error != 0) return error;
  uint16_t type = FValue->ElementType();
  // A single bit has no address, and texts are not in the byte block, so neither type can be
  // handed out this way.
  if (type == KdbVtBitSet || type == KdbVtString) return -KdbErrorValueNotAllowed;
  int64_t offset = static_cast<int64_t>(index) * FValue->Descriptor().ElementSize;
  if (offset + FValue->Descriptor().ElementSize > static_cast<int64_t>(FValue->Data().size()))
    return -KdbErrorValueNotAllowed;
  // The pointer leads into the value's own block and is valid only until a resize moves it.
  Address = FValue->Data().data() + offset;
  return 0;
}

int32_t TKdbArrayVariable::GetElement(const TKdbArrayIndexes& Indexes, TKdbVariant& Value) const {
  int32_t index = 0;
  int32_t error = LinearIndex(Indexes, index);
  return error != 0 ? error : GetElementAt(index, Value);
}

int32_t TKdbArrayVariable::SetElement(const TKdbArrayIndexes& Indexes, const TKdbVariant& Value) {
  int32_t index = 0;
  int32_t error = LinearIndex(Indexes, index);
  return error != 0 ? error : SetElementAt(index, Value);
}

int32_t TKdbArrayVariable::GetElementAt(int32_t Index, TKdbVariant& Value) const {
  if (!FValue || Index < 0 || Index >= FValue->ItemCount()) return -KdbErrorValueNotAllowed;
  uint16_t type = FValue->ElementType();
  if (type == KdbVtString) {
    const auto& text = FValue->Texts()[Index];
    KdbVarSetString(Value, text ? AnsiToWide(*text) : std::u16string(), false);
    return 0;
  }
  const uint8_t* data = FValue->Data().data();
  size_t offset = static_cast<size_t>(Index) * FValue->Descriptor().ElementSize;
  switch (type) {
    case KdbVtInteger:
      KdbVarSetInt(Value, false, TcvMemory::ReadInt64(data, offset));
      break;
    case KdbVtReal:
      KdbVarSetReal(Value, false, TcvMemory::ReadDouble(data, offset));
      break;
    case KdbVtTime:
      KdbVarSetTime(Value, TcvMemory::ReadInt64(data, offset));
      break;
    case KdbVtDate:
      KdbVarSetDate(Value, TcvMemory::ReadInt32(data, offset));
      break;
    case KdbVtDateTime: {
      TKdbTimeStamp stamp;
      // The eight bytes of a DateTime are the date followed by the time, as SetElementAt writes
      // them.
      stamp.Date = TcvMemory::ReadInt32(data, offset);
      stamp.Time = TcvMemory::ReadInt32(data, offset + 4);
      KdbVarSetDateTime(Value, stamp);
      break;
    }
    case KdbVtBitSet:
      // A bit reads as Integer 0 or 1. Index 10 is bit 2 of byte 1.
      KdbVarSetInt(Value, false, (data[Index / 8] >> (Index % 8)) & 1);
      break;
    default:
      if (IsObjectType(type))
        KdbVarSetObject(Value, static_cast<TKdbValueType>(type), TcvMemory::ReadInt32(data, offset), false);
      else
        KdbVarClear(Value);
      break;
  }
  return 0;
}

namespace {

// Whether an element of ElementType takes a value of ValueType.
bool ElementTakes(uint16_t ElementType, TKdbValueType ValueType) {
  // Besides its own type, a Real element takes an Integer, an Integer element a Real, and a bit
  // set an Integer but no Real. Object types are accepted for one another.
  if (ValueType == static_cast<TKdbValueType>(ElementType)) return true;
  if (ValueType == KdbVtInteger) return ElementType == KdbVtReal || ElementType == KdbVtBitSet;
  if (ValueType == KdbVtReal) return ElementType == KdbVtInteger;
  return IsObjectTypeId(ValueType) && IsObjectType(ElementType);
}

}  // namespace

int32_t TKdbArrayVariable::SetElementAt(int32_t Index, const TKdbVariant& Value) {
  if (!FValue || Index < 0 || Index >= FValue->ItemCount()) return -KdbErrorValueNotAllowed;
  uint16_t type = FValue->ElementType();
  // Checked before anything is written, so a mismatch leaves the element unchanged.
  if (!ElementTakes(type, Value.VType)) return -KdbErrorTypeMismatch;
  if (type == KdbVtString) {
    std::string text = WideToAnsi(Value.Text);
    // SortStrings copies each text into a buffer of exactly this capacity, so no longer text may
    // get into the array.
    if (text.size() > KdbArrayMaxTextLength) text.resize(KdbArrayMaxTextLength);
    auto& element = FValue->Texts()[Index];
    // An empty text is stored as a null pointer, the same state that Clear leaves.
    if (text.empty())
      element.reset();
    else
      element = std::make_unique<std::string>(std::move(text));
    return 0;
  }
  uint8_t* data = FValue->Data().data();
  size_t offset = static_cast<size_t>(Index) * FValue->Descriptor().ElementSize;
  if (type == KdbVtBitSet) {
    uint8_t mask = static_cast<uint8_t>(1u << (Index % 8));
    // Any nonzero number sets the bit; the mask leaves the other seven bits of the byte alone.
    if (Value.VInteger != 0)
      data[Index / 8] |= mask;
    else
      data[Index / 8] &= static_cast<uint8_t>(~mask);
    return 0;
  }
  if (IsObjectType(type)) {
    TcvMemory::WriteInt32(data, offset, Value.VObject);
    return 0;
  }
  // An Integer element takes a Real rounded, a Real one an Integer, as the
  // language converts values everywhere.
  TKdbVariant element;
  TKdbValueArithmetic arithmetic;
  TKdbResult result = arithmetic.CastValue(element, Value, false, type);
  // The cast went into a temporary, so a failed one leaves the old element in place.
  if (result != 0) return result;
  switch (type) {
    case KdbVtInteger:
      TcvMemory::WriteInt64(data, offset, element.VInteger);
      break;
    case KdbVtReal:
      TcvMemory::WriteDouble(data, offset, element.VReal);
      break;
    case KdbVtTime:
      TcvMemory::WriteInt64(data, offset, element.VTicks);
      break;
    case KdbVtDate:
      TcvMemory::WriteInt32(data, offset, static_cast<int32_t>(element.VDayNo));
      break;
    case KdbVtDateTime:
      TcvMemory::WriteInt32(data, offset, element.VTimeStamp.Date);
      TcvMemory::WriteInt32(data, offset + 4, element.VTimeStamp.Time);
      break;
    default:
      break;
  }
  return 0;
}

int32_t TKdbArrayVariable::GetItemCount() const { return FValue ? FValue->ItemCount() : 0; }

int32_t TKdbArrayVariable::GetBound(int32_t Dimension) const {
  // Dimensions count from 1 here, while the bounds are stored from 0.
  if (Dimension < 1 || Dimension > KdbArrayMaxDims) return 0;
  return Descriptor().Bounds[Dimension - 1];
}

int32_t TKdbArrayVariable::Resize(const TKdbArrayBounds& Bounds) {
  return FValue ? FValue->Resize(Bounds) : KdbErrorArrayExpected;
}

namespace {

// Records are short texts: a length byte and the characters.
bool ShortTextSortsFirst(void*, const void* First, const void* Second, bool&, void*) {
  const auto* a = static_cast<const uint8_t*>(First);
  const auto* b = static_cast<const uint8_t*>(Second);
  return CollateCompareShort(std::string_view(reinterpret_cast<const char*>(a + 1), a[0]),
                             std::string_view(reinterpret_cast<const char*>(b + 1), b[0])) < 0;
}

}  // namespace

int32_t TKdbArrayVariable::SortStrings(TKdbSorter& Sorter, int32_t LastIndex) {
  if (!FValue || !FValue->IsStringArray() || LastIndex < 0) return 0;
  auto& texts = FValue->Texts();
  // Sorting covers elements 0 to LastIndex, cut to the array's end; the elements behind stay where
  // they are.
  int32_t last = std::min(LastIndex, FValue->ItemCount() - 1);
  Sorter.BeginSort();
  try {
    uint8_t record[1 + KdbArrayMaxTextLength];
    for (int32_t i = 0; i <= last; ++i) {
      const std::string* text = texts[i].get();
      record[0] = static_cast<uint8_t>(text ? text->size() : 0);
      if (text) std::memcpy(record + 1, text->data(), text->size());
      // Only the length byte and the characters in use are passed on, so leftovers of a longer
      // text in the buffer do not reach the sorter.
      Sorter.AddRecord(record, static_cast<int16_t>(1 + record[0]));
    }
    Sorter.Sort(ShortTextSortsFirst, nullptr);
    // Reads back exactly as many records as were added, so no end check is needed. Texts are
    // replaced only from here on: a failure while adding or sorting leaves the array as it was.
    for (int32_t i = 0; i <= last; ++i) {
      Sorter.ReadNext(record);
      if (record[0] == 0)
        texts[i].reset();
      else
        texts[i] = std::make_unique<std::string>(reinterpret_cast<const char*>(record + 1), record[0]);
    }
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    Sorter.EndSort();
    throw;
  }
  Sorter.EndSort();
  return 0;
}

void TKdbArrayVariable::ToBookmarkList(TKdbBookmarkList& List) const {
  if (!FValue) return;
  const uint8_t* data = FValue->Data().data();
  int32_t count = FValue->ItemCount();
  switch (FValue->ElementType()) {
    case KdbVtInteger:
      for (int32_t i = 0; i < count; ++i) {
        int64_t element = TcvMemory::ReadInt64(data, 8 * static_cast<size_t>(i));
        if (element > 0) List.Add(static_cast<int32_t>(static_cast<uint32_t>(element)));
      }
      break;
    case KdbVtReal:
      for (int32_t i = 0; i < count; ++i) {
        double element = TcvMemory::ReadDouble(data, 8 * static_cast<size_t>(i));
        if (element > 0) List.Add(RoundFloatToInt(element));
      }
      break;
    case KdbVtBitSet:
      // Bit i stands for bookmark i, and bit 0 for none, so the loop starts at 1.
      for (int32_t i = 1; i < count; ++i)
        if ((data[i / 8] >> (i % 8)) & 1) List.Add(i);
      break;
    default:
      break;
  }
}

void TKdbArrayVariable::FromBookmarkList(const TKdbBookmarkList& List) {
  if (!FValue) return;
  uint16_t type = FValue->ElementType();
  if (type != KdbVtInteger && type != KdbVtReal && type != KdbVtBitSet) return;
  // A number array grows when the list has more entries than it has elements, but it never
  // shrinks. A bit set keeps its size, since its entries are positions and not a sequence.
  if (type != KdbVtBitSet && FValue->ItemCount() < List.Count()) {
    TKdbArrayBounds bounds{};
    // The bound is the highest index, so 5 entries need 4. The other dimensions get bound 0, which
    // puts all elements in the first one.
    bounds[0] = List.Count() - 1;
    FValue->Resize(bounds);
  }
  // Fetched after the resize, which may have moved the block.
  uint8_t* data = FValue->Data().data();
  int32_t count = FValue->ItemCount();
  int32_t next = 0;
  for (int32_t i = 0; i < List.Size(); ++i) {
    int32_t entry = List.GetItem(i);
    // Zero entries take up no element: the list 5, 0, 7 fills elements 0 and 1. Elements behind
    // the last one written keep their old values.
    if (entry == 0) continue;
    if (type == KdbVtBitSet) {
      // Bits are added to those already set, so a caller that wants just the list must clear the
      // array first. Entries outside the set are dropped.
      if (entry > 0 && entry < count) data[entry / 8] |= static_cast<uint8_t>(1u << (entry % 8));
      continue;
    }
    // Also ends the copy when the resize above was refused and the array is still too short.
    if (next >= count) break;
    if (type == KdbVtInteger)
      TcvMemory::WriteInt64(data, 8 * static_cast<size_t>(next), entry);
    else
      TcvMemory::WriteDouble(data, 8 * static_cast<size_t>(next), entry);
    ++next;
  }
}
