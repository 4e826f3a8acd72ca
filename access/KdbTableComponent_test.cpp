#include "access/KdbTableComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "access/KdbDataSetErrors.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"
#include "storage/KdbColumnDef.h"

using namespace KdbDataSet;

namespace {

class KdbTableTest : public DataSetTest {
protected:
  // "Kunde" at level 5: Nr, Name with a few rows.
  void MakeCustomers() {
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable}},
              {{{"Nr", "1"}, {"Name", "Meier"}}, {{"Nr", "2"}, {"Name", "Adler"}}});
    Database();
  }

  // A new table's definitions: every plain type, a primary key, a unique,
  // a descending and an expression index and a check.
  static void DefineOrders(KdbDataSet::TKdbTable& T) {
    TKdbFieldDefs& F = T.FieldDefsKdb();
    F.AddFieldDef("Id", dtAutoInc, 0, false)->SetTypeText("Nr");
    F.AddFieldDef("Nr", dtInteger, 0, true);
    F.AddFieldDef("Text", dtString, 30, false);
    F.AddFieldDef("Wide", dtWideString, 12, false);
    F.AddFieldDef("Betrag", dtFloat, 0, false)->SetPrecision(2);
    F.AddFieldDef("Tag", dtDate, 0, false);
    F.AddFieldDef("Zeit", dtDateTime, 0, false);
    F.AddFieldDef("Klein", dtSmallInt, 0, false);
    F.AddFieldDef("Bt", dtByte, 0, false);
    F.AddFieldDef("Ok", dtBoolean, 0, false);
    F.AddFieldDef("Notiz", dtMemo, 0, false);
    F.AddFieldDef("Bild", dtBlob, 0, false);
    F.AddFieldDef("Gross", dtLargeInt, 0, false);
    F.AddFieldDef("Farbe", dtEnum, 0, false)->SetTypeText("rot,grün");
    T.IndexDefs().Add("Primary", "Nr", ixPrimary | ixUnique);
    T.IndexDefs().Add("ByText", "Text", ixUnique);
    TIndexDef* Desc = T.IndexDefs().Add("ByTagDesc", "Tag;Nr", 0);
    Desc->SetDescFields("Tag");
    TIndexDef* Expr = T.IndexDefs().Add("ByExpr", "", ixExpression);
    Expr->SetExpression("@Upper(Text)");
    TCheckConstraint* Check = T.Constraints().Add();
    Check->SetDisplayName("NrPositiv");
    Check->SetImportedConstraint("$Nr > 0");
  }
};

template <class F>
std::string MessageOf(F&& Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return WideToUtf8(E.Message());
  }
  return "(no error)";
}

TEST_F(KdbTableTest, TheLevelIsOneToFiveAndStartsAtFour) {
  KdbDataSet::TKdbTable table;
  EXPECT_EQ(table.TableLevel(), 4);
  EXPECT_EQ(table.Capacity(), 10000000);
  for (int32_t level : {0, 6, -1})
    EXPECT_EQ(MessageOf([&] { table.SetTableLevel(level); }), "Gültige Tabellen-Level sind 1 bis 5") << level;
  table.SetTableLevel(3);
  EXPECT_EQ(table.TableLevel(), 3);
}

TEST_F(KdbTableTest, IndexNamesOnDiskFollowTheLevel) {
  struct Case {
    int32_t Level;
    const char* Name;
    const char* Disk;
  };
  const Case cases[] = {{3, "ByName", "ByName.ind"}, {3, "ByName.idx", "ByName.idx"}, {1, "x.IND", "x.IND"},
                        {5, "ByName.IND", "ByName"},  {4, "ByName.ind", "ByName"},     {5, "ByName", "ByName"},
                        {4, "a.b", "a.b"},            {3, "", ""}};
  KdbDataSet::TKdbTable table;
  for (const Case& c : cases) {
    table.SetTableLevel(c.Level);
    EXPECT_EQ(table.NormalizeIndexName(c.Name), c.Disk) << c.Level << " " << c.Name;
  }
}

TEST_F(KdbTableTest, IndexDefinitionTexts) {
  struct Case {
    const char* Fields;
    const char* Desc;
    const char* Expression;
    TIndexOptions Options;
    const char* Text;
  };
  const Case cases[] = {{"a;b", "b", "", 0, "${a},-${b}"},
                        {"a", "", "", ixUnique, "${a}"},
                        {"\"Kunden Nr\";b", "", "", 0, "${Kunden Nr},${b}"},
                        {"", "", "Upper($a)", ixExpression, "(Upper($a))"}};
  for (const Case& c : cases)
    EXPECT_EQ(KdbDataSet::TKdbTable::IndexDefinitionText("I", c.Fields, c.Desc, c.Expression, c.Options), c.Text) << c.Fields;
  EXPECT_EQ(MessageOf([] { KdbDataSet::TKdbTable::IndexDefinitionText("I", "a", "b", "", 0); }),
            "Absteigende Feldliste beinhaltet ein ungültiges Feld für Index \"I\"");
}

