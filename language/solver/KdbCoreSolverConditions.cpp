// Conditions: the three-valued evaluation of a condition code with its
// short-circuit skips.
//
// A condition is an OR list ("\") of AND lists (",") of NOT items ("~",
// "(" OR list ")" or a comparison).  Results are 0 true, 1 false and 2
// undecided; every result carries a level pair (first, second) that says
// which level of the context's table order decided it.
//
// The right operand of an AND or OR may be preceded by a skip: the byte
// 252 and the 16-bit distance to the end of that operand.  The evaluator
// inserts a missing skip once it has evaluated the operand, into the
// caller's code, so that later evaluations of the returned code pass over
// an operand whose value no longer matters.  An operand longer than a skip
// word can measure gets no skip and is always evaluated.
//
// Analysis (mode 0) evaluates everything and combines by the analysis
// rows of the tables; it never short-circuits.
#include <algorithm>
#include <new>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"
#include "storage/KdbRelation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/Soundex.h"
#include "platform/classlib/SysUtils.h"

namespace {

constexpr uint8_t CondTrue = 0;
constexpr uint8_t CondFalse = 1;
constexpr uint8_t CondUndecided = 2;
constexpr uint8_t ModeAnalysis = 0;
constexpr uint8_t ModeLenient = 2;

// [mode row][operand]
constexpr uint8_t NotTable[2][3] = {{1, 0, 2}, {1, 1, 2}};
// [mode row][left][right]
constexpr uint8_t AndTable[2][3][3] = {{{0, 1, 2}, {1, 1, 1}, {2, 1, 2}}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 2}}};
constexpr uint8_t OrTable[2][3][3] = {{{0, 0, 0}, {0, 1, 2}, {0, 2, 2}}, {{1, 1, 2}, {1, 1, 2}, {2, 2, 2}}};

struct TLevelPair {
  uint8_t First = 0;
  uint8_t Second = 0;
};

// "*" for any run, "?" for any one character; both texts already folded.
bool MatchesPattern(std::u16string_view Text, std::u16string_view Pattern) {
  size_t t = 0, p = 0, star = std::u16string_view::npos, resume = 0;
  while (t < Text.size()) {
    if (p < Pattern.size() && (Pattern[p] == u'?' || Pattern[p] == Text[t])) {
      ++t;
      ++p;
    } else if (p < Pattern.size() && Pattern[p] == u'*') {
      star = p++;
      resume = t;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == u'*') ++p;
  return p == Pattern.size();
}

// The value differs from the zero value of its type (and is not null).
bool IsNonZero(const TKdbVariant& V) {
  switch (V.VType) {
    case KdbVtInteger:
      return V.VInteger != 0;
    case KdbVtReal:
      return V.VReal != 0.0;
    case KdbVtString:
      return !V.Text.empty();
    case KdbVtTime:
      return V.VTicks != 0;
    case KdbVtDate:
      return V.VDayNo != 0;
    case KdbVtDateTime:
      return V.VTimeStamp.Date != 0 || V.VTimeStamp.Time != 0;
    case KdbVtEmpty:
    case KdbVtNull:
      return false;
    default:
      return IsObjectTypeId(V.VType) ? V.VObject != 0 : true;
  }
}

// With the caret option, "a^b" compares as "b^a".
void SwapCaretParts(TKdbVariant& V) {
  if (V.VType != KdbVtString) return;
  const size_t caret = V.Text.find(u'^');
  if (caret == std::u16string::npos) return;
  V.Text = V.Text.substr(caret + 1) + u"^" + V.Text.substr(0, caret);
}

}  // namespace

// Walks a condition code on behalf of the solver, in the solver's own
// state (code, position, mode, error), which AnalyseCondition has set up.
class TConditionEvaluator {
public:
  TConditionEvaluator(TKdbCoreSolver& Solver, TKdbCode& Code, uint8_t Mode, uint8_t Base)
      : S(Solver), FCode(Code), FAnalysis(Mode == ModeAnalysis), FRow(FAnalysis ? 1 : 0), FBase(Base) {}

