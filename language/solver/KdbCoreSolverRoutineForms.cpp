// Statements of built-in routine calls run from their decoded form (see
// DecodedRoutineCalls.h): each call's arguments handed to the routine's
// in-place form as the variables hold them, the value stored as the
// reader stores a value of the target's own type.
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/DecodedRoutineCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVariable.h"

namespace {

// The call's value into Result through the routine's in-place form; false
// where there is none now or it declines.
bool CallInPlace(TKdbRoutineApi& Api, const TDecodedRoutineForm& Form, const TDecodedRoutineTerm& Term,
                 const TDecodedBinding& Binding, TKdbVariant& Result) {
  const TKdbInPlaceRoutine routine = FindInPlaceRoutine(Term.Group, Term.Code);
  if (routine == nullptr) return false;
  const TKdbVariant* args[KdbMaxInPlaceArgs];
  for (int32_t i = 0; i < Term.ArgCount; ++i) {
    const TDecodedRoutineArg& arg = Form.Args[size_t(Term.FirstArg + i)];
    args[i] = arg.IsLiteral ? &Form.Literals[size_t(arg.Literal)] : Binding.Scalars[arg.Slot].Value;
  }
  return routine(Api, args, Term.ArgCount, Result);
}

// The Integer a term gives, as the reader's sum takes it; false for any
// other value.
bool TermInteger(TKdbRoutineApi& Api, TDecodedRoutineForm& Form, const TDecodedRoutineTerm& Term,
                 const TDecodedBinding& Binding, int64_t& Value) {
  switch (Term.Kind) {
    case TDecodedRoutineTerm::Integer:
      Value = Term.IntValue;
      return true;
    case TDecodedRoutineTerm::Variable: {
      const TKdbVariant& held = *Binding.Scalars[Term.Slot].Value;
      if (held.VType != KdbVtInteger || !held.Text.empty() || held.Disp) return false;
      Value = held.VInteger;
      return true;
    }
    case TDecodedRoutineTerm::Call:
      if (!CallInPlace(Api, Form, Term, Binding, Form.Scratch) || Form.Scratch.VType != KdbVtInteger ||
          !Form.Scratch.Text.empty() || Form.Scratch.Disp)
        return false;
      Value = Form.Scratch.VInteger;
      return true;
  }
  return false;
}

}  // namespace

bool TKdbCoreSolver::RunRoutineStatement(TDecodedStatement& Statement, TKdbVariant& Result) {
  TDecodedRoutineForm& form = *Statement.Routines;
  BindDecodedStatement(Statement);
  if (!Statement.Bound) return false;
  const TDecodedBinding& binding = Statement.Binding;
  const TDecodedScalar* target = form.Assigns ? &binding.Scalars[form.Target] : nullptr;
  if (target != nullptr && !target->Writable) return false;
  if (form.Terms.size() == 1) {
    // One call: its value whatever its type; the store takes a value of
    // the variable's own type alone.
    if (!CallInPlace(FRoutineApi, form, form.Terms.front(), binding, Result)) return false;
    if (target != nullptr) {
      if (Result.VType == KdbVtEmpty || target->Type != Result.VType) return false;
      KdbVarCopy(*target->Value, Result);
    }
    ++RoutineStatementRuns;
    return true;
  }
  int64_t sum = 0;
  for (size_t i = 0; i < form.Terms.size(); ++i) {
    const TDecodedRoutineTerm& term = form.Terms[i];
    int64_t value = 0;
    if (!TermInteger(FRoutineApi, form, term, binding, value)) return false;
    if (i == 0)
      sum = value;
    else if (term.Minus ? __builtin_sub_overflow(sum, value, &sum) : __builtin_add_overflow(sum, value, &sum))
      return false;
  }
  if (target != nullptr) {
    if (target->Type != KdbVtInteger) return false;
    // As StoreDecodedAssignment stores a number of the variable's type.
    TKdbVariant& stored = *target->Value;
    if (stored.VType == KdbVtInteger)
      stored.VInteger = sum;
    else
      KdbVarSetInt(stored, false, sum);
  }
  if (!SetPlainNumber(Result, KdbVtInteger, sum, 0.0)) KdbVarSetInt(Result, false, sum);
  ++RoutineStatementRuns;
  return true;
}
