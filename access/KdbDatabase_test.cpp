/*
 * Tests the database component from connecting to password prompts over two kinds of session. Some
 * tests run a local engine session on folders of the fixture; others use TScriptedDatabase, whose
 * session is a TScriptedRemote that records calls in a TRemoteScript and returns scripted results,
 * so order and arguments can be compared as text. The fixture's helpers build on one another:
 * MakeDatabase creates the files, Connected opens them and CreateTable adds a closed table. The
 * session list, the database list and the default password event outlive a single test, so tests
 * count sessions and TearDown clears the password state.
 */
#include "access/KdbDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/KdbDataSetErrors.h"
#include "access/KdbRemoteSession.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableCalls.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/SessionList.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"

using KdbDataSet::DatabaseAt, KdbDataSet::DatabaseList, KdbDataSet::EKestrelDBError, KdbDataSet::FindDatabase,
    KdbDataSet::IndexOfDatabaseName, KdbDataSet::KdbCallWithCallbacks, KdbDataSet::KdbCallbackExceptionKept,
    KdbDataSet::KdbDiscardCallbackException, KdbDataSet::PasswordCallback, KdbDataSet::SetDefaultPasswordEvent,
    KdbDataSet::TKdbDatabase, KdbDataSet::TKdbDatabaseType, KdbDataSet::TKdbFlushMode;

namespace {

// What a scripted server session answers, and the calls that reached it.
struct TRemoteScript {
  // One text per logged call, in order of arrival. Tests clear it between steps to look at one
  // step alone.
  std::vector<std::string> Calls;
  TKdbResult OpenResult = 0;  // OpenDatabase without read-only and exclusive
  // With 1 the connected database reports dbtSingleFile, since the type is taken from this answer.
  TKdbResult SingleFile = 0;
};

// Overrides the server calls so that none of these needs a server. An override puts the arguments
// worth checking into its text; parameters without a name are left out of it and so are not
// tested.
class TScriptedRemote : public TKdbRemoteSession {
public:
  // The location contains '@', the mark by which KdbOpenSession chooses a remote session. The
  // server session number is set by hand because TScriptedDatabase::OpenSession adds the session
  // without calling Open on it.
  explicit TScriptedRemote(TRemoteScript& Script) : TKdbRemoteSession("Kunden@Srv1"), FScript(Script) {
    FServerSessionNo = 1;
  }

  TKdbResult CloseSession(TKdbSessionHandle) override { return Log("CloseSession"); }
  TKdbResult CloseDatabase(TKdbSessionHandle) override { return Log("CloseDatabase"); }
  TKdbResult CreateDatabase(TKdbSessionHandle, int16_t Kind, const char* Location, int16_t WithCatalog,
                            int16_t Encryption, const char16_t*) override {
    return Log("CreateDatabase " + std::to_string(Kind) + " " + Location + " " + std::to_string(WithCatalog) + " " +
               std::to_string(Encryption));
  }
  // Logs before deciding, so a refused attempt is in Calls as well.
  TKdbResult OpenDatabase(TKdbSessionHandle, const char* Location, const char16_t*, const char16_t*,
                          int32_t CacheSize, uint16_t Flags) override {
    Log("OpenDatabase " + std::string(Location) + " " + std::to_string(CacheSize) + " " + std::to_string(Flags));
    const uint16_t both = KdbOpenDbReadOnly | KdbOpenDbExclusive;
    // Succeeds when read-only and exclusive are both set and otherwise gives OpenResult. A script
    // holding KdbErrNoDatabase therefore refuses flags 0 and accepts flags 3, which drives the
    // second attempt of a connect.
    return (Flags & both) == both ? 0 : FScript.OpenResult;
  }
  TKdbResult IsSingleFileDatabase(TKdbSessionHandle) override {
    Log("IsSingleFileDatabase");
    // Log gives 0, so the scripted answer has to be returned separately.
    return FScript.SingleFile;
  }
  TKdbResult GetSessionInfo(TKdbSessionHandle, int16_t* Info) override {
    // These two values come back as the last two numbers of the CreateDatabase text once a
    // connection has been made.
    Info[0] = 1;
    Info[1] = 4;
    return Log("GetSessionInfo");
  }
  // Reports no error and an empty text, and is not logged: an error lookup during a failing
  // connect does not disturb the expected call lists.
  TKdbResult GetLastError(TKdbSessionHandle, int16_t* ErrorNo, char* Buffer, int16_t MaxLen) override {
    *ErrorNo = 0;
    KdbCopyText(Buffer, MaxLen, "");
    return 0;
  }
  TKdbResult GetSessionConfig(TKdbSessionHandle, TKdbSessionConfig* Config) override {
    // This text must be gone when the configuration is sent back: the expected SetSessionConfig
    // line has empty brackets. The number 77, in contrast, must return unchanged.
    Config->SetFirstKeptText("AUTO");
    Config->SetConnectionNo(77);
    return Log("GetSessionConfig");
  }
  TKdbResult SetSessionConfig(TKdbSessionHandle, const TKdbSessionConfig* Config) override {
    return Log("SetSessionConfig [" + Config->FirstKeptText() + "] " + Config->PrivateDir() + " " +
               Config->ConnectionName() + " " + std::to_string(Config->ConnectionNo()));
  }
  TKdbResult SetSessionOptions(TKdbSessionHandle, uint8_t CaretSort, uint8_t CaseSensitive,
                               int32_t LockTimeout) override {
    return Log("SetSessionOptions " + std::to_string(CaretSort) + " " + std::to_string(CaseSensitive) + " " +
               std::to_string(LockTimeout));
  }
  TKdbResult SetFileDefaults(TKdbSessionHandle, int32_t IndexPageSize, int32_t BlobBlockSize) override {
    return Log("SetFileDefaults " + std::to_string(IndexPageSize) + " " + std::to_string(BlobBlockSize));
  }

private:
  // Returning 0 lets an override log and report success in one statement.
  TKdbResult Log(const std::string& Call) {
    FScript.Calls.push_back(Call);
    return 0;
  }
  // The script belongs to the test and must be declared before the database: a database closes its
  // session when destroyed, and that still writes to Calls.
  TRemoteScript& FScript;
};

// A database whose session is a scripted server session.
class TScriptedDatabase : public TKdbDatabase {
public:
  explicit TScriptedDatabase(TRemoteScript& Script) : FScript(Script) {}

protected:
  // Ignores the location and gives the scripted session to the process-wide list. The number
  // returned by Add becomes the session handle, so the flat calls find this session as they would
  // any other.
  TKdbResult OpenSession(const std::string&) override {
    std::unique_ptr<TKdbSession> session = std::make_unique<TScriptedRemote>(FScript);
    return SessionList().Add(session);
  }

private:
  TRemoteScript& FScript;
};

// Level 5 is also what KdbGetDefaultTableLevel returns. Encryption 0 is used for tables without a
// password; the password tests pass temFastEncrypt.
TKdbTableSpec LevelFiveTable(const std::string& Name, uint8_t Encryption = 0) {
  TKdbTableSpec table;
  table.SetTableName(Name);
  table.SetLevel(5);
  table.SetEncryption(Encryption);
  return table;
}

// Counts the occupied slots of the whole session list, numbered from 1. A count of 0 after a close
// or a failed connect shows that no slot leaked.
int32_t SessionCount() {
  int32_t count = 0;
  for (int32_t n = 1; n <= KdbMaxSessions; ++n) count += SessionExists(n) ? 1 : 0;
  return count;
}

// Exception texts are wide; converting them to UTF-8 allows comparison with the narrow literals,
// umlauts included.
std::string MessageOf(const Exception& E) { return WideToUtf8(E.Message()); }

class KdbDatabaseTest : public AccessTest {
protected:
  void TearDown() override {
    // The event may hold references to locals of the test body, which has already returned at this
    // point, so it must not stay installed for the next test.
    SetDefaultPasswordEvent(nullptr);
    // An exception kept from a password handler would otherwise be carried into a later test.
    KdbDiscardCallbackException();
    AccessTest::TearDown();
  }

