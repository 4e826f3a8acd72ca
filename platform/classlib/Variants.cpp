// The class library's variant and its conversions; see Variants.h.
#include "platform/classlib/Variants.h"

#include <cmath>
#include <cstdio>

#include "platform/classlib/CodePages.h"
#include "platform/os/Automation.h"

namespace {

// Expects a code already masked with varTypeMask; a code without a name gives nullptr, which
// VarTypeAsText turns into hex digits.
const char* ScalarTypeName(uint16_t Type) {
  switch (Type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varUInt64: return "UInt64";
    case varString: return "String";
    default: return nullptr;
  }
}

// A double as the shortest of 15 significant digits, "." as the decimal
// point and the exponent without "+" and leading zeros ("1E20", "1E-5").
std::string FloatToText(double X) {
  // Handled before printing because the C library's spelling of these values differs between
  // platforms.
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  char buffer[40];
  // %G drops trailing zeros and changes to an exponent below 1E-4 or from 1E15 on, so 0.1 stays
  // "0.1" while 1e20 becomes "1E+20".
  std::snprintf(buffer, sizeof buffer, "%.15G", X);
  std::string s = buffer;
  // printf takes its decimal point from the C locale, which may be a comma. No thousands
  // separators are written, so a comma can only be the decimal point.
  for (char& c : s)
    if (c == ',') c = '.';
  const size_t e = s.find('E');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e + 1);
  std::string sign;
  // "1.25E-05" is split into "1.25", "-" and "05"; a plus sign is dropped and a minus kept.
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  const size_t digit = exponent.find_first_not_of('0');
  // An exponent of nothing but zeros becomes "0", since substr with npos would throw.
  exponent = digit == std::string::npos ? "0" : exponent.substr(digit);
  return mantissa + "E" + sign + exponent;
}

}  // namespace

// The array flag and the element type are named separately: 0x200C gives "Array Variant". A code
// without a name is shown as four hex digits, as 0x4A gives "$004A".
std::string VarTypeAsText(uint16_t VarType) {
  std::string text;
  if (VarType & varArray) text = "Array ";
  const char* name = ScalarTypeName(VarType & varTypeMask);
  if (name == nullptr) return text + "$" + IntToHex(VarType & varTypeMask, 4);
  return text + name;
}

// --- Construction ------------------------------------------------------------

TVariant::TVariant(bool V) : FVType(varBoolean), FInt(V ? -1 : 0) {}
TVariant::TVariant(int V) : FVType(varInteger), FInt(V) {}
// A long is varInt64 whatever its width on the platform, so TVariant(1L) and TVariant(1) are not
// equal.
TVariant::TVariant(long V) : FVType(varInt64), FInt(V) {}
TVariant::TVariant(long long V) : FVType(varInt64), FInt(V) {}
TVariant::TVariant(double V) : FVType(varDouble), FReal(V) {}
TVariant::TVariant(std::string V) : FVType(varString), FText(std::move(V)) {}
// Without this overload a literal would convert to bool, a built-in conversion that C++ prefers to
// building a std::string. A null pointer gives an empty text, not varEmpty.
TVariant::TVariant(const char* V) : TVariant(std::string(V != nullptr ? V : "")) {}
TVariant::TVariant(std::u16string V) : FVType(varOleStr), FWide(std::move(V)) {}
TVariant::TVariant(const char16_t* V) : TVariant(std::u16string(V != nullptr ? V : u"")) {}

TVariant TVariant::Null() {
  TVariant v;
  v.FVType = varNull;
  return v;
}

// A factory is needed because the double constructor would mark the same number as varDouble, and
// it would then print as a number.
TVariant TVariant::FromDateTime(TDateTime V) {
  TVariant v;
  v.FVType = varDate;
  v.FReal = V;
  return v;
}

// Each element keeps its own type and may itself be an array, which is how nested arrays arise.
TVariant TVariant::ArrayOf(std::vector<TVariant> Elements) {
  TVariant v;
  v.FVType = varArray | varVariant;
  v.FArray = std::move(Elements);
  return v;
}

TVariant VarArrayOf(std::vector<TVariant> Elements) { return TVariant::ArrayOf(std::move(Elements)); }

// --- Conversions -------------------------------------------------------------

void TVariant::CastError(uint16_t Target) const {
  // Declared noreturn, so the readers can end in this call without returning a value. Target is
  // the type the caller asked for, not a step on the way.
  throw EVariantTypeCastError(
      Format("Could not convert variant of type (%s) into type (%s)", {VarTypeAsText(FVType), VarTypeAsText(Target)}));
}

