/*
 * Exercises the table component against a real engine over a scratch folder: opening, index and
 * key definitions, creating, altering, renaming and deleting tables, and the texts of refusals. A
 * test usually fills a table through the fixture's engine session, registers a database component,
 * and then works through a component from Table(), which finds its database by name. Definitions
 * travel from the component's collections into CreateTable or AlterTable and are read back after
 * Open, so many checks compare what was asked with what the engine reports. Refusals are compared
 * as exact message texts through MessageOf, so a reworded message breaks tests here.
 */
#include "access/KdbTableComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "access/KdbDataSetErrors.h"
#include "engine/KdbCursor.h"
#include "access/tests/support/DataSetFixture.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"
#include "storage/KdbColumnDef.h"

using KdbDataSet::DefectIndexText, KdbDataSet::EKestrelDBError, KdbDataSet::TKdbDataType, KdbDataSet::TKdbFieldDef,
    KdbDataSet::TKdbFieldDefs, KdbDataSet::TKdbForeignKeyAction, KdbDataSet::dtAutoInc, KdbDataSet::dtBlob,
    KdbDataSet::dtBoolean, KdbDataSet::dtByte, KdbDataSet::dtDate, KdbDataSet::dtDateTime, KdbDataSet::dtEnum,
    KdbDataSet::dtFloat, KdbDataSet::dtGuid, KdbDataSet::dtInteger, KdbDataSet::dtLargeInt, KdbDataSet::dtLink,
    KdbDataSet::dtMemo, KdbDataSet::dtRelation, KdbDataSet::dtSmallInt, KdbDataSet::dtString, KdbDataSet::dtTime,
    KdbDataSet::dtUnknown, KdbDataSet::dtWideMemo, KdbDataSet::dtWideString, KdbDataSet::tiaCascade,
    KdbDataSet::tiaReject, KdbDataSet::tiaSetDefault, KdbDataSet::tiaSetNull;

