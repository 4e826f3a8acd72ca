// The scalar expression tree of SQL: additive chains of terms, multiplicative
// chains of factors, and the factors themselves (literals, column
// references, parameters, bracketed expressions, function calls).  The tree
// is resolved once against a database context, which binds the names and
// settles the column types, and is then evaluated directly on the current
// records with the solver's value arithmetic.
//
// Chains lean right (a node holds its first term and the rest), but every
// operation walks them by iteration, so a chain of any length costs no
// stack; only brackets nest, and the parser bounds them.
//
// Evaluation carries the set of context positions whose columns it read
// (TKdbSqlPositions): the execution plan learns from it which of its loops
// a failed condition depends on.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/KdbVariant.h"
#include "sql/KdbSqlNodePool.h"

class TKdbDbContext;
class TKdbLocalSession;
class TKdbAccessor;
class TKdbColumnDef;
class TKdbCoreSolver;
class TKdbRelation;
class TKdbSimpleFactor;

// Column type codes beyond the engine's: not yet determined, and the NULL
// literal.
constexpr uint8_t SqlTypeUndetermined = 157;
constexpr uint8_t SqlTypeNull = 255;

// Resolve flags.
using TKdbSqlResolveFlags = uint8_t;
constexpr TKdbSqlResolveFlags sqlLocaleFallback = 1;
constexpr TKdbSqlResolveFlags sqlIgnoreCase = 2;
constexpr TKdbSqlResolveFlags sqlPrefixMatch = 4;
constexpr TKdbSqlResolveFlags sqlStarWildcard = 8;

// The context positions (0 to 253) whose records a value was read from.
using TKdbSqlPositions = std::bitset<256>;
// The highest position of the set; 32767 when it is empty.
int16_t HighestSqlPosition(const TKdbSqlPositions& Positions);

// The name of a column type in messages ("NULL" for 255).
std::string SqlColumnTypeName(uint8_t ColumnType);
// The session's core solver; raises EKdbEngine KdbErrorNotSupported
// without one.
TKdbCoreSolver& SqlSolverOf(TKdbDbContext* Context);
// Raises EKdbEngine Code with Text as its description.
[[noreturn]] void RaiseSqlError(int32_t Code, const std::string& Text);
// The value of a literal text for a column of ColumnType (Definition serves
// Enum columns and may be null); raises EKdbEngine 44, 46, 50, 137, 140 or
// 158 for a text that does not convert.
void SqlTextToValue(const std::u16string& Text, uint8_t ColumnType, const TKdbColumnDef* Definition,
                    bool LocaleFallback, TKdbVariant& Value);
// Raises EKdbEngine 135, naming the column and its length, when Value is a
// text (or gives one) longer than the text column Column of Relation: the
// column would keep only its first characters.
void CheckTextFitsColumn(TKdbRelation& Relation, int32_t Column, const TKdbVariant& Value);
// Name as SQL writes it: plain when it scans back as the same identifier,
// else in double quotes with an inner double quote doubled.
std::u16string SqlQuoteName(const std::u16string& Name);

// Walks a tree; the answer tells whether to go on below the node.
class TKdbSyntaxNodeVisitor {
public:
  TKdbSyntaxNodeVisitor() = default;
  // A visitor that looks for function calls alone is spared the chains of
  // expressions, terms and conditions and the simple factors: the walk goes
  // below them as if Visit had answered true.  Other nodes still come.
  explicit TKdbSyntaxNodeVisitor(bool CallsOnly) : CallsOnly(CallsOnly) {}
  virtual ~TKdbSyntaxNodeVisitor() = default;
  virtual bool Visit(TObject* Node) = 0;

  const bool CallsOnly = false;
};

// dynamic_cast<T*>(Node) for walks that meet many nodes of few classes: the
// answer for a class is kept, as the offset from its From to its T or as no
// T, so that a class is asked once: a cast searches the class tree and a
// failed one compares type names.  The answers are kept per thread in a
// small table by class, for the first 64 classes met.
struct TSyntaxNodeClass {
  const std::type_info* Type;
  ptrdiff_t Offset;  // PTRDIFF_MIN: no T
};

