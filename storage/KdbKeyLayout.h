// Compiled key layouts: an index definition decoded once into the place,
// size, type and flags of each field of its keys, so that measuring and
// comparing keys reads no definition bytes and allocates nothing.
//
// A layout holds what the relation's key order (TKdbRelation::CompareKeys)
// reads of the definition and of the relation: the table level, whether a
// field's column has a null byte, the field's size and type and its
// descending flag.  It is made when an index opens (the B-tree's compare,
// RelationKeyCompare) and must be made again when the definition or the
// relation's columns change; TKdbRelation::KeyLayoutOf does so for the
// callers that hold only a definition.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/KdbServices.h"
#include "storage/KdbBTree.h"
#include "storage/KdbIndexDef.h"

class TKdbRelation;

// The characters of a String key field of Data bytes: after a length
// byte, or with Long an int16 length; never beyond the field.
std::string_view KeyFieldText(const uint8_t* Field, int32_t Data, bool Long);
// The UTF-16 units a WideString key field of Data bytes holds.
int32_t KeyFieldWideCount(const uint8_t* Field, int32_t Data);

// The order (-1, 0, 1) of two short String texts under the built-in
// collation (no language driver), flags 0, where it needs no folding:
// texts that agree up to their first differing byte decide by it when
// neither byte needs the collation's folding (a letter's case aside).
// False where the collation itself must decide.
inline bool PlainShortTextOrder(const uint8_t* A, size_t LengthA, const uint8_t* B, size_t LengthB, int32_t& Result) {
  const size_t common = std::min(LengthA, LengthB);
  size_t i = 0;
  // The first eight bytes in one step: texts of one index mostly differ
  // within them.
  if (std::endian::native == std::endian::little && common >= 8) {
    uint64_t a, b;
    std::memcpy(&a, A, 8);
    std::memcpy(&b, B, 8);
    i = a != b ? size_t(std::countr_zero(a ^ b)) / 8 : 8;
  }
  while (i < common && A[i] == B[i]) ++i;
  if (i == common) {
    Result = LengthA < LengthB ? -1 : LengthB < LengthA ? 1 : 0;
    return true;
  }
  const uint8_t a = A[i], b = B[i];
  if (a >= 127 || b >= 127 || a == '^' || b == '^') return false;
  const uint8_t upperA = a >= 'a' && a <= 'z' ? uint8_t(a - 32) : a;
  const uint8_t upperB = b >= 'a' && b <= 'z' ? uint8_t(b - 32) : b;
  if (upperA == upperB) return false;
  Result = upperA < upperB ? -1 : 1;
  return true;
}

// One field of a key, as the comparison reads it.
struct TKdbKeyField {
  int32_t Offset = 0;
  int32_t Size = 0;
  // Size less the null byte.
  int32_t Data = 0;
  int32_t Type = 0;
  bool NullByte = false;
  bool Descending = false;
  // Data has room for a value of Type at the level; else the values count
  // as equal.
  bool Comparable = false;
  // A String field: the int16 length form, and the bytes its text may use.
  bool LongString = false;
  int32_t StringRoom = 0;
};

// The field at Offset of Size bytes holding Type at Level.
TKdbKeyField MakeKeyField(int32_t Offset, int32_t Size, int32_t Type, bool NullByte, bool Descending, int16_t Level);
// -1, 0 or 1: the order of one field's values A and B (pointing at the
// field) at Level, texts by Services' collation ignoring case.
int32_t CompareKeyFieldValues(const TKdbKeyField& Field, int16_t Level, const TKdbServices& Services,
                              const uint8_t* A, const uint8_t* B);

// True when one field's values A and B (pointing at the field) are equal
// as an exact search takes them (TKdbRelation::KeyValuesEqual): texts under
// Services' collation flags without case, with a null byte alike; other
// values byte for byte.
bool SameKeyFieldValues(const TKdbKeyField& Field, int16_t Level, const TKdbServices& Services, const uint8_t* A,
                        const uint8_t* B);

