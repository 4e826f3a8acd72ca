/*
 * Drives the table calls as an outside caller would, with 16-bit handles, caller-owned buffers and
 * fixed-layout records, and checks the result codes, the bytes written and the state left behind.
 * A test typically opens a session, creates tables, opens them for their relation handles and
 * passes those to the call under test. Fixture helpers turn the same handle back into the engine's
 * objects, so an answer can be compared with what the engine holds. A second fixture adds three
 * linked tables, and a session double shows that remote handles and arguments are forwarded
 * untouched.
 */
#include "access/KdbTableCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

// Text carries the name of the target table for ctLink and ctRelation columns; the plain column
// types used here leave it empty.
TKdbFieldSpec Field(const std::string& Name, int16_t Type, int32_t Size = 0, const std::string& Text = "") {
  return MakeFieldSpec(0, Name, Type, Size, 0, Text);
}

// Level goes into the record unchecked, so a test can pass 0 or 7 and see what the create call
// makes of it. A table made with temProtection needs its password on later calls.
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

// The two actions have the same type, update first and delete second, so swapping them still
// compiles. A rule with a delete action alone has to spell out the 0 before it, as the SetNull
// case does.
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
  // No terminator is written and the length is not checked against N. The text must fit behind
  // Offset, and the bytes after it must already be zero if the field is to end there.
  std::memcpy(Bytes.data() + Offset, Text.data(), Text.size());
}
template <size_t N>
void PutWide(std::array<uint8_t, N>& Bytes, size_t Offset, const std::u16string& Text) {
  // Each UTF-16 unit is split by hand with the low byte first, so the layout does not depend on
  // the machine: '{' (0x007B) becomes 7B 00. As with Put, there is neither a bounds check nor a
  // terminator.
  for (size_t i = 0; i < Text.size(); ++i) {
    Bytes[Offset + 2 * i] = uint8_t(Text[i] & 0xFF);
    Bytes[Offset + 2 * i + 1] = uint8_t(Text[i] >> 8);
  }
}

// Common ground for the table tests. The helpers work through the public calls where a handle is
// needed and reach behind the handle where a test must look at or change the engine's own state.
// They report failures with EXPECT or ASSERT inside the helper, so the calling test carries on
// unless it checks the returned handle itself.
class KdbTableCallsTest : public AccessTest {
protected:
  // Creates the table through the call and opens it: its relation handle.
  int16_t Create(int16_t Session, const std::string& Name, int16_t Level, const TKdbFieldSpecList& Fields,
                 const TKdbCheckSpecList& Checks = {}, const TKdbIntegrityRuleSpecList& ForeignKeys = {}) {
    // The counts passed to the call are taken from the lists, so the two cannot disagree. No
    // unique keys can be given here; tests that need one call KdbCreateTable directly.
    const TKdbTableSpec table = TableRecord(Name, Level);
    EXPECT_EQ(KdbCreateTable(Session, &table, u"", int16_t(Fields.size()), Fields, 0, {}, int16_t(Checks.size()),
                             Checks, int16_t(ForeignKeys.size()), ForeignKeys),
              0)
        << Message(Session);
    // Creating answers 0 and not a handle, so the table has to be opened separately before
    // anything can be done with it.
    return Open(Session, Name);
  }
  int16_t Open(int16_t Session, const std::string& Name, const std::u16string& Password = u"") {
    // The result is wider than a handle because failures come back through it as well. It is
    // narrowed only after the check that it is positive; after a failed check the returned value
    // is no usable handle.
    const TKdbResult relation = KdbOpenTable(Session, AnsiToWide(Name).c_str(), Password.c_str(), KdbOpenEverything, 1, 0);
    EXPECT_GT(relation, 0) << Name << ": " << Message(Session);
    return int16_t(relation);
  }
  // A session over a new database with catalogue, opened (read-only when
  // asked).
  int16_t OpenCatalogSession(const std::string& Name, bool ReadOnly = false) {
    // Opening the session comes first because the local session object it yields is what creates
    // the database. The session has a number before any database is open in it.
    const TKdbResult session = KdbOpenSession(Folder(Name).c_str());
    EXPECT_GT(session, 0);
    TKdbLocalSession& local = Local(int16_t(session));
    EXPECT_EQ(local.CreateDatabase(0, Folder(Name), u"", 0, true), 0) << Message(int16_t(session));
    local.SetLocation(Folder(Name));
    // The flag is set between creating and opening: creating has to write the database and its
    // catalogue, while opening must already see the read-only wish.
    local.SetReadOnly(ReadOnly);
    EXPECT_EQ(local.OpenDatabase(), 0) << Message(int16_t(session));
    return int16_t(session);
  }
  // The services hold the code with the opposite sign to the KdbError constants, so it is negated
  // here to be compared with them directly.
  int32_t LastMessage(int16_t Session) { return -Local(Session).Services().ErrorCode(); }
  std::string LastMessageText(int16_t Session) { return Local(Session).Services().GetErrorMessage(); }
  // Splits the handle into its session number and its table number within that session. Both
  // lookups are dereferenced unchecked, so the handle must belong to an open relation of a local
  // session; a closed or remote one may not be passed.
  TKdbRelation& RelationOf(int16_t Relation) {
    return *Local(int16_t(KdbRelationSessionNo(Relation))).GetRelation(KdbRelationTableNo(Relation));
  }
  TKdbAccessor& AccessorOf(int16_t Relation) {
    return *Local(int16_t(KdbRelationSessionNo(Relation))).GetAccessor(KdbRelationTableNo(Relation));
  }
  // Expects the name in column 2, as IdAndName lays it out, and leaves Id unset. A failed ASSERT
  // ends this helper only, not the test that called it, so a later record count is what reveals a
  // missing record.
  void AddRecord(int16_t Relation, const std::u16string& Name) {
    TKdbAccessor& accessor = AccessorOf(Relation);
    ASSERT_GE(accessor.NewRecord(), 0);
    ASSERT_GE(accessor.SetFieldAsWideString(2, Name, false), 0);
    ASSERT_GE(accessor.Post(), 0);
  }
  // Restructures the table to Level keeping its columns (each field names
  // its old column) and with Checks.
  TKdbResult Alter(int16_t Relation, int16_t Level, const TKdbCheckSpecList& Checks = {}) {
    // The columns are read back from the open table, numbered from 1 up to and including the
    // count, so the new structure starts as an exact copy of the present one. The name is kept
    // too, which makes this a change of level and checks alone.
    TKdbRelation& table = RelationOf(Relation);
    TKdbFieldSpecList fields;
    for (int32_t column = 1; column <= table.GetColumnCount(); ++column) {
      TKdbFieldSpec field;
      table.GetColumnInfo(column, field);
      fields.push_back(field);
    }
    const TKdbTableSpec rec = TableRecord(table.Name(), Level);
    // The checks given here replace the table's present ones: after altering from "Positiv" to
    // "Kein", check 0 is "Kein". Unique keys and foreign keys go in as empty lists, so use this
    // helper on tables without them.
    return KdbAlterTable(Relation, &rec, u"", int16_t(fields.size()), fields, 0, {}, int16_t(Checks.size()), Checks,
                         0, {}, nullptr);
  }
  // True when the table refuses a new record with Name in column 2.
  bool RefusesRecord(int16_t Relation, const std::u16string& Name) {
    TKdbAccessor& accessor = AccessorOf(Relation);
    // Only a refusal by Post counts. If the record cannot even be started or filled, the answer is
    // false, so a broken setup cannot pass for a working constraint.
    if (accessor.NewRecord() < 0 || accessor.SetFieldAsWideString(2, Name, false) < 0) return false;
    // An accepted record has been posted and stays in the table; a false answer therefore changes
    // the data for the steps that follow.
    if (accessor.Post() >= 0) return false;
    // Drops the refused record that is still being edited, so that the accessor is free for the
    // next one.
    accessor.Cancel();
    return true;
  }
  std::string CheckText(int16_t Relation, int16_t N) {
    TKdbCheckSpec check;
    // Checks are counted from 0, unlike foreign keys, which start at 1.
    EXPECT_EQ(KdbGetCheck(Relation, N, &check), 0);
    return WideToUtf8(check.Condition());
  }
};