  uint8_t OrList(int32_t Depth, TLevelPair& Pair);
  // Highest level touched by any operand.
  uint16_t HighestLevel = 0;

private:
  uint8_t AndList(int32_t Depth, TLevelPair& Pair);
  uint8_t Chain(int32_t Depth, TLevelPair& Pair, bool IsOr);
  uint8_t NotItem(int32_t Depth, TLevelPair& Pair);
  uint8_t Comparison(int32_t Depth, TLevelPair& Pair);
  // The rest of a comparison whose left operand is read.
  uint8_t CompareFrom(TKdbVariant& Left, uint16_t Level, bool Composite, int32_t Candidate, int32_t Depth,
                      TLevelPair& Pair);
  // Whether the close at the position ends a bracket that a sum or a
  // comparison goes on from ("(c - 7) Div b > 0"): the bracket held a sum,
  // not a condition, though it opened where a condition may.
  bool SumGoesOnAfterClose() const;
  // Keeps the value of a sum that begins at Start, right inside a bracket,
  // for the NotItem that opened it; true where the close at the position
  // ends that bracket and the sum goes on.
  bool KeepBracketSum(int32_t Start, TKdbVariant& Value, uint16_t Level);
  uint8_t Compare(uint8_t Operator, TKdbVariant& Left, TKdbVariant& Right, TKdbVariant& Upper, uint16_t& Level);
  // The column of a field of the context's current table compared at the
  // position, in analysis; 0 for anything else.
  int32_t IndexCandidate() const;
  void SetIndexRange(uint8_t Operator, int32_t Column, const TKdbVariant& Right, const TKdbVariant& Upper);
  uint8_t InTest(TKdbVariant& Left, uint16_t& Level);
  // Evaluates the operand at the position; returns its level.  Composite,
  // when given, tells whether arithmetic joins factors at its top.
  uint16_t Operand(TKdbVariant& Value, bool* Composite = nullptr);
  // A lone operand that cannot stand as a truth value.
  static bool IsNoTruthValue(const TKdbVariant& Value, bool Composite);
  bool AtEnd() const { return S.FPos < 1 || S.FPos > int32_t(FCode.size()); }
  uint8_t Peek() const { return AtEnd() ? 0 : uint8_t(FCode[S.FPos - 1]); }
  // Past the "\" or ",": the skip distance when one is there (and the
  // position at the right operand), else -1.
  int32_t ReadSkip();
  void InsertSkip(int32_t At);
  void ClearRangeAtTopLevel(int32_t Depth);

  TKdbCoreSolver& S;
  TKdbCode& FCode;
  const bool FAnalysis;
  const int FRow;
  const uint8_t FBase;
  // The value the index's first field was fixed to by an exact range of
  // this analysis; empty while there is none.  A range on the second field
  // builds on it.
  TKdbVariant FLeadingValue;
  // Where the innermost bracket opened by NotItem begins inside.
  int32_t FBracketStart = 0;
  // A sum's value kept by KeepBracketSum, and its level.
  bool FBracketSum = false;
  TKdbVariant FBracketValue;
  uint16_t FBracketLevel = 0;
};

int32_t TConditionEvaluator::ReadSkip() {
  ++S.FPos;
  if (Peek() != ocSkip) return -1;
  uint16_t distance = 0;
  ++S.FPos;
  if (!S.ReadWord(distance)) return -1;
  return distance;
}

void TConditionEvaluator::InsertSkip(int32_t At) {
  const int32_t distance = S.FPos - At;
  // A skip word holds 16 bits: a longer operand stays without a skip.
  if (distance < 0 || distance > 0xFFFF) return;
  const char skip[3] = {char(ocSkip), char(distance & 0xFF), char(distance >> 8)};
  FCode.insert(size_t(At - 1), skip, 3);
  S.FPos += 3;
}

