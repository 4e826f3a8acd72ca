// The symbol table of the KestrelPL programs of one session: the modules
// compiled or loaded, their procedures, every program variable, the
// session-wide variables with the system variables, and the frames of the
// running procedure calls.
//
// Variable numbers:
//   1 to 8192      program variables.  A new one takes the lowest empty slot
//                  above the frame base (above 0 without a frame), and above
//                  the compile frame base while there is one, up to the
//                  highest number in use, else the number after it.
//   8193 to 8704   session-wide variables, 8192 + their index from 1.
//   bit 15 set     frame-relative: (number and 32767) + frame base.  Code
//                  compiled inside a procedure names its locals this way,
//                  so every call finds its own.  Every operation resolves a
//                  number first; a number that names no variable is refused
//                  by every operation, never followed.
//
// Frames: while a procedure runs, its locals lie above the frame base; a
// procedure being compiled declares its locals above the compile frame base.
// Name lookups walk the module search list from its last entry, so the
// module being compiled (always last) is searched first.
//
// Modules, procedures and variables are saved with a compiled program as
// three tables in a RAM file and loaded back (KdbEasyUnit.h has the module
// and procedure layouts):
//   modules     count (int16, at most 500), then the module records
//   procedures  count (uint16, at most 5000), then the procedure records
//   variables   highest number N (uint16, at most 8192), then for each of
//               1 to N: kind (2), flags (1), the variable's record, and a
//               constant's value; an empty slot is a kind of 0 alone
// A load checks the whole table before it replaces the one in memory, so a
// damaged table (result 1 for a count beyond its limit, else the RAM file's
// status 2) leaves everything as it was.  A record no compiler writes (a
// variable with flags its kind cannot have among them) is damage, and an
// exception raised while reading a record is reported as damage too.
//
// The saved states of PushVariables, PushModules, PushCompileState and
// BeginModule own variables and procedures; they are kept on stacks of this
// object, so that nothing they own can be lost with a block of the
// session's byte stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KdbSorter.h"
#include "foundation/KdbStack.h"
#include "foundation/LanguageServices.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbEasyUnit.h"
#include "language/values/KdbVariable.h"

constexpr int32_t KdbMaxModules = 500;
constexpr int32_t KdbMaxProcedures = 5000;
constexpr int32_t KdbMaxProgramVariables = 8192;
constexpr int32_t KdbMaxGlobalVariables = 512;
constexpr int32_t KdbFrameRelative = 0x8000;

// Indexes of the system variables among the session-wide ones.
constexpr int32_t KdbSysVarError = 1;  // "Fehler"
constexpr int32_t KdbSysVarLine = 4;   // "Zeile"
constexpr int32_t KdbSysVarPage = 5;   // "Seite"

using TKdbModuleList = std::vector<int16_t>;
// Called with the handle of an object whose variable is freed.
using TKdbObjectReleaseHook = std::function<void(int32_t Handle)>;

class TKdbVariables : public TObject, public IKdbVariablesServices {
public:
  // Program slot 1 holds the assignable String variable "T-Eingabe".
  TKdbVariables(TKdbStack& Stack, TKdbSorter& Sorter);
  ~TKdbVariables() override;
  TKdbVariables(const TKdbVariables&) = delete;
  TKdbVariables& operator=(const TKdbVariables&) = delete;

  // --- Hooks ------------------------------------------------------------------
  // The solver whose EvaluateGuarded computes formula variables; without
  // one, reading a formula variable gives -KdbErrorNotSupported.
  void SetEvaluationHook(IKdbSolverServices* Solver) override { FSolver = Solver; }
  void SetObjectReleaseHook(TKdbObjectReleaseHook Hook) { FReleaseObject = std::move(Hook); }

  // --- Construction and reset -------------------------------------------------
  // The nine system variables, as the session-wide variables 1 to 9.
  void CreateSystemVariables() override;
  // Frees every program variable and procedure, clears the search list and
  // the frames; the module table stays.
  void Reset() override;
  // Every module back to state 0 and gone, the search list empty.
  void ClearModules();
  void ClearProcedures();
  void ClearGlobalVariables() override;

