#include "language/routines/KdbProgramRoutines.h"

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LineList.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbRoutineSupport.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Automation.h"

using namespace KdbRoutines;

namespace {

constexpr size_t NoteMaxLength = 255;

// A routine without parameters accepts "()".
bool ReadNoArguments(TKdbCoreSolver& Solver) { return !Solver.AcceptChar(ocOpen) || Solver.ExpectClose(); }

// An array variable argument that must be one (error 51).
bool ReadArray(TKdbCoreSolver& Solver, uint8_t Separator, int32_t& Variable) {
  if (!Solver.ReadArrayVarArg(Separator, Variable)) return false;
  return Variable != 0 || Solver.Fail(KdbErrorArrayExpected, u"");
}

// --- Arrays ---------------------------------------------------------------------------

void High(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t dimension = 0;
  int32_t variable = 0;
  if (!Solver.ReadIntArg(dimension, ocOpen, 0, true)) return;
  if (dimension < 0 || dimension > KdbArrayMaxDims) {
    Solver.Fail(KdbErrorInvalidParameter, u"Dimension");
    return;
  }
  if (!ReadArray(Solver, ocComma, variable) || !Solver.ExpectClose()) return;
  SetIntResult(Result, Solver.Variables().GetArrayBound(int32_t(dimension), variable));
}

void StrSort(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int32_t variable = 0;
  int64_t index = 0;
  if (!ReadArray(Solver, ocOpen, variable) || !Solver.ReadIntArg(index, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  SetIntResult(Result, 0);
  TKdbVariables& variables = Solver.Variables();
  const int32_t status = variables.SortStringArray(Solver.IsExecuting(), variable, int32_t(index));
  if (status == KdbErrorTypeMismatch)
    Solver.Fail(status, EasyTypeName(variables.GetVariableType(variable)) + u"->" + EasyTypeName(KdbVtString));
  else if (status != 0)
    Solver.Fail(status, u"");
}

void Redim(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int32_t variable = 0;
  TKdbArrayBounds bounds{};
  if (!ReadArray(Solver, ocOpen, variable)) return;
  for (int32_t i = 0; i < KdbArrayMaxDims; ++i) {
    int64_t rank = 0;
    if (!Solver.ReadIntArg(rank, ocComma, 0, i == 0)) return;
    bounds[size_t(i)] = int32_t(std::clamp<int64_t>(rank, INT32_MIN, INT32_MAX));
  }
  if (!Solver.ExpectClose()) return;
  Result = TKdbVariant();
  if (!Solver.IsExecuting()) return;
  if (const int32_t status = Solver.Variables().ResizeArray(variable, bounds); status != 0) Solver.Fail(status, u"");
}

void InArray(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  TKdbVariant value;
  int32_t variable = 0;
  if (!Solver.ReadTypedArg(value, ocOpen, true, KdbVtDefinition) || !ReadArray(Solver, ocComma, variable) ||
      !Solver.ExpectClose())
    return;
  SetIntResult(Result, 0);
  TKdbVariables& variables = Solver.Variables();
  const uint16_t elementType = variables.GetVariableType(variable);
  if (!Solver.IsTypeCompatible(elementType, value.VType, Solver.StrictTyping)) {
    Solver.Fail(KdbErrorTypeMismatch, EasyTypeName(value.VType) + u" -> " + EasyTypeName(elementType));
    return;
  }
  if (const TKdbResult cast = Solver.CastValue(value, value, true, elementType); cast < 0) {
    Solver.Fail(-cast, u"");
    return;
  }
  if (!Solver.IsExecuting()) return;
  int32_t found = -1;
  if (value.VType == KdbVtInteger) found = variables.FindIntInArray(variable, value.VInteger);
  else if (value.VType == KdbVtReal) found = variables.FindRealInArray(variable, value.VReal);
  else if (value.VType == KdbVtString) found = variables.FindStringInArray(variable, WideToAnsi(value.Text));
  SetIntResult(Result, found >= 0);
}

void ClrArray(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int32_t variable = 0;
  if (!ReadArray(Solver, ocOpen, variable) || !Solver.ExpectClose()) return;
  Result = TKdbVariant();
  if (!Solver.IsExecuting()) return;
  if (const int32_t status = Solver.Variables().ClearArray(variable); status != 0) Solver.Fail(status, u"");
}

// --- Values and notes -------------------------------------------------------------------

void Note(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!Solver.AcceptChar(ocOpen)) {
    SetTextResult(Result, Solver.ValidationFlag ? std::u16string() : Solver.NoteText);
    return;
  }
  TKdbVariant text;
  if (!Solver.ReadArgument(KdbVtString, text) || !Solver.ExpectClose()) return;
  std::u16string note = text.VType == KdbVtString ? text.Text : std::u16string();
  if (!Solver.ValidationFlag) Solver.NoteText = note.substr(0, NoteMaxLength);
  SetTextResult(Result, std::move(note));
}

void Calc(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  TKdbVariant value;
  if (!Solver.ReadTypedArg(value, ocOpen, true, KdbVtDefinition) || !Solver.ExpectClose()) return;
  Result = std::move(value);
}

void IsUndef(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  SetIntResult(Result, 0);
  if (!Solver.AcceptChar(ocOpen) || Solver.AcceptChar(ocClose)) return;
  TKdbVariant value;
  if (!Solver.ReadArgument(KdbVtDefinition, value) || !Solver.ExpectClose()) return;
  SetIntResult(Result, value.VType == KdbVtNull);
}

void Assigned(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  TKdbVariant value;
  if (!Solver.ReadTypedArg(value, ocOpen, true, KdbVtDefinition) || !Solver.ExpectClose()) return;
  SetIntResult(Result, 0);
  if (value.VType == KdbVtEmpty || value.VType == KdbVtNull) return;
  if (IsObjectTypeId(value.VType)) return SetIntResult(Result, value.VObject != 0);
  if (value.VType == KdbVtOleObject) return SetIntResult(Result, value.Disp != nullptr);
  if (Solver.IsExecuting() || Solver.StrictTyping)
    Solver.Fail(KdbErrorTypeMismatch, EasyTypeName(value.VType) + u"->" + EasyTypeName(KdbVtObject));
}

void CreateObject(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string name;
  if (!Solver.ReadStringArg(name, ocOpen, u"", false) || !Solver.ExpectClose()) return;
  const uint16_t classId = TKdbSolver::FindClass(WideToAnsi(name));
  if (classId == 0) {
    Solver.Fail(KdbErrorUnknownClass, name);
    return;
  }
  const int32_t handle = Solver.IsExecuting() ? Solver.NewObject(classId) : 0;
  KdbVarSetObject(Result, TKdbValueType(ClassIdToEasyType(classId)), handle, false);
}

void CreateOleObject(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string name;
  if (!Solver.ReadStringArg(name, ocOpen, u"", false) || !Solver.ExpectClose()) return;
  KdbVarSetOleObject(Result, nullptr, false);
  if (!Solver.IsExecuting()) return;
  std::shared_ptr<IDispatch> object = CreateAutomationObject(WideToAnsi(name));
  if (!object) {
    Solver.Fail(KdbErrorUnknownClass, name);
    return;
  }
  KdbVarSetOleObject(Result, std::move(object), false);
}

// --- Columns ---------------------------------------------------------------------------

// The value of a link chain's field checked as FSum's first argument, a
// Real: a field without a linked record is null and passes.
bool CheckLinkedReal(TKdbCoreSolver& Solver, const TFieldArg& Field) {
  if (Field.Type < 0) return Solver.Fail(KdbErrorNotAColumn, TKdbCoreSolver::NumberDetail(Field.Column));
  if (Field.NoLinkedRecord) return true;
  TKdbVariant value;
  if (const TKdbResult read = Field.Linked->GetFieldVariant(Solver.Mode(), Field.Column, value); read < 0)
    return Solver.Fail(-read, u"");
  if (value.VType == KdbVtNull || Solver.IsTypeCompatible(KdbVtReal, value.VType, Solver.StrictTyping)) return true;
  return Solver.Fail(KdbErrorTypeMismatch, EasyTypeName(value.VType) + u"->" + EasyTypeName(KdbVtReal));
}

void FSum(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!Solver.ExpectArgument(ocOpen)) return;
  TFieldArg field;
  if (Solver.PeekChar(ocFieldPath)) {
    if (!ReadLinkedField(Solver, field) || !CheckLinkedReal(Solver, field)) return;
  } else {
    if (Solver.GetFieldArgType(false, field.Table, field.Column) < 0) {
      Solver.Fail(KdbErrorNotAColumn, u"");
      return;
    }
    TKdbVariant first;
    if (!Solver.ReadArgument(KdbVtReal, first)) return;
  }
  int64_t count = 0;
  if (!Solver.ReadIntArg(count, ocComma, 0, true) || !Solver.ExpectClose()) return;
  SetRealResult(Result, 0.0);
  Solver.MarkVolatile();
  if (Solver.Mode() != KdbModeExecute) return;
  TKdbAccessor* accessor = field.Linked ? field.Linked : Solver.GetAccessor(field.Table);
  if (field.NoLinkedRecord || !accessor || !accessor->GetRelation()) return;
  const int32_t columns = accessor->GetRelation()->GetColumnCount();
  double sum = 0.0;
  for (int64_t i = 0; i < count && field.Column + i <= columns; ++i) {
    TKdbVariant value;
    if (accessor->GetFieldVariant(KdbModeExecute, int32_t(field.Column + i), value) < 0) break;
    if (value.VType == KdbVtInteger) sum += double(value.VInteger);
    else if (value.VType == KdbVtReal) sum += value.VReal;
  }
  SetRealResult(Result, sum);
}

// --- Program control and the print position ---------------------------------------------

void Halt(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!ReadNoArguments(Solver)) return;
  SetIntResult(Result, 1);
  // Only a running program is asked to stop; a checking pass leaves a
  // pending request alone.
  if (TKdbLocalSession* session = Solver.LocalSession(); session && Solver.IsExecuting()) session->SetAbortFlag(true);
}

