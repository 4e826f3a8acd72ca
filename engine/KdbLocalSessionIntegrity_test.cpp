#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "engine/tests/support/TableChild.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/tests/support/TestRelation.h"

namespace {

class LocalSessionIntegrityTest : public SessionTest {
protected:
  // Kunden (Id, Name String 20 unique) and Auftrag (Id, Kunde String of
  // ChildSize, Menge) whose key FK1 leads from Kunde to Kunden.Name with
  // the given actions; both open.  The flags are Name's and Kunde's.
  TKdbLocalSession& OpenFamily(uint8_t UpdateAction, uint8_t DeleteAction, int32_t ChildSize = 20,
                               uint8_t ParentFlags = 0, uint8_t ChildFlags = 0) {
    TKdbLocalSession* session = OpenFolderDatabase("db" + std::to_string(FDatabases++));
    EXPECT_TRUE(session);
    UseSessionColumns(*session);
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
    EXPECT_EQ(session->CreateTable("Kunden", "", nullptr, true, &keys, nullptr, nullptr,
                                   {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20, ParentFlags),
                                    MakeFieldSpec(0, "Ort", ctString, 20)},
                                   0, 5, u"", temNone),
              0)
        << session->Services().GetErrorMessage();
    FParent = session->OpenTable("Kunden", u"", KdbOpenEverything, true, false, false);
    TKdbNamedDefs foreignKeys;
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FK1", "Kunde", "Kunden", "Name", UpdateAction, DeleteAction));
    EXPECT_EQ(session->CreateTable("Auftrag", "", nullptr, true, nullptr, nullptr, &foreignKeys,
                                   {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Kunde", ctString, ChildSize, ChildFlags),
                                    MakeFieldSpec(0, "Menge", ctLongInt, 0)},
                                   0, 5, u"", temNone),
              0)
        << session->Services().GetErrorMessage();
    FChild = session->OpenTable("Auftrag", u"", KdbOpenEverything, true, false, false);
    EXPECT_GT(FParent, 0);
    EXPECT_GT(FChild, 0);
    return *session;
  }

  // A value of Insert and Change that stands for NULL.
  static constexpr const char* Null = "<null>";

  static TKdbResult Insert(TKdbLocalSession& Session, int32_t Handle, const std::vector<std::string>& Values) {
    TKdbAccessor& accessor = *Session.GetAccessor(Handle);
    TKdbResult result = accessor.NewRecord();
    for (size_t i = 0; result >= 0 && i < Values.size(); ++i)
      result = accessor.SetFieldAsString(int32_t(i + 2), Values[i] == Null ? "" : Values[i], Values[i] == Null);
    if (result >= 0) result = accessor.Post();
    if (result < 0) accessor.Cancel();
    return result < 0 ? result : 0;
  }