void TVariant::OverflowError(uint16_t Target) const {
  throw EVariantOverflowError(Format("Overflow while converting variant of type (%s) into type (%s)",
                                     {VarTypeAsText(FVType), VarTypeAsText(Target)}));
}

bool TVariant::AsBoolean() const {
  switch (FVType) {
    case varEmpty: return false;
    case varBoolean:
    case varInteger:
    case varInt64: return FInt != 0;
    case varDouble:
    // NaN is unequal to 0 and so reads as true; a date is false only at day 0, midnight.
    case varDate: return FReal != 0.0;
    case varString:
    case varOleStr: {
      // Reading through AsString lets both text widths share the parsing below.
      const std::string text = AsString();
      if (SameText(Trim(text), "True")) return true;
      if (SameText(Trim(text), "False")) return false;
      double number;
      if (TryStrToFloat(Trim(text), number)) return number != 0.0;
      // Leaves the switch for the CastError at the end, where Null and arrays arrive too.
      break;
    }
    default: break;
  }
  CastError(varBoolean);
}

int64_t TVariant::AsInt64() const {
  switch (FVType) {
    case varEmpty: return 0;
    case varBoolean:
    case varInteger:
    case varInt64: return FInt;
    case varDouble:
    case varDate: {
      int64_t result;
      // 1e19, for example, lies beyond the largest int64_t of about 9.22e18.
      if (!TryRoundToInt64(FReal, result)) OverflowError(varInt64);
      return result;
    }
    case varString:
    case varOleStr: {
      const std::string text = Trim(AsString());
      int64_t result;
      // Integers are tried before floats because a double is exact only up to 2^53:
      // "9007199254740993" would come back ending in 992.
      if (TryStrToInt64(text, result)) return result;
      double number;
      if (TryStrToFloat(text, number)) {
        // A text with a fraction is rounded like a double, so "7.5" gives 8.
        if (!TryRoundToInt64(number, result)) OverflowError(varInt64);
        return result;
      }
      break;
    }
    default: break;
  }
  CastError(varInt64);
}

int32_t TVariant::AsInteger() const {
  int64_t value;
  // The errors are caught and raised again so that the message names Integer, the type asked for,
  // and not Int64.
  try {
    value = AsInt64();
  } catch (const EVariantOverflowError&) {
    OverflowError(varInteger);
  } catch (const EVariantTypeCastError&) {
    CastError(varInteger);
  }
  // The range is tested after rounding: 2147483647.4 still fits, 5000000000 does not.
  if (value < INT32_MIN || value > INT32_MAX) OverflowError(varInteger);
  return static_cast<int32_t>(value);
}

double TVariant::AsDouble() const {
  switch (FVType) {
    case varEmpty: return 0.0;
    case varBoolean:
    case varInteger:
    // Integers beyond 2^53 can lose their low digits here. A true Boolean gives -1.
    case varInt64: return static_cast<double>(FInt);
    case varDouble:
    case varDate: return FReal;
    case varString:
    case varOleStr: {
      double number;
      if (TryStrToFloat(Trim(AsString()), number)) return number;
      break;
    }
    default: break;
  }
  CastError(varDouble);
}

// Text goes to the date parser and not through AsDouble. The types that have a number are listed
// one by one so that Null and arrays fail with Date, not Double, in the message.
TDateTime TVariant::AsDateTime() const {
  switch (FVType) {
    case varString:
    case varOleStr: {
      TDateTime value;
      if (TryStrToDateTime(Trim(AsString()), value)) return value;
      CastError(varDate);
    }
    case varEmpty:
    case varBoolean:
    case varInteger:
    case varInt64:
    case varDouble:
    case varDate: return AsDouble();
    default: CastError(varDate);
  }
}

std::string TVariant::AsString() const {
  switch (FVType) {
    case varEmpty: return "";
    case varBoolean: return FInt != 0 ? "True" : "False";
    case varInteger:
    case varInt64: return IntToStr(FInt);
    case varDouble: return FloatToText(FReal);
    case varDate: return FormatDateTime("c", FReal);
    case varString: return FText;
    case varOleStr: return WideToAnsi(FWide);
    default: CastError(varString);
  }
}

std::u16string TVariant::AsWideString() const {
  // Returned directly, because the way through AsString would squeeze the text into Windows-1252
  // and lose characters that page does not have.
  if (FVType == varOleStr) return FWide;
  try {
    return AnsiToWide(AsString());
  } catch (const EVariantTypeCastError&) {
    // Names OleStr as the target, where AsString had reported String.
    CastError(varOleStr);
  }
}

// Only Null is treated specially; arrays still raise from AsString.
std::string VarToStr(const TVariant& V) { return V.IsNull() ? std::string() : V.AsString(); }

std::u16string VarToWideStr(const TVariant& V) { return V.IsNull() ? std::u16string() : V.AsWideString(); }

