// The comparison of two engine values for the language's comparison
// operators, the Max and Min aggregates and the routines that order values;
// the core solver's CompareVariants and the SQL engine use it.
//
// Results: 1 left less, 2 equal, 3 left greater; 0 no answer (a null on
// either side, or a left type that takes no part in comparisons);
// -KdbErrorTypeMismatch for types that do not compare, with ErrorText "<left
// type><-><right type>".  Numbers, times, dates and date-times compare across
// types: Time against a number by its whole minutes (or minutes for a Real),
// Date against a number by its day number, and anything against a DateTime as
// a DateTime; Time against Date does not compare.  Texts compare by the
// session's collation.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Collation.h"
#include "foundation/KdbDateTime.h"
#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"

// Three-way comparisons giving 1, 2 or 3.
int16_t CompareInt64s(int64_t A, int64_t B);
int16_t CompareDoubles(double A, double B);
// Date parts first; EcvPreconditionFailed for a time outside the day.
int16_t CompareStampValues(const TKdbTimeStamp& A, const TKdbTimeStamp& B);

// Flags are the collation flags of texts (case-sensitive, prefix match with
// a trailing "*" in Right, no sharp-s expansion).  An empty or untyped (254)
// value on either side does not compare (-KdbErrorTypeMismatch).
int16_t CompareValues(const TKdbVariant& Left, const TKdbVariant& Right, TKdbCollateFlags Flags,
                      const TKdbServices& Services, std::u16string& ErrorText);