// ---------------------------------------------------------------------------
// Creating and opening

TEST_F(KdbTableCallsTest, CreateTableMakesTheTableOfItsRecords) {
  const int16_t session = OpenFolderSession();
  // A level of 0 and a level of 7 both end as 5, while 4 is kept. The expected level is read back
  // from the opened table, not from the record that was passed in.
  struct Case {
    std::string Name;
    int16_t Level;
    int16_t Expected;
  } cases[] = {{"Null", 0, 5}, {"Sieben", 7, 5}, {"Vier", 4, 4}};
  for (const Case& c : cases) {
    // Direct and HLine columns are display columns: they are not made.
    TKdbFieldSpecList fields = IdAndName();
    // This display column sits between Id and Name on purpose: if it were only hidden and not left
    // out, Name would be column 3. Five fields go in and three columns must come out, numbered
    // without gaps.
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

// The records as a caller lays them out, written byte by byte.
TEST_F(KdbTableCallsTest, CreateTableReadsHandMadeRecords) {
  const int16_t session = OpenFolderSession();
  // Elsewhere the setters fill the records, and a wrong offset shared by setter and reader would
  // go unnoticed. Writing the bytes directly ties the test to the layout a caller outside this
  // program uses.
  TKdbTableSpec table;
  Put(table.Bytes, 0, "Hand");
  table.Bytes[256] = 4;
  table.Bytes[264] = 0x09;  // capacity 777 = 0x309
  table.Bytes[265] = 0x03;
  // Type and size each get their low byte only, which is enough for values below 256; the bytes
  // above are left as the record's constructor set them.
  const auto field = [](const std::string& Name, uint8_t Type, uint8_t Size) {
    TKdbFieldSpec rec;
    Put(rec.Bytes, 2, Name);
    rec.Bytes[556] = Type;
    rec.Bytes[560] = Size;
    return rec;
  };
  const TKdbFieldSpecList fields = {field("Id", ctRecordId, 1), field("Name", ctString, 30), field("Betrag", ctFloat, 2)};
  TKdbKeySpec key;
  key.Bytes[0] = 0;
  Put(key.Bytes, 1, "NameEindeutig");
  Put(key.Bytes, 42, "$Name");
  TKdbCheckSpec check;
  Put(check.Bytes, 2, "Positiv");
  PutWide(check.Bytes, 44, u"{Betrag} >= 0");
  ASSERT_EQ(KdbCreateTable(session, &table, u"", 3, fields, 1, {key}, 1, {check}, 0, {}), 0) << Message(session);
  const int16_t relation = Open(session, "Hand");
  TKdbTableSpec info;
  ASSERT_EQ(KdbGetTableInfo(relation, &info), 0);
  EXPECT_EQ(info.Level(), 4);
  EXPECT_EQ(info.Capacity(), 777);
  TKdbRelation& created = RelationOf(relation);
  ASSERT_EQ(created.GetColumnCount(), 3);
  TKdbFieldSpec name;
  created.GetColumnInfo(2, name);
  EXPECT_EQ(name.Name(), "Name");
  EXPECT_EQ(name.Length(), 30);
  EXPECT_EQ(CheckText(relation, 0), "{Betrag} >= 0");
  // The unique key refuses a second "Meier".
  AddRecord(relation, u"Meier");
  EXPECT_TRUE(RefusesRecord(relation, u"Meier"));
}

TEST_F(KdbTableCallsTest, CreateTableFailsWithTheEngineMessageKept) {
  const int16_t session = OpenFolderSession();
  // The parent must exist, so that the cases pointing at it fail for their own reason and not
  // because the table is missing.
  ASSERT_GT(Create(session, "Kunden", 5, IdAndName()), 0);
  // Id and Name plus eleven Relation columns, R0 to R10, all to the existing table, so their
  // number is the one thing left to object to.
  TKdbFieldSpecList elevenRelations = IdAndName();
  for (int i = 0; i < 11; ++i) elevenRelations.push_back(Field("R" + std::to_string(i), ctRelation, 0, "Kunden"));
  struct Case {
    std::string Name;
    TKdbFieldSpecList Fields;
    TKdbIntegrityRuleSpecList ForeignKeys;
    int32_t Message;
  } cases[] = {
      {"Elf", elevenRelations, {}, KdbErrorTooManyLinkColumns},
      {"Waise", IdAndName(), {ForeignKeyRecord("FK", "Fehlt", "Name", "Name")}, KdbErrorTableNotFound},
      {"SetNull", IdAndName(), {ForeignKeyRecord("FK", "Kunden", "Name", "Name", 0, KdbFkSetNull)}, KdbErrorNotSupported},
      {"SetDefault", IdAndName(), {ForeignKeyRecord("FK", "Kunden", "Name", "Name", KdbFkSetDefault)},
       KdbErrorNotSupported},
  };
  // The call gives the same general code for all four cases; the cause can be read only from the
  // message kept in the session. SetNull is tried as the delete action and SetDefault as the
  // update action, so both positions of the record are covered.
  for (const Case& c : cases) {
    const TKdbTableSpec table = TableRecord(c.Name, 5);
    EXPECT_EQ(KdbCreateTable(session, &table, u"", int16_t(c.Fields.size()), c.Fields, 0, {}, 0, {},
                             int16_t(c.ForeignKeys.size()), c.ForeignKeys),
              KdbErrCannotCreateTable)
        << c.Name;
    EXPECT_EQ(LastMessage(session), c.Message) << c.Name;
    // A refused creation must leave no table behind under the new name.
    EXPECT_EQ(KdbTableExists(session, c.Name.c_str()), 0) << c.Name;
  }
}

TEST_F(KdbTableCallsTest, CreateTableEntersTheTableIntoTheCatalogue) {
  const int16_t session = OpenCatalogSession("cat");
  ASSERT_GT(Create(session, "Kunden", 5, IdAndName()), 0);
  ASSERT_GT(Create(session, "Alte Kunden", 5, IdAndName()), 0);
  char names[64] = {};
  // The buffer has 64 bytes and the call is told 63, which leaves room for the terminator. The
  // result 20 is 6 for Kunden, 1 for the semicolon and 13 for the second name with its quotes; a
  // name containing a space is quoted.
  EXPECT_EQ(KdbGetTableNames(session, names, 63), 20);
  EXPECT_STREQ(names, "Kunden;\"Alte Kunden\"");
}

// The catalogue of a database opened read-only cannot take the new table:
// the files stay, but the caller must learn that the table is missing from
// the catalogue and which one it is.
TEST_F(KdbTableCallsTest, CreateTableFailsWhenTheCatalogueRefusesTheTable) {
  const int16_t session = OpenCatalogSession("cat", true);
  const TKdbTableSpec table = TableRecord("Neu", 5);
  const TKdbFieldSpecList fields = IdAndName();
  EXPECT_EQ(KdbCreateTable(session, &table, u"", 2, fields, 0, {}, 0, {}, 0, {}), KdbErrCannotCreateTable);
  // The read-only catalogue's refusal stays the message, its detail names
  // the table.
  EXPECT_EQ(LastMessage(session), KdbErrorNoPermission) << Message(session);
  EXPECT_NE(Local(session).Services().ErrorArg().find("Neu"), std::string::npos) << Message(session);
  // The two questions have different sources: existence is answered from the table's files, which
  // were made, and the list of names from the catalogue, which never received the entry.
  EXPECT_EQ(KdbTableExists(session, "Neu"), 1);
  // Starts out non-empty to show that an empty list still writes a terminator and does not leave
  // the old text standing.
  char names[64] = "x";
  EXPECT_EQ(KdbGetTableNames(session, names, 63), 0);
  EXPECT_STREQ(names, "");
}

// A check whose condition cannot be made fails on opening: here the
// language's factory raises something that is no engine error.
class TRaisingCondition : public TKdbCondition {
public:
  using TKdbCondition::TKdbCondition;
  bool IsSql() const override { return false; }
  std::unique_ptr<TKdbCondition> Clone() const override { return nullptr; }
  // The object itself is built without trouble; the exception comes from here, once the check is
  // made ready for use. It is a standard exception, so its text can reach the caller only if the
  // call catches more than the engine's own error type.
  void Prepare(int16_t) override { throw std::runtime_error("Bedingung kaputt"); }
  void Unprepare() override {}
  bool Evaluate() override { return true; }
  bool EvaluateRecord(int16_t, const uint8_t*) override { return true; }
};

TEST_F(KdbTableCallsTest, OpenTableTranslatesTheEngineFailures) {
  const int16_t session = OpenFolderSession();
  const TKdbTableSpec secret = TableRecord("Geheim", 5, temProtection);
  const TKdbFieldSpecList fields = IdAndName();
  ASSERT_EQ(KdbCreateTable(session, &secret, u"Schluessel", 2, fields, 0, {}, 0, {}, 0, {}), 0) << Message(session);
  // The wrong password is tried before the table has been opened in this session, so no relation
  // that is already open can answer for it.
  EXPECT_EQ(KdbOpenTable(session, u"Geheim", u"falsch", KdbOpenEverything, 1, 0), KdbErrWrongPassword);
  EXPECT_GT(Open(session, "Geheim", u"Schluessel"), 0);
  // A missing table has a result code of its own, different from the one for a wrong password.
  EXPECT_EQ(KdbOpenTable(session, u"Fehlt", u"", KdbOpenEverything, 1, 0), KdbCursorLinkTableClosed);

  const TKdbCheckSpecList checks = {CheckRecord("Positiv", u"{Betrag} > 0")};
  const TKdbFieldSpecList withAmount = {Field("Id", ctRecordId, 1), Field("Betrag", ctFloat, 2)};
  const TKdbTableSpec checked = TableRecord("Geprueft", 4);
  ASSERT_EQ(KdbCreateTable(session, &checked, u"", 2, withAmount, 0, {}, 1, checks, 0, {}), 0) << Message(session);
  // The raising factory goes in only after the table has been created, so the failure below can be
  // put down to opening. It takes the slot used for level 4 checks, whose column names stand in
  // braces.
  TKdbCondition::RegisterConditionFactory(KdbKplFactorySlot, [](TKdbServices* Services, const std::u16string& Text) {
    return std::make_unique<TRaisingCondition>(Services, Text);
  });
  EXPECT_EQ(KdbOpenTable(session, u"Geprueft", u"", KdbOpenEverything, 1, 0), KdbErrException);
  EXPECT_EQ(LastMessage(session), KdbErrorException);
  // Besides the code, the original text of the exception has to survive into the session's
  // message.
  EXPECT_NE(LastMessageText(session).find("Bedingung kaputt"), std::string::npos) << LastMessageText(session);
}

TEST_F(KdbTableCallsTest, OpenTableBeyondTheLastHandleGivesNoMemory) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(Create(session, "Eins", 5, IdAndName()), 0);
  // Eins was the first table opened in this session and so has table number 1. Closing it gives
  // the number back and leaves a table that exists but is not open, ready for the final attempt.
  ASSERT_EQ(KdbCloseTable(KdbMakeRelationHandle(session, 1)), 0);
  const TKdbFieldSpecList fields = {Field("Nr", ctLongInt)};
  // Tables held by cursors are not closed to make room.
  const TKdbTableSpec table = TableRecord("T", 5);
  ASSERT_EQ(KdbCreateTable(session, &table, u"", 1, fields, 0, {}, 0, {}, 0, {}), 0);
  // Takes up every table number. Each table also gets a cursor, without which one of them could be
  // closed to make room and the last open would succeed. T itself is created but never opened, so
  // it takes no number.
  for (int i = 0; i < KdbMaxTableNo; ++i) {
    const std::string name = "T" + std::to_string(i);
    // Copies of one data file: quicker than making each table.
    std::filesystem::copy_file(Folder() + "/T.dat", Folder() + "/" + name + ".dat");
    const int16_t relation = Open(session, name);
    ASSERT_GT(relation, 0) << i;
    ASSERT_GT(KdbOpenCursor(relation, "C"), 0) << i;
  }
  // The table exists and could be opened at any other moment; the lack of a free number is the
  // sole obstacle, and the message says so.
  EXPECT_EQ(KdbOpenTable(session, u"Eins", u"", KdbOpenEverything, 1, 0), KdbCursorNoHandle);
  EXPECT_EQ(LastMessage(session), KdbErrorTooManyTables);
}

// ---------------------------------------------------------------------------
// Finding, dropping, renaming and listing

TEST_F(KdbTableCallsTest, FindTableAndTableExistsLookInTheSessionsDatabase) {
  const int16_t session = OpenFolderSession();
  const int16_t relation = Create(session, "Kunden", 5, IdAndName());
  // Asking for an open table gives its existing handle again. The name is matched without regard
  // to case, and a full path works as well.
  EXPECT_EQ(KdbFindTable(session, u"Kunden"), relation);
  EXPECT_EQ(KdbFindTable(session, u"kunden"), relation);
  EXPECT_EQ(KdbFindTable(session, AnsiToWide(Folder() + "/Kunden.dat").c_str()), relation);
  // Same file name, other folder: the path counts, so the open Kunden is not mistaken for it. Not
  // being open is answered with 0 and is no failure.
  EXPECT_EQ(KdbFindTable(session, AnsiToWide(Folder("anders") + "/Kunden.dat").c_str()), 0);
  EXPECT_EQ(KdbFindTable(session, u"Fehlt"), 0);
  EXPECT_EQ(KdbTableExists(session, "Kunden"), 1);
  EXPECT_EQ(KdbTableExists(session, "Kunden.dat"), 1);
  EXPECT_EQ(KdbTableExists(session, "Fehlt"), 0);
  // The session keeps its number after this, yet calls that need a database treat it as an invalid
  // session from here on.
  ASSERT_EQ(KdbCloseDatabase(session), 0);
  EXPECT_EQ(KdbTableExists(session, "Kunden"), KdbErrInvalidSession);
  EXPECT_EQ(KdbGetTableNames(session, nullptr, 0), KdbErrInvalidSession);
  EXPECT_EQ(KdbOpenTable(session, u"Kunden", u"", KdbOpenEverything, 1, 0), KdbErrInvalidSession);
}

TEST_F(KdbTableCallsTest, DropAndRenameGiveTheirOwnFailureCodes) {
  const int16_t session = OpenFolderSession();
  const TKdbTableSpec secret = TableRecord("Geheim", 5, temProtection);
  const TKdbFieldSpecList fields = IdAndName();
  ASSERT_EQ(KdbCreateTable(session, &secret, u"Schluessel", 2, fields, 0, {}, 0, {}, 0, {}), 0) << Message(session);
  // The refusal must leave the table in place, since it is renamed and dropped further down.
  EXPECT_EQ(KdbDropTable(session, u"Geheim", u"falsch"), KdbErrWrongPassword);
  EXPECT_EQ(KdbDropTable(session, u"Fehlt", u""), KdbErrCannotDropTable);
  // Dropping and renaming a missing table give different codes, so a caller has to know which call
  // the code came from.
  EXPECT_EQ(KdbRenameTable(session, u"Fehlt", u"Neu", u""), KdbCursorBlobFailed);
  // The password stays with the table under its new name: dropping Privat below takes the one
  // given when Geheim was created.
  EXPECT_EQ(KdbRenameTable(session, u"Geheim", u"Privat", u"Schluessel"), 0) << Message(session);
  EXPECT_EQ(KdbTableExists(session, "Geheim"), 0);
  EXPECT_EQ(KdbDropTable(session, u"Privat", u"Schluessel"), 0) << Message(session);
  EXPECT_EQ(KdbTableExists(session, "Privat"), 0);
}

TEST_F(KdbTableCallsTest, GetTableNamesReturnsTheFullLength) {
  const int16_t session = OpenCatalogSession("cat");
  ASSERT_GT(Create(session, "Kunden", 5, IdAndName()), 0);
  ASSERT_GT(Create(session, "Alte Kunden", 5, IdAndName()), 0);
  const std::string full = "Kunden;\"Alte Kunden\"";
  // The result is the full length of 20 whatever is written, so a caller can ask with length 0
  // first and then provide the buffer. A limit of 5 gives "Kunde" plus a terminator behind it; the
  // terminator is not counted in the limit. Zero and negative limits leave the buffer untouched.
  struct Case {
    int32_t MaxLen;
    std::string Written;
  } cases[] = {{0, "#"}, {-1, "#"}, {5, "Kunde"}, {int32_t(full.size()), full}, {100, full}};
  for (const Case& c : cases) {
    char buffer[128];
    // The fill makes any written byte visible. The last byte is set to zero only to keep the
    // buffer a proper string.
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    EXPECT_EQ(KdbGetTableNames(session, buffer, c.MaxLen), TKdbResult(full.size())) << c.MaxLen;
    EXPECT_EQ(std::string(buffer, c.Written.size()), c.Written) << c.MaxLen;
    // Either the terminator directly behind the text or, where nothing may be written, the
    // untouched fill.
    EXPECT_EQ(buffer[c.Written.size()], c.Written == "#" ? '#' : 0) << c.MaxLen;
  }
}

TEST_F(KdbTableCallsTest, CloseTableRefusesATableInUse) {
  const int16_t session = OpenFolderSession();
  const int16_t relation = Create(session, "Kunden", 5, IdAndName());
  // The cursor alone keeps the table in use. Once it is closed, the same call on the same handle
  // succeeds.
  const TKdbResult cursor = KdbOpenCursor(relation, "C");
  ASSERT_GT(cursor, 0);
  EXPECT_EQ(KdbCloseTable(relation), KdbErrCannotDropTable);
  EXPECT_EQ(LastMessage(session), KdbErrorTableStillUsed);
  ASSERT_EQ(KdbCloseCursor(int16_t(cursor)), 0);
  EXPECT_EQ(KdbCloseTable(relation), 0);
  // After closing, the handle is dead for other calls and the name is no longer found among the
  // open tables.
  EXPECT_EQ(KdbGetCheckCount(relation), KdbErrInvalidRelation);
  EXPECT_EQ(KdbFindTable(session, u"Kunden"), 0);
}

// ---------------------------------------------------------------------------
// Describing a table

TEST_F(KdbTableCallsTest, TableNamesAreResolvedInTheDatabase) {
  const int16_t session = OpenFolderSession();
  const int16_t relation = Create(session, "Kunden", 5, IdAndName());
  // Which 0 asks for the bare table name and 1 for the file name; 7 behaves like 1. A text cut to
  // the limit still counts as success, so "Kund" comes back with result 0. A limit of 0 writes an
  // empty string, whereas KdbGetTableNames writes nothing at that limit.
  struct Case {
    uint8_t Which;
    int16_t MaxLen;
    std::string Expected;
  } cases[] = {{1, 40, "Kunden.dat"}, {7, 40, "Kunden.dat"}, {0, 40, "Kunden"}, {1, 4, "Kund"}, {0, 0, ""}};
  for (const Case& c : cases) {
    char buffer[48] = "#";
    EXPECT_EQ(KdbGetTableName(relation, buffer, c.MaxLen, c.Which), 0);
    EXPECT_STREQ(buffer, c.Expected.c_str()) << int(c.Which) << " " << c.MaxLen;
  }
  char path[256] = {};
  EXPECT_EQ(KdbExpandTableFileName(relation, "Orte", path, 255), 0);
  // The table named need not exist: Orte was never created. The relation only supplies the
  // database in whose folder the name is placed.
  EXPECT_EQ(std::string(path), Folder() + "/Orte.dat");

  // A single-file database resolves names inside the compound file.
  const TKdbResult single = KdbOpenSession((Folder("single") + ".kdbd").c_str());
  // The handle comes from a second session that is open beside the first, so the expansion has to
  // follow the relation's own database.
  ASSERT_GT(single, 0);
  TKdbLocalSession& local = Local(int16_t(single));
  ASSERT_EQ(local.CreateDatabase(KdbSingleFileDatabase, Folder("single") + ".kdbd", u"", 0, false), 0);
  local.SetLocation(Folder("single") + ".kdbd");
  ASSERT_EQ(local.OpenDatabase(), 0) << Message(int16_t(single));
  const int16_t inFile = Create(int16_t(single), "Kunden", 5, IdAndName());
  ASSERT_GT(inFile, 0);
  EXPECT_EQ(KdbExpandTableFileName(inFile, "Orte", path, 255), 0);
  EXPECT_STREQ(path, "\\Orte.dat");
}

TEST_F(KdbTableCallsTest, GetTableInfoFillsTheTableRecord) {
  const int16_t session = OpenFolderSession();
  const TKdbTableSpec rec = TableRecord("Kunden", 4, temProtection, 5000);
  const TKdbFieldSpecList fields = IdAndName();
  ASSERT_EQ(KdbCreateTable(session, &rec, u"Schluessel", 2, fields, 0, {}, 0, {}, 0, {}), 0) << Message(session);
  const int16_t relation = Open(session, "Kunden", u"Schluessel");
  TKdbTableSpec info;
  // Filling the record with a pattern first shows that the call sets all its bytes, the unused
  // ones included; a byte it skipped would stay 0xEE and fail the comparison.
  info.Bytes.fill(0xEE);
  ASSERT_EQ(KdbGetTableInfo(relation, &info), 0);
  std::array<uint8_t, 268> expected{};
  const std::string file = Folder() + "/Kunden.dat";
  // The name field comes back as the full path of the data file, not as the bare name the table
  // was created with.
  Put(expected, 0, file);
  expected[256] = 4;
  // 258: no language driver.
  expected[262] = temProtection;
  expected[264] = 0x88;  // 5000 = 0x1388
  expected[265] = 0x13;
  EXPECT_EQ(info.Bytes, expected);

  // A virtual relation is no stored table.
  const int32_t view = Local(session).OpenVirtualRelation("Sicht", RelationOf(relation));
  ASSERT_GT(view, 0) << Message(session);
  const int16_t viewHandle = int16_t(KdbMakeRelationHandle(session, view));
  // The view has a valid handle of its own, but calls about the stored file answer as if the
  // relation were invalid.
  EXPECT_EQ(KdbGetTableInfo(viewHandle, &info), KdbErrInvalidRelation);
  EXPECT_EQ(KdbRecalcAutoInc(viewHandle), KdbErrInvalidRelation);
}

TEST_F(KdbTableCallsTest, GetTableStatisticsCountsEveryFileOfTheTable) {
  const int16_t session = OpenFolderSession();
  TKdbFieldSpecList fields = IdAndName();
  fields.push_back(Field("Notiz", ctMemo));
  const int16_t relation = Create(session, "Kunden", 5, fields);
  // With 300 records the count needs its second byte, so a count cut to 8 bits would show as 44.
  for (int i = 0; i < 300; ++i) AddRecord(relation, u"Kunde " + AnsiToWide(std::to_string(i)));
  AccessorOf(relation).First();
  // The expected sizes are read from the disk, so whatever is still buffered must be written out
  // before the folder is walked.
  RelationOf(relation).FlushBuffers();
  int64_t data = 0, all = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    const std::string name = entry.path().filename().string();
    // Takes the files whose names begin with the table's name, apart from the .lck and .net files,
    // which do not belong to the expected total.
    if (name.rfind("Kunden", 0) != 0 || name.ends_with(".lck") || name.ends_with(".net")) continue;
    all += int64_t(entry.file_size());
    if (name == "Kunden.dat") data = int64_t(entry.file_size());
  }
  // The memo column gives the table more than its data file. Without this check, a total that
  // counted Kunden.dat alone could pass.
  ASSERT_GT(all, data);
  TKdbTableStatistics statistics;
  ASSERT_EQ(KdbGetTableStatistics(relation, &statistics), 0);
  std::array<uint8_t, 18> expected{};
  expected[0] = 300 & 0xFF;
  expected[1] = 300 >> 8;
  expected[4] = 3;
  const int16_t recordSize = int16_t(RelationOf(relation).GetRecordSize());
  expected[6] = uint8_t(recordSize & 0xFF);
  expected[7] = uint8_t(recordSize >> 8);
  for (int i = 0; i < 4; ++i) {
    // Sizes are in units of 1024 bytes, rounded down, four bytes each with the low byte first. The
    // total is divided after adding up: two files of 1600 bytes make 3200 / 1024 = 3, where
    // rounding each first would give 2.
    expected[8 + i] = uint8_t((data / 1024) >> (8 * i));
    expected[12 + i] = uint8_t((all / 1024) >> (8 * i));
  }
  expected[16] = 1;
  expected[17] = 1;
  EXPECT_EQ(statistics.Bytes, expected);
  EXPECT_EQ(KdbGetTableRecordCount(relation), 300);
}

