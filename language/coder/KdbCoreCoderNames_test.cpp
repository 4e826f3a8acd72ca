/*
 * Compiles short formula texts against two small tables and a few test classes, and compares the
 * byte code, written as hex, with the expected bytes. CompileHex answers with those bytes or with
 * "E" and the negative result, so refusals are checked the same way as successes. The fixture
 * creates the tables and begins a module before each test; a test then registers classes or sets
 * callbacks on the coder and compiles. Table, class and variable numbers end up in the code, so
 * the order of the set-up calls matters.
 */
#include <gtest/gtest.h>

#include "engine/KdbAdlModel.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/EasyClasses.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVariable.h"
#include "language/coder/tests/support/CoreCoderFixture.h"
#include "language/values/tests/support/TestClasses.h"
#include "platform/classlib/CodePages.h"

namespace {

class CoreCoderNamesTest : public CoreCoderTest {
protected:
  // The table numbers are part of the expected bytes: Kunde must become 1 and Auftrag 2, so a
  // table added in front of them would change "B9 01 .." and "B9 02 ..".
  void SetUp() override {
    CoreCoderTest::SetUp();
    ASSERT_EQ(AddTable("Kunde", {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}}), 1);
    ASSERT_EQ(AddTable("Auftrag", {{"Status", ctEnum, 0, 0x20, "offen,bezahlt"}, {"Menge", ctLongInt, 0, 0, ""}}),
              2);
    BeginTestModule();
  }
  void TearDown() override {
    // Runs after each test, whichever of the names it registered. A test that registers a class
    // under another name has to add that name here, or the class stays registered for the tests
    // that follow.
    for (const char* name : {"Punkt", ":Global", "Mittel"}) UnregisterEasyClass(name);
    CoreCoderTest::TearDown();
  }
};

TEST_F(CoreCoderNamesTest, EnumValuesFollowTheirFieldOrStandAlone) {
  // B9 02 01 00 is table 2, column 1 with the low byte first; 82 is "=". "bezahlt" is the second
  // word of "offen,bezahlt" and values count from 1, hence 44 02.
  EXPECT_EQ(CompileHex("Status = bezahlt"), "B9 02 01 00 82 44 02");
  // E0 is followed by the list's length in four bytes: 44 01 2C 44 02 makes 5.
  EXPECT_EQ(CompileHex("Status in [offen, bezahlt]"), "B9 02 01 00 8A E0 05 00 00 00 44 01 2C 44 02");
  EXPECT_EQ(CompileHex("bezahlt"), "44 02");
  // With implicit comparison on, an enum value standing alone turns into "field = value"; as an
  // operand of "+" it stays the bare number.
  Coder().SetImplicitComparisonOff(false);
  EXPECT_EQ(CompileHex("bezahlt"), "B9 02 01 00 82 44 02");
  EXPECT_EQ(CompileHex("1 + bezahlt"), "44 01 2B 44 02");
  Coder().SetImplicitComparisonOff(true);
}

TEST_F(CoreCoderNamesTest, MembersAndGlobalFunctionsOfRegisteredClasses) {
  const uint16_t punkt = RegisterEasyClass(std::make_unique<TTestEasyClass>(
      "Punkt", "", TMemberAttributesList{TestMember("X", "", true, KdbVtInteger), TestMember("Neu", "", false, 0)}));
  const uint16_t global = RegisterEasyClass(
      std::make_unique<TTestEasyClass>(":Global", "", TMemberAttributesList{TestMember("Doppelt", "", false, KdbVtInteger)}));
  ASSERT_GT(punkt, 0);
  ASSERT_GT(global, 0);
  const int32_t p = Vars().DeclareVariable("p", false, punkt);
  ASSERT_GT(p, 0);
  // A variable reference is FF and the number as a word. The high byte is written as 0, so this
  // holds for numbers below 256.
  const std::string var = ToHex(std::string{char(0xFF), char(p), 0});
  EXPECT_EQ(CompileHex("p.X + 1"), var + " 2E B6 01 00 2B 44 01");
  EXPECT_EQ(CompileHex("p.Neu(1, 2)"), var + " 2E B7 02 00 28 44 01 2C 44 02 29");
  EXPECT_EQ(CompileHex("p.Y"), "E-50");
  // Each class spans 110 codes from class id 1000 on, and its first member has offset 0. Class
  // 1003 would give 330, hex 014A, written as E8 4A 01.
  const uint16_t code = uint16_t((global - 1000) * 110);
  EXPECT_EQ(CompileHex("Doppelt(2)"), ToHex(std::string{char(0xE8), char(code & 0xFF), char(code >> 8)}) + " 28 44 02 29");
  TKdbByteSet set{};
  TKdbCode compiled;
  int32_t pos = 1;
  // Compiled for class Punkt, X is found without an object in front, so the code is the bare
  // property reference.
  EXPECT_EQ(Coder().Compile(punkt, 1, pos, u"X", set, compiled, FSession->GetOpenRelationSet()), 0);
  EXPECT_EQ(ToHex(compiled), "B6 01 00");
  EXPECT_EQ(Coder().Compile(999, 1, pos = 1, u"X", set, compiled, FSession->GetOpenRelationSet()),
            -KdbErrorInvalidObject);
}