TEST_F(KdbTableTest, ADescendingFieldOutsideTheIndexIsRefusedBeforeTheTableOpens) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  EXPECT_EQ(MessageOf([&] { table.AddIndex("X", "Nr", "Name", 0); }),
            "Absteigende Feldliste beinhaltet ein ungültiges Feld für Index \"X\"");
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Relation(), 0);
}

TEST_F(KdbTableTest, OpensByNameWithItsCursorAndReadsTheIndexes) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.AddIndex("ByName", "Name", "", 0);
  EXPECT_FALSE(table.Active());
  table.SetIndexName("ByName");
  table.Open();
  EXPECT_EQ(table.TableLevel(), 5);
  ASSERT_NE(table.IndexDefs().Find("ByName"), nullptr);
  EXPECT_EQ(table.IndexDefs().Find("ByName")->Fields(), "Name");
  table.First();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Adler");
  std::string current;
  table.GetCurrentIndexName(current);
  EXPECT_EQ(current, "ByName");
  table.SetIndexName("");
  table.First();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
  EXPECT_EQ(MessageOf([&] { table.SetIndexName("Fehlt"); }), "Index Fehlt existiert nicht");
}

TEST_F(KdbTableTest, ATableWithoutNameIsRefused) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("", "Leer");
  EXPECT_FALSE(table.Exists());
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "No table name defined for \"Leer1\".");
}

TEST_F(KdbTableTest, CreatedTableReadsBackItsDefinitions) {
  Database();
  KdbDataSet::TKdbTable& table = Table("Auftrag");
  table.SetTableLevel(5);
  DefineOrders(table);
  table.IndexDefs().Add("sys_intern", "Nr", 0);
  table.CreateTable();
  EXPECT_TRUE(table.Exists());
  table.Open();
  EXPECT_EQ(table.TableLevel(), 5);
  TKdbFieldDefs& fields = table.FieldDefsKdb();
  ASSERT_EQ(fields.Count(), 14);
  EXPECT_EQ(fields.FieldByName("Text")->Size(), 30);
  EXPECT_EQ(fields.FieldByName("Wide")->DataTypeKdb(), dtWideString);
  EXPECT_EQ(fields.FieldByName("Farbe")->TypeText(), "rot,grün");
  EXPECT_TRUE(fields.FieldByName("Nr")->Required());
  EXPECT_FALSE(fields.FieldByName("Text")->Required());
  TIndexDefs& indexes = table.IndexDefs();
  EXPECT_EQ(indexes.Find("sys_intern"), nullptr);
  ASSERT_NE(indexes.Find("ByText"), nullptr);
  EXPECT_EQ(indexes.Find("ByText")->Options() & ixUnique, ixUnique);
  ASSERT_NE(indexes.Find("ByTagDesc"), nullptr);
  EXPECT_EQ(indexes.Find("ByTagDesc")->Fields(), "Tag;Nr");
  EXPECT_EQ(indexes.Find("ByTagDesc")->DescFields(), "Tag");
  ASSERT_NE(indexes.Find("ByExpr"), nullptr);
  EXPECT_EQ(indexes.Find("ByExpr")->Options() & ixExpression, ixExpression);
  bool primary = false;
  for (int32_t i = 0; i < indexes.Count(); ++i)
    if (indexes[i]->Options() & ixPrimary) primary = indexes[i]->Fields() == "Nr";
  EXPECT_TRUE(primary);
  ASSERT_EQ(table.Constraints().Count(), 1);
  EXPECT_EQ(table.Constraints()[0]->GetDisplayName(), "NrPositiv");
  EXPECT_EQ(table.PSGetKeyFields(), "Nr");
}

TEST_F(KdbTableTest, DefinitionsTheEngineCannotTakeAreRefused) {
  Database();
  struct Case {
    TKdbDataType Type;
    const char* Message;
  };
  const Case cases[] = {
      {dtUnknown, "Data type of field F is not available with KestrelDB tables."},
      {dtEnum, "Enumeration field must specify enumeration values in Specification property."},
      {dtLink, "Link and relation fields must specify linked table in Specification property."},
      {dtRelation, "Link and relation fields must specify linked table in Specification property."},
  };
  for (const Case& c : cases) {
    KdbDataSet::TKdbTable& table = Table("Neu");
    table.FieldDefsKdb().AddFieldDef("F", c.Type, 0, false);
    EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), c.Message) << int(c.Type);
    EXPECT_FALSE(table.Exists());
  }
}

