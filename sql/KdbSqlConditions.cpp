// Search conditions: Kleene evaluation, resolving, Simplify and the SQL and
// KestrelPL texts.
#include "sql/KdbSqlConditions.h"

#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlLike.h"
#include "sql/SqlChains.h"

namespace {

// Indexed by the operator number without its top bit. Empty entries have no word of their own
// here; IN and the null-safe equality are spelled out in GetSqlText.
const char16_t* const SqlOperatorTexts[17] = {u"",  u"IS NULL", u"IS NOT NULL", u"=",       u"",
                                              u"<>", u"<",      u"<=",          u">",       u">=",
                                              u"",  u"BETWEEN", u"LIKE",       u"HAS",     u"CONTAINS",
                                              u"FULLTEXTRANK", u""};
// The opposite of each operator, in the numbering of the texts above; 0 means there is none. "<"
// (6) leads to ">=" (9) and "<=" (7) to ">" (8).
const uint8_t NegateTable[17] = {0, 2, 1, 5, 0, 3, 9, 8, 7, 6, 0, 0, 0, 0, 0, 0, 0};
// The operator after swapping the operands: a < b is b > a, so 6 leads to 8, while "=" and "<>"
// stay as they are.
const uint8_t ConverseTable[17] = {0, 0, 0, 3, 4, 5, 8, 9, 6, 7, 0, 0, 0, 0, 0, 0, 0};

// An absent operand is not a lone one, so callers need no null check of their own.
bool IsLoneOperand(const std::unique_ptr<TKdbExpression>& E) {
  return E && (E->IsLoneLiteral() || E->IsLoneParameter());
}

// Does nothing for an absent or compound operand; LoneFactor is asked for only after that check.
void BindTo(const std::unique_ptr<TKdbExpression>& E, const TKdbExpression& Column) {
  if (IsLoneOperand(E)) E->LoneFactor()->BindToColumnOf(Column);
}

uint16_t LanguageTypeOfColumn(uint8_t ColumnType) {
  // The null type is passed on as -1, which the unsigned column type itself cannot hold.
  return ColumnTypeToEasyType(ColumnType == SqlTypeNull ? -1 : ColumnType);
}

// Numbers are not converted either: a value of 12 is matched as the empty text.
std::u16string TextOf(const TKdbVariant& V) { return V.VType == KdbVtString ? V.Text : std::u16string(); }

bool SameOptional(const TKdbExpression* A, const TKdbExpression* B) {
  // With at least one pointer null, the comparison is true only when both are, so two absent
  // operands count as the same.
  if (!A || !B) return A == B;
  return A->IsSame(*B);
}

// Kleene AND and OR of operands: Deciding is the value that ends the list.
struct TKleene {
  explicit TKleene(TKdbSqlTruth DecidingTruth) : Deciding(DecidingTruth) {}

  // sqlFalse for AND, sqlTrue for OR.
  TKdbSqlTruth Deciding;
  bool AnyUnknown = false;
  // Positions of the operands that did not decide. They count only if the list runs to its end.
  TKdbSqlPositions All;

  // True when Truth decides the outcome; Positions then hold only its own.
  bool Add(TKdbSqlTruth Truth, const TKdbSqlPositions& Own, TKdbSqlPositions& Positions) {
    // One deciding operand fixes the outcome alone, so the positions collected before it are
    // dropped.
    if (Truth == Deciding) {
      Positions |= Own;
      return true;
    }
    All |= Own;
    // An unknown is only remembered, because a later operand may still decide: unknown AND false
    // is false, unknown AND true is unknown.
    if (Truth == sqlUnknown) AnyUnknown = true;
    return false;
  }
  TKdbSqlTruth Finish(TKdbSqlPositions& Positions) const {
    Positions |= All;
    if (AnyUnknown) return sqlUnknown;
    // Nothing decided and nothing was unknown, so the result is the other value. An empty AND list
    // is therefore true and an empty OR list false.
    return Deciding == sqlFalse ? sqlTrue : sqlFalse;
  }
};

}  // namespace

