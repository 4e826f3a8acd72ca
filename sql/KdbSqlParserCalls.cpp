// The grammar of calls (built-in functions, SQL functions) and of CASE.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "foundation/KdbError.h"
#include "foundation/EasyTypes.h"
#include "language/code/BuiltinNames.h"
#include "language/coder/KdbCoder.h"
#include "language/values/EasyClasses.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlCoreFunction.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlFunctions.h"
#include "sql/KdbSqlFunctionArgs.h"
#include "sql/KdbSqlParser.h"
#include "storage/KdbDataFileFormat.h"

// A call or CASE nests as a bracket does.
std::shared_ptr<void> TSqlParser::EnterNesting() {
  // The test comes before the count goes up, so a refused level leaves FNesting as it was. With
  // SqlMaxNesting at 200, level 200 is accepted and level 201 raises.
  if (FNesting >= SqlMaxNesting) RaiseAtToken(KdbErrorExpressionTooLong, "");
  ++FNesting;
  // The pointer is null and serves only for its deleter, which a shared_ptr runs for a null
  // pointer too. The level therefore ends when the caller's variable goes out of scope, also when
  // an error unwinds the stack.
  return std::shared_ptr<void>(nullptr, [this](void*) { --FNesting; });
}

namespace {

// What the fixed tables say of a word: a SQL function's number, or a
// built-in function's group and code, and whether the call needs an
// argument list.  The tables and the collation never change while the
// program runs, so the answer for one spelling is kept: every column name
// of a statement asks, and the built-in table's search compares by the
// collation.  User aggregates are registered at run time and are not kept.
struct TFixedFunctionName {
  int16_t SqlFunction = 0;
  bool Builtin = false;
  uint8_t Group = 0;
  uint8_t Code = 0;
  // Decides how ParseFactor treats a name that has no "(" after it: with true it is a plain
  // column, with false it may be a column or a call.
  bool ArgumentList = false;
  // The registry's change count when it held no class of this name.
  uint64_t NoClassAt = UINT64_MAX;
};

// SQL functions are asked first, so a word in both tables is the SQL function. A built-in name
// that is not of kind bkFunction leaves the answer at its defaults, which means no fixed function.
TFixedFunctionName LookUpFixedFunctionName(const std::string& Word) {
  TFixedFunctionName name;
  if ((name.SqlFunction = LookupSqlFunction(Word)) != 0) {
    // SUBSTRING is named apart because its arguments are read by its own syntax, whatever count
    // the table holds for it.
    name.ArgumentList = SqlFunctionTable[FindSqlFunction(name.SqlFunction)].ArgCount > 0 ||
                        name.SqlFunction == sqlFnSubstring;
  } else if (FindBuiltinByName(Word, name.Group, name.Code) &&
             GetBuiltinKind(FindBuiltinByCode(name.Group, name.Code)) == bkFunction) {
    name.Builtin = true;
    name.ArgumentList =
        IsCurrentRecordId(name.Group, name.Code) || GetBuiltinArgCount(FindBuiltinByCode(name.Group, name.Code)) > 0;
  }
  return name;
}

// The kept answers of this thread; a long run of distinct names starts
// the list afresh rather than let it grow.
// The answer stays valid until the next call.
TFixedFunctionName& FixedFunctionName(const std::string& Word) {
  constexpr size_t kMaxKept = 4096;
  // One map per thread, so no lock is needed. Inserting never moves the elements of an
  // unordered_map; only the clear below ends a reference handed out earlier.
  thread_local std::unordered_map<std::string, TFixedFunctionName> kept;
  if (const auto found = kept.find(Word); found != kept.end()) return found->second;
  if (kept.size() >= kMaxKept) kept.clear();
  return kept.emplace(Word, LookUpFixedFunctionName(Word)).first->second;
}

// The member Calculate of a user aggregate class.
TMemberAttributes CalculateMember(uint16_t ClassId) {
  TMemberAttributes calculate;
  TKdbCoder::GetClassMember(ClassId, TKdbCoder::FindMemberIndex(ClassId, "Calculate"), calculate);
  return calculate;
}

}  // namespace

// ArgumentList is written only when the answer is true; on false the caller's value stays. Fixed
// names win over a user aggregate of the same name.
bool TSqlParser::IsFunctionName(const std::string& Word, bool& ArgumentList) {
  TFixedFunctionName& fixed = FixedFunctionName(Word);
  if (fixed.SqlFunction != 0 || fixed.Builtin) {
    ArgumentList = fixed.ArgumentList;
    return true;
  }
  // No class of the name, and none registered or removed since: no
  // user aggregate either.
  const uint64_t changes = TEasyObjectClasses::Changes();
  // NoClassAt starts at UINT64_MAX, so the first question about a name goes on to the full lookup.
  // Later ones stop here until the registry's change count moves.
  if (fixed.NoClassAt == changes) return false;
  if (LookupUserAggregate(Word)) {
    ArgumentList = CalculateMember(TKdbCoder::FindAggregateClass(Word)).RequiredCount > 0;
    return true;
  }
  // Only the complete absence of a class is remembered. A class that exists but is no aggregate is
  // looked up again each time. The count was read before the lookup, so a change made meanwhile
  // makes the note stale, not wrong.
  if (EasyObjectClasses().IndexOf(Word) == 0) fixed.NoClassAt = changes;
  return false;
}

