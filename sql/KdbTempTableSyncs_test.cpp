#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "engine/tests/support/TraceFileSystem.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/PageManager.h"

namespace {

// Statements on a session whose files go through a tracing file system:
// the syncs each statement makes.
class TempTableSyncTest : public SqlStatementTest {
protected:
  void SetUp() override {
    SqlStatementTest::SetUp();
    const std::string location = FDir / "traced";
    ASSERT_TRUE(SysCreateDirectory(location));
    ASSERT_TRUE(SysCreateDirectory(location + "/private"));
    auto traced = std::make_unique<TTraceFileSystem>();
    FTrace = traced.get();
    traced->SetRootDir(location);
    GetPageManager().AddFileSystem(AnsiToWide(location), std::move(traced));
    TKdbLocalSession& session = NewSession();
    session.SetLocation(location);
    ASSERT_EQ(session.OpenDatabase(), 0) << session.Services().GetErrorMessage();
    session.Services().SetCollateFlags(1);
    session.Services().SetPrivateDir(location + "/private");
    FSession = &session;
  }

  // The outcome of Text (with the rows of a query), then the file and
  // folder syncs it made.
  std::string Syncs(const std::u16string& Text, std::vector<std::string>* Rows = nullptr) {
    FTrace->Trace.clear();
    FTrace->Tracing = true;
    std::string text = Query(Text, Rows);
    FTrace->Tracing = false;
    for (const std::string& entry : FTrace->Trace)
      if (entry.starts_with("sync ") || entry.starts_with("dirsync ")) text += "; " + entry;
    return text;
  }

  TTraceFileSystem* FTrace = nullptr;
};

// The temporary tables of grouping, DISTINCT (ordered too) and a count over a
// join, with the indexes made over them, are never synced; tables and
// indexes that statements create are, as ever.
TEST_F(TempTableSyncTest, OnlyStoredTablesAndIndexesAreSynced) {
  EXPECT_EQ(Syncs(u"CREATE TABLE T (K INTEGER, V INTEGER)"),
            "ok 0; sync T.dat; dirsync T.dat");
  EXPECT_EQ(Syncs(u"CREATE INDEX TK ON T (K)"), "ok 0; sync T!TK.ind; dirsync T!TK.ind; sync T.dat");
  ASSERT_EQ(Query(u"CREATE TABLE U (K INTEGER, W INTEGER)"), "ok 0");
  for (const char16_t* insert : {u"INSERT INTO T VALUES (1, 10)", u"INSERT INTO T VALUES (2, 20)",
                                 u"INSERT INTO T VALUES (1, 30)", u"INSERT INTO U VALUES (1, 5)",
                                 u"INSERT INTO U VALUES (2, 6)", u"INSERT INTO U VALUES (2, 7)"})
    ASSERT_EQ(Query(insert), "ok 1") << WideToUtf8(insert);

  struct TCase {
    const char16_t* Text;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {u"SELECT K, SUM(V), COUNT(*) FROM T GROUP BY K", {"1|40|2", "2|20|1"}},
      {u"SELECT K, MAX(V) FROM T GROUP BY K HAVING COUNT(*) > 1", {"1|30"}},
      {u"SELECT COUNT(*) FROM T, U WHERE T.K = U.K", {"4"}},
      {u"SELECT DISTINCT K FROM T", {"1", "2"}},
      {u"SELECT DISTINCT V FROM T ORDER BY V DESC", {"30", "20", "10"}},
      {u"SELECT U.K, SUM(V + W) FROM T, U WHERE T.K = U.K GROUP BY U.K", {"1|50", "2|53"}},
  };
  // Once over: the planner's temporary indexes over T and U are made (and
  // listed in their stored tables) by the first statements that want them.
  for (const TCase& c : cases) ASSERT_EQ(Query(c.Text).substr(0, 2), "ok") << WideToUtf8(c.Text);
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    std::vector<std::string> rows;
    const std::string outcome = Syncs(c.Text, &rows);
    EXPECT_EQ(outcome, "ok 0") << Message();
    EXPECT_EQ(rows, c.Rows);
    // The statement made its temporary table through the traced files.
    EXPECT_TRUE(std::any_of(FTrace->Trace.begin(), FTrace->Trace.end(),
                            [](const std::string& Entry) { return Entry.starts_with("create "); }));
  }
}

}  // namespace