  // A new database of Type at Location made through the component.
  void MakeDatabase(TKdbDatabase& Database, const std::string& Location,
                    TKdbDatabaseType Type = TKdbDatabaseType::dbtDirectory) {
    // The folder has to exist before a folder database is made in it. A single file must not exist
    // yet, so nothing is prepared for that type.
    if (Type == TKdbDatabaseType::dbtDirectory) std::filesystem::create_directories(Location);
    Database.SetLocation(Location);
    Database.SetDatabaseType(Type);
    // Reads the location and type set above and leaves the component disconnected; callers open it
    // themselves.
    Database.CreateDatabase();
  }
  // A connected database over a new folder database Name.
  std::unique_ptr<TKdbDatabase> Connected(const std::string& Name = "db") {
    auto database = std::make_unique<TKdbDatabase>();
    // The files must exist before Open, because connecting does not create a missing database.
    MakeDatabase(*database, Folder(Name));
    database->SetDatabaseName(Name);
    database->Open();
    // A failed expectation is recorded but the database is still returned, as a fatal assertion
    // cannot be used in a function that returns a value.
    EXPECT_GT(database->SessionHandle(), 0);
    return database;
  }
  // Makes a table through the flat call and leaves it closed.
  void CreateTable(TKdbDatabase& Database, const std::string& Name, const TKdbFieldSpecList& Fields,
                   const std::u16string& Password = u"", uint8_t Encryption = 0) {
    const TKdbTableSpec table = LevelFiveTable(Name, Encryption);
    // A fatal assertion here leaves only this helper, not the calling test, so a test goes on
    // after a failed creation. The engine's message is added to the failure text.
    ASSERT_EQ(KdbCreateTable(Database.SessionHandle(), &table, Password.c_str(), int16_t(Fields.size()), Fields, 0,
                             {}, 0, {}, 0, {}),
              0)
        << Message(Database.SessionHandle());
    // The new table is still open after its creation. Closing it lets tests that check which
    // tables an open brings in start from none, and the lookup for 0 below confirms it.
    Database.CloseTables();
    ASSERT_EQ(KdbFindTable(Database.SessionHandle(), AnsiToWide(Name).c_str()), 0);
  }
  bool IsOpen(TKdbDatabase& Database, const std::u16string& Table) {
    return KdbFindTable(Database.SessionHandle(), Table.c_str()) > 0;
  }
};

// ---------------------------------------------------------------------------
// Connecting

TEST_F(KdbDatabaseTest, ConnectingHandsTheSessionItsSettings) {
  // Both database types run through the same checks, so a setting that reaches the session for one
  // type only would show up under its label.
  struct Case {
    const char* Label;
    std::string Location;
    TKdbDatabaseType Type;
  };
  const std::vector<Case> cases = {{"folder", Folder("folder"), TKdbDatabaseType::dbtDirectory},
                                   {"single file", Folder("single.kdbd"), TKdbDatabaseType::dbtSingleFile}};
  // Longer than the session keeps: the checks below compare the first 127 characters and accept a
  // stored length of at most 128.
  const std::string privateDir = Folder("p") + std::string(200, 'x');
  // Ten characters too many: 50 are set and the session must hold the first 40.
  const std::string connectionName(50, 'c');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TKdbDatabase database;
    MakeDatabase(database, c.Location, c.Type);
    EXPECT_EQ(database.SessionHandle(), 0);
    // The type is read back from the engine at each connect.
    database.SetDatabaseType(c.Type == TKdbDatabaseType::dbtDirectory ? TKdbDatabaseType::dbtSingleFile
                                                                        : TKdbDatabaseType::dbtDirectory);
    database.SetPrivateDir(privateDir);
    database.SetConnectionName(connectionName);
    database.SetCaseSensitive(true);
    database.SetLockingTimeout(1234);
    database.Open();
    ASSERT_TRUE(database.Connected());
    TKdbLocalSession& local = Local(database.SessionHandle());
    EXPECT_EQ(database.DatabaseType(), c.Type);
    // The cache size, page size and block size are not set by the test, so these are the
    // component's defaults. They reappear in the scripted calls as 40960 and \"4096 512\".
    EXPECT_EQ(local.CacheSize(), 40960);
    EXPECT_EQ(local.Services().IndexPageSize(), 4096);
    EXPECT_EQ(local.Services().BlobBlockSize(), 512);
    EXPECT_EQ(local.Services().PasswordCallback(), &PasswordCallback);
    EXPECT_EQ(local.Services().LogLevel(), 0);
    EXPECT_TRUE(local.Services().CaseSensitiveNames());
    // CaretSort arrives at the engine as SwapCaretParts; it is off here and turned on below while
    // connected.
    EXPECT_FALSE(local.Services().SwapCaretParts());
    EXPECT_EQ(local.Services().LockWaitTime(), 1234);
    EXPECT_EQ(local.Services().ConnectionName(), connectionName.substr(0, 40));
    EXPECT_EQ(local.Services().PrivateDir().substr(0, 127), privateDir.substr(0, 127));
    EXPECT_LE(local.Services().PrivateDir().size(), 128u);
    EXPECT_NE(database.ConnectionId(), 0);
    // The component's number and the engine's must be the same one, whatever its value.
    EXPECT_EQ(local.Services().ConnectionId(), database.ConnectionId());
    // Settings changed while connected reach the session at once.
    database.SetIndexPageSize(8192);
    database.SetCaretSort(true);
    EXPECT_EQ(local.Services().IndexPageSize(), 8192);
    EXPECT_TRUE(local.Services().SwapCaretParts());
    database.Close();
    EXPECT_EQ(database.SessionHandle(), 0);
    // Checked inside the loop, so the second case starts with an empty session list.
    EXPECT_EQ(SessionCount(), 0);
  }
}

