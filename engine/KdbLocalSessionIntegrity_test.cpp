#include <gtest/gtest.h>

#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "engine/tests/support/TableChild.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/tests/support/TestRelation.h"

namespace {

class LocalSessionIntegrityTest : public SessionTest {
protected:
  // Kunden (Id, Name String 20 unique) and Auftrag (Id, Kunde String of
  // ChildSize, Menge) whose key FK1 leads from Kunde to Kunden.Name with
  // the given actions; both open.
  TKdbLocalSession& OpenFamily(uint8_t UpdateAction, uint8_t DeleteAction, int32_t ChildSize = 20) {
    TKdbLocalSession* session = OpenFolderDatabase("db" + std::to_string(FDatabases++));
    EXPECT_TRUE(session);
    UseSessionColumns(*session);
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
    EXPECT_EQ(session->CreateTable("Kunden", "", nullptr, true, &keys, nullptr, nullptr,
                                   {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20),
                                    MakeFieldSpec(0, "Ort", ctString, 20)},
                                   0, 5, u"", temNone),
              0)
        << session->Services().GetErrorMessage();
    FParent = session->OpenTable("Kunden", u"", KdbOpenEverything, true, false, false);
    TKdbNamedDefs foreignKeys;
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FK1", "Kunde", "Kunden", "Name", UpdateAction, DeleteAction));
    EXPECT_EQ(session->CreateTable("Auftrag", "", nullptr, true, nullptr, nullptr, &foreignKeys,
                                   {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Kunde", ctString, ChildSize),
                                    MakeFieldSpec(0, "Menge", ctLongInt, 0)},
                                   0, 5, u"", temNone),
              0)
        << session->Services().GetErrorMessage();
    FChild = session->OpenTable("Auftrag", u"", KdbOpenEverything, true, false, false);
    EXPECT_GT(FParent, 0);
    EXPECT_GT(FChild, 0);
    return *session;
  }

  static TKdbResult Insert(TKdbLocalSession& Session, int32_t Handle, const std::vector<std::string>& Values) {
    TKdbAccessor& accessor = *Session.GetAccessor(Handle);
    TKdbResult result = accessor.NewRecord();
    for (size_t i = 0; result >= 0 && i < Values.size(); ++i)
      result = accessor.SetFieldAsString(int32_t(i + 2), Values[i], false);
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
      if (result >= 0) result = accessor.SetFieldAsString(Column, Value, false);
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
      accessor.GetFieldAsString(2, text);
      keys.push_back(text);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  int32_t FDatabases = 0;
  int32_t FParent = 0;
  int32_t FChild = 0;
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

// Another program holds the child table's write lock: the cascade after a
// delete cannot run.  The delete stands, everybody learns of the move, and
// the cascade's failure arrives.
TEST_F(LocalSessionIntegrityTest, AFailedCascadeLeavesTheDeleteStandingAndSaysSo) {
  TKdbLocalSession& session = OpenFamily(KdbFkCascade, KdbFkCascade);
  for (const char* name : {"Meier", "Schulz", "Weber"}) ASSERT_EQ(Insert(session, FParent, {name, "Bonn"}), 0);
  ASSERT_EQ(Insert(session, FChild, {"Meier", "1"}), 0);
  // The child program's language double knows the tables' columns as its
  // table 1 (Auftrag) and 2 (Kunden).
  std::vector<TTestColumn> columns[2];
  for (int32_t i = 0; i < 2; ++i) {
    TKdbRelation* relation = session.GetRelation(i == 0 ? FChild : FParent);
    for (int32_t c = 1; c <= relation->GetColumnCount(); ++c)
      columns[i].push_back({relation->GetColumnName(c), int16_t(c), int16_t(relation->GetColumnSize(c)),
                            uint8_t(relation->GetColumnType(c))});
  }
  session.GetRelation(FChild)->FlushBuffers();
  const std::string dir = FDir / "db0";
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
  // The session keeps its idle locks until its unlock thread lets them go,
  // which happens only when the test moves the clock.
  auto releaseIdleLocks = [this] {
    FClock.Advance(KdbIdleLockTime);
    FClock.WaitForBackgroundSleeps(FClock.BackgroundSleeps() + 2);
  };
  releaseIdleLocks();
  TChildProcess child([&](TChildProcess& Self) {
    TTestLanguageCore& core = FLanguage.Core();
    core.ColumnSource = nullptr;
    for (int32_t i = 0; i < 2; ++i)
      for (const TTestColumn& c : columns[i]) core.AddColumn(int16_t(2 - i), c.Name, c.Number, c.Size, c.Type);
    return RunTableChild(Self, core, dir, "Kunden.dat", answer);
  });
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
  releaseIdleLocks();
  child.Send("names");
  EXPECT_EQ(child.Receive(), "Weber Schulze ");
}

}  // namespace