std::u16string SqlComparisonName(uint8_t Operator) {
  // The top bit is masked off before the lookup, and numbers beyond the table give an empty text.
  const uint8_t op = Operator & 0x7F;
  return op < 17 ? SqlOperatorTexts[op] : u"";
}

std::u16string KplComparisonName(uint8_t Operator) {
  const uint8_t op = Operator & 0x7F;
  // The null tests have no infix name in KestrelPL; KplText writes them as IsUndef calls.
  return op == sqlOpIsNull || op == sqlOpIsNotNull ? u"" : SqlComparisonName(op);
}

uint8_t NegateComparison(uint8_t Operator) {
  // Returns 0 when there is no opposite, and KplText relies on that to keep the NOT. The top bit
  // does not come back in the result.
  const uint8_t op = Operator & 0x7F;
  return op < 17 ? NegateTable[op] : 0;
}

uint8_t ConverseComparison(uint8_t Operator) {
  const uint8_t op = Operator & 0x7F;
  return op < 17 ? ConverseTable[op] : 0;
}

// ---------------------------------------------------------------------------
// Predicates

TKdbBooleanFactor::~TKdbBooleanFactor() = default;

TKdbSqlTruth TKdbBooleanFactor::Evaluate(TKdbSqlPositions& Positions) {
  TKdbSqlTruth truth;
  // A factor with a bracketed condition ignores its own operator and operands; only Negated
  // applies to it.
  if (SubCondition)
    truth = SubCondition->Evaluate(Positions);
  else if (IsFulltext())
    RaiseKdbEngineError(KdbErrorNotSupported, SqlComparisonName(Operator));
  else
    truth = EvaluateOperands(Positions);
  // NOT unknown is still unknown, so only the two definite values are flipped.
  if (Negated && truth != sqlUnknown) truth = truth == sqlTrue ? sqlFalse : sqlTrue;
  return truth;
}

TKdbSqlTruth TKdbBooleanFactor::Compare(uint8_t Op) {
  TKdbCollateFlags flags = 0;
  if (!(Flags & sqlIgnoreCase)) flags |= cfCaseSensitive;
  if (Flags & sqlPrefixMatch) flags |= cfPrefixMatch;
  // The answer is 1 for less, 2 for equal, 3 for greater, 0 when the values cannot be ordered, and
  // a negated error number on failure.
  const int16_t r = Solver->CompareVariants(LeftValue, RightValue, flags);
  if (r < 0) RaiseKdbEngineError(-r, Solver->ErrorText);
  if (r == 0) {
    // An ordinary comparison is unknown here. The null-safe equality always gives a definite
    // answer: true for two nulls, false for one.
    if (Op != sqlOpEqualOrBothNull) return sqlUnknown;
    return KdbVarIsNull(LeftValue) && KdbVarIsNull(RightValue) ? sqlTrue : sqlFalse;
  }
  bool holds = false;
  switch (Op) {
    case sqlOpEqual:
    case sqlOpEqualOrBothNull: holds = r == 2; break;
    case sqlOpNotEqual: holds = r != 2; break;
    case sqlOpLess: holds = r == 1; break;
    case sqlOpLessEqual: holds = r != 3; break;
    case sqlOpGreater: holds = r == 3; break;
    // Greater or equal, which holds for 2 and 3.
    default: holds = r != 1; break;
  }
  return holds ? sqlTrue : sqlFalse;
}