  // --- Modules ----------------------------------------------------------------
  // The new module's number; 0 with Error 99 when 500 modules exist.
  int16_t AddModule(std::string_view Name, std::string_view FileName, std::string_view FirstText,
                    std::string_view SecondText, uint8_t Kind, int32_t& Error);
  // Starts compiling Module: it becomes current and the search list holds
  // it alone; the previous state is saved.
  void BeginModule(int16_t Module);
  // Finishes the current module (state 2, the host's blocks stored), brings
  // back the saved state and inserts the module into the search list.
  void EndModule(const TKdbReportBlock& ReportBlock, const TKdbModuleSettings& Settings,
                 const TKdbPageSettings& PageSettings);
  // The module of that name (".mod" added to a name without extension),
  // ignoring case; 0 when none.
  int16_t FindModule(std::string_view FileName) const;
  // Null outside 1 to the module count.
  TKdbEasyUnit* GetModule(int32_t Module);
  TKdbEasyUnit* GetCurrentModule() { return GetModule(FCurrentModule); }
  int16_t CurrentModule() const { return FCurrentModule; }
  int16_t GetModuleCount() const { return static_cast<int16_t>(FModules.size()); }

  // The module search list: the last entry is searched first.
  void AddUsedModule(int16_t Module);
  // Before the last entry; appended to an empty list.
  void InsertUsedModule(int16_t Module);
  bool IsModuleUsed(int16_t Module) const;
  void ClearUsedModules() { FUsedModules.clear(); }
  const TKdbModuleList& UsedModules() const { return FUsedModules; }
  // Moves the list into Saved (made when missing) and leaves it empty.
  void SaveUsedModules(std::unique_ptr<TKdbModuleList>& Saved);
  // Takes a saved list back; Saved is released.
  void RestoreUsedModules(std::unique_ptr<TKdbModuleList>& Saved);

  // --- Procedures -------------------------------------------------------------
  // A new procedure of the current module; null with Error 99 when 5000
  // exist, 71 when the current module has one of that name.
  TKdbEasyProc* AddProcedure(std::string_view Name, int32_t& Error);
  // Qualified names ("Lib.Name") look in the module Lib.mod only; 0 when
  // not found.
  int32_t FindProcedure(std::string_view Name) const;
  // The first procedure of that module with that name, ignoring case.
  int32_t FindProcedureInFile(std::string_view ModuleFileName, std::string_view Name) const;
  // Null outside 1 to the count.
  TKdbEasyProc* GetProcedure(int32_t Proc) const {
    return Proc >= 1 && Proc <= GetProcedureCount() ? FProcedures[Proc - 1].get() : nullptr;
  }
  void AddProcLocalVar(int32_t Proc, std::string_view Name, const TKdbArrayDescriptor& Descriptor,
                       const TKdbByteSet& TableSet, uint8_t Flags, uint16_t Kind, uint16_t LanguageType);
  std::string GetProcName(int32_t Proc) const;
  int16_t GetProcResultType(int32_t Proc) const;
  int32_t GetProcedureCount() const { return static_cast<int32_t>(FProcedures.size()); }
  int32_t GetLastProcedureNo() const { return GetProcedureCount(); }
  // One code per parameter: "A" array; by reference "i", "r", "Result"
  // (String), "?"; by value "I", "R", "Result", "?".
  std::string GetProcParamCodes(int32_t Proc) const;

  // --- Declarations -----------------------------------------------------------
  // Each returns the new variable's number or a negative error
  // (-KdbErrorTooManyVariables: no slot free up to 8192); a failed
  // declaration leaves the table unchanged.
  int32_t DeclareVariable(std::string_view Name, bool Reference, uint16_t LanguageType);
  int32_t DeclareArrayVariable(std::string_view Name, bool Reference, const TKdbArrayDescriptor& Descriptor,
                               uint16_t LanguageType);
  // A constant of the value's type, 1 to 6 (else -KdbErrorTypeMismatch).
  int32_t DeclareConstant(std::string_view Name, const TKdbVariant& Value);
  // A formula variable, untyped until DefineHostVariable.
  int32_t DeclareHostVariable(std::string_view Name, const TKdbByteSet& TableSet);
  int32_t DeclareStatistic(const TKdbCode& Definition, uint16_t LanguageType, const TKdbByteSet& TableSet);
  // Enters Variable in the first free slot above both frame bases and
  // makes it a variable of the current module.
  int32_t AddVariable(std::unique_ptr<TKdbVariable> Variable);
  // Declares the variables of a definition list in order; with Note the
  // reference flags count and every new number is noted on its definition.
  // 0, or the first result of 0 or below (-1 for an unknown kind).
  int32_t DeclareLocalVarDefs(TKdbLocalVarDefs& List, bool Note);
  // Forgets the newest number of every definition.
  void PopLocalNumbers(TKdbLocalVarDefs& List);
  // Makes a variable recorded as a local of procedure Proc: its number
  // frame-relative when it lies above the frame base, else as it is.
  int32_t MakeLocalVariable(int32_t Proc, std::string_view Name, int32_t VariableNo);

