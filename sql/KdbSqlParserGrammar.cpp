// The grammar of expressions, search conditions and data types.
#include <algorithm>
#include <string_view>

#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/TextScan.h"
#include "language/code/BuiltinNames.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlExpressions.h"
#include "sql/KdbSqlParser.h"

// Counts one level of nesting while it lives; refuses the level beyond
// SqlMaxNesting.
class TSqlNesting {
public:
  explicit TSqlNesting(TSqlParser& Parser) : FParser(Parser) {
    // When this raises, the constructor has not finished and the destructor will not run, so the
    // count must not have been raised yet. The counter is the one EnterNesting uses, so brackets
    // and calls share one limit.
    if (FParser.FNesting >= SqlMaxNesting) FParser.RaiseAtToken(KdbErrorExpressionTooLong, "");
    ++FParser.FNesting;
  }
  ~TSqlNesting() { --FParser.FNesting; }
  // A copy would lower the count a second time on its destruction.
  TSqlNesting(const TSqlNesting&) = delete;
  TSqlNesting& operator=(const TSqlNesting&) = delete;

private:
  TSqlParser& FParser;
};

void TSqlParser::ExpectEnd() { CheckToken(stEndOfStatement); }

void TSqlParser::RaiseNotSupported() { RaiseAtToken(KdbErrorNotSupported, WideToAnsi(FTokenText)); }

std::unique_ptr<IKdbSearchCondition> TSqlParser::ParseSearchCondition(TKdbLocalSession* Session_) {
  return ParseSearchConditionTree(Session_);
}

std::unique_ptr<TKdbSearchCondition> TSqlParser::ParseSearchConditionTree(TKdbLocalSession* Session_) {
  Start(Session_);
  return ParseCondition();
}

// ---------------------------------------------------------------------------
// Expressions

namespace {

// True when Word is Upper in any case of its ASCII letters.
bool SameWordAs(std::string_view Word, std::string_view Upper) {
  if (Word.size() != Upper.size()) return false;
  for (size_t i = 0; i < Word.size(); ++i) {
    const char c = Word[i];
    // Only Word is folded, so Upper must be passed in capitals. Letters outside ASCII must match
    // exactly.
    if ((c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c) != Upper[i]) return false;
  }
  return true;
}

// The SQL type of the data types whose name may stand before a string
// literal (TIME, DATE, TIMESTAMP), as LookupSqlDataType gives it; 0 for any
// other word.  Compared in place: most words here are column names.
uint8_t TypedLiteralType(std::string_view Word) {
  if (SameWordAs(Word, "DATE")) return sqlDate;
  if (SameWordAs(Word, "TIME")) return sqlTime;
  if (SameWordAs(Word, "TIMESTAMP")) return sqlTimeStamp;
  return 0;
}

}  // namespace

std::unique_ptr<TKdbExpression> TSqlParser::ParseExpression() {
  auto first = std::make_unique<TKdbExpression>();
  first->Term = ParseTerm();
  TKdbExpression* last = first.get();
  while (FToken == stPlus || FToken == stMinus) {
    // The operator is kept on the node to its left and tells how Rest is joined: a - b + c gives a
    // with 1, b with 0, then c. Appending at last keeps the chain iterative, so its length uses no
    // stack here.
    last->Operator = FToken == stMinus ? 1 : 0;
    NextToken();
    auto next = std::make_unique<TKdbExpression>();
    next->Term = ParseTerm();
    last->Rest = std::move(next);
    last = last->Rest.get();
  }
  return first;
}

std::unique_ptr<TKdbTerm> TSqlParser::ParseTerm() {
  auto first = std::make_unique<TKdbTerm>();
  first->Factor = ParseFactor();
  TKdbTerm* last = first.get();
  for (;;) {
    // Operator codes are 0 for *, 1 for /, 2 for DIV and 3 for MOD. Any other token ends the term
    // and stays current for ParseExpression, which is why these operators bind tighter than + and
    // -.
    uint8_t op;
    switch (FToken) {
      case stAsterisk: op = 0; break;
      case stSlash: op = 1; break;
      case stDiv: op = 2; break;
      case stMod: op = 3; break;
      default: return first;
    }
    last->Operator = op;
    NextToken();
    auto next = std::make_unique<TKdbTerm>();
    next->Factor = ParseFactor();
    last->Rest = std::move(next);
    last = last->Rest.get();
  }
}

