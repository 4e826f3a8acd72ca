// Standard SQL functions, CAST, PICK and CASE.
#include "sql/KdbSqlFunctions.h"

#include <algorithm>
#include <cmath>

#include "engine/KdbDbContext.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "language/routines/KdbDateTimeRoutines.h"
#include "language/values/EasyClasses.h"
#include "language/routines/KdbNumericRoutines.h"
#include "language/routines/KdbTextRoutines.h"
#include "language/solver/KdbAggregateRules.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlAggregates.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlFunctionArgs.h"
#include "sql/KdbSqlTokens.h"
#include "storage/KdbDataFileFormat.h"

namespace {

// Implements the standard SQL functions, CAST, PICK, user aggregates and CASE as expression nodes
// that can be resolved, evaluated, cloned and written back as SQL or KestrelPL text. Resolve comes
// first, since it sets the result types and refuses types that do not fit. A scalar call then
// evaluates its arguments and picks a routine by Code. An aggregate is reset, fed once per row and
// read by Evaluate at the end; its running state lies in the call itself or in a separate state
// per group, and the same code folds both. CASE chooses among its results when it is evaluated,
// but feeds the aggregates of all its branches.
uint16_t LanguageType(uint8_t ColumnType) {
  return ColumnTypeToEasyType(ColumnType == SqlTypeNull ? -1 : ColumnType);
}

// Only string and memo arguments keep the narrow string type; any other type, numbers included,
// gives a wide string.
uint8_t TextResultType(uint8_t ArgumentType) {
  return ArgumentType == ctString || ArgumentType == ctMemo ? ctString : ctWideString;
}

// The EXTRACT parts from code 15 on: SQL word, KestrelPL routine.
struct TExtractPart {
  const char16_t* Sql;
  const char16_t* Kpl;
};
// Indexed by Code - sqlFnYear, so the order must follow the codes: 15 is YEAR, 19 is WEEKDAYNAME,
// 24 is WEEK. The routine table in EvaluateScalar has the same order, and both must change
// together.
constexpr TExtractPart ExtractParts[] = {
    {u"YEAR", u"Year"},     {u"MONTH", u"Month"},   {u"DAY", u"Day"},
    {u"WEEKDAY", u"WeekDayNo"}, {u"WEEKDAYNAME", u"DayOfWeek"}, {u"HOUR", u"Hour"},
    {u"MILLISECOND", u"Millisecond"}, {u"MINUTE", u"Minute"}, {u"SECOND", u"Second"},
    {u"WEEK", u"Week"}};

// Guards each index into the tables of parts; codes 15 to 24 match their ten entries.
bool IsExtractPart(int16_t Code) { return Code >= sqlFnYear && Code <= sqlFnWeek; }

// Plain calls of one argument: SQL name, KestrelPL name.
struct TPlainCall {
  int16_t Code;
  const char16_t* Sql;
  const char16_t* Kpl;
};
// Both length codes are written as CHAR_LENGTH. Functions with a syntax of their own, such as
// SUBSTRING and TRIM, are written by the text methods instead. The three MAKE entries take several
// arguments, which ArgumentsText joins.
constexpr TPlainCall PlainCalls[] = {
    {sqlFnMax, u"MAX", u"MAX"},         {sqlFnMin, u"MIN", u"MIN"},       {sqlFnFirst, u"FIRST", u"FIRST"},
    {sqlFnLast, u"LAST", u"LAST"},      {sqlFnAvg, u"AVG", u"AVG"},       {sqlFnSum, u"SUM", u"SUM"},
    {sqlFnCeiling, u"CEILING", u"Ceil"}, {sqlFnUpper, u"UPPER", u"UPPER"}, {sqlFnLower, u"LOWER", u"LOWER"},
    {sqlFnFloor, u"FLOOR", u"Floor"},   {sqlFnLog, u"LOG", u"Log"},       {sqlFnLen, u"CHAR_LENGTH", u"Length"},
    {sqlFnCharLength, u"CHAR_LENGTH", u"Length"}, {sqlFnSin, u"SIN", u"Sin"}, {sqlFnCos, u"COS", u"Cos"},
    {sqlFnArcTan, u"ARCTAN", u"ArcTan"}, {sqlFnExp, u"EXP", u"Exp"},     {sqlFnSqrt, u"SQRT", u"Sqrt"},
    {sqlFnFrac, u"FRAC", u"Frac"},      {sqlFnInt, u"INT", u"Int"},
    {sqlFnFulltextRank, u"FULLTEXTRANK", u"FullTextRank"},
    {sqlFnMakeDate, u"MAKEDATEX", u"MakeDate"}, {sqlFnMakeDateTime, u"MAKEDATETIMEX", u"MakeDateTime"},
    {sqlFnMakeTime, u"MAKETIMEX", u"MakeTime"}};

// Null for a code that has no entry; the text methods then return an empty text.
const TPlainCall* FindPlainCall(int16_t Code) {
  for (const TPlainCall& c : PlainCalls)
    if (c.Code == Code) return &c;
  return nullptr;
}

// A real result that the routine could not give is null.
void SetRealOrNull(TKdbVariant& Value, double X) {
  // Infinity and NaN both become null here, so neither reaches a later comparison or sum as a
  // value.
  if (std::isfinite(X))
    KdbVarSetReal(Value, false, X);
  else
    KdbVarSetNull(Value);
}

void Raise(TKdbCoreSolver& Solver, TKdbResult Result) {
  // A negative result is an error code with its sign turned: -44 raises error 44 with the solver's
  // text. Zero and positive results pass.
  if (Result < 0) RaiseKdbEngineError(-Result, Solver.ErrorText);
}

}  // namespace

