// Compiling and loading, compile errors, procedures and variables of the
// language call interface.
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LineList.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/KdbLanguageSession.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/Classes.h"

namespace {

// The module a compile names in its lines when none is given.
constexpr const char* DynamicModuleName = "_DynamicModule.mod";

// The items of a comma list (an item may stand in double quotes).
std::vector<std::string> CommaItems(const char* Text) {
  // The list class does the parsing of quoted items, so a quoted item may itself hold a comma; the
  // items come back in the order they were written, which keeps parallel lists in step.
  TStringList list;
  list.SetCommaText(KdbText(Text));
  return list.Strings();
}

// One folder per line; empty lines dropped.
std::vector<std::string> SearchPathLines(const char* Text) {
  // An empty line never becomes a search folder, so a trailing line break or a blank text adds
  // nothing to the result.
  std::vector<std::string> paths;
  const TLineList lines = StrToLineList(KdbText(Text));
  for (const TLineListNode* node = lines.get(); node; node = node->Next.get())
    if (!node->Line.empty()) paths.push_back(node->Line);
  return paths;
}

// Both slash kinds count, whichever comes last: "jobs\daily/main.mod" gives "main.mod". A path
// without a slash comes back whole, and one that ends in a slash gives an empty name.
std::string NameOnly(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// A module name without folder; ".mod" added to one without extension.
std::string ModuleFileName(const std::string& Name) {
  // The folder goes first, so a dot in a folder name is not taken for an extension: "v1.2/main"
  // becomes "main" and then "main.mod", while "main.job" stays as it is.
  std::string name = NameOnly(Name);
  if (name.find('.') == std::string::npos) name += ".mod";
  return name;
}

// Gives the callers a reference they need not test. A compiler without variables raises an engine
// error here, which ends the calling lambda before it touches anything.
TKdbVariables& VariablesOf(TKdbCompiler& Compiler) {
  TKdbVariables* vars = Compiler.Variables();
  if (vars == nullptr) RaiseKdbEngineError(KdbErrorNotSupported, u"Compiler");
  return *vars;
}

// The procedures a name selects, in procedure-table order: with a module
// name that module's procedures without parameters, without one every
// procedure of the used modules.  -3 for a module not loaded.
TKdbResult SelectProcedures(TKdbVariables& Vars, const char* ModuleName, std::vector<int32_t>& Procedures) {
  // Module 0 stands for "no module named" from here on. A name that is given but not found has to
  // return at once, otherwise the loop would treat it like an empty name and select from all used
  // modules.
  const std::string name = KdbText(ModuleName);
  int16_t module = 0;
  if (!name.empty()) {
    module = Vars.FindModule(ModuleFileName(name));
    if (module == 0) return KdbErrModule;
  }
  // Procedure numbers run from 1 to the count inclusive. Table entries that give no procedure are
  // skipped, so a selected number can be larger than its place in the result.
  for (int32_t p = 1; p <= Vars.GetProcedureCount(); ++p) {
    const TKdbEasyProc* proc = Vars.GetProcedure(p);
    if (proc == nullptr) continue;
    // Only the lookup by module drops procedures with parameters; the one over the used modules
    // keeps them.
    const bool selected = module != 0 ? proc->Module() == uint16_t(module) && proc->ParamCount() == 0
                                      : Vars.IsModuleUsed(int16_t(proc->Module()));
    if (selected) Procedures.push_back(p);
  }
  return 0;
}


// A variable's value as the debugger lists it: "n items" for an array, a
// String in double quotes, others as KdbVarToStr writes them.  The read's
// result.
TKdbResult VariableValueText(TKdbVariables& Vars, int32_t Number, std::string& Text) {
  // An array is answered by its item count alone and no element is read, so this branch always
  // succeeds: an array of 3 items gives "3 items".
  if (Vars.IsArrayVariable(Number)) {
    Text = std::to_string(Vars.GetArrayItemCount(Number)) + " items";
    return KdbNoError;
  }
  TKdbVariant value;
  uint16_t level = 0;
  // The text is built whether or not the read succeeds; the caller decides by the result if it
  // uses it. Item 0 is passed because arrays have already returned above.
  const TKdbResult result = Vars.ReadVariable(Number, 0, level, value);
  Text = KdbVarToStr(value);
  if (value.VType == KdbVtString) Text = "\"" + Text + "\"";
  return result;
}

}  // namespace

TKdbResult KdbCompileProgram(TKdbSessionHandle Session, const char* SourceFile, TKdbRelationHandle Relation) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    if (const TKdbResult refused = KdbRefuseDuringRun(Local, "KdbCompileProgram")) return refused;
    // The table number counts only within its own session, so a relation handle of another
    // session, like 0 or a negative one, compiles without a table instead of picking an unrelated
    // one with the same number.
    const int16_t table = KdbRelationSessionNo(Relation) == Session && Relation > 0
                              ? int16_t(KdbRelationTableNo(Relation))
                              : int16_t(0);
    // The compiler's own error number is dropped here; a caller gets the details from
    // KdbGetErrorPosition.
    return Compiler.CompileFile(KdbText(SourceFile), table) == 0 ? KdbNoError : KdbErrCompile;
  });
}

