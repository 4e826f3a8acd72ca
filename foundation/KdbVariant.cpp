/*
 * Implements a tagged value with its setters, copying, conversions and index-key form, and a
 * growable stack of such values. VType decides which payload field counts; setters release the old
 * content, then store tag and payload. Strings and blobs share the Text member, so a blob packs
 * two bytes into each UTF-16 unit and keeps its byte count apart. An integer list is the one
 * payload that its member does not release, so reset, move and destruction handle it explicitly.
 */
#include "foundation/KdbVariant.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/KdbDateText.h"
#include "foundation/Memory.h"
#include "foundation/NumberText.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"

namespace {

// Releases the content and zeroes every payload field.  Most values hold
// neither text nor object, so those are only touched when they hold one.
void ResetVariant(TKdbVariant& V) {
  // Has to come before the tag is changed, because only the tag tells that there is a list to
  // release.
  if (V.VType == KdbVtIntList) IntListClear(V.VIntList);
  if (!V.Text.empty()) V.Text.clear();
  if (V.Disp) V.Disp.reset();
  V.VType = KdbVtEmpty;
  V.VInteger = 0;
  V.VReal = 0.0;
  V.VTicks = 0;
  V.VDayNo = 0;
  V.VTimeStamp = TKdbTimeStamp{};
  V.VObject = 0;
  V.VIntList = TKdbIntList{};
  V.VBlobSize = 0;
}

// Releases the content; with IsNull the value becomes null and the result
// is false, else the caller stores its value.
bool BeginValue(TKdbVariant& V, bool IsNull) {
  ResetVariant(V);
  if (IsNull) V.VType = KdbVtNull;
  return !IsNull;
}

// Releases the content unless the value already has Tag.
void ClearUnlessTag(TKdbVariant& V, TKdbValueType Tag) {
  // With the same tag the old payload stays, which is enough because the callers overwrite the one
  // field that the tag reads.
  if (V.VType != Tag) ResetVariant(V);
  V.VType = Tag;
}

// Size bytes as UTF-16 units, two to a unit, the lower byte first.
std::u16string BytesToUnits(const void* Data, int64_t Size) {
  // A null pointer is accepted only together with size 0.
  CheckPrecondition(Size >= 0 && (Data != nullptr || Size == 0), "KdbVarSetBlob: invalid blob");
  const auto* bytes = static_cast<const uint8_t*>(Data);
  std::u16string units(static_cast<size_t>((Size + 1) / 2), u'\0');
  // Bytes 41 42 43 (hex) become the units 4241 and 0043: the size 3 rounds up to two units, and
  // the upper half of the last one stays zero.
  for (int64_t i = 0; i < Size; ++i) units[i / 2] |= static_cast<char16_t>(bytes[i] << (8 * (i % 2)));
  return units;
}

// The blob's bytes; a byte count beyond the units held gives the bytes held.
std::string BlobBytes(const TKdbVariant& V) {
  // With 2 units held, a count of 10 gives 4 bytes and a negative count gives none.
  auto size = static_cast<size_t>(std::clamp<int64_t>(V.VBlobSize, 0, 2 * static_cast<int64_t>(V.Text.size())));
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(V.Text[i / 2] >> (8 * (i % 2)));
  return bytes;
}

// Blobs reuse the text of a string or blob; other values are cleared.
void BecomeBlob(TKdbVariant& V, std::u16string Units, int64_t Size) {
  if (V.VType != KdbVtString && V.VType != KdbVtBlob) ResetVariant(V);
  V.Text = std::move(Units);
  V.VType = KdbVtBlob;
  V.VBlobSize = Size;
}

TKdbDate VariantDate(const TKdbVariant& V) {
  // Day numbers beyond 32 bits are outside the calendar too.
  constexpr int64_t low = std::numeric_limits<TKdbDayNumber>::min();
  constexpr int64_t high = std::numeric_limits<TKdbDayNumber>::max();
  // A plain cast would wrap: day 2^32 would turn into day 0 and look like a real date. Clamped, it
  // becomes the highest day number and stays outside the calendar.
  return DayNoToKdbDate(static_cast<TKdbDayNumber>(std::clamp(V.VDayNo, low, high)));
}

}  // namespace