std::u16string SqlLikePrefix(const std::u16string& Pattern, char16_t Escape) {
  std::u16string prefix;
  for (size_t i = 0; i < Pattern.size(); ++i) {
    const char16_t c = Pattern[i];
    // An escape character makes the next character literal. With ! as Escape, the pattern 10!%_a
    // gives 10%: the escaped % is kept and the bare _ ends the prefix. An Escape of 0 means that
    // there is none.
    if (Escape != 0 && c == Escape) {
      // An escape at the very end has no character to protect and is just dropped.
      if (i + 1 < Pattern.size()) prefix += Pattern[++i];
      continue;
    }
    if (c == u'%' || c == u'_') break;
    prefix += c;
  }
  return prefix;
}

// ---------------------------------------------------------------------------
// Standard functions

TSqlStdFunction::TSqlStdFunction(int16_t Code_) : Code(Code_) { ResetAggregate(); }

// The range covers codes 1 to 8. COUNT (10) and PICK (11) are named apart because CEILING (9) lies
// between them and is a scalar function.
bool TSqlStdFunction::IsAggregate() const { return (Code >= sqlFnMax && Code <= sqlFnSum) || Code == sqlFnCount || Code == sqlFnPick; }

void TSqlStdFunction::CopyStd(const TSqlStdFunction& Source) {
  CopyFrom(Source);
  // The copy starts with an empty running state, even when the source is in the middle of a group.
  ResetAggregate();
}

std::unique_ptr<TKdbFunction> TSqlStdFunction::Clone() const {
  auto copy = std::make_unique<TSqlStdFunction>(Code);
  copy->CopyStd(*this);
  return copy;
}

bool TSqlStdFunction::IsSame(const TKdbFunction& Other) const {
  auto* other = dynamic_cast<const TSqlStdFunction*>(&Other);
  // CAST and PICK derive from this class, so the dynamic_cast alone would accept them; typeid
  // demands exactly the same class.
  return other && typeid(*other) == typeid(*this) && other->Code == Code && TKdbFunction::IsSame(Other);
}

void TSqlStdFunction::Resolve(const TKdbSqlResolve& R) {
  // The arguments are resolved first, because the result types below are derived from their column
  // types.
  TKdbFunction::Resolve(R);
  // Calls such as CURRENT_DATE have no argument to take a type from.
  const uint8_t first = GetArgumentCount() > 0 ? GetArgument(0)->ColumnType : SqlTypeUndetermined;
  if (IsExtractPart(Code)) {
    GetArgument(0)->SetLanguageType(KdbVtDateTime);
    // sqlFnYear + 4 is 19, WEEKDAYNAME, the one part that gives a text instead of a number.
    ResultType = Code == sqlFnYear + 4 ? ctString : ctLongInt;
    return;
  }
  switch (Code) {
    case sqlFnMax: case sqlFnMin: case sqlFnMaxN: case sqlFnMinN: case sqlFnFirst: case sqlFnLast:
    case sqlFnCeiling: case sqlFnPick: case sqlFnFloor:
      ResultType = first;
      break;
    case sqlFnSum:
      // Goes to the language type and back, so that column types which share a language type give
      // the same type of sum.
      ResultType = uint8_t(EasyTypeToColumnType(LanguageType(first)));
      break;
    case sqlFnAvg:
      ResultType = ctFloat;
      break;
    case sqlFnCount: case sqlFnLen: case sqlFnCharLength:
      ResultType = ctLongInt;
      break;
    case sqlFnUpper: case sqlFnLower: case sqlFnSubstring:
      ResultType = TextResultType(first);
      break;
    case sqlFnTrimBoth: case sqlFnTrimLeading: case sqlFnTrimTrailing:
      // In the TRIM calls argument 0 is the character to cut and argument 1 the text, so the type
      // comes from the second.
      ResultType = TextResultType(GetArgument(1)->ColumnType);
      break;
    case sqlFnLikePrefix: case sqlFnLikeHigh:
      ResultType = ctWideString;
      break;
    case sqlFnFulltextRank:
      ResultType = ctByte;
      break;
    case sqlFnLog: case sqlFnSin: case sqlFnCos: case sqlFnArcTan: case sqlFnExp: case sqlFnFrac: case sqlFnSqrt:
      // The routines for these codes work on reals, so the argument is given that language type
      // whatever its column type is.
      GetArgument(0)->SetLanguageType(KdbVtReal);
      ResultType = ctFloat;
      break;
    case sqlFnInt:
      GetArgument(0)->SetLanguageType(KdbVtReal);
      ResultType = ctHugeInt;
      break;
    case sqlFnMakeDate: case sqlFnCurrentDate:
      ResultType = ctDate;
      break;
    case sqlFnMakeDateTime: case sqlFnCurrentTimestamp:
      ResultType = ctTimeStamp;
      break;
    case sqlFnMakeTime: case sqlFnCurrentTime:
      ResultType = ctTime;
      break;
    // CAST comes through here with its own code; its Resolve sets the type after this one returns.
    default:
      break;
  }
}

