// The batch move with a real ODBC source: unixODBC and the SQLite ODBC
// driver, read through the ODBC query dataset into a KestrelDB table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/KdbBatchMove.h"
#include "access/tests/support/DataSetFixture.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"
#include "platform/data/odbc/OdbcQuery.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"
#include "storage/KdbColumnDef.h"

using KdbDataSet::TKdbBatchMove, KdbDataSet::TKdbTransferProblem, KdbDataSet::tbmAppendUpdate;

namespace {

class BatchMoveOdbcTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    FSource = std::make_unique<TOdbcTestSource>();
    FSource->Execute({"CREATE TABLE t (nr INTEGER, wert REAL, name TEXT)",
                      Utf8ToAnsi("INSERT INTO t VALUES (1, 2.5, 'Müller'), (2, NULL, 'Größe'), (3, -7.5, NULL)")});
    FQuery = std::make_unique<TOdbcQuery>();
    FQuery->SetConnection(&FSource->Connection());
    FQuery->SetSQL("SELECT nr, wert, name FROM t ORDER BY nr");
    MakeTable("Ziel",
              {{"Nr", ctLongInt, 0, KdbColNullable},
               {"Wert", ctFloat, 2, KdbColNullable},
               {"Name", ctString, 30, KdbColNullable}},
              {}, {{true, "ByNr", "Nr"}});
    Database();
  }
  void TearDown() override {
    FQuery.reset();
    FSource.reset();
    DataSetTest::TearDown();
  }

  // Each record of the table as "Nr|Wert|Name", the value of a null field
  // written "-", in the order of the dataset's index.
  static std::vector<std::string> Records(TDataSet& DataSet) {
    std::vector<std::string> rows;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
      std::string row;
      for (int32_t i = 0; i < DataSet.FieldCount(); ++i) {
        TField* field = DataSet.Fields()[i];
        row += (i > 0 ? "|" : "") + (field->IsNull() ? std::string("-") : AnsiToUtf8(field->AsString()));
      }
      rows.push_back(row);
    }
    return rows;
  }

  static TStringList Lines(const std::vector<std::string>& Items) {
    TStringList list;
    for (const std::string& item : Items) list.Add(item);
    return list;
  }

  std::unique_ptr<TOdbcTestSource> FSource;
  std::unique_ptr<TOdbcQuery> FQuery;
};

TEST_F(BatchMoveOdbcTest, RowsOfAnOdbcSourceReachTheTableInAppendAndAppendUpdateMode) {
  TTestDataSet& ziel = Opened("Ziel");
  ziel.SetIndexName("ByNr");
  FQuery->Open();
  TKdbBatchMove move;
  move.SetName("Move");
  move.SetKdbDataSet(&ziel);
  move.SetDataSet(FQuery.get());
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 3);
  EXPECT_EQ(Records(ziel), (std::vector<std::string>{"1|2,50|Müller", "2|-|Größe", "3|-7,50|-"}));

  // Changed and new rows of the source: the key finds the records to update.
  FQuery->Close();
  FSource->Execute({Utf8ToAnsi("UPDATE t SET name = 'Schröder', wert = 1.5 WHERE nr = 2"),
                    Utf8ToAnsi("INSERT INTO t VALUES (4, 0, 'Weiß')")});
  FQuery->Open();
  move.SetMode(tbmAppendUpdate);
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 4);
  EXPECT_EQ(Records(ziel),
            (std::vector<std::string>{"1|2,50|Müller", "2|1,50|Schröder", "3|-7,50|-", "4|0,00|Weiß"}));
}

// An empty text of the source is an empty text in the table, apart from
// NULL, whatever type the driver gives the column.
TEST_F(BatchMoveOdbcTest, EmptyTextsStayTextsAndNullsStayNulls) {
  FSource->Execute({"CREATE TABLE e (nr INTEGER, kurz VARCHAR(30), lang TEXT)",
                    "INSERT INTO e VALUES (1, '', ''), (2, NULL, NULL), (3, 'a', 'b')"});
  MakeTable("Texte",
            {{"Nr", ctLongInt, 0, KdbColNullable},
             {"Kurz", ctString, 30, KdbColNullable},
             {"Lang", ctString, 30, KdbColNullable}},
            {}, {{true, "ByNr", "Nr"}});
  TTestDataSet& texte = Opened("Texte");
  texte.SetIndexName("ByNr");
  TOdbcQuery query;
  query.SetConnection(&FSource->Connection());
  query.SetSQL("SELECT nr, kurz, lang FROM e ORDER BY nr");
  query.Open();
  TKdbBatchMove move;
  move.SetName("Move");
  move.SetKdbDataSet(&texte);
  move.SetDataSet(&query);
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 3);
  EXPECT_EQ(Records(texte), (std::vector<std::string>{"1||", "2|-|-", "3|a|b"}));
}