TKdbResult KdbCompileModules(TKdbSessionHandle Session, const char* ModuleFiles, const char* TableNames,
                             const char* ContextClasses, const char* SearchPaths, const char* ProgramFile,
                             uint8_t DebugInfo) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    if (const TKdbResult refused = KdbRefuseDuringRun(Local, "KdbCompileModules")) return refused;
    // The compiler takes these in another order than this call does: the debug flag and program
    // file come before the search paths, and the context classes go last.
    const TKdbResult result =
        Compiler.CompileModules(CommaItems(ModuleFiles), CommaItems(TableNames), DebugInfo != 0,
                                KdbText(ProgramFile), SearchPathLines(SearchPaths), CommaItems(ContextClasses));
    // Only this one result is turned into the compile error; every other, success included, goes
    // to the caller unchanged.
    return result == -KdbErrorNotSupported ? KdbErrCompile : result;
  });
}

TKdbResult KdbCompileText(TKdbSessionHandle Session, const char* /*Unused*/, const char* Text, uint8_t Job,
                          const char* SearchPaths) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    if (const TKdbResult refused = KdbRefuseDuringRun(Local, "KdbCompileText")) return refused;
    // Kept in a variable because the same lines are needed again after a failed compile, to
    // measure where the text ends.
    const TLineList lines = StrToLineList(KdbText(Text));
    const int32_t error = Compiler.CompileDirect(lines, DynamicModuleName, Job != 0, SearchPathLines(SearchPaths), {});
    if (error != 0) {
      // A text cut off inside its last statement is incomplete, not wrong.
      const TKdbFirstError& first = Compiler.FirstError();
      // An error is forgiven only when it lies on the last line and past its last character. If
      // the last line has 6 characters, an error at column 7 counts as compiled, while one at
      // column 6, or on an earlier line, gives the compile error. A text without lines has no end
      // to compare with, so its error stands.
      const int32_t count = LineListCount(lines);
      const int32_t lastLength = int32_t(LineListGetLine(lines, count).size());
      if (count == 0 || first.Line != count || first.Column <= lastLength) return KdbErrCompile;
    }
    // Reached after a clean compile and after a forgiven cut-off alike, so the class id of an
    // incomplete text is answered too; without a coder it is 0.
    TKdbCoreCoder* coder = Compiler.Coder();
    return coder != nullptr ? TKdbResult(coder->GetResultClassId()) : 0;
  });
}

TKdbResult KdbLoadProgram(TKdbSessionHandle Session, const char* ProgramFile) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    if (const TKdbResult refused = KdbRefuseDuringRun(Local, "KdbLoadProgram")) return refused;
    const std::string file = KdbText(ProgramFile);
    // A result of 0 or more is passed on as it is. A negative one is a negated error number, so it
    // is negated again for the record, and the caller sees only the general run error.
    const int32_t result = Compiler.LoadProgram(file);
    if (result >= 0) return result;
    KdbRecordLanguageError(Local, -result, file);
    return KdbErrRun;
  });
}

TKdbResult KdbSetSearchPaths(TKdbSessionHandle Session, const char* SearchPaths) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    // Replaces the whole list rather than adding to it, so a text without folders clears the paths
    // set before.
    Compiler.SearchPaths() = SearchPathLines(SearchPaths);
    return KdbNoError;
  });
}

TKdbResult KdbUseUnits(TKdbSessionHandle Session, const char* Units) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbVariables& vars = VariablesOf(Compiler);
    // The old selection is dropped before the first item is looked up. A call that fails midway
    // therefore does not bring it back, and an empty list leaves no module used.
    vars.ClearUsedModules();
    for (const std::string& item : CommaItems(Units)) {
      if (item.empty()) continue;
      std::string name = item;
      // The extension is tested on the name without its folder but added to the full item. The
      // lookup then uses the bare file name, while the error below shows the item with the folder
      // the caller wrote.
      if (NameOnly(name).find('.') == std::string::npos) name += ".mod";
      const int16_t module = vars.FindModule(NameOnly(name));
      if (module == 0) {
        KdbRecordLanguageError(Local, KdbErrorModuleNotFound, name);
        return KdbErrModule;
      }
      vars.AddUsedModule(module);
    }
    return KdbNoError;
  });
}

TKdbResult KdbFreeCompiler(TKdbSessionHandle Session) {
  // Routed as a session call and not as a language call: the lambda gets no compiler reference,
  // and the compiler is freed by session number.
  return KdbRouteSessionCall(
      Session, true, [](TKdbRemoteSession&) { return KdbErrNotSupported; },
      [&](TKdbLocalSession& Local) -> TKdbResult {
        if (const TKdbResult refused = KdbRefuseDuringRun(Local, "KdbFreeCompiler")) return refused;
        // A false answer means there was no compiler to free, and it is reported with the same
        // code as a session that is not open.
        return FreeKdbSessionCompiler(Local.GetSessionNo()) ? KdbNoError : KdbErrInvalidSession;
      });
}