namespace {

// The sum of two reals or of two integers, where it stays in range, as the
// solver's addition gives it, without its general dispatch; false for any
// other pair and for a sum out of range, which the solver adds (or
// refuses) itself.
bool AddSameNumbers(TKdbVariant& Sum, const TKdbVariant& Value) {
  if (Sum.VType == KdbVtReal && Value.VType == KdbVtReal) {
    const double sum = Sum.VReal + Value.VReal;
    // Returns before Sum is touched, so that the solver's addition starts from the same two
    // values.
    if (!std::isfinite(sum)) return false;
    KdbVarSetReal(Sum, false, sum);
    return true;
  }
  if (Sum.VType == KdbVtInteger && Value.VType == KdbVtInteger) {
    int64_t sum = 0;
    // The builtin reports an overflow instead of wrapping: 9223372036854775807 plus 1 returns
    // false and leaves Sum as it was.
    if (__builtin_add_overflow(Sum.VInteger, Value.VInteger, &sum)) return false;
    KdbVarSetInt(Sum, false, sum);
    return true;
  }
  return false;
}

}  // namespace

void TSqlStdFunction::ResetAggregate() {
  // A scalar call can hold aggregates in its arguments, as in CEILING(AVG(x)), and these must
  // start anew with the group too.
  for (auto& a : FArguments) a->ResetAggregates();
  ResetState(Accumulator, RowCount, HasValue, Extremes);
}

void TSqlStdFunction::ResetAggregateOf(TAggregateState& State) const {
  ResetState(State.Accumulator, State.RowCount, State.HasValue, State.Extremes);
}

void TSqlStdFunction::ResetState(TKdbVariant& Acc, TKdbVariant& Rows, bool& Seen,
                                 std::vector<TKdbVariant>& Kept) const {
  KdbVarSetNull(Acc);
  Seen = false;
  Kept.clear();
  // Only AVG counts its rows apart from the accumulator, so only AVG needs this number set before
  // UpdateState increments it.
  if (Code == sqlFnAvg) KdbVarSetInt(Rows, false, 0);
  // COUNT starts at 0 and not at null, so a group without values gives 0 where SUM, MAX and MIN
  // give null.
  if (Code == sqlFnCount) KdbVarSetInt(Acc, false, 0);
}

void TSqlStdFunction::UpdateAggregate() {
  if (!IsAggregate()) {
    // CEILING(AVG(x)): the aggregates of the arguments.
    for (auto& a : FArguments) a->UpdateAggregates();
    return;
  }
  // The argument is evaluated inside UpdateState, so an aggregate does not pass the update on to
  // its arguments.
  UpdateState(Accumulator, RowCount, HasValue, Extremes);
}

void TSqlStdFunction::UpdateAggregateOf(TAggregateState& State) {
  UpdateState(State.Accumulator, State.RowCount, State.HasValue, State.Extremes);
}

// Folds the current row into the state it is given, which is either the call's own members or the
// state of one group. The argument is evaluated once per call into its own Value, which all states
// share as a scratch place; nothing may rely on it after the next row.
void TSqlStdFunction::UpdateState(TKdbVariant& Acc, TKdbVariant& Rows, bool& Seen,
                                  std::vector<TKdbVariant>& Kept) {
  // The second argument of MAXN and MINN is not used.
  TKdbSqlPositions positions;
  TKdbExpression& argument = *GetArgument(0);
  argument.Evaluate(argument.Value, positions);
  const TKdbVariant& value = argument.Value;
  // Nulls leave before anything is counted or compared: over 5, null and 7, COUNT gives 2 and AVG
  // gives 6. A literal argument other than null, as COUNT(*) has, counts every row.
  if (KdbVarIsNull(value)) return;
  // MAX replaces the kept value on result 3 and MIN on results below 2, so on result 2 both keep
  // the value they have.
  auto compare = [&](const TKdbVariant& A, const TKdbVariant& B) { return Solver->CompareVariants(A, B, 0); };
  switch (Code) {
    case sqlFnMax:
      if (KdbVarIsNull(Acc) || compare(value, Acc) == 3) KdbVarCopy(Acc, value);
      break;
    case sqlFnMin:
      if (KdbVarIsNull(Acc) || compare(value, Acc) < 2) KdbVarCopy(Acc, value);
      break;
    case sqlFnAvg:
      // AVG counts the value here and falls through to add it as SUM does. The values 4 and 8
      // leave 12 in Acc and 2 in Rows, which Evaluate divides to 6.
      ++Rows.VInteger;
      [[fallthrough]];
    case sqlFnSum:
      // The first value is copied, which gives the sum its type; adding it to the null that the
      // reset left would not. Later values take the quick addition when it applies, and otherwise
      // the solver's.
      if (KdbVarIsNull(Acc))
        KdbVarCopy(Acc, value);
      else if (!AddSameNumbers(Acc, value))
        Raise(*Solver, Solver->AddValues(Acc, value));
      break;
    case sqlFnCount:
      ++Acc.VInteger;
      break;
    case sqlFnFirst:
      // Seen closes the accumulator after the first value that is not null, and also tells
      // Evaluate that there is something to return.
      if (!Seen) KdbVarCopy(Acc, value);
      Seen = true;
      break;
    case sqlFnLast:
      KdbVarCopy(Acc, value);
      Seen = true;
      break;
    case sqlFnMaxN:
    case sqlFnMinN:
      // One routine serves both calls; the flag tells MAXN from MINN, and Kept carries the extreme
      // values from row to row.
      UpdateExtremeN(compare, Code == sqlFnMaxN, value, Acc, Seen, Kept);
      break;
    default:
      break;
  }
}