// The text and the OLE object go with their members; only a list is
// released by hand.
TKdbVariant::~TKdbVariant() {
  if (VType == KdbVtIntList) IntListClear(VIntList);
}

TKdbVariant::TKdbVariant(TKdbVariant&& Other) noexcept { *this = std::move(Other); }

TKdbVariant& TKdbVariant::operator=(TKdbVariant&& Other) noexcept {
  // Without this, moving a value onto itself would reset it and lose its content.
  if (this == &Other) return *this;
  ResetVariant(*this);
  Text = std::move(Other.Text);
  Disp = std::move(Other.Disp);
  VType = Other.VType;
  VInteger = Other.VInteger;
  VReal = Other.VReal;
  VTicks = Other.VTicks;
  VDayNo = Other.VDayNo;
  VTimeStamp = Other.VTimeStamp;
  VObject = Other.VObject;
  VIntList = Other.VIntList;
  VBlobSize = Other.VBlobSize;
  // The list now belongs to this value.
  Other.VIntList = TKdbIntList{};
  ResetVariant(Other);
  return *this;
}

bool IsObjectTypeId(TKdbValueType Tag) {
  // Compared as an unsigned 16-bit number, so a tag with the top bit set counts as large and not
  // as negative.
  return Tag == KdbVtObject || static_cast<uint16_t>(Tag) >= KdbVtFirstClassId;
}

// Runs the same reset as clearing, which reads the old tag and text; V must therefore be a
// constructed value, not raw memory.
void KdbVarInit(TKdbVariant& V) { ResetVariant(V); }
void KdbVarClear(TKdbVariant& V) { ResetVariant(V); }
void KdbVarDone(TKdbVariant& V) { ResetVariant(V); }

void KdbVarSetInt(TKdbVariant& V, bool IsNull, int64_t Value) {
  if (!BeginValue(V, IsNull)) return;
  V.VType = KdbVtInteger;
  V.VInteger = Value;
}

void KdbVarSetReal(TKdbVariant& V, bool IsNull, double Value) {
  if (!BeginValue(V, IsNull)) return;
  V.VType = KdbVtReal;
  V.VReal = Value;
}

// Text is passed by value, so a caller may hand in V's own text: the copy exists before the reset
// empties the original.
void KdbVarSetString(TKdbVariant& V, std::u16string Text, bool IsNull) {
  if (!BeginValue(V, IsNull)) return;
  V.VType = KdbVtString;
  V.Text = std::move(Text);
}

void KdbVarSetWShortStr(TKdbVariant& V, const TKdbWShortStr& S) { KdbVarSetString(V, WShortStrToWideStr(S), false); }

void KdbVarSetTime(TKdbVariant& V, TKdbTicks Ticks) {
  ClearUnlessTag(V, KdbVtTime);
  V.VTicks = Ticks;
}

// Any 64-bit day number is stored as it is; the limit to the 32-bit range applies only when
// VariantDate converts it.
void KdbVarSetDate(TKdbVariant& V, int64_t DayNo) {
  ClearUnlessTag(V, KdbVtDate);
  V.VDayNo = DayNo;
}

void KdbVarSetDateTime(TKdbVariant& V, const TKdbTimeStamp& Stamp) {
  ClearUnlessTag(V, KdbVtDateTime);
  V.VTimeStamp = Stamp;
}

void KdbVarSetObject(TKdbVariant& V, TKdbValueType Tag, int32_t Reference, bool IsNull) {
  // Checked before the null case, so a wrong tag fails even with IsNull set.
  CheckPrecondition(IsObjectTypeId(Tag), "KdbVarSetObject: the tag is no object type");
  if (!BeginValue(V, IsNull)) return;
  V.VType = Tag;
  V.VObject = Reference;
}