TEST_F(KdbTableCallsTest, ChecksAndForeignKeysComeBackAsRecords) {
  const int16_t session = OpenFolderSession();
  // The foreign key further down refers to Name in Kunden, so the parent gets a unique key over
  // that column first.
  TKdbKeySpec unique;
  unique.SetName("NameEindeutig");
  unique.SetColumns("Name");
  const TKdbTableSpec parent = TableRecord("Kunden", 5);
  const TKdbFieldSpecList fields = IdAndName();
  ASSERT_EQ(KdbCreateTable(session, &parent, u"", 2, fields, 1, {unique}, 0, {}, 0, {}), 0) << Message(session);
  ASSERT_GT(Open(session, "Kunden"), 0);
  const TKdbCheckSpecList checks = {CheckRecord("NameDa", u"[Name] <> ''")};
  const TKdbIntegrityRuleSpecList keys = {ForeignKeyRecord("ZuKunde", "Kunden", "Name", "Name", KdbFkCascade)};
  const int16_t relation = Create(session, "Auftraege", 5, IdAndName(), checks, keys);
  ASSERT_GT(relation, 0);
  ASSERT_EQ(KdbGetCheckCount(relation), 1);
  TKdbCheckSpec check;
  // The pattern shows that the call also clears what it does not use, such as the space behind the
  // name and the condition.
  check.Bytes.fill(0xEE);
  ASSERT_EQ(KdbGetCheck(relation, 0, &check), 0);
  std::array<uint8_t, 556> expectedCheck{};
  Put(expectedCheck, 2, "NameDa");
  PutWide(expectedCheck, 44, u"[Name] <> ''");
  EXPECT_EQ(check.Bytes, expectedCheck);
  // With one check, index 0 is the only valid one. The neighbours on both sides are refused, so a
  // loop has to run from 0 to the count minus 1.
  EXPECT_EQ(KdbGetCheck(relation, 1, &check), KdbCursorNoIndex);
  EXPECT_EQ(KdbGetCheck(relation, -1, &check), KdbCursorNoIndex);

  ASSERT_EQ(KdbGetForeignKeyCount(relation), 1);
  TKdbIntegrityRuleSpec key;
  key.Bytes.fill(0xEE);
  ASSERT_EQ(KdbGetForeignKey(relation, 1, &key), 0);
  std::array<uint8_t, 604> expectedKey{};
  // Fixed offsets of the record: the rule's name, the parent table, then the two column lists.
  // Both lists hold "Name" here, so this test cannot tell them apart.
  Put(expectedKey, 0, "ZuKunde");
  Put(expectedKey, 41, "Kunden");
  Put(expectedKey, 86, "Name");
  Put(expectedKey, 342, "Name");
  expectedKey[598] = KdbFkCascade;
  expectedKey[600] = KdbFkCascade;
  EXPECT_EQ(key.Bytes, expectedKey);
  // Foreign keys are numbered from 1 to the count, so 0 is refused here although it is the valid
  // first index for checks.
  EXPECT_EQ(KdbGetForeignKey(relation, 0, &key), KdbCursorBadColumn);
  EXPECT_EQ(KdbGetForeignKey(relation, 2, &key), KdbCursorBadColumn);
}