template <class T, class From>
T* SyntaxNodeAs(From* Node) {
  if (!Node) return nullptr;
  constexpr ptrdiff_t noT = PTRDIFF_MIN;
  constexpr size_t tableSize = 128, kept = tableSize / 2;
  static_assert(tableSize == size_t(1) << 7, "the slot is the top 7 bits of the product");
  thread_local TSyntaxNodeClass known[tableSize];
  thread_local size_t count = 0;
  const std::type_info* type = &typeid(*Node);
  size_t slot = size_t((reinterpret_cast<uintptr_t>(type) * 0x9E3779B97F4A7C15ull) >> 57);
  for (; known[slot].Type; slot = (slot + 1) & (tableSize - 1))
    if (known[slot].Type == type)
      return known[slot].Offset == noT ? nullptr
                                       : reinterpret_cast<T*>(reinterpret_cast<char*>(Node) + known[slot].Offset);
  T* cast = dynamic_cast<T*>(Node);
  if (count < kept) {
    known[slot] = {type, cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(Node) : noT};
    ++count;
  }
  return cast;
}

// A statement parameter or an outer reference, shared by the factors that
// name it.
class TKdbSqlVariable : public TObject {
public:
  explicit TKdbSqlVariable(std::string Name);
  ~TKdbSqlVariable() override;
  void GetValue(TKdbVariant& Result) const;
  // Frees the previous definition.
  void SetColumnDef(std::unique_ptr<TKdbColumnDef> Definition);

  std::string Name;
  std::unique_ptr<TKdbColumnDef> ColumnDef;
  TKdbVariant Value;  // empty until the statement assigns it
};

class TKdbSqlVariableList : public TObject {
public:
  TKdbSqlVariable* Add(std::unique_ptr<TKdbSqlVariable> Variable);
  // The first variable of that name (collating compare); null when none.
  TKdbSqlVariable* Find(const std::string& Name) const;

private:
  std::vector<std::unique_ptr<TKdbSqlVariable>> FVariables;
};

// Answers a name that is no column of the context with a variable of an
// enclosing query; false when it knows none.
using TKdbSqlVariableLookup =
    std::function<bool(TObject* Command, TKdbSimpleFactor& Factor, const std::string& Name, TKdbSqlVariable*& Variable)>;

// What Resolve hands down the tree.
struct TKdbSqlResolve {
  TKdbDbContext* Context = nullptr;
  TKdbSqlResolveFlags Flags = 0;
  TKdbSqlVariableLookup Lookup;
  TObject* Command = nullptr;
  // The solver SqlSolverOf found for SolverContext, kept for the nodes
  // resolved after it.
  mutable TKdbDbContext* SolverContext = nullptr;
  mutable TKdbCoreSolver* Solver = nullptr;
};

// SqlSolverOf(Resolve.Context), looked up once per context of a resolve.
TKdbCoreSolver& SqlSolverOf(const TKdbSqlResolve& Resolve);

class TKdbExpression;

// A call inside an expression; the concrete calls (SQL functions, built-ins,
// user aggregates) derive from it.
class TKdbFunction : public TObject {
public:
  TKdbFunction() = default;
  ~TKdbFunction() override;

