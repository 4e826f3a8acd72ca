/*
 * Orders and matches index keys in their raw byte form, with the record number in front and the
 * fields after it. A TKdbKeyLayout turns an index definition into field offsets, sizes and flags,
 * and notes whether the key is a single ascending field simple enough for the header's inline
 * comparers. Other keys go through LessFields, which asks CompareFieldValues field by field and
 * falls back on the record number. Matching is a separate path, with its own collation flags and
 * byte comparison for values that are not text. The B-tree and the sorter come in through the
 * adapters at the end, which find the layout for a definition and call Less.
 */
#include "storage/KdbKeyLayout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/Guids.h"
#include "foundation/KdbServices.h"
#include "foundation/Memory.h"
#include "storage/KdbRelation.h"

namespace {

// Brings a collation result of whatever size down to -1, 0 or 1, so that LessFields can negate it
// without overflow.
int32_t Sign(int64_t X) { return X < 0 ? -1 : X > 0 ? 1 : 0; }

// Compares instead of subtracting, so extreme integers cannot overflow. A NaN is neither less nor
// greater and so counts as equal to every number.
template <class T>
int32_t Order(T A, T B) {
  return A < B ? -1 : B < A ? 1 : 0;
}

// Little-endian reads inlined into the comparison.
template <class T>
T Read(const uint8_t* At) {
  using TUnsigned = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>, int64_t, T>>;
  TUnsigned bits = 0;
  // Building the value byte by byte works at any alignment, and key fields can start at odd
  // offsets: the bytes 34 12 (hex) read as 0x1234.
  for (size_t i = 0; i < sizeof(T); ++i) bits |= TUnsigned(At[i]) << (8 * i);
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

// The units of a WideString field, into a buffer kept for the thread so
// that comparing allocates only while the longest text grows.
const char16_t* WideUnits(const uint8_t* Field, int32_t Count, std::u16string& Buffer) {
  // The buffer never shrinks, so units past Count may be left from an earlier text; callers must
  // pass the count along with the pointer.
  if (Buffer.size() < size_t(Count)) Buffer.resize(size_t(Count));
  for (int32_t i = 0; i < Count; ++i) Buffer[size_t(i)] = char16_t(Read<uint16_t>(Field + 2 + 2 * i));
  return Buffer.data();
}

}  // namespace

namespace {

// The body of KeyFieldText, inlined into the key order.
inline std::string_view FieldText(const uint8_t* Field, int32_t Data, bool Long) {
  if (Long) {
    // The stored length is cut to the room after the two length bytes, so a damaged length cannot
    // run into the next field.
    const int32_t length = std::min<int32_t>(Read<uint16_t>(Field), Data - 2);
    return {reinterpret_cast<const char*>(Field + 2), size_t(std::max(length, 0))};
  }
  // With Data 21 a length byte of 200 gives 20 characters; with Data 0 the limit is -1 and the
  // text is empty.
  const int32_t length = std::min<int32_t>(Field[0], Data - 1);
  return {reinterpret_cast<const char*>(Field + 1), size_t(std::max(length, 0))};
}

}  // namespace

std::string_view KeyFieldText(const uint8_t* Field, int32_t Data, bool Long) { return FieldText(Field, Data, Long); }

int32_t KeyFieldWideCount(const uint8_t* Field, int32_t Data) {
  // The count word is cut to the whole units that fit: with Data 11 a count of 9 becomes (11 - 2)
  // / 2 = 4. The outer max turns the negative room of a very small field into 0.
  return std::max(0, std::min<int32_t>(Read<uint16_t>(Field), (Data - 2) / 2));
}

TKdbKeyField MakeKeyField(int32_t Offset, int32_t Size, int32_t Type, bool NullByte, bool Descending, int16_t Level) {
  TKdbKeyField field;
  field.Offset = Offset;
  field.Size = Size;
  field.Type = Type;
  field.NullByte = NullByte;
  field.Descending = Descending;
  field.Data = Size - (NullByte ? 1 : 0);
  field.Comparable = Size > 0 && field.Data >= KeyFieldValueSize(Type, Level);
  // One length byte can describe at most 255 characters, 256 bytes with the byte itself, so only
  // larger fields take the two-byte length, and only from level 4.
  field.LongString = Level >= 4 && field.Data > 256;
  field.StringRoom = Level < 4 ? std::min(field.Data, 256) : field.Data;
  return field;
}

namespace {

// The order of two short String values under the built-in collation (no
// language driver, flags 0 where PlainShortTextOrder decides), else the
// collation's.
int32_t CompareShortTexts(const TKdbServices& Services, std::string_view A, std::string_view B) {
  int32_t result = 0;
  // The plain test fills result only when it returns true; otherwise the collation decides from
  // the start of both texts.
  if (!Services.HasLanguageDriver() &&
      PlainShortTextOrder(reinterpret_cast<const uint8_t*>(A.data()), A.size(),
                          reinterpret_cast<const uint8_t*>(B.data()), B.size(), result))
    return result;
  return Sign(Services.CollateShort(A, B, 0));
}

// The body of CompareKeyFieldValues, inlined into the key order.
inline int32_t CompareFieldValues(const TKdbKeyField& Field, int16_t Level, const TKdbServices& Services,
                                  const uint8_t* A, const uint8_t* B) {
  // Such a field has no last byte to look at, so it counts as equal.
  if (Field.Size <= 0) return 0;
  const int32_t last = Field.Size - 1;
  // The null byte is the field's last. From level 4 a 0 there settles the order before the value
  // is read: 0 against 1 gives -1, and two nulls give 0 whatever their value bytes hold.
  if (Level >= 4 && Field.NullByte && (A[last] == 0 || B[last] == 0)) return Sign(int32_t(A[last]) - B[last]);
  int32_t result = 0;
  if (Field.Comparable) {
    switch (Field.Type) {
      case ctChar:
      case ctByte:
      case ctBoolean:
      case ctEnum:
        result = Order(A[0], B[0]);
        break;
      case ctString: {
        const std::string_view a = FieldText(A, Field.StringRoom, Field.LongString);
        const std::string_view b = FieldText(B, Field.StringRoom, Field.LongString);
        if (Level < 2)
          result = Sign(CollateCompareOemShort(a, b));
        else if (Field.LongString)
          result = Sign(Services.CollateBuf(a.data(), b.data(), 0, int32_t(b.size()), int32_t(a.size())));
        else
          result = CompareShortTexts(Services, a, b);
        break;
      }
      case ctWideString: {
        // Both texts must stay readable during the one collation call, so each side needs a buffer
        // of its own.
        thread_local std::u16string bufferA, bufferB;
        const int32_t countA = KeyFieldWideCount(A, Field.Data);
        const int32_t countB = KeyFieldWideCount(B, Field.Data);
        result = Sign(Services.CollateBufW(WideUnits(A, countA, bufferA), WideUnits(B, countB, bufferB), 0, countB,
                                           countA));
        break;
      }
      case ctSmallInt:
        result = Order(Read<int16_t>(A), Read<int16_t>(B));
        break;
      case ctFloat:
        // Below level 2 the field holds a six-byte real, from level 2 an eight-byte double.
        result = Level >= 2 ? Order(Read<double>(A), Read<double>(B))
                            : Order(TcvMemory::ReadReal48(A, 0), TcvMemory::ReadReal48(B, 0));
        break;
      case ctTime:
        result = Field.Data >= 8   ? Order(Read<int64_t>(A), Read<int64_t>(B))
                 : Field.Data >= 4 ? Order(Read<int32_t>(A), Read<int32_t>(B))
                                   : Order(Read<int16_t>(A), Read<int16_t>(B));
        break;
      case ctDate:
      case ctRecordId:
      case ctLink:
      case ctLongInt:
      case ctLinkOrder:
        result = Order(Read<int32_t>(A), Read<int32_t>(B));
        break;
      case ctTimeStamp:
        result = Order(Read<int32_t>(A), Read<int32_t>(B));
        // The second word only breaks ties. One eight-byte little-endian read would give it more
        // weight than the first.
        if (result == 0) result = Order(Read<int32_t>(A + 4), Read<int32_t>(B + 4));
        break;
      case ctHugeInt:
        result = Order(Read<int64_t>(A), Read<int64_t>(B));
        break;
      case ctGuid:
        result = CompareGuids(TcvMemory::ReadGuid(A, 0), TcvMemory::ReadGuid(B, 0));
        break;
      // Types without a case compare as equal, leaving the order to the null bytes, the later
      // fields and the record number.
      default:
        break;
    }
  }
  // Below level 4 the null byte comes after the value and counts only when the values tie.
  if (result == 0 && Level < 4 && Field.NullByte) result = Sign(int32_t(A[last]) - B[last]);
  return result;
}

}  // namespace

// Ignores Field.Offset and Field.Descending: the pointers must already be at the field, and the
// caller turns the result round, as LessFields does.
int32_t CompareKeyFieldValues(const TKdbKeyField& Field, int16_t Level, const TKdbServices& Services,
                              const uint8_t* A, const uint8_t* B) {
  return CompareFieldValues(Field, Level, Services, A, B);
}

bool SameKeyFieldValues(const TKdbKeyField& Field, int16_t Level, const TKdbServices& Services, const uint8_t* A,
                        const uint8_t* B) {
  // The ordering functions pass flags 0 while matching uses the services' own flags less case, so
  // the two need not agree on which texts are equal.
  const TKdbCollateFlags flags = Services.CollateFlags() & ~cfCaseSensitive;
  if (Field.Type == ctString && Field.Data >= 2) {
    const std::string_view a = FieldText(A, Field.StringRoom, Field.LongString);
    const std::string_view b = FieldText(B, Field.StringRoom, Field.LongString);
    const int32_t order =
        Level < 2          ? CollateCompareOemShort(a, b)
        : Field.LongString ? Services.CollateBuf(a.data(), b.data(), flags, int32_t(b.size()), int32_t(a.size()))
                           : Services.CollateShort(a, b, flags);
    return order == 0 && (!Field.NullByte || A[Field.Size - 1] == B[Field.Size - 1]);
  }
  if (Field.Type == ctWideString && Field.Data >= 2) {
    thread_local std::u16string bufferA, bufferB;
    const int32_t countA = KeyFieldWideCount(A, Field.Data);
    const int32_t countB = KeyFieldWideCount(B, Field.Data);
    return Services.CollateBufW(WideUnits(A, countA, bufferA), WideUnits(B, countB, bufferB), flags, countB, countA) ==
               0 &&
           (!Field.NullByte || A[Field.Size - 1] == B[Field.Size - 1]);
  }
  // Bytes are stricter than the order: the doubles 0.0 and -0.0 tie in CompareFieldValues but do
  // not match here. A negative size becomes 0, since as a size_t it would be huge.
  return std::memcmp(A, B, size_t(std::max(Field.Size, 0))) == 0;
}

// ---------------------------------------------------------------------------
// Layouts

TKdbKeyLayout::TKdbKeyLayout(const TKdbRelation& Relation, const TKdbIndexDef& Definition)
    : FServices(&Relation.Services()), FLevel(Relation.GetTableLevel()), FKeyLength(GetKeyLength(Definition)) {
  if (IsExpressionIndexDef(Definition)) {
    const TKdbIndexField field = IndexDefField(Definition, 0);
    FFields.push_back(MakeKeyField(KdbKeyRecNoSize, std::min(field.Size, KdbExpressionKeyData), field.Type, false,
                                   false, FLevel));
    // FShape stays General, so expression keys are compared by LessFields.
    return;
  }
  const int32_t count = IndexDefFieldCount(Definition);
  FFields.reserve(size_t(count));
  int32_t offset = KdbKeyRecNoSize;
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(Definition, i);
    const int32_t column = field.Column();
    // The range test must come before HasNullIndicator, so that it is asked only about columns the
    // relation has.
    const bool nullByte = field.Type != ctLinkOrder && column >= 1 && column <= Relation.GetColumnCount() &&
                          Relation.HasNullIndicator(column);
    FFields.push_back(MakeKeyField(offset, field.Size, field.Type, nullByte, field.IsDescending(), FLevel));
    // The size includes the null byte, so a four-byte number with one moves the next field on by
    // 5.
    offset += field.Size;
  }
  if (FFields.size() != 1) return;
  const TKdbKeyField& only = FFields[0];
  // The inline comparers neither reverse a result nor check that the value fits, so these fields
  // stay with LessFields.
  if (!only.Comparable || only.Descending) return;
  const bool int32 = only.Type == ctDate || only.Type == ctRecordId || only.Type == ctLink ||
                     only.Type == ctLongInt || only.Type == ctLinkOrder;
  // Long texts and levels below 2 use other collation calls than the short text comparer makes.
  const bool shortText = only.Type == ctString && !only.LongString && FLevel >= 2;
  if (!int32 && !shortText) return;
  FShape = int32 ? TShape::SingleInt32 : TShape::SingleShortText;
  FOffset = only.Offset;
  // For a field of 5 bytes the null byte is at Offset + 4. Without a null byte this is the value's
  // own last byte, so FLast means something only together with FNullByte.
  FLast = only.Offset + only.Size - 1;
  FNullByte = only.NullByte;
  FStringRoom = only.StringRoom;
}

