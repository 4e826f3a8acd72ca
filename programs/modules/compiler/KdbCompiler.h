// The per-session compiler of KestrelPL modules and database jobs.
//
// TKdbCompiler turns source lines into module byte code (KdbModuleOpcodes.h)
// kept in one growing buffer, writes program files, and (later) runs the
// code.  Expressions, conditions and statement lists inside the statements
// are compiled by the session's core coder and checked by its core solver;
// the compiler adds the statement layer around them.
//
// Its files, by topic:
//   KdbCompiler.cpp            the object, keyword table, errors, reset,
//                              the module names made visible by ExecMacro
//   KdbCompilerHooks.cpp       the hooks in the core coder and solver
//   KdbCompilerEmit.cpp        the emitter: growth of the buffer, operands,
//                              jump fix-ups, sub-report records
//   KdbCompilerFiles.cpp       reading sources, program files (SaveProgram)
//   KdbCompilerEntry.cpp       the compile entry points (CompileFile,
//                              CompileDirect, BeginCompile)
//   KdbCompilerStatements*.cpp the statement compiler (CompileLines)
//   KdbCompilerDeclare.cpp     declarations, procedures, external procedures
//   KdbCompilerDots.cpp        dot commands, tags, relations, run state
//
// Errors are engine message numbers in FError with one argument text;
// compiling stops at the first line that leaves an error.  The first error
// of a compile or run is kept with its place for the host.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/LineList.h"
#include "language/code/ByteCode.h"
#include "programs/modules/compiler/KdbModuleOpcodes.h"
#include "language/values/KdbEasyUnit.h"

class TKdbCoreCoder;
class TKdbCoreSolver;
class TKdbDbContext;
class TKdbDecodedStatements;
class TKdbLocalSession;
class TKdbPrintOut;
class TKdbVariables;
class TUserStackBuilder;
struct TKdbVariant;
struct TRamFile;

// Keyword tokens: what LookupKeyword answers for the first word of a line.
constexpr uint8_t KdbTokAggregates = 1;
constexpr uint8_t KdbTokAppend = 2;
constexpr uint8_t KdbTokUntil = 4;
constexpr uint8_t KdbTokClass = 5;
constexpr uint8_t KdbTokConst = 6;
constexpr uint8_t KdbTokData = 7;
constexpr uint8_t KdbTokDef = 8;
constexpr uint8_t KdbTokDllProc = 9;
constexpr uint8_t KdbTokElsif = 11;
constexpr uint8_t KdbTokInclude = 12;
constexpr uint8_t KdbTokEnd = 13;
constexpr uint8_t KdbTokEndProc = 14;
constexpr uint8_t KdbTokEndSub = 15;
constexpr uint8_t KdbTokEpilog = 16;
constexpr uint8_t KdbTokReplace = 17;
constexpr uint8_t KdbTokExcept = 18;
constexpr uint8_t KdbTokExit = 19;
constexpr uint8_t KdbTokIf = 20;
constexpr uint8_t KdbTokFilter = 21;
constexpr uint8_t KdbTokFinally = 22;
constexpr uint8_t KdbTokFor = 23;
constexpr uint8_t KdbTokFooter = 24;
constexpr uint8_t KdbTokGroup = 25;
constexpr uint8_t KdbTokHeader = 26;
constexpr uint8_t KdbTokLetter = 27;
constexpr uint8_t KdbTokNext = 28;
constexpr uint8_t KdbTokModule = 29;
constexpr uint8_t KdbTokPrimaryTable = 30;
constexpr uint8_t KdbTokProlog = 31;
constexpr uint8_t KdbTokProcedure = 32;
constexpr uint8_t KdbTokRelation = 33;
constexpr uint8_t KdbTokReport = 34;
constexpr uint8_t KdbTokReturn = 35;
constexpr uint8_t KdbTokSelection = 36;
constexpr uint8_t KdbTokWhile = 37;
constexpr uint8_t KdbTokElse = 38;
constexpr uint8_t KdbTokDo = 39;
constexpr uint8_t KdbTokSub = 41;
constexpr uint8_t KdbTokTry = 42;
constexpr uint8_t KdbTokUses = 43;
constexpr uint8_t KdbTokLet = 44;  // also a line beginning with "!"
constexpr uint8_t KdbTokDim = 45;
constexpr uint8_t KdbTokRepeat = 46;
constexpr uint8_t KdbTokSetAccess = 48;
constexpr uint8_t KdbTokFont = 49;
constexpr uint8_t KdbTokSetFont = 50;
constexpr uint8_t KdbTokGroupHeader = 51;
constexpr uint8_t KdbTokGroupFooter = 52;
constexpr uint8_t KdbTokSortBy = 53;
constexpr uint8_t KdbTokNone = 54;  // the first word is no keyword

// One record of the keyword table: the keyword (Windows-1252, at most 13
// characters) and its token.
struct TKdbKeyword {
  std::string_view Text;
  uint8_t Token;
};
constexpr int32_t KdbKeywordCount = 77;
// The table, sorted by the engine's collation (Collation.h) as the lookup
// searches it.
const std::array<TKdbKeyword, KdbKeywordCount>& KdbKeywordTable();

