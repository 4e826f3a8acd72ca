// The database component and the table component over the remote session:
// the test server runs as a program of its own, and the components reach
// it through a location "database@server" as a user would give it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/KdbCalls.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/RemoteFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "storage/KdbColumnDef.h"

namespace {

class KdbDatabaseRemoteTest : public RemoteTest {
protected:
  void TearDown() override {
    // Details before their masters, tables before their database.
    while (!FTables.empty()) FTables.pop_back();
    FDatabase.reset();
    RemoteTest::TearDown();
  }

  // On the server's database "remote": Kunde (Nr, Name, indexed by name)
  // and Auftrag (Id, KNr), filled through a flat session that is closed
  // again.
  void MakeTables() {
    const int16_t session = OpenRemoteSession("remote");
    ASSERT_GT(session, 0);
    const int16_t kunde =
        Create(session, "Kunde", {MakeFieldSpec(0, "Nr", ctLongInt, 0, Nullable), MakeFieldSpec(0, "Name", ctString, 20, Nullable)});
    ASSERT_EQ(KdbCreateIndex(kunde, "ByName", "Name", 0, 0, nullptr), 0);
    Fill(kunde, {"Nr := 1, Name := 'Meier'", "Nr := 2, Name := 'Adler'", "Nr := 3, Name := 'Schulz'"});
    const int16_t auftrag =
        Create(session, "Auftrag", {MakeFieldSpec(0, "Id", ctLongInt, 0, Nullable), MakeFieldSpec(0, "KNr", ctLongInt, 0, Nullable)});
    Fill(auftrag, {"Id := 10, KNr := 1", "Id := 11, KNr := 2", "Id := 12, KNr := 1", "Id := 13, KNr := 3"});
    ASSERT_EQ(KdbCloseSession(session), 0);
  }

  // The database component "Db" on "remote@srv".
  KdbDataSet::TKdbDatabase& Database() {
    FDatabase = std::make_unique<KdbDataSet::TKdbDatabase>();
    FDatabase->SetDatabaseName("Db");
    FDatabase->SetLocation("remote@srv");
    return *FDatabase;
  }

  KdbDataSet::TKdbTable& Table(const std::string& Name) {
    FTables.push_back(std::make_unique<KdbDataSet::TKdbTable>());
    KdbDataSet::TKdbTable& table = *FTables.back();
    table.SetName("Tab" + std::to_string(FTables.size()));
    table.SetDatabaseName("Db");
    table.SetTableName(Name);
    return table;
  }

  static std::vector<std::string> Values(TDataSet& DataSet, const std::string& Field) {
    std::vector<std::string> values;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) values.push_back(DataSet.FieldByName(Field)->AsString());
    return values;
  }

private:
  int16_t Create(int16_t Session, const std::string& Name, const TKdbFieldSpecList& Fields) {
    TKdbTableSpec table;
    table.SetTableName(Name);
    table.SetLevel(5);
    EXPECT_EQ(KdbCreateTable(Session, &table, u"", int16_t(Fields.size()), Fields, 0, {}, 0, {}, 0, {}), 0);
    const std::u16string name = Utf8ToWide(Name);
    const TKdbResult relation = KdbOpenTable(Session, name.c_str(), u"", 0xFFFF, 0, 0);
    EXPECT_GT(relation, 0);
    return int16_t(relation);
  }
  static void Fill(int16_t Relation, const std::vector<std::string>& Rows) {
    const TKdbResult cursor = KdbOpenCursor(Relation, "Fill");
    ASSERT_GT(cursor, 0);
    for (const std::string& row : Rows) {
      ASSERT_EQ(KdbInsert(int16_t(cursor)), 0);
      ASSERT_EQ(KdbPostInsert(int16_t(cursor)), 0);
      ASSERT_EQ(KdbReplaceCurrent(int16_t(cursor), row.c_str()), 0) << row;
    }
    EXPECT_EQ(KdbCloseCursor(int16_t(cursor)), 0);
  }

  std::unique_ptr<KdbDataSet::TKdbDatabase> FDatabase;
  std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> FTables;
};

TEST_F(KdbDatabaseRemoteTest, TablesOpenEditFilterLocateAndFollowAMaster) {
  StartServer();
  MakeTables();
  KdbDataSet::TKdbDatabase& database = Database();
  database.Open();
  ASSERT_TRUE(database.Connected());
  // The server was asked for the database part of the location only.
  const auto opens = RecordedOf(1001);
  ASSERT_FALSE(opens.empty());
  const std::vector<uint8_t> sent = opens.back();
  const std::vector<uint8_t> expected = TextField("remote");
  ASSERT_GE(sent.size(), 6 + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 6, sent.begin() + 6 + long(expected.size())), expected);

  KdbDataSet::TKdbTable& kunde = Table("Kunde");
  kunde.Open();
  EXPECT_EQ(Values(kunde, "Name"), (std::vector<std::string>{"Meier", "Adler", "Schulz"}));

  // Edit and post; a new record.
  kunde.First();
  kunde.Next();
  kunde.Edit();
  kunde.FieldByName("Name")->SetAsString("Albers");
  kunde.Post();
  kunde.Append();
  kunde.FieldByName("Nr")->SetAsInteger(4);
  kunde.FieldByName("Name")->SetAsString("Bauer");
  kunde.Post();
  EXPECT_EQ(Values(kunde, "Name"), (std::vector<std::string>{"Meier", "Albers", "Schulz", "Bauer"}));

  // A filter text.
  kunde.SetFilter("Name > 'B'");
  kunde.SetFiltered(true);
  EXPECT_EQ(Values(kunde, "Name"), (std::vector<std::string>{"Meier", "Schulz", "Bauer"}));
  kunde.SetFiltered(false);

  // Locate by a value.
  EXPECT_TRUE(kunde.Locate("Name", TVariant(u"Schulz"), 0));
  EXPECT_EQ(kunde.FieldByName("Nr")->AsInteger(), 3);
  EXPECT_FALSE(kunde.Locate("Name", TVariant(u"Niemand"), 0));

  // Master and detail.
  TDataSource source;
  source.SetDataSet(&kunde);
  KdbDataSet::TKdbTable& auftrag = Table("Auftrag");
  auftrag.SetMasterFields("Nr");
  auftrag.SetDetailFields("KNr");
  auftrag.SetMasterSource(&source);
  auftrag.Open();
  kunde.First();
  EXPECT_EQ(Values(auftrag, "Id"), (std::vector<std::string>{"10", "12"}));
  kunde.Next();
  EXPECT_EQ(Values(auftrag, "Id"), (std::vector<std::string>{"11"}));
  auftrag.Close();
  kunde.Close();
  database.Close();
  EXPECT_FALSE(database.Connected());
}

}  // namespace