void TConditionEvaluator::ClearRangeAtTopLevel(int32_t Depth) {
  if (!FAnalysis || !S.IndexSelection || Depth != 0) return;
  TKdbDbContext* context = S.GetContext();
  if (!context) return;
  if (TKdbAccessor* accessor = S.GetAccessor(context->CurrentTable())) accessor->ClearRange();
  S.IndexSelection = false;
}

uint8_t TConditionEvaluator::OrList(int32_t Depth, TLevelPair& Pair) {
  if (S.NestedTooDeeply()) return CondUndecided;
  return Chain(Depth, Pair, true);
}

uint8_t TConditionEvaluator::AndList(int32_t Depth, TLevelPair& Pair) { return Chain(Depth, Pair, false); }

// Operands joined by "\" (an OR list of AND lists) or "," (an AND list of
// NOT items).  A left side that decides the whole skips the right side when
// its skip is there; a missing skip is inserted once the right side is read.
uint8_t TConditionEvaluator::Chain(int32_t Depth, TLevelPair& Pair, bool IsOr) {
  auto operand = [&](TLevelPair& P) { return IsOr ? AndList(Depth, P) : NotItem(Depth, P); };
  const uint8_t separator = IsOr ? ocOr : ocComma;
  const uint8_t decided = IsOr ? CondTrue : CondFalse;
  uint8_t result = operand(Pair);
  while (S.FPos < int32_t(FCode.size()) && !S.HasError() && Peek() == separator) {
    if (IsOr) ClearRangeAtTopLevel(Depth);
    const int32_t skip = ReadSkip();
    if (S.HasError()) break;
    if (skip >= 0 && !FAnalysis && result == decided) {
      S.FPos += skip;
      continue;
    }
    const int32_t at = S.FPos;
    TLevelPair right;
    const uint8_t other = operand(right);
    if (S.HasError()) break;
    if (IsOr) {
      result = OrTable[FRow][result][other];
      Pair = {std::max(Pair.First, right.First), std::min(Pair.Second, right.Second)};
    } else {
      result = AndTable[FRow][result][other];
      Pair = {std::min(Pair.First, right.First), std::max(Pair.Second, right.Second)};
    }
    if (skip < 0) InsertSkip(at);
  }
  return result;
}

uint8_t TConditionEvaluator::NotItem(int32_t Depth, TLevelPair& Pair) {
  if (Peek() != ocNot && Peek() != ocOpen) return Comparison(Depth, Pair);
  // A stored condition may nest without bound: each NOT and bracket is a
  // level of the code's nesting.
  const TKdbCoreSolver::TNestingLevel level(S.FNesting);
  if (S.NestedTooDeeply()) return CondUndecided;
  if (Peek() == ocNot) {
    ++S.FPos;
    const uint8_t inner = NotItem(Depth + 1, Pair);
    std::swap(Pair.First, Pair.Second);
    return S.HasError() ? inner : NotTable[FRow][inner];
  }
  const int32_t start = S.FPos;
  const int32_t outerBracket = FBracketStart;
  FBracketStart = ++S.FPos;
  const uint8_t inner = OrList(Depth + 1, Pair);
  FBracketStart = outerBracket;
  if (FBracketSum) {
    // The bracket held a sum: it goes on past the close as a factor's
    // value, then is compared.
    FBracketSum = false;
    ++S.FPos;
    TKdbVariant left = std::move(FBracketValue);
    const uint16_t outer = S.FLevel;
    S.FLevel = FBracketLevel;
    S.ContinueTerm(left);
    S.ContinueExpression(left);
    const uint16_t level = S.FLevel;
    S.FLevel = std::max(outer, level);
    HighestLevel = std::max(HighestLevel, level);
    if (KeepBracketSum(start, left, level)) return CondFalse;
    return CompareFrom(left, level, true, 0, Depth, Pair);
  }
  if (S.HasError() || AtEnd()) return inner;
  if (Peek() != ocClose) {
    S.Fail(KdbErrorExpected, u")");
    return inner;
  }
  ++S.FPos;
  return inner;
}