std::unique_ptr<TKdbFactor> TSqlParser::ParseFactor() {
  auto factor = std::make_unique<TKdbSimpleFactor>();
  if (FToken == stPlus || FToken == stMinus) {
    // 1 stands for a minus and 2 for a written plus. The sign belongs to this factor alone, so in
    // -a * b it applies to a.
    factor->Sign = FToken == stMinus ? 1 : 2;
    NextToken();
  }
  switch (FToken) {
    case stCase: {
      std::unique_ptr<TKdbFactor> operation = ParseCase();
      // ParseCase makes its own node, so a sign already read has to be carried over before the
      // simple factor is dropped.
      operation->Sign = factor->Sign;
      return operation;
    }
    case stLeftParen: {
      // Lives to the end of this block and so covers the whole inner expression, which may come
      // back here for deeper brackets.
      TSqlNesting level(*this);
      NextToken();
      factor->SetExpression(ParseExpression());
      Expect(stRightParen);
      return factor;
    }
    case stTrue:
    case stFalse:
      factor->SetLiteral(FTokenText, ctBoolean, lfBoolean);
      NextToken();
      return factor;
    case stNull:
      factor->SetLiteral(FTokenText, SqlTypeNull, lfNull);
      NextToken();
      return factor;
    case stNumber:
      ParseNumber(*factor);
      NextToken();
      return factor;
    case stParameter:
      factor->SetParameter(WideToAnsi(FTokenText));
      NextToken();
      return factor;
    case stString:
      factor->SetLiteral(FTokenText, ctWideString, lfString);
      NextToken();
      return factor;
    case stName:
      ParseColumnReference(*factor);
      return factor;
    case stIdentifier:
      break;
    default:
      RaiseUnexpected(stIdentifier);
  }
  const std::string word = WideToAnsi(FTokenText);
  // An unquoted DATE, TIME or TIMESTAMP must be followed by a string, as in DATE '...'. A column
  // with such a name can be written as a quoted name, since that token goes straight to
  // ParseColumnReference.
  if (const uint8_t dataType = TypedLiteralType(word); dataType != 0) {
    NextToken();
    CheckToken(stString);
    factor->SetLiteral(FTokenText, SqlTypeToColumnType(dataType), lfTyped);
    NextToken();
    return factor;
  }
  // A function's name without its argument list is a column of that name.
  // Where the function takes no arguments, the name is the column when a
  // table in scope has one and the call otherwise, which resolving decides.
  bool argumentList = false;
  if (IsFunctionName(word, argumentList)) {
    // Peeking leaves the name as the current token, which both ParseFunctionAt and
    // ParseColumnReference need to start from.
    const TSqlToken next = PeekToken();
    if (next == stLeftParen) {
      factor->SetFunction(ParseFunctionAt(word));
      return factor;
    }
    // A dot after the name makes it a table qualifier, so it goes on to ParseColumnReference.
    if (!argumentList && next != stDot) {
      // The name is copied first because ParseFunctionAt moves on and replaces FTokenText.
      const std::u16string name = FTokenText;
      factor->SetColumnOrCall(name, ParseFunctionAt(word));
      return factor;
    }
  }
  ParseColumnReference(*factor);
  return factor;
}

void TSqlParser::ParseColumnReference(TKdbSimpleFactor& Factor) {
  // Kept before moving on, since only the next token tells whether this was the column itself or
  // its qualifier.
  std::u16string name = FTokenText;
  NextToken();
  if (FToken != stDot) {
    Factor.SetColumnName(u"", name);
    return;
  }
  NextToken();
  ExpectName();
  // A qualifier written as a table's file name stands for the table.
  const size_t cut = name.find_last_of(u"\\:");
  if (cut != std::u16string::npos) name = name.substr(cut + 1);
  if (name.find(u".dat") != std::u16string::npos) name.resize(name.size() - std::min<size_t>(4, name.size()));
  Factor.SetColumnName(name, FTokenText);
  NextToken();
}

namespace {

// The value type TextToVariant gives a short number of digits with at most
// one decimal point, without converting it: an integer without the point,
// a real with it; 0 for any other text, which TextToVariant then reads.
uint16_t PlainNumberType(std::u16string_view Text) {
  // Too short to overflow either type.
  if (Text.empty() || Text.size() > 18) return 0;
  int32_t points = 0;
  for (const char16_t c : Text) {
    if (c == u'.')
      ++points;
    else if (c < u'0' || c > u'9')
      return 0;
  }
  // 12 is an integer and 12.5 a real, while .5, 1.2.3 and 1e5 give 0 and go through the full
  // conversion.
  if (points > 1 || Text.front() == u'.') return 0;
  return points == 0 ? KdbVtInteger : KdbVtReal;
}

}  // namespace

