// The scripting host: exceptions, opening, the program, runs, evaluations
// and the debugger requests.  Classes and objects are in
// KdbEasyModuleObjects.cpp, the language procedures and the print-out in
// KdbEasyModulePrint.cpp, the module component in KdbEasyModuleFile.cpp.
#include "programs/host/scripting/KdbEasyModule.h"

#include <array>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableComponent.h"
#include "engine/KdbCursor.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/scripting/KdbEvaluateToVariant.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "language/values/EasyClasses.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"

using namespace KdbDataSet;

namespace {

// These limits leave out the terminator: each buffer is one element larger and starts zeroed, so a
// text of full length still ends.
constexpr int32_t TextMax = 255;
constexpr int32_t SourceMax = 1023;
constexpr int32_t CheckBufferSize = 8192;
constexpr int32_t ConditionBufferSize = 255;

// The language's procedures carry no host pointer, so they find their host here. Open sets it, and
// a host opened later replaces the earlier one.
TKdbEasyScripting* GActiveHost = nullptr;

std::u16string CompilerMessage(const std::string& ErrorText, int32_t ErrorNumber, const std::string& ModuleName,
                               int32_t Line, int32_t Column, const std::u16string& SourceText,
                               const std::string& Cause) {
  // Engine errors are negative; the message shows them without the sign, so -61 reads as (61).
  return FormatW(Utf8ToWide("%s (%d) beim Übersetzen von %s in Zeile %d, Spalte %d\r\n%s\r\nUrsache: %s."),
                 {AnsiToWide(ErrorText), -ErrorNumber, AnsiToWide(ModuleName), Line, Column, SourceText,
                  AnsiToWide(Cause)});
}

std::u16string RuntimeMessage(const std::string& ErrorText, const std::u16string& StatementText, int32_t Position,
                              const std::string& Cause) {
  return FormatW(Utf8ToWide("%s beim Ausführen der Anweisung:\r\n%s\r\nan Position %d.\r\nUrsache: %s."),
                 {AnsiToWide(ErrorText), StatementText, Position, AnsiToWide(Cause)});
}

// What the session tells of its last failure.
struct TFailure {
  std::string CodeText;
  int16_t LastErrorNo = 0;
  std::string LastErrorText;
  std::u16string Source;
  int32_t SourcePosition = 0;
  std::string Module;
  int32_t Line = 0;
  int32_t Column = 0;
};

// Gathers everything the session still holds about a failure. It must run before further calls on
// the session, which could replace its last error. Code supplies the general text, the session the
// specific cause, source and position.
TFailure CollectFailure(TKdbSessionHandle Session, TKdbResult Code) {
  TFailure failure;
  std::array<char, TextMax + 1> text{};
  KdbGetErrorText(static_cast<int16_t>(Code), text.data(), TextMax);
  failure.CodeText = text.data();
  // The buffer serves three calls. Clearing it between them keeps an earlier text from showing up
  // when a call writes nothing.
  text.fill(0);
  KdbGetLastError(Session, &failure.LastErrorNo, text.data(), TextMax);
  failure.LastErrorText = text.data();
  std::array<char16_t, SourceMax + 1> source{};
  const TKdbResult position = KdbGetErrorSource(Session, source.data(), SourceMax);
  failure.Source = source.data();
  // A negative result is an error of the query itself, not a place in the source, and counts as
  // position 0.
  failure.SourcePosition = position > 0 ? position : 0;
  text.fill(0);
  KdbGetErrorPosition(Session, &failure.Line, &failure.Column, text.data(), TextMax);
  failure.Module = text.data();
  return failure;
}

// "X.job" becomes "X.dbj", "X.mod" "X.prg" (any case); other names stay.
std::string ProgramFileOf(const std::string& FileName) {
  // Searching for separators as well as the dot keeps a dot in a folder name from being taken for
  // an extension: in "jobs.mod/list" the last hit is the slash, so the name is returned unchanged.
  const size_t dot = FileName.find_last_of("./\\");
  if (dot == std::string::npos || FileName[dot] != '.') return FileName;
  const std::string extension = FileName.substr(dot);
  if (CompareText(extension, ".mod") == 0) return FileName.substr(0, dot) + ".prg";
  if (CompareText(extension, ".job") == 0) return FileName.substr(0, dot) + ".dbj";
  return FileName;
}

// A null table gives cursor 0, which callers pass on as "no table".
TKdbCursorHandle CursorOf(KdbDataSet::TKdbTable* Table) { return Table ? Table->Cursor() : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Exceptions

EEasyCompiler::EEasyCompiler(int32_t ErrorNumber, std::string ErrorText, std::string ModuleName, int32_t Line,
                             int32_t Column, std::u16string SourceText, std::string Cause)
    : Exception(CompilerMessage(ErrorText, ErrorNumber, ModuleName, Line, Column, SourceText, Cause)),
      ErrorNumber(ErrorNumber), ErrorText(std::move(ErrorText)), ModuleName(std::move(ModuleName)), Line(Line),
      Column(Column), SourceText(std::move(SourceText)), Cause(std::move(Cause)) {}

// The base class is initialised before the members, so RuntimeMessage reads the parameters while
// they are still intact; the moves into the members come afterwards. EEasyCompiler relies on the
// same order.
EEasyRuntime::EEasyRuntime(int32_t ErrorNumber, std::string ErrorText, std::u16string StatementText, int32_t Line,
                           int32_t Position, std::string ModuleName, std::string Cause)
    : Exception(RuntimeMessage(ErrorText, StatementText, Position, Cause)), ErrorNumber(ErrorNumber),
      ErrorText(std::move(ErrorText)), StatementText(std::move(StatementText)), Line(Line), Position(Position),
      ModuleName(std::move(ModuleName)), Cause(std::move(Cause)) {}

// ---------------------------------------------------------------------------
// Debug runs

class TKdbEasyScripting::TDebugRun {
public:
  // When a run is already active the exception leaves the constructor, so this object's destructor
  // does not run and the state of the outer run stays as it was.
  explicit TDebugRun(TKdbEasyScripting& Host) : FHost(Host) {
    if (Host.FDebugState != TEasyDebugState::edsNone) throw Exception(std::string("Debug mode already active"));
    Host.FDebugState = TEasyDebugState::edsRunning;
  }
  // Runs on normal return and on exceptions alike. FRunToEnd is cleared too, so that the next
  // debug run pauses again.
  ~TDebugRun() {
    FHost.FDebugState = TEasyDebugState::edsNone;
    FHost.FRunToEnd = false;
  }
  // A copy would end the debug state a second time, possibly while the run is still going on.
  TDebugRun(const TDebugRun&) = delete;
  TDebugRun& operator=(const TDebugRun&) = delete;

private:
  TKdbEasyScripting& FHost;
};

// ---------------------------------------------------------------------------
// Life cycle and opening

TKdbEasyScripting::TKdbEasyScripting(TComponent* AOwner) : TComponent(AOwner) {}

TKdbEasyScripting::~TKdbEasyScripting() {
  Destroying();
  // Only the host that opened last may clear the procedures; an older one being destroyed must not
  // cut off its successor.
  if (GActiveHost == this) {
    UnregisterCallbacks();
    GActiveHost = nullptr;
  }
  if (FOpen) ReleaseLanguageState();
  FOpen = false;
  FreeObjectReferences();
  // Without this the database would later notify a host that no longer exists.
  if (FDatabase) FDatabase->RemoveFreeNotification(this);
}

TKdbEasyScripting* TKdbEasyScripting::ActiveHost() { return GActiveHost; }

void TKdbEasyScripting::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDatabase) {
    // The database goes first: its session has ended, what this host put
    // into the language goes now.  The component is half gone: not asked.
    FDatabase = nullptr;
    // With FDatabase null, ReleaseLanguageState frees the compiler by the remembered FSessionNo
    // instead of asking the component for its session.
    if (FOpen) ReleaseLanguageState();
    FOpen = false;
    FreeObjectReferences();
  }
}