void KdbVarSetOleObject(TKdbVariant& V, std::shared_ptr<IDispatch> Disp, bool IsNull) {
  if (IsNull) {
    KdbVarSetNull(V);
    return;
  }
  // A null Disp without IsNull still makes an OLE object value, not a null; KdbVarToStr has its
  // own text for it.
  ClearUnlessTag(V, KdbVtOleObject);
  V.Disp = std::move(Disp);
}

void KdbVarSetNull(TKdbVariant& V) { BeginValue(V, true); }

int64_t KdbVarSetBlob(TKdbVariant& V, const void* Data, int64_t Size, bool IsNull) {
  if (IsNull) {
    KdbVarSetNull(V);
    // The size comes back for a null too, in which case neither Data nor Size has been checked.
    return Size;
  }
  // The units are built before V changes, so Data may point into V's own text.
  BecomeBlob(V, BytesToUnits(Data, Size), Size);
  return Size;
}

void KdbVarSetBlobText(TKdbVariant& V, std::u16string_view Text, char16_t Prefix, bool IsNull,
                       int64_t ByteLength) {
  if (IsNull) {
    KdbVarSetNull(V);
    return;
  }
  // ByteLength may be less than the text holds, so a blob can end in the middle of a unit.
  CheckPrecondition(ByteLength >= 0 && ByteLength <= 2 * static_cast<int64_t>(Text.size()),
                    "KdbVarSetBlobText: byte length does not fit the text");
  std::u16string units;
  units.reserve(Text.size() + 1);
  units.push_back(Prefix);
  units.append(Text);
  // The prefix adds one unit, hence 2 bytes: the text "abc" with ByteLength 5 gives 4 units and a
  // blob of 7 bytes.
  BecomeBlob(V, std::move(units), ByteLength + 2);
}

void KdbVarCopy(TKdbVariant& Dest, const TKdbVariant& Source) {
  // The reset below would otherwise empty the source before it is read.
  if (&Dest == &Source) return;
  // A number onto a number of its own type: only the field its type reads
  // changes.
  if (Dest.VType == Source.VType && Dest.Text.empty() && !Dest.Disp) {
    if (Source.VType == KdbVtInteger) {
      Dest.VInteger = Source.VInteger;
      return;
    }
    if (Source.VType == KdbVtReal) {
      Dest.VReal = Source.VReal;
      return;
    }
  }
  ResetVariant(Dest);
  switch (Source.VType) {
    case KdbVtEmpty:
      break;
    // A number into the value just reset: what KdbVarSetInt and
    // KdbVarSetReal leave, without resetting it again.
    case KdbVtInteger:
      Dest.VType = KdbVtInteger;
      Dest.VInteger = Source.VInteger;
      break;
    case KdbVtReal:
      Dest.VType = KdbVtReal;
      Dest.VReal = Source.VReal;
      break;
    case KdbVtString:
      // Into the text's own buffer, which the reset kept.
      Dest.VType = KdbVtString;
      Dest.Text.assign(Source.Text);
      break;
    case KdbVtTime:
      KdbVarSetTime(Dest, Source.VTicks);
      break;
    case KdbVtDate:
      KdbVarSetDate(Dest, Source.VDayNo);
      break;
    case KdbVtDateTime:
      KdbVarSetDateTime(Dest, Source.VTimeStamp);
      break;
    case KdbVtOleObject:
      // Both values then share one object; the pointer is copied, not the object.
      KdbVarSetOleObject(Dest, Source.Disp, false);
      break;
    case KdbVtIntList:
      IntListAssign(Source.VIntList, Dest.VIntList);
      Dest.VType = KdbVtIntList;
      break;
    case KdbVtBlob: {
      // The copy's size is the number of bytes really held, which can be below the source's
      // VBlobSize.
      std::string bytes = BlobBytes(Source);
      KdbVarSetBlob(Dest, bytes.data(), static_cast<int64_t>(bytes.size()), false);
      break;
    }
    case KdbVtDefinition:
      Dest.VType = KdbVtDefinition;
      break;
    case KdbVtNull:
      KdbVarSetNull(Dest);
      break;
    default:
      // A tag that is no object type either leaves Dest empty, as the reset above made it.
      if (IsObjectTypeId(Source.VType)) KdbVarSetObject(Dest, Source.VType, Source.VObject, false);
      break;
  }
}

