// The value arithmetic of KestrelPL: +, -, *, /, DIV and MOD between engine
// values, and the conversion of a value to another language type.  The
// solver, the SQL expressions and the program variables all compute
// through it.
//
// Every operation returns 0 or a negated engine message number and never lets
// an exception of the class library out: -KdbErrorOutOfRange for a value
// outside its range ("Der Wert ist außerhalb des erlaubten Bereichs"),
// -KdbErrorTypeMismatch for types that do not go together ("Typen stimmen
// nicht überein: %s"), -KdbErrorNotANumber for a text that is no number,
// -KdbErrorNoDate, -KdbErrorNoTime and -KdbErrorNoTimeStamp for texts that
// are no date, time or time stamp, -KdbErrorDivisionByZero for a division by
// 0.  ErrorText then holds the text for the message's "%s": the type names
// joined by "->", the refused text (at most 255 characters), or nothing.
//
// A null operand makes the result null with result 0.  Integer results are
// checked: a sum, difference, product or quotient that does not fit 64 bits
// is -KdbErrorOutOfRange, never a wrapped number.  Real results that overflow
// or are no number are -KdbErrorOutOfRange.  Times of day wrap around
// midnight; dates and date-times stay inside the years 0 to 9999, anything
// beyond is -KdbErrorOutOfRange.
//
// Result values may be the same variants as the operands: the evaluator
// passes its left operand as the target.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbError.h"
#include "foundation/KdbVariant.h"

class TKdbValueArithmetic : public TObject {
public:
  virtual ~TKdbValueArithmetic() = default;

  // Left := Left + Right.
  TKdbResult AddValues(TKdbVariant& Left, const TKdbVariant& Right);
  // Left := Left - Right.
  TKdbResult SubtractValues(TKdbVariant& Left, const TKdbVariant& Right);
  // Integer * Integer is an Integer, every other pair of numbers a Real.
  TKdbResult MultiplyValues(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result);
  // Always a Real.
  TKdbResult DivideValues(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result);
  // DIV: the Integer quotient truncated toward zero.  Under StrictTyping a
  // Real operand is -KdbErrorTypeMismatch; otherwise Reals are rounded to
  // 32-bit integers.
  TKdbResult IntDivide(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result);
  // MOD: the Integer remainder with the sign of the dividend; operands as
  // for IntDivide.
  TKdbResult Modulo(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result);
  // Converts Source to TargetType into Dest (which may be Source).  A null
  // stays null with KeepNull, else becomes the zero value of the target
  // type.  On failure Dest becomes null.
  TKdbResult CastValue(TKdbVariant& Dest, const TKdbVariant& Source, bool KeepNull, int32_t TargetType);

  // The text for the "%s" of the last failure's message.
  std::u16string ErrorText;
  // While on, DIV and MOD refuse Real operands.
  bool StrictTyping = false;

protected:
  // The class id of the object behind a handle; 0 for an invalid handle.
  // Without an object table every handle is invalid.
  virtual uint16_t GetObjectClassId(int32_t Handle) const;

private:
  TKdbResult Fail(int32_t Code);
  TKdbResult FailTypes(int32_t From, int32_t To, const char16_t* Joint = u"->");
  TKdbResult FailText(int32_t Code, const std::u16string& Text);
  TKdbResult AddOrSubtract(TKdbVariant& Left, const TKdbVariant& Right, int Sign);
  TKdbResult DivOrMod(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result, bool Mod);
  TKdbResult CastTo(TKdbVariant& Dest, const TKdbVariant& Source, int32_t TargetType);
  TKdbResult CastObject(TKdbVariant& Dest, const TKdbVariant& Source, int32_t TargetType);
  TKdbResult CastString(TKdbVariant& Dest, const std::u16string& Text, int32_t TargetType);
};