TKdbSqlTruth TKdbBooleanFactor::EvaluateOperands(TKdbSqlPositions& Positions) {
  TKdbSqlPositions left;
  // The left operand is evaluated once, and its positions go into the set of each comparison made
  // with it.
  Left->Evaluate(LeftValue, left);
  if (Operator == sqlOpBetween) {
    // low <= x AND x <= high, the upper bound first.
    TKleene both(sqlFalse);
    TKdbSqlPositions upper = left;
    Right->Evaluate(RightValue, upper);
    // A failed upper bound ends the test before Low is evaluated, so RightValue can serve both
    // bounds in turn. For 5 BETWEEN 7 AND NULL the upper test is unknown, but 5 >= 7 is false and
    // decides.
    if (both.Add(Compare(sqlOpLessEqual), upper, Positions)) return sqlFalse;
    TKdbSqlPositions lower = left;
    Low->Evaluate(RightValue, lower);
    if (both.Add(Compare(sqlOpGreaterEqual), lower, Positions)) return sqlFalse;
    return both.Finish(Positions);
  }
  if (ValueSet) {
    TKleene any(sqlTrue);
    // Seeded with the left positions, so that an empty list reports them too.
    any.All = left;
    for (int32_t i = 0; i < ValueSet->GetCount(); ++i) {
      TKdbSqlPositions item = left;
      ValueSet->GetItem(i)->Evaluate(RightValue, item);
      // 3 IN (1, NULL, 3) is true, as the last item decides; 3 IN (1, NULL) is unknown, and an
      // empty list is false.
      if (any.Add(Compare(sqlOpEqual), item, Positions)) return sqlTrue;
    }
    return any.Finish(Positions);
  }
  if (!Right) {
    Positions |= left;
    const bool isNull = KdbVarIsNull(LeftValue);
    // Compares two booleans: for IS NOT NULL and the value 5 both sides are false, so the
    // predicate is true. This test never gives unknown.
    return (Operator == sqlOpIsNull) == isNull ? sqlTrue : sqlFalse;
  }
  // Adds to the left operand's set, which from here on holds the positions of both operands.
  Right->Evaluate(RightValue, left);
  Positions |= left;
  if (Operator == sqlOpLike) {
    // A value that is no text takes part as the empty text.
    const bool stars = (Flags & sqlStarWildcard) != 0;
    // With stars, Escape is passed where the one-character wildcard otherwise goes, and 0 where
    // the escape character goes.
    const TSqlLikeWildcards wildcards =
        stars ? TSqlLikeWildcards{u'*', Escape, 0} : TSqlLikeWildcards{u'%', u'_', Escape};
    return SqlLikeMatch(TextOf(LeftValue), TextOf(RightValue), !(Flags & sqlIgnoreCase), wildcards) ? sqlTrue
                                                                                                    : sqlFalse;
  }
  if (Operator == sqlOpHas)
    return TextOf(LeftValue).find(TextOf(RightValue)) != std::u16string::npos ? sqlTrue : sqlFalse;
  return Compare(Operator);
}

// Must run before Evaluate, because Compare takes both the solver and the flags from here.
void TKdbBooleanFactor::Resolve(const TKdbSqlResolve& Resolve) {
  Solver = &SqlSolverOf(Resolve);
  if (SubCondition) return SubCondition->Resolve(Resolve);
  Flags = Resolve.Flags;
  // Compound operands are resolved before lone literals and parameters, which are first bound to
  // the column on the other side. In a = '5', a is resolved, then the literal is bound to it, and
  // only then is the literal resolved.
  const bool leftFirst = Left && !IsLoneOperand(Left), rightFirst = Right && !IsLoneOperand(Right);
  if (leftFirst) Left->Resolve(Resolve);
  if (rightFirst) Right->Resolve(Resolve);
  if (Low && !IsLoneOperand(Low)) Low->Resolve(Resolve);
  // The left side takes precedence as the source of the binding; the right one serves for forms
  // such as 5 < a. If both are lone, nothing is bound.
  if (leftFirst) {
    BindTo(Right, *Left);
    BindTo(Low, *Left);
    if (ValueSet)
      for (int32_t i = 0; i < ValueSet->GetCount(); ++i) {
        TKdbExpression* item = ValueSet->GetItem(i);
        if (item->IsLoneLiteral() || item->IsLoneParameter()) item->LoneFactor()->BindToColumnOf(*Left);
      }
  } else if (rightFirst) {
    BindTo(Left, *Right);
    BindTo(Low, *Right);
  }
  // The operands held back above follow now that their binding is set. The value list comes after
  // them for the same reason.
  for (auto* operand : {&Left, &Right, &Low})
    if (IsLoneOperand(*operand)) (*operand)->Resolve(Resolve);
  if (ValueSet) ValueSet->Resolve(Resolve);
  // Compares the language types with the left operand's, which are known only after all resolving
  // above. An absent operand passes, and items of a value list are not looked at here.
  auto check = [&](const std::unique_ptr<TKdbExpression>& Other) {
    if (!Left || !Other) return;
    if (!Solver->AreTypesCompatible(LanguageTypeOfColumn(Left->ColumnType), LanguageTypeOfColumn(Other->ColumnType)))
      RaiseSqlError(KdbErrorTypeMismatch,
                    SqlColumnTypeName(Other->ColumnType) + "->" + SqlColumnTypeName(Left->ColumnType));
  };
  check(Right);
  check(Low);
}