void TKdbEasyScripting::Open() {
  if (FOpen) return;
  TKdbDatabase* database = FindDatabase(FDatabaseName);
  if (!database) throw EDatabaseError(std::string("Scripting needs valid database"));
  if (!database->Connected()) throw EDatabaseError(std::string("Scripting needs connected database"));
  // The name may have been changed since the last Open. The free notification moves along with the
  // pointer, so that only the database in use reports its removal to this host.
  if (FDatabase != database) {
    if (FDatabase) FDatabase->RemoveFreeNotification(this);
    FDatabase = database;
    FDatabase->FreeNotification(this);
  }
  KdbSetSearchPaths(GetSessionHandle(), FSearchPaths.c_str());
  // Kept because the database component can no longer be asked for its handle once it is being
  // destroyed.
  FSessionNo = GetSessionHandle();
  FOpen = true;
  RegisterCallbacks();
  GActiveHost = this;
}

void TKdbEasyScripting::Close() {
  // DefaultFunctions selects a hook that has nothing to do here.
  ReleaseLanguageState();
  FreeObjectReferences();
  // FDatabase and its free notification stay, so an Open on the same component finds them in
  // place.
  FOpen = false;
}

void TKdbEasyScripting::ReleaseLanguageState() {
  // Classes live in the process's registry, not in the session: nothing
  // else would take them away.
  for (const std::string& name : FClassNames) UnregisterEasyClass(name);
  // Emptied so that a second release, such as the destructor's after a reopen, does not unregister
  // names that someone else may have registered in the meantime.
  FClassNames.clear();
  // A connected database frees its compiler through the session. After a disconnect the handle is
  // no longer valid, and the number from the last Open is used. Before the first Open FSessionNo
  // is 0 and there is nothing to free.
  if (FDatabase && FDatabase->Connected())
    KdbFreeCompiler(GetSessionHandle());
  else if (FSessionNo > 0)  // the session has ended, its number is free
    FreeKdbSessionCompiler(FSessionNo);
}