  // Sets column Column of the record whose column 2 holds Key.
  static TKdbResult Change(TKdbLocalSession& Session, int32_t Handle, const std::string& Key, int32_t Column,
                           const std::string& Value) {
    TKdbAccessor& accessor = *Session.GetAccessor(Handle);
    for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
      std::string text;
      accessor.GetFieldAsString(2, text);
      if (text != Key) continue;
      TKdbResult result = accessor.ModifyRecord();
      if (result >= 0) result = accessor.SetFieldAsString(Column, Value == Null ? "" : Value, Value == Null);
      if (result >= 0) result = accessor.Post();
      if (result < 0) accessor.Cancel();
      return result < 0 ? result : 0;
    }
    return -KdbErrorRecordNotFound;
  }

  static TKdbResult Delete(TKdbLocalSession& Session, int32_t Handle, const std::string& Key) {
    TKdbAccessor& accessor = *Session.GetAccessor(Handle);
    for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
      std::string text;
      accessor.GetFieldAsString(2, text);
      if (text == Key) return accessor.DeleteRecord();
    }
    return -KdbErrorRecordNotFound;
  }

  // Column 2 of every record, sorted.
  static std::vector<std::string> Keys(TKdbLocalSession& Session, int32_t Handle) {
    std::vector<std::string> keys;
    TKdbAccessor& accessor = *Session.GetAccessor(Handle);
    for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
      std::string text;
      keys.push_back(accessor.GetFieldAsString(2, text) > 0 ? text : Null);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }


  // Baum (Id, Name String 20 unique, Vater String 20, Pate String 20)
  // whose keys FKV and FKP lead from Vater and from Pate to Baum.Name of
  // the same table: deleting a record deletes its children and
  // godchildren, theirs and so on.  Open in FTree.
  TKdbLocalSession& OpenTree() {
    TKdbLocalSession* session = OpenFolderDatabase("db" + std::to_string(FDatabases++));
    EXPECT_TRUE(session);
    UseSessionColumns(*session);
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
    TKdbNamedDefs foreignKeys;
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FKV", "Vater", "Baum", "Name", KdbFkReject, KdbFkCascade));
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FKP", "Pate", "Baum", "Name", KdbFkReject, KdbFkCascade));
    EXPECT_EQ(session->CreateTable("Baum", "", nullptr, true, &keys, nullptr, &foreignKeys,
                                   {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20),
                                    MakeFieldSpec(0, "Vater", ctString, 20), MakeFieldSpec(0, "Pate", ctString, 20)},
                                   0, 5, u"", temNone),
              0)
        << session->Services().GetErrorMessage();
    FTree = session->OpenTable("Baum", u"", KdbOpenEverything, true, false, false);
    EXPECT_GT(FTree, 0);
    return *session;
  }

  // Rows ({Name, Vater[, Pate]}) appended in this order; a root names a
  // father that does not exist, so the parent check is off meanwhile.
  void Plant(TKdbLocalSession& Session, const std::vector<std::vector<std::string>>& Rows) {
    TKdbRelation& tree = *Session.GetRelation(FTree);
    auto check = std::move(tree.OnCheckParent);
    tree.OnCheckParent = [](TKdbRelation&, const TKdbForeignKeyDef&, TKdbConstBytes) { return TKdbResult(0); };
    for (const std::vector<std::string>& row : Rows) EXPECT_EQ(Insert(Session, FTree, row), 0) << row[0];
    tree.OnCheckParent = std::move(check);
  }

  // The names of Table's records by record number.
  static std::vector<std::string> ByNumber(TKdbTable& Table) {
    std::vector<std::string> names;
    std::vector<uint8_t> record(size_t(Table.GetRecordSize()));
    for (int32_t n = 1; n <= Table.GetRecordCount(); ++n) {
      std::string name;
      EXPECT_EQ(Table.ReadRecord(n, record), 0);
      Table.GetString(record, 2, name);
      names.push_back(name);
    }
    return names;
  }

  // Every usable index of Table holds exactly the keys its records give.
  static void ExpectKeysMatchRecords(TKdbTable& Table) {
    std::vector<uint8_t> record(size_t(Table.GetRecordSize()));
    for (int32_t slot = 0; slot <= Table.HighestIndexSlot(); ++slot) {
      const TKdbIndexDef* definition = Table.UsableIndexDef(slot);
      if (!definition) continue;
      std::vector<TKdbIndexKey> built, stored;
      TKdbIndexKey key;
      for (int32_t n = 1; n <= Table.GetRecordCount(); ++n) {
        ASSERT_EQ(Table.ReadRecord(n, record), 0);
        Table.BuildKey(record, *definition, key, n);
        built.push_back(key);
      }
      Table.BuildKey(record, *definition, key, 0);
      TKdbIndexFile& index = *Table.GetIndexFile(slot);
      for (TKdbResult found = index.FirstKey(key); found == 0; found = index.NextKey(key)) stored.push_back(key);
      std::sort(built.begin(), built.end());
      std::sort(stored.begin(), stored.end());
      EXPECT_EQ(stored, built) << "index slot " << slot;
    }
  }

  // The columns of the session's table Handle, as another program's
  // language double must know them.
  static std::vector<TTestColumn> ColumnsOf(TKdbLocalSession& Session, int32_t Handle) {
    std::vector<TTestColumn> columns;
    TKdbRelation* relation = Session.GetRelation(Handle);
    for (int32_t col = 1; col <= relation->GetColumnCount(); ++col)
      columns.push_back({relation->GetColumnName(col), int16_t(col), int16_t(relation->GetColumnSize(col)),
                         uint8_t(relation->GetColumnType(col))});
    return columns;
  }

  // The session keeps its idle locks until its unlock thread lets them go,
  // which happens only when the test moves the clock.
  void ReleaseIdleLocks() {
    FClock.Advance(KdbIdleLockTime);
    FClock.WaitForBackgroundSleeps(FClock.BackgroundSleeps() + 2);
  }

  // The body of another program that opens File of the database in Dir and
  // answers the test's lines with Answer; its language double knows the
  // columns Tables[i] as table i + 1.
  std::function<int(TChildProcess&)> OtherProgram(const std::string& Dir, const std::string& File,
                                                  std::vector<std::vector<TTestColumn>> Tables,
                                                  TTableChildAnswer Answer) {
    return [this, Dir, File, Tables = std::move(Tables), Answer = std::move(Answer)](TChildProcess& Self) {
      TTestLanguageCore& core = FLanguage.Core();
      core.ColumnSource = nullptr;
      for (size_t i = 0; i < Tables.size(); ++i)
        for (const TTestColumn& c : Tables[i]) core.AddColumn(int16_t(i + 1), c.Name, c.Number, c.Size, c.Type);
      return RunTableChild(Self, core, Dir, File, Answer);
    };
  }

  int32_t FDatabases = 0;
  int32_t FParent = 0;
  int32_t FChild = 0;
  int32_t FTree = 0;
};