uint16_t TConditionEvaluator::Operand(TKdbVariant& Value, bool* Composite) {
  const uint16_t outer = S.FLevel;
  S.FLevel = 0;
  if (Composite) {
    // ReadExpression in its steps, to see what follows the first factor.
    S.ReadFactor(Value);
    const uint8_t next = Peek();
    *Composite = next == ocPlus || next == ocMinus || next == ocMultiply || next == ocDivide || next == ocMod ||
                 next == ocDiv;
    S.ContinueTerm(Value);
    S.ContinueExpression(Value);
  } else {
    S.ReadExpression(Value);
  }
  const uint16_t level = S.FLevel;
  S.FLevel = std::max(outer, level);
  HighestLevel = std::max(HighestLevel, level);
  return level;
}

bool TConditionEvaluator::IsNoTruthValue(const TKdbVariant& Value, bool Composite) {
  if (Composite) return true;
  // A value not worked out in this pass has no type to judge by.
  return Value.VType != KdbVtInteger && Value.VType != KdbVtNull && Value.VType != KdbVtEmpty;
}

bool TConditionEvaluator::SumGoesOnAfterClose() const {
  if (Peek() != ocClose || S.FPos >= int32_t(FCode.size())) return false;
  const uint8_t next = uint8_t(FCode[size_t(S.FPos)]);
  return next == ocPlus || next == ocMinus || next == ocMultiply || next == ocDivide || next == ocMod ||
         next == ocDiv || (next >= ocFrom && next <= ocIn);
}

bool TConditionEvaluator::KeepBracketSum(int32_t Start, TKdbVariant& Value, uint16_t Level) {
  if (Start != FBracketStart || S.HasError() || !SumGoesOnAfterClose()) return false;
  FBracketSum = true;
  FBracketValue = std::move(Value);
  FBracketLevel = Level;
  return true;
}

uint8_t TConditionEvaluator::Comparison(int32_t Depth, TLevelPair& Pair) {
  const int32_t start = S.FPos;
  const int32_t candidate = IndexCandidate();
  TKdbVariant left;
  bool composite = false;
  const uint16_t level = Operand(left, S.TruthRequired ? &composite : nullptr);
  if (KeepBracketSum(start, left, level)) return CondFalse;
  return CompareFrom(left, level, composite, candidate, Depth, Pair);
}

uint8_t TConditionEvaluator::CompareFrom(TKdbVariant& left, uint16_t level, bool composite, int32_t candidate,
                                         int32_t Depth, TLevelPair& Pair) {
  uint8_t result = CondFalse;
  const uint8_t op = Peek();
  TKdbVariant right;
  TKdbVariant upper;
  uint16_t rightLevel = 0;
  if (!S.HasError()) {
    if (op >= ocFrom && op <= ocIn) {
      ++S.FPos;
      if (op == ocIn) {
        result = InTest(left, level);
        rightLevel = 1;
      } else {
        rightLevel = Operand(right);
        if (!S.HasError()) result = Compare(op, left, right, upper, rightLevel);
        level = std::max(level, rightLevel);
      }
    } else if (S.TruthRequired && IsNoTruthValue(left, composite)) {
      S.Fail(KdbErrorLogicalOperandMissing, u"");
    } else {
      if (op == ocNoOperator) ++S.FPos;
      result = IsNonZero(left) ? CondTrue : CondFalse;
    }
  }
  // A negative error says the value is not known in this mode.
  if (S.FErrorCode < 0) {
    S.FErrorCode = 0;
    result = CondUndecided;
  }
  if (candidate > 0 && Depth == 0 && S.IndexSelection && !S.HasError() && rightLevel == 0 && op != ocIn)
    SetIndexRange(op, candidate, right, upper);
  const uint8_t l = uint8_t(std::min<uint16_t>(level, 255));
  Pair = result == CondTrue ? TLevelPair{FBase, l} : TLevelPair{l, FBase};
  return result;
}