void TKdbBooleanFactor::Simplify(bool KeepUnknown) {
  // A NOT around the bracket makes the difference between unknown and false matter inside it. Once
  // set, the flag is handed down to all deeper levels.
  if (SubCondition) SubCondition->Simplify(KeepUnknown || Negated);
}

std::u16string TKdbBooleanFactor::GetSqlText() const {
  std::u16string text = Negated ? u"NOT " : u"";
  if (SubCondition) return text + u"(" + SubCondition->GetSqlText() + u")";
  const std::u16string left = Left ? Left->GetSqlText() : u"";
  switch (Operator) {
    case sqlOpIsNull:
    case sqlOpIsNotNull:
      return text + left + u" " + SqlComparisonName(Operator);
    // Written out as (a = b OR (a IS NULL AND b IS NULL)), the form that
    // TKdbSearchCondition::Simplify folds back into this operator.
    case sqlOpEqualOrBothNull: {
      const std::u16string right = Right->GetSqlText();
      return text + u"(" + left + u" = " + right + u" OR (" + left + u" IS NULL AND " + right + u" IS NULL))";
    }
    case sqlOpIn:
      return text + left + u" IN (" + (ValueSet ? ValueSet->GetSqlText() : u"") + u")";
    case sqlOpBetween:
      // Low holds the lower bound and Right the upper one.
      return text + left + u" BETWEEN " + Low->GetSqlText() + u" AND " + Right->GetSqlText();
    default:
      break;
  }
  text += left + u" " + SqlComparisonName(Operator) + u" " + Right->GetSqlText();
  if (Operator == sqlOpLike && Escape) {
    std::u16string escape(1, Escape);
    // A quote as escape character is doubled, giving ESCAPE ''''.
    if (Escape == u'\'') escape += Escape;
    text += u" ESCAPE '" + escape + u"'";
  }
  return text;
}

std::u16string TKdbBooleanFactor::OperandText(const TKdbExpression& Operand) const { return Operand.GetKplText(); }

std::u16string TKdbBooleanFactor::GetKplText() const { return KplText(Negated); }

// Flips the flag instead of adding a second NOT, so a predicate that is already negated comes out
// without one.
std::u16string TKdbBooleanFactor::GetNegatedKplText() const { return KplText(!Negated); }