// ---------------------------------------------------------------------------
// Restructuring

TEST_F(KdbTableCallsTest, AlterTableBelowLevelFourRefusesConstraints) {
  const int16_t session = OpenFolderSession();
  const int16_t relation = Create(session, "Kunden", 5, IdAndName());
  AddRecord(relation, u"Meier");
  // The refused attempt comes first, so that the level read afterwards shows the table was left as
  // it was. Without the check, the very same change of level goes through, which pins the refusal
  // on the check.
  EXPECT_EQ(Alter(relation, 3, {CheckRecord("NameDa", u"{Name} <> ''")}), KdbErrCannotRestructure);
  EXPECT_EQ(LastMessage(session), KdbErrorLevelFeature);
  EXPECT_EQ(RelationOf(relation).GetTableLevel(), 5);
  EXPECT_EQ(Alter(relation, 3), 0) << Message(session);
  EXPECT_EQ(RelationOf(relation).GetTableLevel(), 3);
  // The record outlives the restructuring, and the relation handle stays valid through it.
  EXPECT_EQ(KdbGetTableRecordCount(relation), 1);
}

// Column names stand in braces below level 5 and in brackets from it;
// quoted texts are no column names and keep their braces.
TEST_F(KdbTableCallsTest, AlterTableMovesCheckNamesBetweenBracesAndBrackets) {
  const int16_t session = OpenFolderSession();
  const TKdbFieldSpecList fields = {Field("Id", ctRecordId, 1), Field("Name", ctString, 20), Field("Betrag", ctFloat, 2)};
  const int16_t relation = Create(session, "Kunden", 4, fields, {CheckRecord("Positiv", u"{Betrag} > 0")});
  ASSERT_GT(relation, 0);
  // The condition is handed over in the old level's notation and must be stored in the new one's.
  ASSERT_EQ(Alter(relation, 5, {CheckRecord("Positiv", u"{Betrag} > 0")}), 0) << Message(session);
  EXPECT_EQ(CheckText(relation, 0), "[Betrag] > 0");
  ASSERT_EQ(Alter(relation, 4, {CheckRecord("Positiv", u"[Betrag] > 0")}), 0) << Message(session);
  EXPECT_EQ(CheckText(relation, 0), "{Betrag} > 0");

  ASSERT_EQ(Alter(relation, 5, {CheckRecord("Kein", u"[Name] <> '{x}'")}), 0) << Message(session);
  // Covers both kinds of quotes in one condition. The single-quoted '{x}' must not be taken for a
  // column name, and the bracket inside "a]" must not be turned into a brace.
  ASSERT_EQ(Alter(relation, 4, {CheckRecord("Kein", u"[Name] <> '{x}' and [Name] <> \"a]\"")}), 0)
      << Message(session);
  EXPECT_EQ(CheckText(relation, 0), "{Name} <> '{x}' and {Name} <> \"a]\"");
  ASSERT_EQ(Alter(relation, 5, {CheckRecord("Kein", u"{Name} <> '{x}'")}), 0) << Message(session);
  EXPECT_EQ(CheckText(relation, 0), "[Name] <> '{x}'");
  // The literal still means what it said: the text "{x}" is refused.
  EXPECT_TRUE(RefusesRecord(relation, u"{x}"));
  // The counterpart to the refusal above: had the literal been rewritten to '[x]', this name would
  // be the refused one. The record is accepted and stays in the table.
  EXPECT_FALSE(RefusesRecord(relation, u"[x]"));
}