// Kinds of the modules in the module table.
constexpr uint8_t KdbModuleKindModule = 0;
constexpr uint8_t KdbModuleKindClass = 1;
constexpr uint8_t KdbModuleKindJob = 2;

// The longest source line; longer ones are wrapped or cut by the reader.
constexpr int32_t KdbMaxSourceLine = 255;
// The code buffer grows in steps of this size up to the largest buffer
// (60 steps, below the program file's limit).
constexpr int32_t KdbCodeGrowth = 32768;
constexpr int32_t KdbCodeMaxCapacity = 60 * KdbCodeGrowth;
// Nested includes and modules deeper than this give 99.
constexpr int32_t KdbMaxIncludeDepth = 32;

// The first error of a compile or run, kept for the host.
struct TKdbFirstError {
  int16_t Code = 0;
  std::string ModuleFile;
  int16_t Line = 0;
  int16_t Column = 0;
  int32_t Offset = 0;  // characters before the error in the source; -1 unknown
};

// A breakpoint: module, line and kind (0 for those added by the host).
struct TBreakPoint {
  int16_t Module = 0;
  int32_t Line = 0;
  uint8_t Kind = 0;
};

// A sub-report record (KdbSub* offsets): kept while the body is compiled
// and copied into the room behind its opcode 8; at run time one is held per
// sub-report being run.
struct TKdbSubReportRecord {
  const TLineListNode* Line = nullptr;  // the opening statement's line (error 92)
  int32_t LineNo = 0;
  int32_t CodePos = 0;                  // the position behind opcode 8
  TKdbByteSet BodyTables{};
  TKdbByteSet ConditionTables{};
  int32_t EndPos = 0;
  int16_t Table = 0;
  uint8_t TopLevel = 0;
  uint8_t Sorted = 0;
  uint8_t RunTime = 0;
  uint8_t Selection = 0;
  int16_t KeyLength = 0;
  std::array<uint8_t, KdbSubIndexDefSize> IndexDef{};
  TKdbCode Condition;  // at most 255 bytes
  TKdbByteSet OuterTables{};  // the used tables before the body (not stored)
};
// The record's bytes: 129 + the condition's length.
TKdbCode EncodeSubReportRecord(const TKdbSubReportRecord& Record);
// The record whose first byte is at code position Pos (the position behind
// its opcode 8); false when it or its condition leaves Code, or its end
// lies before its body or more than one past Code.
bool DecodeSubReportRecord(std::string_view Code, int32_t Pos, TKdbSubReportRecord& Record);
// False when a sub-report record of Code leaves it; the instructions are
// walked in code order (KdbModuleCodeWalk.h) up to the first that cannot be
// read, which a run ends with 82.
bool SubReportRecordsFit(std::string_view Code);

// A block of the statement compiler: if, else, loops, try.
struct TKdbBlockRecord {
  int32_t FixPos = 0;     // the pending jump's operand position
  int32_t ExitChain = 0;  // newest pending exit operand, chained through the operands
  int32_t LoopStart = 0;
  uint8_t Token = 0;      // 18, 20, 22, 23, 37, 38, 42 or 46
};

// The state of one CompileLines run.
struct TKdbCompileRun {
  int32_t ClassId = 0;  // context class, 0 none
  const TLineListNode* FirstLine = nullptr;
  const TLineListNode* Line = nullptr;  // the current line
  std::string Text;                     // the current line's text as compiled
  int32_t Position = 1;                 // scanner column in Text
  TKdbByteSet UsedTables{};
  std::vector<TKdbBlockRecord> Blocks;
  std::vector<std::unique_ptr<TKdbSubReportRecord>> SubReports;  // [0] the data section's
  bool InlineCondition = false;
  bool ProcedureOpen = false;
  int32_t ProcedureJump = 0;  // operand of the jump over the open procedure
  int32_t MinLineLength = 2;
  int32_t StartPos = 1;
  int32_t FirstProcedure = 0;  // procedures from this number on were compiled by this run
  bool DataSeen = false;
  bool Persistent = false;
  bool Continuation = false;
};

class TKdbCompiler {
public:
  // Create: the search paths, a db context over the session, the lists, the
  // print-out (font table empty, page layout cleared, line open); code
  // position 1, no buffer.
  explicit TKdbCompiler(int16_t SessionNo);
  ~TKdbCompiler();
  TKdbCompiler(const TKdbCompiler&) = delete;
  TKdbCompiler& operator=(const TKdbCompiler&) = delete;

  // --- Hooks (KdbCompilerHooks.cpp, KdbCompiler.cpp) ----------------------------
  // Installs the compiler's hooks in the session's core coder and solver.
  // They exist only while a database is open: call again after each open
  // (every compile entry point does).
  void InstallCallbacks();
  // Makes the names of module FileName (without folder) the only ones
  // visible, the search list saved; 1, or 0 when the module is unknown.
  int32_t UseModuleNames(const std::string& FileName);
  // Brings back the search list saved by UseModuleNames.
  void RestoreModuleNames();