void TSqlStdFunction::Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) {
  // An aggregate only reads its state here and does not evaluate its argument, so the rows must
  // have been fed before.
  if (IsAggregate()) {
    if (Code == sqlFnAvg) {
      // Without any value there is nothing to divide; this also keeps a row count of 0 from
      // reaching the division.
      if (KdbVarIsNull(Accumulator) || RowCount.VInteger == 0)
        KdbVarSetNull(Value);
      else
        Raise(*Solver, Solver->DivideValues(Accumulator, RowCount, Value));
    } else if (Code == sqlFnMax || Code == sqlFnMin || Code == sqlFnSum || Code == sqlFnCount || HasValue) {
      // MAX, MIN, SUM and COUNT need no HasValue, since after a reset their accumulator already
      // holds the right answer for no rows, null or 0. FIRST, LAST, MAXN, MINN and PICK give their
      // accumulator only once a row has set the flag.
      KdbVarCopy(Value, Accumulator);
    } else {
      KdbVarSetNull(Value);
    }
    return;
  }
  // When this returns false the call ends before any routine reads an argument.
  if (!EvaluateArguments(Value, Positions)) return;
  EvaluateScalar(Value);
}

void TSqlStdFunction::EvaluateScalar(TKdbVariant& Value) {
  const TKdbSqlCallArgs a(*this);
  // The routines record a failure here, and it is raised once after the switch. A case that wants
  // null instead must clear it, as LOG and EXP do.
  TKdbRoutineError error;
  if (IsExtractPart(Code)) {
    const TKdbTimeStamp stamp = a.Stamp(0);
    // The day name is a text, so it is answered before the table of number routines is used.
    if (Code == sqlFnYear + 4) {
      KdbVarSetString(Value, BuiltinDayOfWeek(stamp), false);
      return;
    }
    // In the order of the codes from sqlFnYear on. The null entry is WEEKDAYNAME, which has
    // already returned above, so it is not called.
    static constexpr TKdbStampPartRoutine Parts[] = {BuiltinYear, BuiltinMonth, BuiltinDay, BuiltinWeekDayNo,
                                                     nullptr,     BuiltinHour,  BuiltinMillisecond,
                                                     BuiltinMinute, BuiltinSecond, BuiltinWeek};
    // MONTH is code 16, and 16 - 15 picks entry 1, BuiltinMonth.
    KdbVarSetInt(Value, false, Parts[Code - sqlFnYear](stamp));
    return;
  }
  switch (Code) {
    case sqlFnCeiling: SetRealOrNull(Value, BuiltinCeil(a.Real(0))); break;
    case sqlFnFloor: SetRealOrNull(Value, BuiltinFloor(a.Real(0))); break;
    case sqlFnUpper: KdbVarSetString(Value, BuiltinUpper(a.Text(0)), false); break;
    case sqlFnLower: KdbVarSetString(Value, BuiltinLower(a.Text(0)), false); break;
    case sqlFnLog: {
      double x = 0;
      // A negative result is a failure of the routine. Clearing the error turns it into a null
      // result; otherwise the check after the switch would raise it.
      if (BuiltinLog(a.Real(0), true, error, x) < 0) {
        error.Clear();
        KdbVarSetNull(Value);
      } else {
        SetRealOrNull(Value, x);
      }
      break;
    }
    case sqlFnExp: {
      double x = 0;
      // Handled as for LOG: a failure gives null and no error.
      if (BuiltinExp(a.Real(0), error, x) < 0) {
        error.Clear();
        KdbVarSetNull(Value);
      } else {
        SetRealOrNull(Value, x);
      }
      break;
    }
    // The routine writes Value itself and reports bad parts through error, which is raised after
    // the switch.
    case sqlFnMakeDate: BuiltinMakeDate(true, Value, error, a.Whole(0), a.Whole(1), a.Whole(2)); break;
    case sqlFnMakeDateTime:
      BuiltinMakeDateTime(true, Value, error, a.Whole(0), a.Whole(1), a.Whole(2), a.Whole(3), a.Whole(4), a.Whole(5),
                          a.Whole(6));
      break;
    case sqlFnMakeTime: BuiltinMakeTime(true, Value, error, a.Whole(0), a.Whole(1), a.Whole(2), a.Whole(3)); break;
    case sqlFnSubstring: {
      const std::u16string text = a.Text(0);
      // A start below 1 takes the whole text; cut it there, so that the
      // count cannot overflow.
      const int64_t start = std::max<int64_t>(a.Whole(1), 0);
      // Takes the end of the text from the start position on. For 'kestrel' FROM 3 that is 7 - 3 +
      // 1 = 5 characters, 'strel'.
      std::u16string rest = BuiltinRightStr(text, int64_t(text.size()) - start + 1);
      // FOR then cuts the rest from the left: with FOR 2, 'strel' becomes 'st'.
      if (GetArgumentCount() > 2) rest = BuiltinLeftStr(rest, a.Whole(2));
      KdbVarSetString(Value, std::move(rest), false);
      break;
    }
    case sqlFnTrimBoth:
      // Cuts the end first and then the beginning, in the same order as the LTrim(RTrim(...)) that
      // GetKplText writes.
      KdbVarSetString(Value, TrimLeadingChar(TrimTrailingChar(a.Text(1), a.Text(0)), a.Text(0)), false);
      break;
    case sqlFnTrimLeading: KdbVarSetString(Value, TrimLeadingChar(a.Text(1), a.Text(0)), false); break;
    case sqlFnTrimTrailing: KdbVarSetString(Value, TrimTrailingChar(a.Text(1), a.Text(0)), false); break;
    case sqlFnLen: case sqlFnCharLength: KdbVarSetInt(Value, false, BuiltinLength(a.Text(0))); break;
    case sqlFnSin: KdbVarSetReal(Value, false, BuiltinSin(a.Real(0))); break;
    case sqlFnCos: KdbVarSetReal(Value, false, BuiltinCos(a.Real(0))); break;
    case sqlFnArcTan: KdbVarSetReal(Value, false, BuiltinArcTan(a.Real(0))); break;
    case sqlFnFrac: KdbVarSetReal(Value, false, BuiltinFrac(a.Real(0))); break;
    case sqlFnInt: {
      int64_t x = 0;
      // Value is set only on success. Unlike LOG, the recorded error is kept and raised after the
      // switch.
      if (BuiltinInt(a.Real(0), error, x) >= 0) KdbVarSetInt(Value, false, x);
      break;
    }
    case sqlFnSqrt: {
      double x = 0;
      // A failure keeps its error here as well, so that it is raised and not turned into null.
      if (BuiltinSqrt(a.Real(0), true, error, x) >= 0) KdbVarSetReal(Value, false, x);
      break;
    }
    case sqlFnLikePrefix:
    case sqlFnLikeHigh: {
      const std::u16string escape = a.Text(1);
      // Only the first character of the escape argument counts; an empty argument means no escape
      // character.
      std::u16string prefix = SqlLikePrefix(a.Text(0), escape.empty() ? char16_t(0) : escape[0]);
      // For the pattern ab% the prefix call gives 'ab', and this one gives 'ab' followed by 255
      // characters of code 127, 257 in all.
      if (Code == sqlFnLikeHigh) prefix.append(255, char16_t(127));
      KdbVarSetString(Value, std::move(prefix), false);
      break;
    }
    case sqlFnCurrentDate: KdbVarSetDate(Value, BuiltinToday()); break;
    case sqlFnCurrentTime: KdbVarSetTime(Value, BuiltinNow()); break;
    case sqlFnCurrentTimestamp: KdbVarSetDateTime(Value, CurrentTimestamp()); break;
    default:
      break;
  }
  // The common exit for failures of the routines; it is reached with a clear error when the case
  // chose null.
  if (error.Code > 0) RaiseKdbEngineError(error.Code);
}