TEST_F(KdbTableCallsTest, RecalcAutoIncContinuesAfterTheHighestId) {
  const int16_t session = OpenFolderSession();
  const int16_t relation = Create(session, "Kunden", 5, IdAndName());
  // The three records receive the ids 1, 2 and 3.
  for (const char16_t* name : {u"A", u"B", u"C"}) AddRecord(relation, name);
  auto& table = static_cast<TKdbTable&>(RelationOf(relation));
  // Pushes the counter far beyond the data. After recalculation the next id must be 4, one past
  // the highest id present, and not 50.
  ASSERT_EQ(table.SetNextAutoInc(50), 0);
  EXPECT_EQ(KdbRecalcAutoInc(relation), 0);
  EXPECT_EQ(table.DataFile().GetNextRecordId(), 4);
}

// ---------------------------------------------------------------------------
// Links

// Kunden; Auftraege with a Link column to Kunden; Artikel with the Relation
// columns Kaeufer (to Kunden) and Lieferung (to Auftraege), whose relation
// tables open with it.
class KdbTableLinksTest : public KdbTableCallsTest {
protected:
  // The order of creation matters: a link or relation column names a table that has to exist
  // already, so Kunden comes first, then Auftraege, then Artikel. Create also opens each table, so
  // all three are open with handles when a test starts.
  void SetUp() override {
    KdbTableCallsTest::SetUp();
    FSession = OpenFolderSession();
    FKunden = Create(FSession, "Kunden", 5, IdAndName());
    TKdbFieldSpecList orders = IdAndName();
    orders.push_back(Field("Kunde", ctLink, 0, "Kunden"));
    FAuftraege = Create(FSession, "Auftraege", 5, orders);
    TKdbFieldSpecList articles = IdAndName();
    articles.push_back(Field("Kaeufer", ctRelation, 0, "Kunden"));
    articles.push_back(Field("Lieferung", ctRelation, 0, "Auftraege"));
    FArtikel = Create(FSession, "Artikel", 5, articles);
    ASSERT_GT(FArtikel, 0);
  }
  // The primary table is the root from which the link model works out which side of a link is the
  // master. It is set directly in the model, by table number and not by handle.
  void SetPrimary(int16_t Relation) { Local(FSession).LinkModel().SetPrimaryTable(KdbRelationTableNo(Relation)); }
  int32_t Primary() { return Local(FSession).LinkModel().PrimaryTable(); }