void TKdbEasyScripting::CheckOpen() const {
  if (!FOpen) throw Exception(std::string("EasyScripting not open"));
}

TKdbSessionHandle TKdbEasyScripting::GetSessionHandle() const { return FDatabase ? FDatabase->SessionHandle() : 1; }

// ---------------------------------------------------------------------------
// The program

void TKdbEasyScripting::AddModule(const std::string& TableName, const std::string& ContextClassName,
                                  const std::string& ModuleFile) {
  // The three lists run in parallel: entry n of each describes the same module. CompileProgram
  // hands them over as separate comma texts, so they must be filled and cleared together.
  FModuleFiles.Add(ModuleFile);
  FTableNames.Add(TableName);
  FContextClasses.Add(ContextClassName);
}

void TKdbEasyScripting::ClearModules() {
  FModuleFiles.Clear();
  FTableNames.Clear();
  FContextClasses.Clear();
}

void TKdbEasyScripting::CompileProgram(const std::string& ProgramFile) {
  const TKdbResult result =
      KdbCompileModules(GetSessionHandle(), FModuleFiles.GetCommaText().c_str(), FTableNames.GetCommaText().c_str(),
                        FContextClasses.GetCommaText().c_str(), FSearchPaths.c_str(), ProgramFile.c_str(), 1);
  // A compile error has a source position and becomes EEasyCompiler; other failures, which have
  // none, are raised as engine errors naming the program file.
  if (result == KdbErrCompile) RaiseCompilerError(result);
  if (result != 0) {
    RaiseEngineErrorFmt(GetSessionHandle(), Utf8ToAnsi("Das Programm \"%s\" kann nicht übersetzt werden"),
                        {ProgramFile}, result);
  }
}

void TKdbEasyScripting::CompileModule(KdbDataSet::TKdbTable* Table, const std::string& ModuleFile) {
  const TKdbCursorHandle cursor = CursorOf(Table);
  // A null table, a closed cursor and a failed relation query all end as relation 0, which
  // compiles the module without a table.
  const TKdbResult relation = cursor != 0 ? KdbGetCursorRelation(cursor) : 0;
  const TKdbResult result = KdbCompileProgram(GetSessionHandle(), ModuleFile.c_str(),
                                              static_cast<TKdbRelationHandle>(relation > 0 ? relation : 0));
  if (result == KdbErrCompile) RaiseCompilerError(result);
  if (result != 0) RaiseEngineErrorFmt(GetSessionHandle(), "Cannot compile program %s", {ModuleFile}, result);
}

