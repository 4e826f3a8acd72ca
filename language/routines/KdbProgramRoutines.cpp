/*
 * Carries out the routines that work on arrays, values, columns, the running program and the
 * session. The usual path is to read the arguments through Api, give Result a value of the right
 * type, return if the program is only being checked, and then call the variables, an accessor, the
 * session or a host hook. Failures go to Api.Fail, though ExecProg also hands some back as its
 * result. The functions keep no state of their own; RegisterProgramRoutines at the end ties them
 * to their codes.
 */
#include "language/routines/KdbProgramRoutines.h"

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/LineList.h"
#include "language/routines/KdbRoutineSupport.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Automation.h"

using namespace KdbRoutines;

namespace {

// Counts UTF-16 units, since it is applied to a u16string.
constexpr size_t NoteMaxLength = 255;
// ExecProg wraps the lines of a file at this length unless told not to.
constexpr int32_t ExecProgLineLength = 256;

// --- Arrays ---------------------------------------------------------------------------

void High(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t dimension = 0;
  int32_t variable = 0;
  // The dimension is read and checked before the array is parsed, so a bad one is reported first.
  // Dimension 0 passes the check as well.
  if (!Api.ReadFirstArgs({IntArg(dimension)})) return;
  if (dimension < 0 || dimension > KdbArrayMaxDims) {
    Api.Fail(KdbErrorInvalidParameter, u"Dimension");
    return;
  }
  if (!Api.ReadMoreArgs({ArrayArg(variable)})) return;
  SetIntResult(Result, Api.Variables().GetArrayBound(int32_t(dimension), variable));
}

void StrSort(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int32_t variable = 0;
  int64_t index = 0;
  if (!Api.ReadArgs({ArrayArg(variable), IntArg(index)})) return;
  SetIntResult(Result, 0);
  TKdbVariables& variables = Api.Variables();
  // Called in a checking pass too, with the flag telling it so; an array of the wrong type is thus
  // reported before the program runs.
  const int32_t status = variables.SortStringArray(Api.IsExecuting(), variable, int32_t(index));
  if (status == KdbErrorTypeMismatch)
    Api.Fail(status, EasyTypeName(variables.GetVariableType(variable)) + u"->" + EasyTypeName(KdbVtString));
  else if (status != 0)
    Api.Fail(status, u"");
}

void Redim(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int32_t variable = 0;
  TKdbArrayBounds bounds{};
  if (!Api.ReadFirstArgs({ArrayArg(variable)})) return;
  // The loop runs through all possible dimensions however many are written. The first bound is
  // required and the others default to 0, so Redim(a, 10) gives the bounds 10, 0 and so on.
  for (int32_t i = 0; i < KdbArrayMaxDims; ++i) {
    int64_t rank = 0;
    if (!Api.ReadArgList(TKdbArgStart::Comma, {i == 0 ? IntArg(rank) : IntArg(rank, 0)}, false)) return;
    // Clamping keeps a bound such as 5000000000 at the highest 32-bit value; a bare cast would
    // wrap it to another number.
    bounds[size_t(i)] = int32_t(std::clamp<int64_t>(rank, INT32_MIN, INT32_MAX));
  }
  // The lists above were read with false, which leaves the closing bracket to be taken here.
  if (!Api.Expect(TKdbPunct::Close)) return;
  Result = TKdbVariant();
  if (!Api.IsExecuting()) return;
  if (const int32_t status = Api.Variables().ResizeArray(variable, bounds); status != 0) Api.Fail(status, u"");
}

void InArray(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbVariant value;
  int32_t variable = 0;
  // The value is read without a fixed type, because the element type it must match is known only
  // after the array has been read.
  if (!Api.ReadArgs({ValueArg(value, KdbVtDefinition), ArrayArg(variable)})) return;
  SetIntResult(Result, 0);
  TKdbVariables& variables = Api.Variables();
  const uint16_t elementType = variables.GetVariableType(variable);
  IKdbSolverServices& solver = Api.SolverServices();
  if (!solver.IsTypeCompatible(elementType, value.VType, Api.StrictTyping())) {
    Api.Fail(KdbErrorTypeMismatch, EasyTypeName(value.VType) + u" -> " + EasyTypeName(elementType));
    return;
  }
  // The cast is made in place and before the pass is tested, so a value that cannot be converted
  // is reported while checking. The searches below depend on value having the element type.
  if (const TKdbResult cast = solver.CastValue(value, value, true, elementType); cast < 0) {
    Api.Fail(-cast, u"");
    return;
  }
  if (!Api.IsExecuting()) return;
  // Stays -1 when the element type is none of the three searched below, and the answer is then 0.
  int32_t found = -1;
  if (value.VType == KdbVtInteger) found = variables.FindIntInArray(variable, value.VInteger);
  else if (value.VType == KdbVtReal) found = variables.FindRealInArray(variable, value.VReal);
  else if (value.VType == KdbVtString) found = variables.FindStringInArray(variable, WideToAnsi(value.Text));
  // Position 0 is a hit too, hence the comparison with 0 and not a test for non-zero.
  SetIntResult(Result, found >= 0);
}

void ClrArray(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int32_t variable = 0;
  if (!Api.ReadArgs({ArrayArg(variable)})) return;
  // The routine gives no value, so Result is reset to an empty variant in the checking pass as
  // well.
  Result = TKdbVariant();
  if (!Api.IsExecuting()) return;
  if (const int32_t status = Api.Variables().ClearArray(variable); status != 0) Api.Fail(status, u"");
}

// --- Values and notes -------------------------------------------------------------------

void Note(TKdbRoutineApi& Api, TKdbVariant& Result) {
  // Without a bracket the routine reads the note; with one it stores its argument.
  if (!Api.Accept(TKdbPunct::Open)) {
    SetTextResult(Result, Api.IsValidating() ? std::u16string() : Api.NoteText());
    return;
  }
  std::u16string note;
  if (!Api.ReadArgList(TKdbArgStart::Here, {TextArg(note)}, true)) return;
  // Only the stored copy is cut: a text of 300 units is kept as 255 but returned whole. The move
  // below must stay after this line, as it empties note.
  if (!Api.IsValidating()) Api.NoteText() = note.substr(0, NoteMaxLength);
  SetTextResult(Result, std::move(note));
}

void Calc(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbVariant value;
  if (!Api.ReadArgs({ValueArg(value, KdbVtDefinition)})) return;
  // The value keeps the type the expression had; nothing is converted.
  Result = std::move(value);
}

void IsUndef(TKdbRoutineApi& Api, TKdbVariant& Result) {
  SetIntResult(Result, 0);
  // Without brackets, or with empty ones, the answer stays 0. The order matters: a closing bracket
  // is looked for only once the opening one was taken.
  if (!Api.Accept(TKdbPunct::Open) || Api.Accept(TKdbPunct::Close)) return;
  TKdbVariant value;
  if (!Api.ReadArgList(TKdbArgStart::Here, {ValueArg(value, KdbVtDefinition)}, true)) return;
  SetIntResult(Result, value.VType == KdbVtNull);
}

void Assigned(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbVariant value;
  if (!Api.ReadArgs({ValueArg(value, KdbVtDefinition)})) return;
  SetIntResult(Result, 0);
  // An empty or null value counts as not assigned and is no type error.
  if (value.VType == KdbVtEmpty || value.VType == KdbVtNull) return;
  if (IsObjectTypeId(value.VType)) return SetIntResult(Result, value.VObject != 0);
  if (value.VType == KdbVtOleObject) return SetIntResult(Result, value.Disp != nullptr);
  // Other types are an error when executing or under strict typing. A checking pass with loose
  // typing lets them through with the result 0.
  if (Api.IsExecuting() || Api.StrictTyping())
    Api.Fail(KdbErrorTypeMismatch, EasyTypeName(value.VType) + u"->" + EasyTypeName(KdbVtObject));
}

void CreateObject(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string name;
  if (!Api.ReadArgs({TextArg(name)})) return;
  // Class number 0 means that the name is not known, and this is reported in a checking pass too.
  const uint16_t classId = EasyObjectClasses().IndexOf(WideToAnsi(name));
  if (classId == 0) {
    Api.Fail(KdbErrorUnknownClass, name);
    return;
  }
  // No object is made while checking. The handle is then 0, but Result still carries the class
  // type, so the surrounding expression can be checked against it.
  const int32_t handle = Api.IsExecuting() ? Api.SolverServices().NewObject(classId) : 0;
  KdbVarSetObject(Result, TKdbValueType(ClassIdToEasyType(classId)), handle, false);
}

void CreateOleObject(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string name;
  if (!Api.ReadArgs({TextArg(name)})) return;
  // Set first, so that a checking pass and a failed creation both leave an empty reference of the
  // right type.
  KdbVarSetOleObject(Result, nullptr, false);
  if (!Api.IsExecuting()) return;
  std::shared_ptr<IDispatch> object = CreateAutomationObject(WideToAnsi(name));
  if (!object) {
    Api.Fail(KdbErrorUnknownClass, name);
    return;
  }
  KdbVarSetOleObject(Result, std::move(object), false);
}

// --- Columns ---------------------------------------------------------------------------

// The value of a link chain's field checked as FSum's first argument, a
// Real: a field without a linked record is null and passes.
bool CheckLinkedReal(TKdbRoutineApi& Api, const TKdbFieldArg& Field) {
  if (Field.Type < 0) return Api.Fail(KdbErrorNotAColumn, TKdbRoutineApi::NumberDetail(Field.Column));
  if (Field.NoLinkedRecord) return true;
  TKdbVariant value;
  // The execution pass reads the record; a checking pass may take the key.
  const int32_t mode = Api.IsExecutionPass() ? KdbFieldFromRecord : 0;
  // A negative result is minus the error number. The value is read only to check its type; FSum
  // reads the column again when it adds up.
  if (const TKdbResult read = Field.Linked->GetFieldVariant(mode, Field.Column, value); read < 0)
    return Api.Fail(-read, u"");
  if (value.VType == KdbVtNull || Api.SolverServices().IsTypeCompatible(KdbVtReal, value.VType, Api.StrictTyping()))
    return true;
  return Api.Fail(KdbErrorTypeMismatch, EasyTypeName(value.VType) + u"->" + EasyTypeName(KdbVtReal));
}

void FSum(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (!Api.Expect(TKdbPunct::Open)) return;
  TKdbFieldArg field;
  // A link chain reaches its column through another record, so it is read and checked separately;
  // a plain column is only peeked at here and read below.
  if (Api.PeekArgForm() == TKdbArgForm::LinkChain) {
    if (!Api.ReadFieldArg(field) || !CheckLinkedReal(Api, field)) return;
  } else {
    if (Api.PeekField(field.Table, field.Column) < 0) {
      Api.Fail(KdbErrorNotAColumn, u"");
      return;
    }
    TKdbVariant first;
    // Reading the column as a Real makes the type check and moves past the argument. The value
    // itself is not used, since the loop starts with this column again.
    if (!Api.ReadArgList(TKdbArgStart::Here, {ValueArg(first, KdbVtReal)}, false)) return;
  }
  int64_t count = 0;
  if (!Api.ReadMoreArgs({IntArg(count)})) return;
  // Gives checking passes a Real, and is also the answer when there is no linked record or no open
  // table.
  SetRealResult(Result, 0.0);
  Api.MarkVolatile();
  if (!Api.IsExecutionPass()) return;
  TKdbAccessor* accessor = field.Linked ? field.Linked : Api.GetAccessor(field.Table);
  if (field.NoLinkedRecord || !accessor || !accessor->GetRelation()) return;
  const int32_t columns = accessor->GetRelation()->GetColumnCount();
  double sum = 0.0;
  // The sum stops at the last column: from column 4 with a count of 5 in a table of 6 it takes 4,
  // 5 and 6. A count of 0 or less gives 0.0.
  for (int64_t i = 0; i < count && field.Column + i <= columns; ++i) {
    TKdbVariant value;
    // A read error ends the loop without failing, and the sum so far is returned.
    if (accessor->GetFieldVariant(KdbFieldFromRecord, int32_t(field.Column + i), value) < 0) break;
    // Only Integers and Reals are added; null and values of other types count as nothing.
    if (value.VType == KdbVtInteger) sum += double(value.VInteger);
    else if (value.VType == KdbVtReal) sum += value.VReal;
  }
  SetRealResult(Result, sum);
}

// --- Program control and the print position ---------------------------------------------

void Halt(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (!Api.ReadNoArgs()) return;
  SetIntResult(Result, 1);
  // Only a running program is asked to stop; a checking pass leaves a
  // pending request alone.
  if (TKdbLocalSession* session = Api.LocalSession(); session && Api.IsExecuting()) session->SetAbortFlag(true);
}

void GotoXY(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t x = 0, y = 0;
  if (!Api.ReadArgs({IntArg(x), IntArg(y)})) return;
  SetIntResult(Result, 1);
  // The print position changes while a program runs.
  Api.MarkVolatile();
  if (!Api.IsExecuting()) return;
  const TKdbHostHooks& hooks = Api.HostHooks();
  // The host may leave the hook unset, and the result is then 0. A checking pass has already
  // returned with 1.
  SetIntResult(Result, hooks.GotoXY ? hooks.GotoXY(x, y) : 0);
}

void WhereX(TKdbRoutineApi& Api, TKdbVariant& Result) {
  const TKdbHostHooks& hooks = Api.HostHooks();
  if (!Api.ReadNoArgs()) return;
  // The hook is asked in a checking pass too; a host without one gives 0.
  SetIntResult(Result, hooks.WhereX ? hooks.WhereX() : 0);
  Api.MarkVolatile();
}

void WhereY(TKdbRoutineApi& Api, TKdbVariant& Result) {
  const TKdbHostHooks& hooks = Api.HostHooks();
  if (Api.ReadNoArgs()) SetIntResult(Result, hooks.WhereY ? hooks.WhereY() : 0);
}

// Copies the texts by walking the list with plain pointers; the nodes stay owned by List.
std::vector<std::string> ListLines(const TLineList& List) {
  std::vector<std::string> lines;
  for (const TLineListNode* node = List.get(); node; node = node->Next.get()) lines.push_back(node->Line);
  return lines;
}

// Takes the program from a memo column, a string array or a file, tried in that order, and hands
// its lines to the host. While checking, each form ends after its syntax and type checks with the
// result 0.
void ExecProg(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (!Api.Expect(TKdbPunct::Open)) return;
  std::vector<std::string> lines;
  int32_t status = 0;
  TKdbFieldArg field;
  if (!Api.ReadFieldArg(field)) return;
  const bool executing = Api.IsExecuting();
  SetIntResult(Result, 0);
  // A negative Type without a link means the argument is not a column, so the other forms are
  // tried. A link chain stays in this branch even when its column is bad, and fails as not being a
  // memo.
  if (field.Linked || field.Type >= 0) {
    if (field.Type != ctMemo) {
      Api.Fail(KdbErrorMemoExpected, u"");
      return;
    }
    if (!Api.Expect(TKdbPunct::Close) || !executing) return;
    TKdbAccessor* accessor = FieldAccessor(Api, field);
    std::string memo;
    if (!accessor || !Api.TakeEngineResult(accessor->GetMemo(field.Column, memo))) return;
    lines = ListLines(StrToLineList(memo));
  } else if (Api.PeekArgForm() == TKdbArgForm::Variable) {
    int32_t variable = 0;
    if (!Api.ReadArgList(TKdbArgStart::Here, {ArrayOrValueArg(variable)}, false)) return;
    // 0 means that a plain value was read and not an array, and a plain variable is not accepted
    // as a program.
    if (variable == 0) {
      Api.Fail(KdbErrorMemoExpected, u"");
      return;
    }
    if (!Api.Expect(TKdbPunct::Close) || !executing) return;
    if (!Api.Variables().GetStringArrayList(variable, lines)) {
      Api.SetErrorDetail(u"<unknown> -> String[]");
      // The mismatch is handed to the program as the routine's result, with the detail set beside
      // it; Fail is not called.
      return SetIntResult(Result, KdbErrorTypeMismatch);
    }
  } else {
    TKdbVariant name;
    int64_t wrap = 1;
    if (!Api.ReadArgList(TKdbArgStart::Here, {ValueArg(name, KdbVtDefinition)}, false)) return;
    if (name.VType != KdbVtString) {
      Api.Fail(KdbErrorMemoExpected, u"");
      return;
    }
    // The second argument defaults to 1. With 1 the lines are wrapped at 256, with 0 they are left
    // as they are.
    if (!Api.ReadMoreArgs({IntArg(wrap, 1)}) || !executing) return;
    TLineList list;
    status = LoadLineList(WideToAnsi(name.Text), list, int32_t(wrap), wrap != 0 ? ExecProgLineLength : LineListNoWrap);
    // A file that cannot be loaded does not raise an error: its status becomes the result, and
    // nothing is run.
    if (status != 0) return SetIntResult(Result, status);
    lines = ListLines(list);
  }
  const TKdbHostHooks& hooks = Api.HostHooks();
  // Without a RunProgram hook nothing runs and the result stays 0.
  if (hooks.RunProgram) SetIntResult(Result, hooks.RunProgram(lines));
}

// --- The session -------------------------------------------------------------------------

void FileNo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (!Api.ReadNoArgs()) return;
  TKdbDbContext* context = Api.GetContext();
  // With no context the answer is 0.
  SetIntResult(Result, context ? context->CurrentTable() : 0);
}

void MaxFile(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (!Api.ReadNoArgs()) return;
  TKdbLocalSession* session = Api.LocalSession();
  SetIntResult(Result, session ? session->GetHighestHandle() : 0);
}

void FindTable(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string name;
  if (!Api.ReadArgs({TextArg(name)})) return;
  TKdbLocalSession* session = Api.LocalSession();
  // The name is looked up in checking passes too; 0 is given when there is no local session.
  SetIntResult(Result, session ? session->FindRelationNo(WideToAnsi(name)) : 0);
}

void UserNo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (Api.ReadNoArgs()) SetIntResult(Result, Api.Services().ConnectionId());
}

void NetId(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (!Api.ReadNoArgs()) return;
  // The name is asked for only when executing; a checking pass gets an empty text, which has the
  // right type.
  SetTextResult(Result, Api.IsExecuting() ? AnsiToWide(Api.Services().ConnectionName()) : std::u16string());
}

void PrivDir(TKdbRoutineApi& Api, TKdbVariant& Result) {
  if (Api.ReadNoArgs()) SetTextResult(Result, AnsiToWide(Api.Services().PrivateDir()));
}

}  // namespace

// Ties each function above to its code. A function missing from this table cannot be reached,
// since they are all local to this file.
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
