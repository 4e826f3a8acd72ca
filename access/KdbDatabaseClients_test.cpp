// The database component with its datasets: temporary databases, the
// automatic name, look-ups by name and the progress callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableCalls.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"

using namespace KdbDataSet;

namespace {

// A dataset over the table Table of its database.
class TTableDataSet : public TKdbDataSet {
public:
  TTableDataSet(TComponent* AOwner, std::string Table) : TKdbDataSet(AOwner), FTable(std::move(Table)) {}
  ~TTableDataSet() override { Close(); }

protected:
  void OpenEngineCursor() override {
    TKdbDatabase* database = GetDatabase();
    const TKdbResult relation = database->OpenTableWithLinks(
        AnsiToWide(FTable), u"", 0, database->TableOpenMode(false, 0x0F, TKdbFlushMode::tfmDefault));
    CheckEngineResultFmt(relation, database->SessionHandle(), "Opening table \"%s\"", {FTable});
    const TKdbResult cursor = KdbOpenCursor(TKdbRelationHandle(relation), "Test");
    CheckEngineResultFmt(cursor, database->SessionHandle(), "Opening table \"%s\"", {FTable});
    FCursor = TKdbCursorHandle(cursor);
  }

private:
  std::string FTable;
};

struct EMarked {
  int32_t Id;
};

class KdbDatabaseClientsTest : public AccessTest {
protected:
  void TearDown() override {
    SetProgressDataSet(nullptr);
    KdbDiscardCallbackException();
    AccessTest::TearDown();
  }

  // A folder database Name with the table Kunde (Nr, Ort) of Rows records,
  // made by a database component that is gone again.
  void MakeDatabase(const std::string& Name, int32_t Rows = 2) {
    std::filesystem::create_directories(Folder(Name));
    TKdbDatabase database;
    database.SetLocation(Folder(Name));
    database.CreateDatabase();
    database.Open();
    AddRows(database, Rows);
  }
  // The table Kunde with Rows records in the connected Database.
  int16_t AddRows(TKdbDatabase& Database, int32_t Rows) {
    const int16_t relation = AddTable(Database.SessionHandle(), "Kunde", 5, {{"Nr", ctLongInt}, {"Ort", ctString, 30}});
    TKdbAccessor& accessor = *Local(Database.SessionHandle()).GetAccessor(KdbRelationTableNo(relation));
    for (int32_t i = 1; i <= Rows; ++i) {
      EXPECT_GE(accessor.NewRecord(), 0);
      EXPECT_GE(accessor.SetFieldAsWideString(1, IntToStrW(i), false), 0);
      EXPECT_GE(accessor.SetFieldAsWideString(2, u"Ort " + IntToStrW(i), false), 0);
      EXPECT_GE(accessor.Post(), 0);
    }
    return relation;
  }
  // Opens both datasets on the bare location of the database Name: the
  // temporary database they share.
  TKdbDatabase* OpenOnLocation(TKdbDataSet& First, TKdbDataSet& Second, const std::string& Name = "db") {
    First.SetDatabaseName(Folder(Name));
    Second.SetDatabaseName(Folder(Name));
    First.Open();
    Second.Open();
    TKdbDatabase* temporary = FindDatabase(Folder(Name));
    EXPECT_NE(temporary, nullptr);
    EXPECT_TRUE(temporary && temporary->Temporary());
    return temporary;
  }
};

// ---------------------------------------------------------------------------
// Temporary databases

TEST_F(KdbDatabaseClientsTest, ATemporaryDatabaseLivesWhileItsDataSetsUseIt) {
  MakeDatabase("db");
  const int32_t before = DatabaseList().GetCount();
  TTableDataSet first(nullptr, "Kunde");
  TTableDataSet second(nullptr, "Kunde");
  TKdbDatabase* temporary = OpenOnLocation(first, second);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->Owner(), nullptr);
  EXPECT_EQ(temporary->Location(), Folder("db"));
  EXPECT_EQ(first.GetDatabase(), temporary);
  EXPECT_EQ(second.GetDatabase(), temporary);
  EXPECT_EQ(temporary->DataSetCount(), 2);
  EXPECT_EQ(DatabaseList().GetCount(), before + 1);
  // Closing one keeps it; closing the last frees it.
  second.Close();
  EXPECT_EQ(FindDatabase(Folder("db")), temporary);
  first.Close();
  EXPECT_EQ(FindDatabase(Folder("db")), nullptr);
  EXPECT_EQ(DatabaseList().GetCount(), before);