void TSqlParser::ParseNumber(TKdbSimpleFactor& Factor) {
  // The token's text itself unless a decimal comma is to be replaced.
  std::u16string replaced;
  // With the decimal comma allowed, 3,14 becomes 3.14 here, as PlainNumberType and the stored
  // literal use the point.
  if (LocaleDecimalSeparator) {
    replaced = FTokenText;
    std::replace(replaced.begin(), replaced.end(), u',', u'.');
  }
  const std::u16string& text = LocaleDecimalSeparator ? replaced : FTokenText;
  uint16_t type = PlainNumberType(text);
  if (type == 0) {
    TKdbVariant value;
    const int32_t converted = TextToVariant(text, value);
    // A negative result is the error number with its sign turned. The message quotes the token as
    // it was written, with its comma.
    if (converted < 0) RaiseAtToken(-converted, WideToAnsi(FTokenText));
    type = uint16_t(value.VType);
  }
  // The literal keeps the digits as text; the conversion above serves only to find the type and to
  // refuse bad numbers.
  Factor.SetLiteral(text, uint8_t(EasyTypeToColumnType(type)), lfNumber);
}

// ---------------------------------------------------------------------------
// Search conditions

std::unique_ptr<TKdbSearchCondition> TSqlParser::ParseCondition() {
  auto first = std::make_unique<TKdbSearchCondition>();
  TKdbSearchCondition* branch = first.get();
  for (;;) {
    // Each branch is one side of an OR and holds its AND terms as a list, so AND binds tighter. In
    // a AND b OR c the first branch holds a and b, the second holds c.
    branch->Term = std::make_unique<TKdbBooleanTerm>();
    TKdbBooleanTerm* term = branch->Term.get();
    term->Factor = ParseBooleanFactor();
    while (FToken == stAnd) {
      NextToken();
      term->Next = std::make_unique<TKdbBooleanTerm>();
      term = term->Next.get();
      term->Factor = ParseBooleanFactor();
    }
    if (FToken != stOr) return first;
    NextToken();
    branch->Next = std::make_unique<TKdbSearchCondition>();
    branch = branch->Next.get();
  }
}

std::unique_ptr<TKdbBooleanFactor> TSqlParser::ParseBooleanFactor() {
  auto factor = std::make_unique<TKdbBooleanFactor>();
  if (FToken == stNot) {
    factor->Negated = true;
    NextToken();
  }
  if (FToken == stLeftParen) {
    TSqlNesting level(*this);
    NextToken();
    // The bracketed condition hangs below this factor as a whole, so in NOT (a OR b) the one
    // Negated flag covers both sides.
    factor->SubCondition = ParseCondition();
    Expect(stRightParen);
    return factor;
  }
  // These build a factor of their own, so the NOT read above is passed along and the local factor
  // is dropped.
  if (FToken == stContains || FToken == stExists) return ParseExistsOrContains(factor->Negated);
  // A null answer means the predicate was filled into factor in place; otherwise the returned node
  // replaces it.
  if (std::unique_ptr<TKdbBooleanFactor> subquery = ParsePredicate(*factor)) return subquery;
  return factor;
}

