/*
 * Runs the cursor and record calls against real tables in local folder sessions, and against a
 * remote session that merely records what it is handed. The fixture opens a session; its helpers
 * build a table, open a cursor on it and post rows, and the tests then work through the int16_t
 * handles that the calls return. Where a test needs more than the tested calls offer, such as
 * writing a column text or setting marks, it reaches the engine's own cursor through
 * KdbLocalCursor. The record-moved callback reports into one global list, which the fixture
 * empties before each test. A second fixture adds a customer table and an order table linked to
 * it.
 */
#include "access/KdbCursorCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "access/KdbRemoteSession.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/Memory.h"
#include "foundation/SessionList.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbLockFile.h"
#include "storage/KdbRelation.h"

namespace {

// A remote session that writes down what reaches it.
class TRecordingSession : public TKdbRemoteSession {
public:
  TRecordingSession() : TKdbRemoteSession("db@server") {}
  // One line of text per call in order of arrival, so a single comparison checks the sequence, the
  // handles and the arguments together.
  std::vector<std::string> Calls;

  // Five operations are overridden. An operation left to the base class answers
  // KdbErrServerUnavailable, as the record count in the remote cursor test shows.
  TKdbResult First(TKdbCursorHandle Cursor) override { return Note("First " + std::to_string(Cursor)); }
  TKdbResult MoveBy(TKdbCursorHandle Cursor, int32_t N) override {
    return Note("MoveBy " + std::to_string(Cursor) + " " + std::to_string(N));
  }
  // Records whether a buffer came and its size, and never touches the buffer itself, so a test may
  // pass one of any length.
  TKdbResult GetRecord(TKdbCursorHandle Cursor, void* Buffer, int32_t BufferSize) override {
    return Note("GetRecord " + std::to_string(Cursor) + (Buffer ? " buffer " : " nil ") + std::to_string(BufferSize));
  }
  TKdbResult GetFieldDef(TKdbCursorHandle Cursor, int16_t FieldNo, TKdbFieldSpec* Rec) override {
    return Note("GetFieldDef " + std::to_string(Cursor) + " " + std::to_string(FieldNo) + (Rec ? " rec" : " nil"));
  }
  TKdbResult InsertLinked(TKdbCursorHandle Cursor, TKdbCursorHandle Master) override {
    return Note("InsertLinked " + std::to_string(Cursor) + " " + std::to_string(Master));
  }

private:
  // The answer 77 is a marker: a caller that gets 77 back knows that the session's own result came
  // through unchanged.
  TKdbResult Note(std::string Call) {
    Calls.push_back(std::move(Call));
    return 77;
  }
};

// What the record-moved callback heard.
std::vector<std::array<int32_t, 4>> MovesHeard;

// The callback type is a plain function pointer with no room for a context, so what it hears has
// to go into a variable outside the fixture.
void HearMove(int16_t Session, int16_t Cursor, int32_t NewRecNo, int32_t OldRecNo) {
  MovesHeard.push_back({Session, Cursor, NewRecNo, OldRecNo});
}

// A column record as the layout gives it, written byte by byte.
struct TSpecBytes {
  // Starts as zeros, so bytes that a test does not set are expected to be zero, including those
  // behind a text.
  std::array<uint8_t, TKdbFieldSpec::RecordSize> Bytes{};
  // Low byte first: 300 (hex 012C) is stored as 2C 01.
  void Int16At(size_t Offset, int32_t Value) {
    Bytes[Offset] = uint8_t(Value);
    Bytes[Offset + 1] = uint8_t(Value >> 8);
  }
  // The value is made unsigned before the shift so that negative numbers split into their bytes as
  // well. The lowest byte comes first here too.
  void Int32At(size_t Offset, int32_t Value) {
    for (size_t i = 0; i < 4; ++i) Bytes[Offset + i] = uint8_t(uint32_t(Value) >> (8 * i));
  }
  // Copies the characters without a closing zero, which the zeroed array supplies. The text must
  // fit into the bytes from Offset on, since nothing here checks its length.
  void TextAt(size_t Offset, const std::string& Text) { std::memcpy(&Bytes[Offset], Text.data(), Text.size()); }
};

// Each test gets a fresh local session in FSession. Helpers that use ASSERT return early from the
// helper alone, so the calling test goes on after such a failure.
class KdbCursorCallsTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    // The list outlives a single test, so moves heard by an earlier one would otherwise be counted
    // again.
    MovesHeard.clear();
    FSession = OpenFolderSession();
    ASSERT_GT(FSession, 0);
  }

  // "Kunde": Id (RecordId, Id text Name), Name String(20), Note Memo, with
  // a row for each name.
  int16_t AddCustomers(const std::vector<std::string>& Names, const std::string& Table = "Kunde") {
    // Record numbers follow the order of Names: the third name becomes record 3. Tests count on
    // this when they go to a record by its number.
    const int16_t relation =
        AddTable(FSession, Table, 5, {{"Id", ctRecordId, 1, 0, "Name"}, {"Name", ctString, 20}, {"Note", ctMemo}});
    // The rows are posted through a cursor of the helper's own, closed before returning, so the
    // caller receives a relation that this helper keeps no cursor on.
    const int16_t cursor = Open(relation, "Zeilen");
    for (const std::string& name : Names) AddRow(cursor, {{"Name", name}});
    EXPECT_EQ(KdbCloseCursor(cursor), 0);
    return relation;
  }

  // A failed open is reported together with the session's message, but the test continues with the
  // error code as its handle.
  int16_t Open(int16_t Relation, const char* Name = "C") {
    const TKdbResult cursor = KdbOpenCursor(Relation, Name);
    EXPECT_GT(cursor, 0) << Message(FSession);
    return int16_t(cursor);
  }

  // Posts a new record with the given column texts.
  void AddRow(int16_t Cursor, const std::vector<std::pair<std::string, std::string>>& Values) {
    // The new record lives in the cursor from KdbInsert to KdbPostInsert, so the columns have to
    // be set between these two calls.
    ASSERT_EQ(KdbInsert(Cursor), 0) << Message(FSession);
    for (const auto& [column, text] : Values) Set(Cursor, column, text);
    ASSERT_EQ(KdbPostInsert(Cursor), 0) << Message(FSession);
  }

  // Changes the record buffer of a cursor that is inserting or editing; the table sees the value
  // after the matching post call. An unknown column name stops the helper here, because
  // KdbGetFieldNo answers 0 for it.
  void Set(int16_t Cursor, const std::string& Column, const std::string& Text) {
    const TKdbResult no = KdbGetFieldNo(Cursor, Column.c_str());
    ASSERT_GT(no, 0) << Column;
    ASSERT_EQ(KdbLocalCursor(Cursor)->Accessor().SetFieldAsString(no, Text, false), 0) << Message(FSession);
  }

  // Reads from the cursor's current record, so during an insert or edit it shows values that are
  // not posted yet.
  std::string Get(int16_t Cursor, const std::string& Column) {
    std::string text;
    EXPECT_GE(KdbLocalCursor(Cursor)->Accessor().GetFieldAsString(KdbGetFieldNo(Cursor, Column.c_str()), text), 0);
    return text;
  }

  // A recording remote session in the session list: its number.
  TRecordingSession& AddRemote(int32_t& Number) {
    auto session = std::make_unique<TRecordingSession>();
    TRecordingSession& remote = *session;
    std::unique_ptr<TKdbSession> owned = std::move(session);
    // The number is the session part of a cursor handle: handle = number * 256 + slot.
    Number = SessionList().Add(owned);
    EXPECT_GT(Number, 0);
    return remote;
  }

  int16_t FSession = 0;
};