int32_t TKdbKeyLayout::CollatedTextOrder(const uint8_t* A, const uint8_t* B) const {
  return CompareShortTexts(*FServices, FieldText(A, FStringRoom, false), FieldText(B, FStringRoom, false));
}

bool TKdbKeyLayout::LessFields(const uint8_t* A, const uint8_t* B, bool& Distinct) const {
  for (const TKdbKeyField& field : FFields) {
    int32_t result = CompareFieldValues(field, FLevel, *FServices, A + field.Offset, B + field.Offset);
    // Reversing the whole result also moves nulls, which come first in an ascending field from
    // level 4, to the end.
    if (field.Descending) result = -result;
    if (result != 0) return result < 0;
  }
  // Distinct is only ever cleared, so the caller must set it before comparing.
  Distinct = false;
  // Record numbers ascend even under descending fields: of two keys with equal values, record 3
  // comes before record 9.
  return Read<int32_t>(A) < Read<int32_t>(B);
}

// The record number is left out, so keys of different records can match.
bool TKdbKeyLayout::SameValues(const uint8_t* A, const uint8_t* B) const {
  for (const TKdbKeyField& field : FFields)
    if (!SameKeyFieldValues(field, FLevel, *FServices, A + field.Offset, B + field.Offset)) return false;
  return true;
}