// All or nothing: a row the table refuses, or a stop, takes back every
// row the move had written.
TEST_F(BatchMoveOdbcTest, AnAllOrNothingMoveIsUndoneByARefusalOrAStop) {
  FSource->Execute({"INSERT INTO t VALUES (5, 1, 'doppelt'), (1, 1, 'schon da')"});
  TTestDataSet& ziel = Opened("Ziel");
  ziel.SetIndexName("ByNr");
  FQuery->SetSQL("SELECT nr, wert, name FROM t ORDER BY rowid");
  FQuery->Open();
  TKdbBatchMove move;
  move.SetName("Move");
  move.SetKdbDataSet(&ziel);
  move.SetDataSet(FQuery.get());
  move.SetAllOrNothing(true);
  EXPECT_EQ(DataSetTest::Raised([&] { move.Execute(); }),
            "Es wurde nichts \xC3\xBC" "bertragen: 1 Zeilen k\xC3\xB6nnen nicht \xC3\xBC" "bernommen werden.");
  ASSERT_EQ(move.Problems().size(), 1u);
  EXPECT_EQ(move.Problems()[0].Line, 5);
  EXPECT_NE(move.Problems()[0].Reason.find("eindeutig"), std::string::npos) << move.Problems()[0].Reason;
  EXPECT_EQ(TableRecordCount(ziel, "Ziel"), 0);

  FQuery->Close();
  FSource->Execute({"DELETE FROM t WHERE nr = 1 AND name = 'schon da'"});
  FQuery->Open();
  move.OnProgress = [](TObject*, uint8_t Percent, bool& Stop) { Stop = Percent >= 50; };
  EXPECT_EQ(DataSetTest::Raised([&] { move.Execute(); }),
            "Der Transfer wurde abgebrochen; die Tabelle ist unver\xC3\xA4ndert.");
  EXPECT_TRUE(move.Cancelled());
  EXPECT_EQ(TableRecordCount(ziel, "Ziel"), 0);
  EXPECT_TRUE(Records(ziel).empty());

  move.OnProgress = nullptr;
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 4);
  EXPECT_EQ(TableRecordCount(ziel, "Ziel"), 4);
}

// A text longer than its column, or no number for a number column, is
// refused as the file imports refuse it: listed with its row, column,
// value and the engine's reason, and all or nothing leaves the table.
TEST_F(BatchMoveOdbcTest, ATooLongTextOrAWordForANumberIsRefusedNotCut) {
  const std::string fits(30, 'x');
  const std::string tooLong(45, 'y');
  FSource->Execute({"CREATE TABLE q (nr VARCHAR(10), name VARCHAR(60))",
                    "INSERT INTO q VALUES ('1', '" + fits + "'), ('zz', 'Wort'), ('3', '" + tooLong + "')"});
  TTestDataSet& ziel = Opened("Ziel");
  ziel.SetIndexName("ByNr");
  FQuery->SetSQL("SELECT nr, name FROM q ORDER BY rowid");
  FQuery->Open();
  TKdbBatchMove move;
  move.SetKdbDataSet(&ziel);
  move.SetDataSet(FQuery.get());
  move.SetMappings(Lines({"Nr=nr", "Name=name"}));
  move.SetAllOrNothing(true);
  EXPECT_EQ(DataSetTest::Raised([&] { move.Execute(); }),
            "Es wurde nichts \xC3\xBC" "bertragen: 2 Zeilen k\xC3\xB6nnen nicht \xC3\xBC" "bernommen werden.");
  std::vector<std::string> problems;
  for (const TKdbTransferProblem& p : move.Problems()) problems.push_back(TKdbBatchMove::ProblemText(p));
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "Zeile 2, Spalte Nr: \"zz\" \xE2\x80\x93 Zahl erwartet",
                          "Zeile 3, Spalte Name: \"" + tooLong + "\" \xE2\x80\x93 Der Wert ist l\xC3\xA4nger als 30 Zeichen."}));
  EXPECT_EQ(TableRecordCount(ziel, "Ziel"), 0);

  // Without all or nothing the move ends at the refused row, which names
  // itself; the text that fits went in whole.
  move.SetAllOrNothing(false);
  EXPECT_EQ(DataSetTest::Raised([&] { move.Execute(); }), "Zeile 2, Spalte Nr: \"zz\" \xE2\x80\x93 Zahl erwartet");
  EXPECT_EQ(Records(ziel), (std::vector<std::string>{"1|-|" + fits}));
}

}  // namespace