  virtual bool CanBeConstant() const { return true; }
  virtual bool IsConstant() const;
  virtual bool IsAggregate() const { return false; }
  virtual void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) = 0;
  virtual std::u16string GetKplText() const = 0;
  virtual std::u16string GetSqlText() const = 0;
  virtual std::unique_ptr<TKdbFunction> Clone() const = 0;
  // Same argument count, each argument the same.
  virtual bool IsSame(const TKdbFunction& Other) const;
  // Solver and decimal separator of the session, then every argument.
  virtual void Resolve(const TKdbSqlResolve& Resolve);
  virtual void ResetAggregate() = 0;
  virtual void UpdateAggregate() = 0;

  void AddArgument(std::unique_ptr<TKdbExpression> Argument);
  TKdbExpression* GetArgument(int32_t Index) const;
  int32_t GetArgumentCount() const { return int32_t(FArguments.size()); }
  // Evaluates the arguments into their own values; at the first null one
  // Value becomes null and the answer is false.
  bool EvaluateArguments(TKdbVariant& Value, TKdbSqlPositions& Positions);
  void CollectTableNames(std::vector<std::string>& Names) const;
  void MakeOuterReferences();
  void RenameTable(const std::string& Old, const std::string& New);
  void Accept(TKdbSyntaxNodeVisitor& Visitor);

  TKdbCoreSolver* Solver = nullptr;
  char DecimalSeparator = '.';
  uint8_t ResultType = SqlTypeUndetermined;

protected:
  // Copies solver, separator, result type and every argument.
  void CopyFrom(const TKdbFunction& Source);

  std::vector<std::unique_ptr<TKdbExpression>> FArguments;
};

// A factor of a term.
class TKdbFactor : public TObject {
public:
  virtual bool IsAggregate() const = 0;
  virtual bool IsColumnRef() const = 0;
  virtual bool IsConstant() const = 0;
  virtual bool IsFunctionCall() const = 0;
  virtual bool IsParameter() const = 0;
  virtual bool IsCaseOperation() const = 0;
  virtual bool IsLiteral() const = 0;
  virtual bool IsVariable() const { return false; }
  // The factor as a simple factor; null for any other class.  Cheaper
  // than a cast on the paths that run per statement.
  virtual TKdbSimpleFactor* AsSimpleFactor() { return nullptr; }
  const TKdbSimpleFactor* AsSimpleFactor() const { return const_cast<TKdbFactor*>(this)->AsSimpleFactor(); }
  virtual void CollectTableNames(std::vector<std::string>& Names) const = 0;
  virtual void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) = 0;
  virtual std::u16string GetKplText() const = 0;
  virtual std::u16string GetSqlText() const = 0;
  virtual std::unique_ptr<TKdbFactor> Clone() const = 0;
  virtual void Accept(TKdbSyntaxNodeVisitor& Visitor) = 0;
  virtual bool IsSame(const TKdbFactor& Other) const = 0;
  virtual void RenameTable(const std::string& Old, const std::string& New) = 0;
  virtual void BindToColumnOf(const TKdbExpression&) {}
  virtual void MakeOuterReference() {}
  virtual void Resolve(const TKdbSqlResolve& Resolve) = 0;
  virtual void ResetAggregates() {}
  virtual void UpdateAggregates() {}

  uint8_t Sign = 0;  // 0 none, 1 minus, 2 plus
  uint8_t ColumnType = SqlTypeUndetermined;
  TKdbVariant Value;

protected:
  void CopyFrom(const TKdbFactor& Source);
};

enum TKdbSimpleFactorKind : uint8_t {
  sfkNone, sfkFunctionCall, sfkExpression, sfkLiteral, sfkColumnRef, sfkParameter, sfkVariable
};

// How a literal was written, for SQL text that reads back the same.
enum TKdbLiteralForm : uint8_t { lfNumber, lfString, lfBoolean, lfNull, lfTyped };