  // --- Session-wide variables ---------------------------------------------
  std::unique_ptr<IKdbVariable> CreateSingleVariable(const std::string& Name, uint8_t Flags, int16_t Module,
                                                     int32_t LanguageType) override;
  // The index from 1, or -KdbErrorTooManyVariables when all 512 are in use.
  // Variable must be one of this unit's variables (EcvPreconditionFailed).
  int32_t AddGlobalVariable(std::unique_ptr<IKdbVariable> Variable) override;
  TKdbVariable* GetGlobalVariable(int32_t Index) override;
  int32_t GetGlobalVariableCount() const { return static_cast<int32_t>(FGlobals.size()); }
  static int32_t GlobalVariableNo(int32_t Index) { return KdbMaxProgramVariables + Index; }
  // Session-wide variable Index := Value.
  void SetSystemVariable(int32_t Index, int64_t Value);

  // --- Values -----------------------------------------------------------------
  // Stores the definition of a formula variable and takes its type from a
  // checking-pass evaluation (when a solver is installed).  0,
  // -KdbErrorSyntax for a number that is no formula variable, or the
  // evaluation's error.
  TKdbResult DefineHostVariable(int32_t VariableNo, const TKdbCode& Definition);
  // A formula variable is evaluated, a scalar copied (level 0);
  // -KdbErrorSyntax for any other number.
  TKdbResult ReadVariable(int32_t VariableNo, uint8_t Mode, uint16_t& Level, TKdbVariant& Value) override;
  TKdbResult ReadVariableKey(int32_t VariableNo, uint8_t Mode, int16_t& KeyType, uint8_t* Buffer,
                             bool& IsNull) override;
  // 0, or -KdbErrorExpected for a number that is no scalar.
  TKdbResult SetVariable(int32_t VariableNo, const TKdbVariant& Value);

  // --- Variables by number ----------------------------------------------------
  // The absolute number; 0 for a frame-relative number without a frame.
  int32_t ResolveVariableNo(int32_t VariableNo) const {
    if (VariableNo < KdbFrameRelative || VariableNo > 0xFFFF) return VariableNo;
    return FFrameBase >= 0 ? (VariableNo & 0x7FFF) + FFrameBase : 0;
  }
  // Null for a number that names no variable (or is frame-relative when
  // AllowRelative is off).
  TKdbVariable* GetVariable(int32_t VariableNo, bool AllowRelative = true) const;
  // The program variable in slot Slot (1 to the highest number), else null.
  TKdbVariable* GetVariableAt(int32_t Slot) const {
    return Slot >= 1 && Slot <= FHighestNo ? FVariables[Slot].get() : nullptr;
  }
  // Puts Variable into the slot of a program variable, freeing the old one.
  void ReplaceVariable(int32_t VariableNo, std::unique_ptr<TKdbVariable> Variable);
  // Frees a program variable; an Object scalar first goes to the release
  // hook (a reference does not: its object belongs to the caller).
  void FreeVariable(int32_t VariableNo);
  bool IsValidVariable(int32_t VariableNo) const { return GetVariable(VariableNo) != nullptr; }
  bool IsConstant(int32_t VariableNo) const;
  bool IsArrayVariable(int32_t VariableNo) const;
  bool IsStatisticFunction(int32_t VariableNo) const;
  uint16_t GetVariableKind(int32_t VariableNo) const;
  uint16_t GetVariableType(int32_t VariableNo) const;
  bool GetVariableInfo(int32_t VariableNo, std::string& Name, uint16_t& LanguageType) const;
  // The tables of a formula variable or statistic function; else empty.
  TKdbByteSet GetVariableTableSet(int32_t VariableNo) const;
  int32_t GetVariableCount() const { return FHighestNo; }
  int32_t GetLastVariableNo() const { return FHighestNo; }
  // The variables above the frame base; all without a frame.
  int32_t GetVisibleVariableCount() const;
  // Qualified names look in one module only; frame-relative for a local of
  // the running frame; 0 when not found.
  int32_t FindVariable(std::string_view Name) const;
  // With a procedure: whether its definitions hold the name; with 0,
  // whether FindVariable finds it looking in the current module only.
  bool IsNameDeclared(int32_t Proc, std::string_view Name);