void TKdbEasyScripting::LoadProgram(const std::string& FileName) {
  // The extension is mapped only for the call: "Kunden.MOD" loads "Kunden.prg", while an error
  // message names the file as the caller gave it.
  const TKdbResult result = KdbLoadProgram(GetSessionHandle(), ProgramFileOf(FileName).c_str());
  if (result < 0) RaiseEngineErrorFmt(GetSessionHandle(), "Error while reading program %s", {FileName}, result);
  FProgramLoaded = true;
}

void TKdbEasyScripting::EnsureProgram() {
  // The handler receives the flag itself by reference. If it leaves the flag false, the next call
  // asks again; without a handler nothing happens and no error is raised.
  if (!FProgramLoaded && OnProgramNeeded) OnProgramNeeded(this, FProgramLoaded);
}

void TKdbEasyScripting::EndProgram() {
  // Clearing the flag makes the next EnsureProgram ask for the program again.
  FProgramLoaded = false;
  KdbEndProgram(GetSessionHandle());
}

void TKdbEasyScripting::UseUnits(const std::string& List) {
  const TKdbResult result = KdbUseUnits(GetSessionHandle(), List.c_str());
  if (result < 0) RaiseEngineErrorFmt(GetSessionHandle(), "Cannot access units \"%s\"", {List}, result);
}

// ---------------------------------------------------------------------------
// Runs and evaluations

void TKdbEasyScripting::RunProgram(KdbDataSet::TKdbTable* Table, bool UseMarks, const std::string& ProgramFile) {
  // Held for the whole run, so the debug state returns to rest even when the error below is
  // thrown.
  TDebugRun run(*this);
  const TKdbResult result = KdbRunProgram(CursorOf(Table), ProgramFile.c_str(), "", 1, UseMarks ? 1 : 0, 1);
  if (result != 0) RaiseCompilerError(result);
}

void TKdbEasyScripting::RunWithOutput(KdbDataSet::TKdbTable* Table, TKdbEasyModule& Module, int16_t Mode,
                                      const std::string& OutputFile, bool UseMarks) {
  // Must come before the run, so that the program sees the records the owner's tables show,
  // including edits not yet posted.
  Module.PostOwnerTables();
  const TKdbResult result = KdbRunProgram(CursorOf(Table), Module.FileName().c_str(), OutputFile.c_str(), Mode,
                                          UseMarks ? 1 : 0, 0);
  if (result == KdbErrCompile) RaiseCompilerError(result);
  if (result != 0) RaiseRuntimeError(result);
}

TKdbResult TKdbEasyScripting::Execute(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module) {
  const TKdbResult result =
      KdbExecute(GetSessionHandle(), ObjectHandle, Module.TableHandles(), Text.c_str(), KdbExecuteNoDebug);
  // Here a positive result also means that the text did not compile. As both raising methods do
  // not return, the only value that reaches the caller is 0.
  if (result > 0 || result == KdbErrCompile) RaiseCompilerError(result);
  if (result < 0) RaiseRuntimeError(result);
  return result;
}

void TKdbEasyScripting::ExecuteText(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module) {
  // ExecuteDebug takes no guard of its own. This one marks the run as a debug run, which
  // DebugRunToEnd requires, and resets the state afterwards.
  TDebugRun run(*this);
  TVariant result;
  ExecuteDebug(ObjectHandle, Text, result, Module);
}

void TKdbEasyScripting::ExecuteDebug(int16_t ObjectHandle, const std::u16string& Text, TVariant& Result,
                                     TKdbEasyModule& Module) {
  const TKdbResult result =
      KdbExecute(GetSessionHandle(), ObjectHandle, Module.TableHandles(), Text.c_str(), KdbExecuteStepLine);
  if (result == KdbErrCompile) RaiseCompilerError(result);
  if (result < 0) RaiseRuntimeError(result);
  // Statements yield no value, so the caller gets an empty variant. After a failure Result keeps
  // its former content.
  Result = TVariant();
}

void TKdbEasyScripting::Evaluate(int16_t ObjectHandle, const std::u16string& Text, TVariant& Value,
                                 TKdbEasyModule* Module) {
  EvaluateToVariant(GetSessionHandle(), Module ? Module->TableHandles() : TKdbTableHdlList(), ObjectHandle, Value,
                    Text);
}