// Fixes the whole sequence of server calls from connecting to closing. The configuration is read
// first because its connection number goes back in the next call, file defaults precede the open,
// and the session options and the type query follow it. The database is closed before its session.
TEST_F(KdbDatabaseTest, ConnectingMakesItsCallsInOrder) {
  TRemoteScript script;
  // The database is never told its type here, so dbtSingleFile at the end can come only from this
  // answer.
  script.SingleFile = 1;
  TScriptedDatabase database(script);
  database.SetLocation("Kunden@Srv1");
  database.SetPrivateDir("/priv");
  database.SetConnectionName("Platz 3");
  database.SetCaseSensitive(true);
  // Shows up as flags 4 in the open call; with the default flush mode the next test expects 0.
  database.SetFlushMode(TKdbFlushMode::tfmSecure);
  database.Open();
  database.Close();
  const std::vector<std::string> expected = {"GetSessionConfig",
                                             "SetSessionConfig [] /priv Platz 3 77",
                                             "SetFileDefaults 4096 512",
                                             "OpenDatabase Kunden@Srv1 40960 4",
                                             "GetSessionInfo",
                                             "SetSessionOptions 0 1 20000",
                                             "IsSingleFileDatabase",
                                             "CloseDatabase",
                                             "CloseSession"};
  EXPECT_EQ(script.Calls, expected);
  EXPECT_EQ(database.ConnectionId(), 77);
  EXPECT_EQ(database.DatabaseType(), TKdbDatabaseType::dbtSingleFile);
}