namespace {

class KdbTableTest : public DataSetTest {
protected:
  // "Kunde" at level 5: Nr, Name with a few rows.
  void MakeCustomers() {
    // Meier is stored first and Adler second, so record order and name order differ. Tests use
    // this to tell whether an index is in effect: Meier comes first without one, Adler with one on
    // Name.
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable}},
              {{{"Nr", "1"}, {"Name", "Meier"}}, {{"Nr", "2"}, {"Name", "Adler"}}});
    Database();
  }

  // A new table's definitions: every type, a primary key, a unique, a
  // descending and an expression index, two checks and a foreign key
  // towards Kunde (Nr).
  static void DefineOrders(KdbDataSet::TKdbTable& T) {
    // Called for two components in the same test, one that is created and one that only keeps the
    // wishes for comparison. A definition added here is therefore checked on both sides without
    // further code, provided the comparison loops cover its kind.
    TKdbFieldDefs& F = T.FieldDefsKdb();
    F.AddFieldDef("Id", dtAutoInc, 0, false)->SetTypeText("Nr");
    F.AddFieldDef("Nr", dtInteger, 0, true);
    F.AddFieldDef("Text", dtString, 30, false);
    F.AddFieldDef("Wide", dtWideString, 12, false);
    // The precision is compared after the read-back for float and time fields only. The sizes
    // given here are compared for the two string types only.
    F.AddFieldDef("Betrag", dtFloat, 0, false)->SetPrecision(2);
    F.AddFieldDef("Tag", dtDate, 0, false);
    F.AddFieldDef("Uhr", dtTime, 0, false)->SetPrecision(3);
    F.AddFieldDef("Zeit", dtDateTime, 0, false);
    F.AddFieldDef("Klein", dtSmallInt, 0, false);
    F.AddFieldDef("Bt", dtByte, 0, false);
    F.AddFieldDef("Ok", dtBoolean, 0, false);
    F.AddFieldDef("Notiz", dtMemo, 0, false);
    F.AddFieldDef("Lang", dtWideMemo, 0, false);
    F.AddFieldDef("Bild", dtBlob, 0, false);
    F.AddFieldDef("Gross", dtLargeInt, 0, false);
    F.AddFieldDef("Kennung", dtGuid, 0, false);
    F.AddFieldDef("Farbe", dtEnum, 0, false)->SetTypeText("rot,grün");
    F.AddFieldDef("Kunde", dtLink, 0, false)->SetTypeText("Kunde");
    F.AddFieldDef("Kaeufer", dtRelation, 0, false)->SetTypeText("Kunde");
    F.AddFieldDef("KNr", dtInteger, 0, false);
    T.IndexDefs().Add("Primary", "Nr", ixPrimary | ixUnique);
    T.IndexDefs().Add("ByText", "Text", ixUnique);
    TIndexDef* Desc = T.IndexDefs().Add("ByTagDesc", "Tag;Nr", 0);
    // A descending field must also be in the index's field list. Tag is, so the index runs
    // downwards by Tag and upwards by Nr.
    Desc->SetDescFields("Tag");
    // An expression index has no field list; its key comes from the expression alone, which the
    // engine gives back in parentheses.
    TIndexDef* Expr = T.IndexDefs().Add("ByExpr", "", ixExpression);
    Expr->SetExpression("@Upper(Text)");
    for (const auto& [Name, Condition] : {std::pair<const char*, const char*>{"NrPositiv", "$Nr > 0"},
                                          {"KleinKlein", "$Klein < 100"}}) {
      TCheckConstraint* Check = T.Constraints().Add();
      Check->SetDisplayName(Name);
      Check->SetImportedConstraint(Condition);
    }
    KdbDataSet::TKdbForeignKeyDef* Key = T.ForeignKeyDefs().Add();
    Key->SetName("ZumKunden");
    Key->SetParentTableName("Kunde");
    Key->SetParentFields("Nr");
    Key->SetChildFields("KNr");
    Key->SetDeleteAction(tiaCascade);
  }

  // Kunde with a primary key on Nr, open in the session as a foreign key's
  // parent table.
  KdbDataSet::TKdbTable& OpenParent() {
    // Nr is made without the nullable flag and carries the primary key that a foreign key towards
    // Kunde refers to. The returned component stays open for the rest of the test, because the
    // fixture owns it until TearDown.
    MakeTable("Kunde", {{"Nr", ctLongInt}, {"Name", ctString, 20, KdbColNullable}}, {{{"Nr", "1"}}},
              {{true, "Primary", "Nr"}});
    Database();
    KdbDataSet::TKdbTable& parent = Table("Kunde", "Eltern");
    parent.Open();
    return parent;
  }
};

// Runs the action and returns the message of a class library Exception as UTF-8, ready to compare
// with the literals here. An action that succeeds gives "(no error)", so a missing refusal shows
// up as a readable mismatch. Exceptions of other types pass through and fail the test.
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
  // 0 and 6 are the nearest values outside the range on either side. A refused level must throw,
  // not be clamped.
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
  // At levels 1 and 3 an index is a file of its own, so ".ind" is appended unless the name already
  // has an extension: "ByName" becomes "ByName.ind", while "ByName.idx" stays. At levels 4 and 5 a
  // trailing ".ind" is cut off in any case of letters, but another dot is part of the name, as in
  // "a.b". An empty name stays empty at level 3 too, and does not turn into ".ind".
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
  // Each field is wrapped as "${...}" and a descending one gets a minus in front, so "a;b" with
  // "b" descending gives "${a},-${b}". Quotes around a name with a space are dropped, since the
  // braces already delimit it. An expression is only put in parentheses, and the unique option
  // leaves no trace in the text.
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
  // Name is a real column of Kunde but not in the index's field list "Nr", and that alone is
  // enough for the refusal.
  EXPECT_EQ(MessageOf([&] { table.AddIndex("X", "Nr", "Name", 0); }),
            "Absteigende Feldliste beinhaltet ein ungültiges Feld für Index \"X\"");
  // The check comes before any engine work, so the component is still closed and holds no relation
  // handle.
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Relation(), 0);
}

TEST_F(KdbTableTest, OpensByNameWithItsCursorAndReadsTheIndexes) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  // At level 5 the extension ".IND" is dropped.
  table.AddIndex("ByName.IND", "Name", "", 0);
  // AddIndex works on a closed component and leaves it closed again.
  EXPECT_FALSE(table.Active());
  // The index is chosen before Open and must be in effect from the first record on, which is why
  // First lands on Adler.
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
  // An empty index name goes back to record order while the table stays open, so Meier, stored
  // first, is the first record again.
  table.SetIndexName("");
  table.First();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
  EXPECT_EQ(MessageOf([&] { table.SetIndexName("Fehlt"); }), "Index Fehlt existiert nicht");
}

