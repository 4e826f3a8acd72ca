// The decoder of statements with built-in routine calls (see
// DecodedRoutineCalls.h).  It takes the bytes exactly as laid out above and
// refuses every other byte, so the reader keeps whatever it alone reads.
#include "language/solver/DecodedRoutineCalls.h"

#include <memory>

#include "language/solver/BuiltinRoutines.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/values/KdbVars.h"

namespace {

// Parses the code in one left-to-right pass without backing up, except over the optional target.
// Positions count from 1, and the parsing methods take the position by reference and leave it
// behind what they accepted. The first mismatch returns false up through all callers; slots,
// arguments and literals stored by then stay behind for DecodeRoutineStatement to drop.
class TRoutineDecoder {
public:
  TRoutineDecoder(const TKdbCode& Code, TDecodedStatement& Out, TDecodedRoutineForm& Form)
      : FCode(Code), FOut(Out), FForm(Form) {}

  bool Statement() {
    int32_t pos = 1;
    uint16_t target = 0;
    // The target's slot is taken only once the assignment opcode is seen. Otherwise the position
    // returns to 1 and the same variable is read again as the first term.
    if (Peek(1) == ocVariable && ReadCodeWord(FCode, ++pos, target) == 0 && Peek(pos) == ocAssign) {
      FForm.Assigns = true;
      FForm.Target = Slot(target);
      ++pos;
    } else {
      pos = 1;
    }
    bool calls = false;
    bool minus = false;
    for (;;) {
      TDecodedRoutineTerm term;
      term.Minus = minus;
      if (!Term(pos, term)) return false;
      calls = calls || term.Kind == TDecodedRoutineTerm::Call;
      FForm.Terms.push_back(term);
      // Success needs the code to end right after a term, with at least one call among the terms.
      // A trailing sign fails because Term then meets the end.
      if (pos == End()) return calls;
      if (Peek(pos) != ocPlus && Peek(pos) != ocMinus) return false;
      // The sign belongs to the term that follows: 5 - F(x) gives the term 5 with Minus false,
      // then the call with Minus true.
      minus = Peek(pos++) == ocMinus;
    }
  }

private:
  // Outside the code the result is -1, which equals no opcode byte, so callers can compare without
  // a bounds check of their own.
  int Peek(int32_t Pos) const { return Pos >= 1 && Pos < End() ? static_cast<uint8_t>(FCode[size_t(Pos - 1)]) : -1; }
  int32_t End() const { return static_cast<int32_t>(FCode.size()) + 1; }
  // A variable used again shares its first slot: the numbers 7, 9, 7 give the slots 0, 1, 0.
  uint16_t Slot(uint16_t Number) {
    std::vector<uint16_t>& scalars = FOut.Form.Scalars;
    for (size_t i = 0; i < scalars.size(); ++i)
      if (scalars[i] == Number) return static_cast<uint16_t>(i);
    scalars.push_back(Number);
    return static_cast<uint16_t>(scalars.size() - 1);
  }

  // An Integer literal at Pos (its opcode there), and past it.
  bool IntegerLiteral(int32_t& Pos, int64_t& Value) {
    const int opcode = Peek(Pos++);
    if (opcode == ocByte) {
      uint8_t byte = 0;
      if (ReadCodeByte(FCode, Pos, byte) != 0) return false;
      Value = byte;
      return true;
    }
    if (opcode == ocWord) {
      uint16_t word = 0;
      if (ReadCodeWord(FCode, Pos, word) != 0) return false;
      Value = word;
      return true;
    }
    return opcode == ocInt64 && ReadCodeInt64(FCode, Pos, Value) == 0;
  }
  // A variable read (no assignment after it) at Pos, and past it.
  bool Variable(int32_t& Pos, uint16_t& Slot) {
    uint16_t number = 0;
    ++Pos;
    if (ReadCodeWord(FCode, Pos, number) != 0 || number == 0 || Peek(Pos) == ocAssign) return false;
    Slot = this->Slot(number);
    return true;
  }