// --- Arrays ------------------------------------------------------------------

void TVariant::CheckArray() const {
  if (!IsArray()) throw EVariantError(std::string("Variant is not an array"));
}

int32_t TVariant::ArrayLowBound() const {
  CheckArray();
  return 0;
}

int32_t TVariant::ArrayHighBound() const {
  CheckArray();
  // An empty array gives -1, so a loop from the low to the high bound runs zero times.
  return static_cast<int32_t>(FArray.size()) - 1;
}

// The reference points into this variant, so it must not outlive the array, and a later SetElement
// on that index changes what it shows.
const TVariant& TVariant::Element(int32_t Index) const {
  CheckArray();
  if (Index < 0 || static_cast<size_t>(Index) >= FArray.size())
    throw EVariantError(std::string("Variant or safe array index out of bounds"));
  return FArray[static_cast<size_t>(Index)];
}

void TVariant::SetElement(int32_t Index, TVariant Value) {
  // Called only for its checks: a variant that is no array or an index out of range raises before
  // anything is written.
  Element(Index);
  FArray[static_cast<size_t>(Index)] = std::move(Value);
}

const std::vector<TVariant>& TVariant::Elements() const {
  CheckArray();
  return FArray;
}

bool TVariant::operator==(const TVariant& Other) const {
  if (FVType != Other.FVType) return false;
  switch (FVType) {
    case varEmpty:
    case varNull: return true;
    case varBoolean:
    case varInteger:
    case varInt64: return FInt == Other.FInt;
    case varDouble:
    case varDate: return FReal == Other.FReal;
    case varString: return FText == Other.FText;
    case varOleStr: return FWide == Other.FWide;
    // With equal types and the scalars handled above, arrays remain; the vector comparison calls
    // this operator again for each element, nested arrays included.
    default: return FArray == Other.FArray;
  }
}

// --- Automation values -------------------------------------------------------

TOleVariant VariantToOleVariant(const TVariant& V) {
  TOleVariant ole;
  // The type code is carried over unchanged, so the way back can tell a varString from a varOleStr
  // although both travel as wide text.
  ole.VType = V.VarType();
  switch (V.VarType()) {
    case varEmpty:
    case varNull: break;
    case varBoolean: ole.Int = V.AsBoolean() ? -1 : 0; break;
    case varInteger:
    case varInt64: ole.Int = V.AsInt64(); break;
    case varDouble:
    case varDate: ole.Real = V.AsDouble(); break;
    case varString:
    case varOleStr: ole.Text = V.AsWideString(); break;
    default:
      // Arrays end up here, as the automation value is filled with scalars only.
      throw EVariantTypeCastError(Format("Could not convert variant of type (%s) into type (%s)",
                                         {VarTypeAsText(V.VarType()), std::string("OleVariant")}));
  }
  return ole;
}

TVariant OleVariantToVariant(const TOleVariant& V) {
  switch (V.VType) {
    case varEmpty: return TVariant();
    case varNull: return TVariant::Null();
    case varBoolean: return TVariant(V.Int != 0);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    // All these types fit into 32 bits, so the narrowing loses nothing.
    case varWord: return TVariant(static_cast<int>(V.Int));
    case varLongWord:
      // 4000000000 exceeds INT32_MAX and becomes varInt64, while 7 stays varInteger; the resulting
      // type depends on the value.
      if (V.Int > INT32_MAX) return TVariant(static_cast<long long>(V.Int));
      return TVariant(static_cast<int>(V.Int));
    case varInt64: return TVariant(static_cast<long long>(V.Int));
    case varUInt64:
      // Int holds the bits; a negative one is beyond the signed range.
      if (V.Int < 0)
        throw EVariantOverflowError(Format("Overflow while converting variant of type (%s) into type (%s)",
                                           {VarTypeAsText(varUInt64), VarTypeAsText(varInt64)}));
      return TVariant(static_cast<long long>(V.Int));
    case varSingle:
    case varDouble: return TVariant(V.Real);
    // The amount is stored in ten-thousandths: 12345 becomes 1.2345.
    case varCurrency: return TVariant(static_cast<double>(V.Int) / 10000.0);
    case varDate: return TVariant::FromDateTime(V.Real);
    case varOleStr: return TVariant(V.Text);
    // Turned back into single-byte text so that the value keeps its varString type.
    case varString: return TVariant(WideToAnsi(V.Text));
    // Dispatch objects, arrays and codes without a case are refused.
    default:
      throw EVariantTypeCastError(Format("Could not convert variant of type (%s) into type (%s)",
                                         {VarTypeAsText(V.VType), std::string("Variant")}));
  }
}