TEST_F(KdbTableTest, ATableWithoutNameIsRefused) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("", "Leer");
  EXPECT_FALSE(table.Exists());
  // The fixture appends the running number of the table component to its name. This is the first
  // one made in the test, hence "Leer1".
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "No table name defined for \"Leer1\".");
}

TEST_F(KdbTableTest, CreatedTableReadsBackItsDefinitions) {
  // Auftrag has a foreign key towards Kunde, so the parent must exist with its key before
  // CreateTable runs.
  OpenParent();
  // The dictionary table has to exist before the full-text index "Worte" names it.
  MakeTable("Dict", {{"Word", ctString, 30}, {"Id", ctRecordId, 1}});
  Table("Dict").AddIndex("Wort", "Word", "", 0);
  // This component is never created or opened. It only holds the definitions as they were asked
  // for, because opening the other one replaces its collections with what the engine reports.
  KdbDataSet::TKdbTable& wanted = Table("Auftrag");
  DefineOrders(wanted);
  KdbDataSet::TKdbTable& table = Table("Auftrag");
  // A component starts at level 4, so level 5 has to be asked for; the check after Open shows that
  // it reached the file.
  table.SetTableLevel(5);
  DefineOrders(table);
  // Indexes the engine makes are not made again.
  for (const char* name : {"sys_intern", "X.id", "X.INR", "X.in1", "X.in9"}) table.IndexDefs().Add(name, "Nr", 0);
  KdbDataSet::TKdbFulltextIndexDef* words = table.FulltextIndexDefs().Add();
  words->SetName("Worte");
  words->SetFields("Text;Notiz");
  words->SetDictionary("Dict");
  table.CreateTable();
  EXPECT_TRUE(table.Exists());
  table.Open();
  EXPECT_EQ(table.TableLevel(), 5);

  TKdbFieldDefs& fields = table.FieldDefsKdb();
  TKdbFieldDefs& defined = wanted.FieldDefsKdb();
  ASSERT_EQ(fields.Count(), defined.Count());
  for (int32_t i = 0; i < defined.Count(); ++i) {
    const TKdbFieldDef* want = defined.Items(i);
    const TKdbFieldDef* got = fields.Items(i);
    SCOPED_TRACE(want->Name());
    EXPECT_EQ(got->Name(), want->Name());
    EXPECT_EQ(got->DataTypeKdb(), want->DataTypeKdb());
    // An id column has no null byte: the engine reports it required.
    EXPECT_EQ(got->Required(), want->Required() || want->DataTypeKdb() == dtAutoInc);
    EXPECT_EQ(got->TypeText(), want->TypeText());
    // Sizes are compared only where the definition sets one. The other types are defined with size
    // 0 and may come back with a size of their own.
    if (want->DataTypeKdb() == dtString || want->DataTypeKdb() == dtWideString) { EXPECT_EQ(got->Size(), want->Size()); }
    if (want->DataTypeKdb() == dtFloat || want->DataTypeKdb() == dtTime) { EXPECT_EQ(got->Precision(), want->Precision()); }
  }

  TIndexDefs& indexes = table.IndexDefs();
  for (const char* name : {"sys_intern", "X.id", "X.INR", "X.in1", "X.in9"}) EXPECT_EQ(indexes.Find(name), nullptr) << name;
  for (int32_t i = 0; i < wanted.IndexDefs().Count(); ++i) {
    const TIndexDef* want = wanted.IndexDefs()[i];
    const TIndexDef* got = indexes.Find(want->Name());
    if (want->Options() & ixPrimary) {
      // The primary key is looked up by its option and not by its name, so the test does not
      // depend on the name the engine reports for it. The result of the search by name is dropped
      // first, so that it cannot stand in for a missing primary key.
      got = nullptr;
      for (int32_t k = 0; k < indexes.Count(); ++k)
        if (indexes[k]->Options() & ixPrimary) got = indexes[k];
    }
    ASSERT_NE(got, nullptr) << want->Name();
    EXPECT_EQ(got->Options(), want->Options()) << want->Name();
    if (want->Options() & ixExpression)
      // The engine adds the key length.
      EXPECT_EQ(got->Expression().rfind("(" + want->Expression() + ")", 0), 0u) << got->Expression();
    else
      EXPECT_EQ(got->Fields(), want->Fields()) << want->Name();
    EXPECT_EQ(got->DescFields(), want->DescFields()) << want->Name();
  }

  ASSERT_EQ(table.Constraints().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(table.Constraints()[i]->GetDisplayName(), wanted.Constraints()[i]->GetDisplayName());
    EXPECT_EQ(table.Constraints()[i]->ImportedConstraint(), wanted.Constraints()[i]->ImportedConstraint());
  }
  ASSERT_EQ(table.ForeignKeyDefs().Count(), 1);
  const KdbDataSet::TKdbForeignKeyDef* key = table.ForeignKeyDefs().Items(0);
  EXPECT_EQ(key->Name(), "ZumKunden");
  EXPECT_TRUE(SameText(key->ParentTableName(), "Kunde")) << key->ParentTableName();
  EXPECT_EQ(key->ParentFields(), "Nr");
  EXPECT_EQ(key->ChildFields(), "KNr");
  // DefineOrders sets only the delete action, so this checks that an update action left alone
  // comes back as reject.
  EXPECT_EQ(key->UpdateAction(), tiaReject);
  EXPECT_EQ(key->DeleteAction(), tiaCascade);
  ASSERT_EQ(table.FulltextIndexDefs().Count(), 1);
  EXPECT_EQ(table.FulltextIndexDefs().Items(0)->Name(), "Worte");
  EXPECT_EQ(table.FulltextIndexDefs().Items(0)->Fields(), "Text;Notiz");
  EXPECT_EQ(table.FulltextIndexDefs().Items(0)->Dictionary(), "Dict");
  EXPECT_EQ(table.PSGetKeyFields(), "Nr");
}

