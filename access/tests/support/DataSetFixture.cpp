/*
 * Builds on the engine fixture to give tests database, dataset and table components over one
 * folder database. Rows are written and checked through the flat cursor calls and the engine's own
 * cursors, so a test can compare what a component shows with what the table holds. The fixture
 * owns each component it hands out, and the references stay valid until TearDown releases them.
 */
#include "access/tests/support/DataSetFixture.h"

#include "access/KdbCursorCalls.h"
#include "access/KdbTableCalls.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"

using KdbDataSet::TKdbDatabase;

void DataSetTest::SetUp() {
  AccessTest::SetUp();
  FSession = OpenFolderSession();
  ASSERT_GT(FSession, 0);
}

void DataSetTest::TearDown() {
  // Links point to sources and sources to datasets, so they are released in that order, before
  // what they refer to. The databases follow once no dataset uses them, and the engine stops last.
  FLinks.clear();
  FSources.clear();
  FDataSets.clear();
  // Details before their masters: the last made goes first.
  while (!FTables.empty()) FTables.pop_back();
  FDatabases.clear();
  AccessTest::TearDown();
}

// Fills the table through a cursor of its own and closes cursor and table again, so that a
// component later opens it afresh. Columns are found by name, so a row may name them in any order
// or leave some out.
void DataSetTest::MakeTable(const std::string& Name, const std::vector<TAccessColumn>& Columns,
                            const std::vector<TDataSetRow>& Rows, const std::vector<TTestKey>& Keys,
                            int16_t Level) {
  const int16_t relation = AddTable(FSession, Name, Level, Columns, Keys);
  ASSERT_GT(relation, 0);
  const TKdbResult cursor = KdbOpenCursor(relation, "Fill");
  ASSERT_GT(cursor, 0) << Message(FSession);
  for (const TDataSetRow& row : Rows) {
    ASSERT_EQ(KdbInsert(int16_t(cursor)), 0) << Message(FSession);
    for (const auto& [column, text] : row) {
      const TKdbResult no = KdbGetFieldNo(int16_t(cursor), column.c_str());
      ASSERT_GT(no, 0) << column;
      ASSERT_EQ(KdbLocalCursor(cursor)->Accessor().SetFieldAsString(no, text, false), 0) << Message(FSession);
    }
    ASSERT_EQ(KdbPostInsert(int16_t(cursor)), 0) << Message(FSession);
  }
  EXPECT_EQ(KdbCloseCursor(int16_t(cursor)), 0);
  EXPECT_EQ(KdbCloseTable(relation), 0);
}

TKdbDatabase& DataSetTest::Database(const std::string& Name) {
  FDatabases.push_back(std::make_unique<TKdbDatabase>());
  FDatabases.back()->SetDatabaseName(Name);
  // Every database component points to the same default folder, whatever its name. Tests can thus
  // register several with different settings over the same tables.
  FDatabases.back()->SetLocation(Folder());
  return *FDatabases.back();
}

TTestDataSet& DataSetTest::DataSet(const std::string& Table, const std::string& DatabaseName) {
  FDataSets.push_back(std::make_unique<TTestDataSet>());
  FDataSets.back()->SetDatabaseName(DatabaseName);
  FDataSets.back()->SetTableName(Table);
  return *FDataSets.back();
}

KdbDataSet::TKdbTable& DataSetTest::Table(const std::string& Table, const std::string& Name,
                                         const std::string& DatabaseName) {
  FTables.push_back(std::make_unique<KdbDataSet::TKdbTable>());
  KdbDataSet::TKdbTable& table = *FTables.back();
  // The running number keeps component names distinct: "Leer" as the first table becomes "Leer1".
  // Messages that quote the component name contain this number.
  table.SetName(Name + std::to_string(FTables.size()));
  table.SetDatabaseName(DatabaseName);
  table.SetTableName(Table);
  return table;
}

TTestDataSet& DataSetTest::Opened(const std::string& Table, const std::string& DatabaseName) {
  TTestDataSet& dataSet = DataSet(Table, DatabaseName);
  dataSet.Open();
  return dataSet;
}

std::vector<int32_t> DataSetTest::Integers(TDataSet& DataSet, const std::string& Field) {
  std::vector<int32_t> values;
  // Moves the dataset and leaves it at its end.
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) values.push_back(DataSet.FieldByName(Field)->AsInteger());
  return values;
}

void DataSetTest::ShowRows(TDataSet& DataSet, int32_t Count) {
  FSources.push_back(std::make_unique<TDataSource>());
  FSources.back()->SetDataSet(&DataSet);
  FLinks.push_back(std::make_unique<TDataLink>());
  FLinks.back()->SetDataSource(FSources.back().get());
  // A link with a buffer count stands in for a grid that shows that many rows. Source and link are
  // kept by the fixture, since the effect lasts only as long as they do.
  FLinks.back()->SetBufferCount(Count);
}

std::vector<std::string> DataSetTest::ColumnValues(TTestDataSet& DataSet, const std::string& Column) {
  std::vector<std::string> values;
  // A separate cursor on the same relation reads the stored values, so the dataset's own position
  // and edit buffer are not involved.
  const TKdbResult cursor = KdbOpenCursor(DataSet.Relation(), "Check");
  EXPECT_GT(cursor, 0);
  if (cursor <= 0) return values;
  const TKdbResult no = KdbGetFieldNo(int16_t(cursor), Column.c_str());
  // A negative result ends the loop, both for an empty table and after the last record.
  for (TKdbResult r = KdbFirst(int16_t(cursor)); r >= 0; r = KdbMoveBy(int16_t(cursor), 1)) {
    std::string text;
    KdbLocalCursor(cursor)->Accessor().GetFieldAsString(no, text);
    values.push_back(text);
  }
  KdbCloseCursor(int16_t(cursor));
  return values;
}

int32_t DataSetTest::TableRecordCount(TTestDataSet& DataSet, const std::string& Table) {
  const int16_t session = DataSet.SessionHandle();
  const std::u16string name = Utf8ToWide(Table);
  // Uses the table if the session already has it open and opens it only otherwise. -1 stands for
  // failure, so it cannot be mistaken for an empty table.
  TKdbResult relation = KdbFindTable(session, name.c_str());
  if (relation <= 0) relation = KdbOpenTable(session, name.c_str(), u"", 0xF8FF, 1, 0);
  EXPECT_GT(relation, 0) << Message(session);
  return relation > 0 ? KdbGetTableRecordCount(int16_t(relation)) : -1;
}
