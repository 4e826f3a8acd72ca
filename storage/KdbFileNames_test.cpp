/*
 * Tests the naming rules in two layers: first the free functions with tables of names and levels,
 * then the same rules through the methods of an open relation. Expected names are written out as
 * literals, so a change to a naming scheme shows up even if building and parsing change together.
 * Most cases come in pairs on either side of level 4, where the scheme switches.
 */
#include "storage/KdbFileNames.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"
#include "foundation/Precondition.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// Each name goes through both IndexKindOf and SystemIndexNoOf, because the two functions parse
// names separately and do not accept quite the same ones. "sys_In10" is a system index without a
// number, and "sys_primary" has a number but is of the other kind.
TEST(FileNamesTest, IndexKindsAndSystemNumbers) {
  struct TCase {
    const char* Name;
    int16_t Level;
    int32_t Kind;
    int32_t SystemNo;
  };
  const TCase cases[] = {
      // From level 4: prefixes, no extensions.
      {"Name", 4, KdbUserIndexKind, KdbNoSystemIndex},
      {"tmp007", 4, KdbTempIndexKind, KdbNoSystemIndex},
      {"TMP007", 4, KdbUserIndexKind, KdbNoSystemIndex},
      {"sys_Inr", 4, KdbSystemIndexKind, KdbSysInrRef},
      {"SYS_ID", 4, KdbSystemIndexKind, KdbSysIdRef},
      {"sys_primary", 4, KdbOtherSysIndexKind, KdbSysPrimaryRef},
      {"sys_In1", 4, KdbSystemIndexKind, 1},
      {"sys_In9", 4, KdbSystemIndexKind, 9},
      {"sys_In0", 4, KdbOtherSysIndexKind, KdbNoSystemIndex},
      {"sys_In10", 4, KdbSystemIndexKind, KdbNoSystemIndex},
      {"sys_Inx", 4, KdbOtherSysIndexKind, KdbNoSystemIndex},
      {"sys_", 4, KdbOtherSysIndexKind, KdbNoSystemIndex},
      {"Name.ind", 4, KdbNoIndexKind, KdbNoSystemIndex},
      // Up to level 3: extensions.
      {"Kunden", 3, KdbUserIndexKind, KdbNoSystemIndex},
      {"Kunden.IND", 3, KdbUserIndexKind, KdbNoSystemIndex},
      {"Kunden.$$i", 3, KdbUserIndexKind, KdbNoSystemIndex},
      {"Kunden.$07", 3, KdbTempIndexKind, KdbNoSystemIndex},
      {"Kunden.inr", 3, KdbSystemIndexKind, KdbSysInrRef},
      {"Kunden.ID", 1, KdbSystemIndexKind, KdbSysIdRef},
      {"Kunden.in3", 3, KdbSystemIndexKind, 3},
      {"Kunden.in0", 3, KdbNoIndexKind, KdbNoSystemIndex},
      {"Kunden.txt", 3, KdbNoIndexKind, KdbNoSystemIndex},
      {"sys_Inr", 3, KdbUserIndexKind, KdbNoSystemIndex},
      // Names that would leave the table's folder are no index names.
      {"../Kunden", 4, KdbNoIndexKind, KdbNoSystemIndex},
      {"a/b.ind", 3, KdbNoIndexKind, KdbNoSystemIndex},
      {"a\\b", 3, KdbNoIndexKind, KdbNoSystemIndex},
      {"..", 3, KdbNoIndexKind, KdbNoSystemIndex},
      {"", 4, KdbNoIndexKind, KdbNoSystemIndex},
  };
  for (const TCase& c : cases) {
    // The name and level are streamed into the message because all rows share this one line.
    EXPECT_EQ(IndexKindOf(c.Name, c.Level), c.Kind) << c.Name << " at level " << c.Level;
    EXPECT_EQ(SystemIndexNoOf(c.Name, c.Level), c.SystemNo) << c.Name << " at level " << c.Level;
  }
}