std::u16string TKdbBooleanFactor::KplText(bool Negate) const {
  if (SubCondition)
    return std::u16string(u"(")
        .append(Negate ? SubCondition->GetNegatedKplText() : SubCondition->GetKplText())
        .append(u")");
  // KestrelPL knows no unknown: a comparison with null is false there, and
  // its NOT true.  Under NOT a comparison therefore turns into its opposite,
  // which is false with null as the SQL text's NOT is unknown.  The other
  // predicates are never unknown and keep the NOT.
  const bool opposite = Negate && (Operator == sqlOpIn || Operator == sqlOpBetween ||
                                   (NegateComparison(Operator) != 0 && Operator != sqlOpIsNull &&
                                    Operator != sqlOpIsNotNull));
  // A NOT is written only where no opposite operator can take it over.
  std::u16string text = Negate && !opposite ? u"NOT " : u"";
  if (Operator == sqlOpExists) return text + u"Exists(1)";
  const std::u16string left = Left ? OperandText(*Left) : u"";
  switch (Operator) {
    case sqlOpIn: {
      // The list form also serves an empty list, since the chain of <> tests below would then be
      // an empty text.
      if (!opposite || !ValueSet || ValueSet->GetCount() == 0)
        return (opposite ? u"NOT " : u"") + left + u" in [" + (ValueSet ? ValueSet->GetKplText() : u"") + u"]";
      // NOT x IN (a, b): x <> a AND x <> b.
      std::u16string all;
      for (int32_t i = 0; i < ValueSet->GetCount(); ++i)
        all += (i > 0 ? u" AND " : u"") + left + u" <> " + OperandText(*ValueSet->GetItem(i));
      // A single item needs no brackets: NOT a IN (1) becomes a <> 1.
      return ValueSet->GetCount() > 1 ? u"(" + all + u")" : all;
    }
    case sqlOpBetween:
      // NOT x BETWEEN 1 AND 5 becomes (x < 1 OR x > 5). The brackets keep the OR together when an
      // AND stands beside it.
      if (opposite)
        return u"(" + left + u" < " + OperandText(*Low) + u" OR " + left + u" > " + OperandText(*Right) + u")";
      return text + left + u" VON " + OperandText(*Low) + u" BIS " + OperandText(*Right);
    case sqlOpLike: {
      std::u16string pattern = OperandText(*Right);
      // Translates the wildcards in the finished operand text: 'a_b%' becomes 'a?b*'.
      for (char16_t& c : pattern) c = c == u'%' ? u'*' : c == u'_' ? u'?' : c;
      return text + left + u" LIKE " + pattern;
    }
    case sqlOpIsNull:
      return text + u"IsUndef(" + left + u")";
    case sqlOpIsNotNull:
      return text + u"NOT IsUndef (" + left + u")";
    case sqlOpEqualOrBothNull: {
      const std::u16string right = OperandText(*Right);
      return text + u"(" + left + u" = " + right + u" OR (IsUndef(" + left + u") AND IsUndef(" + right + u")))";
    }
    default:
      break;
  }
  // From here on op already includes the negation: NOT a < b is written as a >= b, and the prefix
  // in text is empty.
  const uint8_t op = opposite ? NegateComparison(Operator) : Operator;
  const std::u16string right = OperandText(*Right);
  const std::u16string name = KplComparisonName(op);
  // An empty text means the operand has no KestrelPL form, except for a string column, where it is
  // accepted as it is.
  const bool leftOk = !left.empty() || Left->ColumnType == ctString;
  const bool rightOk = !right.empty() || Right->ColumnType == ctString;
  if (leftOk && rightOk) return text + left + u" " + name + u" " + right;
  // An operand without a KestrelPL form (a parameter) is a test for a value.
  const std::u16string& other = rightOk ? right : left;
  // For a parameter on the right, a = ? becomes NOT a and a <> ? becomes a. Ordering comparisons
  // have no such reading and raise the error below.
  if (op == sqlOpEqual) return text + u"NOT " + other;
  if (op == sqlOpNotEqual) return text + other;
  RaiseKdbEngineError(KdbErrorTypeMismatch, rightOk ? right + u" " + name + u" NULL" : u"NULL " + name + u" " + left);
}

// Expects a fresh target: a part that Source lacks is skipped, not cleared. Operands are cloned
// deeply, while the solver pointer is shared.
void TKdbBooleanFactor::CopyFrom(const TKdbBooleanFactor& Source) {
  Solver = Source.Solver;
  if (Source.Left) Left = Source.Left->Clone();
  if (Source.Right) Right = Source.Right->Clone();
  if (Source.Low) Low = Source.Low->Clone();
  if (Source.ValueSet) ValueSet = Source.ValueSet->Clone();
  if (Source.SubCondition) SubCondition = Source.SubCondition->Clone();
  // The values of the last evaluation come along too.
  KdbVarCopy(LeftValue, Source.LeftValue);
  KdbVarCopy(RightValue, Source.RightValue);
  Flags = Source.Flags;
  Negated = Source.Negated;
  Operator = Source.Operator;
  Escape = Source.Escape;
}

std::unique_ptr<TKdbBooleanFactor> TKdbBooleanFactor::Clone() const {
  auto copy = std::make_unique<TKdbBooleanFactor>();
  copy->CopyFrom(*this);
  return copy;
}

