// The core solver's side of the routine API (KdbCoreRoutineApi.h).
#include "language/solver/KdbCoreRoutineApi.h"

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"

namespace {

uint8_t PunctOpcode(TKdbPunct Punct) {
  switch (Punct) {
    case TKdbPunct::Open: return ocOpen;
    case TKdbPunct::Comma: return ocComma;
    case TKdbPunct::Close: break;
  }
  return ocClose;
}

// One argument after Separator (the solver's NoSeparator for none).
bool ReadArg(TKdbCoreSolver& Solver, const TKdbArg& Arg, uint8_t Separator) {
  using TKind = TKdbArg::TKind;
  switch (Arg.Kind) {
    case TKind::Int:
      return Solver.ReadIntArg(*Arg.Target.Int, Separator, Arg.IntDefault, !Arg.Optional);
    case TKind::Real:
      return Solver.ReadRealArg(*Arg.Target.Real, Separator, Arg.RealDefault, Arg.Optional);
    case TKind::Text:
      return Solver.ReadStringArg(*Arg.Target.Text, Separator, Arg.TextDefault, Arg.Optional);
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
      return *Arg.Target.VariableNo != 0 || Solver.Fail(KdbErrorArrayExpected, u"");
    case TKind::ArrayOrValue:
      return Solver.ReadArrayVarArg(Separator, *Arg.Target.VariableNo);
  }
  return false;
}

// The link chain at the position into Field.
bool ReadLinkedField(TKdbCoreSolver& Solver, TKdbFieldArg& Field) {
  TKdbResult found = 0;
  if (!Solver.FollowFieldPath(found, Field.Table, Field.Column)) return false;
  TKdbLocalSession* session = Solver.LocalSession();
  if (found != 0 && found != -KdbErrorRecordNotFound)
    return Solver.Fail(found < -1 ? -found : KdbErrorInvalidTable, u"");
  Field.Linked = session ? session->GetAccessor(Field.Table) : nullptr;
  if (!Field.Linked) return Solver.Fail(KdbErrorInvalidTable, u"");
  Field.NoLinkedRecord = found != 0;
  TKdbRelation* relation = Field.Linked->GetRelation();
  if (relation && Field.Column >= 1 && Field.Column <= relation->GetColumnCount())
    Field.Type = relation->GetColumnType(Field.Column);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Argument lists

bool TKdbCoreRoutineApi::ReadArgList(TKdbArgStart Start, std::initializer_list<TKdbArg> Args, bool Close) {
  uint8_t separator = Start == TKdbArgStart::Open    ? ocOpen
                      : Start == TKdbArgStart::Comma ? ocComma
                                                     : TKdbCoreSolver::NoSeparator;
  for (const TKdbArg& arg : Args) {
    if (!ReadArg(FSolver, arg, separator)) return false;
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
  if (pos + 3 > size || static_cast<uint8_t>(code[size_t(pos - 1)]) != ocArray) return false;
  if (pos + 4 <= size && static_cast<uint8_t>(code[size_t(pos + 3)]) == ocOpenIndex) return false;
  uint8_t opcode = 0;
  uint16_t number = 0;
  uint8_t dimensions = 0;
  if (!FSolver.ReadByte(opcode) || !FSolver.ReadWord(number) || !FSolver.ReadByte(dimensions)) return false;
  VariableNo = number;
  return true;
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
void TKdbCoreRoutineApi::SetErrorDetail(std::u16string Detail) { FSolver.ErrorText = std::move(Detail); }

bool TKdbCoreRoutineApi::EvaluateText(const std::u16string& Text, TKdbVariant& Value) {
  TKdbCoreCoder* coder = FSolver.SessionCoder();
  TKdbLocalSession* session = FSolver.LocalSession();
  if (!coder || !session) return FSolver.Fail(KdbErrorNotSupported, u"");
  TKdbDbContext* context = FSolver.GetContext();
  const auto table = static_cast<int16_t>(context ? context->CurrentTable() : 0);
  TKdbByteSet tables{};
  TKdbCode code;
  int32_t position = 1;
  const TKdbResult compiled = coder->Compile(0, table, position, Text, tables, code, session->GetOpenRelationSet());
  if (compiled < 0) return FSolver.Fail(-compiled, coder->ErrorText);
  TKdbVariant value;
  position = 1;
  uint16_t level = 0;
  const uint16_t error = FSolver.Evaluate(FSolver.SelfObject(), code, position, FSolver.Mode(), value, level);
  FSolver.EnterLevel(level);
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
IKdbSolverServices& TKdbCoreRoutineApi::SolverServices() { return FSolver; }
TKdbHostHooks& TKdbCoreRoutineApi::HostHooks() { return FSolver.HostHooks; }
std::u16string& TKdbCoreRoutineApi::NoteText() { return FSolver.NoteText; }