// Joins the arguments in call order, in SQL or KestrelPL form; a call without arguments gives an
// empty text.
std::u16string TSqlStdFunction::ArgumentsText(bool Sql, const char16_t* Separator) const {
  std::u16string text;
  for (int32_t i = 0; i < GetArgumentCount(); ++i) {
    if (i > 0) text += Separator;
    text += Sql ? GetArgument(i)->GetSqlText() : GetArgument(i)->GetKplText();
  }
  return text;
}

std::u16string TSqlStdFunction::GetSqlText() const {
  auto arg = [&](int32_t I) { return GetArgument(I)->GetSqlText(); };
  if (IsExtractPart(Code)) return u"EXTRACT(" + std::u16string(ExtractParts[Code - sqlFnYear].Sql) + u" FROM " + arg(0) + u")";
  switch (Code) {
    // Written with a constant 2 whatever second argument the call had, since UpdateState reads
    // only the first.
    case sqlFnMaxN: return u"MAXN(" + arg(0) + u", 2)";
    case sqlFnMinN: return u"MINN(" + arg(0) + u", 2)";
    case sqlFnCount: {
      TKdbSimpleFactor* lone = LoneSimpleFactor(*GetArgument(0));
      // Any single literal counts rows in the same way, so COUNT(1) is written as COUNT(*) too.
      return lone && lone->IsLiteral() ? u"COUNT(*)" : u"COUNT(" + arg(0) + u")";
    }
    case sqlFnSubstring:
      // The third argument is optional, so FOR is written only when it is there.
      return u"SUBSTRING(" + arg(0) + u" FROM " + arg(1) + (GetArgumentCount() > 2 ? u" FOR " + arg(2) : u"") + u")";
    case sqlFnTrimBoth: return u"TRIM(BOTH " + arg(0) + u" FROM " + arg(1) + u")";
    case sqlFnTrimLeading: return u"TRIM(LEADING " + arg(0) + u" FROM " + arg(1) + u")";
    case sqlFnTrimTrailing: return u"TRIM(TRAILING " + arg(0) + u" FROM " + arg(1) + u")";
    case sqlFnCurrentDate: return u"CURRENT_DATE";
    case sqlFnCurrentTime: return u"CURRENT_TIME";
    case sqlFnCurrentTimestamp: return u"CURRENT_TIMESTAMP";
    default:
      break;
  }
  if (const TPlainCall* call = FindPlainCall(Code)) return std::u16string(call->Sql) + u"(" + ArgumentsText(true, u", ") + u")";
  // Codes without a form of their own and without an entry in PlainCalls give an empty text.
  return {};
}