  // --- Compile entry points (KdbCompilerEntry.cpp) -------------------------------
  // Reads FileName (".job" or ".txt" in any case: a job, else a module),
  // compiles it over the primary table and writes "name.dbj" or
  // "name.prg" beside it.  0, the reader's error, or the compile's error.
  int32_t CompileFile(const std::string& FileName, int16_t PrimaryTable);
  // Compiles Lines as one module or job; writes ProgramFile when it is not
  // empty.  0 or the error code (positive).
  int32_t CompileDirect(const TLineList& Lines, const std::string& FileName, bool Job,
                        const std::vector<std::string>& SearchPaths, const std::string& ProgramFile);
  // ResetProgram, the run state reset, the session's variables reset.
  void BeginCompile();


  // --- Statement compiler (KdbCompilerStatements*.cpp) ---------------------------
  // Compiles Lines into the buffer at the code position; the error code.
  int32_t CompileLines(int32_t ClassId, const TLineList& Lines, bool Persistent, bool Continuation,
                       const std::string& FileName);

  // --- Keywords and errors (KdbCompiler.cpp) ---------------------------------------
  // Reads the first word of Line and answers its token (KdbTok*); sets the
  // argument text, its column base, the word and the run-time flag.
  uint8_t LookupKeyword(const std::string& Line);
  // The first error: its code (0 none), module file, line and column.
  int16_t GetCompileError(std::string& ModuleFile, int32_t& Line, int32_t& Column) const;
  const TKdbFirstError& FirstError() const { return FFirstError; }
  // Records compile error Code with Argument at Column of CurrentLine
  // (counted from FirstLine) and hands it to the services.
  void ReportCompileError(const TLineListNode* FirstLine, const TLineListNode* CurrentLine, int32_t Column,
                          const std::string& Argument, int32_t Code);
  // Records an error found outside a line or while running (offset -1).
  void ReportError(int32_t Code, const std::string& Argument, int32_t Column, int32_t Line,
                   const std::string& SourceText, const std::string& ModuleFile);
  // Sets the current error; false, so that a statement can return it.
  bool Fail(int32_t Code, const std::string& Argument = {});
  // True while an error is pending; a -1 left by a checking pass is cleared.
  bool HasError();
  int16_t ErrorCode() const { return FError; }
  const std::string& ErrorText() const { return FErrorText; }
  void ClearError();

  // --- Program (KdbCompiler.cpp) -----------------------------------------------------
  // Forgets native classes, external procedures, procedures, modules and
  // the code; clears the session's abort and cancel flags.
  void ResetProgram();
  // Takes Context (owned from now on) in place of the compiler's.
  void SetContext(std::unique_ptr<TKdbDbContext> Context);
  TKdbDbContext* DbContext() const { return FDbContext.get(); }
  // Gives up the compiler's context (SetContext brings one back).
  std::unique_ptr<TKdbDbContext> ReleaseContext();
  std::unique_ptr<TUserStackBuilder> GetStackBuilder() const;

  // --- Emitter (KdbCompilerEmit.cpp) ---------------------------------------------------
  // Each appends at the code position and advances it; false with error 99
  // (nothing written) when the code would pass the limit.
  bool EmitByte(uint8_t Value);
  bool EmitWord(uint16_t Value);
  bool EmitInt32(int32_t Value);
  bool EmitString(std::string_view Value);
  bool EmitArgument() { return EmitString(FArgument); }
  // An int32 0 to be fixed later; its operand position, 0 on failure.
  int32_t EmitJumpPlaceholder();
  // Opcode 0, 1 or 36 with a distance back to Target (or a placeholder
  // when Target is 0); the operand position, 0 on failure.
  int32_t EmitJump(uint8_t Opcode, int32_t Target = 0);
  // Stores at operand position OperandPos the distance to Target.
  void FixJump(int32_t OperandPos, int32_t Target);
  // The int32 at Pos (exit chains); 0 outside the code.
  int32_t ReadCodeInt32(int32_t Pos) const;
  // Fixes every jump of the exit chain that starts at Head to Target.
  void FixJumpChain(int32_t Head, int32_t Target);
  // Opcode 34 with the current module and line.
  bool EmitLineMarker();
  // Opcode Opcode with the string operand Code.
  bool EmitCode(uint8_t Opcode, std::string_view Code);
  // Opcode 8 and room for Record; the room's position (Record.CodePos).
  bool EmitSubReportRoom(TKdbSubReportRecord& Record);
  // Copies the finished Record into its room.
  void PutSubReportRecord(const TKdbSubReportRecord& Record);
  // Inserts Bytes at Pos, moving the code behind it; false with 99.
  bool InsertCode(int32_t Pos, std::string_view Bytes);
  // Drops the code from Pos to the code position.
  void TruncateCode(int32_t Pos);
  // Frees the buffer; the code position becomes 1.
  void FreeCode();
  int32_t CodePos() const { return FCodePos; }
  int32_t Capacity() const { return FCapacity; }
  // The code from position 1 to the code position.
  std::string_view Code() const {
    if (FCodePos <= 1) return {};
    return std::string_view(reinterpret_cast<const char*>(FCode.data()), size_t(FCodePos - 1));
  }