  int16_t FSession = 0;
  int16_t FKunden = 0;
  int16_t FAuftraege = 0;
  int16_t FArtikel = 0;
};

TEST_F(KdbTableLinksTest, GetMasterLinkGivesKeysOrRelationColumns) {
  // The same pair of tables is asked in both directions: swapping primary and relation swaps
  // master and own texts as well. Asking a table about itself gives 0 and leaves both buffers
  // alone.
  struct Case {
    int16_t Primary;
    int16_t Relation;
    TKdbResult Expected;
    std::string Master;
    std::string Own;
  } cases[] = {
      // A Link column: the key texts of both sides.
      {FKunden, FAuftraege, FKunden, "Id", "Kunde"},
      {FAuftraege, FKunden, FAuftraege, "Kunde", "Id"},
      // A Relation column: the relation table stands for the table beyond
      // it, named by the Relation column of the side that owns it.
      {FKunden, FArtikel, FKunden, "", "Kaeufer"},
      {FArtikel, FKunden, FArtikel, "Kaeufer", ""},
      {FArtikel, FAuftraege, FArtikel, "Lieferung", ""},
      {FKunden, FKunden, 0, "#", "#"},
  };
  for (const Case& c : cases) {
    SetPrimary(c.Primary);
    char master[40] = "#", own[40] = "#";
    EXPECT_EQ(KdbGetMasterLink(c.Relation, master, own, 39, 39), c.Expected) << c.Primary << " " << c.Relation;
    EXPECT_EQ(std::string(master), c.Master) << c.Primary << " " << c.Relation;
    EXPECT_EQ(std::string(own), c.Own) << c.Primary << " " << c.Relation;
  }
  // A text longer than its buffer: nothing written.
  SetPrimary(FKunden);
  char master[8] = "#", own[8] = "#";
  // "Id" needs 2 and "Kunde" needs 5 characters, terminator not counted. First one limit and then
  // the other is a character short; neither buffer may be touched, even the one whose text would
  // fit. Exactly 2 and 5 are enough.
  EXPECT_EQ(KdbGetMasterLink(FAuftraege, master, own, 1, 7), KdbErrBufferTooSmall);
  EXPECT_EQ(KdbGetMasterLink(FAuftraege, master, own, 7, 4), KdbErrBufferTooSmall);
  EXPECT_STREQ(master, "#");
  EXPECT_STREQ(own, "#");
  EXPECT_EQ(KdbGetMasterLink(FAuftraege, master, own, 2, 5), FKunden);
  EXPECT_STREQ(master, "Id");
  EXPECT_STREQ(own, "Kunde");
}

