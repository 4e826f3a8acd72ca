// The core coder and the core solver of one session together: the coder
// compiles with the solver's checking passes, the solver runs what the
// coder wrote and reports its errors through the coder's printer.
#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/MemberAttributes.h"
#include "engine/KdbLocalSession.h"
#include "language/solver/ExternalCalls.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/core/KdbLanguageCore.h"
#include "language/coder/tests/support/CoreCoderFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

// A session over a folder database with the language core that the
// start-up registers.  Its tables have no keys (index definitions are not
// compiled by the core coder yet).
class CoreLanguageTest : public CoreCoderTest {
protected:
  void RegisterLanguage() override { RegisterKdbLanguageCore(); }
  void SetUp() override {
    CoreCoderTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddKundeAndBeginModule());
    FSolver = dynamic_cast<TKdbCoreSolver*>(FSession->Services().Solver());
    ASSERT_NE(FSolver, nullptr);
    FSolver->RunFlag = true;
  }
  void TearDown() override {
    CoreCoderTest::TearDown();
    ResetKdbLanguageCore();
  }

  int32_t IntVariable(const std::string& Name, int64_t Value) {
    const int32_t number = Vars().DeclareVariable(Name, false, KdbVtInteger);
    EXPECT_GT(number, 0);
    TKdbVariant value;
    KdbVarSetInt(value, false, Value);
    Vars().SetVariable(number, value);
    return number;
  }
  TKdbVariant ValueOf(int32_t Number) {
    TKdbVariant value;
    Vars().GetVariable(Number)->GetValue(value);
    return value;
  }
  TKdbCode Compile(const std::string& Text) {
    TKdbByteSet set{};
    TKdbCode code;
    EXPECT_EQ(Coder().CompileCondition(0, 1, Utf8ToWide(Text), set, code), 0)
        << Text << ": " << FSession->Services().GetErrorMessage();
    return code;
  }
  static std::string Var(int32_t Number) {
    return ToHex(std::string{char(0xFF), char(Number & 0xFF), char(Number >> 8)});
  }

  TKdbCoreSolver* FSolver = nullptr;
};

TEST_F(CoreLanguageTest, TheSessionGetsTheCoreCoderJoinedToTheCoreSolver) {
  TKdbServices& services = FSession->Services();
  auto* coder = dynamic_cast<TKdbCoreCoder*>(services.Coder());
  ASSERT_NE(coder, nullptr);
  EXPECT_EQ(coder->CompileTimeServices(), static_cast<IKdbCompileTimeServices*>(FSolver));

  // CompileCondition: 0 with the code and the tables it reads; a text that
  // does not compile gives the negated message, reported with its place.
  TKdbByteSet set{};
  TKdbCode code;
  EXPECT_EQ(coder->CompileCondition(0, 1, u"Menge > 2", set, code), 0);
  EXPECT_EQ(ToHex(code), "B9 01 03 00 85 44 02");
  EXPECT_TRUE(ByteSetContains(set, 1));
  EXPECT_FALSE(ByteSetContains(set, 2));
  EXPECT_EQ(coder->CompileCondition(0, 1, u"Menge > Foo", set, code), -KdbErrorUnknownName);
  EXPECT_EQ(services.GetErrorMessage(), "Unbekannter Bezeichner \"Foo\"");
  EXPECT_EQ(services.ErrorSource(), "Menge > Foo");
  EXPECT_EQ(services.ErrorPos(), 9);

  // SameCondition: texts that compile to the same code for the table.
  EXPECT_TRUE(coder->SameCondition(1, u"Menge#1", u"Kunde.Menge >< 1"));
  EXPECT_TRUE(coder->SameCondition(1, u"1 = 1, 2 = 2", u"1 = 1 & 2 = 2"));
  EXPECT_FALSE(coder->SameCondition(1, u"Menge = 1", u"Menge = 2"));
  // Texts that do not compile are never the same condition.
  EXPECT_FALSE(coder->SameCondition(1, u"Foo", u"Bar"));
  EXPECT_FALSE(coder->SameCondition(1, u"Foo", u"Foo"));
}

TEST_F(CoreLanguageTest, CompilingStoresNothing) {
  const int32_t s = IntVariable("s", 0);
  const int32_t k = IntVariable("k", 7);
  EXPECT_EQ(CompileHex("NLoop(k, -1, s := s + 1)").substr(0, 5), "D7 FA");
  int32_t error = 0;
  TKdbByteSet set{};
  const int32_t t = Coder().DeclareVariable(1, u"t = (s := 5)", error, set);
  EXPECT_EQ(error, 0);
  ASSERT_GT(t, 0);
  EXPECT_EQ(Vars().GetVariableType(t), KdbVtInteger);
  for (int32_t number : {s, k}) {
    const TKdbVariant value = ValueOf(number);
    EXPECT_EQ(value.VType, KdbVtInteger);
    EXPECT_EQ(value.VInteger, number == s ? 0 : 7);
  }
}