class TKdbKeyLayout {
public:
  // No fields: every key sorts by its record number only.
  TKdbKeyLayout() = default;
  // Definition as Relation reads its keys now.
  TKdbKeyLayout(const TKdbRelation& Relation, const TKdbIndexDef& Definition);

  int32_t KeyLength() const { return FKeyLength; }
  const std::vector<TKdbKeyField>& Fields() const { return FFields; }
  // True when key A sorts before key B (both of KeyLength bytes); equal
  // field values clear Distinct and leave the order to the record numbers.
  // Inline for the commonest keys: a B-tree search compares a key with
  // every key of the pages it passes.
  bool Less(const uint8_t* A, const uint8_t* B, bool& Distinct) const {
    switch (FShape) {
      case TShape::SingleInt32:
        return TInt32Order(*this)(A, B, Distinct);
      case TShape::SingleShortText:
        return TShortTextOrder(*this)(A, B, Distinct);
      default:
        return LessFields(A, B, Distinct);
    }
  }

  // True when keys A and B hold the same field values (SameKeyFieldValues
  // for each field).
  bool SameValues(const uint8_t* A, const uint8_t* B) const;

  // Calls Use with the order of Less as a callable (A, B, Distinct) -> bool
  // for this layout's shape, chosen once: a search compares many keys, and
  // the callable holds what it reads of the layout as values of its own.
  template <class TUse>
  decltype(auto) WithOrder(TUse&& Use) const {
    switch (FShape) {
      case TShape::SingleInt32:
        return Use(TInt32Order(*this));
      case TShape::SingleShortText:
        return Use(TShortTextOrder(*this));
      default:
        return Use(
            [this](const uint8_t* A, const uint8_t* B, bool& Distinct) { return LessFields(A, B, Distinct); });
    }
  }

private:
  // Keys of one ascending field that need no general field switch: four-byte
  // whole numbers (ids, dates, links) or a short String (names, codes).
  enum class TShape : uint8_t { General, SingleInt32, SingleShortText };

  static int32_t Int32At(const uint8_t* At) {
    return int32_t(uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24);
  }
  static bool ByRecord(const uint8_t* A, const uint8_t* B, bool& Distinct) {
    Distinct = false;
    return Int32At(A) < Int32At(B);
  }