  // --- Program files (KdbCompilerFiles.cpp) ----------------------------------------
  // Reads the lines of FileName (or the RAM text for "RAMTEXT"), each of at
  // most 255 characters; 0 or the reader's error.
  static int32_t LoadSourceLines(const std::string& FileName, TLineList& Lines, int32_t Flag = 0);
  // Writes the compiled program into F: 0, or the first error.
  int32_t SaveProgram(TRamFile& F);
  // SaveProgram into a RAM file stored as FileName: 0 or the error.
  int32_t WriteProgramFile(const std::string& FileName);
  // The program file of a source: "name.dbj" for a job, "name.prg" for a
  // module, beside it.
  static std::string ProgramFileName(const std::string& SourceFile, bool Job);
  static bool IsJobFile(const std::string& FileName);

  // --- Dot commands, tags, relations and run state (KdbCompilerDots.cpp) -------------
  // Applies the commands of a dot line from Position on (moved behind what
  // was read); in compile mode only what acts while compiling.  The error.
  int32_t ApplyDotCommands(const TLineListNode* FirstLine, const TLineListNode* CurrentLine, bool CompileMode,
                           int32_t& Position, const std::string& Text);
  // The value of the setting named by Text's first word ("." skipped).
  int32_t GetDotSetting(const std::string& Text);
  // HTML-style tags of Line into print functions; 0, or 75 when the result
  // passes 255 characters (Line unchanged then).
  int32_t ConvertTags(std::string& Line);
  // Sets the table links of Text; 0 or the negated error.
  int32_t SetRelations(const std::string& Text, bool RunMode);
  // Resets the print-out, fonts, layout and the report settings; with Save
  // the report settings are first kept for EndRunState.
  void ResetRunState(bool Save);
  void EndRunState(bool Restore);

  // --- Declarations and procedures (KdbCompilerDeclare.cpp) -------------------------
  // Parses a procedure header, declares the procedure with entry EntryPos
  // and its parameters: its number with Column behind the header, or 0
  // with Error and Column set (and the error pending).
  int32_t DeclareProcedure(const std::string& Header, int32_t& Error, int32_t& Column, int32_t EntryPos);

  // --- Interpreter (runtime/KdbRuntime*.cpp) ---------------------------------------
  // Runs the code from Start for the object Object (0 none) with TableSet as
  // the print-out's table set; Result receives what a return delivers.  0
  // or the negated error code.
  int32_t RunByteCode(int16_t Object, int32_t Start, TKdbVariant& Result, const TKdbByteSet& TableSet);
  // The core solver's procedure hook: runs procedure Procedure in Context.
  int32_t CallProcedure(int16_t Object, TKdbDbContext* Context, TKdbVariant& Result, int32_t Procedure);
  // Marks Procedure's body as one number expression (TKdbEasyProc::
  // NumberBody) where its code is "return <expression>" over parameters
  // by value, each an Integer or a Real, with a result of one of them, and
  // the evaluator runs that expression on numbers alone; where the code
  // is "if <comparison> / return <expression> / end ..." over such
  // parameters, marks the two as its guarded body (TKdbEasyProc::
  // GuardedBody); clears the marks otherwise.  MarkNumberBodies does so
  // for every procedure.
  void MarkNumberBody(TKdbEasyProc& Procedure);
  void MarkNumberBodies();
  // The solver's guard of marked bodies: true where running Procedure now
  // would do nothing but give its expression's value (its code still the
  // one marked, no debugger, stop, pending error, cancel or break, the
  // stack room an activation wants).  Again: only a cancel and a break
  // are asked again, as nothing else changes without the host.
  bool NumberBodyMayRun(int32_t Procedure, bool Again);
  // Whether procedure Number's code is still the body it was marked for,
  // compared again only after the code or the mark changed.  BranchEnd:
  // for a guarded body, where its guard's jump when false goes (0: none
  // ahead of it).
  bool MarkedBodyChecked(int32_t Number, const TKdbEasyProc& Procedure, int32_t* BranchEnd = nullptr);
  // Statement code evaluated in run mode in the compiler's context; the
  // error lands in the compiler.
  int32_t EvaluateCode(int16_t Object, const TKdbCode& Code, TKdbVariant& Result);
  // Text compiled in place as a condition and run statement by statement.
  int32_t ExecuteStatements(const std::string& Text, TKdbVariant& Result);
  // The sub-report whose record starts at Position; Position becomes the
  // record's end.  The error lands in the compiler.
  int32_t RunSubReport(int32_t& Position, const TKdbSubReportRecord& Record);
  // Runs a job or report into OutputFile; the error code.
  int32_t RunJob(const std::string& ModuleFile, const std::string& OutputFile, bool Debug, TKdbDbContext* Context,
                 int32_t OutputMode);
  // Error 114 and the session's cancel flag.
  void AbortProgram();
  // A run that Session asks to stop: its abort flag is set, so that every
  // activation leaves.  A stop the user asked for (the session's abort
  // request, not a flag that the program or the host set) is noted, and
  // the run then answers 114.
  void TakeStop(TKdbLocalSession& Session);
  uint8_t StopFlag() const { return FStopFlag; }
  void SetStopFlag(uint8_t Value) { FStopFlag = Value; }
  // The selection text opcode 21 stores (whole, never cut).
  const std::string& SelectionText() const { return FSelectionText; }
  int16_t CurrentModule() const { return FCurrentModule; }
  int16_t CurrentLine() const { return FCurrentLine; }