TEST_F(CoreLanguageTest, NLoopCompiledByTheCoderRunsInTheSolver) {
  const int32_t k = IntVariable("k", 9);
  const int32_t s = IntVariable("s", 0);
  const int32_t c = IntVariable("c", 0);
  const TKdbCode code = Compile("NLoop(k, 2, s := s + k, c := c + 1)");
  // 215, 250, the length of the loop code, the loop code, a zero byte.
  EXPECT_EQ(ToHex(code), "D7 FA 1D " + Var(k) + " 2C 44 02 2C " + Var(s) + " FD " + Var(s) + " 2B " + Var(k) +
                             " 2C " + Var(c) + " FD " + Var(c) + " 2B 44 01 00");
  EXPECT_EQ(ValueOf(k).VInteger, 9);
  EXPECT_EQ(ValueOf(c).VInteger, 0);
  uint16_t level = 0;
  TKdbVariant result;
  ASSERT_EQ(FSolver->EvaluateCode(level, code, result), 0);
  EXPECT_EQ(result.VType, KdbVtInteger);
  EXPECT_EQ(result.VInteger, 2);
  EXPECT_EQ(ValueOf(c).VInteger, 3);  // three rounds
  EXPECT_EQ(ValueOf(s).VInteger, 3);  // k = 0, 1, 2
  EXPECT_EQ(ValueOf(k).VInteger, 2);

  const TKdbCode none = Compile("NLoop(k, -1, c := c + 1)");
  ASSERT_EQ(FSolver->EvaluateCode(level, none, result), 0);
  EXPECT_EQ(result.VInteger, -1);
  EXPECT_EQ(ValueOf(c).VInteger, 3);
}

TEST_F(CoreLanguageTest, TheTypeOfAnAggregatesArgumentComesFromACheckingPass) {
  struct Case {
    const char* Text;
    int32_t Error;
    uint16_t Type;
  };
  const Case cases[] = {
      {"Sum(Menge * 2)", 0, KdbVtInteger},
      {"Sum(Menge / 2)", 0, KdbVtReal},
      {"Avg(Menge + 1)", 0, KdbVtReal},
      {"Max(Name + 'x')", KdbErrorAggregateNotNumeric, 0},
      {"Count(Name + 'x')", 0, KdbVtInteger},
      {"Sum(-Name)", KdbErrorOperatorMismatch, 0},
  };
  for (const Case& c : cases) {
    TKdbByteSet set{};
    TKdbCode code;
    const TKdbResult result = Coder().CompileCondition(0, 1, Utf8ToWide(c.Text), set, code);
    EXPECT_EQ(result, -c.Error) << c.Text;
    if (result != 0) continue;
    ASSERT_EQ(code.size(), 3u) << c.Text;
    EXPECT_EQ(Vars().GetVariableType(uint8_t(code[1]) | (uint8_t(code[2]) << 8)), c.Type) << c.Text;
    EXPECT_TRUE(ByteSetContains(set, 1)) << c.Text;
  }
}

TEST_F(CoreLanguageTest, ACompileTimeFailureIsReportedWithTheSourceText) {
  TKdbServices& services = FSession->Services();
  EXPECT_EQ(CompileHex("1 + NLoop(2, 3)"), "E-" + std::to_string(KdbErrorVariableExpected));
  EXPECT_EQ(services.GetErrorMessage(), "Variable erwartet");
  EXPECT_EQ(services.ErrorSource(), "1 + NLoop(2, 3)");
  EXPECT_EQ(services.ErrorPos(), 10);

  int32_t error = 0;
  TKdbByteSet set{};
  EXPECT_EQ(Coder().DeclareVariable(1, u"u = -'a'", error, set), 0);
  EXPECT_EQ(error, KdbErrorOperatorMismatch);
  EXPECT_EQ(services.GetErrorMessage(), "Operator passt nicht zu Operand: - & String");
  EXPECT_EQ(services.ErrorSource(), "u = -'a'");
  EXPECT_EQ(services.ErrorPos(), 4);
}

TEST_F(CoreLanguageTest, ARunTimeErrorIsReportedWithThePrintedCodeAndThePlaceInIt) {
  TKdbServices& services = FSession->Services();
  const TKdbCode code = Compile("-'a' + 1");
  ASSERT_EQ(ToHex(code), "2D 41 01 00 61 00 2B 44 01");
  uint16_t level = 0;
  TKdbVariant result;
  EXPECT_EQ(FSolver->EvaluateCode(level, code, result), KdbErrorOperatorMismatch);
  EXPECT_EQ(services.GetErrorMessage(), "Operator passt nicht zu Operand: - & String");
  // The code as text; the failure is found where the "+" begins.
  EXPECT_EQ(services.ErrorSource(), " - 'a' + 1");
  EXPECT_EQ(services.ErrorPos(), 6);
}