uint8_t TConditionEvaluator::InTest(TKdbVariant& Left, uint16_t& Level) {
  if (S.Services().SwapCaretParts()) SwapCaretParts(Left);
  if (Peek() == ocAllFields) {
    ++S.FPos;
    if (Left.VType != KdbVtString && Left.VType != KdbVtNull && S.FErrorCode >= 0) {
      S.Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(Left.VType)) + u"->" + EasyTypeName(KdbVtString));
      return CondFalse;
    }
    // No routine answers a search of all fields: nothing is found.
    return CondFalse;
  }
  if (Peek() != ocList) {
    S.Fail(KdbErrorExpected, u"[");
    return CondFalse;
  }
  ++S.FPos;
  int32_t length = 0;
  if (const int32_t read = ReadCodeInt32(FCode, S.FPos, length); read != 0 || length < 0 ||
                                                                  S.FPos + int64_t(length) - 1 > int64_t(FCode.size())) {
    S.Fail(KdbErrorIncomplete, u"");
    return CondFalse;
  }
  const int32_t end = S.FPos + length;
  bool found = false;
  while (S.FPos < end && !S.HasError()) {
    TKdbVariant item;
    Level = std::max(Level, Operand(item));
    if (S.HasError()) break;
    if (!found) {
      const int16_t answer = S.CompareVariants(Left, item, S.Services().CollateFlags());
      if (answer < 0) {
        S.Fail(-answer, S.ErrorText);
        break;
      }
      found = answer == 2;
    }
    if (found && !FAnalysis) break;
    if (S.FPos < end && !S.AcceptChar(ocComma)) S.Fail(KdbErrorExpected, u",");
  }
  if (!S.HasError()) S.FPos = end;
  return found ? CondTrue : CondFalse;
}

uint8_t TConditionEvaluator::Compare(uint8_t Operator, TKdbVariant& Left, TKdbVariant& Right, TKdbVariant& upper,
                                     uint16_t& Level) {
  if (Operator == ocFrom) {
    if (Peek() != ocLessEqual) {
      S.Fail(KdbErrorLogicalOperandMissing, u"");
      return CondFalse;
    }
    ++S.FPos;
    Level = std::max(Level, Operand(upper));
    if (S.HasError()) return CondFalse;
  }
  if (S.Services().SwapCaretParts()) {
    SwapCaretParts(Left);
    SwapCaretParts(Right);
    SwapCaretParts(upper);
  }
  const bool strings = Left.VType == KdbVtString && Right.VType == KdbVtString;
  if (strings && (Operator == ocHas || Operator == ocLike || Operator == ocSimilar)) {
    bool holds = false;
    if (Operator == ocHas) {
      holds = Left.Text.find(Right.Text) != std::u16string::npos;
    } else if (Operator == ocLike) {
      holds = MatchesPattern(UpperCaseW(Left.Text), UpperCaseW(Right.Text));
    } else {
      holds = SoundexEquals(Left.Text, Right.Text) == 1;
    }
    return holds ? CondTrue : CondFalse;
  }
  const TKdbCollateFlags flags = S.Services().CollateFlags();
  const int16_t answer = S.CompareVariants(Left, Right, flags);
  if (answer < 0) {
    if (!S.HasError()) S.Fail(-answer, S.ErrorText);
    return CondFalse;
  }
  if (Operator == ocFrom) {
    const int16_t high = S.CompareVariants(Left, upper, flags);
    if (high < 0) {
      if (!S.HasError()) S.Fail(-high, S.ErrorText);
      return CondFalse;
    }
    return answer >= 2 && high >= 1 && high <= 2 ? CondTrue : CondFalse;
  }
  if (answer == 0) return CondFalse;
  bool holds = false;
  switch (Operator) {
    case ocLess:
      holds = answer == 1;
      break;
    case ocLessEqual:
      holds = answer <= 2;
      break;
    case ocEqual:
      holds = answer == 2;
      break;
    case ocNotEqual:
      holds = answer != 2;
      break;
    case ocGreaterEqual:
      holds = answer >= 2;
      break;
    case ocGreater:
      holds = answer == 3;
      break;
    default:
      S.Fail(KdbErrorNotAllowedHere, std::u16string(1, char16_t(Operator)));
      return CondFalse;
  }
  return holds ? CondTrue : CondFalse;
}

