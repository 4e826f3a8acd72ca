// The project, its families and elements as KestrelPL programs see them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <span>

#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldGlobalTable.h"
#include "app/shell/HldScriptNames.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/EasyClasses.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

namespace {

using ObjectModelTest = LanguageTest;

// Checks the script side of a project in two ways: by evaluating KestrelPL expressions through
// Value, and by calling the dispatchers directly with a handle and a member number. Tests that
// need more families add them, and open their tables, before RegisterObjectModel, because the
// model is built from what is there at that moment. Several tests register more than once, to see
// that unregistering leaves nothing behind that disturbs the next round.
TEST(HldScriptNames, IdentifiersOfFamiliesElementsAndIndexes) {
  // An element name with a leading digit or a dot gives no identifier. For an index the prefix
  // makes the digit acceptable, and folder and extension are dropped. Leading blanks are trimmed
  // from an element name but become underscores in an index name.
  const struct {
    const char* Name;
    std::string Identifier, Index;
  } cases[] = {
      {"Kunden Adressen", "Kunden_Adressen", "Index_Kunden_Adressen"},
      {"  Kunde ", "Kunde", "Index___Kunde"},
      {"1Test", "", "Index_1Test"},
      {"Kunden.inr", "", "Index_RecordId"},
      {"/db/Kunden.ID", "", "Index_Standard"},
      {"Kunden_Name.ind", "", "Index_Kunden_Name"},
      {"Straße-Nr", "Straße-Nr", "Index_Straße-Nr"},
      {"A234567890123456789012345678901234567890", "", ""},  // 40 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The literals are UTF-8 while the functions work on ANSI text, hence the conversion both
    // ways; it matters for "Straße-Nr".
    EXPECT_EQ(AnsiToUtf8(ScriptIdentifier(Utf8ToAnsi(c.Name))), c.Identifier);
    EXPECT_EQ(AnsiToUtf8(ScriptIndexIdentifier(Utf8ToAnsi(c.Name))), c.Index);
  }
}

TEST_F(ObjectModelTest, ProgramsWalkTheProjectToItsElementsAndIndexes) {
  Frame->RegisterObjectModel();
  ASSERT_TRUE(Frame->ObjectModelRegistered());
  EXPECT_EQ(Value("Projekt.Kunde.Kunde.FileName"), Folder() + "/Kunde.frm");
  EXPECT_EQ(Value("Projekt.Kunde.Kunde.CompleteName"), "Kunde.Kunde");
  // "1Test" has no member; "Druck" after it keeps its position + 1.
  EXPECT_EQ(Value("Projekt.Kunde.Druck.CompleteName"), "Kunde.Druck");
  // The missing member also makes places and numbers differ for what follows, so the Druck check
  // above depends on ByMemberNumber translating them.
  EXPECT_THROW(Value("Projekt.Kunde.1Test.FileName"), Exception);
  // GetFileName accepts an index object, although the member FileName of the same object fails
  // further down.
  EXPECT_EQ(Value("GetFileName(Projekt.Kunde.Index_sys_Primary)"), "sys_Primary.ind");
  EXPECT_EQ(Value("GetFileName(Projekt.Kunde.Index_Kunde_Name)"), "Kunde_Name.ind");
  // An index object is no element: its FileName fails.
  EXPECT_THROW(Value("Projekt.Kunde.Index_Kunde_Name.FileName"), Exception);
  // Each form registered its class under its own name, without a data
  // window.
  EXPECT_EQ(RegisteredForms, (std::vector<std::string>{"FormClass_Kunde_Kunde: " + Folder() + "/Kunde.frm",
                                                       "FormClass_Kunde_Liste: " + Folder() + "/Liste.frm"}));
  EXPECT_TRUE(FreedForms.empty()) << testing::PrintToString(FreedForms);
  EXPECT_TRUE(DataForms.empty());
}

TEST_F(ObjectModelTest, RegisteringAgainGivesTheSameAnswersAndUnregisteringTwiceIsHarmless) {
  Frame->UnregisterObjectModel();  // nothing registered: nothing happens
  EXPECT_FALSE(Frame->ObjectModelRegistered());
  // The second round would show objects or class names left over from the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Frame->RegisterObjectModel();
    EXPECT_EQ(Value("Projekt.Kunde.Modul.CompleteName"), "Kunde.Modul");
    // RGB puts red in the lowest byte: 1 + 2 * 256 + 3 * 65536 = 197121.
    EXPECT_EQ(Value("RGB(1, 2, 3)"), "197121");
    Frame->UnregisterObjectModel();
    EXPECT_FALSE(Frame->ObjectModelRegistered());
  }
  Frame->UnregisterObjectModel();
  // RGB is a member of the global class, so it is unknown once the model is gone.
  EXPECT_THROW(Value("RGB(1, 2, 3)"), Exception);
}