  // Counts the changes that may free, replace or retype a variable in use
  // or move its value: every free but that of the frame RestoreFrame
  // leaves (its variables came after any in use outside it), a
  // replacement, a new type.  Whoever holds on to variables between steps
  // (the evaluator's bound loop slots) finds them again when it changed.
  uint32_t LayoutVersion() const { return FLayoutVersion; }
  void NoteLayoutChange() { ++FLayoutVersion; }

  // --- Frames -----------------------------------------------------------------
  int16_t FrameBase() const { return FFrameBase; }
  int16_t CompileFrameBase() const { return FCompileFrameBase; }
  // Returns the previous compile frame base.
  int16_t BeginProcedureCompile(int16_t Module);
  // Returns the previous frame base.
  int16_t ActivateCompileFrame();
  void BeginLocalScope();
  void EndLocalScope();
  // Frees the variables above the frame base (all without a frame).
  void FreeLocals();
  void RestoreFrame(int16_t Module, int16_t CompileFrameBase, int16_t FrameBase);
  // The frame of a call of Proc, not yet active: BeginProcedureCompile
  // with Proc's module, then DeclareLocalVarDefs(Proc's definitions, true),
  // whose result goes to Declared.  Where that would declare plain scalars
  // in the slots after the highest number, the scalars Proc's last call
  // left are taken again, each made as the declaration makes it.  Returns
  // the previous compile frame base.
  int16_t BeginCallFrame(TKdbEasyProc& Proc, int32_t& Declared);
  // Ends a call's frame: RestoreFrame, then PopLocalNumbers(Proc's
  // definitions).  The plain scalars the running frame declared for the
  // definitions are kept for Proc's next call instead of being freed.
  void EndCallFrame(TKdbEasyProc& Proc, int16_t Module, int16_t CompileFrameBase, int16_t FrameBase);
  void SetModuleOnlyLookup(bool On) { FModuleOnly = On; }
  int16_t AggregateGuard() const { return FAggregateGuard; }
  void SetAggregateGuard(int16_t Guard) { FAggregateGuard = Guard; }

  void PushVariables() override;
  void PopVariables() override;
  void PushModules();
  void PopModules();
  // With KeepProgram the modules and procedures stay in place and visible;
  // the pop then drops only those added since, and their numbers from the
  // search list.
  void PushCompileState(bool KeepProgram = false);
  void PopCompileState();

  // --- Compiled-program tables ------------------------------------------------
  // 0, 1 (a count beyond its limit, or a module number the layout cannot
  // hold), or the RAM file's status.
  int32_t SaveModules(TRamFile& F) const;
  int32_t SaveProcedures(TRamFile& F) const;
  int32_t SaveVariables(TRamFile& F) const;
  int32_t LoadModules(TRamFile& F);
  int32_t LoadProcedures(TRamFile& F);
  int32_t LoadVariables(TRamFile& F);