  // What the order of the single field reads of the layout, copied: a store
  // into Distinct or a call out cannot make a search read it again.
  struct TFieldOrder {
    explicit TFieldOrder(const TKdbKeyLayout& Layout)
        : Offset(Layout.FOffset),
          Last(Layout.FLast),
          NullFirst(Layout.FNullByte && Layout.FLevel >= 4),
          NullAfter(Layout.FNullByte && Layout.FLevel < 4) {}
    // At level 4 and up a null (a null byte 0) decides before the value:
    // true with Before set when either of the keys A and B holds one.
    bool NullDecides(const uint8_t* A, const uint8_t* B, bool& Before, bool& Distinct) const {
      if (!NullFirst || (A[Last] != 0 && B[Last] != 0)) return false;
      Before = A[Last] != B[Last] ? A[Last] < B[Last] : ByRecord(A, B, Distinct);
      return true;
    }
    // Equal values: below level 4 the null bytes, then the record numbers.
    bool LessByRecord(const uint8_t* A, const uint8_t* B, bool& Distinct) const {
      if (NullAfter && A[Last] != B[Last]) return A[Last] < B[Last];
      return ByRecord(A, B, Distinct);
    }
    int32_t Offset, Last;
    bool NullFirst, NullAfter;
  };
  struct TInt32Order : TFieldOrder {
    explicit TInt32Order(const TKdbKeyLayout& Layout) : TFieldOrder(Layout) {}
    [[gnu::always_inline]] bool operator()(const uint8_t* A, const uint8_t* B, bool& Distinct) const {
      bool before = false;
      if (NullDecides(A, B, before, Distinct)) return before;
      const int32_t x = Int32At(A + Offset), y = Int32At(B + Offset);
      if (x != y) return x < y;
      return LessByRecord(A, B, Distinct);
    }
  };
  // CompareFieldValues' steps for a short String at level 2 and up.
  struct TShortTextOrder : TFieldOrder {
    explicit TShortTextOrder(const TKdbKeyLayout& Layout)
        : TFieldOrder(Layout),
          Owner(&Layout),
          Room(Layout.FStringRoom - 1),
          Plain(!Layout.FServices->HasLanguageDriver()) {}
    [[gnu::always_inline]] bool operator()(const uint8_t* A, const uint8_t* B, bool& Distinct) const {
      bool before = false;
      if (NullDecides(A, B, before, Distinct)) return before;
      int32_t result = 0;
      if (!PlainTextOrder(A + Offset, B + Offset, result)) result = Owner->CollatedTextOrder(A + Offset, B + Offset);
      if (result != 0) return result < 0;
      return LessByRecord(A, B, Distinct);
    }
    // The order of the short String fields A and B where PlainShortTextOrder
    // gives it; false where the collation must decide.
    bool PlainTextOrder(const uint8_t* A, const uint8_t* B, int32_t& Result) const {
      if (!Plain) return false;
      const int32_t lengthA = std::max(0, std::min<int32_t>(A[0], Room));
      const int32_t lengthB = std::max(0, std::min<int32_t>(B[0], Room));
      return PlainShortTextOrder(A + 1, size_t(lengthA), B + 1, size_t(lengthB), Result);
    }
    const TKdbKeyLayout* Owner;
    int32_t Room;
    bool Plain;
  };
  int32_t CollatedTextOrder(const uint8_t* A, const uint8_t* B) const;
  bool LessFields(const uint8_t* A, const uint8_t* B, bool& Distinct) const;

  const TKdbServices* FServices = nullptr;
  int16_t FLevel = 0;
  int32_t FKeyLength = KdbKeyRecNoSize;
  std::vector<TKdbKeyField> FFields;
  TShape FShape = TShape::General;
  // The single field of the shapes: its offset and its null byte's in the
  // key (with whether it has one), the room of its text.
  int32_t FOffset = 0;
  int32_t FLast = 0;
  bool FNullByte = false;
  int32_t FStringRoom = 0;
};

// The bytes of Definition that a layout depends on: entry 0 of an
// expression, else the entries before the end and the end's column word.
int32_t IndexDefLayoutBytes(const TKdbIndexDef& Definition);

// The order of Relation's keys of an index, as a TKdbKeyCompare whose
// context is the TKdbIndexDef of the index; whole keys of the definition's
// key length.  Each copy decodes the definition it is handed once and
// keeps the layout while it gets the same one (an open index keeps its
// definition).  A B-tree finds it in its compare and calls the layout
// directly.
class TKdbRelationKeyOrder {
public:
  explicit TKdbRelationKeyOrder(TKdbRelation& Relation) : FRelation(&Relation) {}
  // The layout of Definition, decoded when it is not the one decoded last.
  const TKdbKeyLayout& LayoutOf(const TKdbIndexDef& Definition);
  bool operator()(const void* A, const void* B, uint8_t& Distinct, void* Context);

private:
  TKdbRelation* FRelation;
  TKdbKeyLayout FLayout;
  const TKdbIndexDef* FDecoded = nullptr;
};

// A TKdbRelationKeyOrder of Relation.
TKdbKeyCompare RelationKeyCompare(TKdbRelation& Relation);
// The same as a compare of the engine sorter (KdbSorter.h): Data is the
// relation, Context the TKdbIndexDef; records are whole keys.
bool SortCompareRelationKeys(void* Data, const void* First, const void* Second, bool& Flag, void* Context);