TEST_F(KdbTableTest, ForeignKeysTheEngineCannotKeepAreRefusedWithItsMessage) {
  OpenParent();
  struct Case {
    const char* Parent;
    TKdbForeignKeyAction Update;
    TKdbForeignKeyAction Delete;
    const char* Message;
  };
  // Message holds the engine's error number as text, compared with the Reason of the exception.
  // The first case fails on a parent table that does not exist; the other two have a valid parent
  // and fail on the action alone, once for updates and once for deletes.
  const Case cases[] = {
      {"Fehlt", tiaReject, tiaReject, "88"},
      {"Kunde", tiaSetNull, tiaReject, "187"},
      {"Kunde", tiaReject, tiaSetDefault, "187"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Parent);
    // Every case starts with a fresh component, so no definition is carried over from the case
    // before. The same table name can be used again because a refused creation must leave no table
    // behind, which the end of the loop checks.
    KdbDataSet::TKdbTable& table = Table("Kind");
    table.FieldDefsKdb().AddFieldDef("KNr", dtInteger, 0, false);
    KdbDataSet::TKdbForeignKeyDef* key = table.ForeignKeyDefs().Add();
    key->SetName("K");
    key->SetParentTableName(c.Parent);
    key->SetParentFields("Nr");
    key->SetChildFields("KNr");
    key->SetUpdateAction(c.Update);
    key->SetDeleteAction(c.Delete);
    try {
      table.CreateTable();
      ADD_FAILURE() << "created";
    } catch (const EKestrelDBError& e) {
      EXPECT_EQ(std::to_string(e.Reason), c.Message) << WideToUtf8(e.Message());
    }
    EXPECT_FALSE(table.Exists());
  }
}