// Compares the written form only. Flags, solver and operand values do not take part, so factors
// may be the same before and after evaluation.
bool TKdbBooleanFactor::IsSame(const TKdbBooleanFactor& Other) const {
  if (Operator != Other.Operator || Negated != Other.Negated || Escape != Other.Escape) return false;
  if (!SameOptional(Left.get(), Other.Left.get()) || !SameOptional(Right.get(), Other.Right.get()) ||
      !SameOptional(Low.get(), Other.Low.get()))
    return false;
  // The presence of both lists is compared first, so neither is followed when absent.
  if (bool(ValueSet) != bool(Other.ValueSet) || (ValueSet && !ValueSet->IsSame(*Other.ValueSet))) return false;
  if (bool(SubCondition) != bool(Other.SubCondition)) return false;
  return !SubCondition || SubCondition->IsSame(*Other.SubCondition);
}

void TKdbBooleanFactor::RenameTable(const std::string& Old, const std::string& New) {
  for (auto* operand : {&Left, &Right, &Low})
    if (*operand) (*operand)->RenameTable(Old, New);
  if (ValueSet)
    for (int32_t i = 0; i < ValueSet->GetCount(); ++i) ValueSet->GetItem(i)->RenameTable(Old, New);
  if (SubCondition) SubCondition->RenameTable(Old, New);
}

void TKdbBooleanFactor::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // A visitor that returns false keeps the walk out of the operands and the bracket below.
  if (!Visitor.Visit(this)) return;
  for (auto* operand : {&Left, &Right, &Low})
    if (*operand) (*operand)->Accept(Visitor);
  if (ValueSet) ValueSet->Accept(Visitor);
  if (SubCondition) SubCondition->Accept(Visitor);
}

// ---------------------------------------------------------------------------
// AND lists

TKdbBooleanTerm::~TKdbBooleanTerm() {
  while (Next) Next = std::move(Next->Next);
}

TKdbSqlTruth TKdbBooleanTerm::Evaluate(TKdbSqlPositions& Positions) {
  TKleene all(sqlFalse);
  for (TKdbBooleanTerm* t = this; t; t = t->Next.get()) {
    // A new set for each factor, so that a false one can report its positions without those of its
    // neighbours.
    TKdbSqlPositions own;
    // Factors after the first false one are not evaluated.
    if (all.Add(t->Factor->Evaluate(own), own, Positions)) return sqlFalse;
  }
  return all.Finish(Positions);
}

std::unique_ptr<TKdbBooleanTerm> TKdbBooleanTerm::Clone() const {
  // The callback copies one node without its Next; the links between the copies are left to
  // CloneSqlChain.
  return CloneSqlChain(this, &TKdbBooleanTerm::Next, [](const TKdbBooleanTerm& t) {
    auto copy = std::make_unique<TKdbBooleanTerm>();
    copy->Factor = t.Factor->Clone();
    return copy;
  });
}

// Order counts: a AND b is not the same as b AND a.
bool TKdbBooleanTerm::IsSame(const TKdbBooleanTerm& Other) const {
  const TKdbBooleanTerm *a = this, *b = &Other;
  for (; a && b; a = a->Next.get(), b = b->Next.get())
    if (!a->Factor->IsSame(*b->Factor)) return false;
  // Both chains must end together, otherwise one is only the beginning of the other.
  return !a && !b;
}