// Covers the fallback of a connect: if the plain open fails with KdbErrNoDatabase, it is tried
// once more with read-only and exclusive, and the component then reports both properties as true.
// A connect that asked for read-only from the start gets no such second try.
TEST_F(KdbDatabaseTest, ADatabaseThatOpensOnlyReadOnlyAndExclusiveStaysConnected) {
  TRemoteScript script;
  script.OpenResult = KdbErrNoDatabase;
  TScriptedDatabase database(script);
  database.SetLocation("Kunden@Srv1");
  database.Open();
  EXPECT_TRUE(database.Connected());
  EXPECT_TRUE(database.ReadOnly());
  EXPECT_TRUE(database.Exclusive());
  // Index 3 because three configuration calls come first. Flags 0 are refused by the script, and
  // flags 3 at index 4 are accepted.
  EXPECT_EQ(script.Calls[3], "OpenDatabase Kunden@Srv1 40960 0");
  EXPECT_EQ(script.Calls[4], "OpenDatabase Kunden@Srv1 40960 3");
  // The present value of Exclusive changes nothing; ReadOnly always closes.
  database.SetExclusive(true);
  EXPECT_TRUE(database.Connected());
  database.SetReadOnly(true);
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(SessionCount(), 0);

  // Asked for read-only already: no second try, and no session is left.
  script.Calls.clear();
  // ReadOnly stays true from the fallback, so the next open sends read-only without exclusive. The
  // script refuses that, as it needs both flags.
  database.SetExclusive(false);
  // The inner handler checks code and message prefix, then rethrows so that EXPECT_THROW sees the
  // exception too. Without a throw from Open the outer check fails.
  EXPECT_THROW(
      {
        try {
          database.Open();
        } catch (const EKestrelDBError& e) {
          EXPECT_EQ(e.ErrorCode, KdbErrNoDatabase);
          EXPECT_EQ(MessageOf(e).rfind("Opening database \"Kunden@Srv1\": ", 0), 0u) << MessageOf(e);
          throw;
        }
      },
      EKestrelDBError);
  EXPECT_EQ(database.SessionHandle(), 0);
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(SessionCount(), 0);
  // Counts by prefix, since the arguments vary with the flags. One call proves that the fallback
  // did not run.
  EXPECT_EQ(std::count_if(script.Calls.begin(), script.Calls.end(),
                          [](const std::string& Call) { return Call.rfind("OpenDatabase", 0) == 0; }),
            1);
}

// The folder is never created, so the local engine itself refuses. The session opened before that
// failure must be given back.
TEST_F(KdbDatabaseTest, AFailedConnectLeavesNoSession) {
  TKdbDatabase database;
  database.SetLocation(Folder("fehlt"));
  EXPECT_THROW(database.Open(), EKestrelDBError);
  EXPECT_EQ(database.SessionHandle(), 0);
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(SessionCount(), 0);
}

// CreateDatabase needs a session of its own for the call. The test follows it through success, an
// engine error and a refusal while connected, and checks the session count after the first two.
TEST_F(KdbDatabaseTest, CreateDatabaseLeavesNoSession) {
  TKdbDatabase database;
  MakeDatabase(database, Folder("neu"));
  EXPECT_EQ(database.SessionHandle(), 0);
  EXPECT_EQ(SessionCount(), 0);
  // A single-file database is never made over an existing file.
  database.SetDatabaseType(TKdbDatabaseType::dbtSingleFile);
  // The file is placed inside the folder made above, so the only obstacle is the file itself,
  // written in the next step.
  database.SetLocation(Folder("neu") + "/da.kdbd");
  { std::ofstream(database.Location()) << "belegt"; }
  try {
    database.CreateDatabase();
    ADD_FAILURE() << "no error";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(e.ErrorCode, KdbErrCannotCreateDatabase);
    // Only the start of the message is compared: the operation and the location come from the
    // component, the rest is the engine's reason.
    EXPECT_EQ(MessageOf(e).rfind("Creating database \"" + database.Location() + "\": ", 0), 0u) << MessageOf(e);
  }
  // The type goes back to folder before the location does, so that the later Open meets the folder
  // database created at the start.
  database.SetDatabaseType(TKdbDatabaseType::dbtDirectory);
  EXPECT_EQ(database.SessionHandle(), 0);
  EXPECT_EQ(SessionCount(), 0);
  // Connected, it refuses.
  database.SetLocation(Folder("neu"));
  database.Open();
  EXPECT_THROW(database.CreateDatabase(), EDatabaseError);
  // The refusal must not cost the existing connection.
  EXPECT_TRUE(database.Connected());
}

// What GetSessionInfo told during a connection must survive Close and be used for a later
// creation. The log is cleared in between, so only the calls of CreateDatabase remain.
TEST_F(KdbDatabaseTest, CreateDatabasePassesTheKeptSessionInformation) {
  TRemoteScript script;
  TScriptedDatabase database(script);
  database.SetLocation("Kunden@Srv1");
  database.Open();
  database.Close();
  script.Calls.clear();
  database.CreateDatabase();
  // Kind 0 is the folder type, as SingleFile is 0 in this script. The 1 and the 4 are the two
  // values from GetSessionInfo; the closing calls show that the temporary session is given back.
  const std::vector<std::string> expected = {"CreateDatabase 0 Kunden@Srv1 1 4", "CloseDatabase", "CloseSession"};
  EXPECT_EQ(script.Calls, expected);
}

