// The class library's root object, exception classes and the plain routines
// the engine takes from it: Format, integer and float text, CompareText.
//
// Single-byte text is a std::string of Windows-1252 bytes; wide text is a
// std::u16string of UTF-16 units.  Exception messages are kept as UTF-16.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

// The root of every class that owning lists hold and free.
class TObject {
public:
  virtual ~TObject() = default;
};

// The class library's exception: a message text, shown by generic handlers.
class Exception : public TObject, public std::exception {
public:
  explicit Exception(std::u16string Message);
  // A single-byte (Windows-1252) message.
  explicit Exception(const std::string& Message);
  // A message given as UTF-8 source text.
  static Exception FromUtf8(std::string_view Message);

  const std::u16string& Message() const { return FMessage; }
  void SetMessage(std::u16string Message);
  // The message in UTF-8.
  const char* what() const noexcept override { return FWhat.c_str(); }

private:
  std::u16string FMessage;
  std::string FWhat;
};

// Declares an exception class that only adds its own type.
#define KDB_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {              \
  public:                                 \
    using Base::Base;                     \
  }

KDB_DECLARE_EXCEPTION(EConvertError, Exception);
KDB_DECLARE_EXCEPTION(EListError, Exception);
KDB_DECLARE_EXCEPTION(EInvalidCast, Exception);
KDB_DECLARE_EXCEPTION(EStreamError, Exception);
KDB_DECLARE_EXCEPTION(EReadError, EStreamError);
KDB_DECLARE_EXCEPTION(EWriteError, EStreamError);

// The silent exception: it ends an operation, and the handlers that show
// exceptions show nothing for it.
KDB_DECLARE_EXCEPTION(EAbort, Exception);
[[noreturn]] void Abort();

// An input/output failure with the operating system's error code.
class EInOutError : public Exception {
public:
  EInOutError(const std::string& Message, int32_t ErrorCode)
      : Exception(Message), ErrorCode(ErrorCode) {}
  int32_t ErrorCode;
};

// One argument of Format: an integer, a float, a single-byte or a wide text,
// or a pointer.  The referenced texts must outlive the call.
class TVarRec {
public:
  enum class TKind { Int, UInt, Float, AnsiStr, WideStr, Pointer };

  TVarRec(int V) : FKind(TKind::Int), FInt(V) {}
  TVarRec(long V) : FKind(TKind::Int), FInt(V) {}
  TVarRec(long long V) : FKind(TKind::Int), FInt(V) {}
  TVarRec(unsigned V) : FKind(TKind::UInt), FUInt(V) {}
  TVarRec(unsigned long V) : FKind(TKind::UInt), FUInt(V) {}
  TVarRec(unsigned long long V) : FKind(TKind::UInt), FUInt(V) {}
  TVarRec(short V) : FKind(TKind::Int), FInt(V) {}
  TVarRec(unsigned short V) : FKind(TKind::UInt), FUInt(V) {}
  TVarRec(signed char V) : FKind(TKind::Int), FInt(V) {}
  TVarRec(unsigned char V) : FKind(TKind::UInt), FUInt(V) {}
  TVarRec(double V) : FKind(TKind::Float), FFloat(V) {}
  TVarRec(const std::string& V) : FKind(TKind::AnsiStr), FAnsi(V.data()), FLen(V.size()) {}
  TVarRec(const char* V);
  TVarRec(const std::u16string& V) : FKind(TKind::WideStr), FWide(V.data()), FLen(V.size()) {}
  TVarRec(const char16_t* V);
  TVarRec(const void* V) : FKind(TKind::Pointer), FPtr(V) {}

  TKind Kind() const { return FKind; }
  int64_t AsInt() const { return FInt; }
  uint64_t AsUInt() const { return FUInt; }
  double AsFloat() const { return FFloat; }
  std::u16string AsWide() const;
  const void* AsPointer() const { return FPtr; }

private:
  TKind FKind;
  union {
    int64_t FInt;
    uint64_t FUInt;
    double FFloat;
    const char* FAnsi;
    const char16_t* FWide;
    const void* FPtr;
  };
  size_t FLen = 0;
};

