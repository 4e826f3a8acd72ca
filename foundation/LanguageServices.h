// What the engine's lower layers need of the KestrelPL language core: the
// session's coder, solver, variables and external calls, seen through
// interfaces, and the factory through which the language core provides
// them.
//
// The language core lives in a higher layer.  Its classes (TKdbCoreCoder,
// TKdbCoreSolver, TKdbVariables, TExternalCalls) implement these interfaces,
// and its start-up registration installs an IKdbLanguageCore with
// RegisterLanguageCore.  The services object of a session (KdbServices.h)
// creates and owns the objects through it.  Without a registered language
// core, creating them raises engine error KdbErrorNotSupported.
//
// Results follow the language: 0 success, a negated engine message number
// for a failure; "error code" arguments carry a positive message number
// (0 none).  Texts to compile are UTF-16; byte code is a byte string whose
// positions count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"

class TKdbDbContext;  // the database context of the local engine
class TKdbAccessor;   // the record accessor of the local engine

// The byte code of KestrelPL.
using TKdbCode = std::string;

// Index definition entries as the coder parses them: up to 256 entries of
// 8 bytes (table, reserved, int16 column word, int16 width, type, reserved);
// an expression keeps its text as a short string from byte 16.
using TKdbParsedIndexDef = std::array<uint8_t, 2048>;

// The session's compiler of KestrelPL texts (TKdbCoreCoder).  It reports
// its own errors to the session's services.
class IKdbCoderServices {
public:
  virtual ~IKdbCoderServices() = default;

  // The class id of a language class name; 0 when there is none.
  virtual int32_t FindClassId(const std::string& Name) = 0;
  // Compiles Text from the 1-based Position to its end for the current table
  // TableNo, naming only the tables of OpenTables; Position comes back after
  // the last character read.  Code and TableSet (the tables the code reads)
  // are always replaced.
  virtual TKdbResult Compile(int32_t ClassId, int16_t TableNo, int32_t& Position, const std::u16string& Text,
                             TKdbByteSet& TableSet, TKdbCode& Code, const TKdbByteSet& OpenTables) = 0;
  // Compile from position 1 against the session's open tables.
  virtual TKdbResult CompileCondition(int32_t ClassId, int16_t TableNo, const std::u16string& Text,
                                      TKdbByteSet& TableSet, TKdbCode& Code) = 0;
  // True when both texts compile to the same code for the table.
  virtual bool SameCondition(int16_t TableNo, const std::u16string& TextA, const std::u16string& TextB) = 0;
  // Parses a field list or an expression in parentheses; an expression of
  // a table above level 4 must begin with "@" (56 otherwise), one of 256
  // characters or more gives -KdbErrorExpressionTooLong.
  virtual TKdbResult ParseIndexDefinition(const std::u16string& Text, int16_t TableNo, TKdbParsedIndexDef& Entries,
                                          const TKdbByteSet& OpenTables) = 0;
  // Column names ("-" before one for descending, ":" and a size after it)
  // or an expression in parentheses into the 256-part index definition;
  // reports 61 (too many fields), 11 (key too long), 98 (faulty text).
  virtual TKdbResult BuildIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                          TKdbKeyPartArray& Definition) = 0;
  // A column list into a key definition of at most 10 parts.
  virtual TKdbResult BuildOldIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                             TKdbKeyPartList& Definition) = 0;
};

// The session's evaluator of byte code (TKdbCoreSolver and its base
// TKdbSolver).
class IKdbSolverServices {
public:
  virtual ~IKdbSolverServices() = default;