// The handle check has to come before any work on the cursor, also for calls that would delete or
// empty something.
TEST_F(KdbCursorCallsTest, EveryCallRefusesAHandleThatNamesNoCursor) {
  const int16_t cursor = Open(AddCustomers({"Meier"}));
  // Session 2 is local, so 512 names none of its cursors; session 4 does
  // not exist.
  ASSERT_EQ(OpenFolderSession("db2"), 2);
  std::array<uint8_t, 64> buffer{};
  TKdbFieldSpec rec;
  TKdbLockInfo info;
  char16_t text[8] = {};
  int16_t exactness = 0;
  // The handle is the one thing that varies. The pointers, buffers and lengths are usable ones, so
  // a refusal can be put down to the handle.
  const std::vector<std::function<TKdbResult(int16_t)>> calls = {
      [&](int16_t C) { return KdbSetCursorCallback(C, HearMove); },
      [&](int16_t C) { return KdbGetCursorRelation(C); },
      [&](int16_t C) { return KdbGetTableLevel(C); },
      [&](int16_t C) { return KdbGetFieldCount(C); },
      [&](int16_t C) { return KdbGetFieldDef(C, 1, &rec); },
      [&](int16_t C) { return KdbGetFieldType(C, 1); },
      [&](int16_t C) { return KdbGetFieldNo(C, "Name"); },
      [&](int16_t C) { return KdbGetEnumValue(C, 1, "A"); },
      [&](int16_t C) { return KdbGetRecordSize(C); },
      [&](int16_t C) { return KdbGetRecordCount(C); },
      [&](int16_t C) { return KdbFirst(C); },
      [&](int16_t C) { return KdbLast(C); },
      [&](int16_t C) { return KdbMoveBy(C, 1); },
      [&](int16_t C) { return KdbGetRecordNumber(C); },
      [&](int16_t C) { return KdbGotoRecordNumber(C, 1); },
      [&](int16_t C) { return KdbGetSequenceNo(C); },
      [&](int16_t C) { return KdbSetSequenceNo(C, 1); },
      [&](int16_t C) { return KdbIsSequenced(C); },
      [&](int16_t C) { return KdbRefresh(C, true); },
      [&](int16_t C) { return KdbGetRecord(C, buffer.data(), int32_t(buffer.size())); },
      [&](int16_t C) { return KdbPutRecord(C, buffer.data(), int32_t(buffer.size())); },
      [&](int16_t C) { return KdbInsert(C); },
      [&](int16_t C) { return KdbInsertCopy(C); },
      [&](int16_t C) { return KdbInsertLinked(C, 1); },
      [&](int16_t C) { return KdbPostInsert(C); },
      [&](int16_t C) { return KdbCancelInsert(C); },
      [&](int16_t C) { return KdbEdit(C); },
      [&](int16_t C) { return KdbPostEdit(C); },
      [&](int16_t C) { return KdbCancelEdit(C); },
      [&](int16_t C) { return KdbDelete(C); },
      [&](int16_t C) { return KdbCanModify(C); },
      [&](int16_t C) { return KdbAssignAutoInc(C, 5); },
      [&](int16_t C) { return KdbGetRecordId(C); },
      [&](int16_t C) { return KdbGetLinkText(C, 1, 1, text, 7); },
      [&](int16_t C) { return KdbResolveLink(C, 1, u"Meier", &exactness); },
      [&](int16_t C) { return KdbEmptyTable(C); },
      [&](int16_t C) { return KdbGetLockInfo(C, &info); },
  };
  // 0 and 7 lie below 256 and so have 0 as their session part, while 512 is 2 * 256 + 0 and 1024
  // is 4 * 256 + 0. The lambdas have no names, so a failure prints the index into the list,
  // counted from 0.
  for (const int16_t handle : {int16_t(0), int16_t(-1), int16_t(7), int16_t(512), int16_t(1024)})
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](handle), KdbErrInvalidCursor) << handle << " #" << i;
  // The open cursor is untouched: the table still has its row.
  EXPECT_EQ(KdbGetRecordCount(cursor), 1);
}