void GotoXY(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t x = 0, y = 0;
  if (!Solver.ReadIntArg(x, ocOpen, 0, true) || !Solver.ReadIntArg(y, ocComma, 0, true) || !Solver.ExpectClose())
    return;
  SetIntResult(Result, 1);
  if (!Solver.IsExecuting()) return;
  SetIntResult(Result, Solver.HostHooks.GotoXY ? Solver.HostHooks.GotoXY(x, y) : 0);
}

void WhereX(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (ReadNoArguments(Solver)) SetIntResult(Result, Solver.HostHooks.WhereX ? Solver.HostHooks.WhereX() : 0);
}

void WhereY(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (ReadNoArguments(Solver)) SetIntResult(Result, Solver.HostHooks.WhereY ? Solver.HostHooks.WhereY() : 0);
}

std::vector<std::string> ListLines(const TLineList& List) {
  std::vector<std::string> lines;
  for (const TLineListNode* node = List.get(); node; node = node->Next.get()) lines.push_back(node->Line);
  return lines;
}

void ExecProg(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!Solver.ExpectArgument(ocOpen)) return;
  std::vector<std::string> lines;
  int32_t status = 0;
  TFieldArg field;
  const bool chain = Solver.PeekChar(ocFieldPath);
  if (chain && !ReadLinkedField(Solver, field)) return;
  if (!chain) field.Type = Solver.GetFieldArgType(true, field.Table, field.Column);
  const bool executing = Solver.IsExecuting();
  SetIntResult(Result, 0);
  if (chain || field.Type >= 0) {
    if (field.Type != ctMemo) {
      Solver.Fail(KdbErrorMemoExpected, u"");
      return;
    }
    if (!Solver.ExpectClose() || !executing) return;
    TKdbAccessor* accessor = FieldAccessor(Solver, field);
    std::string memo;
    if (!accessor || !TakeEngineResult(Solver, accessor->GetMemo(field.Column, memo))) return;
    lines = ListLines(StrToLineList(memo));
  } else if (Solver.PeekChar(ocArray) || Solver.PeekChar(ocVariable)) {
    int32_t variable = 0;
    if (!Solver.ReadArrayVarArg(0, variable)) return;
    if (variable == 0) {
      Solver.Fail(KdbErrorMemoExpected, u"");
      return;
    }
    if (!Solver.ExpectClose() || !executing) return;
    if (!Solver.Variables().GetStringArrayList(variable, lines)) {
      Solver.ErrorText = u"<unknown> -> String[]";
      return SetIntResult(Result, KdbErrorTypeMismatch);
    }
  } else {
    TKdbVariant name;
    int64_t wrap = 1;
    if (!Solver.ReadArgument(KdbVtDefinition, name)) return;
    if (name.VType != KdbVtString) {
      Solver.Fail(KdbErrorMemoExpected, u"");
      return;
    }
    if (!Solver.ReadIntArg(wrap, ocComma, 1, false) || !Solver.ExpectClose() || !executing) return;
    TLineList list;
    status = LoadLineList(WideToAnsi(name.Text), list, int32_t(wrap), wrap != 0 ? 256 : LineListMaxLine);
    if (status != 0) return SetIntResult(Result, status);
    lines = ListLines(list);
  }
  if (Solver.HostHooks.RunProgram) SetIntResult(Result, Solver.HostHooks.RunProgram(lines));
}