// The global class holds the global functions, then the data window's
// members: the list made once follows a registry that gives other ones.
TEST_F(ObjectModelTest, TheGlobalClassFollowsTheDataWindowMembersTheRegistryGives) {
  THldShellRegistry& registry = THldShellRegistry::Instance();
  // The registry is shared by the whole process, so the function is kept here and put back at the
  // end for the tests that follow.
  const auto saved = registry.DataWindowMembers;
  // The numbers stay 0, which does no harm because GlobalClassMembers gives the window members new
  // ones.
  std::vector<TMemberDefinition> own(2);
  std::snprintf(own[0].Name, sizeof own[0].Name, "Eins");
  std::snprintf(own[1].Name, sizeof own[1].Name, "Zwei");
  std::snprintf(own[1].ResultType, sizeof own[1].ResultType, "Integer");
  // Reads the names from the registered class itself, so the check covers what programs see and
  // not just the list that was built.
  const auto registered = [] {
    std::vector<std::string> names;
    const TEasyObjectClass* cls = EasyObjectClasses().GetClass(EasyObjectClasses().IndexOf(":HldGlobal"));
    if (cls != nullptr)
      for (const TMemberAttributes& member : cls->Members()) names.push_back(member.Name);
    return names;
  };
  const auto expected = [](std::span<const TMemberDefinition> Window) {
    std::vector<std::string> names;
    for (const TMemberDefinition& d : GlobalFunctionDefinitions()) names.push_back(Utf8ToAnsi(d.Name));
    for (const TMemberDefinition& d : Window) names.push_back(Utf8ToAnsi(d.Name));
    return names;
  };
  using TMembers = std::function<std::span<const TMemberDefinition>()>;
  const TMembers ownMembers = [&own] { return std::span<const TMemberDefinition>(own); };
  // The order exercises the kept list: other members force a rebuild, the same ones again reuse
  // it, none at all shortens it, and the first ones must come back.
  for (const TMembers& members : {saved, ownMembers, ownMembers, TMembers(), saved}) {
    registry.DataWindowMembers = members;
    Frame->RegisterObjectModel();
    EXPECT_EQ(registered(), expected(members ? members() : std::span<const TMemberDefinition>()));
    EXPECT_EQ(Value("RGB(1, 2, 3)"), "197121");
    Frame->UnregisterObjectModel();
  }
  registry.DataWindowMembers = saved;
}

TEST_F(ObjectModelTest, FamiliesWithoutOpenTablesOrWithClashingClassNamesGetNoClass) {
  AddFamily("Lieferant", {{'m', "Modul"}});  // its table is not open
  // Two names alike in the first 40 characters of their class names.
  const std::string longName(28, 'L');
  MakeTable(longName + "A", {{"Nr", ctLongInt, 0, KdbColNullable}}, {}, {}, 3);
  MakeTable(longName + "B", {{"Nr", ctLongInt, 0, KdbColNullable}}, {}, {}, 3);
  OpenTable(longName + "A");
  OpenTable(longName + "B");
  // The order decides the outcome: the family added first registers first and gets the class name.
  THldProjectFamily& first = AddFamily(longName + "A", {{'m', "Modul"}});
  THldProjectFamily& second = AddFamily(longName + "B", {{'m', "Modul"}});
  Frame->RegisterObjectModel();

  const THldProjectFamily& supplier = *Project->FindFamily("Lieferant");
  EXPECT_EQ(supplier.ScriptClass(), 0);
  EXPECT_EQ(supplier.ScriptObject(), 0);
  EXPECT_THROW(Value("Projekt.Lieferant"), Exception);
  EXPECT_GT(first.ScriptClass(), 0);
  EXPECT_EQ(Value("Projekt." + longName + "A.Modul.CompleteName"), longName + "A.Modul");
  EXPECT_EQ(second.ScriptClass(), 0);
  EXPECT_EQ(second.ScriptObject(), 0);
  // Just one message is expected: a family whose table is not open is passed over silently.
  EXPECT_EQ(Messages(), std::vector<std::string>{"Tabellenfamilie " + longName +
                                                 "B ist in KestrelPL nicht erreichbar: Name zu lang."});
  // The model goes and comes back without the clash growing.
  Frame->UnregisterObjectModel();
  // Works only if unregistering freed the shared class name; otherwise the first family would now
  // fail as well.
  Frame->RegisterObjectModel();
  EXPECT_EQ(Value("Projekt." + longName + "A.Modul.CompleteName"), longName + "A.Modul");
  EXPECT_EQ(second.ScriptClass(), 0);
}

