// Test doubles of the language core for the tests of the engine's own
// layers: they do the least those tests need, and nothing more.
//
// - The coder compiles a plain list of column names ("-" before a name for
//   descending order) into index and key definitions, and a condition of
//   one comparison, "Column op Literal" (op one of = <> < <= > >=, the
//   literal an integer or a quoted text), into a code of its own; op ":="
//   makes it an assignment, and "N.Column" names a column of table N.
// - The solver evaluates such a code on the value that the test's
//   FieldReader gives for the column; it records the errors reported to it,
//   hands out object handles and keeps the current database context.  Casts and evaluations on a record are
//   the test's Caster and RecordEvaluator.
// - The variables keep session-wide variables in a list and program
//   variables' values that the test sets.
// Anything else raises EcvPreconditionFailed naming the operation.
//
// Columns, classes and the field reader are set on the TTestLanguageCore;
// every object it makes sees them.  TTestLanguageCoreScope registers a
// fresh core for one test and removes it at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LanguageServices.h"

struct TTestColumn {
  std::string Name;
  int16_t Number = 0;
  int16_t Size = 0;
  uint8_t Type = 0;
};

class TTestLanguageCore : public IKdbLanguageCore {
public:
  void AddColumn(int16_t TableNo, const std::string& Name, int16_t Number, int16_t Size, uint8_t Type);
  // Null when the table has no column of that name (compared ignoring case).
  // ColumnSource, when set, is asked first; the column it gives lasts until
  // the next call.
  const TTestColumn* FindColumn(int16_t TableNo, const std::string& Name) const;
  // The columns of the tables a test's session holds, looked up live (a
  // table number may hold another table later).
  std::function<bool(int16_t TableNo, const std::string& Name, TTestColumn& Column)> ColumnSource;
  // Every column of Table (a relation) not known yet, under its table
  // number, so that key definitions over them compile.
  template <class TRelation>
  void AddColumnsOf(TRelation& Table) {
    for (int32_t column = 1; column <= Table.GetColumnCount(); ++column)
      if (!FindColumn(Table.TableNo(), Table.GetColumnName(column)))
        AddColumn(Table.TableNo(), Table.GetColumnName(column), int16_t(column), int16_t(Table.GetColumnSize(column)),
                  uint8_t(Table.GetColumnType(column)));
  }
  void AddClass(const std::string& Name, int32_t ClassId) { FClasses[Name] = ClassId; }
  int32_t FindClass(const std::string& Name) const;

  // The value of a column of the current record, for conditions.
  std::function<void(int16_t TableNo, int16_t Column, TKdbVariant& Value)> FieldReader;
  // Texts are compared with the services' collate flags when set, else
  // without regard to case.
  bool UseCollateFlags = false;
  // Asked before a condition is evaluated: a non-zero answer is the
  // evaluation's failure.
  std::function<int32_t()> EvaluationFailure;
  // Runs (or with CheckOnly checks) an assignment "Column := Literal"; its
  // answer is the error code (0 none).  Unset, the solver refuses
  // assignments.
  std::function<int32_t(int16_t TableNo, int16_t Column, const TKdbVariant& Value, bool CheckOnly)> Assigner;
  // The solver's CastValue (Dest may be Source) and EvaluateOnRecord (its
  // result: 0 or an error code); unset, the solver refuses them.
  std::function<TKdbResult(TKdbVariant& Dest, const TKdbVariant& Source, bool AllowNull, int32_t TargetType)> Caster;
  std::function<int32_t(int16_t TableNo, const uint8_t* Record, TKdbVariant& Result)> RecordEvaluator;
  // The solver's ReadFieldValue and GetAccessor, and a coder's Compile of
  // texts that are no comparison (its result and code); unset, the double
  // refuses the first two and compiles comparisons only.
  std::function<TKdbResult(const uint8_t* Path, int32_t Count, int32_t& LinkValue, int16_t& Column, int16_t& Table)>
      FieldPathReader;
  std::function<TKdbAccessor*(int16_t TableNo)> AccessorFinder;
  std::function<TKdbResult(int16_t TableNo, const std::u16string& Text, TKdbCode& Code)> Compiler;
  // Asked by a solver's ValidateCondition while index selection is on: it
  // may set a key range on the accessor being tried, and its answer is the
  // score the solver leaves as its error position.
  std::function<int32_t(const TKdbCode& Code)> IndexSelector;
  // The solvers' current database context, set by the test and by
  // SwapContext; GetContext without one is refused.
  TKdbDbContext* CurrentContext = nullptr;
  // Every (code, argument) a solver of this core was given to report.
  std::vector<std::pair<int32_t, std::string>> ReportedErrors;

  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override;
  std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) override;
  std::unique_ptr<IKdbVariablesServices> CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) override;
  std::unique_ptr<IKdbExternalCallsServices> CreateExternalCalls() override;

private:
  std::map<int16_t, std::vector<TTestColumn>> FColumns;
  mutable TTestColumn FSourced;
  std::map<std::string, int32_t> FClasses;
};

class TTestLanguageCoreScope {
public:
  TTestLanguageCoreScope();
  ~TTestLanguageCoreScope();
  TTestLanguageCoreScope(const TTestLanguageCoreScope&) = delete;
  TTestLanguageCoreScope& operator=(const TTestLanguageCoreScope&) = delete;
  TTestLanguageCore& Core() { return *FCore; }

private:
  TTestLanguageCore* FCore;
};

// A program variable of the double.
class TTestVariable : public IKdbVariable {
public:
  TTestVariable(std::string Name, int32_t Type) : Name(std::move(Name)), Type(Type) {}
  void SetValue(const TKdbVariant& NewValue) override { KdbVarCopy(Value, NewValue); }

  std::string Name;
  int32_t Type;
  TKdbVariant Value;
};

class TTestVariables : public IKdbVariablesServices {
public:
  void SetEvaluationHook(IKdbSolverServices* Solver) override { EvaluationHook = Solver; }
  // Nine variables named "System1" to "System9".
  void CreateSystemVariables() override;
  std::unique_ptr<IKdbVariable> CreateSingleVariable(const std::string& Name, uint8_t Flags, int16_t Module,
                                                      int32_t LanguageType) override;
  int32_t AddGlobalVariable(std::unique_ptr<IKdbVariable> Variable) override;
  IKdbVariable* GetGlobalVariable(int32_t Index) override;
  void Reset() override;
  void ClearGlobalVariables() override { Globals.clear(); }
  void PushVariables() override { ++ScopeDepth; }
  // A pop without its push is EcvPreconditionFailed.
  void PopVariables() override;
  // The value set with SetProgramVariable; -25 for any other number.
  TKdbResult ReadVariable(int32_t VariableNo, uint8_t Mode, uint16_t& Level, TKdbVariant& Value) override;
  TKdbResult ReadVariableKey(int32_t VariableNo, uint8_t Mode, int16_t& KeyType, uint8_t* Buffer,
                             bool& IsNull) override;
  void SetProgramVariable(int32_t VariableNo, const TKdbVariant& Value);

  IKdbSolverServices* EvaluationHook = nullptr;
  std::vector<std::unique_ptr<IKdbVariable>> Globals;
  int32_t ScopeDepth = 0;
  int32_t ResetCount = 0;

private:
  std::map<int32_t, TKdbVariant> FProgramVariables;
};

class TTestExternalCalls : public IKdbExternalCallsServices {
public:
  void SetBasePath(const std::string& Dir) override { BasePath = Dir; }
  std::string BasePath;
};
