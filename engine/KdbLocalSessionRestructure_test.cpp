/*
 * Tests changing a table's structure through AlterTable while the table stays open under its
 * handle. A test opens a folder database, fills a small table, usually takes its records as text
 * with Records, calls AlterTable and then compares either the new structure or the untouched old
 * one against that text. New columns name their source by old column number, so names, types and
 * order can change independently of the data. The last tests run the same change over a tracing
 * file system, which makes one chosen write fail, records the order of renames and folder syncs,
 * or stops a child process after a chosen file operation. Those tests reset sessions, relations
 * and pages between runs, so that what is checked comes from the files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "storage/KdbFulltextResult.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace {

// Fixture with the tables and checks the tests share. The helpers hand out table handles rather
// than table pointers, because the handle stays valid across AlterTable while tests look up the
// table and accessor behind it again.
class LocalSessionRestructureTest : public SessionTest {
protected:
  // The base fixture is set up first. The clock is handed over by its address, so it has to be a
  // member and not a local of this method.
  void SetUp() override {
    SessionTest::SetUp();
    SetTimeSource(&FCycling);
  }

  // Name is the folder below the test directory, which is why tests build paths such as FDir /
  // "db/Teile.rel". Tests that loop over levels or cases pass different names to get a fresh
  // database each time.
  TKdbLocalSession& Open(const std::string& Name = "db") {
    TKdbLocalSession* session = OpenFolderDatabase(Name);
    EXPECT_TRUE(session);
    UseSessionColumns(*session);
    return *session;
  }

  // Kunden at Level: Id (RecordId), Name String 20, Menge LongInt, Bild
  // Blob; a user index "ByName" on Name; Rows records named "K1", "K2", ...
  // with Menge 10 times their number.  Its handle, opened with Flags.
  int32_t MakeKunden(TKdbLocalSession& Session, int32_t Rows, int16_t Level = 5,
                     uint16_t Flags = KdbOpenEverything, const std::string& Name = "Kunden") {
    // The leading 0 in a field spec means a column without a predecessor. AlterTable reads the
    // same position as the number of the old column, see NewColumns.
    EXPECT_EQ(Session.CreateTable(Name, "", nullptr, true, nullptr, nullptr, nullptr,
                                  {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20),
                                   MakeFieldSpec(0, "Menge", ctLongInt, 0), MakeFieldSpec(0, "Bild", ctBlob, 0)},
                                  0, Level, u"", temNone),
              0)
        << Session.Services().GetErrorMessage();
    // The table is opened with full rights whatever Flags says, because creating the index and
    // adding the records come first.
    const int32_t handle = Session.OpenTable(Name, u"", KdbOpenEverything, true, false, false);
    EXPECT_GT(handle, 0);
    TKdbTable* table = SessionTable(Session, handle);
    // Above level 3 an index goes by its bare name. At level 3 and below it is a file of its own,
    // and the name carries the extension .ind; tests that look the index up have to make the same
    // distinction.
    EXPECT_GE(table->CreateIndexFromText(Level > 3 ? "ByName" : "ByName.ind", u"Name", nullptr, 0, false), 0)
        << Session.Services().GetErrorMessage();
    TKdbAccessor& accessor = *Session.GetAccessor(handle);
    // Column 1 is not set: the record id is assigned by the table and starts at 0. The third
    // record therefore reads "2|K3|30", while its record number is 3.
    for (int32_t i = 1; i <= Rows; ++i) {
      EXPECT_GE(accessor.NewRecord(), 0);
      accessor.SetFieldAsString(2, "K" + std::to_string(i), false);
      accessor.SetFieldAsString(3, std::to_string(10 * i), false);
      EXPECT_GE(accessor.Post(), 0) << Session.Services().GetErrorMessage();
    }
    // Narrower rights come into force by closing the table and opening it again, so the handle
    // returned here is the one from the second opening and the first must no longer be used.
    if (Flags != KdbOpenEverything) {
      Session.CloseRelation(handle, true, true);
      return Session.OpenTable(Name, u"", Flags, true, false, true);
    }
    return handle;
  }

  // A table "Lager" with a Relation column "Teile" to itself, opened.
  static int32_t MakeLager(TKdbLocalSession& Session) {
    // The "@" in the Relation column links the table to itself. The related rows live in a table
    // of their own named after the column, "Teile.rel", which the tests reach with FindRelationNo.
    EXPECT_EQ(Session.CreateTable("Lager", "", nullptr, true, nullptr, nullptr, nullptr,
                                  {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20),
                                   MakeFieldSpec(0, "Teile", ctRelation, 0, 0, "@")},
                                  0, 5, u"", temNone),
              0);
    return Session.OpenTable("Lager", u"", KdbOpenEverything, true, false, false);
  }

  // Every record as "Id|Name|Menge" (the first three columns), in record
  // order.
  static std::vector<std::string> Records(TKdbLocalSession& Session, int32_t Handle, int32_t Columns = 3) {
    // The list is empty for an empty table, because First then gives a negative result and the
    // loop is not entered.
    std::vector<std::string> rows;
    // Reads through an accessor of its own, separate from the one GetAccessor gives for the
    // handle, which the tests use for editing.
    TKdbAccessor accessor(uint16_t(Session.GetSessionNo()), "Reader_Temp", int16_t(Handle));
    for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
      std::string row;
      for (int32_t column = 1; column <= Columns; ++column) {
        std::string text;
        accessor.GetFieldAsString(column, text);
        // The separator goes before every column but the first, so an empty last field leaves the
        // row ending in "|". Tests rely on this: "3|" is record 3 with an empty second column.
        row += (column > 1 ? "|" : "") + text;
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The old columns kept, Name renamed to Kunde, Bild into an Integer
  // column, a new column Neu.
  static TKdbFieldSpecList NewColumns() {
    // The first argument is the number of the old column the values come from, and 0 marks a new
    // one. Names play no part in the pairing, so column 2 can become Kunde and keep its values. A
    // Blob is not compatible with an integer column, so BildNr has nothing to take over from Bild.
    return {MakeFieldSpec(1, "Id", ctRecordId, 0), MakeFieldSpec(2, "Kunde", ctString, 20),
            MakeFieldSpec(3, "Menge", ctLongInt, 0), MakeFieldSpec(4, "BildNr", ctLongInt, 0),
            MakeFieldSpec(0, "Neu", ctString, 10)};
  }

  // The table of Handle stands open with its old structure and Before's
  // records.
  static void ExpectOldTable(TKdbLocalSession& Session, int32_t Handle, const std::vector<std::string>& Before) {
    // A failed ASSERT ends this helper only, not the test that called it. It keeps the null or
    // closed table from being used in the lines below.
    TKdbTable* table = SessionTable(Session, Handle);
    ASSERT_TRUE(table && table->IsOpen());
    EXPECT_EQ(table->GetColumnName(2), "Name");
    EXPECT_EQ(Records(Session, Handle), Before);
  }

  // A session over the folder Location whose database file system is a
  // new trace file system, open.
  TKdbLocalSession& OpenTraced(const std::string& Location, TTraceFileSystem*& Trace) {
    // The plain pointer is taken before the move, since the page manager owns the object
    // afterwards. Trace can be used until the page manager is reset.
    auto traced = std::make_unique<TTraceFileSystem>();
    Trace = traced.get();
    traced->SetRootDir(Location);
    // The file system has to be registered for the folder before the session opens its database
    // there, so that the session's file operations run through the trace from the first one on.
    GetPageManager().AddFileSystem(AnsiToWide(Location), std::move(traced));
    TKdbLocalSession& session = NewSession();
    session.SetLocation(Location);
    EXPECT_EQ(session.OpenDatabase(), 0);
    UseSessionColumns(session);
    return session;
  }

  TCyclingClock FCycling;
};

// Checks the full table of which column type can be turned into which. Source and target columns
// sit in one table, so the same handle is passed for both sides.
TEST_F(LocalSessionRestructureTest, ColumnsAreCompatibleByTheirTypeClasses) {
  TKdbLocalSession& session = Open();
  ASSERT_EQ(session.CreateTable("Typen", "", nullptr, true, nullptr, nullptr, nullptr,
                                {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "R", ctRelation, 0, 0, "@"),
                                 MakeFieldSpec(0, "I", ctLongInt, 0), MakeFieldSpec(0, "F", ctFloat, 2),
                                 MakeFieldSpec(0, "S", ctString, 10), MakeFieldSpec(0, "T", ctTime, 0),
                                 MakeFieldSpec(0, "D", ctDate, 0), MakeFieldSpec(0, "TS", ctTimeStamp, 0),
                                 MakeFieldSpec(0, "B", ctBlob, 0), MakeFieldSpec(0, "L", ctLink, 0, 0, "@"),
                                 MakeFieldSpec(0, "M", ctMemo, 0)},
                                0, 5, u"", temNone),
            0)
      << session.Services().GetErrorMessage();
  const int32_t h = session.OpenTable("Typen", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(h, 0);
  // Columns of the classes relation, integer, float, text, time, date,
  // time stamp, blob; then a Link and a Memo column as targets.
  const int32_t columns[] = {2, 3, 4, 5, 6, 7, 8, 9};
  // Rows are sources, and the digits in a row are targets. The table is not symmetric: text may go
  // into a relation, but a relation goes only into a relation. A blob likewise goes only into a
  // blob, and time and date convert to a time stamp but not to each other.
  const char* expected[] = {
      // to: R I F S T D TS B  L M
      "1000000000",  // from relation
      "0111000011",  // integer
      "0111000011",  // float
      "1111111011",  // text
      "0001101001",  // time
      "0001011001",  // date
      "0001111001",  // time stamp
      "0000000100",  // blob
  };
  const int32_t targets[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Column numbers start at 1 and column 1, the record id, is left out, so both lists begin at 2.
  // For s = 3 and t = 0 the source is column 5 (S), the target is column 2 (R), and expected[3][0]
  // is '1'.
  for (int32_t s = 0; s < 8; ++s)
    for (int32_t t = 0; t < 10; ++t)
      EXPECT_EQ(session.AreColumnsCompatible(h, columns[s], targets[t], h), expected[s][t] == '1')
          << session.GetRelation(h)->GetColumnName(columns[s]) << " -> "
          << session.GetRelation(h)->GetColumnName(targets[t]);
}

// The map holds the number of pairs in entry 0, the source column of pair i in entry i and its
// target column in entry 1000 + i.
TEST_F(LocalSessionRestructureTest, PairsByNameStartAfterTheCount) {
  TKdbLocalSession& session = Open();
  const int32_t a = MakeKunden(session, 0);
  ASSERT_EQ(session.CreateTable("Ziel", "", nullptr, true, nullptr, nullptr, nullptr,
                                {MakeFieldSpec(0, "Menge", ctFloat, 2), MakeFieldSpec(0, "Id", ctRecordId, 0),
                                 MakeFieldSpec(0, "Bild", ctLongInt, 0), MakeFieldSpec(0, "Name", ctString, 30)},
                                0, 5, u"", temNone),
            0);
  const int32_t b = session.OpenTable("Ziel", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(b, 0);
  TKdbColumnMap map{};
  // The pairs follow the order of the target's columns. Menge is column 3 in Kunden and 1 in Ziel,
  // giving map[1] = 3 and map[1001] = 1; Name follows with 2 and 4. Bild has the same name on both
  // sides but is a Blob here and an integer there, so it makes no pair, and the record id is left
  // out.
  session.MatchColumnsByName(a, b, false, map);
  EXPECT_EQ(map[0], 2);
  EXPECT_EQ(map[1], 3);
  EXPECT_EQ(map[1001], 1);
  EXPECT_EQ(map[2], 2);
  EXPECT_EQ(map[1002], 4);
  // With true the record id is paired too. It stands second in Ziel, so it becomes pair 2 (1 to 2)
  // and moves Name to pair 3. The same map is used again, which shows that the count is written
  // anew and not added to.
  session.MatchColumnsByName(a, b, true, map);
  EXPECT_EQ(map[0], 3);
  EXPECT_EQ(map[2], 1);
  EXPECT_EQ(map[1002], 2);
}

TEST_F(LocalSessionRestructureTest, WithoutTheRebuildRightNothingChanges) {
  TKdbLocalSession& session = Open();
  // The flags allow assigning ids and modifying, but not rebuilding. MakeKunden still gets its
  // three records in, as it writes them under full rights before it opens the table again with
  // these flags.
  const int32_t handle = MakeKunden(session, 3, 5, KdbOpenAssignIds | KdbOpenModify);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr, NewColumns(), 0, 5, u"", temNone),
            -KdbErrorNoRestructureRight);
  // After the refusal the handle is still usable, and the second column has its old name.
  EXPECT_EQ(session.GetRelation(handle)->GetColumnName(2), "Name");
  EXPECT_EQ(Records(session, handle).size(), 3u);
}

TEST_F(LocalSessionRestructureTest, ARelationColumnKeepsItsRowsUnderItsNewName) {
  TKdbLocalSession& session = Open();
  const int32_t handle = MakeLager(session);
  ASSERT_GT(handle, 0);
  // FindRelationNo is enough here because opening Lager has brought the relation table into the
  // session. After the change the test uses FindOrOpenTable instead, which does not depend on
  // that.
  const int32_t relation = session.FindRelationNo("Teile.rel");
  ASSERT_GT(relation, 0);
  TKdbAccessor& rows = *session.GetAccessor(relation);
  for (int32_t i = 1; i <= 3; ++i) {
    // The rows are posted with no field set; only their number matters below.
    ASSERT_GE(rows.NewRecord(), 0);
    ASSERT_GE(rows.Post(), 0) << session.Services().GetErrorMessage();
  }
  // Old column 3 comes back as "Stuecke". Its rows are not in Lager itself, so the change has to
  // carry the separate relation table over to the new name.
  ASSERT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr,
                               {MakeFieldSpec(1, "Id", ctRecordId, 0), MakeFieldSpec(2, "Name", ctString, 20),
                                MakeFieldSpec(3, "Stuecke", ctRelation, 0, 0, "@")},
                               0, 5, u"", temNone),
            0)
      << session.Services().GetErrorMessage();
  // The old file has to be gone and the rows found under the new name. Either check alone would
  // also pass if the rows had been copied and left behind, or dropped.
  EXPECT_FALSE(SysFileExists(FDir / "db/Teile.rel"));
  const int32_t renamed = session.FindOrOpenTable("Stuecke.rel", u"", 0, false, false);
  ASSERT_GT(renamed, 0);
  EXPECT_EQ(session.GetRelation(renamed)->GetRecordCount(), 3);
}

// Records of a table with a Relation column: their related rows stay in
// the relation table, and the record has nothing of its own to copy.
TEST_F(LocalSessionRestructureTest, RecordsWithARelationColumnAreRestructured) {
  TKdbLocalSession& session = Open();
  const int32_t handle = MakeLager(session);
  ASSERT_GT(handle, 0);
  TKdbAccessor& records = *session.GetAccessor(handle);
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_GE(records.NewRecord(), 0);
    records.SetFieldAsString(2, "L" + std::to_string(i), false);
    ASSERT_GE(records.Post(), 0) << session.Services().GetErrorMessage();
  }
  const int32_t relation = session.FindRelationNo("Teile.rel");
  ASSERT_GT(relation, 0);
  TKdbAccessor& rows = *session.GetAccessor(relation);
  for (int32_t i = 1; i <= 2; ++i) {
    ASSERT_GE(rows.NewRecord(), 0);
    ASSERT_GE(rows.Post(), 0) << session.Services().GetErrorMessage();
  }
  // Two columns are compared, which leaves the Relation column out; its rows are counted
  // separately at the end.
  const std::vector<std::string> before = Records(session, handle, 2);
  ASSERT_EQ(before.size(), 3u);
  // Names and order stay, and Name grows from 20 to 30 characters. The relation column keeps its
  // name, so the relation table must survive under the very name it already has.
  ASSERT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr,
                               {MakeFieldSpec(1, "Id", ctRecordId, 0), MakeFieldSpec(2, "Name", ctString, 30),
                                MakeFieldSpec(3, "Teile", ctRelation, 0, 0, "@")},
                               0, 5, u"", temNone),
            0)
      << session.Services().GetErrorMessage();
  EXPECT_EQ(Records(session, handle, 2), before);
  const int32_t kept = session.FindOrOpenTable("Teile.rel", u"", 0, false, false);
  ASSERT_GT(kept, 0);
  EXPECT_EQ(session.GetRelation(kept)->GetRecordCount(), 2);
}

// A foreign key that would set the referring field to null or to its default is refused as not
// supported, before anything of the table is changed.
TEST_F(LocalSessionRestructureTest, SetNullAndSetDefaultKeysAreRefused) {
  TKdbLocalSession& session = Open();
  const int32_t handle = MakeKunden(session, 3);
  for (const uint8_t action : {KdbFkSetNull, KdbFkSetDefault}) {
    // Each round builds its own list, since the key definition in it is handed over by unique_ptr.
    // The tested action is the first of the two in the definition, and the second stays at reject.
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbForeignKeyDef>("Selbst", "Menge", "Kunden", "Id", action, KdbFkReject));
    EXPECT_EQ(session.AlterTable(handle, "", nullptr, &keys, nullptr, nullptr, NewColumns(), 0, 5, u"", temNone),
              -KdbErrorNotSupported);
    // The table is looked up anew after each refusal, and the second round runs on the same
    // handle, so the first refusal must leave it fully usable.
    EXPECT_EQ(SessionTable(session, handle)->GetColumnName(2), "Name");
    EXPECT_EQ(Records(session, handle).size(), 3u);
  }
}

// The table's own keys passed again unchanged: the restructure keeps them,
// and the named unique key still refuses a duplicate.
TEST_F(LocalSessionRestructureTest, NamedKeysPassedAgainAreKept) {
  TKdbLocalSession& session = Open();
  for (const int16_t level : {4, 5}) {
    SCOPED_TRACE(level);
    // Both rounds run in one database, so the level goes into the table names to keep them apart.
    const std::string parentName = "Eltern" + std::to_string(level), name = "Kinder" + std::to_string(level);
    const TKdbFieldSpecList columns = {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20)};
    TKdbNamedDefs keys;
    // The parent gets the unique key as well, because the foreign key below refers to the parent's
    // Name column.
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
    ASSERT_EQ(session.CreateTable(parentName, "", nullptr, true, &keys, nullptr, nullptr, columns, 0, level, u"", temNone), 0);
    const int32_t parent = session.OpenTable(parentName, u"", KdbOpenEverything, true, false, false);
    ASSERT_GT(parent, 0);
    TKdbNamedDefs foreignKeys;
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FK", "Name", parentName, "Name", KdbFkReject, KdbFkReject));
    ASSERT_EQ(session.CreateTable(name, "", nullptr, true, &keys, nullptr, &foreignKeys, columns, 0, level, u"", temNone),
              0)
        << session.Services().GetErrorMessage();
    const int32_t handle = session.OpenTable(name, u"", KdbOpenEverything, true, false, false);
    ASSERT_GT(handle, 0);
    // Adds one record and returns 0 or the negative error. A step runs only if the one before it
    // succeeded, and on failure the record begun is cancelled, so that the next insert starts from
    // a clean accessor. Parent and child table are both served through the handle passed in.
    const auto insert = [&](int32_t Handle, const std::string& Value) {
      TKdbAccessor& accessor = *session.GetAccessor(Handle);
      TKdbResult result = accessor.NewRecord();
      if (result >= 0) result = accessor.SetFieldAsString(2, Value, false);
      if (result >= 0) result = accessor.Post();
      if (result < 0) accessor.Cancel();
      return result < 0 ? result : 0;
    };
    ASSERT_EQ(insert(parent, "A"), 0);
    ASSERT_EQ(insert(parent, "B"), 0);
    ASSERT_EQ(insert(handle, "A"), 0);

    // The key lists change places between the two calls: CreateTable takes the unique keys first
    // and the foreign keys last, AlterTable the foreign keys first and the unique keys last. Both
    // lists are the ones the table was created with.
    EXPECT_EQ(session.AlterTable(handle, "", nullptr, &foreignKeys, nullptr, &keys,
                                 {MakeFieldSpec(1, "Id", ctRecordId, 0), MakeFieldSpec(2, "Name", ctString, 20)}, 0,
                                 level, u"", temNone),
              0)
        << session.Services().GetErrorMessage();
    TKdbTable& table = *SessionTable(session, handle);
    EXPECT_EQ(table.GetForeignKeyCount(), 1);
    // The record keeps its id 0 and its value, in the same handle as before.
    EXPECT_EQ(Records(session, handle, 2), std::vector<std::string>{"0|A"});
    // Three values tell the keys apart. "A" is in the parent but already in the child, so the
    // unique key refuses it; "C" is missing from the parent, so the foreign key does; "B" is in
    // the parent and new in the child, so it passes.
    EXPECT_EQ(insert(handle, "A"), -KdbErrorNotUnique);
    EXPECT_EQ(insert(handle, "C"), -KdbErrorNoParentRow);
    EXPECT_EQ(insert(handle, "B"), 0) << session.Services().GetErrorMessage();
  }
}

// A key into the table itself names the table's old name as its parent:
// the new table takes that name without being opened again under its
// temporary one, where the parent could not be found.
TEST_F(LocalSessionRestructureTest, AKeyIntoTheTableItselfIsKept) {
  TKdbLocalSession& session = Open();
  for (const int16_t level : {4, 5}) {
    SCOPED_TRACE(level);
    const std::string name = "Baum" + std::to_string(level);
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
    TKdbNamedDefs foreignKeys;
    // The parent table is the table itself: Vater has to hold the Name of another record or be
    // empty. The unique key on Name is what the foreign key refers to.
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FKV", "Vater", name, "Name", KdbFkReject, KdbFkCascade));
    ASSERT_EQ(session.CreateTable(name, "", nullptr, true, &keys, nullptr, &foreignKeys,
                                  {MakeFieldSpec(0, "Name", ctString, 20),
                                   MakeFieldSpec(0, "Vater", ctString, 20, KdbCheckNullableFlag)},
                                  0, level, u"", temNone),
              0)
        << session.Services().GetErrorMessage();
    const int32_t handle = session.OpenTable(name, u"", KdbOpenEverything, true, false, false);
    ASSERT_GT(handle, 0);
    const auto insert = [&](const std::string& Name, const std::string& Father) {
      TKdbAccessor& accessor = *session.GetAccessor(handle);
      TKdbResult result = accessor.NewRecord();
      if (result >= 0) result = accessor.SetFieldAsString(1, Name, false);
      // An empty father is passed with true as the last argument, which leaves the field null. The
      // first record needs this, as there is no parent yet that it could name.
      if (result >= 0) result = accessor.SetFieldAsString(2, Father, Father.empty());
      if (result >= 0) result = accessor.Post();
      if (result < 0) accessor.Cancel();
      return result < 0 ? result : 0;
    };
    ASSERT_EQ(insert("A", ""), 0) << session.Services().GetErrorMessage();
    // The order counts: "B" names "A" as its father, so "A" has to be in the table first.
    ASSERT_EQ(insert("B", "A"), 0) << session.Services().GetErrorMessage();

    // The added column Tiefe makes this a real change of structure, while both keys are passed as
    // they were.
    ASSERT_EQ(session.AlterTable(handle, "", nullptr, &foreignKeys, nullptr, &keys,
                                 {MakeFieldSpec(1, "Name", ctString, 20),
                                  MakeFieldSpec(2, "Vater", ctString, 20, KdbCheckNullableFlag),
                                  MakeFieldSpec(0, "Tiefe", ctLongInt, 0)},
                                 0, level, u"", temNone),
              0)
        << session.Services().GetErrorMessage();
    TKdbTable& table = *SessionTable(session, handle);
    EXPECT_EQ(table.GetColumnCount(), 3);
    ASSERT_EQ(table.GetForeignKeyCount(), 1);
    // "A|" is the root with its empty father, and "B|A" still points to it. The new column is not
    // read here.
    EXPECT_EQ(Records(session, handle, 2), (std::vector<std::string>{"A|", "B|A"}));
    // The key has to work against the records of the new table: no record is called "X", so the
    // insert fails, while "B" was carried over and is accepted as a father. The failed attempt was
    // cancelled, so the name "C" is still free.
    EXPECT_EQ(insert("C", "X"), -KdbErrorNoParentRow);
    EXPECT_EQ(insert("C", "B"), 0) << session.Services().GetErrorMessage();
  }
}

// A selection column keeps each record's value by its text when its values
// are reordered, re-cased or thinned out; a text the new list lacks leaves
// the field empty.
TEST_F(LocalSessionRestructureTest, ASelectionKeepsItsValuesByTheirText) {
  // The values are chosen so that going by position would give wrong results: the first old value
  // is "klein", and the first new one is "Riesig".
  TKdbLocalSession& session = Open();
  ASSERT_EQ(session.CreateTable("Sorten", "", nullptr, true, nullptr, nullptr, nullptr,
                                {MakeFieldSpec(0, "Nr", ctLongInt, 0),
                                 MakeFieldSpec(0, "Art", ctEnum, 0, 0x20, "klein,mittel,riesig")},
                                0, 3, u"", temNone),
            0)
      << session.Services().GetErrorMessage();
  const int32_t handle = session.OpenTable("Sorten", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(handle, 0);
  TKdbAccessor& accessor = *session.GetAccessor(handle);
  int32_t nr = 0;
  // "riesig" is entered twice, at records 1 and 4, so the mapping is seen to hold beyond the first
  // record that uses a value.
  for (const char* value : {"riesig", "klein", "mittel", "riesig"}) {
    ASSERT_GE(accessor.NewRecord(), 0);
    ASSERT_GE(accessor.SetFieldAsString(1, std::to_string(++nr), false), 0);
    ASSERT_GE(accessor.SetFieldAsString(2, value, false), 0);
    ASSERT_GE(accessor.Post(), 0) << session.Services().GetErrorMessage();
  }
  ASSERT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr,
                               {MakeFieldSpec(1, "Nr", ctLongInt, 0),
                                MakeFieldSpec(2, "Sorte", ctEnum, 0, 0x20, "Riesig,klein")},
                               0, 3, u"", temNone),
            0)
      << session.Services().GetErrorMessage();
  // "riesig" moves from third to first place and takes the spelling of the new list, "klein" moves
  // from first to second place, and "mittel" has no match and leaves record 3 empty.
  EXPECT_EQ(Records(session, handle, 2), (std::vector<std::string>{"1|Riesig", "2|klein", "3|", "4|Riesig"}));
}

// A column dropped takes the user indexes over it along; an auto-number
// column whose display names it refuses the change, and says so.
TEST_F(LocalSessionRestructureTest, ADroppedColumnTakesItsIndexesAlong) {
  TKdbLocalSession& session = Open();
  const int32_t handle = MakeKunden(session, 3);
  const std::vector<std::string> before = Records(session, handle);
  // Name is missing from the new list, yet the Id column names it as its display column through
  // "$Name". The change has to fail as a whole, and the message has to quote the column that
  // causes it.
  ASSERT_NE(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr,
                               {MakeFieldSpec(1, "Id", ctRecordId, 0, 0, "$Name"), MakeFieldSpec(3, "Menge", ctLongInt, 0)},
                               0, 5, u"", temNone),
            0);
  EXPECT_NE(session.Services().GetErrorMessage().find("\"Id\""), std::string::npos)
      << session.Services().GetErrorMessage();
  // Comparing with the records taken beforehand also proves that the refused change left the table
  // open for the second attempt.
  ExpectOldTable(session, handle, before);
  // The same columns without the display name are accepted. Old column 3 moves up to second place,
  // which is why the records are read with two columns below.
  ASSERT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr,
                               {MakeFieldSpec(1, "Id", ctRecordId, 0), MakeFieldSpec(3, "Menge", ctLongInt, 0)}, 0, 5,
                               u"", temNone),
            0)
      << session.Services().GetErrorMessage();
  TKdbTable* table = SessionTable(session, handle);
  // A negative number means that no index has this name. ByName covered the dropped column and
  // nothing else.
  EXPECT_LT(table->GetIndexNo("ByName"), 0);
  // The ids 0 to 2 stay with their Menge values of 10, 20 and 30.
  EXPECT_EQ(Records(session, handle, 2), (std::vector<std::string>{"0|10", "1|20", "2|30"}));
}

TEST_F(LocalSessionRestructureTest, ARestructureKeepsRecordsIdsAndIndexes) {
  for (const int16_t level : {int16_t(3), int16_t(5)}) {
    // Both levels create a table called Kunden, so each round gets a database folder of its own.
    const std::string db = "db" + std::to_string(level);
    TKdbLocalSession& session = Open(db);
    const int32_t handle = MakeKunden(session, 150, level);
    ASSERT_GT(handle, 0);
    TKdbAccessor& accessor = *session.GetAccessor(handle);
    // Gaps in the ids: the copy keeps them as they are.
    ASSERT_GE(accessor.GotoRecord(2), 0);
    ASSERT_GE(accessor.DeleteRecord(), 0);
    const std::vector<std::string> before = Records(session, handle);
    // The counter for the next id must not fall back in the new table, since an id handed out once
    // could then be given to a second record.
    const int32_t nextId = session.GetRelation(handle)->GetNextRecordId();
    int32_t calls = 0;
    // The comma expression counts the call and then yields 0, which lets the copy go on. A result
    // other than 0 cancels it, as the test of a cancelled copy shows.
    ASSERT_EQ(session.AlterTable(handle, "", [&](int32_t, int32_t) { return ++calls, 0; }, nullptr, nullptr, nullptr,
                                 NewColumns(), 0, level, u"", temNone),
              0)
        << session.Services().GetErrorMessage();
    EXPECT_GT(calls, 0);
    TKdbTable* table = SessionTable(session, handle);
    ASSERT_TRUE(table && table->IsOpen());
    EXPECT_EQ(table->GetColumnName(2), "Kunde");
    EXPECT_EQ(table->GetColumnCount(), 5);
    // Records reads by column number, so the renamed second column does not disturb the
    // comparison, and the gap left by the deleted record has to show up in the same place.
    EXPECT_EQ(Records(session, handle), before);
    EXPECT_GE(table->GetNextRecordId(), nextId);
    // The new column is empty in every record.
    for (const std::string& row : Records(session, handle, 5)) EXPECT_EQ(row.back(), '|') << row;
    // After the restructure the handle's accessor carries this name. It is asked for anew here
    // instead of going through the reference taken before the change.
    EXPECT_EQ(session.GetAccessor(handle)->Name(), "AlterTable_Base");

    // The user index, on the renamed column, under its name.
    const int32_t slot = table->AccessPathOfName(level > 3 ? "ByName" : "ByName.ind");
    ASSERT_GE(slot, 0) << level;
    // The index kept its own name, but its definition has to follow the column from Name to Kunde.
    EXPECT_EQ(table->GetIndexDefText(slot, true, 0, false), "Kunde");
    if (level <= 3) {
      EXPECT_TRUE(SysFileExists(FDir / (db + "/ByName.ind"))) << "level 3 keeps .ind";
    }
    // Nothing of the restructure is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FDir / db)))
      EXPECT_NE(entry.path().filename().string()[0], '~') << entry.path();
  }
}

TEST_F(LocalSessionRestructureTest, AFulltextIndexIsCarriedOverWithItsRenamedColumns) {
  TKdbLocalSession& session = Open();
  ASSERT_EQ(session.CreateTable("D", "", nullptr, true, nullptr, nullptr, nullptr,
                                {MakeFieldSpec(0, "Word", ctString, 30), MakeFieldSpec(0, "Id", ctRecordId, 0)}, 0, 5,
                                u"", temNone),
            0);
  const int32_t dictionary = session.OpenTable("D", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(dictionary, 0);
  // The dictionary needs an index on its word column. The full-text index is then created with the
  // name of this table as its dictionary.
  ASSERT_GE(SessionTable(session, dictionary)->CreateIndexFromText("Wort", u"Word", nullptr, 0, false), 0);
  // Made without rows, so that the three words entered next are records 1, 2 and 3. The hit lists
  // below are record numbers.
  const int32_t handle = MakeKunden(session, 0);
  ASSERT_GT(handle, 0);
  TKdbAccessor& accessor = *session.GetAccessor(handle);
  for (const char* name : {"Haus", "Garten", "See"}) {
    ASSERT_GE(accessor.NewRecord(), 0);
    accessor.SetFieldAsString(2, name, false);
    ASSERT_GE(accessor.Post(), 0) << session.Services().GetErrorMessage();
  }
  ASSERT_EQ(SessionTable(session, handle)->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1)
      << session.Services().GetErrorMessage();
  // Returns the numbers of the records that match Text. The table is looked up through the handle
  // at each call, so the same function serves before and after the restructure.
  const auto hits = [&](const std::u16string& Text) {
    TKdbTable& table = *SessionTable(session, handle);
    // The result is made for the current number of records, and the loop below asks it for each
    // record number from 1 up to that count.
    TKdbFulltextResult result("Worte", Text, table.GetRecordCount());
    EXPECT_EQ(table.SearchFulltext("Worte", Text, 1, result), 0) << session.Services().GetErrorMessage();
    std::vector<int32_t> records;
    for (int32_t recNo = 1; recNo <= table.GetRecordCount(); ++recNo)
      if (result.IsHit(recNo)) records.push_back(recNo);
    return records;
  };
  const std::vector<std::string> before = Records(session, handle);

  // Without the indexed column the index cannot be kept: nothing changes.
  EXPECT_LT(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr,
                               {MakeFieldSpec(1, "Id", ctRecordId, 0), MakeFieldSpec(3, "Menge", ctLongInt, 0)}, 0, 5,
                               u"", temNone),
            0);
  ExpectOldTable(session, handle, before);
  // The refused change must leave the old index working too. The search is in lower case and still
  // finds "Garten" in record 2.
  EXPECT_EQ(hits(u"garten"), std::vector<int32_t>{2});

  ASSERT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr, NewColumns(), 0, 5, u"", temNone), 0)
      << session.Services().GetErrorMessage();
  TKdbTable& table = *SessionTable(session, handle);
  EXPECT_EQ(table.GetColumnName(2), "Kunde");
  ASSERT_EQ(table.GetFulltextIndexCount(), 1);
  ASSERT_TRUE(table.IsFulltextIndexOpen(1));
  // Full-text indexes are counted from 1. The column list has to name the new column, while the
  // dictionary is still the same table.
  EXPECT_EQ(table.GetFulltextIndex(1)->GetFieldListText(), "Kunde");
  EXPECT_EQ(table.GetFulltextIndex(1)->GetDictionaryName(), "D");
  EXPECT_EQ(hits(u"garten"), std::vector<int32_t>{2});
  EXPECT_EQ(hits(u"see"), std::vector<int32_t>{3});
  EXPECT_TRUE(SysFileExists(FDir / "db/Kunden!Worte.ift"));
  // The index is kept up by later changes.
  TKdbAccessor& base = *session.GetAccessor(handle);
  // Record 1 changes from "Haus" to "Hof". The two searches after it check both halves of the
  // update: the new word is entered, and the old one is taken out.
  ASSERT_GE(base.GotoRecord(1), 0);
  ASSERT_GE(base.ModifyRecord(), 0) << session.Services().GetErrorMessage();
  base.SetFieldAsString(2, "Hof", false);
  ASSERT_GE(base.Post(), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(hits(u"hof"), std::vector<int32_t>{1});
  EXPECT_EQ(hits(u"haus"), std::vector<int32_t>{});
  // A "~" at the start of a file name marks what a restructure makes for the time of its work, so
  // none may be left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(FDir / "db")))
    EXPECT_NE(entry.path().filename().string()[0], '~') << entry.path();
}

TEST_F(LocalSessionRestructureTest, ACancelledCopyKeepsTheOldTable) {
  TKdbLocalSession& session = Open();
  // There have to be enough records for the progress callback to be called between the start and
  // the end of the copy; otherwise it would have no chance to cancel.
  const int32_t handle = MakeKunden(session, 250);
  const std::vector<std::string> before = Records(session, handle);
  int32_t calls = 0;
  // Cancels at the first call that lies strictly between start and end. Calls at position 0 or at
  // the total return 0 and are not counted.
  EXPECT_EQ(session.AlterTable(handle, "", [&](int32_t Position, int32_t Total) {
                                 return Position > 0 && Position < Total ? ++calls, 1 : 0;
                               }, nullptr, nullptr,
                               nullptr, NewColumns(), 0, 5, u"", temNone),
            -KdbErrorCancelled);
  // Exactly one counted call means that the copy stopped at once and did not ask again.
  EXPECT_EQ(calls, 1);
  ExpectOldTable(session, handle, before);
}

TEST_F(LocalSessionRestructureTest, AnAbortRequestStopsTheCopy) {
  TKdbLocalSession& session = Open();
  const int32_t handle = MakeKunden(session, 20);
  // This is the second way to stop a copy: the session's hook instead of the callback. Both end in
  // the same error code.
  session.SetAbortHook([] { return true; });
  EXPECT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr, NewColumns(), 0, 5, u"", temNone),
            -KdbErrorCancelled);
  // The hook is taken away before the checks, so that reading the records is not subject to the
  // abort request as well.
  session.SetAbortHook(nullptr);
  EXPECT_EQ(SessionTable(session, handle)->GetColumnName(2), "Name");
  EXPECT_EQ(Records(session, handle).size(), 20u);
}

TEST_F(LocalSessionRestructureTest, ADuplicateKeyKeepsTheOldTable) {
  TKdbLocalSession& session = Open();
  const int32_t handle = MakeKunden(session, 5);
  TKdbAccessor& accessor = *session.GetAccessor(handle);
  // Record 4 becomes a second "K1". The old table accepts this because its index ByName does not
  // demand unique values; only the new key does.
  ASSERT_GE(accessor.GotoRecord(4), 0);
  ASSERT_GE(accessor.ModifyRecord(), 0);
  accessor.SetFieldAsString(2, "K1", false);
  ASSERT_GE(accessor.Post(), 0);
  const std::vector<std::string> before = Records(session, handle);
  TKdbNamedDefs keys;
  // The key is defined on the column's new name, Kunde, as it belongs to the new structure.
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("Eindeutig", false, "Kunde"));
  EXPECT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, &keys, NewColumns(), 0, 5, u"", temNone),
            -KdbErrorText);
  ExpectOldTable(session, handle, before);
}

// What the data cannot take is named: the record, the new column and why.
TEST_F(LocalSessionRestructureTest, ARefusedRecordIsNamedWithItsColumnAndReason) {
  // One case makes a change to record 3 that the old structure accepts and the new one does not.
  // Name and UniqueKey also decide the trace text and the database folder of the case.
  struct TCase {
    const char* Name;
    std::function<void(TKdbAccessor&)> Change;  // of the records before
    int32_t NameSize;                            // of the new Kunde column
    bool UniqueKey;                              // a unique key on Kunde
    std::string Message;                         // UTF-8
  };
  // Both messages name record 3. In the first, "Sehr langer Name" has 16 characters and the new
  // column takes 5, while the other names, such as "K4", fit. In the second, records 1 and 3 both
  // hold "K1", and the later one is reported.
  const TCase cases[] = {
      {"text too long",
       [](TKdbAccessor& A) { A.SetFieldAsString(2, "Sehr langer Name", false); },
       5, false,
       "Datensatz 3, Spalte \"Kunde\": Der Wert ist au\u00dferhalb des zugelassenen Bereichs (16 Zeichen, die "
       "Spalte fasst 5)"},
      {"duplicate key",
       [](TKdbAccessor& A) { A.SetFieldAsString(2, "K1", false); },
       20, true,
       "Datensatz 3, Spalte \"Kunde\": Datens\u00e4tze m\u00fcssen bez\u00fcglich \"K1\" eindeutig sein"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own folder, because both create a table called Kunden.
    TKdbLocalSession& session = Open(std::string("db_") + (c.UniqueKey ? "key" : "text"));
    const int32_t handle = MakeKunden(session, 4);
    TKdbAccessor& accessor = *session.GetAccessor(handle);
    ASSERT_GE(accessor.GotoRecord(3), 0);
    ASSERT_GE(accessor.ModifyRecord(), 0);
    c.Change(accessor);
    ASSERT_GE(accessor.Post(), 0);
    const std::vector<std::string> before = Records(session, handle);
    TKdbFieldSpecList columns = NewColumns();
    // Index 1 is the second column of the new list, Kunde; only its size differs from NewColumns.
    columns[1] = MakeFieldSpec(2, "Kunde", ctString, c.NameSize);
    TKdbNamedDefs keys;
    if (c.UniqueKey) keys.Add(std::make_unique<TKdbCandidateKeyDef>("Eindeutig", false, "Kunde"));
    // The key list is passed in both cases and is simply empty in the one about the text length.
    EXPECT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, &keys, columns, 0, 5, u"", temNone),
              -KdbErrorText);
    EXPECT_EQ(session.Services().ErrorCode(), -KdbErrorText);
    // The session's message is in the ANSI code page and the expected text in UTF-8, so it is
    // converted first; the umlauts would not match otherwise.
    EXPECT_EQ(AnsiToUtf8(session.Services().GetErrorMessage()), c.Message);
    ExpectOldTable(session, handle, before);
  }
}

TEST_F(LocalSessionRestructureTest, ALeftoverOfAnotherTableSurvives) {
  TKdbLocalSession& session = Open();
  // What an earlier restructure of Kunden could have left: its only copy.
  const int32_t leftover = MakeKunden(session, 2, 5, KdbOpenEverything, "~unden");
  // The table is closed, so that its files alone, and no open handle, stand in the way of the next
  // restructure.
  session.CloseRelation(leftover, true, true);
  // "Xunden" differs from "Kunden" only in its first letter. Replacing that letter by "~" gives
  // "~unden" for both, so a temporary name built this way would hit the leftover.
  const int32_t handle = MakeKunden(session, 3, 5, KdbOpenEverything, "Xunden");
  ASSERT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr, NewColumns(), 0, 5, u"", temNone), 0)
      << session.Services().GetErrorMessage();
  const int32_t kept = session.OpenTable("~unden", u"", 0, true, false, false);
  ASSERT_GT(kept, 0);
  // The leftover has two records and Xunden three, so a count of 2 shows that it was not replaced
  // by a copy of the other table.
  EXPECT_EQ(Records(session, kept).size(), 2u);
}

// A write that fails anywhere in a restructure: the table stands in its
// handle with every record, either old or new, and nothing the restructure
// made is left behind.
TEST_F(LocalSessionRestructureTest, AWriteFailureAnywhereLosesNoRecord) {
  // Run 0 fails no write and counts the restructure's writes.
  int32_t writes = 1;
  // The bound starts at 1 and is replaced in run 0 by the number of writes a whole restructure
  // needs. With 40 writes the loop then goes on through runs 1 to 40, failing a different write in
  // each.
  for (int32_t n = 0; n <= writes; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    const std::string location = FDir / ("f" + std::to_string(n));
    ASSERT_TRUE(SysCreateDirectory(location));
    TTraceFileSystem* traced = nullptr;
    TKdbLocalSession& session = OpenTraced(location, traced);
    TTraceFileSystem& trace = *traced;
    const int32_t handle = MakeKunden(session, 30);
    ASSERT_GT(handle, 0);
    const std::vector<std::string> before = Records(session, handle);
    // Creating and filling the table has already counted writes, so the failing one is given
    // relative to this point: with start = 200, run 3 fails write 203. A value of 0 fails none.
    const int32_t start = trace.Writes;
    trace.FailOnlyWrite = n > 0 ? start + n : 0;
    const TKdbResult result =
        session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr, NewColumns(), 0, 5, u"", temNone);
    // Switched off before the checks, so that an injected failure cannot hit them.
    trace.FailOnlyWrite = 0;
    if (n == 0) {
      ASSERT_EQ(result, 0);
      writes = trace.Writes - start;
    }
    TKdbTable* table = SessionTable(session, handle);
    ASSERT_TRUE(table && table->IsOpen()) << result;
    // A failed write does not have to fail the change, for instance if it comes after the new
    // table has taken its place. The result therefore decides which structure is expected, while
    // the records must be the same either way.
    EXPECT_EQ(table->GetColumnName(2), result == 0 ? "Kunde" : "Name") << result;
    EXPECT_EQ(Records(session, handle), before) << result;
    for (const auto& entry : std::filesystem::directory_iterator(location))
      EXPECT_NE(entry.path().filename().string()[0], '~') << entry.path() << " " << result;
    // Each run starts from nothing: the sessions go first, then the relations they used, then the
    // page manager with its registered file systems. The references to session and trace must not
    // be used after this.
    ResetSessionList();
    ResetRelationList();
    ResetPageManager();
  }
}

// The restructure's renames (old files aside, new ones in) and the drop of
// the old files each reach the disk with a sync of the folder after them;
// so does a table's drop.
TEST_F(LocalSessionRestructureTest, RenamesAndDropsSyncTheFolder) {
  const std::string location = FDir / "traced";
  // The folder has to exist before the session opens its database in it; OpenTraced does not
  // create it.
  ASSERT_TRUE(SysCreateDirectory(location));
  TTraceFileSystem* trace = nullptr;
  TKdbLocalSession& session = OpenTraced(location, trace);
  const int32_t handle = MakeKunden(session, 3);
  // The kinds of renames, deletes and folder syncs in order, each run of
  // one kind once.
  auto steps = [&] {
    std::string text;
    std::string last;
    for (const std::string& entry : trace->Trace) {
      // The kind is the first word of a trace entry, the part before the first blank.
      const std::string kind = entry.substr(0, entry.find(' '));
      if (kind != "rename" && kind != "delete" && kind != "dirsync") continue;
      // A run of one kind counts once, so two renames and a sync give "rename dirsync". As last
      // changes only for the three kinds kept, a write between two renames does not split the run.
      if (kind != last) text += (text.empty() ? "" : " ") + kind;
      last = kind;
    }
    return text;
  };
  // Tracing is on only around the call under test, so that filling the table does not appear in
  // the steps.
  trace->Tracing = true;
  ASSERT_EQ(session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr, NewColumns(), 0, 5, u"", temNone), 0)
      << session.Services().GetErrorMessage();
  trace->Tracing = false;
  // The note and the new table made; the old files aside and the new ones
  // in; the old ones gone; the note gone.
  EXPECT_EQ(steps(), "dirsync rename dirsync delete dirsync delete dirsync");
  // The old entries are removed, because steps goes through the whole trace and would put those of
  // the restructure in front.
  trace->Trace.clear();
  trace->Tracing = true;
  ASSERT_EQ(session.DropTable("Kunden", u"", {}, 0), 0) << session.Services().GetErrorMessage();
  trace->Tracing = false;
  EXPECT_EQ(steps(), "delete dirsync");
  EXPECT_FALSE(SysFileExists(location + "/Kunden.dat"));
}

// A restructure killed after any of its file operations in turn (a write,
// a creation, a rename, a deletion), and at random moments: the table
// opened again in another program is the old one or the new one, with
// every record and its user index, and nothing of the restructure is left
// in its folder.
TEST_F(LocalSessionRestructureTest, AKilledRestructureLeavesTheOldTableOrTheNew) {
  // These three are shared by the functions below: prepare sets before and location, the
  // restructure and the check open location, and level applies to the table and its index name.
  std::vector<std::string> before;
  std::string location;
  int16_t level = 0;
  // Syncs can be left out here, since a killed process does not lose what it has already written
  // to the operating system. Only a failure of the whole machine would need them.
  auto open = [&](TTraceFileSystem*& Trace) -> TKdbLocalSession& {
    TKdbLocalSession& session = OpenTraced(location, Trace);
    Trace->SkipSyncs = true;
    return session;
  };
  // The same order as between the runs above: sessions, relations, page manager.
  auto reset = [] {
    ResetSessionList();
    ResetRelationList();
    ResetPageManager();
  };
  // Makes a fresh folder with a table of four records and remembers them. The reset at the end
  // closes everything on this side before the child opens the same files.
  auto prepare = [&](const std::string& Name) {
    location = FDir / Name;
    ASSERT_TRUE(SysCreateDirectory(location));
    TTraceFileSystem* trace = nullptr;
    TKdbLocalSession& session = open(trace);
    before = Records(session, MakeKunden(session, 4, level));
    reset();
  };
  // The child's restructure; Hook runs after each file operation.
  auto restructure = [&](TChildProcess& Self, const std::function<void(int32_t)>& Hook) {
    TTraceFileSystem* trace = nullptr;
    TKdbLocalSession& session = open(trace);
    const int32_t handle = session.OpenTable("Kunden", u"", KdbOpenEverything, true, false, false);
    // Counting starts after the table is opened, so operation 1 is the first one of the
    // restructure itself.
    trace->Writes = 0;
    // With creations, renames and deletions counted along with writes, Hook is called after each
    // of them and can stop the child between any two.
    trace->CountCreates = true;
    trace->CountRenamesAndDeletes = true;
    trace->AfterWrite = Hook;
    const TKdbResult result =
        session.AlterTable(handle, "", nullptr, nullptr, nullptr, nullptr, NewColumns(), 0, level, u"", temNone);
    trace->AfterWrite = nullptr;
    // The child reports and then waits for a message instead of ending, so it stays as it is until
    // the other side kills it or lets it go.
    Self.Send(result == 0 ? "done" : "failed " + AnsiToUtf8(session.Services().GetErrorMessage()));
    Self.Receive();
    return 0;
  };
  // Opening the database and the table is all that happens between the kill and these checks.
  // Whatever has to be finished or undone must therefore be done by then.
  auto check = [&] {
    TTraceFileSystem* trace = nullptr;
    TKdbLocalSession& session = open(trace);
    const int32_t handle = session.OpenTable("Kunden", u"", KdbOpenEverything, true, false, false);
    ASSERT_GT(handle, 0) << session.Services().GetErrorMessage();
    TKdbTable* table = SessionTable(session, handle);
    // Which structure is found depends on the moment of the kill, so both names are accepted. The
    // records and the user index have to be there in either case.
    const std::string second = table->GetColumnName(2);
    EXPECT_TRUE(second == "Name" || second == "Kunde") << second;
    EXPECT_EQ(Records(session, handle), before);
    EXPECT_GE(table->GetIndexNo(level > 3 ? "ByName" : "ByName.ind"), 0);
    // The two structure checks run inside one read section, so they see the table in a single
    // state.
    ASSERT_EQ(table->BeginRead(), 0);
    EXPECT_EQ(IndexProblems(*table), "");
    EXPECT_EQ(InvariantProblems(*table), "");
    table->EndRead();
    for (const auto& entry : std::filesystem::directory_iterator(location)) {
      const std::string name = entry.path().filename().string();
      // Leftovers show in three ways: a leading "~", the extension ".$rs" or the extension ".$$i".
      EXPECT_TRUE(name[0] != '~' && entry.path().extension() != ".$rs" && entry.path().extension() != ".$$i") << name;
    }
    reset();
  };

  // Killed after each operation in turn, at the level the table designer
  // makes.
  level = 3;
  // Takes three steps for each operation number: prepare a folder, run the child up to that
  // operation, and check what the kill left. Each number has its own folder, so no run sees the
  // files of an earlier one.
  const int32_t reached = KillAfterEachWrite(
      [&](int32_t KillAt) { prepare("k" + std::to_string(KillAt)); },
      [&](TChildProcess& Self, int32_t KillAt) {
        // The child reports that it has reached the chosen operation and then blocks in Receive.
        // It is thus killed exactly there and cannot begin the next operation.
        return restructure(Self, [&](int32_t Operation) {
          if (Operation != KillAt) return;
          Self.Send("stopped");
          Self.Receive();
        });
      },
      [&](int32_t KillAt) {
        SCOPED_TRACE("killed after operation " + std::to_string(KillAt));
        check();
      });
  // Guards the test itself: if the operations were no longer counted, the loop would end early and
  // the checks would prove almost nothing.
  EXPECT_GT(reached, 20);
  // location still names the folder prepared last, so this checks the state the final run left.
  check();

  // Killed at random moments of a restructure as long as a whole one, at
  // both naming schemes of index files.
  for (const int16_t tableLevel : {int16_t(3), int16_t(5)}) {
    level = tableLevel;
    // The seed is the level, so the generator gives the same numbers each time. The delays still
    // vary, as they also depend on the time measured in run 0.
    std::mt19937 generator{uint32_t(level)};
    int64_t whole = 0;
    for (int32_t run = 0; run < 3; ++run) {
      SCOPED_TRACE("level " + std::to_string(level) + ", random run " + std::to_string(run) + " of seed " +
                   std::to_string(level));
      prepare("r" + std::to_string(level) + "_" + std::to_string(run));
      // The child first waits for a message, so the time it takes to start is not part of the
      // measured duration.
      TChildProcess child([&](TChildProcess& Self) {
        Self.Receive();
        return restructure(Self, nullptr);
      });
      const auto start = std::chrono::steady_clock::now();
      child.Send("go");
      // Run 0 is not killed: it measures a whole restructure and is let go with "exit". Runs 1 and
      // 2 are killed after a random part of that time, so a duration of 50000 microseconds gives
      // delays from 0 to 49999. The lower bound of 1 prevents a division by zero.
      if (run == 0) {
        EXPECT_EQ(child.Receive(), "done");
        whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        child.Send("exit");
      } else {
        // The moment of the kill, not a wait for the other side.
        std::this_thread::sleep_for(std::chrono::microseconds(generator() % uint64_t(std::max<int64_t>(whole, 1))));
        child.Kill();
      }
      // The child has to be gone before the check opens the same files. This holds for the one
      // that was killed and for the one that ended by itself.
      child.Wait();
      check();
    }
  }
}

}  // namespace
