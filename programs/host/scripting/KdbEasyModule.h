// The scripting host components: how the application runs KestrelPL.
//
// TKdbEasyScripting is the one scripting host of the application.  It uses
// the session of a database component found by name, keeps the modules
// that make up the application's program, compiles and loads the program,
// runs procedures, statements, conditions and expressions through the
// language calls and turns their failures into exceptions, registers the
// application's classes and objects with the language and hands the
// language's member calls to them, carries the debugger state, and draws
// the language's print-out on its page renderer.
//
// TKdbEasyModule stands for one module or job file: a window compiles,
// inspects and runs that file through it, with its primary table and the
// cursors its expressions see.
//
// The language reaches a host through plain procedures installed at Open;
// they forward to the host that opened last, so one host works at a time.
// A print-out without a renderer is refused at its start (error 9), and the
// other print procedures then answer as a page of 10000 by 10000 units at
// 300 dots per inch.  While a program is paused the host stays inside the
// run: its OnDebugPaused and OnDebugMessageLoop handlers are called from
// there, and debugger requests made in them take effect when they return.
//
// Texts are Windows-1252 unless wide (UTF-16).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/Components.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/Variants.h"

class TcvRenderer;
struct TMemberDefinition;
struct TUserStack;
class TKdbEasyModule;

namespace KdbDataSet {
class TKdbDatabase;
class TKdbTable;
}  // namespace KdbDataSet

// ---------------------------------------------------------------------------
// Exceptions

// A misuse of a module, with a plain message.
KDB_DECLARE_EXCEPTION(EEasyModule, Exception);

// A module, job or text that did not compile.
class EEasyCompiler : public Exception {
public:
  // The message: "<ErrorText> (<-ErrorNumber>) beim Übersetzen von <Module>
  // in Zeile <Line>, Spalte <Column>", CR LF, the source text, CR LF,
  // "Ursache: <Cause>.".
  EEasyCompiler(int32_t ErrorNumber, std::string ErrorText, std::string ModuleName, int32_t Line, int32_t Column,
                std::u16string SourceText, std::string Cause);

  int32_t ErrorNumber;       // the call's result, e.g. -61
  std::string ErrorText;     // the text of that result
  std::string ModuleName;
  int32_t Line;
  int32_t Column;
  std::u16string SourceText;  // the source near the error
  std::string Cause;          // the session's last engine message
};

// A program or statement that failed while it ran.
class EEasyRuntime : public Exception {
public:
  // The message: "<ErrorText> beim Ausführen der Anweisung:", CR LF, the
  // statement text, CR LF, "an Position <Position>.", CR LF,
  // "Ursache: <Cause>.".
  EEasyRuntime(int32_t ErrorNumber, std::string ErrorText, std::u16string StatementText, int32_t Line,
               int32_t Position, std::string ModuleName, std::string Cause);

  int32_t ErrorNumber;  // the call's result
  std::string ErrorText;
  std::u16string StatementText;
  int32_t Line;
  int32_t Position;
  std::string ModuleName;
  std::string Cause;
};

// ---------------------------------------------------------------------------
// Events and states

enum class TEasyDebugState : uint8_t { edsNone, edsDebug, edsRunning, edsPaused };

// Asked to load or compile the program; sets ProgramLoaded when it did.
using TProgramNeededEvent = std::function<void(TObject* Sender, bool& ProgramLoaded)>;
using TCompileModuleEvent = std::function<void(TObject* Sender, const std::string& ModuleName)>;
// A member call of a host object: GroupID 233 read or 235 write, CommandID
// the member number, ExtMode the call's flag; Error is the call's answer.
using TEasyCallEvent =
    std::function<void(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack, int16_t& Error)>;
using TEasyDebugMessageLoopEvent = std::function<void()>;
using TEasyDebugPausedEvent = std::function<void()>;

// What a language object handle of the host stands for: its handler.
class TObjectReference : public TObject {
public:
  explicit TObjectReference(TEasyCallEvent Handler) : Handler(std::move(Handler)) {}
  TEasyCallEvent Handler;
};

// ---------------------------------------------------------------------------
// The scripting host

// A variable of the paused frame as the debugger lists it.
struct TEasyVariable {
  std::string Name, Value;
};

class TKdbEasyScripting : public TComponent {
public:
  explicit TKdbEasyScripting(TComponent* AOwner = nullptr);
  // Stops the language reaching this host (print, font, page and debugger
  // procedures) and frees the object references; when open, first frees
  // what Close frees.
  ~TKdbEasyScripting() override;

