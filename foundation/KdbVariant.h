// The engine value: one record holding a value of any type the language,
// SQL functions, calculated columns, keys and variables deal in, with a
// 16-bit type tag; and the value stack of the evaluator.
//
// A variant is released with KdbVarClear and copied with KdbVarCopy; plain
// copies are not allowed.  Each tag reads and writes only its own payload
// field; the others stay zero.  Blobs keep their bytes in Text, two to a
// UTF-16 unit (the lower byte first), and their byte count as payload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbIntList.h"
#include "foundation/WShortStr.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Automation.h"

using TKdbValueType = int16_t;

constexpr TKdbValueType KdbVtEmpty = 0;
constexpr TKdbValueType KdbVtInteger = 1;
constexpr TKdbValueType KdbVtReal = 2;
constexpr TKdbValueType KdbVtString = 3;
constexpr TKdbValueType KdbVtTime = 4;
constexpr TKdbValueType KdbVtDate = 5;
constexpr TKdbValueType KdbVtDateTime = 6;
constexpr TKdbValueType KdbVtObject = 7;
constexpr TKdbValueType KdbVtOleObject = 8;
constexpr TKdbValueType KdbVtIntList = 9;
constexpr TKdbValueType KdbVtBlob = 11;
constexpr TKdbValueType KdbVtDefinition = 254;
constexpr TKdbValueType KdbVtNull = 255;
// Tags from here on (read unsigned) are objects of that language class.
constexpr uint16_t KdbVtFirstClassId = 1000;

// The value part of an index key entry.
constexpr size_t KdbKeyValueSize = 512;

struct TKdbVariant {
  std::u16string Text;              // string, blob bytes
  std::shared_ptr<IDispatch> Disp;  // OLE object
  TKdbValueType VType = KdbVtEmpty;
  int64_t VInteger = 0;
  double VReal = 0.0;
  TKdbTicks VTicks = 0;
  int64_t VDayNo = 0;
  TKdbTimeStamp VTimeStamp;
  int32_t VObject = 0;  // object and class-id tags
  TKdbIntList VIntList;
  int64_t VBlobSize = 0;

  TKdbVariant() = default;
  // Releases what the value holds.
  ~TKdbVariant();
  TKdbVariant(const TKdbVariant&) = delete;
  TKdbVariant& operator=(const TKdbVariant&) = delete;
  // Takes Other's content over and leaves it empty.
  TKdbVariant(TKdbVariant&& Other) noexcept;
  TKdbVariant& operator=(TKdbVariant&& Other) noexcept;
};

// True for 7 and for every tag of 1000 and above read unsigned.
bool IsObjectTypeId(TKdbValueType Tag);

// Life cycle.  A constructed variant is already empty; KdbVarInit on a
// used one releases what it holds, as KdbVarClear does.
void KdbVarInit(TKdbVariant& V);
void KdbVarClear(TKdbVariant& V);
void KdbVarDone(TKdbVariant& V);
inline bool KdbVarIsEmpty(const TKdbVariant& V) { return V.VType == KdbVtEmpty; }
inline bool KdbVarIsNull(const TKdbVariant& V) { return V.VType == KdbVtNull; }

// Setters release the old content first; IsNull makes the value null.
void KdbVarSetInt(TKdbVariant& V, bool IsNull, int64_t Value);
void KdbVarSetReal(TKdbVariant& V, bool IsNull, double Value);
void KdbVarSetString(TKdbVariant& V, std::u16string Text, bool IsNull);
void KdbVarSetWShortStr(TKdbVariant& V, const TKdbWShortStr& S);
// These three overwrite the payload in place when the tag is theirs.
void KdbVarSetTime(TKdbVariant& V, TKdbTicks Ticks);
void KdbVarSetDate(TKdbVariant& V, int64_t DayNo);
void KdbVarSetDateTime(TKdbVariant& V, const TKdbTimeStamp& Stamp);
// Tag 7 or a class id (anything else is EcvPreconditionFailed).
void KdbVarSetObject(TKdbVariant& V, TKdbValueType Tag, int32_t Reference, bool IsNull);
// Keeps its own reference on Disp.
void KdbVarSetOleObject(TKdbVariant& V, std::shared_ptr<IDispatch> Disp, bool IsNull);
void KdbVarSetNull(TKdbVariant& V);
// A blob of the Size bytes at Data; returns Size.
int64_t KdbVarSetBlob(TKdbVariant& V, const void* Data, int64_t Size, bool IsNull);
// A blob of the unit Prefix followed by Text, ByteLength + 2 bytes long;
// ByteLength (the byte length of Text) may not exceed 2 * its units.
void KdbVarSetBlobText(TKdbVariant& V, std::u16string_view Text, char16_t Prefix, bool IsNull,
                       int64_t ByteLength);

// A deep copy of Source (objects are referenced, not copied); unknown
// tags give an empty Dest.
void KdbVarCopy(TKdbVariant& Dest, const TKdbVariant& Source);
// The zero value of Tag; 9 and unknown tags leave V unchanged.
void KdbVarInitAsType(TKdbVariant& V, TKdbValueType Tag);

// Integers and reals; every other tag 0.
long double KdbVarToFloat(const TKdbVariant& V);
// The value as single-byte text; types without a text give "".  A time,
// date or date-time outside the calendar raises EConvertError.
std::string KdbVarToStr(const TKdbVariant& V);
// Times (on date 0), dates (at time 0) and date-times.  Any other tag
// raises Exception "Variant is not a date/time value"; a value outside the
// calendar raises EConvertError.
void KdbVarToTimeStamp(const TKdbVariant& V, TKdbTimeStamp& Stamp);
// The value part of a key entry into Buffer (KdbKeyValueSize bytes) for
// empty, integer, real, string, date-time and null; other tags write
// nothing.
void KdbVarToKeyValue(const TKdbVariant& V, int16_t& KeyType, uint8_t* Buffer, bool& IsNull);
// Negates an integer or real in place (True); null stays (True); others
// stay (False).
bool KdbVarNegate(TKdbVariant& V);

// The evaluator's operand stack.  Items beyond Count are kept empty; an
// item's address is valid until the next Push.
class TKdbVariantStack : public TObject {
public:
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }
  // Item I, 0 to Count - 1.
  TKdbVariant* Item(int32_t I);

  // A new empty top item; the array grows by 10 items when full.
  TKdbVariant* Push();
  TKdbVariant* Top();
  // Clears the top N items, from the top down.
  void Drop(int32_t N);
  // Makes room for N items: at least 10 more than Count.
  void Grow(int32_t N);
  // Exactly N items, at least Count.
  void SetCapacity(int32_t N);

private:
  std::vector<TKdbVariant> FItems;
  int32_t FCount = 0;
};
