// The search condition of SQL: an OR list of AND lists of predicates over
// the expression tree, with three-valued (Kleene) evaluation.
//
// Truth values: 0 false, 1 true, 2 unknown.  AND is false when any operand
// is false, else unknown when any is unknown; OR is true when any operand is
// true, else unknown when any is unknown; IN is the OR of its equalities
// and BETWEEN the AND of its two bounds.  A deciding operand (false for AND,
// true for OR) ends the evaluation.
//
// An evaluation also answers the context positions whose values decided it:
// for an outcome fixed by one deciding operand that operand's positions,
// otherwise those of every operand.  The execution plan cuts a join loop
// only below the deepest of them, so no row that could still satisfy the
// condition is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/SqlServices.h"
#include "sql/KdbSqlExpressions.h"
#include "sql/KdbSqlNodePool.h"

using TKdbSqlTruth = uint8_t;
constexpr TKdbSqlTruth sqlFalse = 0, sqlTrue = 1, sqlUnknown = 2;

// Predicate operators.
constexpr uint8_t sqlOpIsNull = 1, sqlOpIsNotNull = 2, sqlOpEqual = 3, sqlOpEqualOrBothNull = 4,
                  sqlOpNotEqual = 5, sqlOpLess = 6, sqlOpLessEqual = 7, sqlOpGreater = 8, sqlOpGreaterEqual = 9,
                  sqlOpIn = 10, sqlOpBetween = 11, sqlOpLike = 12, sqlOpHas = 13, sqlOpContains = 14,
                  sqlOpFulltextRank = 15, sqlOpExists = 16;

// The operator texts; "" for codes without one (bit 7 ignored).
std::u16string SqlComparisonName(uint8_t Operator);
std::u16string KplComparisonName(uint8_t Operator);
// The operator of the negated and of the swapped comparison; 0 for none.
uint8_t NegateComparison(uint8_t Operator);
uint8_t ConverseComparison(uint8_t Operator);

class TKdbSearchCondition;

// A predicate.
class TKdbBooleanFactor : public TObject {
public:
  TKdbBooleanFactor() = default;
  ~TKdbBooleanFactor() override;
  // Blocks from the node pool (KdbSqlNodePool.h); a derived predicate's
  // other size is the heap's.
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbBooleanFactor>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbBooleanFactor>::Give(Address, Size); }

  virtual std::u16string GetKplText() const;
  // The KestrelPL text that holds exactly where NOT (this predicate) is
  // true.
  virtual std::u16string GetNegatedKplText() const;
  virtual std::u16string GetSqlText() const;
  // The truth on the current records and the positions that decided it.
  virtual TKdbSqlTruth Evaluate(TKdbSqlPositions& Positions);
  virtual std::unique_ptr<TKdbBooleanFactor> Clone() const;
  virtual void RenameTable(const std::string& Old, const std::string& New);
  virtual void Resolve(const TKdbSqlResolve& Resolve);
  // KeepUnknown: the predicate stands where an unknown answer differs from
  // a false one (under NOT).
  virtual void Simplify(bool KeepUnknown);
  // Same operator, negation and escape, and the same operands.
  virtual bool IsSame(const TKdbBooleanFactor& Other) const;
  bool IsFulltext() const { return Operator == sqlOpContains || Operator == sqlOpFulltextRank; }
  void Accept(TKdbSyntaxNodeVisitor& Visitor);

  TKdbCoreSolver* Solver = nullptr;
  std::unique_ptr<TKdbExpression> Left;
  std::unique_ptr<TKdbExpression> Right;
  std::unique_ptr<TKdbExpression> Low;
  std::unique_ptr<TKdbSqlValueSet> ValueSet;
  std::unique_ptr<TKdbSearchCondition> SubCondition;
  TKdbVariant LeftValue;
  TKdbVariant RightValue;
  TKdbSqlResolveFlags Flags = 0;
  bool Negated = false;
  uint8_t Operator = sqlOpEqual;
  char16_t Escape = 0;

protected:
  void CopyFrom(const TKdbBooleanFactor& Source);

private:
  TKdbSqlTruth EvaluateOperands(TKdbSqlPositions& Positions);
  // Left value against Right value under Op (3 to 9).
  TKdbSqlTruth Compare(uint8_t Op);
  std::u16string OperandText(const TKdbExpression& Operand) const;
  // The KestrelPL text of the predicate, or of its NOT with Negate.
  std::u16string KplText(bool Negate) const;
};

// An AND list.
class TKdbBooleanTerm : public TObject {
public:
  TKdbBooleanTerm() = default;
  // Frees the list by iteration.
  ~TKdbBooleanTerm() override;
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbBooleanTerm>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbBooleanTerm>::Give(Address, Size); }

  TKdbSqlTruth Evaluate(TKdbSqlPositions& Positions);
  std::unique_ptr<TKdbBooleanTerm> Clone() const;
  bool IsSame(const TKdbBooleanTerm& Other) const;
  int32_t Count() const;

  std::unique_ptr<TKdbBooleanFactor> Factor;
  std::unique_ptr<TKdbBooleanTerm> Next;
};

// An OR list: this branch's AND list, then the next branch.
class TKdbSearchCondition : public TObject, public IKdbSearchCondition {
public:
  TKdbSearchCondition() = default;
  // Frees the list by iteration.
  ~TKdbSearchCondition() override;
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbSearchCondition>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbSearchCondition>::Give(Address, Size); }

  void Resolve(const TKdbSqlResolve& Resolve);
  // IKdbSearchCondition: Options are the resolve flags.
  void Resolve(TKdbDbContext* Context, int32_t Options) override;
  TKdbSqlTruth Evaluate(TKdbSqlPositions& Positions);
  bool IsTrue();
  // -1 when the condition holds, else the highest context position that
  // took part in the outcome; 32767 when no table did.
  int16_t GetFailLevel();
  // The positions that took part in the last outcome (for a plan whose loop
  // order differs from the context's).
  TKdbSqlPositions GetFailPositions();
  // Simplifies a condition whose unknown answer counts as false.
  void Simplify() override;
  // KeepUnknown: the condition stands where an unknown answer differs from
  // a false one (under NOT); a simplification must then keep both.
  void Simplify(bool KeepUnknown);
  std::u16string GetSqlText() const;
  // The KestrelPL text: true where the condition is true.  KestrelPL has no
  // unknown, so a NOT is carried down to the comparisons.
  std::u16string GetKplText() const;
  // The KestrelPL text that is true where NOT (the condition) is true.
  std::u16string GetNegatedKplText() const;
  void GetKplText(std::u16string& Text) override { Text = GetKplText(); }
  void RenameTable(const std::string& Old, const std::string& New);
  void Accept(TKdbSyntaxNodeVisitor& Visitor);
  std::unique_ptr<TKdbSearchCondition> Clone() const;
  bool IsSame(const TKdbSearchCondition& Other) const;
  int32_t Count() const;

  std::unique_ptr<TKdbBooleanTerm> Term;
  std::unique_ptr<TKdbSearchCondition> Next;

private:
  // The predicates' texts, AND within a branch, OR between branches.
  std::u16string JoinTexts(std::u16string (TKdbBooleanFactor::*Text)() const) const;
};