  // --- Properties ---
  // Module folders, one per line.
  const std::string& SearchPaths() const { return FSearchPaths; }
  void SetSearchPaths(const std::string& Value) { FSearchPaths = Value; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
  // Where the program stood at the last pause.
  const std::string& CurrentModuleName() const { return FCurrentModuleName; }
  int32_t CurrentLineNo() const { return FCurrentLineNo; }
  bool DefaultFunctions() const { return FDefaultFunctions; }
  void SetDefaultFunctions(bool Value) { FDefaultFunctions = Value; }
  // The print-out's target; not owned.
  TcvRenderer* Renderer() const { return FRenderer; }
  void SetRenderer(TcvRenderer* Value) { FRenderer = Value; }
  TEasyDebugState DebugState() const { return FDebugState; }
  bool ProgramLoaded() const { return FProgramLoaded; }
  bool IsOpen() const { return FOpen; }

  TProgramNeededEvent OnProgramNeeded;
  TCompileModuleEvent OnBeforeCompileModule;  // kept, never fired
  TEasyCallEvent OnEasyCall;                  // kept, never fired
  TEasyDebugMessageLoopEvent OnDebugMessageLoop;
  TEasyDebugPausedEvent OnDebugPaused;

  // --- Opening and the program ---
  // Nothing when open.  Finds the database component by DatabaseName
  // (EDatabaseError "Scripting needs valid database" / "Scripting needs
  // connected database"), hands SearchPaths to its session, installs the
  // language procedures and becomes the host they reach.
  void Open();
  // Frees the session's compiler, every object reference and the classes
  // this host registered and did not unregister, so that a later host (or a
  // later session of that number) starts without them.
  void Close();
  // Exception "EasyScripting not open" unless open.
  void CheckOpen() const;
  void AddModule(const std::string& TableName, const std::string& ContextClassName, const std::string& ModuleFile);
  void ClearModules();
  // Compiles the modules added into ProgramFile with debug information.
  void CompileProgram(const std::string& ProgramFile);
  // Compiles one module file over the table's relation (none for null).
  void CompileModule(KdbDataSet::TKdbTable* Table, const std::string& ModuleFile);
  // Loads the compiled program of FileName: ".mod" becomes ".prg", ".job"
  // ".dbj" (any case), other names are loaded as they are.
  void LoadProgram(const std::string& FileName);
  // Fires OnProgramNeeded while no program is loaded.
  void EnsureProgram();
  void EndProgram();
  // Makes the modules of the comma list the used ones.
  void UseUnits(const std::string& List);
  // The database component's session; 1 without one.
  TKdbSessionHandle GetSessionHandle() const;

  // --- Running and evaluating ---
  // ObjectHandle is a language object whose class is the context (0 or less
  // for none); the module's table handles are the cursors.
  // A debug run of ProgramFile's module that pauses at its first line.
  void RunProgram(KdbDataSet::TKdbTable* Table, bool UseMarks, const std::string& ProgramFile);
  // Runs Module's file; an empty OutputFile prints on the renderer, else
  // into that file (HTML for mode 4).
  void RunWithOutput(KdbDataSet::TKdbTable* Table, TKdbEasyModule& Module, int16_t Mode,
                     const std::string& OutputFile, bool UseMarks);
  // Runs statements separated by ";"; the call's result.
  TKdbResult Execute(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module);
  // Runs statements stopping at their first line (the debugger pauses).
  void ExecuteText(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module);
  void ExecuteDebug(int16_t ObjectHandle, const std::u16string& Text, TVariant& Result, TKdbEasyModule& Module);
  // The value of an expression; Module null for no cursors.
  void Evaluate(int16_t ObjectHandle, const std::u16string& Text, TVariant& Value, TKdbEasyModule* Module);
  bool EvaluateCondition(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module);
  void CheckCondition(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule& Module);
  void CheckExpression(int16_t ObjectHandle, const std::u16string& Text, TKdbEasyModule* Module);
  // Raise the failure Code of the last compile or run with its details.
  [[noreturn]] void RaiseCompilerError(TKdbResult Code);
  [[noreturn]] void RaiseRuntimeError(TKdbResult Code);

  // --- Debugger ---
  void DebugBreak();
  void DebugStepInto();
  void DebugStepOver();
  void DebugStop();
  void DebugContinue();
  // The paused program runs on to its end without stopping at breakpoints;
  // nothing without a debug run.
  void DebugRunToEnd();
  TKdbResult AddBreakpoint(const std::string& Module, int32_t Line);
  TKdbResult RemoveBreakpoint(const std::string& Module, int32_t Line);
  TKdbResult GetVariableCount();
  // Variable Index (from 0, the newest first); the call's result.
  TKdbResult GetVariable(int32_t Index, std::string& Name, std::string& Value);
  // All of them at once, as GetVariable gives them one by one (texts cut
  // alike), up to the first that cannot be read.  Rows keeps its strings'
  // room from call to call.  The number read, or the failing read's result.
  TKdbResult GetVariables(std::vector<TEasyVariable>& Rows);
  // The pause procedure: Paused once when the program stops at a line,
  // then repeatedly without while it waits.
  int32_t DebugPaused(bool Paused);

  // --- Host classes and objects ---
  // The class id; EKestrelDBError "Registering easy class <Name>".
  int32_t RegisterClass(const std::string& Name, const std::string& ParentName,
                        std::span<const TMemberDefinition> Members);
  // A new object whose member calls go to Handler: its handle.
  int16_t RegisterObject(const std::string& ClassName, TEasyCallEvent Handler);
  void UnregisterObject(int16_t Handle);
  TKdbResult UnregisterClass(const std::string& Name);
  // A member call of an object: its handler's answer, 0 for an object
  // without one.
  int16_t CallHostObject(int32_t Session, int32_t Operation, int32_t MemberNo, uint8_t Flag, TUserStack& Stack);

  // --- Language procedures ---
  void RegisterCallbacks();
  // Clears the page, print, font and debugger procedures.
  void UnregisterCallbacks();

  // --- Print-out (the procedures answer through these) ---
  int32_t BeginDocument();
  int32_t BeginPage();
  int32_t EndPage(int32_t State);
  void EndDocument();
  int32_t SetFont(const std::u16string& Name, int32_t Size, bool Italic, bool Bold, bool Underline);
  int32_t SetBold(bool On);
  int32_t SetItalic(bool On);
  void GetPageSize(int32_t& Width, int32_t& Height);
  void GetResolution(int32_t& Horizontal, int32_t& Vertical);
  void TextOut(int32_t X, int32_t Y, const std::u16string& Text);
  void GetTextExtent(const std::u16string& Text, int32_t Length, int32_t& Width, int32_t& Height);
  void GetAverageCharSize(int32_t& Width, int32_t& Height);
  int32_t MoveTo(int32_t X, int32_t Y);
  int32_t LineTo(int32_t X, int32_t Y);
  int32_t DrawPicture(const uint8_t* Bytes, int32_t Count, int32_t Kind, int32_t X, int32_t Y, int32_t Width,
                      int32_t Height);

  // The host the language procedures reach; null when none.
  static TKdbEasyScripting* ActiveHost();

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  // Sets edsRunning for a debug run and edsNone on every way out; raises
  // "Debug mode already active" unless at rest.
  class TDebugRun;
  // The class of a language object for compiling (0 for none).
  int16_t ClassOfObject(int16_t ObjectHandle, const std::u16string& Text);
  void FreeObjectReferences();
  // What an open host holds in the language: its classes and the session's
  // compiler, also when the database's session has already ended.
  void ReleaseLanguageState();
  static size_t BucketOf(int16_t Handle);

  std::string FSearchPaths;
  std::string FDatabaseName;
  std::string FCurrentModuleName;
  int32_t FCurrentLineNo = 0;
  bool FDefaultFunctions = false;
  TcvRenderer* FRenderer = nullptr;
  TEasyDebugState FDebugState = TEasyDebugState::edsNone;
  // Set by DebugRunToEnd until the debug run ends: pauses go on at once.
  bool FRunToEnd = false;

  TStringList FModuleFiles, FTableNames, FContextClasses;
  bool FOpen = false;
  bool FProgramLoaded = false;
  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  // The session number of the last Open; the classes registered since.
  int32_t FSessionNo = 0;
  std::vector<std::string> FClassNames;
  struct TObjectEntry {
    int16_t Handle;
    // Shared so that a call keeps its reference alive without copying the
    // handler.
    std::shared_ptr<TObjectReference> Reference;
  };
  std::array<std::vector<TObjectEntry>, 16> FObjects;

  // The print-out's font: name, size and style bits (1 bold, 2 italic,
  // 4 underline).
  std::u16string FFontName = u"Arial";
  int32_t FFontSize = 10;
  int32_t FFontStyle = 0;

  friend class TKdbEasyModule;
};

// ---------------------------------------------------------------------------
// A module or job file

class TKdbEasyModule : public TComponent {
public:
  explicit TKdbEasyModule(TComponent* AOwner = nullptr);
  ~TKdbEasyModule() override;