// ---------------------------------------------------------------------------
// Index ranges: in analysis with index selection on, a comparison of a
// field of the current table with a value that reads no table sets a key
// range on the current table's accessor when the field leads its index.

int32_t TConditionEvaluator::IndexCandidate() const {
  if (!FAnalysis || Peek() != ocField || S.FPos + 4 > int32_t(FCode.size())) return 0;
  const uint8_t table = uint8_t(FCode[S.FPos]);
  const uint16_t column = uint16_t(uint8_t(FCode[S.FPos + 1]) | (uint8_t(FCode[S.FPos + 2]) << 8));
  const uint8_t next = uint8_t(FCode[S.FPos + 3]);
  if (next < ocFrom || next > ocSimilar) return 0;
  TKdbDbContext* context = S.GetContext();
  if (!context || context->CurrentTable() != table) return 0;
  return column;
}

namespace {

// The bounds of a comparison: 0 when it gives no range, else its range
// code with the bounds it sets (a null variant: no bound).
struct TRangeBounds {
  uint8_t Code = 0;
  TKdbVariant Lower;
  TKdbVariant Upper;
};

}  // namespace

void TConditionEvaluator::SetIndexRange(uint8_t Operator, int32_t Column, const TKdbVariant& Right,
                                        const TKdbVariant& Upper) {
  TKdbDbContext* context = S.GetContext();
  TKdbAccessor* accessor = context ? S.GetAccessor(context->CurrentTable()) : nullptr;
  if (!accessor || accessor->AccessMode() != KdbAccessIndex) return;
  TKdbRelation* relation = accessor->GetRelation();
  const int32_t slot = accessor->IndexNo();
  if (!relation || !relation->CheckIndexOpen(slot, false)) return;
  TKdbIndexFile* index = relation->GetIndexFile(slot);
  if (!index) return;
  const TKdbIndexDef& definition = index->GetDefinition();
  if (IsExpressionIndexDef(definition)) return;
  // A range on the leading field of the index, or on its second field once
  // the first is fixed to one value.
  const TKdbIndexField first = IndexDefField(definition, 0);
  if (first.IsEnd()) return;
  const bool onSecond = first.Column() != Column;
  const TKdbIndexField field = onSecond ? IndexDefField(definition, 1) : first;
  if (onSecond && (S.FRangeQuality != 4 || FLeadingValue.VType == KdbVtEmpty || field.IsEnd() ||
                   field.Column() != Column))
    return;
  const int16_t columnType = relation->GetColumnType(Column);
  const uint16_t type = ColumnTypeToEasyType(columnType);
  TKdbVariant value;
  TKdbVariant high;
  if (S.CastValue(value, Right, true, type) < 0) return;
  if (Operator == ocFrom && S.CastValue(high, Upper, true, type) < 0) return;
  const bool isString = value.VType == KdbVtString;
  const TKdbCollateFlags flags = S.Services().CollateFlags();
  const bool noStringRange = (flags & 1) != 0;
  // Under flag bit 1 a trailing "*" asks for a prefix.
  const bool starred = isString && (flags & 2) != 0 && !value.Text.empty() && value.Text.back() == u'*';
  auto highest = [&](const std::u16string& Text) {
    return Text + S.Services().MakeHighWideString(255 - int32_t(Text.size()));
  };
  TRangeBounds bounds;
  switch (Operator) {
    case ocFrom:
      KdbVarCopy(bounds.Lower, value);
      KdbVarCopy(bounds.Upper, high);
      bounds.Code = 2;
      break;
    case ocLess:
    case ocLessEqual:
    case ocGreaterEqual:
    case ocGreater: {
      // One bound: the upper one for "<" and "<=", the lower one else.
      if (isString && noStringRange) break;
      TKdbVariant& bound = Operator == ocLess || Operator == ocLessEqual ? bounds.Upper : bounds.Lower;
      KdbVarCopy(bound, value);
      if (starred) {
        bound.Text.pop_back();
        if (Operator == ocLessEqual || Operator == ocGreater) bound.Text = highest(bound.Text);
      }
      bounds.Code = 1;
      break;
    }
    case ocEqual:
      KdbVarCopy(bounds.Lower, value);
      if (starred) {
        bounds.Lower.Text.pop_back();
        KdbVarSetString(bounds.Upper, highest(bounds.Lower.Text), false);
        bounds.Code = 3;
      } else {
        KdbVarCopy(bounds.Upper, value);
        bounds.Code = 4;
      }
      break;
    case ocLike:
      if (isString) {
        const std::u16string wild = S.Services().SwapCaretParts() ? u"*?^" : u"*?";
        const size_t at = value.Text.find_first_of(wild);
        if (at != std::u16string::npos) {
          KdbVarSetString(bounds.Lower, value.Text.substr(0, at), false);
          KdbVarSetString(bounds.Upper, highest(value.Text.substr(0, at)), false);
          bounds.Code = 3;
        } else {
          KdbVarCopy(bounds.Lower, value);
          KdbVarCopy(bounds.Upper, value);
          bounds.Code = 4;
        }
      }
      break;
    case ocSimilar:
      if (isString && !value.Text.empty()) {
        KdbVarSetString(bounds.Lower, value.Text.substr(0, 1), false);
        KdbVarSetString(bounds.Upper, highest(value.Text.substr(0, 1)), false);
        bounds.Code = 3;
      }
      break;
    default:
      break;
  }
  if (bounds.Code == 0) return;
  // A descending field runs from the upper bound to the lower.
  TKdbVariant* lower = &bounds.Lower;
  TKdbVariant* upper = &bounds.Upper;
  if (field.IsDescending()) std::swap(lower, upper);
  auto makeKey = [&](const TKdbVariant* Bound, bool IsUpper, TKdbIndexKey& Key) -> bool {
    const int32_t record = IsUpper ? 2147483647 : 1;
    int32_t fields = 1;
    if (onSecond) {
      // The first field keeps its value; a missing bound leaves the
      // second open.
      TKdbVariant values[2];
      KdbVarCopy(values[0], FLeadingValue);
      if (Bound->VType != KdbVtEmpty) {
        KdbVarCopy(values[1], *Bound);
        fields = 2;
      }
      if (relation->VariantsToKey(slot, values, fields, Key, record) < 0) return false;
    } else {
      if (Bound->VType == KdbVtEmpty) return true;
      if (relation->VariantsToKey(slot, Bound, 1, Key, record) < 0) return false;
    }
    relation->CompleteKey(Key, slot, IsUpper, fields);
    return true;
  };
  TKdbIndexKey lowerKey;
  TKdbIndexKey upperKey;
  if (!makeKey(lower, false, lowerKey) || !makeKey(upper, true, upperKey)) return;
  accessor->SetRange(slot, TKdbConstBytes(lowerKey.data(), lowerKey.size()),
                     TKdbConstBytes(upperKey.data(), upperKey.size()));
  if (onSecond) {
    S.FRangeQuality += bounds.Code;
    KdbVarClear(FLeadingValue);
    return;
  }
  S.FRangeQuality = bounds.Code;
  if (bounds.Code == 4)
    KdbVarCopy(FLeadingValue, bounds.Lower);
  else
    KdbVarClear(FLeadingValue);
}

