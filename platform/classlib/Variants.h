// The class library's variant: one value of a type known only at run time.
//
// A TVariant holds nothing (varEmpty), Null (varNull), a Boolean, a 32-bit
// or 64-bit integer, a double, a date-time, a single-byte (Windows-1252) or a
// wide text, or a one-dimensional array of variants with bounds 0 to n - 1
// (varArray | varVariant).  Its type codes are those of VarTypes.h, shared
// with the automation value TOleVariant; VariantToOleVariant and
// OleVariantToVariant convert between the two.
//
// The As... readers convert the value:
//   - Empty gives false, 0, "" and date 0; Null and arrays raise
//     EVariantTypeCastError (VarToStr turns Null into "").
//   - Booleans are -1 (true) and 0 as numbers, "True" and "False" as text;
//     a number is true when it is not 0, a text when it reads "True" (any
//     case) or as a number that is not 0.
//   - A double becomes an integer rounded to the nearest, halves to even;
//     one that does not fit raises EVariantOverflowError, as does a 64-bit
//     integer read as 32 bits.
//   - Numbers are written and read as text with "." as the decimal point;
//     dates as text use the system's formats ("dd.mm.yyyy hh:nn:ss", the
//     time left out at midnight).
//   - A text that does not read as the type asked for raises
//     EVariantTypeCastError "Could not convert variant of type (String)
//     into type (Double)".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/DateTime.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/VarTypes.h"

struct TOleVariant;

KDB_DECLARE_EXCEPTION(EVariantError, Exception);
KDB_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
KDB_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);

class TVariant {
public:
  TVariant() = default;  // varEmpty
  TVariant(bool V);
  TVariant(int V);        // varInteger
  TVariant(long V);       // varInt64
  TVariant(long long V);  // varInt64
  TVariant(double V);     // varDouble
  TVariant(std::string V);  // varString
  TVariant(const char* V);
  TVariant(std::u16string V);  // varOleStr
  TVariant(const char16_t* V);

  static TVariant Null();
  static TVariant FromDateTime(TDateTime V);  // varDate
  // An array of Elements, bounds 0 to size - 1.
  static TVariant ArrayOf(std::vector<TVariant> Elements);

  uint16_t VarType() const { return FVType; }
  bool IsEmpty() const { return FVType == varEmpty; }
  bool IsNull() const { return FVType == varNull; }
  bool IsArray() const { return (FVType & varArray) != 0; }

  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  std::u16string AsWideString() const;

  // Arrays: bounds and elements.  Raises EVariantError "Variant is not an
  // array" for another type and "Variant or safe array index out of
  // bounds" for an index outside the bounds.
  int32_t ArrayLowBound() const;
  int32_t ArrayHighBound() const;
  const TVariant& Element(int32_t Index) const;
  void SetElement(int32_t Index, TVariant Value);
  const std::vector<TVariant>& Elements() const;

  // Same type and the same value (arrays element by element); no
  // conversion, so 1 and 1.0 differ.
  bool operator==(const TVariant& Other) const;

private:
  void CheckArray() const;
  [[noreturn]] void CastError(uint16_t Target) const;
  [[noreturn]] void OverflowError(uint16_t Target) const;

  uint16_t FVType = varEmpty;
  int64_t FInt = 0;    // Booleans (-1 or 0) and integers
  double FReal = 0.0;  // doubles and dates
  std::string FText;
  std::u16string FWide;
  std::vector<TVariant> FArray;
};

// VarArrayOf: an array variant of the given elements.
TVariant VarArrayOf(std::vector<TVariant> Elements);
// The text of a value; Null and Empty give "".
std::string VarToStr(const TVariant& V);
std::u16string VarToWideStr(const TVariant& V);
// The name of a type code as the conversion errors show it ("Integer",
// "String", "Array Variant").
std::string VarTypeAsText(uint16_t VarType);

// The one conversion between the class library's variant and the
// automation value.  Raises EVariantTypeCastError for what the other cannot
// hold: arrays, dispatch objects, and unsigned 64-bit values beyond the
// signed range (EVariantOverflowError).  TOleVariant's small integer types
// become varInteger (varLongWord above the 32-bit range varInt64), single
// and currency varDouble.
TOleVariant VariantToOleVariant(const TVariant& V);
TVariant OleVariantToVariant(const TOleVariant& V);
