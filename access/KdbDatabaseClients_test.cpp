// The database component with its datasets: temporary databases, the
// automatic name, look-ups by name and the progress callback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/tests/support/DataSetFixture.h"

using KdbDataSet::DatabaseList, KdbDataSet::FindDatabase, KdbDataSet::KdbCallWithCallbacks,
    KdbDataSet::KdbCallbackExceptionKept, KdbDataSet::KdbDiscardCallbackException, KdbDataSet::ProgressCallback,
    KdbDataSet::ProgressDataSet, KdbDataSet::SetProgressDataSet, KdbDataSet::TKdbDataSet, KdbDataSet::TKdbDatabase,
    KdbDataSet::TKdbFlushMode;

namespace {

// A type thrown nowhere else here, so catching it with its Id proves that the handler's own
// exception came through.
struct EMarked {
  int32_t Id;
};

class KdbDatabaseClientsTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Kunde", {{"Nr", ctLongInt}, {"Ort", ctString, 30}},
              {{{"Nr", "1"}, {"Ort", "Bonn"}}, {{"Nr", "2"}, {"Ort", "Aachen"}}, {{"Nr", "3"}, {"Ort", "Celle"}}});
  }
  // The progress dataset is a per-thread pointer that outlives a test, while the tests point it at
  // local datasets. It is cleared here, as is an exception still kept, so that neither reaches the
  // next test.
  void TearDown() override {
    SetProgressDataSet(nullptr);
    KdbDiscardCallbackException();
    DataSetTest::TearDown();
  }
  // Opens both datasets on the bare location of the database: the
  // temporary database they share.
  TKdbDatabase* OpenOnLocation(TKdbDataSet& First, TKdbDataSet& Second) {
    // The first Open makes the temporary database under the folder as its name; the second finds
    // it by that name and joins it.
    First.Open();
    Second.Open();
    TKdbDatabase* temporary = FindDatabase(Folder());
    EXPECT_NE(temporary, nullptr);
    // EXPECT_NE does not end the function, so the pointer is tested again before it is used.
    EXPECT_TRUE(temporary && temporary->Temporary());
    return temporary;
  }
};

// ---------------------------------------------------------------------------
// Temporary databases

TEST_F(KdbDatabaseClientsTest, ATemporaryDatabaseFreesItselfAfterItsOwnDisconnect) {
  const int32_t before = DatabaseList().GetCount();
  TTestDataSet& first = DataSet("Kunde", Folder());
  TTestDataSet& second = DataSet("Kunde", Folder());

  // Disconnecting closes both datasets, and the database goes after the call.
  TKdbDatabase* temporary = OpenOnLocation(first, second);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->Owner(), nullptr);
  EXPECT_EQ(temporary->DataSetCount(), 2);
  bool afterDisconnect = false;
  // The event runs inside Close, before the database frees itself. The flag is a local of the test
  // because the database is gone when it is read.
  temporary->AfterDisconnect = [&](TObject*) { afterDisconnect = true; };
  temporary->Close();
  EXPECT_TRUE(afterDisconnect);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  // From here on temporary points to a freed object, so the checks go through the name and the
  // list count.
  EXPECT_EQ(FindDatabase(Folder()), nullptr);
  EXPECT_EQ(DatabaseList().GetCount(), before);

  // A write that closes the connection: the same.
  OpenOnLocation(first, second)->SetReadOnly(false);
  // ReadOnly was false already; the write closes the connection even so, and the unused database
  // goes with it.
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(FindDatabase(Folder()), nullptr);

  // Destroying it closes the datasets without freeing it twice.
  delete OpenOnLocation(first, second);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(DatabaseList().GetCount(), before);
  // The datasets open again on a new one.
  first.Open();
  EXPECT_TRUE(FindDatabase(Folder())->Temporary());
}

TEST_F(KdbDatabaseClientsTest, ADataSetFindsTheFirstDatabaseOfItsNameIgnoringCase) {
  TKdbDatabase& upper = Database("A");
  TKdbDatabase& lower = Database("a");
  // Only the later database is opened, which shows that list order decides and not which one is
  // connected. Opening the dataset then connects upper.
  lower.Open();
  TTestDataSet& dataSet = Opened("Kunde", "a");
  EXPECT_EQ(dataSet.GetDatabase(), &upper);
  EXPECT_TRUE(upper.Connected());
  EXPECT_EQ(upper.DataSetCount(), 1);
  EXPECT_EQ(lower.DataSetCount(), 0);
  // A database that is not temporary stays when its last dataset goes.
  dataSet.Close();
  EXPECT_EQ(upper.DataSetCount(), 0);
  EXPECT_EQ(FindDatabase("A"), &upper);
  EXPECT_TRUE(upper.Connected());
}