TEST_F(ObjectModelTest, ElementsFromTheFiftiethOnHaveNoMemberAndTheIndexesKeepTheirs) {
  std::vector<std::pair<char, std::string>> elements;
  // 52 elements reach past the limit, so R50 to R52 have the positions 49 to 51 and get no member.
  for (int i = 1; i <= 52; ++i) elements.push_back({'r', "R" + std::to_string(i)});
  MakeTable("Viele", {{"Nr", ctLongInt, 0, KdbColNullable}}, {}, {{false, "Viele_Nr", "Nr"}}, 3);
  OpenTable("Viele");
  THldProjectFamily& family = AddFamily("Viele", elements);
  Frame->RegisterObjectModel();
  // R49 has position 48 and number 49, the last number below the indexes.
  EXPECT_EQ(Value("Projekt.Viele.R49.CompleteName"), "Viele.R49");
  // R50 is no member (it would share its number with the first index).
  EXPECT_THROW(Value("GetFileName(Projekt.Viele.R50)"), Exception);
  EXPECT_EQ(Value("GetFileName(Projekt.Viele.Index_Viele_Nr)"), "Viele_Nr.ind");
  // Their objects are there for GetFileName.
  EXPECT_GT(family.GetElement(50)->ScriptObject(), 0);
}

TEST_F(ObjectModelTest, DispatchersAnswerByHandleAndNumber) {
  Frame->RegisterObjectModel();
  // Qualified because the enumerator Project below hides the fixture's member of that name.
  const THldProjectFamily& family = *LanguageTest::Project->GetFamily(0);
  enum { Project, Family, Element };
  // Puts the handle into slot 1, where the dispatchers look for it, and reads the answer from slot
  // 0. The group 233 and the flag are arbitrary here, as the dispatchers ignore both.
  const auto call = [&](int Dispatcher, int64_t Object, int16_t Number, int64_t& Result) {
    TUserStack stack;
    stack.SetKind(1, UskInt64);
    stack.SetInt64(1, Object);
    // Starts at a value no dispatcher sets, so an untouched error would show.
    int16_t error = 99;
    if (Dispatcher == Project) Frame->ProjectMethodCall(233, Number, true, stack, error);
    if (Dispatcher == Family) Frame->FamilyMethodCall(233, Number, true, stack, error);
    if (Dispatcher == Element) Frame->ElementMethodCall(233, Number, true, stack, error);
    Result = stack.Int64(0);
    return error;
  };
  int64_t result = 0;
  EXPECT_EQ(call(Family, family.ScriptObject(), 50, result), 0);
  EXPECT_EQ(result, family.GetIndexObject(0));
  // 57 - 50 = 7, a position past the family's indexes.
  EXPECT_EQ(call(Family, family.ScriptObject(), 57, result), 0);
  EXPECT_EQ(result, 0);  // no index there
  EXPECT_EQ(call(Family, family.ScriptObject(), 4, result), 0);
  EXPECT_EQ(result, 0);  // "1Test" has no object
  EXPECT_EQ(call(Family, 9999, 1, result), 0);
  EXPECT_EQ(result, 0);  // no such family
  // An index handle belongs to no element, so even the valid number 1 is refused.
  EXPECT_EQ(call(Element, family.GetIndexObject(0), 1, result), -1);
  EXPECT_EQ(call(Project, Frame->ProjectObject(), 1, result), 0);
  EXPECT_EQ(result, family.ScriptObject());
}

}  // namespace
