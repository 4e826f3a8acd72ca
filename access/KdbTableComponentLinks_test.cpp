// The table component following another table component: through the
// database's link model and through link texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "storage/KdbColumnDef.h"

namespace {

class KdbTableLinkTest : public DataSetTest {
protected:
  // "Kunde" (Id, Nr, Name) and "Auftrag" (Id, Nr, KNr, a Link column Kunde
  // and a Relation column Kaeufer, both towards Kunde).
  void MakeTables() {
    MakeTable("Kunde", {{"Id", ctRecordId, 1}, {"Nr", ctLongInt, 0, Nullable}, {"Name", ctString, 20, Nullable}},
              {{{"Nr", "7"}, {"Name", "Meier"}}, {{"Nr", "8"}, {"Name", "Adler"}}});
    MakeTable("Auftrag",
              {{"Id", ctRecordId, 1},
               {"Nr", ctLongInt, 0, Nullable},
               {"KNr", ctLongInt, 0, Nullable},
               {"Kunde", ctLink, 0, Nullable, "Kunde"}},
              {{{"Nr", "100"}, {"KNr", "7"}, {"Kunde", "1"}},
               {{"Nr", "101"}, {"KNr", "8"}, {"Kunde", "2"}},
               {{"Nr", "102"}, {"KNr", "7"}, {"Kunde", "1"}}});
    Database();
  }

  static std::vector<int32_t> Numbers(TDataSet& DataSet) { return Integers(DataSet, "Nr"); }
};

TEST_F(KdbTableLinkTest, ATableMasterLinksThroughTheLinkModel) {
  MakeTables();
  KdbDataSet::TKdbTable& master = Table("Kunde");
  KdbDataSet::TKdbTable& detail = Table("Auftrag");
  TDataSource source;
  source.SetDataSet(&master);
  detail.SetMasterSource(&source);
  master.Open();
  detail.Open();
  EXPECT_TRUE(detail.MasterLink().LinkModel);
  EXPECT_EQ(detail.MasterFields(), "");
  master.First();
  EXPECT_EQ(Numbers(detail), (std::vector<int32_t>{100, 102}));
  master.Next();
  EXPECT_EQ(Numbers(detail), (std::vector<int32_t>{101}));
  // A new detail record is linked to the master's record by the engine.
  detail.Append();
  detail.FieldByName("Nr")->SetAsInteger(103);
  detail.Post();
  EXPECT_EQ(Numbers(detail), (std::vector<int32_t>{101, 103}));
  master.First();
  EXPECT_EQ(Numbers(detail), (std::vector<int32_t>{100, 102}));
  // A disabled master: every record again, the position on the first.
  source.SetEnabled(false);
  EXPECT_EQ(detail.FieldByName("Nr")->AsInteger(), 100);
  EXPECT_EQ(Numbers(detail), (std::vector<int32_t>{100, 101, 102, 103}));
  EXPECT_EQ(detail.RecordCount(), 4);
}

TEST_F(KdbTableLinkTest, LinkTextsFollowTheFieldListsAndTheLinkColumns) {
  MakeTables();
  MakeTable("Artikel", {{"Id", ctRecordId, 1}, {"Nr", ctLongInt, 0, Nullable}, {"Kaeufer", ctRelation, 0, Nullable, "Kunde"}});
  struct Case {
    const char* Detail;
    const char* Master;
    const char* MasterFields;
    const char* DetailFields;
    const char* Text;
  };
  const Case cases[] = {
      {"Auftrag", "Kunde", "", "", ""},
      {"Auftrag", "Kunde", "Nr", "KNr", "$Auftrag[$KNr]=$Kunde[$Nr]"},
      {"Auftrag.dat", "Kunde.DAT", "Nr", "KNr;Id", "$Auftrag[$KNr,$Id]=$Kunde[$Nr]"},
      {"Auftrag", "Kunde", "Nr", "", "$Auftrag[$Nr]=$Kunde[$Nr]"},
      // A link or relation field of the detail towards the master.
      {"Auftrag", "Kunde", "", "Kunde", "$Auftrag[$Kunde]=$Kunde[$Id]"},
      {"Artikel", "Kunde", "", "Kaeufer", "$Artikel[$Kaeufer]=$Kunde[]"},
      {"Auftrag", "Kunde", "", "KNr", ""},
      // A link or relation field of the master towards the detail.
      {"Kunde", "Auftrag", "Kunde", "", "$Kunde[$Id]=$Auftrag[$Kunde]"},
      {"Kunde", "Artikel", "Kaeufer", "", "$Kunde[]=$Artikel[$Kaeufer]"},
      {"Kunde", "Auftrag", "KNr", "", "$Kunde[$KNr]=$Auftrag[$KNr]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Detail) + " " + c.Master + " " + c.MasterFields + " " + c.DetailFields);
    KdbDataSet::TKdbTable& master = Table(c.Master);
    KdbDataSet::TKdbTable& detail = Table(c.Detail);
    master.Open();
    detail.Open();
    detail.SetMasterFields(c.MasterFields);
    detail.SetDetailFields(c.DetailFields);
    EXPECT_EQ(detail.MasterLinkText(&master), c.Text);
    detail.Close();
    master.Close();
  }
}

TEST_F(KdbTableLinkTest, AFreedMasterSourceIsForgotten) {
  MakeTables();
  KdbDataSet::TKdbTable& master = Table("Kunde");
  KdbDataSet::TKdbTable& detail = Table("Auftrag");
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(&master);
  detail.SetMasterFields("Nr");
  detail.SetDetailFields("KNr");
  detail.SetMasterSource(source.get());
  master.Open();
  detail.Open();
  EXPECT_EQ(Numbers(detail), (std::vector<int32_t>{100, 102}));
  detail.Close();
  source.reset();
  EXPECT_EQ(detail.MasterSource(), nullptr);
  detail.Open();
  EXPECT_EQ(Numbers(detail), (std::vector<int32_t>{100, 101, 102}));
}

}  // namespace