std::u16string TSqlStdFunction::GetKplText() const {
  auto arg = [&](int32_t I) { return GetArgument(I)->GetKplText(); };
  if (IsExtractPart(Code)) return std::u16string(ExtractParts[Code - sqlFnYear].Kpl) + u"(" + arg(0) + u")";
  switch (Code) {
    case sqlFnMaxN: return u"MAXN(" + arg(0) + u", 2)";
    case sqlFnMinN: return u"MINN(" + arg(0) + u", 2)";
    // A star has no place as an argument in KestrelPL, so a constant 0 takes its place; it is not
    // null and therefore counts each row.
    case sqlFnCount: return u"COUNT(" + (arg(0) == u"*" ? u"0" : arg(0)) + u")";
    case sqlFnSubstring: {
      // Spells out the same count from the right as EvaluateScalar uses. The text argument appears
      // twice, since its length is part of the count.
      const std::u16string right = u"RightStr(" + arg(0) + u", Length(" + arg(0) + u") - " + arg(1) + u" + 1)";
      return GetArgumentCount() > 2 ? u"LeftStr(" + right + u"," + arg(2) + u")" : right;
    }
    // KestrelPL takes the text first and the character second, the reverse of the argument order
    // in the SQL call.
    case sqlFnTrimBoth: return u"LTrim(RTrim(" + arg(1) + u", " + arg(0) + u"), " + arg(0) + u")";
    case sqlFnTrimLeading: return u"LTrim(" + arg(1) + u", " + arg(0) + u")";
    case sqlFnTrimTrailing: return u"RTrim(" + arg(1) + u", " + arg(0) + u")";
    case sqlFnCurrentDate: return u"Today";
    case sqlFnCurrentTime: return u"Now";
    case sqlFnCurrentTimestamp: return u"CombineDateTime(Today, Now)";
    case sqlFnMakeDate: case sqlFnMakeDateTime: case sqlFnMakeTime:
      // FindPlainCall is used without a null check, so these three codes must keep their entries
      // in PlainCalls.
      return std::u16string(FindPlainCall(Code)->Kpl) + u"(" + ArgumentsText(false, u",") + u")";
    default:
      break;
  }
  if (const TPlainCall* call = FindPlainCall(Code)) return std::u16string(call->Kpl) + u"(" + ArgumentsText(false, u", ") + u")";
  return {};
}

// ---------------------------------------------------------------------------
// CAST

TSqlCastFunction::TSqlCastFunction(std::unique_ptr<TKdbSqlColumnDefinition> Target_)
    : TSqlStdFunction(sqlFnCast), Target(std::move(Target_)) {}

// Defined here and not in the header, where the column definition is only declared; the unique_ptr
// needs the complete type to delete it.
TSqlCastFunction::~TSqlCastFunction() = default;

std::unique_ptr<TKdbFunction> TSqlCastFunction::Clone() const {
  // The target is copied and not shared, as each CAST owns its own definition.
  auto copy = std::make_unique<TSqlCastFunction>(TKdbSqlColumnDefinition::CreateCopy(*Target));
  copy->CopyStd(*this);
  return copy;
}

void TSqlCastFunction::Resolve(const TKdbSqlResolve& R) {
  // Resolves the argument, whose column type is read next; the result type is set only further
  // down.
  TSqlStdFunction::Resolve(R);
  const uint8_t given = GetArgument(0)->ColumnType;
  const uint8_t target = SqlTypeToColumnType(Target->SqlType);
  if (Target->SqlType == sqlAutoInc || Target->SqlType == sqlLongVarChar || Target->SqlType == sqlLongVarBinary ||
      Target->SqlType == sqlLongVarWChar)
    RaiseSqlCommandError(KdbErrorTypeMismatch, SqlColumnTypeName(given) + "->" + SqlColumnTypeName(target));
  ResultType = target;
  TKdbVariant zero, converted;
  // Casts one sample value of the argument's type as a trial, so that types which never convert
  // are refused here and not at the first row.
  KdbVarInitAsType(zero, TKdbValueType(LanguageType(given)));
  const TKdbResult r = Solver->CastValue(converted, zero, true, LanguageType(ResultType));
  if (r < 0) RaiseSqlCommandError(-r, WideToAnsi(Solver->ErrorText));
}

void TSqlCastFunction::Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) {
  if (!EvaluateArguments(Value, Positions)) return;
  Raise(*Solver, Solver->CastValue(Value, GetArgument(0)->Value, true, LanguageType(ResultType)));
  // A null has no text to cut and no number to test, so it leaves before both steps.
  if (KdbVarIsNull(Value)) return;
  // Cuts a text that is longer than the declared length: 'kestrel' as VARCHAR(3) gives 'kes'. A
  // length of 0 sets no limit.
  if ((ResultType == ctString || ResultType == ctWideString) && Target->Length > 0 &&
      Value.Text.size() > size_t(Target->Length))
    Value.Text.resize(size_t(Target->Length));
  // Brings any number other than 0 to 1, so that a 7 cast to boolean equals any other true value.
  if (ResultType == ctBoolean) KdbVarSetInt(Value, false, Value.VInteger != 0 ? 1 : 0);
}

std::u16string TSqlCastFunction::GetSqlText() const {
  std::u16string text = u"CAST(" + GetArgument(0)->GetSqlText() + u" AS " + AnsiToWide(SqlDataTypeName(Target->SqlType));
  // Only these four types are written with a length; for the others the type name is enough.
  if (Target->SqlType == sqlChar || Target->SqlType == sqlVarChar || Target->SqlType == sqlWChar ||
      Target->SqlType == sqlVarWChar)
    text += u"(" + AnsiToWide(std::to_string(Target->Length)) + u")";
  return text + u")";
}