void KdbVarInitAsType(TKdbVariant& V, TKdbValueType Tag) {
  switch (Tag) {
    case KdbVtEmpty:
      KdbVarClear(V);
      break;
    case KdbVtInteger:
    // A definition also starts as the integer 0, so the tag afterwards is KdbVtInteger.
    case KdbVtDefinition:
      KdbVarSetInt(V, false, 0);
      break;
    case KdbVtReal:
      KdbVarSetReal(V, false, 0.0);
      break;
    case KdbVtString:
      KdbVarSetString(V, u"", false);
      break;
    case KdbVtTime:
      KdbVarSetTime(V, 0);
      break;
    case KdbVtDate:
      KdbVarSetDate(V, 0);
      break;
    case KdbVtDateTime:
      KdbVarSetDateTime(V, FloatToKdbTimeStamp(0.0));
      break;
    case KdbVtOleObject:
      KdbVarSetOleObject(V, nullptr, false);
      break;
    case KdbVtBlob:
      KdbVarSetBlob(V, nullptr, 0, false);
      break;
    case KdbVtNull:
      KdbVarSetNull(V);
      break;
    default:
      if (IsObjectTypeId(Tag)) KdbVarSetObject(V, Tag, 0, false);
      break;
  }
}

// Text is not parsed: everything but an integer or a real, null included, gives 0.
long double KdbVarToFloat(const TKdbVariant& V) {
  switch (V.VType) {
    case KdbVtInteger:
      return static_cast<long double>(V.VInteger);
    case KdbVtReal:
      return V.VReal;
    default:
      return 0;
  }
}

std::string KdbVarToStr(const TKdbVariant& V) {
  // Class ids form an open range that the switch could not list, so objects are handled first and
  // print their reference number.
  if (IsObjectTypeId(V.VType)) return IntToStr(V.VObject);
  switch (V.VType) {
    case KdbVtInteger:
      return IntToStr(V.VInteger);
    case KdbVtReal:
      return FloatToPlainStr(V.VReal);
    case KdbVtString:
      return WideToAnsi(V.Text);
    case KdbVtTime:
      return TicksToStr(4, V.VTicks);
    case KdbVtDate:
      return KdbDateToStr(VariantDate(V));
    case KdbVtDateTime:
      return KdbTimeStampToStr(V.VTimeStamp, 4);
    case KdbVtOleObject:
      return V.Disp ? "<OleObject>" : "<Null>";
    case KdbVtNull:
      return "<null>";
    default:
      return "";
  }
}

// A date gets the time 0. Any other kind of value throws, and Stamp keeps its old content.
void KdbVarToTimeStamp(const TKdbVariant& V, TKdbTimeStamp& Stamp) {
  switch (V.VType) {
    case KdbVtTime:
      Stamp = TicksToKdbTimeStamp(V.VTicks);
      break;
    case KdbVtDate:
      Stamp = TKdbTimeStamp{VariantDate(V), 0};
      break;
    case KdbVtDateTime:
      Stamp = V.VTimeStamp;
      break;
    default:
      throw Exception(std::string("Variant is not a date/time value"));
  }
}