TEST_F(KdbTableLinksTest, GetLinkInfoAsksWithTheOtherTableAsPrimary) {
  // The call sets another primary for the duration of its question. Auftraege is chosen here
  // because most questions below name a different table, so a primary that was not put back would
  // show.
  SetPrimary(FAuftraege);
  const int32_t before = Primary();
  char master[40] = "#", own[40] = "#";
  EXPECT_EQ(KdbGetLinkInfo(FArtikel, FKunden, master, own, 39, 39), 2);
  EXPECT_STREQ(master, "");
  EXPECT_STREQ(own, "Kaeufer");
  // With Artikel primary, Auftraege hangs under Kunden, not Artikel.
  EXPECT_EQ(KdbGetLinkInfo(FAuftraege, FArtikel, master, own, 39, 39), 2);
  EXPECT_EQ(KdbGetLinkInfo(FKunden, FAuftraege, master, own, 39, 39), 2);
  // A master further up the chain than the other table.
  TKdbFieldSpecList items = IdAndName();
  items.push_back(Field("Auftrag", ctLink, 0, "Auftraege"));
  const int16_t positionen = Create(FSession, "Positionen", 5, items);
  // Positionen leads to Auftraege and from there to Kunden. The texts describe the first step,
  // Auftraege's Id and Positionen's Auftrag, and the result is 1, where the pairs above gave 2.
  EXPECT_EQ(KdbGetLinkInfo(positionen, FKunden, master, own, 39, 39), 1);
  EXPECT_STREQ(master, "Id");
  EXPECT_STREQ(own, "Auftrag");
  EXPECT_EQ(KdbGetLinkInfo(FKunden, FKunden, master, own, 39, 39), 0);
  // An early failure has to put the primary back too, which the next line confirms.
  EXPECT_EQ(KdbGetLinkInfo(FAuftraege, FKunden, master, own, 1, 1), KdbErrBufferTooSmall);
  EXPECT_EQ(Primary(), before);

  // Another session's relation is not open here, whatever its number.
  const int16_t other = OpenFolderSession("zwei");
  const int16_t foreign = Create(other, "Kunden", 5, IdAndName());
  // Both handles carry the same table number, so they differ only in the session. If the session
  // part were ignored, the lookup below would find this session's own Kunden and answer as if it
  // were linked.
  ASSERT_EQ(KdbRelationTableNo(foreign), KdbRelationTableNo(FKunden));
  EXPECT_EQ(KdbGetLinkInfo(FArtikel, foreign, master, own, 39, 39), KdbCursorLinkTableClosed);
  EXPECT_EQ(KdbGetLinkInfo(FArtikel, int16_t(FKunden + 100), master, own, 39, 39), KdbCursorLinkTableClosed);
  // The same unknown handle gives a different code depending on its place: as the other table it
  // counts as a closed link table, as the first argument it makes the session invalid.
  EXPECT_EQ(KdbGetLinkInfo(int16_t(FKunden + 100), FKunden, master, own, 39, 39), KdbErrInvalidSession);
  EXPECT_EQ(Primary(), before);
}