// Names the language type only, so a declared length does not show in this text.
std::u16string TSqlCastFunction::GetKplText() const {
  return u"(" + GetArgument(0)->GetKplText() + u" AS " +
         EasyTypeName(LanguageType(SqlTypeToColumnType(Target->SqlType))) + u")";
}

// ---------------------------------------------------------------------------
// PICK

TSqlPickFunction::TSqlPickFunction(std::unique_ptr<TKdbSearchCondition> Condition_)
    : TSqlStdFunction(sqlFnPick), Condition(std::move(Condition_)) {}

TSqlPickFunction::~TSqlPickFunction() = default;

std::unique_ptr<TKdbFunction> TSqlPickFunction::Clone() const {
  // The condition is cloned as well, since each PICK owns its own; CopyStd then brings the
  // arguments.
  auto copy = std::make_unique<TSqlPickFunction>(Condition->Clone());
  copy->CopyStd(*this);
  return copy;
}

bool TSqlPickFunction::IsSame(const TKdbFunction& Other) const {
  auto* other = dynamic_cast<const TSqlPickFunction*>(&Other);
  // The base compares class, code and arguments; two picks of the same column still differ when
  // their conditions do.
  return other && TSqlStdFunction::IsSame(Other) && Condition->IsSame(*other->Condition);
}

void TSqlPickFunction::Resolve(const TKdbSqlResolve& R) {
  // The argument is resolved as well, so that it can be evaluated.
  TKdbFunction::Resolve(R);
  ResultType = GetArgument(0)->ColumnType;
  // The condition is no argument of the call, so the base does not reach it and it has to be
  // resolved here.
  Condition->Resolve(R);
}

// Replaces the folding of the base class. Nulls are not skipped: if the rows give 10, 20 and null
// and the condition holds for the first and third, the result is null. A row that fails the
// condition leaves the earlier pick in place.
void TSqlPickFunction::UpdateAggregate() {
  TKdbSqlPositions positions;
  TKdbExpression& argument = *GetArgument(0);
  argument.Evaluate(argument.Value, positions);
  if (!Condition->IsTrue()) return;
  KdbVarCopy(Accumulator, argument.Value);
  // Set even when the picked value is null, as it only says that some row matched.
  HasValue = true;
}

std::u16string TSqlPickFunction::GetSqlText() const {
  // SQL separates the value from its condition with FROM, the KestrelPL form with a comma.
  return u"PICK(" + GetArgument(0)->GetSqlText() + u" FROM " + Condition->GetSqlText() + u")";
}

std::u16string TSqlPickFunction::GetKplText() const {
  return u"PICK(" + GetArgument(0)->GetKplText() + u", " + Condition->GetKplText() + u")";
}

// ---------------------------------------------------------------------------
// User aggregates

TSqlUserAggregate::TSqlUserAggregate(uint8_t ResultColumnType, uint16_t ClassId_) : ClassId(ClassId_) {
  // The type is given by the creator, because Resolve raises an error and never derives one.
  ResultType = ResultColumnType;
}

std::unique_ptr<TKdbFunction> TSqlUserAggregate::Clone() const {
  auto copy = std::make_unique<TSqlUserAggregate>(ResultType, ClassId);
  copy->CopyFrom(*this);
  return copy;
}

bool TSqlUserAggregate::IsSame(const TKdbFunction& Other) const {
  auto* other = dynamic_cast<const TSqlUserAggregate*>(&Other);
  // The class decides which aggregate this is, so it is compared in place of a function code.
  return other && other->ClassId == ClassId && TKdbFunction::IsSame(Other);
}

std::u16string TSqlUserAggregate::Text(bool Sql) const {
  const TEasyObjectClass* type = EasyObjectClasses().GetClass(ClassId);
  // An unknown class id gives an empty name instead of failing.
  std::u16string text = type ? AnsiToWide(type->Name()) : u"";
  // A call without arguments is written as the bare name, without parentheses.
  if (GetArgumentCount() == 0) return text;
  text += u"(";
  for (int32_t i = 0; i < GetArgumentCount(); ++i) {
    if (i > 0) text += u", ";
    text += Sql ? GetArgument(i)->GetSqlText() : GetArgument(i)->GetKplText();
  }
  return text + u")";
}

std::u16string TSqlUserAggregate::GetSqlText() const { return Text(true); }
std::u16string TSqlUserAggregate::GetKplText() const { return Text(false); }

void TSqlUserAggregate::Resolve(const TKdbSqlResolve&) {
  RaiseSqlError(KdbErrorNotSupported, WideToAnsi(Text(true)));
}

// ---------------------------------------------------------------------------
// CASE

TKdbSqlCaseOperation::TKdbSqlCaseOperation() = default;
TKdbSqlCaseOperation::~TKdbSqlCaseOperation() = default;

// Conditions and results pair up by index, and one further result at the end is the ELSE. Evaluate
// and the text methods read a result for every condition without a check, so each condition needs
// its own.
void TKdbSqlCaseOperation::AddCondition(std::unique_ptr<TKdbSearchCondition> Condition) {
  FConditions.push_back(std::move(Condition));
}

void TKdbSqlCaseOperation::AddResult(std::unique_ptr<TKdbExpression> Result) { FResults.push_back(std::move(Result)); }

bool TKdbSqlCaseOperation::IsAggregate() const {
  // The search takes a node that is not const, hence the cast.
  return SqlCallsAggregate(const_cast<TKdbSqlCaseOperation&>(*this));
}