std::unique_ptr<TKdbFunction> TSqlParser::ParseFunctionAt(const std::string& Word) {
  // A copy, not a reference: reading the arguments looks up further names, and such a lookup may
  // clear the kept list.
  const TFixedFunctionName fixed = FixedFunctionName(Word);
  if (fixed.SqlFunction != 0) return ParseSqlFunction(fixed.SqlFunction);
  if (fixed.Builtin) return ParseBuiltinCall(fixed.Group, fixed.Code);
  return ParseUserAggregate();
}

std::unique_ptr<TKdbFunction> TSqlParser::ParseBuiltinCall(uint8_t Group, uint8_t Code) {
  auto call = std::make_unique<TKdbCoreFunction>(Group, Code);
  NextToken();
  if (IsCurrentRecordId(Group, Code)) {
    // CurrentRecordId(table): the table as an identifier, a quoted name or
    // a string.
    Expect(stLeftParen);
    // The table name is taken as a token and stored as a string literal. Read through
    // ParseExpression, an identifier would become a column reference.
    if (FToken != stIdentifier && FToken != stName && FToken != stString) RaiseUnexpected(stIdentifier);
    call->AddArgument(LiteralExpression(FTokenText, ctWideString, lfString));
    NextToken();
    Expect(stRightParen);
    return call;
  }
  const int32_t entry = FindBuiltinByCode(Group, Code);
  ParseArguments(*call, GetBuiltinArgCount(entry), GetBuiltinParamCount(entry));
  return call;
}

void TSqlParser::ParseArguments(TKdbFunction& Function, int32_t Required, int32_t Maximum) {
  // Without required arguments not even the brackets are read, which matches the ArgumentList
  // answer of IsFunctionName.
  if (Required <= 0) return;
  const auto level = EnterNesting();
  Expect(stLeftParen);
  for (int32_t i = 0; i < Required; ++i) {
    if (i > 0) Expect(stComma);
    Function.AddArgument(ParseExpression());
  }
  // Optional arguments stop at Maximum. With Required 1 and Maximum 3, f(a, b, c) takes one
  // argument above and two here; in f(a, b, c, d) the third comma is left over and the closing
  // bracket check refuses it.
  while (Function.GetArgumentCount() < Maximum && FToken == stComma) {
    NextToken();
    Function.AddArgument(ParseExpression());
  }
  Expect(stRightParen);
}