  // Disconnecting closes both datasets, and the database goes after the call.
  temporary = OpenOnLocation(first, second);
  ASSERT_NE(temporary, nullptr);
  bool afterDisconnect = false;
  temporary->AfterDisconnect = [&](TObject*) { afterDisconnect = true; };
  temporary->Close();
  EXPECT_TRUE(afterDisconnect);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(FindDatabase(Folder("db")), nullptr);
  EXPECT_EQ(DatabaseList().GetCount(), before);

  // A write that closes the connection: the same.
  OpenOnLocation(first, second)->SetReadOnly(false);
  EXPECT_FALSE(first.Active());
  EXPECT_EQ(FindDatabase(Folder("db")), nullptr);

  // Destroying it closes the datasets without freeing it twice.
  delete OpenOnLocation(first, second);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(DatabaseList().GetCount(), before);
  // The datasets open again on a new one.
  first.Open();
  EXPECT_TRUE(FindDatabase(Folder("db"))->Temporary());
}

TEST_F(KdbDatabaseClientsTest, ADataSetFindsItsDatabaseByNameIgnoringCase) {
  MakeDatabase("A");
  MakeDatabase("B");
  TKdbDatabase upper;
  upper.SetDatabaseName("A");
  upper.SetLocation(Folder("A"));
  TKdbDatabase lower;
  lower.SetDatabaseName("a");
  lower.SetLocation(Folder("B"));
  TTableDataSet dataSet(nullptr, "Kunde");
  dataSet.SetDatabaseName("a");
  dataSet.Open();
  EXPECT_EQ(dataSet.GetDatabase(), &upper);
  EXPECT_TRUE(upper.Connected());
  EXPECT_FALSE(lower.Connected());
  EXPECT_EQ(upper.DataSetCount(), 1);
  // A plain database does not go with its last dataset.
  dataSet.Close();
  EXPECT_EQ(upper.DataSetCount(), 0);
  EXPECT_EQ(FindDatabase("A"), &upper);
}

TEST_F(KdbDatabaseClientsTest, AutoDatabaseNameRenamesTheOwnersDataSets) {
  std::vector<std::unique_ptr<TKdbDatabase>> others;
  for (int32_t i = 0; i < 4; ++i) {
    others.push_back(std::make_unique<TKdbDatabase>());
    others.back()->SetAutoDatabaseName(true);
  }
  TComponent form(nullptr);
  auto* database = new TKdbDatabase(&form);
  database->SetDatabaseName("Db");
  auto* plain = new TTableDataSet(&form, "Kunde");
  plain->SetDatabaseName("Db");
  auto* same = new TTableDataSet(&form, "Kunde");
  same->SetDatabaseName("DB_4");
  TTableDataSet stranger(nullptr, "Kunde");
  stranger.SetDatabaseName("Db");

  database->SetAutoDatabaseName(true);
  EXPECT_EQ(database->DatabaseName(), "Db_4");
  EXPECT_EQ(plain->DatabaseName(), "Db_4");
  EXPECT_EQ(same->DatabaseName(), "DB_4");
  EXPECT_EQ(stranger.DatabaseName(), "Db");

  // A new name gets the counter too and reaches the datasets.
  database->SetDatabaseName("Neu");
  EXPECT_EQ(database->DatabaseName(), "Neu_4");
  EXPECT_EQ(plain->DatabaseName(), "Neu_4");
  EXPECT_EQ(same->DatabaseName(), "Neu_4");

  // Loaded from a form, the name is passed on.
  plain->SetDatabaseName("Alt");
  database->Loading();
  database->Loaded();
  EXPECT_EQ(plain->DatabaseName(), "Neu_4");
}

// ---------------------------------------------------------------------------
// Record moves