// Covers all branches, since any of them may hold an aggregate that must start anew with the
// group.
void TKdbSqlCaseOperation::ResetAggregates() {
  for (auto& c : FConditions) ResetSqlAggregates(*c);
  for (auto& r : FResults) ResetSqlAggregates(*r);
}

// Every branch is fed on every row, not only the one that would be taken. The choice is made in
// Evaluate, and by then the aggregates of the chosen branch must have seen all rows.
void TKdbSqlCaseOperation::UpdateAggregates() {
  for (auto& c : FConditions) UpdateSqlAggregates(*c);
  for (auto& r : FResults) UpdateSqlAggregates(*r);
}

void TKdbSqlCaseOperation::CollectTableNames(std::vector<std::string>& Names) const {
  for (const auto& r : FResults) r->CollectTableNames(Names);
}

void TKdbSqlCaseOperation::Evaluate(TKdbVariant& Result, TKdbSqlPositions& Positions) {
  bool taken = false;
  // Stops at the first condition that is true, so later conditions and the results not chosen are
  // not evaluated.
  for (size_t i = 0; i < FConditions.size() && !taken; ++i) {
    TKdbSqlPositions tried;
    // Only sqlTrue takes the branch; any other outcome moves on to the next WHEN.
    taken = FConditions[i]->Evaluate(tried) == sqlTrue;
    // Added also when the condition failed, because the choice of a later branch depends on it
    // too.
    Positions |= tried;
    if (taken) FResults[i]->Evaluate(Result, Positions);
  }
  if (!taken) {
    // One result more than there are conditions means that an ELSE was given; without it the CASE
    // is null.
    if (FResults.size() > FConditions.size())
      FResults.back()->Evaluate(Result, Positions);
    else
      KdbVarSetNull(Result);
  }
  // The sign stands before the whole CASE, so it applies to whichever result was taken, ELSE
  // included. A Sign of 2 is a plus and changes nothing.
  if (Sign == 1) KdbVarNegate(Result);
}

std::u16string TKdbSqlCaseOperation::GetSqlText() const {
  std::u16string text = Sign == 1 ? u"-" : Sign == 2 ? u"+" : u"";
  text += u"CASE";
  for (size_t i = 0; i < FConditions.size(); ++i)
    text += u" WHEN " + FConditions[i]->GetSqlText() + u" THEN " + FResults[i]->GetSqlText();
  if (FResults.size() > FConditions.size()) text += u" ELSE " + FResults.back()->GetSqlText();
  return text + u" END";
}

std::u16string TKdbSqlCaseOperation::GetKplText() const {
  std::u16string text = Sign == 1 ? u"-" : Sign == 2 ? u"+" : u"";
  // Nests one Choice per WHEN in the place of the former's last argument. Two conditions and an
  // ELSE give Choice(Sel(c1), r1, Choice(Sel(c2), r2, e)).
  for (size_t i = 0; i < FConditions.size(); ++i)
    text += u"Choice(Sel(" + FConditions[i]->GetKplText() + u"), " + FResults[i]->GetKplText() + u", ";
  // The innermost Choice still needs a last argument, so a missing ELSE is written as NULL, as
  // Evaluate would return.
  text += FResults.size() > FConditions.size() ? FResults.back()->GetKplText() : u"NULL";
  // Each condition opened one Choice, so as many parentheses are closed.
  text.append(FConditions.size(), u')');
  return text;
}

std::unique_ptr<TKdbFactor> TKdbSqlCaseOperation::Clone() const {
  auto copy = std::make_unique<TKdbSqlCaseOperation>();
  copy->CopyFrom(*this);
  // The solver is not owned, so the copy may point to the same one; conditions and results are
  // cloned.
  copy->FSolver = FSolver;
  for (const auto& c : FConditions) copy->FConditions.push_back(c->Clone());
  for (const auto& r : FResults) copy->FResults.push_back(r->Clone());
  return copy;
}

void TKdbSqlCaseOperation::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // A visitor that returns false here keeps the walk out of the conditions and results.
  if (!Visitor.Visit(this)) return;
  for (auto& c : FConditions) c->Accept(Visitor);
  for (auto& r : FResults) r->Accept(Visitor);
}

void TKdbSqlCaseOperation::RenameTable(const std::string& Old, const std::string& New) {
  for (auto& c : FConditions) c->RenameTable(Old, New);
  for (auto& r : FResults) r->RenameTable(Old, New);
}

void TKdbSqlCaseOperation::Resolve(const TKdbSqlResolve& R) {
  // Kept for the type check of the results below.
  FSolver = &SqlSolverOf(R);
  for (auto& c : FConditions) c->Resolve(R);
  ColumnType = SqlTypeUndetermined;
  for (auto& r : FResults) {
    r->Resolve(R);
    // NULL and results without a type do not settle the type: in THEN NULL ELSE 5 the type comes
    // from the 5. If no result has a type, the CASE stays undetermined.
    if (r->ColumnType == SqlTypeUndetermined || r->ColumnType == SqlTypeNull) continue;
    // The first result with a type gives it to the whole CASE. Later ones are only checked against
    // it and do not widen it, so the order of the branches matters.
    if (ColumnType == SqlTypeUndetermined) {
      ColumnType = r->ColumnType;
    } else if (!FSolver->IsTypeCompatible(LanguageType(r->ColumnType), LanguageType(ColumnType), true)) {
      RaiseSqlCommandError(KdbErrorTypeMismatch, SqlColumnTypeName(r->ColumnType) + "->" + SqlColumnTypeName(ColumnType));
    }
  }
}