  // --- Breakpoints and debugger (runtime/KdbRuntimeDebug.cpp) ---------------------
  // Called with true when a pause begins and with false while it lasts.
  using TKdbDebuggerCallback = std::function<void(bool Paused)>;
  void SetDebuggerCallback(TKdbDebuggerCallback Callback) { FDebuggerCallback = std::move(Callback); }
  // 0, or -20 (the error text the name) for an unknown module.
  int32_t AddBreakpoint(const std::string& ModuleFile, int32_t Line);
  int32_t RemoveBreakpoint(const std::string& ModuleFile, int32_t Line);
  std::vector<int32_t> GetBreakpointLines(const std::string& ModuleFile) const;
  int32_t DebugBreak();
  int32_t DebugStepInto();
  int32_t DebugStepOver();
  int32_t DebugStop();
  int32_t DebugContinue();
  void SetDebugState(uint8_t Value) { FDebugState = Value; }
  uint8_t DebugState() const { return FDebugState; }
  uint8_t DebugRequest() const { return FDebugRequest; }
  // The current module's file name, or "<unknown module>".
  std::string GetCurrentModuleName() const;
  // Run at each line marker while the debug state is not 0.
  void DebugHook();

  // --- Modules and programs (runtime/KdbRuntimeModules*.cpp) ----------------------
  // Compiles one module once per compile; the error in the error code.
  int32_t CompileModule(const std::string& ModuleFile, int16_t PrimaryTable, bool Persistent, bool LineList,
                        const std::string& ContextClass, TKdbByteSet& TableSet);
  // Compiles the modules of the lists not compiled yet and writes one
  // program file: 0, -61, -54 or -102.
  int32_t CompileModules(const std::vector<std::string>& ModuleFiles, const std::vector<std::string>& PrimaryTables,
                         bool Debug, const std::string& ProgramFile, const std::vector<std::string>& SearchPaths,
                         const std::vector<std::string>& ContextClasses);
  // Compiles Lines into a fresh buffer and runs them; the error code.
  int32_t ExecText(const TLineList& Lines);
  // The core's compile hook: compiles a program file in place of the
  // running program's, which comes back afterwards.
  int32_t CompileProgramFile(const std::string& FileName);
  // Loads a program file: 0 or the negated error.
  int32_t LoadProgram(const std::string& FileName);
  void UnloadProgram();
  // Closes the runtime's text files.
  static void CloseTextFiles();

  // --- Class modules (runtime/KdbRuntimeClasses.cpp) -------------------------------
  // The class of class module ModuleName (a file name without folder),
  // named like it without extension: a new one registered for this
  // program, or the one of that name a program of this session registered
  // before.  Its class id; 0 with the error set (71 when a class of another
  // kind or session has the name).
  uint16_t RegisterModuleClass(const std::string& ModuleName);
  // The classes of the class modules in the module table; false with the
  // error set when one cannot be registered.
  bool RegisterModuleClasses();
  // Frees this session's objects of the classes this program registered,
  // then unregisters those classes; others' classes stay.
  void UnregisterProgramClasses();
  const std::vector<uint16_t>& ProgramClasses() const { return FProgramClasses; }

  // --- Report runs (runtime/KdbRuntimeReport*.cpp) ----------------------------------
  int32_t RunPrintJob(const std::string& ModuleFile, const std::string& OutputFile, int32_t OutputMode);
  int32_t RunReport(const std::string& ModuleFile);
  int32_t RunSection(uint8_t Kind);
  int32_t StartPage();
  int32_t NewPage();
  int32_t FinishPage(bool Forced, bool Footer);
  int32_t ConditionalPageBreak(int32_t Lines);
  int32_t EndPrintLine();
  int32_t CheckGroupChange(bool Final);