class TKdbSimpleFactor : public TKdbFactor {
public:
  TKdbSimpleFactor() = default;
  ~TKdbSimpleFactor() override;
  // Blocks from the node pool (KdbSqlNodePool.h).
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbSimpleFactor>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbSimpleFactor>::Give(Address, Size); }

  // --- What the parser sets ---------------------------------------------
  // A column reference; Qualifier may be empty.
  void SetColumnName(const std::u16string& Qualifier, const std::u16string& Column);
  // The name of a function that takes no arguments: a reference to the
  // column of that name when a table in scope has one, else Call.
  void SetColumnOrCall(const std::u16string& Column, std::unique_ptr<TKdbFunction> Call);
  void SetExpression(std::unique_ptr<TKdbExpression> Expression);
  void SetLiteral(const std::u16string& Text, uint8_t ColumnType, TKdbLiteralForm Form);
  void SetParameter(const std::string& Name);
  void SetFunction(std::unique_ptr<TKdbFunction> Function);
  void SetVariableList(TKdbSqlVariableList* List) { FVariableList = List; }
  void SetType(uint8_t Type) { ColumnType = Type; }

  bool IsAggregate() const override;
  bool IsColumnRef() const override { return FKind == sfkColumnRef; }
  bool IsConstant() const override;
  bool IsFunctionCall() const override { return FKind == sfkFunctionCall; }
  bool IsParameter() const override { return FKind == sfkParameter; }
  bool IsCaseOperation() const override { return false; }
  bool IsLiteral() const override { return FKind == sfkLiteral; }
  bool IsVariable() const override { return FKind == sfkVariable; }
  TKdbSimpleFactor* AsSimpleFactor() override { return this; }
  using TKdbFactor::AsSimpleFactor;
  void CollectTableNames(std::vector<std::string>& Names) const override;
  void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) override;
  std::u16string GetKplText() const override;
  std::u16string GetSqlText() const override;
  std::unique_ptr<TKdbFactor> Clone() const override;
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  bool IsSame(const TKdbFactor& Other) const override;
  void RenameTable(const std::string& Old, const std::string& New) override;
  void BindToColumnOf(const TKdbExpression& Expression) override;
  void MakeOuterReference() override;
  void Resolve(const TKdbSqlResolve& Resolve) override;
  void ResetAggregates() override;
  void UpdateAggregates() override;
  // Stores Value into the referenced column of the current record buffer;
  // raises 9999 when the accessor refuses it.
  void AssignColumn(const TKdbVariant& Value);

  TKdbSimpleFactorKind Kind() const { return FKind; }
  const std::u16string& Name() const { return FName; }
  const std::string& ParameterName() const { return FParameterName; }
  TKdbExpression* Expression() const { return FExpression.get(); }
  TKdbFunction* Function() const { return FFunction.get(); }
  TKdbSqlVariable* Variable() const { return FVariable; }
  TKdbAccessor* Accessor() const { return FAccessor; }
  int16_t TablePosition() const { return FTablePosition; }
  int16_t ColumnNo() const { return FColumnNo; }

private:
  void ResolveColumn(const TKdbSqlResolve& Resolve);
  void ResolveVariableByLookup(const TKdbSqlResolve& Resolve);
  // A name that no table in scope has: the call it also names, or error
  // 50.
  void ResolveUnknownName(const TKdbSqlResolve& Resolve, const std::string& Name);
  const TKdbColumnDef* BoundColumnDef() const;

  TKdbSqlVariableList* FVariableList = nullptr;  // not owned
  TKdbSimpleFactorKind FKind = sfkNone;
  TKdbLiteralForm FLiteralForm = lfString;
  std::u16string FName;       // literal text, or the column name as "qualifier.column"
  std::u16string FQualifier;  // of a column reference
  std::u16string FColumn;
  std::string FParameterName;
  std::unique_ptr<TKdbExpression> FExpression;
  std::unique_ptr<TKdbFunction> FFunction;
  // Of a column reference whose name is also a function's, until resolving
  // finds the column or makes the factor this call.
  std::unique_ptr<TKdbFunction> FNamedCall;
  TKdbSqlVariable* FVariable = nullptr;  // not owned
  TKdbAccessor* FAccessor = nullptr;     // not owned
  int16_t FTablePosition = 0;
  int16_t FColumnNo = 0;
};