// --- The session -------------------------------------------------------------------------

void FileNo(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!ReadNoArguments(Solver)) return;
  TKdbDbContext* context = Solver.GetContext();
  SetIntResult(Result, context ? context->CurrentTable() : 0);
}

void MaxFile(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!ReadNoArguments(Solver)) return;
  TKdbLocalSession* session = Solver.LocalSession();
  SetIntResult(Result, session ? session->GetHighestHandle() : 0);
}

void FindTable(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string name;
  if (!Solver.ReadStringArg(name, ocOpen, u"", false) || !Solver.ExpectClose()) return;
  TKdbLocalSession* session = Solver.LocalSession();
  SetIntResult(Result, session ? session->FindRelationNo(WideToAnsi(name)) : 0);
}

void UserNo(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (ReadNoArguments(Solver)) SetIntResult(Result, Solver.Services().ConnectionId());
}

void NetId(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!ReadNoArguments(Solver)) return;
  SetTextResult(Result, Solver.IsExecuting() ? AnsiToWide(Solver.Services().ConnectionName()) : std::u16string());
}

void PrivDir(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (ReadNoArguments(Solver)) SetTextResult(Result, AnsiToWide(Solver.Services().PrivateDir()));
}

}  // namespace

void RegisterProgramRoutines() {
  using TMisc = TKdbMiscCode;
  static constexpr TKdbRoutineEntry Routines[] = {
      {TMisc::High, High},
      {TMisc::Note, Note},
      {TMisc::FileNo, FileNo},
      {TMisc::MaxFile, MaxFile},
      {TMisc::FindTable, FindTable},
      {TMisc::StrSort, StrSort},
      {TMisc::UserNo, UserNo},
      {TMisc::Calc, Calc},
      {TMisc::GotoXY, GotoXY},
      {TMisc::Halt, Halt},
      {TMisc::WhereX, WhereX},
      {TMisc::WhereY, WhereY},
      {TMisc::FSum, FSum},
      {TMisc::Redim, Redim},
      {TMisc::InArray, InArray},
      {TMisc::ClrArray, ClrArray},
      {TMisc::NetId, NetId},
      {TMisc::ExecProg, ExecProg},
      {TMisc::PrivDir, PrivDir},
      {TMisc::CreateObject, CreateObject},
      {TMisc::CreateOleObject, CreateOleObject},
      {TMisc::IsUndef, IsUndef},
      {TMisc::Assigned, Assigned},
  };
  RegisterBuiltinRoutines(Routines);
}