TEST_F(KdbTableLinksTest, GetLinkedTableNamesWritesWholeNamesOnly) {
  const std::string full("Kunden\0Auftraege\0\0", 18);
  // Each name ends with a zero and one more zero closes the list: 7 + 10 + 1 = 18 bytes. At 17 the
  // second name no longer fits with the closing zero, so the list ends after Kunden with 8 bytes.
  // At 7 even that name lacks room for the closing zero and only the empty list is left. Sizes of
  // 0 and below write nothing.
  struct Case {
    int32_t Size;
    std::string Written;  // then the buffer's '#' fill
  } cases[] = {
      {64, full},
      {18, full},
      {17, std::string("Kunden\0\0", 8)},
      {8, std::string("Kunden\0\0", 8)},
      {7, std::string("\0", 1)},
      {1, std::string("\0", 1)},
      {0, ""},
      {-5, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(KdbGetLinkedTableNames(FArtikel, buffer, c.Size), 0) << c.Size;
    EXPECT_EQ(std::string(buffer, c.Written.size()), c.Written) << c.Size;
    // The byte right after the list must still be the fill, so the call does not clear the rest of
    // the buffer.
    if (c.Written.size() < sizeof buffer) {
      EXPECT_EQ(buffer[c.Written.size()], '#') << c.Size;
    }
  }
  char buffer[4] = "#";
  // Kunden has no link columns of its own. Tables that point to it do not count, and the result is
  // an empty list.
  EXPECT_EQ(KdbGetLinkedTableNames(FKunden, buffer, 4), 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(KdbTableLinksTest, GetRelationFieldNamesNamesTheColumnToTheOtherTable) {
  // A table that is open but not reached by a Relation column, Artikel itself in this case, is a
  // success with an empty name. A handle without an open table is a failure and leaves the buffer
  // as it was.
  struct Case {
    int16_t Other;
    TKdbResult Result;
    std::string Name;
  } cases[] = {
      {FKunden, 0, "Kaeufer"},
      {FAuftraege, 0, "Lieferung"},
      {FArtikel, 0, ""},
      {int16_t(FKunden + 100), KdbErrInvalidRelation, "#"},
  };
  for (const Case& c : cases) {
    char buffer[40] = "#";
    EXPECT_EQ(KdbGetRelationFieldNames(FArtikel, c.Other, buffer, 39), c.Result) << c.Other;
    EXPECT_EQ(std::string(buffer), c.Name) << c.Other;
  }
  const int16_t other = OpenFolderSession("zwei");
  const int16_t foreign = Create(other, "Kunden", 5, IdAndName());
  char buffer[40] = "#";
  // A relation of another session is refused although a Relation column leads to a table of the
  // same name in this one.
  EXPECT_EQ(KdbGetRelationFieldNames(FArtikel, foreign, buffer, 39), KdbErrInvalidRelation);
  EXPECT_STREQ(buffer, "#");
}

// ---------------------------------------------------------------------------
// Handles

TEST_F(KdbTableCallsTest, InvalidHandlesGiveTheCallsInvalidResult) {
  const int16_t session = OpenFolderSession();
  const int16_t relation = Create(session, "Kunden", 5, IdAndName());
  // Turns a handle that was good a moment ago into a stale one, to be tried beside those that
  // never were valid.
  ASSERT_EQ(KdbCloseDatabase(session), 0);
  char text[16];
  TKdbTableSpec table;
  TKdbTableStatistics statistics;
  TKdbCheckSpec check;
  TKdbIntegrityRuleSpec key;
  // The lambdas bring the calls to one signature so that each handle can be tried on all of them.
  // They refer to the locals above and must not outlive the test. Calls that answer with another
  // code are left out and checked separately in the loop.
  const std::vector<std::pair<const char*, std::function<TKdbResult(int16_t)>>> calls = {
      {"CloseTable", [](int16_t R) { return KdbCloseTable(R); }},
      {"GetTableName", [&](int16_t R) { return KdbGetTableName(R, text, 15, 0); }},
      {"ExpandTableFileName", [&](int16_t R) { return KdbExpandTableFileName(R, "X", text, 15); }},
      {"GetTableInfo", [&](int16_t R) { return KdbGetTableInfo(R, &table); }},
      {"GetTableStatistics", [&](int16_t R) { return KdbGetTableStatistics(R, &statistics); }},
      {"GetCheckCount", [](int16_t R) { return KdbGetCheckCount(R); }},
      {"GetCheck", [&](int16_t R) { return KdbGetCheck(R, 0, &check); }},
      {"GetForeignKeyCount", [](int16_t R) { return KdbGetForeignKeyCount(R); }},
      {"GetForeignKey", [&](int16_t R) { return KdbGetForeignKey(R, 1, &key); }},
      {"AlterTable", [&](int16_t R) { return KdbAlterTable(R, &table, u"", 0, {}, 0, {}, 0, {}, 0, {}, nullptr); }},
      {"RecalcAutoInc", [](int16_t R) { return KdbRecalcAutoInc(R); }},
      {"GetMasterLink", [&](int16_t R) { return KdbGetMasterLink(R, text, text, 15, 15); }},
      {"GetLinkedTableNames", [&](int16_t R) { return KdbGetLinkedTableNames(R, text, 15); }},
      {"GetRelationFieldNames", [&](int16_t R) { return KdbGetRelationFieldNames(R, R, text, 15); }},
  };
  // The stale handle, zero, a negative one, a table number never opened and one whose session part
  // lies far beyond the single session opened here.
  for (const int16_t handle : {relation, int16_t(0), int16_t(-1), int16_t(255), int16_t(20 * 256 + 1)}) {
    for (const auto& [name, call] : calls) EXPECT_EQ(call(handle), KdbErrInvalidRelation) << name << " " << handle;
    // These two calls differ from the rest: the record count reports an invalid cursor, and the
    // link question an invalid session.
    EXPECT_EQ(KdbGetTableRecordCount(handle), KdbErrInvalidCursor) << handle;
    EXPECT_EQ(KdbGetLinkInfo(handle, handle, text, text, 15, 15), KdbErrInvalidSession) << handle;
  }
  const TKdbFieldSpecList fields = IdAndName();
  // Calls that take a session number instead of a relation handle report an invalid session for
  // numbers under which none is open.
  for (const int16_t unknown : {int16_t(0), int16_t(42), int16_t(101)}) {
    EXPECT_EQ(KdbCreateTable(unknown, &table, u"", 2, fields, 0, {}, 0, {}, 0, {}), KdbErrInvalidSession);
    EXPECT_EQ(KdbOpenTable(unknown, u"Kunden", u"", KdbOpenEverything, 1, 0), KdbErrInvalidSession);
    EXPECT_EQ(KdbFindTable(unknown, u"Kunden"), KdbErrInvalidSession);
    EXPECT_EQ(KdbTableExists(unknown, "Kunden"), KdbErrInvalidSession);
    EXPECT_EQ(KdbDropTable(unknown, u"Kunden", u""), KdbErrInvalidSession);
    EXPECT_EQ(KdbRenameTable(unknown, u"Kunden", u"X", u""), KdbErrInvalidSession);
    EXPECT_EQ(KdbGetTableNames(unknown, text, 15), KdbErrInvalidSession);
  }
}

// A server session that answers with the handle it was given.
class TEchoingRemote : public TKdbRemoteSession {
public:
  TEchoingRemote() : TKdbRemoteSession("Db@Srv") { FServerSessionNo = 1; }
  TKdbResult CreateTable(TKdbSessionHandle Session, const TKdbTableSpec*, const char16_t*, int16_t FieldCount,
                         const TKdbFieldSpecList&, int16_t, const TKdbKeySpecList&, int16_t, const TKdbCheckSpecList&,
                         int16_t, const TKdbIntegrityRuleSpecList&) override {
    // Session and count are weighted so that both can be read from one number, and a changed or
    // swapped argument gives a different result. The methods below use the same idea and never
    // touch the pointers, so the test may pass null for them.
    return Session * 1000 + FieldCount;
  }
  TKdbResult GetTableNames(TKdbSessionHandle Session, char*, int32_t MaxLen) override {
    return Session * 1000 + MaxLen;
  }
  TKdbResult CloseTable(TKdbRelationHandle Relation) override { return Relation; }
  TKdbResult GetCheck(TKdbRelationHandle Relation, int16_t N, TKdbCheckSpec*) override { return Relation + N; }
  TKdbResult GetLinkInfo(TKdbRelationHandle Relation, TKdbRelationHandle Other, char*, char*, int16_t,
                         int16_t) override {
    return Relation * 1000 + Other;
  }
};

TEST_F(KdbTableCallsTest, RemoteHandlesReachTheRemoteSessionUnchanged) {
  // Two local sessions take the numbers 1 and 2, so the remote one gets 3. A call that dropped or
  // renumbered the session part could not reach it by chance.
  ASSERT_GT(OpenFolderSession("eins"), 0);
  ASSERT_GT(OpenFolderSession("zwei"), 0);
  std::unique_ptr<TKdbSession> remote = std::make_unique<TEchoingRemote>();
  ASSERT_EQ(SessionList().Add(remote), 3);
  const TKdbFieldSpecList fields = IdAndName();
  const TKdbTableSpec table = TableRecord("Kunden", 5);
  EXPECT_EQ(KdbCreateTable(3, &table, u"", 2, fields, 0, {}, 0, {}, 0, {}), 3002);
  EXPECT_EQ(KdbGetTableNames(3, nullptr, 0), 3000);
  // 517 is 2 * 256 + 5: the session part counts from 0, so 2 leads to session 3, with table number
  // 5. The double gets the whole handle, not just the 5. The next two results add to it: 517 + 4 =
  // 521 and 517 * 1000 + 1 = 517001.
  EXPECT_EQ(KdbCloseTable(517), 517);
  EXPECT_EQ(KdbGetCheck(517, 4, nullptr), 521);
  EXPECT_EQ(KdbGetLinkInfo(517, 1, nullptr, nullptr, 0, 0), 517001);
  // Operations the double leaves alone answer that no server is there.
  EXPECT_EQ(KdbOpenTable(3, u"Kunden", u"", KdbOpenEverything, 1, 0), KdbErrServerUnavailable);
  EXPECT_EQ(KdbGetTableInfo(517, nullptr), KdbErrServerUnavailable);
  // Recalculating differs from the two calls above: for a remote session the answer is that the
  // operation is not supported.
  EXPECT_EQ(KdbRecalcAutoInc(517), KdbErrNotSupported);
}

}  // namespace