  // --- Properties ---
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // The lines of the file; none when it does not exist.
  std::vector<std::string> ModuleText() const;
  // Saves Lines to the file and compiles it; EEasyModule "You must set a
  // file name before modifying the text." without a file name.
  void SetModuleText(const std::vector<std::string>& Lines);
  KdbDataSet::TKdbTable* PrimaryTable() const { return FPrimaryTable; }
  void SetPrimaryTable(KdbDataSet::TKdbTable* Value);
  const std::string& PrimaryTableName() const { return FPrimaryTableName; }
  void SetPrimaryTableName(const std::string& Value) { FPrimaryTableName = Value; }
  // Used in place of the host's renderer while the module runs; not owned.
  TcvRenderer* Renderer() const { return FRenderer; }
  void SetRenderer(TcvRenderer* Value) { FRenderer = Value; }
  TKdbEasyScripting* Scripting() const { return FScripting; }
  void SetScripting(TKdbEasyScripting* Value);

  // --- Compiling and running (through the host) ---
  void Compile();
  void Run(bool UseMarks);
  void RunWithOutput(int16_t Mode, const std::string& OutputFile, bool UseMarks);
  TKdbResult Execute(int16_t ObjectHandle, const std::u16string& Text);
  void Evaluate(int16_t ObjectHandle, const std::u16string& Text, TVariant& Value);
  // Evaluate in two steps, for a text evaluated many times: its code,
  // compiled once for the object and this module's cursors, then the value
  // of that code.  Both raise as Evaluate does.
  std::vector<uint8_t> CompileExpression(int16_t ObjectHandle, const std::u16string& Text);
  void EvaluateCompiled(int16_t ObjectHandle, const std::vector<uint8_t>& Code, const std::u16string& Text,
                        TVariant& Value);
  bool EvaluateCondition(int16_t ObjectHandle, const std::u16string& Text);
  void CheckCondition(int16_t ObjectHandle, const std::u16string& Text);
  void CheckExpression(int16_t ObjectHandle, const std::u16string& Text);
  // Compiles the lines before Line and Column characters of line Line (from
  // 0) as a module; the class of the expression before that point.
  TKdbResult CompileUpTo(const std::vector<std::string>& Lines, int32_t Line, int32_t Column);