TEST_F(KdbTableTest, DefinitionsTheEngineCannotTakeAreRefused) {
  Database();
  struct Case {
    TKdbDataType Type;
    const char* Message;
  };
  // Enum, link and relation fields take their values or their linked table from the type text,
  // which is left empty here. The message is the component's own text and names the field only for
  // the unknown type.
  const Case cases[] = {
      {dtUnknown, "Data type of field F is not available with KestrelDB tables."},
      {dtEnum, "Enumeration field must specify enumeration values in TypeText property."},
      {dtLink, "Link and relation fields must specify linked table in TypeText property."},
      {dtRelation, "Link and relation fields must specify linked table in TypeText property."},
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
  // One character more than the 255 the message allows, so the cases that use it whole fail by the
  // smallest possible margin.
  const std::string tooLong(256, 'x');
  const std::string message = "Ausdrücke und Befehle dürfen nicht länger als 255 Zeichen lang sein";
  using TSetup = void (*)(KdbDataSet::TKdbTable&, const std::string&);
  // TSetup is a plain function pointer, so the lambdas cannot capture anything and get the long
  // text as their second parameter. Each one adds a single oversized text to a table that is
  // otherwise valid.
  struct Case {
    const char* Name;
    TSetup Setup;
  };
  const Case cases[] = {
      {"table name", [](KdbDataSet::TKdbTable& T, const std::string& L) { T.SetTableName(L + ".dat"); }},
      {"language driver", [](KdbDataSet::TKdbTable& T, const std::string&) { T.SetLangDriver("ABCD"); }},
      {"enumeration", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         T.FieldDefsKdb().AddFieldDef("E", dtEnum, 0, false)->SetTypeText(L);
       }},
      {"linked table", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         T.FieldDefsKdb().AddFieldDef("L", dtLink, 0, false)->SetTypeText(L);
       }},
      {"id columns", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         // "${" and "}" add three characters: 253 + 3 = 256, one too many, although the name
         // itself would fit.
         T.FieldDefsKdb().AddFieldDef("I", dtAutoInc, 0, false)->SetTypeText(L.substr(0, 253));  // "${...}" does not fit
       }},
      {"calculation", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         T.FieldDefsKdb().AddFieldDef("C", dtInteger, 0, false)->SetCalcExpression(L);
       }},
      {"check", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         T.Constraints().Add()->SetImportedConstraint("$A > 0 OR " + L);
       }},
      {"key", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         // The plain list has only 252 characters. Written as "${A},${...}" it comes to 4 + 1 +
         // 253 = 258 and exceeds the limit, so the length must be judged on the finished text.
         T.IndexDefs().Add("P", "A;" + L.substr(0, 250), ixPrimary | ixUnique);
       }},
      {"parent table", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         KdbDataSet::TKdbForeignKeyDef* Key = T.ForeignKeyDefs().Add();
         // 45 characters are already too many for a parent table name. The message still speaks of
         // 255, as it is shared by all the record fields here, whatever their real size.
         Key->SetParentTableName(L.substr(0, 45));
       }},
      {"parent fields", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         T.ForeignKeyDefs().Add()->SetParentFields(L);
       }},
      {"child fields", [](KdbDataSet::TKdbTable& T, const std::string& L) {
         T.ForeignKeyDefs().Add()->SetChildFields(L);
       }},
  };
  for (const Case& c : cases) {
    KdbDataSet::TKdbTable& table = Table("Lang");
    // The check and key cases refer to this field.
    table.FieldDefsKdb().AddFieldDef("A", dtInteger, 0, false);
    c.Setup(table, tooLong);
    EXPECT_EQ(MessageOf([&] { table.CreateTable(); }), message) << c.Name;
  }
  EXPECT_FALSE(Table("Lang").Exists());
}

TEST_F(KdbTableTest, AFailedAlterLeavesTheTableOpenAndUnchanged) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  // The missing parent table makes the engine refuse the whole alteration.
  KdbDataSet::TKdbForeignKeyDef* key = table.ForeignKeyDefs().Add();
  key->SetName("ZuFehlt");
  key->SetParentTableName("Fehlt");
  key->SetParentFields("Nr");
  key->SetChildFields("Nr");
  EXPECT_THROW(table.AlterTable(), EKestrelDBError);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.FieldCount(), 2);
  // The rejected key is gone from the collection as well: after a failed alteration the
  // definitions show the table as it is, not as it was wanted.
  EXPECT_EQ(table.ForeignKeyDefs().Count(), 0);
  table.First();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
}

