// Statements of the module code that call built-in routines, decoded once
// so that a loop's rounds run them without the general reader:
//   statement = [variable ":="] term {("+" | "-") term}
//   term      = Integer literal | variable | call
//   call      = group routine-code "(" argument {"," argument} ")"
//   argument  = variable | String literal | Integer literal
// with at least one call, of a routine that has an in-place form
// (FindInPlaceRoutine, found again at each run).  The arguments are handed
// to that form as they are held: a variable's value where it lies, a
// literal kept with the form, no list built and no text copied.
// A statement of one call takes whatever value the routine gives; a sum of
// more terms runs on Integers alone.  Where a variable or a value is of
// another type, a sum overflows, the target is not a writable variable of
// the value's own type, or the in-place form declines (nulls, other types,
// failures), the statement is left to the reader before anything changed,
// so that it gives every value and error as before.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KdbVariant.h"
#include "language/code/ByteCode.h"

struct TDecodedStatement;

// An argument: a variable's slot in the statement form's Scalars, or a
// literal in Literals.
struct TDecodedRoutineArg {
  bool IsLiteral = false;
  uint16_t Slot = 0;
  int32_t Literal = 0;
};

struct TDecodedRoutineTerm {
  enum TKind : uint8_t { Integer, Variable, Call };
  TKind Kind = Integer;
  bool Minus = false;     // subtracted: "-" stands before it
  uint16_t Slot = 0;      // Variable: in the form's Scalars
  uint8_t Group = 0;      // Call: the group opcode and the routine code
  uint8_t Code = 0;
  int32_t FirstArg = 0;   // Call: its arguments in Args
  int32_t ArgCount = 0;
  int64_t IntValue = 0;   // Integer
};

struct TDecodedRoutineForm {
  bool Assigns = false;
  uint16_t Target = 0;  // the assigned variable's slot
  std::vector<TDecodedRoutineTerm> Terms;
  std::vector<TDecodedRoutineArg> Args;
  std::vector<TKdbVariant> Literals;
  // Where the calls of a sum leave their values.
  TKdbVariant Scratch;
};

// Decodes Code as such a statement into Out (its Form.Scalars names the
// variables, so that Out is bound as any statement form; Routines the
// rest); false for any other code.
bool DecodeRoutineStatement(const TKdbCode& Code, TDecodedStatement& Out);
