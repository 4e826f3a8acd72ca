// Array variables of KestrelPL and their element storage.
//
// An array has one to ten dimensions; indexes of dimension d run from 0 to
// its upper bound, and elements lie in row-major order (the last index varies
// fastest).  The descriptor, 52 bytes in compiled programs, holds the ten
// upper bounds, the element size, the storage size in bytes and the dimension
// count.  Elements by type: Integer, Real, Time (ticks) and DateTime (packed
// date, then milliseconds) 8 bytes; Date (day number) and objects (handle) 4
// bytes; Bit one bit, element n being bit n of the storage.  String elements
// are texts of at most 255 characters, kept beside the byte storage: their
// storage has no bytes a caller could read or overwrite.  No array takes more
// than 16 MB (message KdbErrorArrayTooBig).
//
// A descriptor from a compiled program or from a caller is checked before
// storage is made for it: it must be exactly what MakeArrayDescriptor
// makes for its element type, dimension count and bounds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbSorter.h"
#include "language/values/KdbVariable.h"

constexpr int32_t KdbArrayMaxDims = 10;
constexpr int32_t KdbArrayDescriptorSize = 52;
constexpr int64_t KdbArrayMaxDataSize = 16777216;
constexpr int32_t KdbArrayMaxTextLength = 255;
// The element type of a bit set.
constexpr uint16_t KdbVtBitSet = 10;

using TKdbArrayBounds = std::array<int32_t, KdbArrayMaxDims>;
using TKdbArrayIndexes = std::array<int32_t, KdbArrayMaxDims>;

struct TKdbArrayDescriptor {
  TKdbArrayBounds Bounds{};  // dimensions 1 to DimCount; the others 0
  int32_t ElementSize = 0;   // bytes; 1 for a bit set
  int32_t DataSize = 0;      // storage bytes
  uint8_t DimCount = 0;
};

void ReadArrayDescriptor(const uint8_t* Bytes, TKdbArrayDescriptor& Descriptor);
void WriteArrayDescriptor(uint8_t* Bytes, const TKdbArrayDescriptor& Descriptor);
// The 52 bytes from a RAM file; false when the read failed.
bool RamFileReadArrayDescriptor(TRamFile& F, TKdbArrayDescriptor& Descriptor);
void RamFileWriteArrayDescriptor(TRamFile& F, const TKdbArrayDescriptor& Descriptor);

// Bytes per element of an element type (1 for a bit set); 0 for a type no
// array can hold (0, 8, 9, 11 to 999, 254, 255).
int32_t ArrayElementSize(uint16_t ElementType);
// The descriptor of an array of ElementType with the first DimCount of
// Bounds: 0, or 44 for a type no array holds, 81 for a dimension count
// outside 1 to 10 or a negative bound, 127 for more than 16 MB.
int32_t MakeArrayDescriptor(uint16_t ElementType, int32_t DimCount, const TKdbArrayBounds& Bounds,
                            TKdbArrayDescriptor& Descriptor);
// 0 when Descriptor is exactly what MakeArrayDescriptor makes from its own
// dimension count and bounds, else that error (81 when only the sizes
// disagree).
int32_t CheckArrayDescriptor(uint16_t ElementType, const TKdbArrayDescriptor& Descriptor);

// The storage of one array, shared by the array variable and the reference
// arrays bound to it.
class TKdbArrayValue : public TObject {
public:
  // Descriptor must pass CheckArrayDescriptor (EcvPreconditionFailed).
  TKdbArrayValue(const TKdbArrayDescriptor& Descriptor, uint16_t ElementType);

  const TKdbArrayDescriptor& Descriptor() const { return FDescriptor; }
  uint16_t ElementType() const { return FElementType; }
  int32_t ItemCount() const { return FItemCount; }
  bool IsStringArray() const { return FElementType == KdbVtString; }
  // The byte storage; empty for a String array.
  std::vector<uint8_t>& Data() { return FData; }
  // One entry per element of a String array, null for the empty text.
  std::vector<std::unique_ptr<std::string>>& Texts() { return FTexts; }
  // Every element zero, every text freed.
  void Clear();
  // New bounds for the dimensions the array has (Bounds beyond its
  // dimension count are not used); the leading storage is kept.  A positive
  // status: 0, KdbErrorValueNotAllowed for a negative bound,
  // KdbErrorArrayTooBig for more than 16 MB; the array is unchanged then.
  int32_t Resize(const TKdbArrayBounds& Bounds);

private:
  TKdbArrayDescriptor FDescriptor;
  uint16_t FElementType;
  int32_t FItemCount = 0;
  std::vector<uint8_t> FData;
  std::vector<std::unique_ptr<std::string>> FTexts;
};

