/*
 * Starts and stops the engine interface around each test and makes databases and tables through
 * the local engine session, below the component layer. OpenFolderSession gives a session handle,
 * AddTable takes it and gives a relation handle, and both return 0 after recording a test failure.
 * The relation list, the page manager and the time source are shared by the whole process, so
 * TearDown resets them for the next test.
 */
#include "access/tests/support/AccessFixture.h"

#include <memory>

#include "engine/KdbLocalSession.h"
#include "foundation/Memory.h"
#include "foundation/NamedDefs.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/KdbColumnDef.h"
#include "storage/RelationList.h"

void AccessTest::SetUp() {
  SetTimeSource(&FClock);
  RegisterKdbAccess();
}

void AccessTest::TearDown() {
  // The interface goes first, then the relation list and the page manager below it. The time
  // source is cleared last, because the clock is a member of the fixture and ends with it.
  ResetKdbAccess();
  ResetRelationList();
  ResetPageManager();
  SetTimeSource(nullptr);
}

int16_t AccessTest::OpenFolderSession(const std::string& Name) {
  const TKdbResult session = KdbOpenSession(Folder(Name).c_str());
  EXPECT_GT(session, 0);
  if (session <= 0) return 0;
  TKdbLocalSession& local = Local(int16_t(session));
  const TKdbResult created = local.CreateDatabase(0, Folder(Name), u"", 0, false);
  EXPECT_EQ(created, 0) << Message(int16_t(session));
  // The location must point to the new database before OpenDatabase, which takes no path itself.
  local.SetLocation(Folder(Name));
  const TKdbResult opened = local.OpenDatabase();
  EXPECT_EQ(opened, 0) << Message(int16_t(session));
  return created == 0 && opened == 0 ? int16_t(session) : 0;
}

TKdbLocalSession& AccessTest::Local(int16_t Session) {
  TKdbLocalSession* local = KdbLocalSessionOf(Session);
  if (!local) ADD_FAILURE() << "no local session " << Session;
  return *local;
}

int16_t AccessTest::AddTable(int16_t Session, const std::string& Name, int16_t Level,
                             const std::vector<TAccessColumn>& Columns, const std::vector<TTestKey>& Keys) {
  TKdbLocalSession& session = Local(Session);
  TKdbFieldSpecList fields;
  int16_t number = 0;
  for (const TAccessColumn& column : Columns) {
    TKdbFieldSpec field;
    // Column numbers start at 1 and follow the order of the list.
    field.SetColumnNo(++number);
    field.SetName(column.Name);
    field.Bytes[TKdbFieldSpec::FlagsOffset] = column.Flags;
    // Copies at most one byte less than the field holds; a longer calculation is cut off without
    // an error.
    column.Calculation.copy(reinterpret_cast<char*>(field.Bytes.data()) + TKdbFieldSpec::CalcTextOffset,
                            TKdbFieldSpec::TextField - 1);
    field.SetExtraText(column.Text);
    TcvMemory::WriteInt16(field.Bytes.data(), TKdbFieldSpec::TypeOffset, column.Type);
    TcvMemory::WriteInt32(field.Bytes.data(), TKdbFieldSpec::LengthOffset, column.Length);
    fields.push_back(field);
  }
  TKdbNamedDefs keys;
  for (const TTestKey& key : Keys)
    keys.Add(std::make_unique<TKdbCandidateKeyDef>(key.Name, key.Primary, key.Columns));
  const TKdbResult created =
      session.CreateTable(Name, "", nullptr, true, &keys, nullptr, nullptr, fields, 0, Level, u"", 0);
  EXPECT_EQ(created, 0) << Message(Session);
  if (created != 0) return 0;
  const int32_t table = session.OpenTable(Name, u"", KdbOpenEverything, false, false, false);
  EXPECT_GT(table, 0) << Message(Session);
  // The table stays open, and the handle combines session and table number so that the flat calls
  // can find both.
  return table > 0 ? int16_t(KdbMakeRelationHandle(Session, table)) : 0;
}

std::string AccessTest::Message(int16_t Session) {
  TKdbLocalSession* local = KdbLocalSessionOf(Session);
  if (!local) return "no local session";
  // The session keeps error codes as negative numbers; the sign is turned for reading.
  return std::to_string(-local->Services().ErrorCode()) + " " + AnsiToUtf8(local->Services().GetErrorMessage());
}