// Separates two ways of treating a write while connected: some properties refuse with an exception
// and leave the connection open, others accept the value and close it.
TEST_F(KdbDatabaseTest, PropertiesThatNeedADisconnectedDatabase) {
  auto database = Connected();
  // Each entry pairs a write with its exact message. The writes are functions so that they run
  // inside the loop's try block and not while the list is built.
  const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
      {[&] { database->SetDatabaseName("x"); },
       "Der Datenbankname kann nicht geändert werden solange die Datenbank geöffnet ist"},
      {[&] { database->SetLocation("x"); }, "Cannot change location while database is open"},
      {[&] { database->SetPrivateDir("x"); }, "Cannot change private directory while database is open"},
      {[&] { database->SetAutoDatabaseName(true); },
       "Der Datenbankname kann nicht geändert werden solange die Datenbank geöffnet ist"},
  };
  for (const auto& [write, message] : refusals) {
    try {
      write();
      ADD_FAILURE() << "no error for " << message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(MessageOf(e), message);
    }
    EXPECT_TRUE(database->Connected());
  }
  // A change of the type closes the connection; the same type does not.
  database->SetDatabaseType(TKdbDatabaseType::dbtDirectory);
  EXPECT_TRUE(database->Connected());
  database->SetDatabaseType(TKdbDatabaseType::dbtSingleFile);
  EXPECT_FALSE(database->Connected());
  database->SetDatabaseType(TKdbDatabaseType::dbtDirectory);
  database->Open();
  // Exclusive was false, so this is a change and closes. Writing the value it already has keeps
  // the connection, as the scripted read-only test shows.
  database->SetExclusive(true);
  EXPECT_FALSE(database->Connected());
  database->Open();
  // ReadOnly is already false; the write closes all the same.
  database->SetReadOnly(false);
  EXPECT_FALSE(database->Connected());
}

// Two databases whose names differ only in case may be connected together, yet a lookup treats the
// names as equal and returns the first match in the list.
TEST_F(KdbDatabaseTest, NamesAreExactWhenConnectingAndIgnoreCaseWhenLookingUp) {
  auto upper = Connected("A");
  auto lower = Connected("a");
  EXPECT_TRUE(upper->Connected());
  EXPECT_TRUE(lower->Connected());
  // Upper was created first and so stands first in the list; \"a\" finds it although lower has
  // that exact spelling.
  EXPECT_EQ(FindDatabase("a"), upper.get());
  EXPECT_EQ(DatabaseAt(IndexOfDatabaseName("a", nullptr)), upper.get());
  // The second argument is skipped in the search, which is how the other database of the same name
  // is reached.
  EXPECT_EQ(DatabaseAt(IndexOfDatabaseName("A", upper.get())), lower.get());
  EXPECT_EQ(IndexOfDatabaseName("b", nullptr), -1);
  EXPECT_EQ(FindDatabase("b"), nullptr);
  EXPECT_EQ(DatabaseAt(-1), nullptr);
  // Two databases exist here, with indexes 0 and 1, so 2 is the first index past the end. Like -1
  // it gives null.
  EXPECT_EQ(DatabaseAt(2), nullptr);

  TKdbDatabase twin;
  // The component name differs from the database name on purpose: the message below must quote
  // \"Zwilling\", not \"A\".
  twin.SetName("Zwilling");
  twin.SetDatabaseName("A");
  twin.SetLocation(Folder("A"));
  try {
    twin.Open();
    ADD_FAILURE() << "no error";
  } catch (const EKestrelDBError&) {
    ADD_FAILURE() << "an engine error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(MessageOf(e), "Doppelter Datenbank-Name: \"Zwilling\"");
  }
  // The name is checked before a session is kept, so the refused connect has no handle.
  EXPECT_EQ(twin.SessionHandle(), 0);
  // Once the first has gone, the name is free.
  upper->Close();
  // Upper is still in the list but closed. Only connected databases stand in the way of a name.
  twin.Open();
  EXPECT_TRUE(twin.Connected());
}

// The list follows the lifetime of the objects, not their connections: none of these databases is
// ever opened. Counts are taken relative to the start, so other databases in the list would not
// matter.
TEST_F(KdbDatabaseTest, TheListHoldsEveryDatabaseFromConstructionToDestruction) {
  const int32_t before = DatabaseList().GetCount();
  auto first = std::make_unique<TKdbDatabase>();
  {
    TKdbDatabase second;
    EXPECT_EQ(DatabaseList().GetCount(), before + 2);
    // New databases are appended, so the second one sits directly behind the first.
    EXPECT_EQ(DatabaseAt(before + 1), &second);
  }
  EXPECT_EQ(DatabaseList().GetCount(), before + 1);
  EXPECT_EQ(DatabaseAt(before), first.get());
  // An empty DatabaseName takes the component's name, a set one stays.
  first->SetName("ProjectDb");
  EXPECT_EQ(first->DatabaseName(), "ProjectDb");
  first->SetName("Other");
  EXPECT_EQ(first->DatabaseName(), "ProjectDb");
  first.reset();
  EXPECT_EQ(DatabaseList().GetCount(), before);
}

// Releasing the component without a call to Close must still free the session slot.
TEST_F(KdbDatabaseTest, ADestroyedDatabaseClosesItsSession) {
  auto database = Connected();
  ASSERT_EQ(SessionCount(), 1);
  database.reset();
  EXPECT_EQ(SessionCount(), 0);
}

// ---------------------------------------------------------------------------
// Tables