bool TKdbEasyScripting::EvaluateCondition(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module) {
  const TKdbSessionHandle session = GetSessionHandle();
  // The condition is compiled for the class of the object, not for the object itself; the object
  // comes in when the code is evaluated.
  const int16_t classId = KdbClassOfObject(session, ObjectHandle, Text);
  std::array<uint8_t, ConditionBufferSize + 1> code{};
  const TKdbResult compiled =
      KdbCompileCondition(session, TKdbTableHdlList(), classId, code.data(), Text.c_str(), ConditionBufferSize);
  if (compiled != 0) RaiseExpressionError(session, Text, compiled);
  // Done after compiling, so that a text with an error raises before the owner's tables are
  // touched.
  Module.PostOwnerTables();
  const TKdbResult result = KdbEvaluateCondition(session, ObjectHandle, Module.TableHandles(), code.data());
  if (result < 0) RaiseExpressionError(session, Text, result);
  // The call answers 0 for a condition that holds and a positive number for one that does not;
  // negative results were raised above.
  return result == 0;
}

void TKdbEasyScripting::CheckCondition(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module) {
  const TKdbSessionHandle session = GetSessionHandle();
  const int16_t classId = KdbClassOfObject(session, ObjectHandle, Text);
  // The compiled code is discarded and only the result counts. At this size the buffer goes on the
  // heap instead of the stack.
  std::vector<uint8_t> code(CheckBufferSize + 1);
  const TKdbResult result =
      KdbCompileCondition(session, Module.TableHandles(), classId, code.data(), Text.c_str(), CheckBufferSize);
  // A positive result is not an engine error number, so the general code for a bad condition is
  // raised in its place.
  if (result > 0) RaiseEngineErrorFmt(session, Utf8ToAnsi("Prüfen der Bedingung"), {}, KdbCursorBadCondition);
  if (result < 0) RaiseEngineErrorFmt(session, Utf8ToAnsi("Prüfen der Bedingung"), {}, result);
}

void TKdbEasyScripting::CheckExpression(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule* Module) {
  const TKdbSessionHandle session = GetSessionHandle();
  const int16_t classId = KdbClassOfObject(session, ObjectHandle, Text);
  std::vector<uint8_t> code(CheckBufferSize + 1);
  const TKdbResult result =
      KdbCompileExpression(session, classId, Module ? Module->TableHandles() : TKdbTableHdlList(), code.data(),
                           Text.c_str(), CheckBufferSize);
  // As in CheckCondition, a positive result carries no engine error number; 0 is passed instead,
  // and the session and text identify the failure.
  if (result > 0) RaiseExpressionError(session, Text, 0);
  if (result < 0) RaiseExpressionError(session, Text, result);
}

// Reports line and column in the module, with the source near the error. The session's last error
// text becomes the Cause, while the text of Code heads the message.
void TKdbEasyScripting::RaiseCompilerError(TKdbResult Code) {
  const TFailure failure = CollectFailure(GetSessionHandle(), Code);
  throw EEasyCompiler(Code, failure.CodeText, failure.Module, failure.Line, failure.Column, failure.Source,
                      failure.LastErrorText);
}

// Unlike a compiler error, this one gives the position within the failing statement, taken from
// the error source query; the column is not passed on.
void TKdbEasyScripting::RaiseRuntimeError(TKdbResult Code) {
  const TFailure failure = CollectFailure(GetSessionHandle(), Code);
  throw EEasyRuntime(Code, failure.CodeText, failure.Source, failure.Line, failure.SourcePosition, failure.Module,
                     failure.LastErrorText);
}

// ---------------------------------------------------------------------------
// Debugger requests

void TKdbEasyScripting::DebugBreak() { KdbDebugBreak(GetSessionHandle()); }
void TKdbEasyScripting::DebugStepInto() { KdbDebugStepInto(GetSessionHandle()); }
void TKdbEasyScripting::DebugStepOver() { KdbDebugStepOver(GetSessionHandle()); }
void TKdbEasyScripting::DebugStop() { KdbDebugStop(GetSessionHandle()); }
void TKdbEasyScripting::DebugContinue() { KdbDebugContinue(GetSessionHandle()); }