// The table designer shows this message of a restructure the data cannot
// take: the record, the column and the reason.
TEST_F(KdbTableTest, ARefusedAlterNamesTheRecordAndTheColumn) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  // Both names have five letters and no longer fit into three. The message names record 1, the
  // first one that cannot be taken over, with both lengths.
  table.FieldDefsKdb().Find("Name")->SetSize(3);
  EXPECT_EQ(MessageOf([&] { table.AlterTable(); }),
            "Tabelle Kunde \u00e4ndern: Restrukturierung der Tabelle fehlgeschlagen. Datensatz 1, Spalte "
            "\"Name\": Der Wert ist au\u00dferhalb des zugelassenen Bereichs (5 Zeichen, die Spalte fasst 3)");
  EXPECT_TRUE(table.Active());
  table.First();
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
}

TEST_F(KdbTableTest, AlterAddsAField) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  // Open has filled the definitions with the existing columns. AlterTable takes the whole
  // collection as the new structure, so adding one entry keeps Nr and Name.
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
  // A closed table already gives a file name made from its table name. Only after Open is the name
  // checked against a file on disk.
  const std::string closedName = table.GetFileName();
  EXPECT_NE(closedName.find("Kunde"), std::string::npos);
  table.Open();
  EXPECT_TRUE(std::filesystem::exists(table.GetFileName())) << table.GetFileName();
  table.Close();
  // Either the plain name or nothing: a rename stays in the database's folder, so a name with a
  // directory part is refused before anything changes.
  EXPECT_EQ(MessageOf([&] { table.RenameTable("sub/Kunde2"); }),
            "Umbennen einer Tabelle kann nicht verschieben. Es kann kein Verzeichnis angegeben werden");
  table.RenameTable("Kunde2");
  // The component follows the rename and can go on under the new name without being set up again.
  EXPECT_EQ(table.TableName(), "Kunde2");
  EXPECT_TRUE(table.Exists());
  EXPECT_FALSE(Table("Kunde").Exists());
  // Names beyond ASCII are Windows-1252, found under their own letters;
  // the file has them in UTF-8.
  table.RenameTable(Utf8ToAnsi("Kündigungen"));
  EXPECT_TRUE(table.Exists());
  const std::string renamed = AnsiToUtf8(table.GetFileName());
  EXPECT_TRUE(renamed.ends_with("/Kündigungen.dat") && std::filesystem::exists(renamed)) << renamed;
  // The umlaut must not be folded to its base letter: a lookup with "u" may not find the table
  // named with "ü".
  EXPECT_FALSE(Table("Kundigungen").Exists());
  table.RenameTable("Kunde2");
  table.EmptyTable();
  // Emptying leaves the component closed, so it has to be opened again before the records are
  // counted.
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
  // The base name drops the directory, with either kind of slash, then a ".dat" in any case of
  // letters, and is put in upper case. Another extension stays: "x.tab" gives "X.TAB".
  for (const Case& c : {Case{"kunde.dat", "KUNDE"}, Case{"a/b\\Ort.DAT", "ORT"}, Case{"x.tab", "X.TAB"}}) {
    KdbDataSet::TKdbTable& t = Table(c.Name);
    EXPECT_EQ(t.GetBaseName(), c.Base) << c.Name;
  }
}

TEST_F(KdbTableTest, TheForeignKeyCollectionReadsOnlyThroughATable) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  // Marks the collection as stale, so that UpdateDefs has to read it again. The read must work on
  // a closed table and leave it closed, without a cursor.
  table.ForeignKeyDefs().SetUpdated(false);
  table.ForeignKeyDefs().UpdateDefs();
  EXPECT_FALSE(table.Active());
  EXPECT_TRUE(table.ForeignKeyDefs().Updated());
  table.FulltextIndexDefs().UpdateDefs();
  EXPECT_EQ(table.Cursor(), 0);
  KdbDataSet::TKdbDataSet other;
  // The foreign key collection expects its owner to be a table and throws for a plain dataset,
  // whereas the full-text collection below quietly stays empty.
  EXPECT_THROW(other.ForeignKeyDefs().UpdateDefs(), EInvalidCast);
  // The full-text collection of another dataset reads nothing.
  KdbDataSet::TKdbFulltextIndexDefs words(&other);
  words.UpdateDefs();
  EXPECT_EQ(words.Count(), 0);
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
  // Without an index name there is no key order to search in, so GotoKey refuses even though an
  // index on Name exists.
  EXPECT_NE(MessageOf([&] { table.GotoKey(); }).find("GotoKey benötigt einen aktiven Index"), std::string::npos);
  table.SetIndexName("ByName");
  table.SetKey();
  table.FieldByName("Name")->SetAsString("Meier");
  EXPECT_TRUE(table.GotoKey());
  // Record 1 is Meier by storage order, although it comes second in the index: the record number
  // does not follow the index.
  EXPECT_EQ(table.GetRecordNumber(), 1);
  table.SetKey();
  // "Zz" sorts behind both names, so there is no record at or after it and the search ends on the
  // last one in the index, Meier.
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
  // The keyword table is now assigned but was never opened, and the same message must appear: both
  // conditions are needed.
  EXPECT_NE(MessageOf([&] { table.AddFulltextIndex("Name", "Worte", 100, ""); }).find(message), std::string::npos);
}

}  // namespace

