/*
 * Checks the statistics window against a real table of five records written to the test folder.
 * The window is filled from the open table, and its labels are compared with the known layout and
 * with the data file's size on disk. The table is then closed, and a second read must raise an
 * error without touching the labels.
 */
#include "app/dataui/KdbStatistikDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <sys/stat.h>

#include "access/tests/support/DataSetFixture.h"

namespace {

class KdbStatistikTest : public DataSetTest {
protected:
  void TearDown() override {
    // The window goes before the base class takes down its surroundings.
    ResetTableStatistikForm();
    DataSetTest::TearDown();
  }
};

int64_t FileKB(const std::string& Path) {
  // Rounds up to whole KB: 1 byte gives 1, 1024 give 1, 1025 give 2. A file that cannot be read
  // gives -1, which the caller's check for more than 0 catches.
  struct stat info {};
  return stat(Path.c_str(), &info) == 0 ? (int64_t(info.st_size) + 1023) / 1024 : -1;
}

TEST_F(KdbStatistikTest, ShowsNamePathFieldsRecordsAndSizes) {
  std::vector<TDataSetRow> rows;
  for (int i = 1; i <= 5; ++i) rows.push_back({{"Nr", std::to_string(i)}, {"Name", "Kunde " + std::to_string(i)}});
  MakeTable("Kunde", {{"Nr", ctLongInt, 0}, {"Name", ctString, 30, Nullable}, {"Ort", ctString, 30, Nullable}},
            rows);
  Database();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  TKdbTableStatistikFrm& form = TableStatistikForm();
  EXPECT_EQ(&form, &TableStatistikForm());
  EXPECT_EQ(form.Caption(), "Statistik");
  form.SetTable(table);
  EXPECT_EQ(form.NameInfo->text(), "KUNDE");
  EXPECT_EQ(form.PathInfo->text().toStdString(), Folder() + "/Kunde.dat");
  EXPECT_EQ(form.FieldsInfo->text(), "3");
  EXPECT_EQ(form.RecordCountInfo->text(), "5");
  // Room for the number and both texts at least.
  EXPECT_GE(form.RecordSizeInfo->text().toInt(), 4 + 30 + 30);
  const int64_t dataKB = FileKB(Folder() + "/Kunde.dat");
  ASSERT_GT(dataKB, 0);
  EXPECT_NEAR(form.FileSizeInfo->text().toInt(), dataKB, 1);
  EXPECT_GE(form.TableSizeInfo->text().toInt(), form.FileSizeInfo->text().toInt());

  // A closed table has no statistics: the engine's error, the labels kept.
  table.Close();
  EXPECT_NE(Raised([&] { form.SetTable(table); }), "");
  EXPECT_EQ(form.RecordCountInfo->text(), "5");
}

}  // namespace