TEST_F(KdbDatabaseClientsTest, AutoDatabaseNameRenamesTheOwnersDataSets) {
  std::vector<std::unique_ptr<TKdbDatabase>> others;
  // These four stay alive for the whole test, and the next automatic name is expected to carry the
  // counter 4: "Db" becomes "Db_4".
  for (int32_t i = 0; i < 4; ++i) {
    others.push_back(std::make_unique<TKdbDatabase>());
    others.back()->SetAutoDatabaseName(true);
  }
  TComponent form(nullptr);
  auto* database = new TKdbDatabase(&form);
  database->SetDatabaseName("Db");
  auto* plain = new TTestDataSet(&form);
  plain->SetDatabaseName("Db");
  auto* same = new TTestDataSet(&form);
  // Equals the coming name "Db_4" except for case, so the renaming must skip it and leave the
  // capitals.
  same->SetDatabaseName("DB_4");
  // Uses the same database name but does not belong to form, so it must keep "Db".
  TTestDataSet& stranger = DataSet("Kunde", "Db");

  database->SetAutoDatabaseName(true);
  EXPECT_EQ(database->DatabaseName(), "Db_4");
  EXPECT_EQ(plain->DatabaseName(), "Db_4");
  EXPECT_EQ(same->DatabaseName(), "DB_4");
  EXPECT_EQ(stranger.DatabaseName(), "Db");
  EXPECT_EQ(database->DataSetCount(), 0);

  // A new name gets the counter too and reaches the datasets.
  database->SetDatabaseName("Neu");
  EXPECT_EQ(database->DatabaseName(), "Neu_4");
  EXPECT_EQ(plain->DatabaseName(), "Neu_4");
  // "DB_4" and "Neu_4" differ in more than case, so this time the dataset is renamed as well.
  EXPECT_EQ(same->DatabaseName(), "Neu_4");

  // Loaded from a form, the name is passed on.
  plain->SetDatabaseName("Alt");
  database->Loading();
  database->Loaded();
  // The name is passed on as it stands; the counter is not appended a second time, which would
  // give "Neu_4_4".
  EXPECT_EQ(plain->DatabaseName(), "Neu_4");
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(KdbDatabaseClientsTest, TheProgressCallbackReachesTheThreadsDataSet) {
  // The dataset is never opened, since the callback needs nothing of it but OnProgress.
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
  // A total of 0 counts as finished, 100 percent, instead of dividing by zero. 1 of 3 gives 33,
  // without the fraction. The last case sets Stop and so expects the answer 1.
  const std::vector<Case> cases = {{5, 0, false, 0, 100}, {1, 3, false, 0, 33}, {2, 2, true, 1, 100}};
  for (const Case& c : cases) {
    percents.clear();
    stop = c.Stop;
    EXPECT_EQ(ProgressCallback(c.Done, c.Total), c.Answer) << c.Done << " of " << c.Total;
    EXPECT_EQ(percents, std::vector<int32_t>{c.Percent}) << c.Done << " of " << c.Total;
  }
  // Another thread has a progress dataset of its own.
  TKdbDataSet* seen = &dataSet;
  // seen starts out as &dataSet, so nil afterwards can only come from the new thread. The join
  // ends the write before the check reads it.
  std::thread([&] { seen = ProgressDataSet(); }).join();
  EXPECT_EQ(seen, nullptr);

  TKdbDataSet silent(nullptr);
  SetProgressDataSet(&silent);
  EXPECT_EQ(ProgressCallback(1, 2), 0) << "no handler";
}

TEST_F(KdbDatabaseClientsTest, AnExceptionOfTheProgressHandlerReachesTheCallerAfterTheCall) {
  TKdbDatabase& database = Database();
  database.Open();
  const TKdbResult relation = database.OpenTableWithLinks(
      u"Kunde", u"", 0, database.TableOpenMode(false, 0x0F, TKdbFlushMode::tfmDefault));
  // A negative result is the failure of the open, and the handle is needed below, so the test ends
  // here without one.
  ASSERT_GT(relation, 0);

  TKdbDataSet dataSet(nullptr);
  int32_t calls = 0;
  dataSet.OnProgress = [&](TObject*, uint8_t, bool&) {
    ++calls;
    throw EMarked{7};
  };
  SetProgressDataSet(&dataSet);
  // Starts above 0, so the check for at most 0 holds only if the engine call really returned and
  // stored its result.
  TKdbResult result = 1;
  try {
    KdbCallWithCallbacks([&] {
      // The result is stored from within the lambda because KdbCallWithCallbacks leaves by the
      // exception and returns nothing to assign.
      result = KdbCreateIndex(TKdbRelationHandle(relation), "OrtIdx", "Ort", 0, 0, ProgressCallback);
      return result;
    });
    ADD_FAILURE() << "no exception";
  } catch (const EMarked& e) {
    EXPECT_EQ(e.Id, 7);
  }
  EXPECT_LE(result, 0) << "the flat call ended with its own result";
  EXPECT_EQ(calls, 1) << "once a handler failed, the call is told to stop";
  // Raising the kept exception must also clear it, or it would still be there for a later call on
  // this thread.
  EXPECT_FALSE(KdbCallbackExceptionKept());
}

}  // namespace