// Builds a name from a reference and reads the reference back from the expected name. The rows
// cover levels 1 to 5, so the cut to 8 characters is seen at level 1 ("Kundenve.id") and its
// absence at level 2.
TEST(FileNamesTest, SystemIndexNamesRoundTrip) {
  struct TCase {
    int32_t Ref;
    int16_t Level;
    const char* Name;
  };
  const TCase cases[] = {
      {1, 4, "sys_In1"},          {9, 5, "sys_In9"},          {KdbSysInrRef, 4, "sys_Inr"},
      {KdbSysIdRef, 4, "sys_Id"}, {KdbSysPrimaryRef, 4, "sys_Primary"},
      {2, 3, "Kundenverwaltung.in2"}, {KdbSysInrRef, 2, "Kundenverwaltung.inr"}, {KdbSysIdRef, 1, "Kundenve.id"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SystemIndexNameOf(c.Ref, "/data/Kundenverwaltung.dat", c.Level), c.Name);
    EXPECT_EQ(SystemIndexNoOf(c.Name, c.Level), c.Ref) << c.Name;
  }
  // 60 characters exceed the limit of 40 that applies to the base from level 2 to 3, so 20 are
  // dropped before ".id" is added.
  const std::string longBase(60, 'k');
  EXPECT_EQ(SystemIndexNameOf(KdbSysIdRef, "/d/" + longBase + ".dat", 3), longBase.substr(0, 40) + ".id");
  // 0 and 10 lie just outside the numbered references 1 to 9.
  EXPECT_THROW(SystemIndexNameOf(0, "Kunden.dat", 4), EcvPreconditionFailed);
  EXPECT_THROW(SystemIndexNameOf(10, "Kunden.dat", 4), EcvPreconditionFailed);
  EXPECT_THROW(SystemIndexNameOf(KdbSysPrimaryRef, "Kunden.dat", 3), EcvPreconditionFailed) << "no primary key";
}

// Checks the highest number of each scheme in both directions, then the first number beyond it and
// the values below 1.
TEST(FileNamesTest, TemporaryIndexNumbersStayInTheirDigits) {
  EXPECT_EQ(TempIndexNameOf(999, "Kunden", 4), "tmp999");
  EXPECT_EQ(TempIndexNumberOf("tmp999", 4), 999);
  EXPECT_EQ(TempIndexNameOf(99, "Kunden", 3), "Kunden.$99");
  EXPECT_EQ(TempIndexNumberOf("Kunden.$99", 3), 99);
  EXPECT_THROW(TempIndexNameOf(1000, "Kunden", 4), EcvPreconditionFailed);
  // "Kunden.$100" would have an extension of five characters, and IndexKindOf knows a temporary
  // index by an extension of four.
  EXPECT_THROW(TempIndexNameOf(100, "Kunden", 3), EcvPreconditionFailed) << "three digits would leave the kind";
  EXPECT_THROW(TempIndexNameOf(0, "Kunden", 4), EcvPreconditionFailed);
  EXPECT_THROW(TempIndexNameOf(-1, "Kunden", 3), EcvPreconditionFailed);
  // The digits must fill their places exactly: "tmp1" is too short, "tmp0071" too long, and
  // "tmpabc" has the right length but no digits.
  for (const char* name : {"tmp", "tmp1", "tmp0071", "tmpabc", "Name"}) EXPECT_EQ(TempIndexNumberOf(name, 4), 0) << name;
  for (const char* name : {"Kunden", "Kunden.$x1", "Kunden.ind", "Kunden.$1"}) EXPECT_EQ(TempIndexNumberOf(name, 3), 0) << name;
}