  // --- Fields the statement compiler and the host read and set ---------------------
  int16_t SessionNo() const { return FSessionNo; }
  TKdbServices& Services() const { return *FServices; }
  TKdbPrintOut& PrintOut() const { return *FPrintOut; }
  std::vector<std::string>& SearchPaths() { return FSearchPaths; }
  const std::string& Argument() const { return FArgument; }
  const std::string& Word() const { return FWord; }
  int32_t ColumnBase() const { return FColumnBase; }
  bool RunTimeArgument() const { return FRunTimeArgument; }
  uint8_t DebugInfo() const { return FDebugInfo; }
  void SetDebugInfo(uint8_t Value) { FDebugInfo = Value; }
  uint8_t TagConversion() const { return FTagConversion; }
  void SetTagConversion(uint8_t Value) { FTagConversion = Value; }
  uint8_t ModuleMode() const { return FModuleMode; }
  void SetModuleMode(uint8_t Value) { FModuleMode = Value; }
  int32_t EntryPoint(int32_t Section) const { return FEntryPoints[size_t(Section)]; }
  const std::array<int32_t, KdbSectionCount>& EntryPoints() const { return FEntryPoints; }
  // The source lines held for opcode 11 of transient compiles.
  const std::vector<std::string>& HeldLines() const { return FHeldLines; }

  // Statements and conditions of numbers run from their decoded form
  // (KdbDecodedStatements.h); off, every one is read by the evaluator.
  bool DecodedStatements = true;
  // Calls begun past their guard's comparison (CallProcedure), counted for
  // tests and profiles.
  int64_t CallsPastGuard = 0;
  // Drops the decoded forms of the code (it goes or is replaced).
  void DropDecodedStatements();
  // Bytes of the code changed where code already stood: the decoded forms
  // are checked against their bytes again before they run.
  void CodeChangedInPlace();

  // The session's objects (null while no database is open).
  TKdbLocalSession* Session() const;
  TKdbCoreCoder* Coder() const;
  TKdbCoreSolver* Solver() const;
  TKdbVariables* Variables() const;

private:
  // Solver() of the session Session() gave, not asked for again.
  TKdbCoreSolver* SolverOf(TKdbLocalSession* Session) const;
  // The interpreter's opcode handlers (runtime/KdbRuntime.cpp).
  friend struct TKdbInterpreter;
  // A sub-report's walk over its records (runtime/KdbRuntimeWalks.cpp).
  friend struct TKdbRecordWalk;

  // Access order (16), key range (17), append (22), replace (23), the
  // condition compiled in place (25) and the sort-by order (35) on the
  // text register; the error lands in the compiler.
  void RunRecordOpcode(uint8_t Opcode, std::string& Text);

  // --- Entry (KdbCompilerEntry.cpp) -------------------------------------------------
  // Lines compiled as one module or job over CurrentTable in a db context
  // named ContextName; ProgramFile written when not empty.
  int32_t CompileSource(const TLineList& Lines, const std::string& FileName, bool Job, int32_t CurrentTable,
                        const std::string& ContextName, const std::string& ProgramFile);

  // --- Statement compiler (KdbCompilerStatements*.cpp) -----------------------------
  // One line; false when it left an error.
  bool CompileLine(TKdbCompileRun& Run);
  bool CompileStatement(TKdbCompileRun& Run, uint8_t Token);
  // Statements separated by ";" (a module line without keyword).
  bool CompileStatements(TKdbCompileRun& Run, const std::string& Text);
  bool CompileDoStatement(TKdbCompileRun& Run);
  bool CompileDotLine(TKdbCompileRun& Run);
  // A job's text line; LineBreak ends the print line in line mode.
  bool CompileTextLine(TKdbCompileRun& Run, const std::string& Text, bool LineBreak);
  // A print code built from a text with "$" items; false with 41.
  bool CompilePrintCode(TKdbCompileRun& Run, const std::string& Text, TKdbCode& Code);
  // Condition Text compiled, checked and emitted as opcode 5.
  bool CompileCondition(TKdbCompileRun& Run, const std::string& Text, int32_t ColumnBase);
  bool CompileInlineCondition(TKdbCompileRun& Run);
  bool CompileRunTimeArgument(TKdbCompileRun& Run, uint8_t Token);
  bool CompileIf(TKdbCompileRun& Run);
  bool CompileElsif(TKdbCompileRun& Run);
  bool CompileElse(TKdbCompileRun& Run);
  bool CompileWhile(TKdbCompileRun& Run);
  bool CompileRepeat(TKdbCompileRun& Run);
  bool CompileUntil(TKdbCompileRun& Run);
  bool CompileFor(TKdbCompileRun& Run);
  bool CompileNext(TKdbCompileRun& Run);
  bool CompileEnd(TKdbCompileRun& Run);
  bool CompileTry(TKdbCompileRun& Run);
  bool CompileExcept(TKdbCompileRun& Run);
  bool CompileFinally(TKdbCompileRun& Run);
  bool CompileInclude(TKdbCompileRun& Run);
  bool CompileUses(TKdbCompileRun& Run);
  bool CompileAggregates(TKdbCompileRun& Run);
  bool CompileHeader(TKdbCompileRun& Run, uint8_t Token);  // class, module, report, letter
  bool CompileSection(TKdbCompileRun& Run, uint8_t Section);
  bool CompileGroup(TKdbCompileRun& Run);
  bool CompileSortBy(TKdbCompileRun& Run);
  bool CompilePrimaryTable(TKdbCompileRun& Run);
  // relation, filter, selection, setaccess, append, replace.
  bool CompileTableStatement(TKdbCompileRun& Run, uint8_t Token);
  bool CompileFont(TKdbCompileRun& Run);
  bool CompileSetFont(TKdbCompileRun& Run);
  bool OpenSubReport(TKdbCompileRun& Run, bool DataSection);
  bool CloseSubReport(TKdbCompileRun& Run);
  // Table statements stand in a module or a job's prolog or epilog (93).
  bool CheckPermittedPlace();
  // The rest of the line from the position: blanks and ";" only (45).
  bool CheckLineEnd(TKdbCompileRun& Run);
  // The block checks and the implicit section at the end of a compile.
  bool FinishCompile(TKdbCompileRun& Run);
  // Reports a pending error with the column offset plus the position.
  void ReportPendingError(TKdbCompileRun& Run);
  // Text compiled by the core coder's text compiler in the current table;
  // a failure sets the error and the position (ColumnBase is the column of
  // Text's first character in the line).
  bool CompileCoderText(TKdbCompileRun& Run, const std::string& Text, int32_t ColumnBase, TKdbCode& Code,
                        TKdbByteSet& Tables);
  // A failed coder pass (Result < 0) as the compiler's error at the coder's
  // position; always false.
  bool CoderFailed(TKdbCompileRun& Run, int32_t Result, int32_t ColumnBase);
  // One checking evaluation of Code in the compiler's context; a failure
  // is the error at Column.
  bool CheckCompiledCode(TKdbCompileRun& Run, const TKdbCode& Code, int32_t Column);
  // CheckCompiledCode for the code of a condition, read whole as a run
  // reads it.
  bool CheckCompiledCondition(TKdbCompileRun& Run, const TKdbCode& Code, int32_t Column);
  // The name of the innermost open block for error 97; empty when none.
  static std::string OpenBlockName(const TKdbCompileRun& Run);
  // Record 0 of a job's data section finished and copied into its room.
  void CompleteDataRecord(TKdbCompileRun& Run, int32_t EndPos);
  // The implicit section of a job without sections; FinalEnd is the
  // position of the final opcode 2.
  bool MakeImplicitSection(TKdbCompileRun& Run, int32_t FinalEnd);