// A stored code of 100,000 nested lists is printed for an error report
// with the solver's real stack probe.
TEST_F(CoreLanguageTest, ADeeplyNestedCodePrintsWithoutRunningOutOfStack) {
  const std::string code = NestedLists(100000);
  Coder().ReportCodeError(KdbErrorExpressionTooLong, "", 0, int32_t(code.size()), code, 0);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorExpressionTooLong);
  EXPECT_LE(FSession->Services().ErrorSource().size(), 255u);
  std::string text;
  int32_t mapped = 0;
  Coder().CodeToText(0, code, text, mapped, int32_t(code.size()) + 1);
  EXPECT_LE(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 3), "[[[");
}

// A path through a Relation column starts at the relation's link table,
// with its column that leads back, and goes on in the table at the far end.
TEST_F(CoreLanguageTest, FieldPathsPassThroughARelationColumn) {
  auto create = [&](const std::string& Name, const TKdbFieldSpecList& Fields) {
    return FSession->CreateTable(Name, "", nullptr, true, nullptr, nullptr, nullptr, Fields, 0, 5, u"", temNone);
  };
  const TKdbFieldSpecList simple = {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Ort", ctString, 20)};
  ASSERT_EQ(create("Kunden", simple), 0) << FSession->Services().GetErrorMessage();
  TKdbFieldSpecList articles = simple;
  articles.push_back(MakeFieldSpec(0, "Kaeufer", ctRelation, 0, 0, "Kunden"));
  ASSERT_EQ(create("Artikel", articles), 0) << FSession->Services().GetErrorMessage();
  const int32_t kunden = FSession->OpenTable("Kunden", u"", KdbOpenEverything, true, false, false);
  const int32_t artikel = FSession->OpenTable("Artikel", u"", KdbOpenEverything, true, false, false);
  // Opening Artikel opened its relation table.
  const int32_t rel = FSession->FindRelationNo("Kaeufer");
  ASSERT_GT(kunden, 0);
  ASSERT_GT(artikel, 0);
  ASSERT_GT(rel, 0);
  TKdbByteSet set{};
  TKdbCode code;
  ASSERT_EQ(Coder().CompileCondition(0, int16_t(artikel), u"Kaeufer.Ort", set, code), 0)
      << FSession->Services().GetErrorMessage();
  // 254, one step: the link table and its column 1 (the owner), then Ort of
  // Kunden.
  EXPECT_EQ(ToHex(code), "FE 01 " + ToHex(std::string{char(rel), 1, 0}) + " " +
                             ToHex(std::string{char(kunden), 2, 0}));
  EXPECT_TRUE(ByteSetContains(set, artikel));
  // A step through a column that is no link is a syntax error.
  EXPECT_EQ(Coder().CompileCondition(0, int16_t(artikel), u"Kaeufer.Id.Ort", set, code), -KdbErrorSyntax);
}

TEST_F(CoreLanguageTest, DeclaredExternalProceduresAreFoundAndPrinted) {
  auto* calls = dynamic_cast<TExternalCalls*>(&FSession->Services().ExternalCalls());
  ASSERT_NE(calls, nullptr);
  TMemberAttributes attributes;
  attributes.Name = "Piep";
  ASSERT_EQ(calls->AddFunction("sound.so", attributes, {tntNone}), 1);
  EXPECT_EQ(CompileHex("Piep"), "E7 01 00");
  std::string text;
  int32_t mapped = 0;
  Coder().CodeToText(0, std::string("\xE7\x01\x00", 3), text, mapped, 100);
  EXPECT_EQ(text, "Piep");
  Coder().CodeToText(0, std::string("\xE7\x02\x00", 3), text, mapped, 100);
  EXPECT_EQ(text, "<unknown external call>");
}

TEST_F(CoreLanguageTest, TheTokenParsersChoiceOffsetsLeadToTheAlternatives) {
  // Choice(2, 10, 20, 30): four entries; with a the first item byte,
  // alternative k starts at a + offset[k] - 1 (the byte after its comma),
  // and a + offset[4] is the end of the last item (no zero byte).
  ASSERT_EQ(Coder().BeginScan(1, 1, u"Choice(2, 10, 20, 30)"), 0);
  ASSERT_EQ(Coder().ParseCondition(), 0);
  EXPECT_EQ(ToHex(Coder().Code), "D5 04 00 04 00 07 00 0A 00 0B 00 44 02 2C 44 0A 2C 44 14 2C 44 1E");
}

}  // namespace