TEST(FileNamesTest, FileNamesOfIndexesAndLinkTables) {
  EXPECT_EQ(IndexFileNameOf("/d/", "Kunden", "Name", 4), "/d/Kunden!Name.ind");
  EXPECT_EQ(IndexFileNameOf("/d/", "Kunden", "Name", 3), "/d/Name.ind");
  // A name that already has an extension keeps it; ".ind" is added only to a bare name such as
  // "Name".
  EXPECT_EQ(IndexFileNameOf("/d/", "Kunden", "Kunden.$07", 3), "/d/Kunden.$07");
  EXPECT_EQ(IndexFileNameOf("", "Kunden", "Name", 4), "Kunden!Name.ind");
  EXPECT_EQ(RelationTableFileName("Hobbyliste", 2), "Hobbyliste.rel");
  EXPECT_EQ(RelationTableFileName("Hobbyliste", 1), "Hobbylis.rel");
  // One name for each reason to refuse: a path upwards, either delimiter, the empty name and the
  // two folder names.
  for (const char* name : {"../x", "a/b", "a\\b", "", ".", ".."}) {
    try {
      IndexFileNameOf("/d/", "Kunden", name, 3);
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining names are
      // still tried.
      ADD_FAILURE() << name << " made a file name";
    } catch (const EKdbEngine& e) {
      // Compares with the number itself, so a changed value of the error code is noticed, which
      // EXPECT_THROW could not do.
      EXPECT_EQ(e.ErrorCode, 26) << name;
    }
    EXPECT_THROW(RelationTableFileName(name, 4), EKdbEngine) << name;
  }
}

// A relation whose index files of user indexes live in a folder of their
// own, the others beside the table.
class TFolderRelation : public TTestRelation {
public:
  using TTestRelation::TTestRelation;
  // Two different folders make the kind visible in the file name: "D/" appears only if the
  // relation classified the index as a user index.
  std::string GetFilePath(int32_t IndexKind) override { return IndexKind == KdbUserIndexKind ? "D/" : "T/"; }
};

// Runs the same questions against a level 4 and a level 3 relation over the same table path, so
// that differing answers can come only from the level.
TEST(FileNamesTest, RelationNamesFollowItsLevel) {
  TKdbServices services(1);
  TFolderRelation level4(services, 4, "/data/Kunden.dat");
  level4.AddColumn(ctLongInt, "Nr");
  level4.OpenForTest();
  EXPECT_EQ(level4.GetTempIndexName(7), "tmp007");
  EXPECT_EQ(level4.GetIndexKind("tmp007"), KdbTempIndexKind);
  EXPECT_EQ(level4.TempIndexNumber("tmp007"), 7);
  EXPECT_EQ(level4.GetIndexFileName("Name"), "D/Kunden!Name.ind");
  // The temporary index lands in "T/" and still carries the table name and ".ind", as every index
  // file does from level 4.
  EXPECT_EQ(level4.GetIndexFileName("tmp007"), "T/Kunden!tmp007.ind");
  EXPECT_EQ(level4.SystemIndexNo("sys_In10"), KdbNoSystemIndex);
  EXPECT_EQ(level4.SystemIndexNo("SYS_ID"), KdbSysIdRef);
  EXPECT_EQ(level4.GetSystemIndexName(KdbSysInrRef), "sys_Inr");
  EXPECT_EQ(level4.GetRelationTableName("Hobbys"), "Hobbys.rel");

  TFolderRelation level3(services, 3, "/data/Kunden.dat");
  level3.AddColumn(ctLongInt, "Nr");
  level3.OpenForTest();
  EXPECT_EQ(level3.GetTempIndexName(7), "Kunden.$07");
  EXPECT_EQ(level3.GetIndexKind("Kunden.$07"), KdbTempIndexKind);
  EXPECT_EQ(level3.TempIndexNumber("Kunden.$07"), 7);
  EXPECT_EQ(level3.GetIndexFileName("Name"), "D/Name.ind");
  EXPECT_EQ(level3.GetSystemIndexName(3), "Kunden.in3");
  // The extension is matched without regard to case below level 4 as well.
  EXPECT_EQ(level3.SystemIndexNo("KUNDEN.INR"), KdbSysInrRef);
}

}  // namespace