  bool Term(int32_t& Pos, TDecodedRoutineTerm& Term) {
    const int opcode = Peek(Pos);
    if (opcode == ocByte || opcode == ocWord || opcode == ocInt64) {
      Term.Kind = TDecodedRoutineTerm::Integer;
      return IntegerLiteral(Pos, Term.IntValue);
    }
    if (opcode == ocVariable) {
      Term.Kind = TDecodedRoutineTerm::Variable;
      return Variable(Pos, Term.Slot);
    }
    if (opcode < ocGroupDateTime || opcode > ocGroupTextAttribute) return false;
    Term.Kind = TDecodedRoutineTerm::Call;
    Term.Group = static_cast<uint8_t>(opcode);
    ++Pos;
    if (ReadCodeByte(FCode, Pos, Term.Code) != 0 || FindInPlaceRoutine(Term.Group, Term.Code) == nullptr ||
        Peek(Pos) != ocOpen)
      return false;
    // Arguments cannot be calls themselves, so those of one call lie together in Args: F(a, b) +
    // G(c) gives the ranges 0 to 1 and 2 to 2.
    Term.FirstArg = static_cast<int32_t>(FForm.Args.size());
    do {
      ++Pos;
      // The step before this passes "(" the first time and a comma after that. The limit is tested
      // before another argument is stored, and an empty list fails because ")" starts no argument.
      if (Term.ArgCount == KdbMaxInPlaceArgs || !Argument(Pos)) return false;
      ++Term.ArgCount;
    } while (Peek(Pos) == ocComma);
    if (Peek(Pos) != ocClose) return false;
    ++Pos;
    return true;
  }

  bool Argument(int32_t& Pos) {
    TDecodedRoutineArg arg;
    const int opcode = Peek(Pos);
    if (opcode == ocVariable) {
      if (!Variable(Pos, arg.Slot)) return false;
    } else {
      TKdbVariant literal;
      if (opcode == ocString) {
        std::u16string text;
        ++Pos;
        if (ReadCodeWideString(FCode, Pos, text) != 0) return false;
        KdbVarSetString(literal, std::move(text), false);
      } else {
        int64_t value = 0;
        if (!IntegerLiteral(Pos, value)) return false;
        KdbVarSetInt(literal, false, value);
      }
      arg.IsLiteral = true;
      arg.Literal = static_cast<int32_t>(FForm.Literals.size());
      FForm.Literals.push_back(std::move(literal));
    }
    // The argument ends where the reader's would.
    if (Peek(Pos) != ocComma && Peek(Pos) != ocClose) return false;
    FForm.Args.push_back(arg);
    return true;
  }

  const TKdbCode& FCode;
  TDecodedStatement& FOut;
  TDecodedRoutineForm& FForm;
};

}  // namespace

bool DecodeRoutineStatement(const TKdbCode& Code, TDecodedStatement& Out) {
  Out.Form = TDecodedLoopBody{};
  Out.Form.CodeSize = Code.size();
  Out.Binding = TDecodedBinding{};
  Out.CallStep = -1;
  Out.Calls = 0;
  Out.ReaderTree = false;
  Out.Lone = TDecodedStatement::NotLone;
  Out.Routines.reset();
  auto form = std::make_shared<TDecodedRoutineForm>();
  // Form was reset above, so clearing Scalars undoes what the failed parse left in Out; the rest
  // went into the local form, which is dropped.
  if (!TRoutineDecoder(Code, Out, *form).Statement()) {
    Out.Form.Scalars.clear();
    return false;
  }
  Out.FrameRelative = false;
  // One variable numbered from KdbFrameRelative up is enough to mark the whole statement.
  for (const uint16_t number : Out.Form.Scalars)
    if (number >= KdbFrameRelative) Out.FrameRelative = true;
  Out.Routines = std::move(form);
  return true;
}