class TKdbArrayVariable : public TKdbVariable {
public:
  // Makes the storage unless Flags has the reference bit.  Descriptor must
  // pass CheckArrayDescriptor for LanguageType (EcvPreconditionFailed).
  TKdbArrayVariable(std::string_view Name, const TKdbArrayDescriptor& Descriptor, uint8_t Flags, uint16_t Module,
                    uint16_t LanguageType);
  // The record written by SaveToStream; null, with the RAM file's status
  // set, when it is damaged or its descriptor is not one of its type.
  static std::unique_ptr<TKdbArrayVariable> CreateFromStream(TRamFile& F, uint8_t Flags);

  uint16_t Kind() const override { return KdbVarKindArray; }
  // The base record, then the 52-byte descriptor.
  void SaveToStream(TRamFile& F) const override;
  // Takes Other's storage when Other is an array.
  void ShareValue(TKdbVariable& Other) override;
  void Clear() override;

  // The descriptor of the storage (the declared one while unbound).
  const TKdbArrayDescriptor& Descriptor() const;
  // Null for a reference array not yet bound.
  TKdbArrayValue* Value() const { return FValue.get(); }

  // 0, or -KdbErrorValueNotAllowed when an index is negative or above its
  // bound.
  int32_t CheckIndexes(const TKdbArrayIndexes& Indexes) const;
  // The element's position in row-major order; 0 or -KdbErrorValueNotAllowed.
  int32_t LinearIndex(const TKdbArrayIndexes& Indexes, int32_t& Index) const;
  // The element's bytes: 0 and Address, or -KdbErrorValueNotAllowed outside
  // the bounds; a bit set and a String array have no element address
  // (-KdbErrorValueNotAllowed).
  int32_t ElementAddress(const TKdbArrayIndexes& Indexes, uint8_t*& Address) const;
  // 0 or -KdbErrorValueNotAllowed.  A bit set gives the Integer 1 or 0, an
  // object type the object value of the stored handle.
  int32_t GetElement(const TKdbArrayIndexes& Indexes, TKdbVariant& Value) const;
  // 0, -KdbErrorTypeMismatch for a value whose type the element cannot take,
  // -KdbErrorValueNotAllowed outside the bounds.  See the rules at
  // SetElementAt.
  int32_t SetElement(const TKdbArrayIndexes& Indexes, const TKdbVariant& Value);
  // The same by linear index.
  int32_t GetElementAt(int32_t Index, TKdbVariant& Value) const;
  // The value's type must equal the element type, or be Integer for a Real or
  // bit element, Real for an Integer element, or both be object types.
  // Numbers are converted by CastValue (a Real into an Integer element to the
  // nearest integer, ties to even; -KdbErrorOutOfRange beyond 64 bits), a
  // String element keeps the first 255 characters, a bit is set for a value
  // other than 0.
  int32_t SetElementAt(int32_t Index, const TKdbVariant& Value);

  int32_t GetItemCount() const;
  // The upper bound of dimension 1 to 10; 0 outside.
  int32_t GetBound(int32_t Dimension) const;
  // A positive status as TKdbArrayValue::Resize; KdbErrorArrayExpected for
  // an unbound reference.
  int32_t Resize(const TKdbArrayBounds& Bounds);
  // Sorts the texts of elements 0 to LastIndex without regard to case, an
  // empty element as the empty text; 0.
  int32_t SortStrings(TKdbSorter& Sorter, int32_t LastIndex);
  // Adds every element above 0 of an Integer (low 32 bits) or Real
  // (rounded) array, or the number of every set bit from 1 up.
  void ToBookmarkList(TKdbBookmarkList& List) const;
  // Fills the elements from 0 with the list's entries above 0; a bit set
  // sets those bits.  An Integer or Real array too small for the list is
  // first resized to the list's count in its first dimension.
  void FromBookmarkList(const TKdbBookmarkList& List);

private:
  TKdbArrayDescriptor FDescriptor;
  std::shared_ptr<TKdbArrayValue> FValue;
};
