// Expression trees over real tables: grammar, types, refusals, literal
// conversions, parameters, table names, texts that parse back, and chains
// and nestings of any size.
#include "sql/KdbSqlExpressions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NumberText.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlTreeFixture.h"
#include "language/values/EasyClasses.h"
#include "language/values/tests/support/TestClasses.h"
#include "storage/KdbDataFileFormat.h"

namespace {

class SqlExpressionTest : public SqlTreeTest {};

// A node's class once found to be no T answers null at once; nodes of T,
// of classes below it and of classes with T as a second base still give
// the pointer the cast gives, before and after.
TEST(SyntaxNodeAsTest, GivesWhatTheCastGives) {
  struct TWanted : TObject {};
  struct TBelow : TWanted {};
  struct TOther : TObject {};
  struct TMixin {
    virtual ~TMixin() = default;
    int Padding = 0;
  };
  struct TTwoBases : TMixin, TWanted {};
  TWanted wanted;
  TBelow below;
  TOther other;
  TTwoBases two;
  TObject* const nodes[] = {&other, &wanted, &below, &two, nullptr};
  for (int round = 0; round < 2; ++round)
    for (TObject* node : nodes) EXPECT_EQ(SyntaxNodeAs<TWanted>(node), node ? dynamic_cast<TWanted*>(node) : nullptr);
  EXPECT_EQ(SyntaxNodeAs<TWanted>(static_cast<TObject*>(&two)), static_cast<TWanted*>(&two));
  EXPECT_EQ(SyntaxNodeAs<TOther>(&wanted), nullptr);
  EXPECT_EQ(SyntaxNodeAs<TOther>(&other), &other);
  // A T whose TObject is not its first base lies before its TObject; the
  // kept offset must give it again.
  struct TObjectSecond : TMixin, TObject {};
  TObjectSecond second[2];
  for (TObjectSecond& node : second)
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(SyntaxNodeAs<TObjectSecond>(static_cast<TObject*>(&node)), &node);
  EXPECT_EQ(SyntaxNodeAs<TObjectSecond>(static_cast<TObject*>(&wanted)), nullptr);
}

// Nodes freed go to their class's list and come back from it, no more than
// kSqlNodesKept of them; blocks of another size pass by; nodes made in one
// thread may be freed in another, and every thread frees its list at its
// end (the leak check of the sanitizer build sees to that).
TEST(SqlNodePoolTest, NodesComeBackFromTheirListUpToItsBound) {
  using TPool = TSqlNodePool<TKdbTerm>;
  std::vector<std::unique_ptr<TKdbTerm>> terms;
  for (size_t i = 0; i < kSqlNodesKept + 10; ++i) terms.push_back(std::make_unique<TKdbTerm>());
  const size_t keptBefore = TPool::KeptBlocks();
  terms.clear();
  EXPECT_EQ(TPool::KeptBlocks(), kSqlNodesKept);
  EXPECT_GE(kSqlNodesKept - keptBefore, size_t(10));
  // The last block kept comes back first, whole and freshly made.
  TKdbTerm* last = nullptr;
  {
    auto term = std::make_unique<TKdbTerm>();
    last = term.get();
    term->ColumnType = 3;
    term->Operator = 2;
    KdbVarSetString(term->Value, u"ein Text, der nicht kurz ist", false);
  }
  auto again = std::make_unique<TKdbTerm>();
  EXPECT_EQ(again.get(), last);
  EXPECT_EQ(again->ColumnType, SqlTypeUndetermined);
  EXPECT_EQ(again->Operator, 0);
  EXPECT_EQ(again->Value.VType, KdbVtEmpty);
  EXPECT_TRUE(again->Value.Text.empty());
  EXPECT_EQ(TPool::KeptBlocks(), kSqlNodesKept - 1);
  // Another size is the heap's.
  void* other = TPool::Take(sizeof(TKdbTerm) + 8);
  TPool::Give(other, sizeof(TKdbTerm) + 8);
  EXPECT_EQ(TPool::KeptBlocks(), kSqlNodesKept - 1);
  TPool::Give(nullptr, sizeof(TKdbTerm));
  EXPECT_EQ(TPool::KeptBlocks(), kSqlNodesKept - 1);
  // Made here, freed in another thread that keeps them and ends.
  std::vector<std::unique_ptr<TKdbExpression>> expressions;
  for (int i = 0; i < 20; ++i) {
    TSqlParser parser;
    parser.Text = u"a + b * 2 - 'x'";
    parser.Start(nullptr);
    expressions.push_back(parser.ParseExpression());
  }
  size_t keptThere = 0;
  std::thread([&] {
    expressions.clear();
    keptThere = TSqlNodePool<TKdbExpression>::KeptBlocks() + TSqlNodePool<TKdbTerm>::KeptBlocks() +
                TSqlNodePool<TKdbSimpleFactor>::KeptBlocks();
  }).join();
  EXPECT_EQ(keptThere, size_t(20 * (3 + 4 + 4)));
}

TEST_F(SqlExpressionTest, ChainsCombineFromTheLeft) {
  MakeWerte();
  struct Case {
    std::u16string Text;
    std::string Value;
  } cases[] = {
      {u"10 - 4 - 3", "I 3"},       {u"8 / 4 * 2", "R 4"},       {u"17 DIV 5 MOD 2", "I 1"},
      {u"2 + 3 * 4", "I 14"},       {u"(2 + 3) * 4", "I 20"},    {u"- 5 + 2", "I -3"},
      {u"-'abc'", "S abc"},         {u"I + 1", "I 8"},           {u"Werte.I * 2", "I 14"},
      {u"'a' || 'b' | 'c'", "S abc"}, {u"I |-1", "I 6"},
      // A failed sum reports its own error, not one recorded nowhere.
      {u"D + 99999999", "E43 "},      {u"H + 9223372036854775807", "E43 "},
      {u"I / 0", "E178 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.Text), c.Value) << WideToAnsi(c.Text);
}

TEST_F(SqlExpressionTest, TypesAndRefusalsOfResolve) {
  MakeWerte();
  struct Case {
    std::u16string Text;
    std::string Type;  // type name, or "E<code> <text>"
  } cases[] = {
      {u"2 * 3", "HugeInt"},
      {u"2 * 3.0", "Float"},
      {u"6 / 3", "Float"},
      {u"7 DIV 2", "HugeInt"},
      {u"D + 1", "Date"},
      {u"D + 1.5", "TimeStamp"},
      {u"D - D", "LongInt"},
      {u"TS - D", "Float"},
      {u"TS + 1", "TimeStamp"},
      {u"T - T", "Float"},
      {u"S + S", "string"},
      {u"S + 'x'", "WideString"},
      {u"'a' + 'b'", "WideString"},
      {u"NULL + 1", "E44 NULL->HugeInt"},
      {u"1 + NULL", "E44 HugeInt->NULL"},
      {u"'a' + 1", "E44 HugeInt->WideString"},
      {u"'a' - 'b'", "E42 - & WideString"},
      {u"S - 1", "E42 - & string"},
      {u"B + 1", "E44 Boolean->HugeInt"},
      {u"Nichts + 1", "E50 Nichts"},
      {u"DATE '2001-02-03'", "Date"},
      {u"TIME '10:30'", "Time"},
      {u"TIMESTAMP '3.2.2001_10:30'", "TimeStamp"},
      {u"12.5.2009", "Date"},
      {u"12.5.2009_10:30", "TimeStamp"},
      {u"1E5", "Float"},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeOf(c.Text), c.Type) << WideToAnsi(c.Text);
}

TEST_F(SqlExpressionTest, NullColumnGivesNullSum) {
  MakeKunde();
  ASSERT_EQ(FSession->GetAccessor(1)->Next(), 0);  // Schulz, no bonus
  EXPECT_EQ(Value(u"Bonus + 1"), "null");
  EXPECT_EQ(Value(u"-Bonus"), "null");
}

TEST_F(SqlExpressionTest, LiteralsConvertForTheirColumn) {
  MakeWerte();
  struct Case {
    std::u16string Condition;
    std::string Literal;  // the literal's value, or "E<code> <text>"
  } cases[] = {
      {u"B = 'Ja'", "I 1"},
      {u"B = 'true'", "I 1"},
      {u"B = 'Nein'", "I 0"},
      {u"B = 'False'", "I 0"},
      {u"B = 'yes'", "E44 \"yes\"->Boolean"},
      {u"D = '31.4.2009'", "E137 31.4.2009"},
      {u"D = '1.4.2009'", "D 733864"},
      {u"T = '25:70'", "E140 25:70"},
      {u"TS = '1.4.2009_99:00'", "E158 1.4.2009_99:00"},
      {u"I = '12x'", "E46 12x"},
      {u"F = '1,5'", "E46 1,5"},
      {u"E = 'Erledigt'", "I 2"},
      {u"'Offen' = E", "I 1"},
      {u"E = 'Weg'", "E50 Weg"},
      {u"G = '{ab-cd}'", "S {AB-CD}"},
  };
  for (const Case& c : cases) EXPECT_EQ(LiteralOf(c.Condition), c.Literal) << WideToAnsi(c.Condition);
  // The locale fallback reads the decimal comma.
  EXPECT_EQ(Truth(u"F = '2,5'", sqlLocaleFallback), "true");
  EXPECT_EQ(Truth(u"D = 1.4.2009", 0), "true");
}

TEST_F(SqlExpressionTest, ParametersTakeTheColumnsDefinition) {
  MakeWerte();
  TKdbSqlVariableList variables;
  auto condition = ParseCondition(u"I = :Menge");
  auto* factor = dynamic_cast<TKdbSimpleFactor*>(condition->Term->Factor->Right->LoneFactor());
  ASSERT_TRUE(factor);
  factor->SetVariableList(&variables);
  condition->Resolve(&FSession->Context(), 0);
  TKdbSqlVariable* menge = variables.Find("MENGE");
  ASSERT_TRUE(menge);
  ASSERT_TRUE(menge->ColumnDef);
  EXPECT_EQ(menge->ColumnDef->Name(), "I");
  EXPECT_EQ(factor->ColumnType, ctLongInt);
  EXPECT_EQ(Failure([&] { condition->IsTrue(); }), "E161 :I");
  KdbVarSetInt(menge->Value, false, 7);
  EXPECT_TRUE(condition->IsTrue());
  // Without a variable list a parameter is unknown.
  EXPECT_EQ(TypeOf(u":Menge"), "E50 Menge");
}

TEST_F(SqlExpressionTest, TableNamesOfAnExpression) {
  EXPECT_EQ(Parse(u"T1.a + T2.b * T1.c")->GetTableNames(), "T1,T2");
  EXPECT_EQ(Parse(u"t2.a + (T1.b) + T2.c")->GetTableNames(), "T1,t2");
  EXPECT_EQ(Parse(u"a + b")->GetTableNames(), "");
  EXPECT_EQ(Parse(u"\"C:\\daten\\Kunde.dat\".Ort")->GetTableNames(), "Kunde");
}

TEST_F(SqlExpressionTest, StructuralEqualityComparesWholeChains) {
  struct Case {
    std::u16string A, B;
    bool Same;
  } cases[] = {
      {u"y", u"y + z", false},     {u"y + z", u"y", false},    {u"a * b", u"a", false},
      {u"a", u"a * b", false},     {u"a + b", u"A + B", true}, {u"a + b", u"a - b", false},
      {u"-a", u"a", false},        {u"(a + 1)", u"(a + 1)", true}, {u"(a)", u"(a + 1)", false},
      {u"'x'", u"x", false},       {u":p", u":P", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parse(c.A)->IsSame(*Parse(c.B)), c.Same) << WideToAnsi(c.A) << " / " << WideToAnsi(c.B);
}

TEST_F(SqlExpressionTest, GrammarErrors) {
  struct Case {
    std::u16string Text;
    std::string Error;
  } cases[] = {
      {u"DATE + 1", "56 <string>"},
      {u"1 +", "56 <identifier>"},
      {u"(1 + 2", "56 )"},
      {u"1 2", "56 <end of statement>"},
      {u"1.2.3.4", "41 1.2.3.4"},
      {u"12x", "56 <end of statement>"},
      {u"UPPER(a)", ""},
      {u"CASE WHEN a = 1 THEN 2 END", ""},
      {u"Year(D)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.Text), c.Error) << WideToAnsi(c.Text);
  // A language class with Reset and Calculate is a user aggregate.
  EXPECT_EQ(ParseError(u"1 + Summe"), "");
  RegisterEasyClass(std::make_unique<TTestEasyClass>(
      "Summe", "", TMemberAttributesList{TestMember("Reset"), TestMember("Calculate", "", false, KdbVtReal)}));
  // Its Calculate takes no arguments: the call has none, and Resolve refuses
  // it.
  EXPECT_EQ(ParseError(u"1 + Summe(a)"), "56 <end of statement>");
  EXPECT_EQ(ParseError(u"1 + Summe"), "");
  EXPECT_EQ(TypeOf(u"1 + Summe"), "E187 Summe");
  UnregisterEasyClass("Summe");
}

// Counts the nodes of each kind it is shown.
class TNodeCounter : public TKdbSyntaxNodeVisitor {
public:
  bool Visit(TObject* Node) override {
    if (dynamic_cast<TKdbSimpleFactor*>(Node)) ++Factors;
    if (dynamic_cast<TKdbBooleanFactor*>(Node)) ++Predicates;
    if (dynamic_cast<TKdbSqlValueSet*>(Node)) ++Sets;
    return true;
  }
  int Factors = 0, Predicates = 0, Sets = 0;
};

TEST_F(SqlExpressionTest, VisitorsSeeEveryNodeAndCommandErrorsCarryTheirText) {
  TNodeCounter counter;
  ParseCondition(u"a + (b * c) = 1 OR NOT (d IN (1, 2 - e) AND f BETWEEN 1 AND 2)")->Accept(counter);
  EXPECT_EQ(counter.Factors, 12);
  EXPECT_EQ(counter.Predicates, 4);
  EXPECT_EQ(counter.Sets, 1);
  try {
    RaiseSqlCommandError(KdbErrorTypeMismatch, "Date->Blob");
    FAIL();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.ErrorCode, KdbErrorTypeMismatch);
    EXPECT_EQ(WideToAnsi(e.Description), "Date->Blob");
  }
  TKdbSqlCheckConstraint check("Positiv");
  check.SetCondition(ParseCondition(u"Menge > 0"));
  EXPECT_EQ(WideToAnsi(check.Condition->GetSqlText()), "Menge > 0");
}

TEST_F(SqlExpressionTest, DataTypes) {
  struct Case {
    std::u16string Text;
    std::string Definition;  // type length precision nullable text, or the error
  } cases[] = {
      {u"INTEGER NOT NULL", "1 0 0 0 "},
      {u"VARCHAR(20)", "6 20 0 1 "},
      {u"DECIMAL PRECISION (2)", "4 0 2 1 "},
      {u"FLOAT", "4 0 4 1 "},
      {u"TIME(7)", "7 0 3 1 "},
      {u"TIME(2)", "7 0 2 1 "},
      {u"AUTOINC('Nr', 5) UNIQUE", "11 0 5 1 Nr"},
      {u"AUTOINC", "11 0 1 0 "},
      {u"LINK(Kunde)", "18 0 0 1 Kunde"},
      {u"ENUM(offen, [in Arbeit] fertig)", "20 0 0 1 offen,in Arbeit,fertig"},
      {u"TEXT", "E56 <data type>"},
      {u"'x'", "E56 <identifier>"},
      {u"CHAR", "E56 ("},
      {u"AUTOINC(,)", "E56 <string>"},
      {u"AUTOINC('x' y)", "E56 <number>"},
  };
  for (const Case& c : cases) {
    TSqlParser parser;
    parser.Text = c.Text;
    std::string got;
    try {
      parser.Start(nullptr);
      auto def = parser.ParseDataType();
      parser.ExpectEnd();
      auto copy = TKdbSqlColumnDefinition::CreateCopy(*def);
      got = std::to_string(copy->SqlType) + " " + std::to_string(copy->Length) + " " +
            std::to_string(copy->Precision) + " " + std::to_string(copy->Nullable) + " " + copy->Text;
    } catch (const ESqlParser& e) {
      got = "E" + std::to_string(e.ErrorCode) + " " + e.Argument;
    }
    EXPECT_EQ(got, c.Definition) << WideToAnsi(c.Text);
  }
}

TEST_F(SqlExpressionTest, LongChainsCostNoStackAndNestingIsBounded) {
  MakeWerte();
  std::u16string sum = u"0";
  for (int i = 0; i < 100000; ++i) sum += u" + 1";
  auto expression = Parse(sum);
  expression->Resolve(&FSession->Context(), 0);
  TKdbVariant value;
  expression->EvaluateValue(value);
  EXPECT_EQ(value.VInteger, 100000);
  auto copy = expression->Clone();
  EXPECT_TRUE(copy->IsSame(*expression));
  EXPECT_EQ(copy->GetSqlText().size(), sum.size());
  std::u16string product = u"1";
  for (int i = 0; i < 100000; ++i) product += u" * 1";
  EXPECT_EQ(Value(product), "I 1");

  auto nested = [](int Depth) {
    return std::u16string(size_t(Depth), u'(') + u"1" + std::u16string(size_t(Depth), u')');
  };
  EXPECT_EQ(Value(nested(SqlMaxNesting)), "I 1");
  EXPECT_EQ(ParseError(nested(SqlMaxNesting + 1)), "60 ");
  EXPECT_EQ(ParseError(nested(100000)), "60 ");
}

}  // namespace

namespace {

// Plain decimals, the short ones converted without the general routine,
// give the same doubles, bit for bit, as the general routine; texts that
// are no plain decimal still go to it and to its message.
TEST(SqlTextToValueTest, DecimalsGiveTheGeneralConversionsValue) {
  std::vector<std::u16string> texts = {u"0",      u"0.0",   u".5",    u"5.",   u"735.47", u"27174.17",
                                       u"0.1",    u"0.3",   u"1e5",   u"2.5E+3", u"999999999999999",
                                       u"9007199254740993", u"123456789012345.6", u"0.0000000000000000000001",
                                       u"00000000000000001.5"};
  uint64_t state = 20240611;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (int32_t i = 0; i < 4000; ++i) {
    std::u16string text;
    const size_t length = 1 + next() % 17;
    const size_t point = next() % (length + 2);
    for (size_t d = 0; d < length; ++d) {
      if (d == point) text += u'.';
      text += char16_t(u'0' + next() % 10);
    }
    texts.push_back(text);
  }
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(WideToAnsi(text));
    double expected = 0;
    ASSERT_EQ(ValFloatW(text, expected), 0);
    TKdbVariant value;
    SqlTextToValue(text, ctFloat, nullptr, false, value);
    ASSERT_EQ(value.VType, KdbVtReal);
    EXPECT_EQ(std::memcmp(&value.VReal, &expected, sizeof expected), 0) << value.VReal << " " << expected;
  }
  for (const char16_t* bad : {u".", u"1.2.3", u"12a"}) {
    TKdbVariant value;
    try {
      SqlTextToValue(bad, ctFloat, nullptr, false, value);
      ADD_FAILURE() << "no error for " << WideToAnsi(bad);
    } catch (const EKdbEngine& e) {
      EXPECT_EQ(e.ErrorCode, KdbErrorNotANumber);
    }
  }
}

}  // namespace