// The session is picked by the session part of the handle alone. No cursor with slot 7 or 9 was
// opened, and the calls still arrive.
TEST_F(KdbCursorCallsTest, ARemoteCursorGoesToItsSessionWithHandleAndArgumentsUnchanged) {
  int32_t number = 0;
  TRecordingSession& remote = AddRemote(number);
  // A second remote session shows that a call reaches the session named by the handle and not just
  // any remote one.
  int32_t otherNumber = 0;
  TRecordingSession& other = AddRemote(otherNumber);
  // With session number 2 this gives 2 * 256 + 7 = 519. The whole handle is passed on, not just
  // the slot 7, as the recorded texts confirm.
  const auto cursor = int16_t(number * 256 + 7);
  const auto master = int16_t(number * 256 + 9);
  std::array<uint8_t, 17> buffer{};
  TKdbFieldSpec rec;
  EXPECT_EQ(KdbFirst(cursor), 77);
  EXPECT_EQ(KdbMoveBy(cursor, -3), 77);
  // A short buffer is the server's to judge.
  EXPECT_EQ(KdbGetRecord(cursor, buffer.data(), int32_t(buffer.size())), 77);
  EXPECT_EQ(KdbGetFieldDef(cursor, 3, &rec), 77);
  // Master and cursor share the same session part, which is the condition for passing the pair on
  // to the server.
  EXPECT_EQ(KdbInsertLinked(cursor, master), 77);
  // The server reports no moves: a remote cursor refuses the callback.
  EXPECT_EQ(KdbSetCursorCallback(cursor, HearMove), KdbErrInvalidCursor);
  // A master the server does not know under this session goes nowhere.
  const int16_t local = Open(AddCustomers({"Meier"}));
  // The three are a cursor of the other remote session, a local cursor and the handle 0. They are
  // refused before the session is asked, so they leave no line in the recorded calls compared
  // below.
  for (const int16_t stranger : {int16_t(otherNumber * 256 + 9), local, int16_t(0)})
    EXPECT_EQ(KdbInsertLinked(cursor, stranger), KdbErrInvalidCursor) << stranger;
  const std::string c = std::to_string(cursor);
  EXPECT_EQ(remote.Calls, (std::vector<std::string>{"First " + c, "MoveBy " + c + " -3", "GetRecord " + c + " buffer 17",
                                                   "GetFieldDef " + c + " 3 rec",
                                                   "InsertLinked " + c + " " + std::to_string(master)}));
  // The other session stays silent although one of its handles was passed as a master.
  EXPECT_TRUE(other.Calls.empty());
  // An operation the recording session leaves alone finds no server.
  EXPECT_EQ(KdbGetRecordCount(cursor), KdbErrServerUnavailable);
}

TEST_F(KdbCursorCallsTest, FieldDefsFillTheColumnRecordByteForByte) {
  // The columns lie one behind the other without gaps: Nr at 0 takes 4 bytes, Kurz at 4 takes 1,
  // Text at 5 takes 62, Kpl at 67 and Sql at 71 take 4 each, which ends the record at 75.
  const int16_t level5 = AddTable(FSession, "Artikel", 5,
                                  {{"Nr", ctLongInt},
                                   {"Kurz", ctChar},
                                   {"Text", ctWideString, 30},
                                   {"Kpl", ctLongInt, 0, KdbColCalculated, "", "@Nr * 2"},
                                   {"Sql", ctLongInt, 0, KdbColCalculated, "", "Nr * 3"}});
  // The second table has format level 4, because the way a calculation is reported depends on the
  // level: flags 0x81 here against 0x01 at level 5.
  const int16_t level4 =
      AddTable(FSession, "Alt", 4, {{"Nr", ctLongInt}, {"Kpl", ctLongInt, 0, KdbColCalculated, "", "{Nr} * 2"}});
  const int16_t current = Open(level5);
  const int16_t old = Open(level4, "Alt");
  // number, name, flags, calculation, type, size (-1: not written), offset, width
  struct Case {
    int16_t Cursor;
    int16_t Column;
    const char* Name;
    uint8_t Flags;
    const char* Calculation;
    int16_t Type;
    int32_t Size;
    int16_t Offset;
    int16_t Width;
  };
  const Case cases[] = {
      {current, 1, "Nr", 0x00, "", 16, -1, 0, 4},
      // A Char column is reported as a String of one character.
      {current, 2, "Kurz", 0x00, "", 1, 1, 4, 1},
      {current, 3, "Text", 0x00, "", 18, 30, 5, 62},
      // At level 5 a KestrelPL calculation comes back marked, an SQL one not.
      {current, 4, "Kpl", 0x01, "@Nr * 2", 16, -1, 67, 4},
      {current, 5, "Sql", 0x01, "Nr * 3", 16, -1, 71, 4},
      // Below level 5 every calculation is KestrelPL and comes back unmarked.
      {old, 2, "Kpl", 0x81, "{Nr} * 2", 16, -1, 4, 4},
  };
  for (const Case& c : cases) {
    // The expected record is put together from fixed byte offsets instead of the members of
    // TKdbFieldSpec, so a shift in the layout shows up as a difference.
    TSpecBytes expected;
    expected.Int16At(0, c.Column);
    expected.TextAt(2, c.Name);
    expected.Bytes[43] = c.Flags;
    expected.TextAt(44, c.Calculation);
    expected.Int16At(556, c.Type);
    // A size the engine does not write keeps what the caller had.
    expected.Int32At(560, c.Size == -1 ? 0x5A5A5A5A : c.Size);
    expected.Int16At(564, c.Offset);
    expected.Int16At(566, c.Width);
    TSpecBytes before;
    // The caller's size field is filled with a pattern beforehand. For a LongInt column the
    // pattern must still be there afterwards, for Text it must have become 30.
    before.Int32At(560, 0x5A5A5A5A);
    TKdbFieldSpec rec;
    rec.Bytes = before.Bytes;
    EXPECT_EQ(KdbGetFieldDef(c.Cursor, c.Column, &rec), 0);
    EXPECT_EQ(rec.Bytes, expected.Bytes) << c.Name;
  }

  // A column that does not exist leaves the caller's record as it was.
  for (const int16_t column : {int16_t(0), int16_t(6), int16_t(-1)}) {
    TKdbFieldSpec rec;
    // Filled with a byte other than zero, so that clearing the record would be noticed as well as
    // filling it.
    rec.Bytes.fill(0xAB);
    const auto before = rec.Bytes;
    EXPECT_EQ(KdbGetFieldDef(current, column, &rec), 0) << column;
    EXPECT_EQ(rec.Bytes, before) << column;
    EXPECT_EQ(KdbGetFieldType(current, column), KdbCursorBadColumn) << column;
  }
  // A missing record is accepted: the call writes nothing and still answers 0.
  EXPECT_EQ(KdbGetFieldDef(current, 1, nullptr), 0);
  EXPECT_EQ(KdbGetFieldCount(current), 5);
  EXPECT_EQ(KdbGetFieldType(current, 3), ctWideString);
  // The record size is the sum of the column widths: 4 + 1 + 62 + 4 + 4 = 75.
  EXPECT_EQ(KdbGetRecordSize(current), 75);
  EXPECT_EQ(KdbGetTableLevel(current), 5);
  EXPECT_EQ(KdbGetTableLevel(old), 4);
  EXPECT_EQ(KdbGetCursorRelation(old), level4);
}