  // --- Declarations (KdbCompilerDeclare.cpp) ----------------------------------------
  // let, var, "!" and def.
  bool CompileLet(TKdbCompileRun& Run, uint8_t Token);
  bool CompileDim(TKdbCompileRun& Run);
  bool CompileConst(TKdbCompileRun& Run);
  bool CompileProcedure(TKdbCompileRun& Run);
  bool CompileEndProc(TKdbCompileRun& Run);
  bool CompileReturn(TKdbCompileRun& Run);
  bool CompileDllProc(TKdbCompileRun& Run);
  // One group "[var] name {, name} : type [bounds]" from Pos of Text; in
  // parameter mode for procedure Proc.
  bool DeclareGroup(const std::string& Text, int32_t& Pos, bool Parameters, int32_t Proc, int32_t& Error,
                    int32_t& Column);

  // Ends the frame of the procedure being compiled (endproc, or a compile
  // that ends inside it).
  void EndProcedureScope();

  // --- Dot commands (KdbCompilerDots.cpp) ---------------------------------------------
  // Dot command Command (its index in the command list) with number N.
  void ApplyDotCommand(int32_t Command, int32_t N, bool CompileMode);
  // VL: a column of a ruled table recorded at the last column, the next
  // one N units further.
  void AddRuleColumn(int32_t N);
  // Closes the virtual relations opened by aliases of "relation".
  void CloseRelationAliases();

  // --- Hooks (KdbCompiler.cpp) ---------------------------------------------------------
  bool HostNameKnown(const std::string& Name) const;