  // --- Cursors of the evaluations ---
  void AddTableHandle(TKdbCursorHandle Handle) { FTableHandles.push_back(Handle); }
  void ClearTableHandles() { FTableHandles.clear(); }
  const TKdbTableHdlList& TableHandles() const { return FTableHandles; }

  // --- Procedures, breakpoints, symbols ---
  void EnsureProgram();
  TKdbResult GetProcedureCount();
  // Index from 0; at most 80 characters.
  std::string GetProcedureName(int32_t Index);
  std::string GetProcedureParams(int32_t Index);
  void LoadBreakpoints();
  int32_t GetBreakpointCount() const { return static_cast<int32_t>(FBreakpoints.size()); }
  int32_t GetBreakpointLine(int32_t Index) const;
  // Lists the members of Category as "name=description|signature".
  void ListSymbols(int32_t Category);
  int32_t GetSymbolCount() const { return FSymbols.Count(); }
  std::string GetSymbolName(int32_t Index) const;
  // What follows the first "|" of the symbol's line; "Keine Hilfe
  // verfügbar" when that is empty.
  std::string GetSymbolHelp(const std::string& Name) const;

  // Brings the cursor of every open table component of the owner to its
  // record, with an edited record's unposted values.
  void PostOwnerTables();
  // The host's session; 0 without a host.
  TKdbSessionHandle GetSessionHandle() const;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  // The host; EEasyModule when there is none.
  TKdbEasyScripting& Host() const;
  // The text Call gives for procedure Index (from 0) of the file, at most
  // MaxLen characters; a failure raises EKestrelDBError "<Action>: ...".
  using TProcedureTextCall = TKdbResult (*)(TKdbSessionHandle, int32_t, char*, int32_t);
  std::string ProcedureText(int32_t Index, TProcedureTextCall Call, int32_t MaxLen, const char* Action);

  std::string FDatabaseName;
  std::string FFileName;
  std::string FPrimaryTableName;
  KdbDataSet::TKdbTable* FPrimaryTable = nullptr;
  TcvRenderer* FRenderer = nullptr;
  TKdbEasyScripting* FScripting = nullptr;
  TKdbTableHdlList FTableHandles;
  TStringList FSymbols;
  std::vector<int32_t> FBreakpoints;
  // What PostOwnerTables found at each of the owner's places: the cast is
  // made again only where the component or its class changed.
  struct TOwnerSlot {
    const TComponent* Component = nullptr;
    const std::type_info* Type = nullptr;
    KdbDataSet::TKdbTable* Table = nullptr;
  };
  std::vector<TOwnerSlot> FOwnerSlots;
};