// ---------------------------------------------------------------------------
// Entry points

// The level pair comes back in Pair: the first byte in bits 0 to 7, the
// second in bits 8 to 15; 0 on error.
bool TKdbCoreSolver::AnalyseCondition(int32_t /*ClassId*/, TKdbCode& Code, int32_t& Pair, int32_t& ErrorCode,
                                      uint8_t Mode) {
  ErrorCode = 0;
  Pair = 0;
  if (Mode != ModeAnalysis && Mode != ModeLenient && Mode != KdbModeExecute) return false;
  const uint8_t base = uint8_t(std::min(ContextTableNo(0), 255));
  if (Code.empty()) {
    Pair = base;
    return true;
  }
  const uint8_t savedMode = FMode;
  const int32_t savedPos = FPos;
  const int32_t savedError = FErrorCode;
  const TKdbCode* savedCode = FCode;
  const uint16_t savedLevel = FLevel;
  const int32_t savedNesting = FNesting;
  FMode = Mode;
  FNesting = 0;
  FPos = 1;
  FCode = &Code;
  FErrorCode = 0;
  FLevel = 0;
  TConditionEvaluator evaluator(*this, Code, Mode, base);
  TLevelPair pair;
  uint8_t result = CondFalse;
  try {
    result = evaluator.OrList(0, pair);
  } catch (const EKdbEngine& E) {
    Fail(E.ErrorCode > 0 ? E.ErrorCode : KdbErrorException, E.Description);
  } catch (const std::bad_alloc&) {
    Fail(KdbErrorNoMemory, u"");
  }
  if (FErrorCode <= 0 && FPos <= int32_t(Code.size())) Fail(KdbErrorExpected, u"or");
  bool answer = false;
  if (FErrorCode > 0) {
    ErrorCode = FErrorCode;
    ReportEvaluationError(1);
  } else {
    Pair = pair.First | (pair.Second << 8);
    answer = Mode == ModeAnalysis ? result == CondUndecided
             : Mode == ModeLenient ? result != CondFalse
                                   : result == CondTrue;
  }
  FConditionLevel = evaluator.HighestLevel;
  FMode = savedMode;
  FPos = savedPos;
  FErrorCode = savedError;
  FCode = savedCode;
  FLevel = savedLevel;
  FNesting = savedNesting;
  return answer;
}