std::unique_ptr<TKdbFunction> TSqlParser::ParseSqlFunction(int16_t Code) {
  NextToken();
  const int16_t count = SqlFunctionTable[FindSqlFunction(Code)].ArgCount;
  if (count == 0 && Code != sqlFnSubstring) return std::make_unique<TSqlStdFunction>(Code);
  const auto level = EnterNesting();
  Expect(stLeftParen);
  std::unique_ptr<TKdbFunction> call;
  switch (Code) {
    case sqlFnCast: {
      // The operand comes first in the text, but the cast node needs the type when it is made, so
      // the operand is held until ParseDataType has run.
      std::unique_ptr<TKdbExpression> argument = ParseExpression();
      Expect(stAs);
      call = std::make_unique<TSqlCastFunction>(ParseDataType());
      call->AddArgument(std::move(argument));
      break;
    }
    case sqlFnExtract: {
      if (FToken != stIdentifier) RaiseUnexpected(stIdentifier);
      static constexpr const char* Parts[] = {"YEAR",        "MONTH",  "DAY",    "WEEKDAY", "WEEKDAYNAME",
                                              "MILLISECOND", "MINUTE", "SECOND", "WEEK",    "HOUR"};
      // Runs parallel to Parts: the index of the word picks the code, so HOUR at index 9 gives 24.
      // A new part must go to the same place in both lists.
      static constexpr int16_t PartCodes[] = {15, 16, 17, 18, 19, 21, 22, 23, 24, 20};
      std::string word = WideToAnsi(FTokenText);
      std::transform(word.begin(), word.end(), word.begin(), [](char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; });
      const auto* found = std::find_if(std::begin(Parts), std::end(Parts), [&](const char* Part) { return word == Part; });
      if (found == std::end(Parts)) RaiseUnknownIdentifier(FTokenText);
      call = std::make_unique<TSqlStdFunction>(PartCodes[found - std::begin(Parts)]);
      NextToken();
      Expect(stFrom);
      call->AddArgument(ParseExpression());
      break;
    }
    case sqlFnPick: {
      std::unique_ptr<TKdbExpression> argument = ParseExpression();
      Expect(stFrom);
      // After FROM stands a search condition, not a table, so ParseCondition reads it.
      call = std::make_unique<TSqlPickFunction>(ParseCondition());
      call->AddArgument(std::move(argument));
      break;
    }
    case sqlFnSubstring:
      call = std::make_unique<TSqlStdFunction>(Code);
      call->AddArgument(ParseExpression());
      Expect(stFrom);
      call->AddArgument(ParseExpression());
      // The length is optional: the call has two arguments without FOR and three with it.
      if (FToken == stFor) {
        NextToken();
        call->AddArgument(ParseExpression());
      } else if (FToken != stRightParen) {
        RaiseUnexpected(stFor);
      }
      break;
    case sqlFnTrim: {
      int16_t trim = sqlFnTrimBoth;
      const bool keyword = FToken == stBoth || FToken == stLeading || FToken == stTrailing;
      if (FToken == stLeading) trim = sqlFnTrimLeading;
      if (FToken == stTrailing) trim = sqlFnTrimTrailing;
      // The side to trim lives in the function code, and the arguments are the trim character,
      // then the source. TRIM(LEADING 'x' FROM a) gives 'x' and a; TRIM(a) gives a blank and a.
      call = std::make_unique<TSqlStdFunction>(trim);
      if (keyword) {
        NextToken();
        call->AddArgument(FToken == stString ? ParseExpression() : LiteralExpression(u" ", ctString, lfString));
        Expect(stFrom);
      } else {
        call->AddArgument(LiteralExpression(u" ", ctString, lfString));
      }
      call->AddArgument(ParseExpression());
      break;
    }
    default:
      call = std::make_unique<TSqlStdFunction>(Code);
      for (int16_t i = 0; i < count; ++i) {
        if (i > 0) Expect(stComma);
        // COUNT(*) is stored as COUNT(1), so the node has an ordinary argument.
        if (Code == sqlFnCount && FToken == stAsterisk) {
          call->AddArgument(LiteralExpression(u"1", ctLongInt, lfNumber));
          NextToken();
        } else {
          call->AddArgument(ParseExpression());
        }
      }
      break;
  }
  Expect(stRightParen);
  return call;
}

std::unique_ptr<TKdbFactor> TSqlParser::ParseCase() {
  const auto level = EnterNesting();
  auto operation = std::make_unique<TKdbSqlCaseOperation>();
  NextToken();
  std::unique_ptr<TKdbExpression> operand;
  if (FToken != stWhen) operand = ParseExpression();
  // At least one WHEN is required, with or without an operand before it.
  CheckToken(stWhen);
  while (FToken == stWhen) {
    NextToken();
    if (operand) {
      // x WHEN v: the condition x = v.
      auto predicate = std::make_unique<TKdbBooleanFactor>();
      predicate->Operator = sqlOpEqual;
      // Each condition owns its own copy of the operand. CASE x WHEN 1 THEN a WHEN 2 THEN b END
      // becomes the conditions x = 1 and x = 2.
      predicate->Left = operand->Clone();
      predicate->Right = ParseExpression();
      auto condition = std::make_unique<TKdbSearchCondition>();
      condition->Term = std::make_unique<TKdbBooleanTerm>();
      condition->Term->Factor = std::move(predicate);
      operation->AddCondition(std::move(condition));
    } else {
      operation->AddCondition(ParseCondition());
    }
    Expect(stThen);
    operation->AddResult(ParseExpression());
  }
  // ELSE adds a result without a condition, so one result more than conditions means that an ELSE
  // was written.
  if (FToken == stElse) {
    NextToken();
    operation->AddResult(ParseExpression());
  }
  Expect(stEnd);
  return operation;
}

std::unique_ptr<TKdbFunction> TSqlParser::ParseUserAggregate() {
  // The class is found by the current token's text, so this must happen before NextToken replaces
  // it.
  const uint16_t classId = TKdbCoder::FindAggregateClass(WideToAnsi(FTokenText));
  const TMemberAttributes calculate = CalculateMember(classId);
  const uint8_t resultType =
      calculate.Signature.empty() ? SqlTypeUndetermined : uint8_t(EasyTypeToColumnType(calculate.Signature[0].Type));
  auto call = std::make_unique<TSqlUserAggregate>(resultType, classId);
  NextToken();
  // The first signature entry gives the result type and is not a parameter: three entries allow
  // two arguments.
  const int32_t parameters = calculate.Signature.empty() ? 0 : int32_t(calculate.Signature.size()) - 1;
  ParseArguments(*call, calculate.RequiredCount, parameters);
  return call;
}