TEST_F(KdbDatabaseTest, TableOpenModeCombinesTheFlags) {
  // Inputs are the table's own exclusive flag, access and flush mode, followed by the database's
  // exclusive flag and flush mode, then the expected mode word.
  struct Case {
    bool Exclusive;
    uint8_t Access;
    TKdbFlushMode FlushMode;
    bool DatabaseExclusive;
    TKdbFlushMode DatabaseFlushMode;
    uint16_t Mode;
  };
  using enum TKdbFlushMode;
  // The word starts at 0xF8F0 and takes the low four bits of Access. Exclusive on either side adds
  // 0x0100; secure flushing adds 0x0200, with the database's mode used only if the table's is
  // tfmDefault. Thus {true, 0x0F, tfmSecure, true, tfmFast} gives 0xF8F0 + 0x0F + 0x0100 + 0x0200
  // = 0xFBFF, while tfmFast on the table beats tfmSecure on the database.
  const std::vector<Case> cases = {
      {false, 0x00, tfmDefault, false, tfmDefault, 0xF8F0}, {false, 0x0F, tfmDefault, false, tfmDefault, 0xF8FF},
      {false, 0xF5, tfmDefault, false, tfmDefault, 0xF8F5}, {true, 0x01, tfmDefault, false, tfmDefault, 0xF9F1},
      {false, 0x02, tfmDefault, true, tfmDefault, 0xF9F2},  {false, 0x00, tfmSecure, false, tfmDefault, 0xFAF0},
      {false, 0x00, tfmDefault, false, tfmSecure, 0xFAF0},  {false, 0x00, tfmFast, false, tfmSecure, 0xF8F0},
      {true, 0x0F, tfmSecure, true, tfmFast, 0xFBFF},
  };
  for (const Case& c : cases) {
    TKdbDatabase database;
    database.SetExclusive(c.DatabaseExclusive);
    database.SetFlushMode(c.DatabaseFlushMode);
    EXPECT_EQ(database.TableOpenMode(c.Exclusive, c.Access, c.FlushMode), c.Mode)
        << c.Exclusive << " " << int(c.Access) << " " << int(c.FlushMode) << " " << c.DatabaseExclusive << " "
        << int(c.DatabaseFlushMode);
  }
}

// Opening a table also opens the tables named by its link and relation columns, and theirs in
// turn. Kunde and Auftrag name each other, so the walk must stop at tables that are already open
// or it would not end.
TEST_F(KdbDatabaseTest, OpeningATableOpensTheTablesItsLinksName) {
  auto database = Connected();
  // Names Auftrag before that table exists; creating a table does not require the target of a
  // link.
  CreateTable(*database, "Kunde",
              {MakeFieldSpec(0, "Id", ctRecordId, 1), MakeFieldSpec(0, "Letzter", ctLink, 0, 0, "Auftrag")});
  CreateTable(*database, "Auftrag",
              {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "Kunde", ctLink, 0, 0, "Kunde")});
  CreateTable(*database, "Einzeln", {MakeFieldSpec(0, "Nr", ctLongInt, 0)});
  CreateTable(*database, "Person",
              {MakeFieldSpec(0, "Id", ctRecordId, 1), MakeFieldSpec(0, "Partner", ctRelation, 0, 0, "Einzeln")});
  // The link back from Kunde to Auftrag ends at the open table.
  database->OpenTable("Auftrag", u"", false, 0x0F, TKdbFlushMode::tfmDefault);
  EXPECT_TRUE(IsOpen(*database, u"Auftrag"));
  EXPECT_TRUE(IsOpen(*database, u"Kunde"));
  // No column of Auftrag or Kunde names this table, so it must stay closed until Person is opened.
  EXPECT_FALSE(IsOpen(*database, u"Einzeln"));
  // A Relation column's table as well.
  database->OpenTable("Person", u"", false, 0x0F, TKdbFlushMode::tfmDefault);
  EXPECT_TRUE(IsOpen(*database, u"Einzeln"));
  // An open table is found again, not opened twice.
  const TKdbResult again = database->OpenTableWithLinks(u"Kunde", u"", 0, 0xF8FF);
  EXPECT_EQ(again, KdbFindTable(database->SessionHandle(), u"Kunde"));

  // The two ways of opening report failure differently: OpenTableWithLinks returns a negative
  // code, OpenTable throws with the table's name in the message.
  EXPECT_LT(database->OpenTableWithLinks(u"Fehlt", u"", 0, 0xF8FF), 0);
  try {
    database->OpenTable("Fehlt", u"", false, 0x0F, TKdbFlushMode::tfmDefault);
    ADD_FAILURE() << "no error";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(MessageOf(e).rfind("Opening table \"Fehlt\": ", 0), 0u) << MessageOf(e);
  }
  database->Close();
  try {
    database->OpenTable("Kunde", u"", false, 0x0F, TKdbFlushMode::tfmDefault);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(MessageOf(e), "Aktion kann auf geschlossener Datenbank nicht ausgeführt werden");
  }
  // CloseTables refuses a closed database as well and does not pass over it silently.
  EXPECT_THROW(database->CloseTables(), EDatabaseError);
}