int32_t TKdbBooleanTerm::Count() const {
  int32_t n = 0;
  // Counts from this node to the end, so a node within the chain gives the length of the rest.
  for (const TKdbBooleanTerm* t = this; t; t = t->Next.get()) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// OR lists

TKdbSearchCondition::~TKdbSearchCondition() {
  while (Next) Next = std::move(Next->Next);
}

void TKdbSearchCondition::Resolve(const TKdbSqlResolve& Resolve) {
  for (TKdbSearchCondition* c = this; c; c = c->Next.get())
    for (TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get()) t->Factor->Resolve(Resolve);
}

void TKdbSearchCondition::Resolve(TKdbDbContext* Context, int32_t Options) {
  TKdbSqlResolve resolve;
  resolve.Context = Context;
  // The options reach the factors as their Flags, where they steer case, prefix matching and
  // wildcards.
  resolve.Flags = TKdbSqlResolveFlags(Options);
  Resolve(resolve);
}

TKdbSqlTruth TKdbSearchCondition::Evaluate(TKdbSqlPositions& Positions) {
  TKleene any(sqlTrue);
  for (TKdbSearchCondition* c = this; c; c = c->Next.get()) {
    TKdbSqlPositions own;
    // The first true branch ends the list. An unknown one does not, as a later branch may still be
    // true.
    if (any.Add(c->Term->Evaluate(own), own, Positions)) return sqlTrue;
  }
  return any.Finish(Positions);
}

bool TKdbSearchCondition::IsTrue() {
  TKdbSqlPositions positions;
  // Unknown counts as not fulfilled, as it does for a WHERE clause.
  return Evaluate(positions) == sqlTrue;
}

int16_t TKdbSearchCondition::GetFailLevel() {
  TKdbSqlPositions positions;
  // Returns -1 for a fulfilled condition. False and unknown both give the highest position
  // involved in the outcome.
  return Evaluate(positions) == sqlTrue ? -1 : HighestSqlPosition(positions);
}

TKdbSqlPositions TKdbSearchCondition::GetFailPositions() {
  TKdbSqlPositions positions;
  // Only the positions are wanted. They are filled for a true result as well, so the caller has to
  // know that the condition failed.
  Evaluate(positions);
  return positions;
}

// At the outermost level unknown may be treated as false, which permits the null-safe rewrite.
void TKdbSearchCondition::Simplify() { Simplify(false); }

void TKdbSearchCondition::Simplify(bool KeepUnknown) {
  for (TKdbSearchCondition* c = this; c; c = c->Next.get())
    for (TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get()) {
      // Inner conditions come first, so ((a = 1)) loses both pairs of brackets in one pass.
      t->Factor->Simplify(KeepUnknown);
      // A bracketed single predicate stands for itself.
      TKdbBooleanFactor& f = *t->Factor;
      if (!f.Negated && f.SubCondition && f.SubCondition->Count() == 1 && f.SubCondition->Term->Count() == 1) {
        // The inner factor has to be taken out before the assignment, which destroys the old
        // factor and the bracket that owns it. The reference f is not valid afterwards.
        std::unique_ptr<TKdbBooleanFactor> inner = std::move(f.SubCondition->Term->Factor);
        t->Factor = std::move(inner);
      }
    }
  // A whole condition in brackets.
  TKdbBooleanFactor& only = *Term->Factor;
  // Handles brackets with several predicates: (a = 1 OR b = 2) becomes a = 1 OR b = 2. Nothing
  // stands beside the bracket, so the precedence cannot change.
  if (Count() == 1 && Term->Count() == 1 && !only.Negated && only.SubCondition && !only.Left) {
    // Held locally because replacing Term destroys the factor behind only, and Next is still to be
    // taken from the inner condition.
    std::unique_ptr<TKdbSearchCondition> inner = std::move(only.SubCondition);
    Term = std::move(inner->Term);
    Next = std::move(inner->Next);
  }
  // X = Y OR (X IS NULL AND Y IS NULL): one null-safe equality.  The
  // second branch may stand in brackets.  With one operand null the text is
  // unknown and the equality false, which NOT would turn into true: so only
  // where unknown counts as false.
  if (KeepUnknown || Count() != 2 || Term->Count() != 1) return;
  // The null tests are looked for only in the second branch; with two branches counted, Next is
  // present.
  const TKdbBooleanTerm* nulls = Next->Term.get();
  const TKdbBooleanFactor& bracket = *nulls->Factor;
  if (nulls->Count() == 1 && !bracket.Negated && bracket.SubCondition && bracket.SubCondition->Count() == 1)
    nulls = bracket.SubCondition->Term.get();
  if (nulls->Count() != 2) return;
  TKdbBooleanFactor& a = *Term->Factor;
  // NOT a <> b is accepted as an equality too.
  const bool equal = (a.Operator == sqlOpEqual && !a.Negated) || (a.Operator == sqlOpNotEqual && a.Negated);
  if (!equal || a.SubCondition || !a.Left || !a.Right) return;
  // Gives the operand of a plain IS NULL, or null for any other predicate, including a negated
  // one.
  auto isNullOf = [](const TKdbBooleanFactor& f) -> const TKdbExpression* {
    return f.Operator == sqlOpIsNull && !f.Negated && !f.SubCondition && f.Left ? f.Left.get() : nullptr;
  };
  const TKdbExpression *x = isNullOf(*nulls->Factor), *y = isNullOf(*nulls->Next->Factor);
  if (!x || !y) return;
  // The two null tests may come in either order.
  const bool same = (a.Left->IsSame(*x) && a.Right->IsSame(*y)) || (a.Left->IsSame(*y) && a.Right->IsSame(*x));
  if (!same) return;
  a.Operator = sqlOpEqualOrBothNull;
  // Clears the NOT of NOT a <> b, which the new operator already covers.
  a.Negated = false;
  // Done last, since x, y and nulls all point into this branch.
  Next.reset();
}

// No brackets are added here: AND binds tighter than OR, and bracketed conditions write their own.
std::u16string TKdbSearchCondition::JoinTexts(std::u16string (TKdbBooleanFactor::*Text)() const) const {
  std::u16string text;
  for (const TKdbSearchCondition* c = this; c; c = c->Next.get()) {
    if (c != this) text += u" OR ";
    for (const TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get())
      text += (t != c->Term.get() ? u" AND " : u"") + ((*t->Factor).*Text)();
  }
  return text;
}

std::u16string TKdbSearchCondition::GetSqlText() const { return JoinTexts(&TKdbBooleanFactor::GetSqlText); }

std::u16string TKdbSearchCondition::GetKplText() const { return JoinTexts(&TKdbBooleanFactor::GetKplText); }

std::u16string TKdbSearchCondition::GetNegatedKplText() const {
  // NOT (a AND b OR c) is (NOT a OR NOT b) AND NOT c.
  std::u16string text;
  for (const TKdbSearchCondition* c = this; c; c = c->Next.get()) {
    std::u16string branch;
    for (const TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get())
      branch += (t != c->Term.get() ? u" OR " : u"") + t->Factor->GetNegatedKplText();
    // A branch with several predicates has become an OR list and needs brackets beside the AND; a
    // single predicate does not.
    text += (c != this ? u" AND " : u"") + (c->Term->Next ? u"(" + branch + u")" : branch);
  }
  return text;
}

void TKdbSearchCondition::RenameTable(const std::string& Old, const std::string& New) {
  for (TKdbSearchCondition* c = this; c; c = c->Next.get())
    for (TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get()) t->Factor->RenameTable(Old, New);
}

void TKdbSearchCondition::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  for (TKdbSearchCondition* c = this; c; c = c->Next.get()) {
    // A refused branch is skipped, but the walk goes on with the next one. With CallsOnly the
    // visitor is not asked about OR and AND nodes, and the walk goes straight to the factors.
    if (!Visitor.CallsOnly && !Visitor.Visit(c)) continue;
    for (TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get())
      if (Visitor.CallsOnly || Visitor.Visit(t)) t->Factor->Accept(Visitor);
  }
}

std::unique_ptr<TKdbSearchCondition> TKdbSearchCondition::Clone() const {
  return CloneSqlChain(this, &TKdbSearchCondition::Next, [](const TKdbSearchCondition& c) {
    auto copy = std::make_unique<TKdbSearchCondition>();
    copy->Term = c.Term->Clone();
    return copy;
  });
}

// Branches are compared in order and by their written form, as in the AND lists; a OR b differs
// from b OR a.
bool TKdbSearchCondition::IsSame(const TKdbSearchCondition& Other) const {
  const TKdbSearchCondition *a = this, *b = &Other;
  for (; a && b; a = a->Next.get(), b = b->Next.get())
    if (!a->Term->IsSame(*b->Term)) return false;
  return !a && !b;
}

int32_t TKdbSearchCondition::Count() const {
  int32_t n = 0;
  for (const TKdbSearchCondition* c = this; c; c = c->Next.get()) ++n;
  return n;
}