void TKdbEasyScripting::DebugRunToEnd() {
  // Only the end of a debug run clears FRunToEnd. Set while at rest, it would carry over into the
  // next run and suppress its pauses.
  if (FDebugState == TEasyDebugState::edsNone) return;
  FRunToEnd = true;
  // Releases the pause the program is in now; DebugPaused answers the later ones itself while the
  // flag is set.
  DebugContinue();
}

TKdbResult TKdbEasyScripting::AddBreakpoint(const std::string& Module, int32_t Line) {
  return KdbAddBreakpoint(GetSessionHandle(), Module.c_str(), Line);
}

TKdbResult TKdbEasyScripting::RemoveBreakpoint(const std::string& Module, int32_t Line) {
  return KdbRemoveBreakpoint(GetSessionHandle(), Module.c_str(), Line);
}

TKdbResult TKdbEasyScripting::GetVariableCount() { return KdbGetVariableCount(GetSessionHandle()); }

TKdbResult TKdbEasyScripting::GetVariable(int32_t Index, std::string& Name, std::string& Value) {
  std::array<char, TextMax + 1> name{}, value{};
  const TKdbResult result =
      KdbGetVariable(GetSessionHandle(), Index + 1, name.data(), TextMax, value.data(), TextMax);
  // Both texts are assigned even when the call fails, so the caller must look at the result before
  // using them.
  Name = name.data();
  Value = value.data();
  return result;
}

TKdbResult TKdbEasyScripting::GetVariables(std::vector<TEasyVariable>& Rows) {
  // Carries the target rows and the number filled so far through the call's untyped context
  // pointer, since a visitor passed as a plain function cannot capture them.
  struct TReading {
    std::vector<TEasyVariable>& Rows;
    size_t Count = 0;
  } reading{Rows};
  // GetVariable's buffers cut a text at TextMax bytes and at a zero byte.
  const auto visit = [](void* Context, std::string_view Name, std::string_view Value) {
    // A text of 300 bytes is cut to 255, and one with a zero byte after "ab" becomes "ab". Without
    // a zero byte find gives npos and substr keeps the whole text.
    const auto cut = [](std::string_view Text) {
      Text = Text.substr(0, TextMax);
      return Text.substr(0, Text.find('\0'));
    };
    auto& r = *static_cast<TReading*>(Context);
    // Rows from an earlier call are overwritten in place, and a new one is added only when they
    // run out. Assigning into the existing strings reuses their memory, which helps when the list
    // is refreshed at each step.
    if (r.Count == r.Rows.size()) r.Rows.emplace_back();
    TEasyVariable& row = r.Rows[r.Count++];
    row.Name.assign(cut(Name));
    row.Value.assign(cut(Value));
  };
  const TKdbResult result = KdbGetVariables(GetSessionHandle(), visit, &reading);
  // Drops what remains of a longer earlier list: after five variables and now three, the last two
  // rows go. If reading stops early, the rows read up to then are kept and result tells of the
  // failure.
  Rows.resize(reading.Count);
  return result;
}

int32_t TKdbEasyScripting::DebugPaused(bool Paused) {
  // Checked before anything else, so that a run to the end neither shows as paused nor calls the
  // handlers; the program is simply told to go on.
  if (FRunToEnd) {
    DebugContinue();
    return 0;
  }
  FDebugState = TEasyDebugState::edsPaused;
  // The destructor sets the state back when the handlers return and also when one throws.
  // Otherwise the host would still report a pause although the program had moved on.
  struct TBackToRunning {
    TEasyDebugState& State;
    ~TBackToRunning() { State = TEasyDebugState::edsRunning; }
  } back{FDebugState};
  if (Paused) {
    std::array<char, TextMax + 1> module{};
    int32_t line = 0;
    // If the position cannot be read, module and line of the previous pause stay, and the handler
    // is called all the same.
    if (KdbGetDebugPosition(GetSessionHandle(), module.data(), TextMax, &line) == 0) {
      FCurrentModuleName = module.data();
      FCurrentLineNo = line;
    }
    if (OnDebugPaused) OnDebugPaused();
  }
  // Called on the first call of a pause and on each repeat, which lets the application handle its
  // messages while the program waits.
  if (OnDebugMessageLoop) OnDebugMessageLoop();
  return 0;
}
