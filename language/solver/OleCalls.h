// Late-bound calls of automation objects held by OleObject values, and the
// conversion of engine values into automation values.  The evaluator reads
// the member name, the arguments and a ":=" value from the code and hands
// them over evaluated; the call itself is here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbVariant.h"
#include "language/values/KdbRoutineError.h"
#include "platform/os/Automation.h"

// Type 0 gives the byte 0, Nothing the byte 1, an Integer a 32-bit integer
// when it fits (else 64-bit), a Real a double, a String an OLE string, a
// Time a date of day 0 with the time as fraction, a Date or DateTime a
// date, an OleObject its interface; other types an empty value.
TOleVariant KdbVarToOleVariant(const TKdbVariant& Value);

// A member of an automation object, bound by its name before its arguments
// are evaluated.
struct TOleMember {
  std::shared_ptr<IDispatch> Object;  // none in a checking pass
  int32_t DispId = 0;
};

// Takes the object out of Current (which is cleared) and looks Member up.
// A checking pass (Executing false) touches no object.  Errors: 133 no
// object, 136 unknown member (its name).
TKdbResult BindOleMember(TKdbVariant& Current, const std::u16string& Member, bool Executing, TOleMember& Bound,
                         TKdbRoutineError& Error);

// Calls a bound member and leaves the result in Current.  Args are the
// argument values in order; with IsPut the last one is the value of a
// property put (kind 4, named argument -3), else the call is a method call
// or property get (kind 3).  A checking pass yields an empty OleObject.
// Errors: 165 a failed call (the system's text), 164 a result without a
// language type ("OLE type <n>"); Current is then cleared.
TKdbResult InvokeOleMember(const TOleMember& Bound, TKdbVariant& Current, const std::vector<TKdbVariant>& Args,
                           bool IsPut, bool Executing, TKdbRoutineError& Error);

// BindOleMember, then InvokeOleMember.
TKdbResult CallOleMember(TKdbVariant& Current, const std::u16string& Member, const std::vector<TKdbVariant>& Args,
                         bool IsPut, bool Executing, TKdbRoutineError& Error);