// A multiplicative chain: Factor, then Operator and the rest.
class TKdbTerm : public TObject {
public:
  TKdbTerm() = default;
  // Frees the chain by iteration.
  ~TKdbTerm() override;
  // Blocks from the node pool (KdbSqlNodePool.h).
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbTerm>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbTerm>::Give(Address, Size); }

  void Resolve(const TKdbSqlResolve& Resolve);
  void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions);
  std::u16string GetSqlText() const;
  std::u16string GetKplText() const;
  bool IsSame(const TKdbTerm& Other) const;
  bool IsConstant() const;
  std::unique_ptr<TKdbTerm> Clone() const;
  void CollectTableNames(std::vector<std::string>& Names) const;
  void RenameTable(const std::string& Old, const std::string& New);
  void MakeOuterReferences();
  void ResetAggregates();
  void UpdateAggregates();
  void Accept(TKdbSyntaxNodeVisitor& Visitor);

  TKdbCoreSolver* Solver = nullptr;
  std::unique_ptr<TKdbFactor> Factor;
  std::unique_ptr<TKdbTerm> Rest;
  uint8_t Operator = 0;  // 0 *, 1 /, 2 DIV, 3 MOD
  uint8_t ColumnType = SqlTypeUndetermined;
  TKdbVariant Value;
};

// An additive chain: Term, then Operator and the rest.
class TKdbExpression : public TObject {
public:
  TKdbExpression() = default;
  // Frees the chain by iteration.
  ~TKdbExpression() override;
  // Blocks from the node pool (KdbSqlNodePool.h).
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbExpression>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbExpression>::Give(Address, Size); }

  void Resolve(const TKdbSqlResolve& Resolve);
  void Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags);
  void Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions);
  // Evaluates into the expression's own Value.
  void EvaluateValue(TKdbVariant& Value);
  std::u16string GetSqlText() const;
  std::u16string GetKplText() const;
  // The sorted, duplicate-free comma text of the table qualifiers used.
  std::string GetTableNames() const;
  void CollectTableNames(std::vector<std::string>& Names) const;
  // Both chains whole: same operators, same terms, same length.
  bool IsSame(const TKdbExpression& Other) const;
  bool IsConstant() const;
  bool IsLoneColumnRef() const;
  bool IsLoneLiteral() const;
  bool IsLoneParameter() const;
  // The value Evaluate gives, held in place, when the expression is a lone
  // literal whose value needs no sign and no cast; null otherwise.
  const TKdbVariant* LiteralValueAsIs() const;
  bool IsAggregate() const;
  // The factor of a lone factor expression; null otherwise.
  TKdbFactor* LoneFactor() const;
  // The factor of a lone simple factor expression; null otherwise.
  TKdbSimpleFactor* LoneSimpleFactor() const;
  void SetLanguageType(uint16_t LanguageType);
  std::unique_ptr<TKdbExpression> Clone() const;
  void RenameTable(const std::string& Old, const std::string& New);
  void MakeOuterReferences();
  void ResetAggregates();
  void UpdateAggregates();
  void Accept(TKdbSyntaxNodeVisitor& Visitor);

  TKdbLocalSession* Session = nullptr;
  std::unique_ptr<TKdbTerm> Term;
  std::unique_ptr<TKdbExpression> Rest;
  uint8_t Operator = 0;  // 0 +, 1 -
  uint8_t ColumnType = SqlTypeUndetermined;
  TKdbVariant Value;
};

// The value list of IN (...).
class TKdbSqlValueSet : public TObject {
public:
  void Add(std::unique_ptr<TKdbExpression> Item) { FItems.push_back(std::move(Item)); }
  int32_t GetCount() const { return int32_t(FItems.size()); }
  TKdbExpression* GetItem(int32_t Index) const { return FItems[size_t(Index)].get(); }
  std::u16string GetKplText() const;
  std::u16string GetSqlText() const;
  void Resolve(const TKdbSqlResolve& Resolve);
  void Accept(TKdbSyntaxNodeVisitor& Visitor);
  std::unique_ptr<TKdbSqlValueSet> Clone() const;
  bool IsSame(const TKdbSqlValueSet& Other) const;

private:
  std::vector<std::unique_ptr<TKdbExpression>> FItems;
};