  // --- Fields -----------------------------------------------------------------------------
  int16_t FSessionNo;
  TKdbServices* FServices;
  std::unique_ptr<TKdbPrintOut> FPrintOut;
  std::vector<std::string> FSearchPaths;
  std::vector<TBreakPoint> FBreakPoints;
  // The code, addressed from position 1: byte p is FCode[p - 1].  Its size
  // is the capacity.
  std::vector<uint8_t> FCode;
  int32_t FCapacity = 0;
  int32_t FCodePos = 1;
  uint8_t FDebugInfo = 0;
  int16_t FCurrentModule = 0;
  int16_t FCurrentLine = 0;
  std::string FFileName;
  uint8_t FModuleMode = 1;
  std::vector<std::unique_ptr<TKdbSubReportRecord>> FSubReports;  // being run
  uint8_t FStopFlag = 0;
  std::array<int32_t, KdbSectionCount> FEntryPoints{};
  uint8_t FSectionKind = KdbSectionNone;
  uint8_t FGroupStarted = 0;
  uint8_t FFirstGroup = 0;
  uint8_t FFormLetterRun = 0;
  uint8_t FLineMode = 0;
  uint8_t FTagConversion = 0;
  int16_t FPageNumber = 0;
  // Report runs: a NewPage is running; print jobs nested.
  uint8_t FNewPageActive = 0;
  int16_t FPrintNesting = 0;
  uint8_t FDebugState = 0;
  uint8_t FDebugRequest = 0;
  std::unique_ptr<TKdbDbContext> FDbContext;
  int16_t FError = 0;
  std::string FErrorText;
  TKdbFirstError FFirstError;
  std::string FArgument;
  std::string FWord;
  int32_t FColumnBase = 1;
  int16_t FColumnOffset = 0;
  uint8_t FErrorReported = 0;
  // The session NumberBodyMayRun found when last asked in full.
  TKdbLocalSession* FNumberBodySession = nullptr;
  // By procedure number: the marked body found standing in the code last,
  // with the code as it was then (MarkedBodyChecked).
  struct TCheckedBody {
    uint64_t BodyStamp = 0;
    uint32_t CodeStamp = 0;
    const char* Data = nullptr;
    size_t Size = 0;
    int32_t BranchEnd = 0;
  };
  std::vector<TCheckedBody> FCheckedBodies;
  bool FRunTimeArgument = false;
  std::string FSortText;
  // Loaded programs (nesting and the state saved around a load).
  int16_t FLoadNesting = 0;
  struct TSavedProgram {
    std::vector<uint8_t> Code;
    int32_t Capacity = 0;
    int32_t CodePos = 1;
  } FSavedProgram;
  // Source lines referred to by opcode 11.
  std::vector<std::string> FHeldLines;
  // Include and module nesting of the compile in progress.
  int32_t FIncludeDepth = 0;
  // The tables used by the last CompileLines run (an include's join the
  // enclosing run's).
  TKdbByteSet FRunTables{};
  // Search lists saved by UseModuleNames, newest last.
  std::vector<std::unique_ptr<std::vector<int16_t>>> FSavedModuleLists;
  // The solver the hooks were installed in.
  TKdbCoreSolver* FHookedSolver = nullptr;
  // The report settings kept by ResetRunState for EndRunState, newest last.
  struct TSavedRunState {
    uint8_t StopFlag = 0;
    uint8_t LineMode = 0;
    int16_t PageNumber = 0;
    uint8_t TagConversion = 0;
    uint8_t GroupStarted = 0;
    uint8_t FirstGroup = 0;
    uint8_t SectionKind = 0;
    std::array<int32_t, KdbSectionCount> EntryPoints{};
    uint8_t ModuleMode = 0;
    bool StrictTyping = false;
  };
  std::vector<TSavedRunState> FSavedRunStates;
  // The frame state before the procedure being compiled.
  int16_t FProcFrameBase = -1;
  int16_t FProcCompileBase = -1;
  int16_t FProcModule = 0;
  // Virtual relations opened by aliases of "relation"; they last until the
  // links are set again.
  std::vector<int32_t> FRelationAliases;
  // The classes this program registered (class modules), oldest first.
  std::vector<uint16_t> FProgramClasses;
  // --- Run state (runtime/) ---------------------------------------------------------
  std::string FSelectionText;
  TKdbDebuggerCallback FDebuggerCallback;
  // Nesting of RunByteCode activations.
  int32_t FRunDepth = 0;
  // The user broke the run off (TakeStop).
  bool FUserBreak = false;
  // Per activation depth, the buffer its string operands are read into, so
  // that a statement's code costs no allocation once the buffer has grown.
  std::vector<std::unique_ptr<std::string>> FOperandBuffers;
  // The decoded statements of the code (made at the first run).
  std::unique_ptr<TKdbDecodedStatements> FDecodedStatements;
  std::string& OperandBuffer(int32_t Depth);
  // The session's objects as last looked up.  The session is found again
  // only when a session went (the session list's lookup takes two locks);
  // a coder, solver or variables object is cast again only when another
  // one, or one of another type, is met.
  struct TCastCache {
    const void* Seen = nullptr;
    const std::type_info* Type = nullptr;
    void* Cast = nullptr;
  };
  mutable TKdbLocalSession* FCachedSession = nullptr;
  mutable uint64_t FCachedGeneration = 0;
  mutable TCastCache FCachedCoder;
  mutable TCastCache FCachedSolver;
  mutable TCastCache FCachedVariables;
  // Programs loaded over others, newest last: what each load hid.
  struct TLoadedProgram {
    std::string FileName;
    std::vector<uint8_t> Code;
    int32_t Capacity = 0;
    int32_t CodePos = 1;
    uint8_t DebugInfo = 0;
    bool UserBreak = true;
    std::vector<uint16_t> Classes;
  };
  std::vector<TLoadedProgram> FLoadedPrograms;
  // Checks a loaded program's tables against its code: false when an entry
  // or a module number leaves them.
  bool LoadedTablesFit() const;
  // The solver's compile and program-text hooks (CompileProgramFile,
  // ExecText).
  void InstallProgramHooks(TKdbCoreSolver& Solver);
};