// Follows the retry loop of an open with a wrong key: the database's own handler is asked first,
// the default event only without one, and with neither the error is returned directly.
TEST_F(KdbDatabaseTest, AWrongKeyAsksForAnotherWhileTheHandlerRetries) {
  auto database = Connected();
  const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Id", ctRecordId, 1)};
  CreateTable(*database, "Geheim", fields, u"Schluessel", temFastEncrypt);

  std::vector<std::u16string> offered;
  int32_t asked = 0;
  database->OnPassword = [&](TObject* Sender, const std::string& TableName, std::u16string& Key, bool& Retry) {
    EXPECT_EQ(Sender, database.get());
    EXPECT_EQ(TableName, "Geheim");
    // The key is empty at each request, also at the second one, although the handler returned
    // \"falsch\" before.
    EXPECT_EQ(Key, u"");
    ++asked;
    Key = u"falsch";
    // True at the first request and false at the second. The open thus fails with \"auch falsch\",
    // is retried with \"falsch\", fails again and gives up, which makes two requests.
    Retry = asked == 1;
  };
  try {
    database->OpenTable("Geheim", u"auch falsch", false, 0x0F, TKdbFlushMode::tfmDefault);
    ADD_FAILURE() << "no error";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(e.ErrorCode, KdbErrWrongPassword);
    EXPECT_EQ(MessageOf(e).rfind("Opening table \"Geheim\": ", 0), 0u) << MessageOf(e);
  }
  EXPECT_EQ(asked, 2);

  // The right key from the handler opens it.
  database->OnPassword = [&](TObject*, const std::string&, std::u16string& Key, bool& Retry) {
    Key = u"Schluessel";
    Retry = true;
  };
  EXPECT_GT(database->OpenTableWithLinks(u"Geheim", u"", 0, 0xF8FF), 0);
  // The table must be closed again, as an open table is simply found and the next open would ask
  // for no key.
  database->CloseTables();

  // Without a handler the default event is asked, with the database as Sender.
  database->OnPassword = nullptr;
  TObject* sender = nullptr;
  SetDefaultPasswordEvent([&](TObject* Sender, const std::string&, std::u16string& Key, bool& Retry) {
    sender = Sender;
    Key = u"Schluessel";
    Retry = true;
  });
  EXPECT_GT(database->OpenTableWithLinks(u"Geheim", u"", 0, 0xF8FF), 0);
  EXPECT_EQ(sender, database.get());
  database->CloseTables();
  // Neither: the open fails at once.
  SetDefaultPasswordEvent(nullptr);
  EXPECT_EQ(database->OpenTableWithLinks(u"Geheim", u"", 0, 0xF8FF), KdbErrWrongPassword);
}

// A closed database is connected for the listing and closed afterwards; one that is already
// connected keeps its connection.
TEST_F(KdbDatabaseTest, GetTableNamesConnectsForTheCall) {
  auto database = Connected();
  CreateTable(*database, "Kunde", {MakeFieldSpec(0, "Nr", ctLongInt, 0)});
  CreateTable(*database, "Alte Posten", {MakeFieldSpec(0, "Nr", ctLongInt, 0)});
  database->Close();
  TStringList names;
  database->GetTableNames(names);
  // The names are sorted before comparing, so the test does not depend on the order in which the
  // engine lists them.
  std::vector<std::string> sorted = names.Strings();
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> expected = {"Alte Posten", "Kunde"};
  EXPECT_EQ(sorted, expected);
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(SessionCount(), 0);
  // Connected, it stays so.
  database->Open();
  database->GetTableNames(names);
  // The list still held the two names of the first call. A count of 2 and not 4 shows that it is
  // emptied before being filled.
  EXPECT_EQ(names.Count(), 2);
  EXPECT_TRUE(database->Connected());
}

// ---------------------------------------------------------------------------
// The automatic name