using TFormatArgs = std::initializer_list<TVarRec>;

// The class library's Format: "%" [index ":"] ["-"] [width] ["." precision]
// type, with the types d, u, x, s, f, e, g, n, p and "%%"; "*" takes a width
// or precision from the arguments.  "%.3d" pads with zeros to three digits.
// A specifier that does not match its argument raises EConvertError.
std::u16string FormatW(std::u16string_view Fmt, TFormatArgs Args);
// Format on single-byte (Windows-1252) text.
std::string Format(std::string_view Fmt, TFormatArgs Args);

std::string IntToStr(int64_t Value);
std::u16string IntToStrW(int64_t Value);
// Upper-case hexadecimal digits, at least Digits of them.
std::string IntToHex(uint64_t Value, int Digits);

// Decimal integer text with optional sign, surrounding blanks not allowed;
// "$" introduces hexadecimal digits.  False when the text is not a number or
// does not fit.
bool TryStrToInt(std::string_view S, int32_t& Value);
bool TryStrToInt64(std::string_view S, int64_t& Value);
bool TryStrToInt64W(std::u16string_view S, int64_t& Value);
// Raises EConvertError ""%s" is not a valid integer value".
int32_t StrToInt(std::string_view S);

// A floating number with "." as decimal point and an optional exponent.
bool TryStrToFloat(std::string_view S, double& Value);
bool TryStrToFloatW(std::u16string_view S, double& Value);

// The number text the user reads and types: FloatToStr writes X with up to
// 15 significant digits, the decimal separator of the format settings (",")
// and no thousands separator; trailing zeros are dropped.  Scientific
// notation ("1,7E308", "1E-5") is used when X has more than 15 integer
// digits or is below 0.0001.  NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double X);
// A number with "," or "." as decimal point (one of them at most once),
// optional sign and exponent, blanks around it ignored.  False for anything
// else, including thousands separators.
bool TryTextToFloat(std::string_view S, double& Value);
bool TryTextToFloatW(std::u16string_view S, double& Value);

// X rounded to the nearest integer, halves to even (the class library's
// Round).  False for NaN, infinities and values beyond the 64-bit range.
bool TryRoundToInt64(double X, int64_t& Result);

// X in fixed notation with Decimals decimals (0 to 18) and "." as decimal
// point.  The value is first taken to 18 significant decimal digits and then
// rounded half away from zero, so 2.675 gives "2.67" and 0.5 with 0 decimals
// gives "1".  NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToFixed(double X, int Decimals);

// ASCII-only case-insensitive comparison: negative, 0 or positive.
int CompareText(std::string_view S1, std::string_view S2);
bool SameText(std::string_view S1, std::string_view S2);
int CompareTextW(std::u16string_view S1, std::u16string_view S2);
bool SameTextW(std::u16string_view S1, std::u16string_view S2);
// ASCII letters only.
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
std::u16string UpperCaseW(std::u16string_view S);
std::u16string LowerCaseW(std::u16string_view S);

// Leading and trailing characters up to the blank removed.
std::string Trim(std::string_view S);
std::u16string TrimW(std::u16string_view S);

// DestName relative to the folder of BaseName (BaseName up to its last
// delimiter).  "/" and "\" both delimit, parts compare ignoring case.
// Only a name starting with "/" is made relative, and only when it shares
// more than the root with the folder; any other name (relative, starting
// with "\", or on another top folder) is returned as it stands.  The result
// joins its parts with "/", one "../" per level up: ("/h/p/K.kdb",
// "/h/daten/") gives "../daten/", ("/h/p/K.kdb", "/h/p/") gives "".
std::string ExtractRelativePath(std::string_view BaseName, std::string_view DestName);