int32_t IndexDefLayoutBytes(const TKdbIndexDef& Definition) {
  if (IsExpressionIndexDef(Definition)) return KdbKeyPartSize;
  const int32_t count = IndexDefFieldCount(Definition);
  // A definition with fewer than KdbIndexDefEntries fields also counts the two-byte column word of
  // its end entry; a full one has no end entry to count.
  return count < KdbIndexDefEntries ? count * KdbKeyPartSize + 2 : count * KdbKeyPartSize;
}

// ---------------------------------------------------------------------------
// The key order as the B-tree and the sorter take it

const TKdbKeyLayout& TKdbRelationKeyOrder::LayoutOf(const TKdbIndexDef& Definition) {
  // Only the address is compared, so a definition must keep its contents while this object uses
  // it. The returned reference shows another layout once a different definition is asked for.
  if (&Definition != FDecoded) {
    FLayout = TKdbKeyLayout(*FRelation, Definition);
    // Set after the layout is built, so if decoding throws, the old address still goes with the
    // old layout.
    FDecoded = &Definition;
  }
  return FLayout;
}

bool TKdbRelationKeyOrder::operator()(const void* A, const void* B, uint8_t& Distinct, void* Context) {
  bool distinct = Distinct != 0;
  const bool before = LayoutOf(*static_cast<const TKdbIndexDef*>(Context))
                          .Less(static_cast<const uint8_t*>(A), static_cast<const uint8_t*>(B), distinct);
  // Written back only when cleared, so a nonzero flag from the caller keeps its exact value.
  if (!distinct) Distinct = 0;
  return before;
}

// The comparer starts without a layout and decodes on its first call. It holds a pointer to
// Relation, which must outlive it.
TKdbKeyCompare RelationKeyCompare(TKdbRelation& Relation) { return TKdbRelationKeyOrder(Relation); }

bool SortCompareRelationKeys(void* Data, const void* First, const void* Second, bool& Flag, void* Context) {
  auto& relation = *static_cast<TKdbRelation*>(Data);
  // This function keeps nothing between calls, so it asks the relation for the layout at each
  // comparison.
  const TKdbKeyLayout& layout = relation.KeyLayoutOf(*static_cast<const TKdbIndexDef*>(Context));
  return layout.Less(static_cast<const uint8_t*>(First), static_cast<const uint8_t*>(Second), Flag);
}