TEST_F(KdbTableTest, TextsTooLongForTheirRecordFieldsAreRefused) {
  Database();
  const std::string tooLong(256, 'x');
  const std::string message = "Ausdrücke und Befehle dürfen nicht länger als 255 Zeichen lang sein";
  {
    KdbDataSet::TKdbTable& table = Table(std::string(300, 'n'));
    table.FieldDefsKdb().AddFieldDef("A", dtInteger, 0, false);
    EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), message);
  }
  {
    KdbDataSet::TKdbTable& table = Table("Lang");
    table.FieldDefsKdb().AddFieldDef("A", dtEnum, 0, false)->SetTypeText(tooLong);
    EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), message);
  }
  {
    KdbDataSet::TKdbTable& table = Table("Lang");
    table.FieldDefsKdb().AddFieldDef("A", dtInteger, 0, false);
    TCheckConstraint* check = table.Constraints().Add();
    check->SetImportedConstraint("$A > 0 OR " + tooLong);
    EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), message);
  }
  {
    KdbDataSet::TKdbTable& table = Table("Lang");
    table.SetLangDriver("ABCD");
    table.FieldDefsKdb().AddFieldDef("A", dtInteger, 0, false);
    EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), message);
  }
  EXPECT_FALSE(Table("Lang").Exists());
}

TEST_F(KdbTableTest, AFailedAlterLeavesTheTableOpenAndUnchanged) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  KdbDataSet::TKdbForeignKeyDef* key = table.ForeignKeyDefs().Add();
  key->SetName("ZuFehlt");
  key->SetParentTableName("Fehlt");
  key->SetParentFields("Nr");
  key->SetChildFields("Nr");
  EXPECT_THROW(table.AlterTable(), EKestrelDBError);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.FieldCount(), 2);
  EXPECT_EQ(table.ForeignKeyDefs().Count(), 0);
  table.First();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
}

TEST_F(KdbTableTest, AlterAddsAField) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  table.FieldDefsKdb().AddFieldDef("Ort", dtString, 15, false);
  table.AlterTable();
  EXPECT_TRUE(table.Active());
  EXPECT_NE(table.FindField("Ort"), nullptr);
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(KdbTableTest, NamesFilesRenamesEmptiesAndDeletes) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  EXPECT_EQ(table.GetBaseName(), "KUNDE");
  const std::string closedName = table.GetFileName();
  EXPECT_NE(closedName.find("Kunde"), std::string::npos);
  table.Open();
  EXPECT_TRUE(std::filesystem::exists(table.GetFileName())) << table.GetFileName();
  table.Close();
  EXPECT_EQ(MessageOf([&] { table.RenameTable("sub/Kunde2"); }),
            "Umbennen einer Tabelle kann nicht verschieben. Es kann kein Verzeichnis angegeben werden");
  table.RenameTable("Kunde2");
  EXPECT_EQ(table.TableName(), "Kunde2");
  EXPECT_TRUE(table.Exists());
  EXPECT_FALSE(Table("Kunde").Exists());
  table.EmptyTable();
  EXPECT_FALSE(table.Active());
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);
  table.Close();
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());

  struct Case {
    const char* Name;
    const char* Base;
  };
  for (const Case& c : {Case{"kunde.dat", "KUNDE"}, Case{"a/b\\Ort.DAT", "ORT"}, Case{"x.tab", "X.TAB"}}) {
    KdbDataSet::TKdbTable& t = Table(c.Name);
    EXPECT_EQ(t.GetBaseName(), c.Base) << c.Name;
  }
}

TEST_F(KdbTableTest, TheForeignKeyCollectionReadsOnlyThroughATable) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.ForeignKeyDefs().SetUpdated(false);
  table.ForeignKeyDefs().UpdateDefs();
  EXPECT_FALSE(table.Active());
  EXPECT_TRUE(table.ForeignKeyDefs().Updated());
  table.FulltextIndexDefs().UpdateDefs();
  EXPECT_EQ(table.Cursor(), 0);
  TTestDataSet& other = DataSet("Kunde");
  EXPECT_THROW(other.ForeignKeyDefs().UpdateDefs(), EInvalidCast);
}

}  // namespace

namespace {

TEST_F(KdbTableTest, KeySearchesFollowTheIndexName) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.AddIndex("ByName", "Name", "", 0);
  table.Open();
  table.SetKey();
  table.FieldByName("Name")->SetAsString("Adler");
  EXPECT_NE(MessageOf([&] { table.GotoKey(); }).find("GotoKey benötigt einen aktiven Index"), std::string::npos);
  table.SetIndexName("ByName");
  table.SetKey();
  table.FieldByName("Name")->SetAsString("Meier");
  EXPECT_TRUE(table.GotoKey());
  EXPECT_EQ(table.GetRecordNumber(), 1);
  table.SetKey();
  table.FieldByName("Name")->SetAsString("Zz");
  table.GotoNearest();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
}

}  // namespace

namespace {

TEST_F(KdbTableTest, AKeywordIndexNeedsAnOpenKeywordTable) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  const std::string message = "Um einen Volltextindex zu erstellen, muss FullTextTable zugewiesen und geöffnet sein";
  EXPECT_NE(MessageOf([&] { table.AddFulltextIndex("Name", "Worte", 100, ""); }).find(message), std::string::npos);
  KdbDataSet::TKdbTable& words = Table("Worte");
  table.SetFullTextTable(&words);
  EXPECT_NE(MessageOf([&] { table.AddFulltextIndex("Name", "Worte", 100, ""); }).find(message), std::string::npos);
}

}  // namespace
