#include "access/KdbTableCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "access/KdbRemoteSession.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/SessionList.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbCalculation.h"

namespace {

TKdbFieldSpec Field(const std::string& Name, int16_t Type, int32_t Size = 0, const std::string& Text = "") {
  return MakeFieldSpec(0, Name, Type, Size, 0, Text);
}

TKdbTableSpec TableRecord(const std::string& Name, int16_t Level, uint8_t Encryption = 0, int32_t Capacity = 0) {
  TKdbTableSpec table;
  table.SetTableName(Name);
  table.SetLevel(Level);
  table.SetEncryption(Encryption);
  table.SetCapacity(Capacity);
  return table;
}

TKdbCheckSpec CheckRecord(const std::string& Name, const std::u16string& Condition) {
  TKdbCheckSpec check;
  check.SetName(Name);
  check.SetCondition(Condition);
  return check;
}

TKdbIntegrityRuleSpec ForeignKeyRecord(const std::string& Name, const std::string& Parent,
                                       const std::string& ParentColumns, const std::string& Columns,
                                       int16_t UpdateAction = 0, int16_t DeleteAction = 0) {
  TKdbIntegrityRuleSpec key;
  key.SetName(Name);
  key.SetParentTable(Parent);
  key.SetParentColumns(ParentColumns);
  key.SetChildColumns(Columns);
  key.SetUpdateAction(UpdateAction);
  key.SetDeleteAction(DeleteAction);
  return key;
}

// Id (RecordId) and Name (String 20).
TKdbFieldSpecList IdAndName() { return {Field("Id", ctRecordId, 1), Field("Name", ctString, 20)}; }

// The bytes of a text at an offset of a hand-made record.
template <size_t N>
void Put(std::array<uint8_t, N>& Bytes, size_t Offset, const std::string& Text) {
  std::memcpy(Bytes.data() + Offset, Text.data(), Text.size());
}
template <size_t N>
void PutWide(std::array<uint8_t, N>& Bytes, size_t Offset, const std::u16string& Text) {
  for (size_t i = 0; i < Text.size(); ++i) {
    Bytes[Offset + 2 * i] = uint8_t(Text[i] & 0xFF);
    Bytes[Offset + 2 * i + 1] = uint8_t(Text[i] >> 8);
  }
}

class KdbTableCallsTest : public AccessTest {
protected:
  // Creates the table through the call and opens it: its relation handle.
  int16_t Create(int16_t Session, const std::string& Name, int16_t Level, const TKdbFieldSpecList& Fields,
                 const TKdbCheckSpecList& Checks = {}, const TKdbIntegrityRuleSpecList& ForeignKeys = {}) {
    const TKdbTableSpec table = TableRecord(Name, Level);
    EXPECT_EQ(KdbCreateTable(Session, &table, u"", int16_t(Fields.size()), Fields, 0, {}, int16_t(Checks.size()),
                             Checks, int16_t(ForeignKeys.size()), ForeignKeys),
              0)
        << Message(Session);
    return Open(Session, Name);
  }
  int16_t Open(int16_t Session, const std::string& Name, const std::u16string& Password = u"") {
    const TKdbResult relation = KdbOpenTable(Session, AnsiToWide(Name).c_str(), Password.c_str(), KdbOpenEverything, 1, 0);
    EXPECT_GT(relation, 0) << Name << ": " << Message(Session);
    return int16_t(relation);
  }
  // A session over a new database with catalogue, opened (read-only when
  // asked).
  int16_t OpenCatalogSession(const std::string& Name, bool ReadOnly = false) {
    const TKdbResult session = KdbOpenSession(Folder(Name).c_str());
    EXPECT_GT(session, 0);
    TKdbLocalSession& local = Local(int16_t(session));
    EXPECT_EQ(local.CreateDatabase(0, Folder(Name), u"", 0, true), 0) << Message(int16_t(session));
    local.SetLocation(Folder(Name));
    local.SetReadOnly(ReadOnly);
    EXPECT_EQ(local.OpenDatabase(), 0) << Message(int16_t(session));
    return int16_t(session);
  }
  int32_t LastMessage(int16_t Session) { return -Local(Session).Services().ErrorCode(); }
  std::string LastMessageText(int16_t Session) { return Local(Session).Services().GetErrorMessage(); }
  TKdbRelation& RelationOf(int16_t Relation) {
    return *Local(int16_t(KdbRelationSessionNo(Relation))).GetRelation(KdbRelationTableNo(Relation));
  }
  TKdbAccessor& AccessorOf(int16_t Relation) {
    return *Local(int16_t(KdbRelationSessionNo(Relation))).GetAccessor(KdbRelationTableNo(Relation));
  }
  void AddRecord(int16_t Relation, const std::u16string& Name) {
    TKdbAccessor& accessor = AccessorOf(Relation);
    ASSERT_GE(accessor.NewRecord(), 0);
    ASSERT_GE(accessor.SetFieldAsWideString(2, Name, false), 0);
    ASSERT_GE(accessor.Post(), 0);
  }
  std::string CheckText(int16_t Relation, int16_t N) {
    TKdbCheckSpec check;
    EXPECT_EQ(KdbGetCheck(Relation, N, &check), 0);
    return WideToUtf8(check.Condition());
  }
};

// ---------------------------------------------------------------------------
// Creating and opening

TEST_F(KdbTableCallsTest, CreateTableMakesTheTableOfItsRecords) {
  const int16_t session = OpenFolderSession();
  struct Case {
    std::string Name;
    int16_t Level;
    int16_t Expected;
  } cases[] = {{"Null", 0, 5}, {"Sieben", 7, 5}, {"Vier", 4, 4}};
  for (const Case& c : cases) {
    // Direct and HLine columns are display columns: they are not made.
    TKdbFieldSpecList fields = IdAndName();
    fields.insert(fields.begin() + 1, Field("Direkt", 14));
    fields.push_back(Field("Linie", 15));
    fields.push_back(Field("Betrag", ctFloat, 2));
    const int16_t relation = Create(session, c.Name, c.Level, fields);
    ASSERT_GT(relation, 0);
    TKdbTableSpec info;
    ASSERT_EQ(KdbGetTableInfo(relation, &info), 0);
    EXPECT_EQ(info.Level(), c.Expected) << c.Name;
    TKdbRelation& table = RelationOf(relation);
    ASSERT_EQ(table.GetColumnCount(), 3) << c.Name;
    EXPECT_EQ(table.GetColumnName(1), "Id");
    EXPECT_EQ(table.GetColumnName(2), "Name");
    EXPECT_EQ(table.GetColumnName(3), "Betrag");
  }
}

}  // namespace
