// The core solver's side of the routine API (KdbCoreRoutineApi.h).
#include "language/solver/KdbCoreRoutineApi.h"

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/code/ByteCode.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/os/KdbStackProbe.h"

namespace {

// Close leaves the switch and shares the return below it, so each path gives an opcode.
uint8_t PunctOpcode(TKdbPunct Punct) {
  switch (Punct) {
    case TKdbPunct::Open: return ocOpen;
    case TKdbPunct::Comma: return ocComma;
    case TKdbPunct::Close: break;
  }
  return ocClose;
}

// Tells whether a literal that ends just before Pos is the whole argument. Pos counts from 1 and
// may lie one past the code after a literal at its very end; that gives false, as does any item
// other than a comma or a closing bracket, which means that the expression goes on.
bool EndsArgument(const TKdbCode& Code, int32_t Pos) {
  if (Pos < 1 || size_t(Pos) > Code.size()) return false;
  const auto next = uint8_t(Code[size_t(Pos - 1)]);
  return next == ocComma || next == ocClose;
}

// An optional argument left out where the list closes: its default, for the
// kinds read most; false for the others, which their reader gives it.
bool TakeDefault(const TKdbArg& Arg) {
  using TKind = TKdbArg::TKind;
  switch (Arg.Kind) {
    case TKind::Int: *Arg.Target.Int = Arg.IntDefault; return true;
    case TKind::Real: *Arg.Target.Real = Arg.RealDefault; return true;
    case TKind::Char: *Arg.Target.Char = char16_t(Arg.IntDefault); return true;
    case TKind::Text: Arg.Target.Text->assign(Arg.TextDefault); return true;
    // The view shows the default text itself and Buffer stays unused. As no variable stands behind
    // it, it need not be entered among the pending views.
    case TKind::TextView: *Arg.Target.View = Arg.TextDefault; return true;
    default: return false;
  }
}

// One argument through the solver's reader, after Separator (the solver's
// NoSeparator for none).
bool ReadArgByReader(TKdbCoreSolver& Solver, const TKdbArg& Arg, uint8_t Separator) {
  using TKind = TKdbArg::TKind;
  // The readers do not agree on their last flag: those for Int, Stamp, Table and Value are told
  // whether the argument is required, hence !Arg.Optional, while those for Real, Text, Char, Date
  // and Time are told whether it is optional. Check the reader's signature before adding a kind.
  switch (Arg.Kind) {
    case TKind::Int:
      return Solver.ReadIntArg(*Arg.Target.Int, Separator, Arg.IntDefault, !Arg.Optional);
    case TKind::Real:
      return Solver.ReadRealArg(*Arg.Target.Real, Separator, Arg.RealDefault, Arg.Optional);
    case TKind::Text:
      return Solver.ReadStringArg(*Arg.Target.Text, Separator, Arg.TextDefault, Arg.Optional);
    case TKind::TextView:
      // The text is read into Buffer first and the view then shows Buffer, so Buffer has to live
      // as long as the view is used.
      if (!Solver.ReadStringArg(*Arg.Buffer, Separator, Arg.TextDefault, Arg.Optional)) return false;
      *Arg.Target.View = *Arg.Buffer;
      return true;
    case TKind::Char:
      return Solver.ReadCharArg(*Arg.Target.Char, Separator, char16_t(Arg.IntDefault), Arg.Optional);
    case TKind::Date:
      return Solver.ReadDateArg(*Arg.Target.Int, Separator, 0, true, Arg.Optional);
    case TKind::Time:
      return Solver.ReadTimeArg(*Arg.Target.Ticks, Separator, 0, Arg.Optional);
    case TKind::Stamp:
      return Solver.ReadDateTimeArg(*Arg.Target.Stamp, Separator, true, !Arg.Optional);
    case TKind::Table:
      return Solver.ReadTableArg(*Arg.Target.Table, Separator, 0, !Arg.Optional);
    case TKind::Value:
      return Solver.ReadTypedArg(*Arg.Target.Value, Separator, !Arg.Optional, Arg.Type);
    case TKind::Array:
      if (!Solver.ReadArrayVarArg(Separator, *Arg.Target.VariableNo)) return false;
      // A variable number of 0 means that the argument is no array, which is an error for this
      // kind.
      return *Arg.Target.VariableNo != 0 || Solver.Fail(KdbErrorArrayExpected, u"");
    case TKind::ArrayOrValue:
      // Here 0 is a valid outcome: the caller sees that no array was there and reads a value
      // instead.
      return Solver.ReadArrayVarArg(Separator, *Arg.Target.VariableNo);
  }
  return false;
}

// The link chain at the position into Field.
bool ReadLinkedField(TKdbCoreSolver& Solver, TKdbFieldArg& Field) {
  TKdbResult found = 0;
  if (!Solver.FollowFieldPath(found, Field.Table, Field.Column)) return false;
  TKdbLocalSession* session = Solver.LocalSession();
  // A missing record at the end of the chain is no failure, because the table and column are still
  // known; it is noted in NoLinkedRecord. Other results below -1 are error codes with the sign
  // turned, so -N fails with N, while -1 or a positive result fails as an invalid table.
  if (found != 0 && found != -KdbErrorRecordNotFound)
    return Solver.Fail(found < -1 ? -found : KdbErrorInvalidTable, u"");
  Field.Linked = session ? session->GetAccessor(Field.Table) : nullptr;
  if (!Field.Linked) return Solver.Fail(KdbErrorInvalidTable, u"");
  Field.NoLinkedRecord = found != 0;
  // Field.Type is set just when the relation is there and the column lies in its range, from 1 to
  // the column count; otherwise it keeps the value the caller gave it.
  TKdbRelation* relation = Field.Linked->GetRelation();
  if (relation && Field.Column >= 1 && Field.Column <= relation->GetColumnCount())
    Field.Type = relation->GetColumnType(Field.Column);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Argument lists

// The views of a list that still show variables; before an argument that
// the general reader reads, and so might change a variable, each takes its
// own copy.
class TKdbCoreRoutineApi::TPendingViews {
public:
  // Keeps a pointer to the argument, so the argument list has to outlive this object. Once four
  // views are waiting, a further one gets its own copy at once, which costs a copy but loses
  // nothing.
  void Add(const TKdbArg& Arg) {
    if (FCount == MaxCount)
      Own(Arg);
    else
      FArgs[FCount++] = &Arg;
  }
  void OwnAll() {
    for (size_t i = 0; i < FCount; ++i) Own(*FArgs[i]);
    // Forgetting the views keeps a second call from copying Buffer onto itself, since by then each
    // view shows its Buffer.
    FCount = 0;
  }

private:
  static constexpr size_t MaxCount = 4;
  static void Own(const TKdbArg& Arg) {
    // The copy has to come first, while the view still shows the variable; after that the view can
    // move to Buffer.
    Arg.Buffer->assign(*Arg.Target.View);
    *Arg.Target.View = *Arg.Buffer;
  }
  // Left uninitialised; just the first FCount pointers are valid.
  const TKdbArg* FArgs[MaxCount];
  size_t FCount = 0;
};

// No error is set, and the reader's own nesting check could not fail.
bool TKdbCoreRoutineApi::MayReadAlone() const {
  // Leaves a margin of 8 levels: the short way is open while FNesting is at most KdbMaxCodeNesting
  // - 8. When the answer is no, the argument goes to the general reader, which does its own
  // checks.
  return FSolver.FErrorCode <= 0 && FSolver.FNesting + 8 <= KdbMaxCodeNesting && !KdbStackIsLow();
}

// A String literal alone as the argument at the position: into Text, and
// past it.
bool TKdbCoreRoutineApi::ReadTextLiteral(std::u16string& Text) {
  if (!FSolver.PeekChar(ocString) || !MayReadAlone()) return false;
  // Works on a copy of the position, just past the opcode, so that a literal that turns out to
  // begin a longer expression leaves FPos where it was.
  int32_t pos = FSolver.FPos + 1;
  // Text may already hold the literal when this gives false. That does no harm in ReadArg, where
  // the general reader then reads the same argument into the same place.
  if (ReadCodeWideString(*FSolver.FCode, pos, Text) != 0 || !EndsArgument(*FSolver.FCode, pos)) return false;
  FSolver.FPos = pos;
  return true;
}

// An Integer literal alone as the argument at the position, and past it.
bool TKdbCoreRoutineApi::ReadIntLiteral(int64_t& Value) {
  // The end has to be ruled out first, as the opcode is fetched from the code directly below.
  if (FSolver.AtEnd() || !MayReadAlone()) return false;
  const TKdbCode& code = *FSolver.FCode;
  const auto opcode = uint8_t(code[size_t(FSolver.FPos - 1)]);
  int32_t pos = FSolver.FPos + 1;
  // Starts as failed, so an opcode that is none of the three integer forms falls through to the
  // return of false.
  int32_t failed = 1;
  int64_t value = 0;
  if (opcode == ocInt64) {
    failed = ReadCodeInt64(code, pos, value);
  } else if (opcode == ocWord) {
    uint16_t word = 0;
    failed = ReadCodeWord(code, pos, word);
    // The word is unsigned: 0xFFFF gives 65535, not -1.
    value = word;
  } else if (opcode == ocByte) {
    uint8_t byte = 0;
    failed = ReadCodeByte(code, pos, byte);
    value = byte;
  }
  if (failed != 0 || !EndsArgument(code, pos)) return false;
  // Value is written after all checks, so a failed attempt leaves it as it was.
  Value = value;
  FSolver.FPos = pos;
  return true;
}

// The value of a plain variable alone as the argument at the position when
// it has Type (any for KdbVtDefinition), and past it; nil otherwise.
const TKdbVariant* TKdbCoreRoutineApi::ReadVariableOfType(int32_t Type) {
  // The position moves just on success; a variable of another type is left for the general reader.
  // The pointer returned leads to the variable itself, so its contents must be used or copied
  // before anything can assign to that variable.
  int32_t end = 0;
  const TKdbVariant* value = FSolver.PlainVariableArg(end);
  if (value == nullptr || (Type != KdbVtDefinition && value->VType != Type)) return nullptr;
  FSolver.FPos = end;
  return value;
}

// False means that nothing was consumed, not that an error occurred: the caller then has the
// general reader try the same argument from the same position.
bool TKdbCoreRoutineApi::ReadArgAlone(const TKdbArg& Arg, TPendingViews& Views) {
  using TKind = TKdbArg::TKind;
  switch (Arg.Kind) {
    case TKind::Int:
      if (ReadIntLiteral(*Arg.Target.Int)) return true;
      if (const TKdbVariant* value = ReadVariableOfType(KdbVtInteger)) {
        *Arg.Target.Int = value->VInteger;
        return true;
      }
      return false;
    case TKind::Text:
      if (ReadTextLiteral(*Arg.Target.Text)) return true;
      if (const TKdbVariant* value = ReadVariableOfType(KdbVtString)) {
        Arg.Target.Text->assign(value->Text);
        return true;
      }
      return false;
    case TKind::TextView:
      // A literal is decoded into Buffer, so its view depends on no variable and is not entered in
      // Views.
      if (ReadTextLiteral(*Arg.Buffer)) {
        *Arg.Target.View = *Arg.Buffer;
        return true;
      }
      if (const TKdbVariant* value = ReadVariableOfType(KdbVtString)) {
        *Arg.Target.View = value->Text;
        // This view shows the text of the variable itself without a copy, so it has to be given
        // its own before code runs that might assign to the variable.
        Views.Add(Arg);
        return true;
      }
      return false;
    case TKind::Value:
      // A value of the type asked for stays as it is, as the reader keeps it.
      if (Arg.Type != KdbVtDefinition && (Arg.Type < KdbVtInteger || Arg.Type > KdbVtDateTime)) return false;
      if (const TKdbVariant* value = ReadVariableOfType(Arg.Type)) {
        KdbVarCopy(*Arg.Target.Value, *value);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Where the separator is there, a literal or a variable alone is read here;
// anything else goes to the solver's reader once the views of variables
// have their own copies.
bool TKdbCoreRoutineApi::ReadArg(const TKdbArg& Arg, uint8_t Separator, TPendingViews& Views) {
  // Without the separator there is nothing to read here. An optional argument takes its default
  // when the list closes, and the closing bracket stays for whoever ends the list; everything else
  // goes to the reader with the separator still to be found.
  if (Separator != TKdbCoreSolver::NoSeparator && !FSolver.PeekChar(Separator)) {
    if (Arg.Optional && FSolver.PeekChar(ocClose) && TakeDefault(Arg)) return true;
    return ReadArgByReader(FSolver, Arg, Separator);
  }
  // The separator is consumed here, which is why the reader below is told NoSeparator; otherwise
  // it would look for a second one.
  if (Separator != TKdbCoreSolver::NoSeparator) FSolver.AcceptChar(Separator);
  if (ReadArgAlone(Arg, Views)) return true;
  // In a list such as s, g() where g assigns to s, the view of s would otherwise change or dangle
  // while g runs.
  Views.OwnAll();
  return ReadArgByReader(FSolver, Arg, TKdbCoreSolver::NoSeparator);
}


// Start gives the separator of the first argument; the later ones follow a comma. Reading stops at
// the first failure, and the targets filled before it keep their values. With Close false the
// closing bracket is left to the caller.
bool TKdbCoreRoutineApi::ReadArgList(TKdbArgStart Start, std::initializer_list<TKdbArg> Args, bool Close) {
  uint8_t separator = Start == TKdbArgStart::Open    ? ocOpen
                      : Start == TKdbArgStart::Comma ? ocComma
                                                     : TKdbCoreSolver::NoSeparator;
  // Ends with this method, so a view that still shows a variable on return stays that way. The
  // caller has to finish with it, or copy it, before running anything that can change variables.
  TPendingViews views;
  for (const TKdbArg& arg : Args) {
    if (!ReadArg(arg, separator, views)) return false;
    separator = ocComma;
  }
  return !Close || FSolver.ExpectClose();
}

bool TKdbCoreRoutineApi::Accept(TKdbPunct Punct) { return FSolver.AcceptChar(PunctOpcode(Punct)); }

bool TKdbCoreRoutineApi::Expect(TKdbPunct Punct) {
  return Punct == TKdbPunct::Close ? FSolver.ExpectClose() : FSolver.ExpectArgument(PunctOpcode(Punct));
}

TKdbArgForm TKdbCoreRoutineApi::PeekArgForm() {
  if (FSolver.PeekChar(ocFieldPath)) return TKdbArgForm::LinkChain;
  if (FSolver.PeekChar(ocArray) || FSolver.PeekChar(ocVariable)) return TKdbArgForm::Variable;
  if (FSolver.PeekChar(ocFields)) return TKdbArgForm::FieldList;
  return TKdbArgForm::Other;
}

int32_t TKdbCoreRoutineApi::PeekField(int16_t& Table, int16_t& Column) {
  return FSolver.GetFieldArgType(false, Table, Column);
}

// A link chain can fail here; a plain field gives true whatever was found, so the caller has to
// look at Field.Type. The plain way leaves Linked and NoLinkedRecord untouched.
bool TKdbCoreRoutineApi::ReadFieldArg(TKdbFieldArg& Field) {
  if (FSolver.PeekChar(ocFieldPath)) return ReadLinkedField(FSolver, Field);
  Field.Type = FSolver.GetFieldArgType(true, Field.Table, Field.Column);
  return true;
}

bool TKdbCoreRoutineApi::AcceptWholeArray(int32_t& VariableNo) {
  // The array item is 251, its number (two bytes) and its dimension count;
  // an index would follow it at once.
  const TKdbCode& code = *FSolver.FCode;
  const auto size = static_cast<int32_t>(code.size());
  const int32_t pos = FSolver.FPos;
  // Positions count from 1 and the item takes four bytes. With pos 5 it fills code[4] to code[7],
  // so the size must be at least 8; an opening index would be code[8], which exists from size 9
  // on.
  if (pos + 3 > size || static_cast<uint8_t>(code[size_t(pos - 1)]) != ocArray) return false;
  if (pos + 4 <= size && static_cast<uint8_t>(code[size_t(pos + 3)]) == ocOpenIndex) return false;
  uint8_t opcode = 0;
  uint16_t number = 0;
  uint8_t dimensions = 0;
  // All checks that look ahead are done before these reads move the position. The dimension count
  // is read to get past it and then dropped.
  if (!FSolver.ReadByte(opcode) || !FSolver.ReadWord(number) || !FSolver.ReadByte(dimensions)) return false;
  VariableNo = number;
  return true;
}

const TKdbVariant* TKdbCoreRoutineApi::AcceptLastVariable() {
  int32_t end = 0;
  const TKdbVariant* value = FSolver.PlainVariableArg(end);
  const TKdbCode& code = *FSolver.FCode;
  // Taken just when the closing bracket follows at once, so the variable is the last argument. The
  // position then moves past the bracket too, and the caller must not expect it again; on nil
  // nothing has been consumed.
  if (value == nullptr || size_t(end) > code.size() || uint8_t(code[size_t(end - 1)]) != ocClose) return nullptr;
  FSolver.FPos = end + 1;
  return value;
}

// ---------------------------------------------------------------------------
// The pass and the result

bool TKdbCoreRoutineApi::IsExecuting() { return FSolver.IsExecuting(); }
bool TKdbCoreRoutineApi::IsExecutionPass() { return FSolver.Mode() == KdbModeExecute; }
bool TKdbCoreRoutineApi::IsValidating() { return FSolver.ValidationFlag; }
bool TKdbCoreRoutineApi::StrictTyping() { return FSolver.StrictTyping; }
void TKdbCoreRoutineApi::MarkVolatile() { FSolver.MarkVolatile(); }
void TKdbCoreRoutineApi::EnterLevel(uint16_t Level) { FSolver.EnterLevel(Level); }
bool TKdbCoreRoutineApi::Fail(int32_t Code, std::u16string Detail) { return FSolver.Fail(Code, std::move(Detail)); }
bool TKdbCoreRoutineApi::FailStoredByEngine() { return FSolver.Fail(KdbErrorAlreadyReported, u""); }
// Changes the detail text alone; it neither sets an error code nor makes the call fail.
void TKdbCoreRoutineApi::SetErrorDetail(std::u16string Detail) { FSolver.ErrorText = std::move(Detail); }

// Compiles Text with the session's coder and evaluates the code at once in the solver's current
// mode and for its own object. Value is assigned at the very end, so a failure leaves it
// unchanged.
bool TKdbCoreRoutineApi::EvaluateText(const std::u16string& Text, TKdbVariant& Value) {
  TKdbCoreCoder* coder = FSolver.SessionCoder();
  TKdbLocalSession* session = FSolver.LocalSession();
  if (!coder || !session) return FSolver.Fail(KdbErrorNotSupported, u"");
  TKdbDbContext* context = FSolver.GetContext();
  // Table 0 stands in when there is no context to give a current table.
  const auto table = static_cast<int16_t>(context ? context->CurrentTable() : 0);
  TKdbByteSet tables{};
  TKdbCode code;
  int32_t position = 1;
  const TKdbResult compiled = coder->Compile(0, table, position, Text, tables, code, session->GetOpenRelationSet());
  // The compiler returns its error codes with the sign turned, and the coder holds the detail
  // text.
  if (compiled < 0) return FSolver.Fail(-compiled, coder->ErrorText);
  TKdbVariant value;
  // Position counted in the text until now; for the evaluation it counts in the code and has to
  // start at 1 again.
  position = 1;
  uint16_t level = 0;
  const uint16_t error = FSolver.Evaluate(FSolver.SelfObject(), code, position, FSolver.Mode(), value, level);
  // The level is passed on before the error is looked at, so it counts even when the evaluation
  // fails.
  FSolver.EnterLevel(level);
  // KdbEvaluateVolatile comes back in place of an error code but is none: the value is there and
  // is used.
  if (error != 0 && error != KdbEvaluateVolatile) return FSolver.Fail(error, coder->ErrorText);
  Value = std::move(value);
  return true;
}

// ---------------------------------------------------------------------------
// The session

TKdbAccessor* TKdbCoreRoutineApi::GetAccessor(int16_t Table) { return FSolver.GetAccessor(Table); }
TKdbDbContext* TKdbCoreRoutineApi::GetContext() { return FSolver.GetContext(); }
TKdbLocalSession* TKdbCoreRoutineApi::LocalSession() { return FSolver.LocalSession(); }
TKdbServices& TKdbCoreRoutineApi::Services() { return FSolver.Services(); }
TKdbVariables& TKdbCoreRoutineApi::Variables() { return FSolver.Variables(); }
// The solver implements this interface itself, so what a routine does through it acts on the
// running solver.
IKdbSolverServices& TKdbCoreRoutineApi::SolverServices() { return FSolver; }
TKdbHostHooks& TKdbCoreRoutineApi::HostHooks() { return FSolver.HostHooks; }
// A reference to the solver's own text: assigning to it changes the solver at once.
std::u16string& TKdbCoreRoutineApi::NoteText() { return FSolver.NoteText; }