// Follows a table's records by their moves as an accessor does: a move
// (new, old) deletes the record at new and gives old's record that number.
class TMoveFollower : public TTestListener {
public:
  void RecordMoved(int32_t NewRecNo, int32_t OldRecNo) override {
    TTestListener::RecordMoved(NewRecNo, OldRecNo);
    At.erase(NewRecNo);
    if (auto moved = At.find(OldRecNo); moved != At.end() && OldRecNo != NewRecNo) {
      At[NewRecNo] = moved->second;
      At.erase(moved);
    }
  }
  std::map<int32_t, std::string> At;
};

using TKeys = std::vector<std::string>;

TEST_F(LocalSessionIntegrityTest, AChildNeedsItsParentRow) {
  TKdbLocalSession& session = OpenFamily(KdbFkReject, KdbFkReject);
  EXPECT_EQ(Insert(session, FChild, {"Meier", "1"}), -KdbErrorNoParentRow);
  EXPECT_EQ(session.Services().GetErrorMessage().find("FK1") != std::string::npos, true)
      << session.Services().GetErrorMessage();
  ASSERT_EQ(Insert(session, FParent, {"Meier", "Bonn"}), 0);
  EXPECT_EQ(Insert(session, FChild, {"Meier", "1"}), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(Keys(session, FChild), TKeys{"Meier"});
}

// A child whose key column is NULL has no parent to find; a value must
// still have one, and a parent's delete or key change reaches the children
// with its value.  Where only one side's column may hold NULL, its key
// field carries a null byte that the other side's lacks.
TEST_F(LocalSessionIntegrityTest, AChildKeyMayBeNull) {
  struct Case {
    const char* What;
    uint8_t ParentFlags, ChildFlags;
  } cases[] = {{"nullable child", 0, KdbCheckNullableFlag},
               {"nullable parent", KdbCheckNullableFlag, 0},
               {"both nullable", KdbCheckNullableFlag, KdbCheckNullableFlag}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const bool nullable = c.ChildFlags != 0;
    {
      TKdbLocalSession& session = OpenFamily(KdbFkReject, KdbFkReject, 20, c.ParentFlags, c.ChildFlags);
      if (nullable) {
        EXPECT_EQ(Insert(session, FChild, {Null, "1"}), 0) << session.Services().GetErrorMessage();
      }
      EXPECT_EQ(Insert(session, FChild, {"Meier", "2"}), -KdbErrorNoParentRow);
      EXPECT_NE(session.Services().GetErrorMessage().find("FK1"), std::string::npos)
          << session.Services().GetErrorMessage();
      for (const char* parent : {"Meier", "Schulz", "Adler"}) ASSERT_EQ(Insert(session, FParent, {parent, "Bonn"}), 0);
      EXPECT_EQ(Insert(session, FChild, {"Meier", "3"}), 0) << session.Services().GetErrorMessage();
      EXPECT_EQ(Insert(session, FChild, {"Schulz", "4"}), 0) << session.Services().GetErrorMessage();
      EXPECT_EQ(Insert(session, FChild, {"Zander", "5"}), -KdbErrorNoParentRow);
      if (nullable) {
        EXPECT_EQ(Change(session, FChild, "Schulz", 2, Null), 0) << session.Services().GetErrorMessage();
        EXPECT_EQ(Change(session, FChild, "", 2, "Zander"), -KdbErrorNoParentRow);
        EXPECT_EQ(Keys(session, FChild), (TKeys{Null, Null, "Meier"}));
        EXPECT_EQ(Change(session, FChild, "", 2, "Schulz"), 0) << session.Services().GetErrorMessage();
      }
      // Only a child with the parent's value holds it.
      EXPECT_EQ(Delete(session, FParent, "Meier"), -KdbErrorIntegrity);
      EXPECT_EQ(Change(session, FParent, "Meier", 2, "Maier"), -KdbErrorIntegrity);
      EXPECT_EQ(Delete(session, FParent, "Adler"), 0) << session.Services().GetErrorMessage();
      EXPECT_EQ(Keys(session, FParent), (TKeys{"Meier", "Schulz"}));
      const TKeys children = nullable ? TKeys{Null, "Meier", "Schulz"} : TKeys{"Meier", "Schulz"};
      EXPECT_EQ(Keys(session, FChild), children);
      ResetSessionList();
    }
    {
      TKdbLocalSession& session = OpenFamily(KdbFkCascade, KdbFkCascade, 20, c.ParentFlags, c.ChildFlags);
      for (const char* parent : {"Meier", "Schulz"}) ASSERT_EQ(Insert(session, FParent, {parent, "Bonn"}), 0);
      for (const char* child : {"Meier", "Schulz", "Meier"}) ASSERT_EQ(Insert(session, FChild, {child, "1"}), 0);
      if (nullable) {
        ASSERT_EQ(Insert(session, FChild, {Null, "1"}), 0);
      }
      const TKeys none = nullable ? TKeys{Null} : TKeys{};
      EXPECT_EQ(Change(session, FParent, "Meier", 2, "Maier"), 0) << session.Services().GetErrorMessage();
      TKeys expected = none;
      expected.insert(expected.end(), {"Maier", "Maier", "Schulz"});
      EXPECT_EQ(Keys(session, FChild), expected);
      EXPECT_EQ(Delete(session, FParent, "Maier"), 0) << session.Services().GetErrorMessage();
      expected = none;
      expected.push_back("Schulz");
      EXPECT_EQ(Keys(session, FChild), expected);
      ResetSessionList();
    }
  }
}

TEST_F(LocalSessionIntegrityTest, DeletingAParentFollowsItsRule) {
  struct Case {
    uint8_t Action;
    TKdbResult Expected;
    TKeys Parents, Children;
  } cases[] = {{KdbFkReject, -KdbErrorIntegrity, {"Meier", "Schulz"}, {"Meier", "Meier", "Schulz"}},
               {KdbFkCascade, 0, {"Schulz"}, {"Schulz"}}};
  for (const Case& c : cases) {
    TKdbLocalSession& session = OpenFamily(KdbFkReject, c.Action);
    ASSERT_EQ(Insert(session, FParent, {"Meier", "Bonn"}), 0);
    ASSERT_EQ(Insert(session, FParent, {"Schulz", "Köln"}), 0);
    for (const char* child : {"Meier", "Schulz", "Meier"}) ASSERT_EQ(Insert(session, FChild, {child, "1"}), 0);
    EXPECT_EQ(Delete(session, FParent, "Meier"), c.Expected) << int(c.Action);
    EXPECT_EQ(Keys(session, FParent), c.Parents) << int(c.Action);
    EXPECT_EQ(Keys(session, FChild), c.Children) << int(c.Action);
    ResetSessionList();
  }
}

TEST_F(LocalSessionIntegrityTest, ChangingAParentKeyFollowsItsRule) {
  struct Case {
    uint8_t Action;
    int32_t Column;
    std::string Value;
    TKdbResult Expected;
    TKeys Parents, Children;
  } cases[] = {
      // Another column: no rule runs.
      {KdbFkReject, 3, "Berlin", 0, {"Meier", "Schulz"}, {"Meier", "Meier", "Schulz"}},
      {KdbFkReject, 2, "Maier", -KdbErrorIntegrity, {"Meier", "Schulz"}, {"Meier", "Meier", "Schulz"}},
      {KdbFkCascade, 2, "Maier", 0, {"Maier", "Schulz"}, {"Maier", "Maier", "Schulz"}},
  };
  for (const Case& c : cases) {
    TKdbLocalSession& session = OpenFamily(c.Action, KdbFkReject);
    ASSERT_EQ(Insert(session, FParent, {"Meier", "Bonn"}), 0);
    ASSERT_EQ(Insert(session, FParent, {"Schulz", "Köln"}), 0);
    for (const char* child : {"Meier", "Schulz", "Meier"}) ASSERT_EQ(Insert(session, FChild, {child, "1"}), 0);
    EXPECT_EQ(Change(session, FParent, "Meier", c.Column, c.Value), c.Expected) << c.Value;
    EXPECT_EQ(Keys(session, FParent), c.Parents) << c.Value;
    EXPECT_EQ(Keys(session, FChild), c.Children) << c.Value;
    ResetSessionList();
  }
}

TEST_F(LocalSessionIntegrityTest, AChildInAHighHandleIsFoundByTheParentsRules) {
  TKdbLocalSession& session = OpenFamily(KdbFkCascade, KdbFkReject);
  ASSERT_EQ(Insert(session, FParent, {"Meier", "Bonn"}), 0);
  ASSERT_EQ(Insert(session, FChild, {"Meier", "1"}), 0);
  // The child opens again behind handles that other relations fill.
  ASSERT_EQ(session.CloseRelation(FChild, true, true), 0);
  for (int32_t i = 0; i < 9; ++i)
    ASSERT_GT(session.OpenVirtualRelation("Sicht" + std::to_string(i), *session.GetRelation(FParent)), 0);
  FChild = session.OpenTable("Auftrag", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(FChild, 8);
  EXPECT_EQ(Delete(session, FParent, "Meier"), -KdbErrorIntegrity);
  EXPECT_EQ(Change(session, FParent, "Meier", 2, "Maier"), 0);
  EXPECT_EQ(Keys(session, FChild), (TKeys{"Maier"}));
}

TEST_F(LocalSessionIntegrityTest, AnUpdateCascadeRewritesEachChildOnce) {
  // The child's key field is shorter than the parent's: the rewritten key
  // stays in the old key's range.
  TKdbLocalSession& session = OpenFamily(KdbFkCascade, KdbFkReject, 3);
  ASSERT_EQ(Insert(session, FParent, {"Abc", "Bonn"}), 0);
  ASSERT_EQ(Insert(session, FChild, {"Abc", "1"}), 0) << session.Services().GetErrorMessage();
  ASSERT_EQ(Insert(session, FChild, {"Abc", "2"}), 0);
  TTestListener listener;
  session.GetRelation(FChild)->AddListener(&listener);
  EXPECT_EQ(Change(session, FParent, "Abc", 2, "Abcd"), 0) << session.Services().GetErrorMessage();
  session.GetRelation(FChild)->RemoveListener(&listener);
  EXPECT_EQ(std::count(listener.Events.begin(), listener.Events.end(), "modified 1"), 1);
  EXPECT_EQ(std::count(listener.Events.begin(), listener.Events.end(), "modified 2"), 1);
  EXPECT_EQ(Keys(session, FChild), (TKeys{"Abc", "Abc"}));
}

TEST_F(LocalSessionIntegrityTest, AParentClosedSinceTheChildOpenedIsFoundAgain) {
  TKdbLocalSession& session = OpenFamily(KdbFkReject, KdbFkReject);
  ASSERT_EQ(Insert(session, FParent, {"Meier", "Bonn"}), 0);
  // The parent's handle goes to another table with an index in the same
  // slot.
  ASSERT_EQ(session.CloseRelation(FParent, true, true), 0);
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
  ASSERT_EQ(session.CreateTable("Andere", "", nullptr, true, &keys, nullptr, nullptr,
                                {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20)}, 0, 5,
                                u"", temNone),
            0);
  const int32_t other = session.OpenTable("Andere", u"", KdbOpenEverything, true, false, false);
  ASSERT_EQ(other, FParent);
  ASSERT_EQ(Insert(session, other, {"Schulz"}), 0);

  EXPECT_EQ(Insert(session, FChild, {"Schulz", "1"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Insert(session, FChild, {"Meier", "1"}), 0) << session.Services().GetErrorMessage();
  EXPECT_GT(session.FindRelationNo("Kunden"), 0);
}

TEST_F(LocalSessionIntegrityTest, TheDatabaseCheckFillsOneResultTable) {
  TKdbLocalSession& session = OpenFamily(KdbFkReject, KdbFkReject);
  session.Services().SetPrivateDir(FDir / "db0");
  // A record past the indexes of each table gives findings for both.
  for (const int32_t handle : {FParent, FChild}) {
    TKdbTable* damaged = SessionTable(session, handle);
    const std::vector<uint8_t> record(size_t(damaged->GetRecordSize()), 0);
    ASSERT_EQ(damaged->BeginWrite(), 0);
    EXPECT_GT(damaged->DataFile().AppendRecord(record.data()), 0);
    damaged->EndWrite();
  }
  const int32_t results = session.CheckDatabase(0);
  ASSERT_GT(results, 0) << session.Services().GetErrorMessage();
  TKdbTable* table = SessionTable(session, results);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Name().substr(0, 13), "CheckResults_");
  EXPECT_TRUE(session.IsTemporaryRelation(results));
  struct Column {
    std::string Name;
    int16_t Type;
    int32_t Length;
  } columns[] = {{"TableName", ctString, 40},
                 {"ObjectType", ctEnum, 0},
                 {"ObjectName", ctString, 40},
                 {"Severity", ctByte, 0},
                 {"Description", ctString, 255}};
  ASSERT_EQ(table->GetColumnCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    TKdbFieldSpec info;
    table->GetColumnInfo(i + 1, info);
    EXPECT_EQ(info.Name(), columns[i].Name);
    EXPECT_EQ(info.Type(), columns[i].Type);
    if (columns[i].Length) {
      EXPECT_EQ(info.Length(), columns[i].Length);
    }
  }
  TKdbFieldSpec tableName;
  table->GetColumnInfo(1, tableName);
  EXPECT_EQ(tableName.Flags() & KdbCheckNullableFlag, KdbCheckNullableFlag);
  TKdbFieldSpec kinds;
  table->GetColumnInfo(2, kinds);
  EXPECT_EQ(kinds.ExtraText(), "Meta,Table,Index,Blob");

  std::vector<std::string> checked;
  TKdbAccessor& accessor = *session.GetAccessor(results);
  for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
    std::string name;
    accessor.GetFieldAsString(1, name);
    if (std::find(checked.begin(), checked.end(), name) == checked.end()) checked.push_back(name);
  }
  std::sort(checked.begin(), checked.end());
  EXPECT_TRUE(std::find(checked.begin(), checked.end(), "Kunden") != checked.end()) << checked.size();
  EXPECT_TRUE(std::find(checked.begin(), checked.end(), "Auftrag") != checked.end());
}

// A row may name itself as its parent; any other parent must be there.
TEST_F(LocalSessionIntegrityTest, ARowOfItsOwnTableMayBeItsOwnParent) {
  TKdbLocalSession& session = OpenTree();
  EXPECT_EQ(Insert(session, FTree, {"R", "R", "R"}), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(Insert(session, FTree, {"A", "R", "A"}), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(Insert(session, FTree, {"B", "X", "B"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Insert(session, FTree, {"C", "C", "X"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Keys(session, FTree), (TKeys{"A", "R"}));
  // Its delete cascades to the children it still has.
  EXPECT_EQ(Delete(session, FTree, "R"), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(Keys(session, FTree), TKeys{});
  ResetSessionList();
}

// A self-referencing foreign key: the cascade's deletes in the same table
// move records of their own, one of which may be a record still to be
// deleted, or the one the outer delete just moved.
TEST_F(LocalSessionIntegrityTest, ACascadeInItsOwnTableDeletesTheWholeSubtree) {
  using TRows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* What;
    TRows Rows;
    std::string Deleted;
    TKeys Left;
  } cases[] = {
      {"the last record is a child and moves into the deleted one's place",
       {{"R", ""}, {"K", ""}, {"L", "R"}},
       "R",
       {"K"}},
      {"the deleted record is the last",
       {{"K", ""}, {"A", "R"}, {"R", ""}},
       "R",
       {"K"}},
      {"a grandchild's delete moves a child still to be deleted",
       {{"R", ""}, {"Y", "X"}, {"Z", "R"}, {"W", "X"}, {"X", "R"}, {"K", ""}},
       "R",
       {"K"}},
      {"a chain scattered over the table",
       {{"C3", "C2"}, {"R", ""}, {"K", ""}, {"C1", "R"}, {"C2", "C1"}, {"M", "K"}, {"C4", "C1"}},
       "R",
       {"K", "M"}},
      {"a cycle", {{"A", "B"}, {"K", ""}, {"B", "A"}, {"C", "B"}}, "A", {"K"}},
      // The second key's range is built from the deleted record after the
      // first key's deletes ran.
      {"children and godchildren",
       {{"R", "", ""}, {"A", "R", ""}, {"B", "", "R"}, {"K", "", ""}, {"C", "A", ""}, {"D", "", "C"}},
       "R",
       {"K"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TKdbLocalSession& session = OpenTree();
    Plant(session, c.Rows);
    TKdbTable& table = *SessionTable(session, FTree);
    TMoveFollower follower;
    const std::vector<std::string> before = ByNumber(table);
    for (size_t i = 0; i < before.size(); ++i) follower.At[int32_t(i + 1)] = before[i];
    table.AddListener(&follower);
    EXPECT_EQ(Delete(session, FTree, c.Deleted), 0)
        << session.Services().GetErrorMessage();
    table.RemoveListener(&follower);
    EXPECT_EQ(Keys(session, FTree), c.Left);
    ExpectKeysMatchRecords(table);
    // The moves, told in the order they happened, lead every surviving
    // record to its number.
    const std::vector<std::string> after = ByNumber(table);
    std::map<int32_t, std::string> expected;
    for (size_t i = 0; i < after.size(); ++i) expected[int32_t(i + 1)] = after[i];
    EXPECT_EQ(follower.At, expected);
    ResetSessionList();
  }
}

// Another program follows the moves of a cascade in a self-referencing
// table through the move log, and its record lock follows its record.  The
// deleted record R is the first, the last record L its child: L moves into
// R's place, then the cascade deletes it there (K moving into its place),
// unless the other program holds L locked.
TEST_F(LocalSessionIntegrityTest, AnotherProgramFollowsTheMovesOfACascadeInItsOwnTable) {
  struct Case {
    int32_t Locked;
    TKdbResult Result;
    std::string Seen;
  } cases[] = {
      {0, 0, "1:K | K | locked 0"},
      {3, -KdbErrorRecordInEdit, "1:L 2:K | L K | locked 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Locked);
    TKdbLocalSession& session = OpenTree();
    Plant(session, {{"R", ""}, {"K", ""}, {"L", "R"}});
    TKdbRelation* relation = session.GetRelation(FTree);
    relation->FlushBuffers();
    ReleaseIdleLocks();
    TMoveFollower follower;
    auto answer = [&follower](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                              std::istringstream& Line) -> std::string {
      if (Command == "watch") {
        // The records as they stand, by number, before the other program
        // deletes.
        std::string name;
        for (int32_t n = 1; Line >> name; ++n) follower.At[n] = name;
        Table->AddListener(&follower);
        return "0";
      }
      if (Command == "lock") {
        int32_t recNo = 0;
        Line >> recNo;
        return std::to_string(Table->LockRecord(recNo, nullptr));
      }
      if (Command == "seen") {
        if (Table->BeginRead() < 0) return "error";
        std::string seen;
        for (const auto& [recNo, name] : follower.At) seen += std::to_string(recNo) + ":" + name + " ";
        seen += "|";
        for (const std::string& name : ByNumber(*Table)) seen += " " + name;
        Table->EndRead();
        return seen + " | locked " + std::to_string(Table->LockFile()->GetLockedRecord());
      }
      return "?";
    };
    TChildProcess child(
        OtherProgram(FDir / ("db" + std::to_string(FDatabases - 1)), "Baum.dat", {ColumnsOf(session, FTree)}, answer));
    ASSERT_EQ(child.Receive(), "open");
    child.Send("watch R K L");
    ASSERT_EQ(child.Receive(), "0");
    if (c.Locked) {
      child.Send("lock " + std::to_string(c.Locked));
      ASSERT_EQ(child.Receive(), "0");
    }
    EXPECT_EQ(Delete(session, FTree, "R"), c.Result) << session.Services().GetErrorMessage();
    relation->FlushBuffers();
    ReleaseIdleLocks();
    child.Send("seen");
    EXPECT_EQ(child.Receive(), c.Seen);
    child.Send("exit");
    ResetSessionList();
  }
}

// A parent record another program holds, which also has children under a
// rejecting rule, is refused as held, with or without the write lock that
// a transaction keeps.
TEST_F(LocalSessionIntegrityTest, AHeldParentIsRefusedAsHeldBeforeItsChildrenCount) {
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction);
    TKdbLocalSession& session = OpenFamily(KdbFkReject, KdbFkReject);
    ASSERT_EQ(Insert(session, FParent, {"Meier", "Bonn"}), 0);
    ASSERT_EQ(Insert(session, FChild, {"Meier", "1"}), 0);
    session.GetRelation(FParent)->FlushBuffers();
    ReleaseIdleLocks();
    auto answer = [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                     std::istringstream& Line) -> std::string {
      if (Command != "lock") return "?";
      int32_t recNo = 0;
      Line >> recNo;
      return std::to_string(Table->LockRecord(recNo, nullptr));
    };
    TChildProcess child(OtherProgram(FDir / ("db" + std::to_string(FDatabases - 1)), "Kunden.dat",
                                     {ColumnsOf(session, FParent)}, answer));
    ASSERT_EQ(child.Receive(), "open");
    child.Send("lock 1");
    ASSERT_EQ(child.Receive(), "0");
    if (inTransaction) {
      ASSERT_EQ(session.StartTransaction(), 0);
      // A write first, so that the table's write lock is already held.
      ASSERT_EQ(Insert(session, FParent, {"Schulz", "Köln"}), 0);
    }
    EXPECT_EQ(Delete(session, FParent, "Meier"), -KdbErrorRecordInEdit) << session.Services().GetErrorMessage();
    if (inTransaction) {
      EXPECT_EQ(session.EndTransaction(false), 0);
    }
    child.Send("exit");
    ResetSessionList();
  }
}

// Another program holds the child table's write lock: the cascade after a
// delete cannot run.  The delete stands, everybody learns of the move, and
// the cascade's failure arrives.
TEST_F(LocalSessionIntegrityTest, AFailedCascadeLeavesTheDeleteStandingAndSaysSo) {
  TKdbLocalSession& session = OpenFamily(KdbFkCascade, KdbFkCascade);
  for (const char* name : {"Meier", "Schulz", "Weber"}) ASSERT_EQ(Insert(session, FParent, {name, "Bonn"}), 0);
  ASSERT_EQ(Insert(session, FChild, {"Meier", "1"}), 0);
  session.GetRelation(FChild)->FlushBuffers();
  std::unique_ptr<TKdbTable> locked;
  auto answer = [&locked](TTableEnvironment& Env, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                          std::istringstream&) -> std::string {
    if (Command == "write") {
      locked = Env.NewTable("Auftrag.dat", 2);
      const TKdbResult opened = locked->OpenTable(KdbOpenEverything, true);
      return std::to_string(opened < 0 ? opened : locked->BeginWrite());
    }
    if (Command == "names") {
      // The parent's records as this program reads them.
      std::string names;
      std::vector<uint8_t> record(size_t(Table->GetRecordSize()));
      if (Table->BeginRead() < 0) return "error";
      for (int32_t n = 1; n <= Table->GetRecordCount(); ++n) {
        std::string name;
        Table->ReadRecord(n, record);
        Table->GetString(record, 2, name);
        names += name + " ";
      }
      Table->EndRead();
      return names;
    }
    return "?";
  };
  ReleaseIdleLocks();
  // The other program knows Kunden as its table 1 and Auftrag as its 2.
  TChildProcess child(OtherProgram(FDir / "db0", "Kunden.dat",
                                   {ColumnsOf(session, FParent), ColumnsOf(session, FChild)}, answer));
  ASSERT_EQ(child.Receive(), "open");
  child.Send("write");
  ASSERT_EQ(child.Receive(), "0");

  TTestListener listener;
  session.GetRelation(FParent)->AddListener(&listener);
  TKdbAccessor& accessor = *session.GetAccessor(FParent);
  ASSERT_GE(accessor.GotoRecord(1), 0);
  EXPECT_EQ(accessor.DeleteRecord(), -KdbErrorTableLocked);
  // The accessor stays on the record after the deleted one, not on the
  // record that moved into the gap.
  std::string current;
  accessor.GetFieldAsString(2, current);
  EXPECT_EQ(current, "Schulz");
  // A key change whose cascade fails is written all the same: the edit
  // ends.
  ASSERT_GE(accessor.ModifyRecord(), 0);
  ASSERT_GE(accessor.SetFieldAsString(2, "Schulze", false), 0);
  EXPECT_EQ(accessor.Post(), -KdbErrorTableLocked);
  EXPECT_EQ(accessor.State(), KdbStateBrowse);
  session.GetRelation(FParent)->RemoveListener(&listener);
  EXPECT_EQ(listener.Events, (std::vector<std::string>{"moved 1 3", "modified 2"}));
  EXPECT_EQ(Keys(session, FParent), (TKeys{"Schulze", "Weber"}));
  session.GetRelation(FParent)->FlushBuffers();
  ReleaseIdleLocks();
  child.Send("names");
  EXPECT_EQ(child.Receive(), "Weber Schulze ");
}

// A second session numbers the same tables differently: the parent of a
// foreign key and the dictionary of a full-text index are its own
// relations, never those the first session holds under the same numbers.
TEST_F(LocalSessionIntegrityTest, ASecondSessionFindsParentAndDictionaryUnderItsOwnHandles) {
  TKdbLocalSession* first = OpenFolderDatabase();
  ASSERT_TRUE(first);
  UseSessionColumns(*first);
  const auto create = [&](const std::string& Name, const TKdbFieldSpecList& Fields, const TKdbNamedDefs* Keys,
                          const TKdbNamedDefs* ForeignKeys) {
    ASSERT_EQ(first->CreateTable(Name, "", nullptr, true, Keys, nullptr, ForeignKeys, Fields, 0, 5, u"", temNone), 0)
        << Name << ": " << first->Services().GetErrorMessage();
  };
  const auto open = [](TKdbLocalSession& Session, const std::string& Name) {
    const int32_t handle = Session.OpenTable(Name, u"", KdbOpenAccessMask, true, false, false);
    EXPECT_GT(handle, 0) << Name << ": " << Session.Services().GetErrorMessage();
    return handle;
  };
  const TKdbFieldSpecList people = {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20),
                                    MakeFieldSpec(0, "Ort", ctString, 20)};
  // Kunden: KOrt before KName, so that dropping KOrt moves the parent index.
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("KOrt", false, "Ort"));
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
  TKdbNamedDefs nameKey;
  nameKey.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
  TKdbNamedDefs foreignKeys;
  foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FK1", "Kunde", "Kunden", "Name", KdbFkReject, KdbFkReject));
  create("D", {MakeFieldSpec(0, "Word", ctString, 30), MakeFieldSpec(0, "Id", ctRecordId, 0)}, nullptr, nullptr);
  create("Andere", people, &nameKey, nullptr);
  create("Kunden", people, &keys, nullptr);
  // The first session: D 1, Andere 2, Kunden 3, Auftrag 4.
  const int32_t dictionary = open(*first, "D");
  ASSERT_GE(SessionTable(*first, dictionary)->CreateIndexFromText("Wort", u"Word", nullptr, 0, false), 0);
  ASSERT_EQ(open(*first, "Andere"), 2);
  const int32_t customers = open(*first, "Kunden");
  ASSERT_EQ(customers, 3);
  ASSERT_EQ(Insert(*first, customers, {"Meier", "Bonn"}), 0);
  ASSERT_EQ(SessionTable(*first, customers)->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1)
      << first->Services().GetErrorMessage();
  create("Auftrag",
         {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Kunde", ctString, 20),
          MakeFieldSpec(0, "Menge", ctLongInt, 0)},
         nullptr, &foreignKeys);
  ASSERT_EQ(open(*first, "Auftrag"), 4);

  // The first session's unlock thread lets its idle locks go.
  ReleaseIdleLocks();

  // The second session: Kunden 1, its dictionary D 2, Auftrag 3.
  TKdbLocalSession& second = NewSession();
  second.SetLocation(first->Location());
  ASSERT_EQ(second.OpenDatabase(), 0);
  UseSessionColumns(second);
  ASSERT_EQ(open(second, "Kunden"), 1);
  TKdbTable& parent = *SessionTable(second, 1);
  ASSERT_EQ(parent.OpenFulltextIndex(1), 0) << second.Services().GetErrorMessage();
  ASSERT_EQ(second.FindRelationNo("D"), 2);
  EXPECT_EQ(&parent.GetFulltextIndex(1)->Dictionary()->Relation(), second.GetRelation(2));
  const int32_t orders = open(second, "Auftrag");
  ASSERT_EQ(orders, 3);
  TKdbTable& child = *SessionTable(second, orders);
  const TKdbForeignKeyDef& key = *child.GetForeignKey(0);
  EXPECT_EQ(key.ParentTableHandle, 1);
  EXPECT_EQ(key.ParentIndex, 1);
  EXPECT_EQ(Insert(second, orders, {"Schulz", "1"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Insert(second, orders, {"Meier", "1"}), 0) << second.Services().GetErrorMessage();

  // A slot of the parent goes: the key follows its index in this session.
  ASSERT_EQ(first->CloseDatabase(), 0);
  ASSERT_EQ(parent.DropIndex(0), 0) << second.Services().GetErrorMessage();
  parent.IndexRemoved(0);
  EXPECT_EQ(key.ParentIndex, 0);
  EXPECT_EQ(Insert(second, orders, {"Schulz", "2"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Insert(second, orders, {"Meier", "2"}), 0) << second.Services().GetErrorMessage();
}

}  // namespace