  // Formats and reports a run-time error; Argument has at most 255
  // characters.
  virtual void ReportError(int32_t Code, const std::string& Argument) = 0;
  // Evaluates Code from position 1; 0 or a negated engine message number.
  // The variables use it for their formula variables.
  virtual TKdbResult EvaluateGuarded(const TKdbCode& Code, uint8_t Mode, TKdbVariant& Result, uint16_t& Level) = 0;
  // True when the current records of the context satisfy the condition
  // (mode 3 evaluates fully, mode 2 first asks what a key range decides);
  // empty code answers True.  A run-time failure is left in ErrorCode.
  virtual bool AnalyseCondition(int32_t ClassId, TKdbCode& Code, int32_t& Position, int32_t& ErrorCode,
                                uint8_t Mode) = 0;
  // 0, or a negative result when the code does not yield a truth value.
  virtual TKdbResult ValidateCondition(uint16_t& Level, TKdbCode& Code, uint8_t Mode) = 0;
  // Runs (or with CheckOnly checks) an assignment list on the current
  // records; a failure is left in ErrorCode.
  virtual void ExecuteAssignments(const TKdbCode& Code, bool Insert, int32_t& ErrorCode, bool CheckOnly) = 0;
  // An update of the current record of the list's table in Context; with
  // CheckOnly only whether it could run.
  virtual void ExecuteUpdate(const TKdbCode& Code, bool CheckOnly, int32_t& ErrorCode, TKdbDbContext* Context) = 0;
  // Evaluates Code with the table's record buffer replaced by Record; the
  // table's own record stays as it was.  0 or a positive error code.
  virtual int32_t EvaluateOnRecord(int16_t TableNo, const uint8_t* Record, TKdbVariant& Result,
                                   const TKdbCode& Code, uint16_t& Level) = 0;
  // True when a value of type Source may be assigned to type Target.
  virtual bool IsTypeCompatible(int32_t Target, int32_t Source, bool Strict) = 0;
  // The current database context, else the session's own.
  virtual TKdbDbContext* GetContext() = 0;
  // Makes Context current; returns the previous one.
  virtual TKdbDbContext* SwapContext(TKdbDbContext* Context) = 0;
  // The accessor of the table in the current context, else the session's
  // default accessor of that handle.
  virtual TKdbAccessor* GetAccessor(int16_t TableNo) = 0;
  // Follows Count link steps of a compiled field path (Count + 1 steps of a
  // table byte and an int16 column) and names the table and column of the
  // last; 0, -KdbErrorRecordNotFound when a link finds no record, -1 when a
  // step names no usable table.  On 0 and on -KdbErrorRecordNotFound the
  // last table's accessor has its position pushed: the caller pops it.
  virtual TKdbResult ReadFieldValue(const uint8_t* Path, int32_t Count, int32_t& LinkValue, int16_t& Column,
                                    int16_t& Table) = 0;
  // The range code of the last key range the condition evaluator set (0
  // none; the higher, the narrower the range), and its reset to 0.
  virtual int32_t GetRangeQuality() = 0;
  virtual void ClearRangeQuality() = 0;
  // While on, analysing a condition may set a key range on the current
  // accessor.
  virtual void SetIndexSelection(bool On) = 0;
  // While on, DIV and MOD refuse real operands; returns the previous value.
  virtual bool SetStrictTyping(bool On) = 0;
  // Converts Source into the language type TargetType; Dest may be Source.
  virtual TKdbResult CastValue(TKdbVariant& Dest, const TKdbVariant& Source, bool AllowNull,
                               int32_t TargetType) = 0;
  // A new instance of a language class: its object handle.
  virtual int32_t NewObject(int32_t ClassId) = 0;
};

// One program variable (TKdbVariable).
class IKdbVariable {
public:
  virtual ~IKdbVariable() = default;
  // The variable's value-setting operation.
  virtual void SetValue(const TKdbVariant& Value) = 0;
};

// The session's program variables (TKdbVariables).
class IKdbVariablesServices {
public:
  virtual ~IKdbVariablesServices() = default;

  // Installs the solver's EvaluateGuarded as the evaluation of formula
  // variables (not owned; null removes it).
  virtual void SetEvaluationHook(IKdbSolverServices* Solver) = 0;
  // The nine session-wide system variables.
  virtual void CreateSystemVariables() = 0;
  // A scalar program variable (TKdbSingleVariable).
  virtual std::unique_ptr<IKdbVariable> CreateSingleVariable(const std::string& Name, uint8_t Flags,
                                                              int16_t Module, int32_t LanguageType) = 0;
  // Adds a session-wide variable; its index from 1.
  virtual int32_t AddGlobalVariable(std::unique_ptr<IKdbVariable> Variable) = 0;
  // The session-wide variable of that index, null outside the count.
  virtual IKdbVariable* GetGlobalVariable(int32_t Index) = 0;
  // Clears all variables, procedures and frame bases; the module table stays.
  virtual void Reset() = 0;
  // Frees the session-wide variables.
  virtual void ClearGlobalVariables() = 0;
  // Saves the variables of the current scope on the services' stack and
  // starts an empty scope; PopVariables frees it and restores the saved one.
  virtual void PushVariables() = 0;
  virtual void PopVariables() = 0;
  // The current value of a program variable; 0 or a negated engine code.
  virtual TKdbResult ReadVariable(int32_t VariableNo, uint8_t Mode, uint16_t& Level, TKdbVariant& Value) = 0;
  // As ReadVariable, the value in key form (KdbVarToKeyValue) in Buffer
  // (KdbKeyValueSize bytes).
  virtual TKdbResult ReadVariableKey(int32_t VariableNo, uint8_t Mode, int16_t& KeyType, uint8_t* Buffer,
                                     bool& IsNull) = 0;
};

// The session's declared external procedures (TExternalCalls).
class IKdbExternalCallsServices {
public:
  virtual ~IKdbExternalCallsServices() = default;
  // The folder against which relative library names are resolved.
  virtual void SetBasePath(const std::string& Dir) = 0;
};

// What the language core registers at start-up: it makes the objects the
// services object owns.
class IKdbLanguageCore {
public:
  virtual ~IKdbLanguageCore() = default;
  virtual std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) = 0;
  virtual std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) = 0;
  virtual std::unique_ptr<IKdbVariablesServices> CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) = 0;
  virtual std::unique_ptr<IKdbExternalCallsServices> CreateExternalCalls() = 0;
};

// Installs the language core (replacing an earlier one).
void RegisterLanguageCore(std::unique_ptr<IKdbLanguageCore> Core);
// The registered language core, or null.
IKdbLanguageCore* LanguageCore();
// The registered language core; raises EKdbEngine KdbErrorNotSupported when
// there is none.
IKdbLanguageCore& RequireLanguageCore();
// Removes the registration (tests).
void ResetLanguageCore();