TEST_F(KdbDatabaseClientsTest, ARecordMoveReachesTheDataSetOnThatCursor) {
  MakeDatabase("db", 3);
  TKdbDatabase database;
  database.SetDatabaseName("Db");
  database.SetLocation(Folder("db"));
  TTableDataSet first(nullptr, "Kunde");
  TTableDataSet second(nullptr, "Kunde");
  first.SetDatabaseName("Db");
  second.SetDatabaseName("Db");
  first.Open();
  second.Open();
  second.Last();
  ASSERT_EQ(second.GetRecordNumber(), 3);
  ASSERT_EQ(first.GetRecordNumber(), 1);
  // Record 3 is now number 1: the first dataset's buffer of 1 is stale, the
  // second's buffer of 3 shows 1.
  database.RecordMovedTo(second.Cursor(), 1, 3);
  EXPECT_EQ(second.GetRecordNumber(), 1);
  EXPECT_EQ(first.GetRecordNumber(), 1);
  database.RecordMovedTo(TKdbCursorHandle(0), 2, 1);
  EXPECT_EQ(first.GetRecordNumber(), 1);
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(KdbDatabaseClientsTest, TheProgressCallbackReachesTheThreadsDataSet) {
  TKdbDataSet dataSet(nullptr);
  std::vector<int32_t> percents;
  bool stop = false;
  dataSet.OnProgress = [&](TObject* Sender, uint8_t PercentDone, bool& Stop) {
    EXPECT_EQ(Sender, &dataSet);
    EXPECT_FALSE(Stop);
    percents.push_back(PercentDone);
    Stop = stop;
  };
  EXPECT_EQ(ProgressCallback(1, 2), 0) << "no progress dataset";
  EXPECT_TRUE(percents.empty());

  SetProgressDataSet(&dataSet);
  EXPECT_EQ(ProgressDataSet(), &dataSet);
  struct Case {
    int32_t Done;
    int32_t Total;
    bool Stop;
    int16_t Answer;
    int32_t Percent;
  };
  const std::vector<Case> cases = {{5, 0, false, 0, 100}, {1, 3, false, 0, 33}, {2, 2, true, 1, 100}};
  for (const Case& c : cases) {
    percents.clear();
    stop = c.Stop;
    EXPECT_EQ(ProgressCallback(c.Done, c.Total), c.Answer) << c.Done << " of " << c.Total;
    EXPECT_EQ(percents, std::vector<int32_t>{c.Percent}) << c.Done << " of " << c.Total;
  }
  // Another thread has a progress dataset of its own.
  TKdbDataSet* seen = &dataSet;
  std::thread([&] { seen = ProgressDataSet(); }).join();
  EXPECT_EQ(seen, nullptr);

  TKdbDataSet silent(nullptr);
  SetProgressDataSet(&silent);
  EXPECT_EQ(ProgressCallback(1, 2), 0) << "no handler";
}

TEST_F(KdbDatabaseClientsTest, AnExceptionOfTheProgressHandlerReachesTheCallerAfterTheCall) {
  TKdbDatabase database;
  std::filesystem::create_directories(Folder("db"));
  database.SetLocation(Folder("db"));
  database.CreateDatabase();
  database.Open();
  const int16_t relation = AddRows(database, 5);

  TKdbDataSet dataSet(nullptr);
  int32_t calls = 0;
  dataSet.OnProgress = [&](TObject*, uint8_t, bool&) {
    ++calls;
    throw EMarked{7};
  };
  SetProgressDataSet(&dataSet);
  TKdbResult result = 1;
  try {
    KdbCallWithCallbacks([&] {
      result = KdbCreateIndex(relation, "OrtIdx", "Ort", 0, 0, ProgressCallback);
      return result;
    });
    ADD_FAILURE() << "no exception";
  } catch (const EMarked& e) {
    EXPECT_EQ(e.Id, 7);
  }
  EXPECT_LE(result, 0) << "the flat call ended with its own result";
  EXPECT_EQ(calls, 1) << "once a handler failed, the call is told to stop";
  EXPECT_FALSE(KdbCallbackExceptionKept());
}

}  // namespace
