/*
 * Gives each test a connected database component, with tables and datasets that work in its
 * session. SetUp has to come first, because Session() reads the component created there. Tables
 * are made and opened under that session; records go in and out through datasets that name the
 * database "Db".
 */
#include "access/tests/support/ValuesFixture.h"

#include "access/KdbEngineInterface.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

using KdbDataSet::TKdbDatabase;

void DataSetValuesTest::SetUp() {
  AccessTest::SetUp();
  // The folder database, made through a session of its own.
  ASSERT_GT(OpenFolderSession(), 0);
  FDatabase = std::make_unique<TKdbDatabase>(nullptr);
  FDatabase->SetDatabaseName("Db");
  FDatabase->SetLocation(Folder());
  FDatabase->SetConnected(true);
  ASSERT_GT(Session(), 0);
}

void DataSetValuesTest::TearDown() {
  // Datasets go before the database component they were opened on, and both before the base
  // fixture's teardown.
  FDataSets.clear();
  FDatabase.reset();
  AccessTest::TearDown();
}

int16_t DataSetValuesTest::AddTable(const std::string& Name, int16_t Level, const std::vector<TAccessColumn>& Columns,
                                    const std::vector<TTestKey>& Keys) {
  return AccessTest::AddTable(Session(), Name, Level, Columns, Keys);
}

int16_t DataSetValuesTest::OpenTable(const std::string& Name) {
  const int32_t table = Local(Session()).OpenTable(Name, u"", KdbOpenEverything, false, false, false);
  EXPECT_GT(table, 0) << Message(Session());
  // A positive table number is joined with the session into a relation handle; anything else has
  // failed the expectation above and yields 0.
  return table > 0 ? int16_t(KdbMakeRelationHandle(Session(), table)) : 0;
}

void DataSetValuesTest::AddCustomers(const std::vector<std::string>& Names) {
  constexpr uint8_t Nullable = 0x20;
  ASSERT_GT(AddTable("Kunde", 5, {{"Id", ctRecordId, 1, 0, "Name"}, {"Name", ctString, 20, Nullable}}), 0);
  for (const std::string& name : Names) Append("Kunde", {{"Name", name}});
}

int32_t DataSetValuesTest::CustomerId(const std::string& Name) {
  TTestDataSet& customers = Open("Kunde");
  for (customers.First(); !customers.Eof(); customers.Next())
    if (customers.FieldByName("Name")->AsString() == Name) return customers.FieldByName("Id")->AsInteger();
  ADD_FAILURE() << "no customer " << Name;
  return 0;
}

TTestDataSet& DataSetValuesTest::Open(const std::string& Table) {
  // Held by pointer, so references returned earlier stay valid when the vector grows; they end
  // with TearDown.
  FDataSets.push_back(std::make_unique<TTestDataSet>());
  TTestDataSet& dataSet = *FDataSets.back();
  dataSet.SetTableName(Table);
  dataSet.SetDatabaseName("Db");
  dataSet.Open();
  return dataSet;
}

void DataSetValuesTest::Append(const std::string& Table,
                               const std::vector<std::pair<std::string, std::string>>& Values) {
  // A local dataset, closed by its destructor on return, so each call opens the table anew.
  TTestDataSet dataSet;
  dataSet.SetTableName(Table);
  dataSet.SetDatabaseName("Db");
  dataSet.Open();
  dataSet.Append();
  for (const auto& [name, text] : Values) dataSet.FieldByName(name)->SetAsString(text);
  dataSet.Post();
}