// Buffer needs KdbKeyValueSize bytes. Numbers and time stamps write just the first 8 and leave the
// rest as it was. Types without a case change none of the outputs, so callers should set KeyType
// and IsNull beforehand.
void KdbVarToKeyValue(const TKdbVariant& V, int16_t& KeyType, uint8_t* Buffer, bool& IsNull) {
  switch (V.VType) {
    case KdbVtEmpty:
    case KdbVtNull:
      KeyType = V.VType;
      std::memset(Buffer, 0, KdbKeyValueSize);
      IsNull = V.VType == KdbVtNull;
      break;
    case KdbVtInteger:
      KeyType = KdbVtInteger;
      TcvMemory::WriteInt64(Buffer, 0, V.VInteger);
      IsNull = false;
      break;
    case KdbVtReal:
      KeyType = KdbVtReal;
      TcvMemory::WriteDouble(Buffer, 0, V.VReal);
      IsNull = false;
      break;
    case KdbVtDateTime:
      // The stored form of a time-stamp column.
      KeyType = KdbVtReal;
      TcvMemory::WriteInt32(Buffer, 0, V.VTimeStamp.Date);
      TcvMemory::WriteInt32(Buffer, 4, V.VTimeStamp.Time);
      IsNull = false;
      break;
    case KdbVtString: {
      KeyType = KdbVtString;
      // The string is built directly in the caller's buffer; its capacity counts 16-bit
      // characters, after two bytes are set aside.
      TKdbWShortStr key(Buffer, (KdbKeyValueSize - 2) / 2);
      WShortStrFromWideStr(key, V.Text, 255);
      IsNull = false;
      break;
    }
    default:
      break;
  }
}

bool KdbVarNegate(TKdbVariant& V) {
  switch (V.VType) {
    case KdbVtInteger:
      // Two's complement: the most negative value stays itself.
      V.VInteger = static_cast<int64_t>(0 - static_cast<uint64_t>(V.VInteger));
      return true;
    case KdbVtReal:
      V.VReal = -V.VReal;
      return true;
    // A null stays null and still counts as negated; false is left for types that have no
    // negative, and those are unchanged.
    case KdbVtNull:
      return true;
    default:
      return false;
  }
}

// The variant stack --------------------------------------------------------

TKdbVariant* TKdbVariantStack::Item(int32_t I) {
  CheckPrecondition(I >= 0 && I < FCount, "TKdbVariantStack: item index out of bounds");
  return &FItems[I];
}

// Growing resizes FItems, so pointers from Item, Top or an earlier Push should not be kept across
// this call.
TKdbVariant* TKdbVariantStack::Push() {
  if (FCount >= Capacity()) Grow(FCount + 1);
  return &FItems[FCount++];
}

TKdbVariant* TKdbVariantStack::Top() {
  CheckPrecondition(FCount > 0, "TKdbVariantStack.Top: the stack is empty");
  return &FItems[FCount - 1];
}

void TKdbVariantStack::Drop(int32_t N) {
  CheckPrecondition(N >= 0 && N <= FCount, "TKdbVariantStack.Drop: more items than the stack holds");
  // Dropped items are cleared from the top down but their slots remain, so a later Push gets an
  // empty value without a new allocation.
  for (int32_t i = 0; i < N; ++i) KdbVarClear(FItems[--FCount]);
}

void TKdbVariantStack::Grow(int32_t N) {
  if (Capacity() >= N) return;
  CheckPrecondition(FCount <= INT32_MAX - 10, "TKdbVariantStack: too many items");
  // Reserves 10 beyond the items in use to spare a resize on each Push: with 10 items and N = 11
  // the capacity becomes 20. The check above keeps FCount + 10 from overflowing.
  SetCapacity(std::max(N, FCount + 10));
}

void TKdbVariantStack::SetCapacity(int32_t N) {
  CheckPrecondition(N >= FCount, "TKdbVariantStack.SetCapacity: below the items in use");
  // The precondition ensures that shrinking cuts off only slots beyond the items in use.
  FItems.resize(N);
}
