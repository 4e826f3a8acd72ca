/*
 * Checks the table components in two groups. The plain tests work on families, forms and windows
 * in memory and cover rights, file names, component names and the read-only flag. The
 * OpenFamilyTableTest fixture creates a real encrypted table in a folder database and counts in
 * Asked how often the password hook runs, which tells the silent first try of OpenFamilyTable from
 * the second.
 */
#include "app/shell/HldTableComponents.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbTypes.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "platform/ui/Forms.h"

namespace {

TEST(HldTableComponents, FormRightsLimitTheFamilysButNotTheIndex) {
  THldProjectFamily family;
  family.SetRights({TTableRight::trAppend, TTableRight::trEdit, TTableRight::trDelete, TTableRight::trIndex});
  THldProjectForm form(&family);
  form.SetRights({TFormRight::frAppend});
  // Edit and delete fall away because the form lacks them; index survives although the form does
  // not name it.
  EXPECT_EQ(CombineRights(&family, &form), 1 | 8);
  EXPECT_EQ(CombineRights(&family, nullptr), 15);
  EXPECT_EQ(CombineRights(nullptr, &form), 0);
}

TEST(HldTableComponents, TableNameByPosition) {
  THldProjectFamily family;
  family.SetFileName("/daten/Kunde.dat");
  struct Case {
    uint16_t Position;
    std::string PrivateDir, SetupFolder, Expected;
  } cases[] = {
      {0, "/p", "", "/p/Kunde.dat"},
      {0, "", "", "/daten/Kunde.dat"},
      {1, "/p", "/s", "/daten/Kunde.dat"},
      {2, "", "", "/daten/Kunde.dat"},
      {2, "", "/s/", "/s/Kunde.dat"},
      {7, "/p", "/s", ""},
  };
  for (const Case& c : cases) {
    // Set as a bare number, so that 7, which stands for no position, can be tried as well.
    family.SetPositionValue(c.Position);
    EXPECT_EQ(GetFamilyTableName(family, c.PrivateDir, c.SetupFolder), c.Expected) << c.Position;
  }
}

TEST(HldTableComponents, ComponentsOfOneWindowGetTheirOwnNames) {
  TForm window(nullptr);
  window.SetCaption("Kunden Liste");
  THldProjectFamily family;
  family.SetFileName("/daten/Kunde.dat");
  THldFamilyTableSettings settings{"ProjectDb", "", "", true};
  // The window owns the components made here, so the test does not delete them.
  KdbDataSet::TKdbTable* first = CreateFamilyTable(&window, family, settings);
  KdbDataSet::TKdbTable* second = CreateFamilyTable(&window, family, settings);
  // The base name in capitals, "_" and the caption, whose blank has become "_" to make an
  // identifier.
  EXPECT_EQ(first->Name(), "KUNDE_Kunden_Liste");
  EXPECT_EQ(second->Name(), "KUNDE_Kunden_Liste1");
  EXPECT_EQ(second->DatabaseName(), "ProjectDb");
  EXPECT_TRUE(second->LinkInquiry);
  EXPECT_FALSE(second->ReadOnly());
  KdbDataSet::TKdbTable* copy = CloneTableComponent(&window, second);
  // The copy has the same base name, and both it and the one with 1 are taken by now, so it gets
  // 2.
  EXPECT_EQ(copy->Name(), "KUNDE_Kunden_Liste2");
  EXPECT_EQ(copy->TableName(), "/daten/Kunde.dat");
  EXPECT_EQ(CloneTableComponent(&window, nullptr), nullptr);
}

TEST(HldTableComponents, FamilyWithoutRightsGivesReadOnlyTable) {
  THldProjectFamily family;
  family.SetRights({});
  family.SetFileName("Kunde.dat");
  // With no owner nobody else frees the table, hence the unique_ptr.
  std::unique_ptr<KdbDataSet::TKdbTable> table(CreateFamilyTable(nullptr, family, {}));
  EXPECT_TRUE(table->ReadOnly());
}

// A folder database with the table "Kunde" protected by "geheim;7", and a
// family of it whose stored key is combined with the master key 5.
class OpenFamilyTableTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    std::filesystem::create_directories(Folder());
    Database.SetLocation(Folder());
    Database.SetDatabaseName("ProjectDb");
    Database.CreateDatabase();
    Database.Open();
    TKdbTableSpec definition;
    definition.SetTableName("Kunde");
    definition.SetLevel(5);
    definition.SetEncryption(temFastEncrypt);
    const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Name", ctString, 20)};
    // "geheim;7" is the form OpenFamilyTable builds from a family's password and table key; the
    // two must agree for the second try to succeed.
    ASSERT_EQ(KdbCreateTable(Database.SessionHandle(), &definition, u"geheim;7", 1, fields, 0, {}, 0, {}, 0, {}), 0)
        << Message(Database.SessionHandle());
    // The tests are to start with the table closed, so that opening it needs the password.
    Database.CloseTables();
    Family.SetFileName("Kunde");
    Family.SetTablePassword("geheim");
    // Master key 5, table key 7: only GetTableKey with the same master key gives the 7 back, so
    // the tests pass 5 to OpenFamilyTable.
    Family.SetTableKey(5, 7);
    // Stands for the caller's hook: it counts the question and gives Answer, where an empty Answer
    // plays the user's cancel.
    Database.OnPassword = [this](TObject*, const std::string&, std::u16string& Key, bool& Retry) {
      ++Asked;
      Key = Answer;
      Retry = !Answer.empty();
    };
  }
  void TearDown() override {
    // The component goes before the database it was opened over is closed.
    Table.reset();
    Database.Close();
    AccessTest::TearDown();
  }
  // Replaces the component of an earlier call, so a reference from that call is no longer valid.
  KdbDataSet::TKdbTable& MakeTable() {
    Table.reset(CreateFamilyTable(nullptr, Family, {"ProjectDb", "", "", false}));
    return *Table;
  }

  KdbDataSet::TKdbDatabase Database;
  THldProjectFamily Family;
  std::unique_ptr<KdbDataSet::TKdbTable> Table;
  int32_t Asked = 0;
  std::u16string Answer;
};