TKdbResult KdbGetErrorPosition(TKdbSessionHandle Session, int32_t* Line, int32_t* Column, char* Buffer,
                               int32_t MaxLen) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    std::string module;
    int32_t line = 0;
    int32_t column = 0;
    const int16_t code = Compiler.GetCompileError(module, line, column);
    // Line and Column may each be null when the caller does not want them; the module text and the
    // code are answered regardless.
    if (Line) *Line = line;
    if (Column) *Column = column;
    KdbCopyText(Buffer, MaxLen, module);
    return code;
  });
}

TKdbResult KdbGetProcedureCount(TKdbSessionHandle Session, const char* ModuleName) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    // Counts by the same selection that KdbGetProcedureIndex walks, so each N from 1 to this count
    // is valid there as long as modules and used modules do not change in between.
    std::vector<int32_t> procedures;
    const TKdbResult selected = SelectProcedures(VariablesOf(Compiler), ModuleName, procedures);
    return selected < 0 ? selected : TKdbResult(procedures.size());
  });
}

TKdbResult KdbGetProcedureIndex(TKdbSessionHandle Session, const char* ModuleName, int32_t N) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    std::vector<int32_t> procedures;
    const TKdbResult selected = SelectProcedures(VariablesOf(Compiler), ModuleName, procedures);
    if (selected < 0) return selected;
    // N is a place in the selection, the answer a number in the procedure table. If the selection
    // is 4, 7, 9, then N = 2 gives 7, and N = 0 or N = 4 is refused. KdbGetProcedureName and
    // KdbGetProcedureParams take the answer, not N.
    if (N < 1 || size_t(N) > procedures.size()) return KdbErrBadIdentifier;
    return procedures[size_t(N - 1)];
  });
}

TKdbResult KdbGetProcedureName(TKdbSessionHandle Session, int32_t Procedure, char* Buffer, int32_t MaxLen) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbVariables& vars = VariablesOf(Compiler);
    // The range is tested before the table is asked, and a number in range may still have no
    // procedure; both cases end in the same error.
    const TKdbEasyProc* proc =
        Procedure >= 1 && Procedure <= vars.GetProcedureCount() ? vars.GetProcedure(Procedure) : nullptr;
    if (proc == nullptr) return KdbErrBadIdentifier;
    return KdbCopyText(Buffer, MaxLen, proc->Name());
  });
}

TKdbResult KdbGetProcedureParams(TKdbSessionHandle Session, int32_t Procedure, char* Buffer, int32_t MaxLen) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbVariables& vars = VariablesOf(Compiler);
    // The same test as in KdbGetProcedureName, so a number accepted by one call is accepted by the
    // other.
    if (Procedure < 1 || Procedure > vars.GetProcedureCount() || vars.GetProcedure(Procedure) == nullptr)
      return KdbErrBadIdentifier;
    return KdbCopyText(Buffer, MaxLen, vars.GetProcParamCodes(Procedure));
  });
}

TKdbResult KdbGetVariableCount(TKdbSessionHandle Session) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    return VariablesOf(Compiler).GetVisibleVariableCount();
  });
}

TKdbResult KdbGetVariable(TKdbSessionHandle Session, int32_t N, char* NameBuffer, int32_t NameMax,
                          char* ValueBuffer, int32_t ValueMax) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbVariables& vars = VariablesOf(Compiler);
    if (N < 1 || N > vars.GetVisibleVariableCount()) return KdbErrBadIdentifier;
    // Turns the newest-first N into a variable number. With 12 as the last number, N = 1 gives 12
    // and N = 3 gives 10; the check against the visible count above keeps N within the current
    // frame.
    const int32_t number = vars.GetLastVariableNo() - N + 1;
    std::string name;
    uint16_t type = 0;
    vars.GetVariableInfo(number, name, type);
    KdbCopyText(NameBuffer, NameMax, name);
    std::string text;
    // Both buffers are filled before the result is returned, so a failed read still leaves the
    // name, and whatever text the value gave, with the caller.
    const TKdbResult result = VariableValueText(vars, number, text);
    KdbCopyText(ValueBuffer, ValueMax, text);
    return result;
  });
}

TKdbResult KdbGetVariables(TKdbSessionHandle Session, TKdbVariableVisitor Visit, void* Context) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbVariables& vars = VariablesOf(Compiler);
    const int32_t count = vars.GetVisibleVariableCount();
    // One string serves all variables and is overwritten on each turn, so the visitor has to copy
    // a value it wants to keep after it returns.
    std::string text;
    for (int32_t n = 1; n <= count; ++n) {
      // The same numbering as in KdbGetVariable, so the n-th visit shows the variable that call
      // gives for N = n.
      const int32_t number = vars.GetLastVariableNo() - n + 1;
      const TKdbVariable* variable = vars.GetVariable(number);
      const TKdbResult result = VariableValueText(vars, number, text);
      // Tested before the visit, so the variable whose read failed is not shown, while those
      // before it have already been visited.
      if (result < 0) return result;
      // A variable without an entry is still visited, with an empty name, which keeps the number
      // of visits equal to the count returned.
      Visit(Context, variable != nullptr ? std::string_view(variable->Name()) : std::string_view(), text);
    }
    return count;
  });
}
