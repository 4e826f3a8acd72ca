#include "app/shell/HldTableComponents.h"

#include <gtest/gtest.h>

#include "access/KdbTableComponent.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "platform/ui/Forms.h"

namespace {

TEST(HldTableComponents, FormRightsLimitTheFamilysButNotTheIndex) {
  THldProjectFamily family;
  family.SetRights({TTableRight::trAppend, TTableRight::trEdit, TTableRight::trDelete, TTableRight::trIndex});
  THldProjectForm form(&family);
  form.SetRights({TFormRight::frAppend});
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
  KdbDataSet::TKdbTable* first = CreateFamilyTable(&window, family, settings);
  KdbDataSet::TKdbTable* second = CreateFamilyTable(&window, family, settings);
  EXPECT_EQ(first->Name(), "KUNDE_Kunden_Liste");
  EXPECT_EQ(second->Name(), "KUNDE_Kunden_Liste1");
  EXPECT_EQ(second->DatabaseName(), "ProjectDb");
  EXPECT_TRUE(second->LinkInquiry);
  EXPECT_FALSE(second->ReadOnly());
  KdbDataSet::TKdbTable* copy = CloneTableComponent(&window, second);
  EXPECT_EQ(copy->Name(), "KUNDE_Kunden_Liste2");
  EXPECT_EQ(copy->TableName(), "/daten/Kunde.dat");
  EXPECT_EQ(CloneTableComponent(&window, nullptr), nullptr);
}

TEST(HldTableComponents, FamilyWithoutRightsGivesReadOnlyTable) {
  THldProjectFamily family;
  family.SetRights({});
  family.SetFileName("Kunde.dat");
  std::unique_ptr<KdbDataSet::TKdbTable> table(CreateFamilyTable(nullptr, family, {}));
  EXPECT_TRUE(table->ReadOnly());
}

}  // namespace
