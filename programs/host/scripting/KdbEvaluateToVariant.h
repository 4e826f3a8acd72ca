// The value of an expression for the scripting host: compiled and
// evaluated through the language calls for a language object and the
// positions of a cursor list, and returned as a variant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/KdbRecords.h"
#include "platform/classlib/Variants.h"

// Evaluates Expression for the object ObjectHandle (its class is the
// compile context; 0 or less for none) over Cursors.  Value becomes a
// 64-bit integer, a double, a date-time (only the time for a time value),
// a wide text, or Null.  A text that does not compile raises
// EKestrelDBError "Ausdruck "<Expression>" auswerten" with code -7; other
// failures raise EKestrelDBExpressionError.
void EvaluateToVariant(int16_t Session, const TKdbTableHdlList& Cursors, int16_t ObjectHandle, TVariant& Value,
                       const std::u16string& Expression);
// The two halves of EvaluateToVariant, for an expression evaluated many
// times: its code compiled once (raising as above for a text that does not
// compile), and that code evaluated for the same object and cursors.
std::vector<uint8_t> CompileToCode(int16_t Session, const TKdbTableHdlList& Cursors, int16_t ObjectHandle,
                                   const std::u16string& Expression);
void EvaluateCodeToVariant(int16_t Session, const TKdbTableHdlList& Cursors, int16_t ObjectHandle,
                           const std::vector<uint8_t>& Code, TVariant& Value, const std::u16string& Expression);

// The class id of the object ObjectHandle (0 for handles of 0 or less);
// a handle that names no object raises EKestrelDBExpressionError for
// Expression.
int16_t KdbClassOfObject(int16_t Session, int16_t ObjectHandle, const std::u16string& Expression);

// The value of a field buffer as KdbEvaluateToBuffer fills it: column type
// Type, Size bytes, a null byte at the end when HasNullByte.
TVariant KdbEvaluatedValue(int32_t Type, const uint8_t* Buffer, int32_t Size, bool HasNullByte);