// "@" names and ExecMacro modules have a check each, so that an "@" name
// never makes a module's names visible; every module entered is left
// again, also when its argument fails.
TEST_F(CoreCoderNamesTest, HostNamesAndExecMacroNeedTheHostsChecks) {
  EXPECT_EQ(CompileHex("@Maske"), "E-50");
  EXPECT_EQ(CompileHex("ExecMacro(Modul, 1)"), "E-20");
  int32_t entered = 0;
  int32_t ends = 0;
  Coder().HostNameCheck = [](const std::string& Name) { return Name == "Maske"; };
  Coder().ModuleNameCheck = [&](const std::string& Name) {
    ++entered;
    return Name == "Modul";
  };
  Coder().EndOfMacro = [&] { ++ends; };
  EXPECT_EQ(CompileHex("@Maske"), "48 05 4D 61 73 6B 65");
  EXPECT_EQ(CompileHex("@Modul"), "E-50");
  // The "@" name was refused by HostNameCheck alone; the module check was not asked.
  EXPECT_EQ(entered, 0);
  EXPECT_EQ(CompileHex("ExecMacro(Maske, 1)"), "E-20");
  EXPECT_EQ(CompileHex("ExecMacro(Modul, 1 + 2)"),
            "DC 28 41 05 00 4D 00 6F 00 64 00 75 00 6C 00 2C 44 01 2B 44 02 29");
  // One end for one accepted module: the refused Maske above was asked for but never entered, so
  // it gets no end.
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(CompileHex("ExecMacro(Modul, %)"), "E-45");
  EXPECT_EQ(ends, 2);
  // Two of the callbacks hold references to this test's local counters and must be gone before the
  // test returns.
  Coder().HostNameCheck = nullptr;
  Coder().ModuleNameCheck = nullptr;
  Coder().EndOfMacro = nullptr;
}

// A host's module check runs during the compile and may move the link
// model's primary table; the compile gives it back, also when it fails.
TEST_F(CoreCoderNamesTest, ACompileGivesTheLinkModelItsPrimaryTableBack) {
  TKdbAdlModel& model = FSession->LinkModel();
  model.SetPrimaryTable(1);
  Coder().ModuleNameCheck = [&](const std::string&) {
    model.SetPrimaryTable(2);
    return true;
  };
  EXPECT_EQ(CompileHex("ExecMacro(Modul, 1)").substr(0, 2), "DC");
  EXPECT_EQ(model.PrimaryTable(), 1);
  EXPECT_EQ(CompileHex("ExecMacro(Modul, %)"), "E-45");
  EXPECT_EQ(model.PrimaryTable(), 1);
  Coder().ModuleNameCheck = nullptr;
}

TEST_F(CoreCoderNamesTest, ATableWithParenthesesIsTheirCurrentTable) {
  // Menge is looked up in Auftrag while its parentheses are open, which gives B9 02 02 00 between
  // 28 and 29.
  EXPECT_EQ(CompileHex("Auftrag(Menge := 5)"), "45 02 28 B9 02 02 00 FD 44 05 29");
  // Behind the ")" the former current table is back: Name is column 2 of table 1 again.
  EXPECT_EQ(CompileHex("Auftrag(Menge := 5), Name"), "45 02 28 B9 02 02 00 FD 44 05 29 2C B9 01 02 00");
  // Auftrag has no column Name, so the name still resolves to Kunde's.
  EXPECT_EQ(CompileHex("Auftrag(Name := 5)"), "45 02 28 B9 01 02 00 FD 44 05 29");
}

TEST_F(CoreCoderNamesTest, UserAggregatesBecomeVariables) {
  const uint16_t mittel = RegisterEasyClass(std::make_unique<TTestEasyClass>(
      "Mittel", "", TMemberAttributesList{TestMember("Reset"), TestMember("Calculate", "", false, KdbVtReal)}));
  ASSERT_GT(mittel, 0);
  const std::string hexCode = CompileHex("Mittel(Id)");
  ASSERT_EQ(hexCode.substr(0, 3), "FF ") << hexCode;
  // The code starts "FF nn", so characters 3 and 4 are the low byte of the variable's number.
  const int32_t number = std::stoi(hexCode.substr(3, 2), nullptr, 16);
  auto* aggregate = dynamic_cast<TKdbUserAggregate*>(Vars().GetVariableAt(number));
  ASSERT_NE(aggregate, nullptr);
  const std::string id = ToHex(std::string{char(mittel & 0xFF), char(mittel >> 8)});
  // 236 and the class, then the argument list (Id is column 1 of table 1).
  EXPECT_EQ(ToHex(aggregate->Name()), "EC " + id + " 28 B9 01 01 00 29");
  // Reset is member 1 and starts the aggregate; Calculate is member 2 and is called with the
  // arguments for each step.
  EXPECT_EQ(ToHex(aggregate->InitialCode()), "B7 01 00");
  EXPECT_EQ(ToHex(aggregate->StepCode()), "B7 02 00 28 B9 01 01 00 29");
  EXPECT_EQ(aggregate->LanguageType(), KdbVtReal);
  EXPECT_EQ(aggregate->SelfObject(), 1);
  EXPECT_EQ(FCompileTime.AggregateClasses, std::vector<int32_t>{mittel});
  // Written again, the same aggregate: no second variable, no second object.
  EXPECT_EQ(CompileHex("Mittel(Id) + 1"), hexCode + " 2B 44 01");
  EXPECT_EQ(FCompileTime.AggregateClasses.size(), 1u);
  // A Calculate without a scalar result makes no aggregate class.
  ASSERT_GT(RegisterEasyClass(std::make_unique<TTestEasyClass>(
                "Punkt", "", TMemberAttributesList{TestMember("Reset"), TestMember("Calculate", "", false, 0)})),
            0);
  EXPECT_EQ(CompileHex("Punkt(Id)"), "E-50");
}

}  // namespace
