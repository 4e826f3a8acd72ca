/*
 * Checks the order and the texts of the entries that the member iterator hands out. Each test
 * fills the class registry or the program variables, walks an iterator over them and compares the
 * collected names, signatures and descriptions. The registry is shared by the whole process, so
 * the fixture resets it around each test.
 */
#include "language/values/MemberIterator.h"

#include <gtest/gtest.h>

#include "language/code/BuiltinNames.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbEasyUnit.h"
#include "language/values/KdbVars.h"
#include "foundation/KdbSorter.h"
#include "foundation/KdbStack.h"
#include "language/values/tests/support/TestClasses.h"
#include "platform/classlib/CodePages.h"

namespace {

class MemberIteratorTest : public ::testing::Test {
protected:
  // Resetting before as well as after keeps classes left by other tests out of the full walk.
  void SetUp() override { ResetEasyObjectClasses(); }
  void TearDown() override { ResetEasyObjectClasses(); }

  // A class of three members: Count() with no parameters, Add(var X:
  // Integer): Real and Clear, which has a description.
  uint16_t RegisterThreeMembers(const char* Name) {
    TMemberAttributes count = TestMember("Count", "Anzahl");
    TMemberAttributes add = TestMember("Add", "Plus", false, KdbVtReal);
    // The parameter is appended behind the result slot, so it becomes Signature[1].
    add.Signature.push_back({"X", KdbVtInteger, EasyParamByReference, 0});
    TMemberAttributes clear = TestMember("Clear", "Leeren");
    clear.Description = "Empties it";
    return RegisterEasyClass(std::make_unique<TTestEasyClass>(Name, "", TMemberAttributesList{count, add, clear}));
  }

  // Declaration order matters: the sorter is built on the stack, and the variables on both.
  TKdbStack FStack;
  TKdbSorter FSorter{FStack};
  TKdbVariables FVariables{FStack, FSorter};
};

TEST_F(MemberIteratorTest, ClassMembersShowAliasThenName) {
  const uint16_t id = RegisterThreeMembers("Counter");
  TKdbMemberIterator it(&FVariables, id);
  std::vector<std::string> names, signatures, descriptions;
  while (it.NextMember()) {
    names.push_back(it.Name());
    signatures.push_back(it.Signature());
    descriptions.push_back(it.Description());
  }
  // Three members give six entries, so even indexes hold aliases and odd indexes hold names.
  EXPECT_EQ(names, (std::vector<std::string>{"Anzahl", "Count", "Plus", "Add", "Leeren", "Clear"}));
  EXPECT_EQ(signatures[1], "Count()");
  EXPECT_EQ(signatures[3], "Add(var X: Integer): Real");
  EXPECT_EQ(descriptions[0], "No description available");
  EXPECT_EQ(descriptions[5], "Empties it");
}

// An empty alias is not skipped. The entry still counts, and its signature is just the brackets.
TEST_F(MemberIteratorTest, AMemberWithoutAliasShowsAnEmptyNameFirst) {
  const uint16_t id = RegisterEasyClass(
      std::make_unique<TTestEasyClass>("Plain", "", TMemberAttributesList{TestMember("Count", "")}));
  TKdbMemberIterator it(&FVariables, id);
  std::vector<std::string> names, signatures;
  while (it.NextMember()) {
    names.push_back(it.Name());
    signatures.push_back(it.Signature());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "Count"}));
  EXPECT_EQ(signatures, (std::vector<std::string>{"()", "Count()"}));
}

TEST_F(MemberIteratorTest, TheObjectClassHasNoEntries) {
  TKdbMemberIterator it(&FVariables, EasyObjectClassId);
  EXPECT_FALSE(it.NextMember());
}

// The fixture's variables hold no procedures here, so the first entry is already a built-in. The
// class without the leading colon must not add anything to the rest.
TEST_F(MemberIteratorTest, EverythingStartsWithTheBuiltinsThenFunctionClasses) {
  RegisterThreeMembers(":Tools");
  RegisterThreeMembers("NotGlobal");
  TKdbMemberIterator it(&FVariables, 0);
  for (int32_t k = 1; k <= GetBuiltinCount(); ++k) {
    // The assertion stops at the first mismatch, and k tells which built-in it was.
    ASSERT_TRUE(it.NextMember()) << k;
    ASSERT_EQ(it.Name(), GetBuiltinName(k));
    ASSERT_EQ(it.Signature(), GetBuiltinSignature(k));
  }
  std::vector<std::string> rest;
  while (it.NextMember()) rest.push_back(it.Name());
  EXPECT_EQ(rest, (std::vector<std::string>{"Anzahl", "Count", "Plus", "Add", "Leeren", "Clear"}));
}

TEST_F(MemberIteratorTest, ProceduresComeFirstWithTheirSignatures) {
  TKdbVariables& variables = FVariables;
  int32_t error = 0;
  TKdbEasyProc* bare = variables.AddProcedure("Bare", error);
  ASSERT_TRUE(bare);
  TKdbEasyProc* sum = variables.AddProcedure("Sum", error);
  ASSERT_TRUE(sum);
  // The fifth argument carries the flags: 1 makes A a var parameter, 0 leaves B passed by value.
  AddLocalVarDef(sum->LocalDefs(), "A", {}, {}, 1, 1, KdbVtInteger);
  AddLocalVarDef(sum->LocalDefs(), "B", {}, {}, 0, 1, KdbVtString);
  // The signature lists only as many local definitions as this count allows, so both need to be
  // included.
  sum->SetParamCount(2);
  sum->SetResultType(KdbVtReal);
  TKdbMemberIterator it(&FVariables, 0);
  ASSERT_TRUE(it.NextMember());
  EXPECT_EQ(it.Name(), "Bare");
  EXPECT_EQ(AnsiToWide(it.Signature()), u"*Weder Parameter noch R\u00FCckgabewert*");
  EXPECT_EQ(it.Description(), "Benutzerdefinierte Funktion");
  ASSERT_TRUE(it.NextMember());
  EXPECT_EQ(it.Signature(), "(var A: Integer; B: String): Real");
  // The third call finds no third procedure and moves on to the built-ins within the same call.
  ASSERT_TRUE(it.NextMember());
  EXPECT_EQ(it.Name(), GetBuiltinName(1));
}

}  // namespace