TEST_F(KdbCursorCallsTest, FieldNumbersAreFoundByNamesCutToFortyCharacters) {
  const std::string longName(40, 'L');
  const int16_t cursor = Open(AddTable(FSession, "Kunde", 5,
                                       {{"Nr", ctLongInt},
                                        {"Name", ctString, 20},
                                        {longName, ctString, 10},
                                        {"Art", ctEnum, 0, 0, "Privat,Firma,Amt"}}));
  struct Case {
    const char* Name;
    TKdbResult Number;
  };
  // 45 characters, of which the first 40 are exactly the third column's name. The string must
  // outlive the case table, which keeps a pointer into it.
  const std::string tooLong = longName + "XYZAB";
  const Case cases[] = {
      {"Name", 2},
      {tooLong.c_str(), 3},
      // A qualified name names a column of some table: none of this cursor.
      {"Kunde.Name", 0},
      {"Vorname", 0},
      // A number is no name.
      {"2", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KdbGetFieldNo(cursor, c.Name), c.Number) << (c.Name ? c.Name : "nil");
  // Values are numbered in the order of the column's list, so Firma comes one after Privat. The
  // check compares the two and leaves the first number open.
  EXPECT_EQ(KdbGetEnumValue(cursor, 4, "Firma"), KdbGetEnumValue(cursor, 4, "Privat") + 1);
  EXPECT_EQ(KdbGetEnumValue(cursor, 4, "Keins"), 0);
}

TEST_F(KdbCursorCallsTest, MovesAndPositionsFollowTheAccessOrder) {
  const int16_t empty = Open(AddCustomers({}, "Leer"));
  EXPECT_EQ(KdbFirst(empty), KdbCursorNoRecord);
  EXPECT_EQ(KdbLast(empty), KdbCursorNoRecord);
  EXPECT_EQ(KdbGetRecordCount(empty), 0);

  const int16_t cursor = Open(AddCustomers({"A", "B", "C", "D", "E"}));
  EXPECT_EQ(KdbGetRecordCount(cursor), 5);
  EXPECT_EQ(KdbFirst(cursor), KdbCursorOnRecord);
  EXPECT_EQ(KdbGetRecordNumber(cursor), 1);
  EXPECT_EQ(KdbLast(cursor), KdbCursorOnRecord);
  EXPECT_EQ(KdbGetRecordNumber(cursor), 5);
  // A move past the end leaves the cursor on record 5. The next step shows it: two back from 5
  // gives record 3.
  EXPECT_EQ(KdbMoveBy(cursor, 1), KdbCursorNoRecord);
  EXPECT_EQ(KdbMoveBy(cursor, -2), 0);
  EXPECT_EQ(KdbGetRecordNumber(cursor), 3);
  EXPECT_EQ(Get(cursor, "Name"), "C");
  // The position is kept and used again after a move to the first record, so the two sequence
  // calls are checked as a pair. Position 99 lies outside the five records and must not move the
  // cursor off record 3.
  const TKdbResult position = KdbGetSequenceNo(cursor);
  EXPECT_EQ(KdbFirst(cursor), KdbCursorOnRecord);
  EXPECT_EQ(KdbSetSequenceNo(cursor, position), position);
  EXPECT_EQ(KdbGetRecordNumber(cursor), 3);
  EXPECT_EQ(KdbSetSequenceNo(cursor, 99), KdbCursorNoRecord);
  EXPECT_EQ(KdbGetRecordNumber(cursor), 3);
  EXPECT_EQ(KdbIsSequenced(cursor), 1);
  EXPECT_EQ(KdbRefresh(cursor, true), 0);

  // Only the marked records 2 and 4 are in the view: 3 lies outside it.
  TKdbCursor& local = *KdbLocalCursor(cursor);
  // Marks are set on the engine's cursor directly. With the filter on, the view has two records,
  // and the record count follows the view and not the table.
  local.Marks().Add(2);
  local.Marks().Add(4);
  ASSERT_EQ(local.SetMarkFilter(true), 0);
  EXPECT_EQ(KdbGotoRecordNumber(cursor, 2), 2);
  EXPECT_EQ(KdbGotoRecordNumber(cursor, 3), KdbCursorNoRecord);
  EXPECT_EQ(KdbGetRecordNumber(cursor), 2);
  EXPECT_EQ(KdbGotoRecordNumber(cursor, 4), 4);
  EXPECT_EQ(KdbGetRecordCount(cursor), 2);
}

TEST_F(KdbCursorCallsTest, ABufferShorterThanTheRecordGetsNothingAndGivesNothing) {
  const int16_t cursor = Open(AddCustomers({"Meier"}));
  const TKdbResult size = KdbGetRecordSize(cursor);
  TKdbFieldSpec name;
  ASSERT_EQ(KdbGetFieldDef(cursor, 2, &name), 0);
  // The offset of Name comes from the column record, so the test does not depend on how the
  // columns before it are stored.
  const size_t at = name.RecordOffset();
  // Six bytes are read and later overwritten at this offset, one for the length and five for the
  // name, so they have to lie inside the record.
  ASSERT_GT(size_t(size), at + 6);
  ASSERT_EQ(KdbFirst(cursor), KdbCursorOnRecord);
  // Eight bytes more than the record needs. They keep 0xCC if the call copies the record's size
  // and not the size of the buffer.
  std::vector<uint8_t> record(size_t(size) + 8, 0xCC);
  ASSERT_EQ(KdbGetRecord(cursor, record.data(), size + 8), 0);
  // The record (a String holds its length and its characters), and nothing
  // written past it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[at]), 6), "\x05Meier");
  EXPECT_EQ(std::vector<uint8_t>(record.end() - 8, record.end()), std::vector<uint8_t>(8, 0xCC));

  std::vector<uint8_t> shortBuffer(size_t(size), 0xCC);
  EXPECT_EQ(KdbGetRecord(cursor, shortBuffer.data(), size - 1), KdbErrBufferTooSmall);
  EXPECT_EQ(shortBuffer, std::vector<uint8_t>(size_t(size), 0xCC));
  // A null buffer and a negative size get the same answer as a short buffer, -103.
  EXPECT_EQ(KdbGetRecord(cursor, nullptr, size), KdbErrBufferTooSmall);
  EXPECT_EQ(KdbGetRecord(cursor, shortBuffer.data(), -1), KdbErrBufferTooSmall);

  // A short record put back changes nothing; the whole one does.
  std::vector<uint8_t> changed = record;
  // Xaver has five letters like Meier, so length byte and characters together again take the same
  // six bytes.
  std::memcpy(&changed[at], "\x05Xaver", 6);
  // The record has to be in editing before a buffer is loaded into it. The two refused loads leave
  // the edit open, so the full one can still follow and be posted.
  ASSERT_EQ(KdbEdit(cursor), 0);
  EXPECT_EQ(KdbPutRecord(cursor, changed.data(), size - 1), KdbErrBufferTooSmall);
  EXPECT_EQ(KdbPutRecord(cursor, nullptr, size), KdbErrBufferTooSmall);
  EXPECT_EQ(Get(cursor, "Name"), "Meier");
  EXPECT_EQ(KdbPutRecord(cursor, changed.data(), size), 0);
  ASSERT_EQ(KdbPostEdit(cursor), 0);
  EXPECT_EQ(Get(cursor, "Name"), "Xaver");
}

TEST_F(KdbCursorCallsTest, AMemoWaitingToBePostedShowsAsMinusOneAndSurvivesPutRecord) {
  const int16_t cursor = Open(AddCustomers({}));
  const TKdbResult size = KdbGetRecordSize(cursor);
  const int32_t note = KdbGetFieldNo(cursor, "Note");
  TKdbFieldSpec rec;
  ASSERT_EQ(KdbGetFieldDef(cursor, int16_t(note), &rec), 0);
  ASSERT_EQ(KdbInsert(cursor), 0);
  Set(cursor, "Name", "Meier");
  const std::string memo = "Eine Notiz";
  // The memo is handed to the cursor while the insert is open and has no block in the table's
  // files yet, which is why the record read below must show -1 for it.
  ASSERT_EQ(KdbLocalCursor(cursor)->WriteBlob(note, std::span(reinterpret_cast<const uint8_t*>(memo.data()), memo.size()),
                                              int32_t(memo.size())),
            0);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  ASSERT_EQ(KdbGetRecord(cursor, record.data(), size), 0);
  EXPECT_EQ(TcvMemory::ReadInt32(record.data(), rec.RecordOffset()), -1);
  // The buffer put back holds -1 in the memo's place. Taking that number over as a block would
  // lose the waiting text, so the memo read after the post must be unchanged.
  EXPECT_EQ(KdbPutRecord(cursor, record.data(), size), 0);
  ASSERT_EQ(KdbPostInsert(cursor), 0) << Message(FSession);
  EXPECT_EQ(Get(cursor, "Note"), memo);
}

TEST_F(KdbCursorCallsTest, EditingStepsGoToTheCursorsRecord) {
  const int16_t cursor = Open(AddCustomers({"A", "B"}));
  EXPECT_EQ(KdbCanModify(cursor), 1);
  // Nothing to post or cancel yet.
  EXPECT_EQ(KdbPostInsert(cursor), KdbCursorNotEditing);
  EXPECT_EQ(KdbCancelInsert(cursor), KdbCursorNotEditing);
  EXPECT_EQ(KdbPostEdit(cursor), KdbCursorNotEditing);

  ASSERT_EQ(KdbGotoRecordNumber(cursor, 2), 2);
  // First an edit that is dropped, then the same edit posted. Cancelling ends the editing state,
  // so a second KdbEdit is needed before the column can be set again.
  ASSERT_EQ(KdbEdit(cursor), 0);
  Set(cursor, "Name", "Zwei");
  EXPECT_EQ(KdbCancelEdit(cursor), 0);
  EXPECT_EQ(Get(cursor, "Name"), "B");
  ASSERT_EQ(KdbEdit(cursor), 0);
  Set(cursor, "Name", "Zwei");
  EXPECT_EQ(KdbPostEdit(cursor), 0);
  EXPECT_EQ(Get(cursor, "Name"), "Zwei");

  // A copy starts with the current record's values.
  ASSERT_EQ(KdbInsertCopy(cursor), 0);
  EXPECT_EQ(Get(cursor, "Name"), "Zwei");
  ASSERT_EQ(KdbPostInsert(cursor), 0);
  EXPECT_EQ(KdbGetRecordCount(cursor), 3);
  // A cancelled insert must leave the count at 3.
  ASSERT_EQ(KdbInsert(cursor), 0);
  EXPECT_EQ(KdbCancelInsert(cursor), 0);
  EXPECT_EQ(KdbGetRecordCount(cursor), 3);

  ASSERT_EQ(KdbGotoRecordNumber(cursor, 1), 1);
  EXPECT_EQ(KdbDelete(cursor), 0);
  EXPECT_EQ(KdbGetRecordCount(cursor), 2);
}

// "Kunde" with Meier, Huber and Moser, and "Auftrag" whose Link column
// "Kunde" leads to it.
class KdbLinkedCallsTest : public KdbCursorCallsTest {
protected:
  void SetUp() override {
    KdbCursorCallsTest::SetUp();
    // The order fixes the record numbers: Meier 1, Huber 2, Moser 3. The tests below use IdOf(2)
    // for Huber and IdOf(3) for Moser.
    FCustomers = AddCustomers({"Meier", "Huber", "Moser"});
    FOrders = AddTable(FSession, "Auftrag", 5, {{"Nr", ctLongInt}, {"Kunde", ctLink, 0, 0, "Kunde"}});
    ASSERT_GT(FOrders, 0);
  }
  // The leading 0 turns the empty text of an unset link into the number 0, where std::stoi would
  // throw on an empty string. A set link keeps its value: "2" becomes "02" and is read as 2.
  int32_t LinkOf(int16_t Cursor) { return std::stoi("0" + Get(Cursor, "Kunde")); }
  // The RecordId of a customer's record.
  int32_t IdOf(int32_t RecNo) {
    // Uses a cursor of its own, so the position of a master cursor in the test does not change,
    // and closes it again.
    const int16_t cursor = Open(FCustomers, "Id");
    EXPECT_EQ(KdbGotoRecordNumber(cursor, RecNo), RecNo);
    const TKdbResult id = KdbGetRecordId(cursor);
    EXPECT_EQ(KdbCloseCursor(cursor), 0);
    return id;
  }

  int16_t FCustomers = 0;
  int16_t FOrders = 0;
};

TEST_F(KdbLinkedCallsTest, ALinkedRecordWantsALocalMasterOfTheSameSession) {
  const int16_t master = Open(FCustomers, "Kunden");
  const int16_t detail = Open(FOrders, "Auftraege");
  // The master has to stand on a record, since the new record takes its link from there. Record 2
  // is Huber.
  ASSERT_EQ(KdbGotoRecordNumber(master, 2), 2);
  // A cursor of another session, a remote one, a free slot and nothing.
  const int16_t second = OpenFolderSession("db2");
  const int16_t far = Open(AddTable(second, "Kunde", 5, {{"Id", ctRecordId}, {"Name", ctString, 20}}), "Fern");
  int32_t number = 0;
  TRecordingSession& remote = AddRemote(number);
  for (const int16_t stranger : {far, int16_t(number * 256 + 1), int16_t(200), int16_t(0)}) {
    EXPECT_EQ(KdbInsertLinked(detail, stranger), KdbErrInvalidCursor) << stranger;
    // KdbCursorNotEditing shows that the refused call did not start a new record in the detail
    // cursor.
    EXPECT_EQ(KdbPostInsert(detail), KdbCursorNotEditing) << stranger;
  }
  EXPECT_TRUE(remote.Calls.empty());

  ASSERT_EQ(KdbInsertLinked(detail, master), 0) << Message(FSession);
  // The link is read before the post: the key is already in the record buffer when the insert call
  // returns.
  EXPECT_EQ(LinkOf(detail), IdOf(2));
  ASSERT_EQ(KdbPostInsert(detail), 0) << Message(FSession);
  EXPECT_EQ(KdbGetRecordCount(detail), 1);
}

TEST_F(KdbLinkedCallsTest, AnInsertOnACursorBoundToAMasterLinksTheNewRecord) {
  const int16_t master = Open(FCustomers, "Kunden");
  const int16_t detail = Open(FOrders, "Auftraege");
  // Unbound: a plain new record.
  ASSERT_EQ(KdbInsert(detail), 0);
  EXPECT_EQ(LinkOf(detail), 0);
  // The plain record is dropped so that the insert after binding starts from a cursor that is not
  // inserting.
  ASSERT_EQ(KdbCancelInsert(detail), 0);

  // The master moves to Moser before the link is made, so the plain KdbInsert below must pick up
  // Moser's RecordId.
  ASSERT_EQ(KdbGotoRecordNumber(master, 3), 3);
  ASSERT_EQ(KdbLocalCursor(detail)->LinkToMaster(master, 3, u"", u""), 0) << Message(FSession);
  ASSERT_EQ(KdbLocalCursor(detail)->ParentCursor(), master);
  ASSERT_EQ(KdbInsert(detail), 0) << Message(FSession);
  EXPECT_EQ(LinkOf(detail), IdOf(3));
  ASSERT_EQ(KdbPostInsert(detail), 0) << Message(FSession);
}

TEST_F(KdbLinkedCallsTest, LinksResolveToRecordIdsAndBack) {
  const int16_t detail = Open(FOrders, "Auftraege");
  const int16_t kunde = int16_t(KdbGetFieldNo(detail, "Kunde"));
  const int16_t nr = int16_t(KdbGetFieldNo(detail, "Nr"));
  const int32_t huber = IdOf(2), moser = IdOf(3);
  // Eight elements for a MaxLength of 7, because the closing zero comes on top of the characters.
  char16_t text[8];
  std::fill(std::begin(text), std::end(text), u'#');
  EXPECT_EQ(KdbGetLinkText(detail, kunde, int32_t(huber), text, 7), 0);
  EXPECT_EQ(std::u16string(text), u"Huber");
  // A text longer than the buffer is cut.
  EXPECT_EQ(KdbGetLinkText(detail, kunde, int32_t(moser), text, 3), 0);
  EXPECT_EQ(std::u16string(text), u"Mos");
  // No text is copied on failure.
  std::fill(std::begin(text), std::end(text), u'#');
  // One pair fails for its column, since Nr is no link, the other for its record, since no
  // customer has that RecordId. Both give -10.
  for (const auto& [column, id] : {std::pair{nr, huber}, std::pair{kunde, moser + 10}})
    EXPECT_EQ(KdbGetLinkText(detail, column, id, text, 7), KdbCursorBadColumn);
  // The buffer was refilled without a closing zero, so one element is compared and not the whole
  // text.
  EXPECT_EQ(text[0], u'#');

  struct Case {
    int16_t Column;
    const char16_t* Text;
    TKdbResult Result;
    int16_t Exactness;
  };
  // The names sort as Huber, Meier, Moser. "Mo" has no exact match and lands on the next name,
  // Moser, with grade 1, while "Zander" sorts behind all three and finds nothing.
  const Case cases[] = {
      {kunde, u"Moser", moser, 2},
      {kunde, u"Mo", moser, 1},
      // No record at or after the text.
      {kunde, u"Zander", KdbCursorNoRecord, 0},
      {nr, u"Moser", KdbCursorBadColumn, 0},
      {0, u"Moser", KdbCursorBadColumn, 0},
  };
  for (const Case& c : cases) {
    // The start value -5 is no grade, so a call that leaves Exactness alone on failure would be
    // caught.
    int16_t exactness = -5;
    EXPECT_EQ(KdbResolveLink(detail, c.Column, c.Text, &exactness), c.Result) << WideToUtf8(c.Text);
    EXPECT_EQ(exactness, c.Exactness) << WideToUtf8(c.Text);
  }
  EXPECT_EQ(KdbResolveLink(detail, kunde, u"Moser", nullptr), moser);
  // With the linked table closed there is nothing to look in.
  ASSERT_EQ(Local(FSession).CloseRelation(KdbRelationTableNo(FCustomers), false, true), 0) << Message(FSession);
  EXPECT_EQ(KdbResolveLink(detail, kunde, u"Moser", nullptr), KdbCursorLinkTableClosed);
}

TEST_F(KdbCursorCallsTest, RecordIdsAreSetAndReadOnStoredTablesOnly) {
  const int16_t relation = AddCustomers({"Meier"});
  const int16_t cursor = Open(relation);
  ASSERT_EQ(KdbFirst(cursor), KdbCursorOnRecord);
  EXPECT_EQ(KdbGetRecordId(cursor), 1);
  ASSERT_EQ(KdbInsert(cursor), 0);
  EXPECT_EQ(KdbAssignAutoInc(cursor, 42), 0);
  EXPECT_EQ(KdbGetRecordId(cursor), 42);
  // A value below 1 is stored as null, and a null RecordId reads back as 0.
  EXPECT_EQ(KdbAssignAutoInc(cursor, 0), 0);
  EXPECT_EQ(KdbGetRecordId(cursor), 0);
  ASSERT_EQ(KdbCancelInsert(cursor), 0);

  const int16_t plain = Open(AddTable(FSession, "Ohne", 5, {{"Nr", ctLongInt}}), "Ohne");
  AddRow(plain, {{"Nr", "7"}});
  EXPECT_EQ(KdbGetRecordId(plain), 0);
  // Without a RecordId column the call has nothing to write and still reports success.
  EXPECT_EQ(KdbAssignAutoInc(plain, 5), 0);

  // A virtual relation over the table is no stored table.
  TKdbLocalSession& session = Local(FSession);
  // The session answers with a plain table number. KdbMakeRelationHandle joins it with the session
  // to the handle that KdbOpenCursor takes, and KdbRelationTableNo goes the other way.
  const int32_t view = session.OpenVirtualRelation("Sicht", *session.GetRelation(KdbRelationTableNo(relation)));
  ASSERT_GT(view, 0) << Message(FSession);
  const int16_t virtualCursor = Open(int16_t(KdbMakeRelationHandle(FSession, view)), "Sicht");
  TKdbLockInfo info;
  EXPECT_EQ(KdbAssignAutoInc(virtualCursor, 5), KdbErrInvalidCursor);
  EXPECT_EQ(KdbGetLockInfo(virtualCursor, &info), KdbErrInvalidCursor);
}

TEST_F(KdbCursorCallsTest, TheLockStateComesFromTheLockFileAndWithoutOneIsOneUser) {
  const int16_t relation = AddCustomers({"Meier"});
  const int16_t shared = Open(relation);
  TKdbLockInfo info;
  ASSERT_EQ(KdbGetLockInfo(shared, &info), 0);
  EXPECT_EQ(info.OpenSessions, 1);
  ASSERT_EQ(info.Entries.size(), 1u);
  EXPECT_TRUE(info.Entries[0].InUse);
  ASSERT_EQ(KdbCloseCursor(shared), 0);

  TKdbLocalSession& session = Local(FSession);
  // The table is closed and opened again because the lock file is chosen when it is opened, here
  // by KdbOpenNoLockFile.
  ASSERT_EQ(session.CloseRelation(KdbRelationTableNo(relation), false, true), 0) << Message(FSession);
  const int32_t alone = session.OpenTable("Kunde", u"", KdbOpenEverything | KdbOpenNoLockFile, false, false, true);
  ASSERT_GT(alone, 0) << Message(FSession);
  const int16_t cursor = Open(int16_t(KdbMakeRelationHandle(FSession, alone)));
  // Wrong values are put in first, and the entry from the first query is still in the list. The
  // call must reset them all and not just leave them as they are.
  info.SlotCount = 9;
  info.TableLock = 9;
  info.Waiting = 9;
  ASSERT_EQ(KdbGetLockInfo(cursor, &info), 0);
  EXPECT_EQ(info.SlotCount, 0);
  EXPECT_EQ(info.OpenSessions, 1);
  EXPECT_EQ(info.TableLock, 0);
  EXPECT_EQ(info.Waiting, 0);
  EXPECT_TRUE(info.Entries.empty());
  EXPECT_EQ(KdbGetLockInfo(cursor, nullptr), 0);
}

TEST_F(KdbCursorCallsTest, EmptyingWantsAWriteRightAndNamesTheTableWhenTheEngineFails) {
  const int16_t relation = AddCustomers({"A", "B"});
  TKdbLocalSession& session = Local(FSession);
  ASSERT_EQ(session.CloseRelation(KdbRelationTableNo(relation), false, true), 0);
  // Opened with index rights alone, which does not count as a write right: KdbCanModify gives 0,
  // and emptying is refused with -30 before any record is lost.
  const int32_t readOnly = session.OpenTable("Kunde", u"", KdbOpenIndexRights, false, false, false);
  ASSERT_GT(readOnly, 0) << Message(FSession);
  const int16_t reader = Open(int16_t(KdbMakeRelationHandle(FSession, readOnly)), "Leser");
  EXPECT_EQ(KdbCanModify(reader), 0);
  EXPECT_EQ(KdbEmptyTable(reader), KdbErrReadOnly);
  EXPECT_EQ(KdbGetRecordCount(reader), 2);
  ASSERT_EQ(KdbCloseCursor(reader), 0);
  ASSERT_EQ(session.CloseRelation(readOnly, false, true), 0);

  const int32_t writable = session.OpenTable("Kunde", u"", KdbOpenEverything, false, false, false);
  const int16_t writer = Open(int16_t(KdbMakeRelationHandle(FSession, writable)), "Schreiber");
  // A running transaction keeps the engine from emptying the table.
  session.Services().SetTransactionState(1);
  EXPECT_EQ(KdbEmptyTable(writer), KdbCursorBlobFailed);
  session.Services().SetTransactionState(0);
  // The result code says no more than that the engine failed. The reason is read from the
  // session's error state, where the code is stored with a negative sign and the table name as its
  // argument.
  EXPECT_EQ(session.Services().ErrorCode(), -KdbErrorTransactionRunning);
  EXPECT_EQ(session.Services().ErrorArg(), "Kunde");
  EXPECT_EQ(KdbGetRecordCount(writer), 2);
  EXPECT_EQ(KdbEmptyTable(writer), 0);
  EXPECT_EQ(KdbFirst(writer), KdbCursorNoRecord);
  EXPECT_EQ(KdbGetRecordCount(writer), 0);
}

TEST_F(KdbCursorCallsTest, TheCallbackHearsOfRecordsTheEngineRenumbers) {
  const int16_t relation = AddCustomers({"A", "B", "C", "D"});
  // Two cursors on one relation: the callback belongs to the listener, while the delete comes from
  // the other one.
  const int16_t listener = Open(relation, "Hoerer");
  const int16_t other = Open(relation, "Andere");
  ASSERT_EQ(KdbSetCursorCallback(listener, HearMove), 0);
  // The last record takes the place of a deleted one.
  ASSERT_EQ(KdbGotoRecordNumber(other, 2), 2);
  ASSERT_EQ(KdbDelete(other), 0);
  // Four records, number 2 deleted: record 4 moves to number 2, heard as new number 2 and old
  // number 4, with the listener's handle and not that of the deleting cursor.
  EXPECT_EQ(MovesHeard, (std::vector<std::array<int32_t, 4>>{{FSession, listener, 2, 4}}));
  // Without a callback nothing is heard.
  ASSERT_EQ(KdbSetCursorCallback(listener, nullptr), 0);
  ASSERT_EQ(KdbGotoRecordNumber(other, 1), 1);
  ASSERT_EQ(KdbDelete(other), 0);
  // Deleting record 1 of the remaining three again pulls the last record forward, from 3 to 1, so
  // a callback still in place would have added a second entry.
  EXPECT_EQ(MovesHeard.size(), 1u);
}

}  // namespace