TEST_F(KdbDatabaseTest, AutoDatabaseNameAppendsACounterAboveTheOthers) {
  // The databases are kept alive in this vector, because the counter of a new name depends on the
  // others that exist.
  std::vector<std::unique_ptr<TKdbDatabase>> others;
  for (int32_t i = 0; i < 4; ++i) {
    others.push_back(std::make_unique<TKdbDatabase>());
    others.back()->SetDatabaseName("Other");
    others.back()->SetAutoDatabaseName(true);
    EXPECT_EQ(others.back()->AutoNameCounter(), i);
  }
  EXPECT_EQ(others[3]->DatabaseName(), "Other_3");
  TKdbDatabase database;
  database.SetDatabaseName("Db");
  database.SetAutoDatabaseName(true);
  EXPECT_TRUE(database.AutoDatabaseName());
  // The counter is shared across different base names: the four databases named \"Other\" hold 0
  // to 3, so \"Db\" gets 4.
  EXPECT_EQ(database.DatabaseName(), "Db_4");
  // Switching it off keeps the name.
  database.SetAutoDatabaseName(false);
  EXPECT_EQ(database.DatabaseName(), "Db_4");

  // Only one database of an owner may have it.
  TComponent form(nullptr);
  // Both databases have the form as their owner, which is what makes the first one's request fail;
  // those above have no owner and are not limited this way.
  auto* first = new TKdbDatabase(&form);
  first->SetDatabaseName("Erste");
  new TKdbDatabase(&form);
  try {
    first->SetAutoDatabaseName(true);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(MessageOf(e),
              "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  }
  // The refused switch must leave the flag and the name as they were.
  EXPECT_FALSE(first->AutoDatabaseName());
  EXPECT_EQ(first->DatabaseName(), "Erste");
}

// ---------------------------------------------------------------------------
// The password callback

TEST_F(KdbDatabaseTest, ThePasswordCallbackAnswersFromTheHandlerOrTheDefaultEvent) {
  auto database = Connected();
  const int16_t session = database->SessionHandle();
  // 100 characters with 40 umlauts at the end. The cut at 80 leaves 60 'k' and 20 'ü', so the
  // check covers the length and characters outside ASCII together.
  const std::u16string longKey = std::u16string(60, u'k') + std::u16string(40, u'\u00fc');
  // Calls the callback directly. Answer 0 means that the buffer holds a key, 1 that there is none;
  // DefaultAsked shows whether the default event was reached, which must not happen if the
  // database has a handler.
  struct Case {
    const char* Label;
    bool Handler;
    bool HandlerRetries;
    bool DefaultEvent;
    int32_t Answer;
    std::u16string Key;  // what the buffer holds for answer 0
    bool DefaultAsked;
  };
  const std::vector<Case> cases = {
      {"handler with a long key", true, true, true, 0, longKey.substr(0, 80), false},
      {"handler without retry", true, false, true, 1, u"", false},
      {"default event", false, false, true, 0, u"Standard", true},
      {"neither", false, false, false, 1, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Starts as a value other than null, so the null check below can pass only if the handler was
    // really called.
    TObject* handlerSender = database.get();
    database->OnPassword = nullptr;
    if (c.Handler)
      database->OnPassword = [&](TObject* Sender, const std::string& TableName, std::u16string& Key, bool& Retry) {
        handlerSender = Sender;
        EXPECT_EQ(TableName, "Geheim");
        Key = longKey;
        Retry = c.HandlerRetries;
      };
    bool defaultAsked = false;
    SetDefaultPasswordEvent(nullptr);
    if (c.DefaultEvent)
      SetDefaultPasswordEvent([&](TObject* Sender, const std::string&, std::u16string& Key, bool& Retry) {
        // Called by the engine, the event gets no Sender. An open through the component passes the
        // database instead.
        EXPECT_EQ(Sender, nullptr);
        defaultAsked = true;
        Key = u"Standard";
        Retry = true;
      });
    uint8_t buffer[512];
    // Filled with a value other than zero, so that the end of the key is found only if the
    // callback writes the terminator itself.
    std::fill(std::begin(buffer), std::end(buffer), uint8_t('X'));
    EXPECT_EQ(PasswordCallback(session, "Geheim", buffer), c.Answer);
    EXPECT_EQ(defaultAsked, c.DefaultAsked);
    if (c.Handler) {
      EXPECT_EQ(handlerSender, nullptr);
    }
    if (c.Answer == 0) {
      std::u16string key;
      // Reads 16-bit characters with the low byte first up to a pair of zero bytes. The bytes 0xFC
      // 0x00, for example, give 0x00FC, the 'ü'.
      for (size_t i = 0; buffer[2 * i] != 0 || buffer[2 * i + 1] != 0; ++i)
        key.push_back(char16_t(buffer[2 * i] | buffer[2 * i + 1] << 8));
      EXPECT_EQ(key, c.Key);
    }
  }
}

// Here the engine itself calls the callback during FindOrOpenTable, without the component's retry
// loop in between.
TEST_F(KdbDatabaseTest, TheEngineOpensAProtectedTableWithTheKeyOfTheCallback) {
  auto database = Connected();
  const std::u16string longKey = std::u16string(60, u'k') + std::u16string(40, u'w');
  const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Id", ctRecordId, 1)};
  // The table is protected with the first 80 characters, so the handler's full 100 match only if
  // the callback cuts them at exactly that length.
  CreateTable(*database, "Geheim", fields, longKey.substr(0, 80), temFastEncrypt);
  TKdbLocalSession& local = Local(database->SessionHandle());

  // The handler gives up: the engine reports the wrong key.
  int32_t asked = 0;
  database->OnPassword = [&](TObject*, const std::string&, std::u16string& Key, bool& Retry) {
    ++asked;
    Key = longKey;
    Retry = false;
  };
  // The handler supplied a fitting key but left Retry false: the key is then ignored. The engine's
  // own call returns the negated engine code.
  EXPECT_EQ(local.FindOrOpenTable("Geheim", u"", KdbOpenEverything, true, false), -KdbErrorInvalidCredentials);
  EXPECT_EQ(asked, 1);

  // The engine gets the first 80 characters of the handler's 100.
  database->OnPassword = [&](TObject*, const std::string&, std::u16string& Key, bool& Retry) {
    ++asked;
    Key = longKey;
    // The count is 1 from before and becomes 2 at the first request, so Retry is true and the key
    // fits. Should it not fit, the limit of 4 ends the requests.
    Retry = asked < 4;
  };
  EXPECT_GT(local.FindOrOpenTable("Geheim", u"", KdbOpenEverything, true, false), 0);
  EXPECT_EQ(asked, 2);
}

// An exception thrown by the handler deep inside an engine call must come out of
// KdbCallWithCallbacks with its type and text intact.
TEST_F(KdbDatabaseTest, AnExceptionOfThePasswordHandlerReachesTheCaller) {
  auto database = Connected();
  CreateTable(*database, "Geheim", {MakeFieldSpec(0, "Id", ctRecordId, 1)}, u"Schluessel", temFastEncrypt);
  TKdbLocalSession& local = Local(database->SessionHandle());
  database->OnPassword = [&](TObject*, const std::string&, std::u16string&, bool&) {
    throw std::runtime_error("Abbruch im Dialog");
  };
  try {
    KdbCallWithCallbacks([&] { return local.FindOrOpenTable("Geheim", u"", KdbOpenEverything, true, false); });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Abbruch im Dialog");
  }
  // After delivery nothing may remain kept, or a later call could report this exception a second
  // time.
  EXPECT_FALSE(KdbCallbackExceptionKept());
  EXPECT_FALSE(IsOpen(*database, u"Geheim"));
}

}  // namespace