namespace {

TEST_F(KdbTableTest, AnIndexTheEngineCannotReadIsShownAsDefect) {
  // Level 3 keeps each index in its own ".ind" file, so one index can be damaged without touching
  // the records or the other index.
  MakeTable("Kunde", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable}},
            {{{"Nr", "1"}, {"Name", "Meier"}}}, {}, 3);
  KdbDataSet::TKdbDatabase& db = Database();
  Table("Kunde").AddIndex("ByName", "Name", "", 0);
  Table("Kunde").AddIndex("ByNr", "Nr", "", 0);
  // The database is closed before the file is overwritten, so that the next Open reads the index
  // from disk again.
  db.Close();
  WriteWholeFile(Folder() + "/ByName.ind", TBytes(8192, 0x5A));
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  ASSERT_NE(table.IndexDefs().Find("ByName.ind"), nullptr);
  // A defect index stays in the list, with the marker text as its expression and no fields, and
  // does not stop the table from opening. The sound index and the records must read as usual.
  EXPECT_EQ(table.IndexDefs().Find("ByName.ind")->Expression(), DefectIndexText);
  EXPECT_EQ(table.IndexDefs().Find("ByName.ind")->Fields(), "");
  ASSERT_NE(table.IndexDefs().Find("ByNr.ind"), nullptr);
  EXPECT_EQ(table.IndexDefs().Find("ByNr.ind")->Fields(), "Nr");
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
}

// The engine opens a file that refuses writes read-only by itself, also
// for a component or database that is ReadOnly.
TEST_F(KdbTableTest, AReadOnlyFileOpensReadOnly) {
  MakeCustomers();
  const std::string file = Folder() + "/Kunde.dat";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  struct Case {
    const char* Name;
    bool TableReadOnly;
    bool DatabaseReadOnly;
  };
  const Case cases[] = {{"plain", false, false}, {"table", true, false}, {"database", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case registers a database under its own name, and the table finds it by that name, so
    // the read-only setting of one case does not reach the next.
    KdbDataSet::TKdbDatabase& db = Database(c.Name);
    db.SetReadOnly(c.DatabaseReadOnly);
    KdbDataSet::TKdbTable& table = Table("Kunde", "Tab", c.Name);
    table.SetReadOnly(c.TableReadOnly);
    table.Open();
    EXPECT_FALSE(table.CanModify());
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "Meier");
    // Edit must fail at once, not only when the record is posted, and must leave the dataset in
    // browse state.
    EXPECT_ANY_THROW(table.Edit());
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  }
  // The add option puts the owner's write permission back and leaves the other permissions as they
  // are.
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  // Writable again: a new component may change it.
  KdbDataSet::TKdbTable& table = Table("Kunde", "Tab", "Db");
  table.Open();
  EXPECT_TRUE(table.CanModify());
}

TEST_F(KdbTableTest, TheCursorIsNamedAfterTheTable) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  ASSERT_NE(KdbLocalCursor(table.Cursor()), nullptr);
  // The cursor name is a fixed prefix followed by the table name, and the test holds it to the
  // exact text.
  EXPECT_EQ(KdbLocalCursor(table.Cursor())->Accessor().Name(), "VCLTable_For_Kunde");
}

}  // namespace