TKdbResult TKdbCoreSolver::ValidateCondition(uint16_t& Level, TKdbCode& Code, uint8_t Mode) {
  const bool saved = ValidationFlag;
  ValidationFlag = true;
  int32_t pair = 0;
  int32_t error = 0;
  FConditionLevel = 0;
  AnalyseCondition(0, Code, pair, error, Mode);
  ValidationFlag = saved;
  Level = FConditionLevel;
  return error > 0 ? -error : 0;
}

namespace {

// The evaluator's object for a call, the previous one given back.
struct TSelfSwap {
  TSelfSwap(int16_t& Self, int16_t Value) : FSelf(Self), FSaved(Self) { FSelf = Value; }
  ~TSelfSwap() { FSelf = FSaved; }
  TSelfSwap(const TSelfSwap&) = delete;
  TSelfSwap& operator=(const TSelfSwap&) = delete;
  int16_t& FSelf;
  int16_t FSaved;
};

}  // namespace

TKdbResult TKdbCoreSolver::ValidateConditionFor(int16_t Self, uint16_t& Level, TKdbCode& Code, uint8_t Mode) {
  const TSelfSwap self(FSelf, Self);
  return ValidateCondition(Level, Code, Mode);
}

bool TKdbCoreSolver::EvaluateConditionIn(int32_t ClassId, TKdbCode& Code, TKdbDbContext* Context, int32_t& Pair,
                                         int32_t& ErrorCode, uint8_t Mode) {
  TKdbDbContext* previous = SwapContext(Context);
  const bool answer = AnalyseCondition(ClassId, Code, Pair, ErrorCode, Mode);
  SwapContext(previous);
  return answer;
}

bool TKdbCoreSolver::EvaluateConditionFor(int16_t Self, TKdbCode& Code, TKdbDbContext* Context, int32_t& Pair,
                                          int32_t& ErrorCode, uint8_t Mode) {
  const TSelfSwap self(FSelf, Self);
  const uint16_t classId = IsValidObject(Self) ? GetObjectClassId(Self) : 0;
  return EvaluateConditionIn(classId, Code, Context, Pair, ErrorCode, Mode);
}