TEST_F(OpenFamilyTableTest, TheSecondTryTakesTheFamilysPasswordAndKey) {
  KdbDataSet::TKdbTable& table = MakeTable();
  OpenFamilyTable(Database, table, Family, 5, false);
  EXPECT_TRUE(table.Active());
  // The first try did not ask; the second had the right key.
  EXPECT_EQ(Asked, 0);
  // The caller's hook is back.
  bool retry = false;
  std::u16string key;
  // Calls the hook directly: the count rises only if it is the fixture's own again and not the
  // silent one.
  Database.OnPassword(&Database, "Kunde", key, retry);
  EXPECT_EQ(Asked, 1);
}

TEST_F(OpenFamilyTableTest, AWrongStoredKeyAsksTheHookAndItsCancelReachesTheCaller) {
  struct Case {
    std::string Password;
    std::u16string Answer;
    bool Opens;
  } cases[] = {
      {"falsch", u"geheim;7", true},
      {"falsch", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Password + (c.Opens ? " opens" : " cancelled"));
    Family.SetTablePassword(c.Password);
    Answer = c.Answer;
    // The count starts anew for each case, as the hook adds to it across both.
    Asked = 0;
    KdbDataSet::TKdbTable& table = MakeTable();
    if (c.Opens) {
      OpenFamilyTable(Database, table, Family, 5, false);
      EXPECT_TRUE(table.Active());
    } else {
      try {
        OpenFamilyTable(Database, table, Family, 5, false);
        ADD_FAILURE() << "no error";
      } catch (const KdbDataSet::EKestrelDBError& e) {
        // The error comes from the second try; that of the first is caught inside OpenFamilyTable.
        EXPECT_EQ(e.ErrorCode, KdbErrWrongPassword);
      }
      EXPECT_FALSE(table.Active());
    }
    // One question in both cases: the first try is silent, and the second asks because "falsch;7"
    // is wrong. The answer then decides between opening and the error.
    EXPECT_EQ(Asked, 1);
    // Leaves no open table behind; otherwise the next case might not need a password at all.
    Table.reset();
    Database.CloseTables();
  }
}

}  // namespace