  // --- Arrays by variable number ----------------------------------------------
  // Null when the number names no array.
  TKdbArrayVariable* GetArrayVariable(int32_t VariableNo) const;
  int32_t GetArrayBound(int32_t Dimension, int32_t VariableNo) const;
  int32_t GetArrayItemCount(int32_t VariableNo) const;
  int32_t GetArrayDimCount(int32_t VariableNo) const;
  // The byte storage; null for a String array.
  uint8_t* GetArrayData(int32_t VariableNo) const;
  int32_t GetArrayDataSize(int32_t VariableNo) const;
  // Copies at most Count bytes of the storage out; the bytes copied.
  int32_t ReadArrayBytes(int32_t VariableNo, void* Buffer, int32_t Count) const;
  // Copies at most Count bytes in; 0 when the storage is larger than
  // Count, else storage size - Count.
  int32_t WriteArrayBytes(int32_t VariableNo, const void* Buffer, int32_t Count);
  // A positive status, as the array's Resize: 0, KdbErrorValueNotAllowed,
  // KdbErrorArrayTooBig, or KdbErrorArrayExpected when the number names no
  // array.
  int32_t ResizeArray(int32_t VariableNo, const TKdbArrayBounds& Bounds);
  int32_t ClearArray(int32_t VariableNo);
  // The texts of a String array in element order; false for any other.
  bool GetStringArrayList(int32_t VariableNo, std::vector<std::string>& Lines) const;
  // Sorts elements 0 to LastIndex (cut to the first bound) of a String
  // array when Sort is set; a LastIndex with bit 15 set does nothing.  A
  // positive status: 0, KdbErrorTypeMismatch for an array of another type,
  // KdbErrorArrayExpected when the number names no array.
  int32_t SortStringArray(bool Sort, int32_t VariableNo, int32_t LastIndex);
  // The index of the first equal element, -1 when none (or the array is of
  // another type).
  int32_t FindIntInArray(int32_t VariableNo, int64_t Key) const;
  int32_t FindRealInArray(int32_t VariableNo, double Key) const;
  int32_t FindStringInArray(int32_t VariableNo, std::string_view Key) const;

private:
  struct TSavedVariables {
    std::vector<std::unique_ptr<TKdbVariable>> Slots;  // slot n at n; 0 unused
    uint16_t HighestNo;
    int16_t FrameBase;
    int16_t CompileFrameBase;
  };
  struct TSavedModules {
    std::vector<TKdbEasyUnit> Modules;
    std::vector<std::unique_ptr<TKdbEasyProc>> Procedures;
  };
  struct TSavedCompileState {
    int16_t FrameBase;
    int16_t CompileFrameBase;
    uint16_t HighestNo;
    int32_t ModuleCount = -1;  // kept in place: the counts to go back to
    int32_t ProcedureCount = -1;
  };
  struct TSavedModuleScope {
    int16_t CurrentModule;
    TKdbModuleList UsedModules;
  };

  // The storage of an array of that element type, else null.
  TKdbArrayValue* ArrayValueOfType(int32_t VariableNo, uint16_t ElementType) const;
  void SplitModuleName(std::string_view Name, int16_t& Filter, std::string& BaseName) const;
  int32_t FrameRelative(int32_t Slot) const;
  // Frees the program variables from slot From up to the highest number.
  void FreeVariablesFrom(int32_t From);
  void ReleaseVariable(std::unique_ptr<TKdbVariable>& Slot);
  bool ModuleNumbersFitTables() const;

  TKdbSorter& FSorter;
  IKdbSolverServices* FSolver = nullptr;
  TKdbObjectReleaseHook FReleaseObject;
  // Plain scalars given up, for DeclareVariable to use again.
  static constexpr size_t MaxSpareScalars = 16;
  std::vector<std::unique_ptr<TKdbSingleVariable>> FSpareScalars;

  std::vector<TKdbEasyUnit> FModules;  // module n at n - 1
  TKdbModuleList FUsedModules;
  int16_t FCurrentModule = 0;
  std::vector<std::unique_ptr<TKdbEasyProc>> FProcedures;  // procedure n at n - 1
  std::vector<std::unique_ptr<TKdbVariable>> FVariables;   // slot n at n; 0 unused
  uint16_t FHighestNo = 0;
  // Every program slot below it holds a variable (so a declaration need
  // not look at them again); lowered wherever a slot is emptied.
  int32_t FFreeHint = 1;
  uint32_t FLayoutVersion = 0;
  std::vector<std::unique_ptr<TKdbVariable>> FGlobals;  // index n at n - 1
  int16_t FFrameBase = -1;
  int32_t FSavedFrameBase = -1;
  bool FModuleOnly = false;
  int16_t FCompileFrameBase = -1;
  int16_t FAggregateGuard = 0;

  std::vector<TSavedVariables> FSavedVariables;
  std::vector<TSavedModules> FSavedModules;
  std::vector<TSavedCompileState> FSavedCompileStates;
  std::vector<TSavedModuleScope> FSavedModuleScopes;
};