std::unique_ptr<TKdbBooleanFactor> TSqlParser::ParsePredicate(TKdbBooleanFactor& Factor) {
  Factor.Left = ParseExpression();
  if (FToken == stNot) {
    // Turned over rather than set, so the two NOTs in NOT a NOT LIKE b cancel out.
    Factor.Negated = !Factor.Negated;
    NextToken();
  }
  uint8_t op = 0;
  switch (FToken) {
    case stEqual: op = sqlOpEqual; break;
    case stNotEqual: op = sqlOpNotEqual; break;
    case stLess: op = sqlOpLess; break;
    case stLessEqual: op = sqlOpLessEqual; break;
    case stGreater: op = sqlOpGreater; break;
    case stGreaterEqual: op = sqlOpGreaterEqual; break;
    case stLike: op = sqlOpLike; break;
    case stHas: op = sqlOpHas; break;
    case stIn:
      Factor.Operator = sqlOpIn;
      NextToken();
      Expect(stLeftParen);
      // The bracket is already consumed, as ParseSubqueryComparison expects. The token after it
      // decides between a query and a list of values, and a list needs at least one value.
      if (FToken == stSelect || FToken == stTable) return ParseSubqueryComparison(Factor, sqlOpIn, false);
      Factor.ValueSet = std::make_unique<TKdbSqlValueSet>();
      Factor.ValueSet->Add(ParseExpression());
      while (FToken == stComma) {
        NextToken();
        Factor.ValueSet->Add(ParseExpression());
      }
      Expect(stRightParen);
      return nullptr;
    case stIs:
      NextToken();
      Factor.Operator = sqlOpIsNull;
      if (FToken == stNot) {
        // IS NOT NULL has its own operator and leaves Negated alone.
        Factor.Operator = sqlOpIsNotNull;
        NextToken();
      }
      Expect(stNull);
      return nullptr;
    case stBetween:
      Factor.Operator = sqlOpBetween;
      NextToken();
      Factor.Low = ParseExpression();
      // This AND belongs to BETWEEN and must be consumed here, before ParseCondition can take it
      // for a new term. In a BETWEEN 1 AND 5 AND b = 2 only the second AND reaches that loop. Low
      // holds 1 and Right holds 5.
      Expect(stAnd);
      Factor.Right = ParseExpression();
      return nullptr;
    default:
      RaiseUnexpected(stEqual);
  }
  Factor.Operator = op;
  NextToken();
  if (FToken == stAll || FToken == stAny || FToken == stSome) {
    // ANY and SOME mean the same, so a single flag for ALL is enough.
    const bool all = FToken == stAll;
    NextToken();
    Expect(stLeftParen);
    return ParseSubqueryComparison(Factor, op, all);
  }
  Factor.Right = ParseExpression();
  if (op == sqlOpLike && FToken == stEscape) {
    NextToken();
    CheckToken(stString);
    // The escape must be exactly one UTF-16 unit; an empty string and a character made of a
    // surrogate pair are both refused.
    if (FTokenText.size() != 1) RaiseSyntaxError();
    Factor.Escape = FTokenText[0];
    NextToken();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Data types

int32_t TSqlParser::NumberOr(int32_t Default) {
  int32_t n = 0;
  // Text that is no whole number, such as 2.5, yields Default instead of an error; WholeNumber is
  // the strict counterpart.
  return TryStrToInt(WideToAnsi(FTokenText), n) ? n : Default;
}

std::unique_ptr<TKdbSqlColumnDefinition> TSqlParser::ParseDataType() {
  CheckToken(stIdentifier);
  const uint8_t type = LookupDataType(FTokenText);
  if (type == 0) RaiseUnexpected(stDataType);
  auto def = std::make_unique<TKdbSqlColumnDefinition>("", type);
  NextToken();
  auto optionalNumber = [&](int32_t Default, bool (*Accept)(int32_t)) {
    // Set first, so a type written without brackets keeps the default. A number that Accept turns
    // down is read but ignored: TIME(7) stays at 3, while TIME(2) gives 2.
    def->Precision = Default;
    if (FToken == stPrecision) NextToken();
    if (FToken != stLeftParen) return;
    NextToken();
    CheckToken(stNumber);
    const int32_t n = NumberOr(Default);
    if (Accept(n)) def->Precision = n;
    NextToken();
    Expect(stRightParen);
  };
  switch (type) {
    case sqlDecimal:
      optionalNumber(4, [](int32_t) { return true; });
      break;
    case sqlTime:
      optionalNumber(3, [](int32_t n) { return n >= 2 && n <= 4; });
      break;
    case sqlChar:
    case sqlVarChar:
    case sqlWChar:
    case sqlVarWChar:
      Expect(stLeftParen);
      CheckToken(stNumber);
      // The length is mandatory for character types and has no default, so a bad number raises
      // here.
      def->Length = WholeNumber();
      NextToken();
      Expect(stRightParen);
      break;
    case sqlAutoInc:
      // The start value is 1 unless a number is given. The brackets may hold a text, a number, or
      // a text followed by a number; empty brackets are refused.
      def->Precision = 1;
      if (FToken != stLeftParen) break;
      NextToken();
      if (FToken == stString) {
        def->Text = WideToAnsi(FTokenText);
        NextToken();
        if (FToken == stComma) {
          NextToken();
          CheckToken(stNumber);
        } else if (FToken != stNumber && FToken != stRightParen) {
          RaiseUnexpected(stNumber);
        }
      } else if (FToken != stNumber) {
        RaiseUnexpected(stString);
      }
      if (FToken == stNumber) {
        def->Precision = NumberOr(1);
        NextToken();
      }
      Expect(stRightParen);
      break;
    case sqlLink:
    case sqlRelation:
      Expect(stLeftParen);
      if (FToken != stIdentifier && FToken != stName) RaiseUnexpected(stIdentifier);
      def->Text = WideToAnsi(FTokenText);
      NextToken();
      Expect(stRightParen);
      break;
    case sqlEnum:
      Expect(stLeftParen);
      while (FToken == stIdentifier || FToken == stName) {
        // The names are gathered into one comma-separated text: ENUM(red, green) gives red,green.
        def->Text.append(def->Text.empty() ? "" : ",").append(WideToAnsi(FTokenText));
        NextToken();
        if (FToken == stComma) NextToken();
      }
      Expect(stRightParen);
      break;
    default:
      break;
  }
  if (type == sqlAutoInc) {
    // For this type Nullable records whether UNIQUE follows: 1 with it, 0 without. NOT NULL is
    // looked for only after the other types, which keep the definition's initial value when it is
    // absent.
    def->Nullable = 0;
    if (FToken == stUnique) {
      def->Nullable = 1;
      NextToken();
    }
  } else if (FToken == stNot) {
    NextToken();
    Expect(stNull);
    def->Nullable = 0;
  }
  return def;
}
