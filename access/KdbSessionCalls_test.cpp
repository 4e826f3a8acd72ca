/*
 * Exercises the session calls through the flat interface and then looks behind it, at the local
 * session's services, relations and link model, to see that the arguments arrived. Most tests open
 * a session on a folder supplied by the fixture and check both the interface code and the engine
 * message behind it. Remote routing is tested with a recording session put into the session list
 * by hand. Output buffers and records are often filled with a marker first, so that missing or
 * excess writes show. Several case tables depend on their order, because earlier rows leave files
 * or settings for later ones.
 */
#include "access/KdbSessionCalls.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbRemoteSession.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/CompoundFileIntf.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/OSFileCalls.h"
#include "foundation/SessionList.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"

namespace {

using KdbSessionCallsTest = AccessTest;

// The last error as the interface reports it: number and UTF-8 text.
struct TLastError {
  // Starts at -1 because 0 means "no error"; a call that never wrote the number would otherwise
  // look like success.
  int16_t Number = -1;
  std::string Text;
};

TLastError LastError(int16_t Session) {
  TLastError error;
  // One element more than the length passed below: the interface counts characters without the
  // closing zero.
  char buffer[300];
  EXPECT_EQ(KdbGetLastError(Session, &error.Number, buffer, 299), 0);
  // The engine's text is ANSI, so it is converted before tests compare it or print it.
  error.Text = AnsiToUtf8(buffer);
  return error;
}

// Binary mode keeps the bytes exact, which matters when a damaged copy of a database file is made
// from them.
std::string ReadWholeFile(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream file(Path, std::ios::binary | std::ios::trunc);
  file << Bytes;
  // A fatal assertion in a helper leaves just the helper. The calling test is marked as failed but
  // carries on with its next statement.
  ASSERT_TRUE(file.good()) << Path;
}

// ---------------------------------------------------------------------------
// Handles and routing

TEST_F(KdbSessionCallsTest, EveryCallRefusesANumberWithoutASession) {
  // One real session has to exist, so that 2 is a number just past a valid one and not merely a
  // number in an empty list.
  ASSERT_EQ(KdbOpenSession(Folder().c_str()), 1);
  TKdbSessionConfig config;
  int16_t words[2] = {};
  char text[20];
  char16_t wide[20];
  // The lambdas share the buffers above by reference, which is fine because they run one after
  // another and the results in them are not looked at. CloseDatabase and CloseSession belong to
  // the table too; they cannot disturb session 1, since its number is not among those tried.
  const std::vector<std::pair<const char*, std::function<TKdbResult(int16_t)>>> calls = {
      {"CreateDatabase", [&](int16_t s) { return KdbCreateDatabase(s, 0, Folder("x").c_str(), 0, 0, u""); }},
      {"OpenDatabase", [&](int16_t s) { return KdbOpenDatabase(s, Folder().c_str(), u"", u"", 40960, 0); }},
      {"CloseDatabase", [](int16_t s) { return KdbCloseDatabase(s); }},
      {"CloseSession", [](int16_t s) { return KdbCloseSession(s); }},
      {"IsSingleFileDatabase", [](int16_t s) { return KdbIsSingleFileDatabase(s); }},
      {"GetSessionInfo", [&](int16_t s) { return KdbGetSessionInfo(s, words); }},
      {"GetLastError", [&](int16_t s) { return KdbGetLastError(s, words, text, 19); }},
      {"GetErrorSource", [&](int16_t s) { return KdbGetErrorSource(s, wide, 19); }},
      {"SetSessionConfig", [&](int16_t s) { return KdbSetSessionConfig(s, &config); }},
      {"GetSessionConfig", [&](int16_t s) { return KdbGetSessionConfig(s, &config); }},
      {"SetSessionOptions", [](int16_t s) { return KdbSetSessionOptions(s, 1, 1, 20000); }},
      {"SetFileDefaults", [](int16_t s) { return KdbSetFileDefaults(s, 4096, 512); }},
      {"SetLogLevel", [](int16_t s) { return KdbSetLogLevel(s, 0); }},
      {"SetPasswordCallback", [](int16_t s) { return KdbSetPasswordCallback(s, nullptr); }},
      {"CloseUnusedTables", [](int16_t s) { return KdbCloseUnusedTables(s); }},
      {"AddTableLink", [](int16_t s) { return KdbAddTableLink(s, "$A[x]=$B[y]"); }},
      {"SetTableLinks", [](int16_t s) { return KdbSetTableLinks(s, u""); }},
      {"GetTableLinks", [&](int16_t s) { return KdbGetTableLinks(s, wide, 19); }},
      {"SetPrimaryTable", [](int16_t s) { return KdbSetPrimaryTable(s, 1); }},
      {"StartTransaction", [](int16_t s) { return KdbStartTransaction(s); }},
      {"EndTransaction", [](int16_t s) { return KdbEndTransaction(s, 1); }},
  };
  for (const auto& [name, call] : calls) {
    for (const int16_t session : {int16_t(0), int16_t(-1), int16_t(2), int16_t(100), int16_t(101), int16_t(32767)}) {
      // Names the call and the number in a failure message, as the expectation below is the same
      // line for each combination.
      SCOPED_TRACE(std::string(name) + " " + std::to_string(session));
      EXPECT_EQ(call(session), KdbErrInvalidSession);
    }
  }
}

// KdbOpenSession alone gives a valid number without an open database. In that state the three
// calls that add, set and list links must answer as if the number were wrong, while the settings
// calls already work.
TEST_F(KdbSessionCallsTest, TheLinkCallsNeedTheDatabaseOpen) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  char16_t buffer[20];
  EXPECT_EQ(KdbAddTableLink(session, "$A[x]=$B[y]"), KdbErrInvalidSession);
  EXPECT_EQ(KdbSetTableLinks(session, u""), KdbErrInvalidSession);
  EXPECT_EQ(KdbGetTableLinks(session, buffer, 19), KdbErrInvalidSession);
  // The settings calls serve the session before its database opens.
  EXPECT_EQ(KdbSetFileDefaults(session, 8192, 1024), 0);
  EXPECT_EQ(KdbCloseUnusedTables(session), 0);
  // A closed database is answered with a plain 0 here, not with an error.
  EXPECT_EQ(KdbIsSingleFileDatabase(session), 0);
}

// A server session that records what reaches it.
class TSessionRecordingRemote : public TKdbRemoteSession {
public:
  TSessionRecordingRemote() : TKdbRemoteSession("Kunden@Srv1") { FServerSessionNo = 1; }

  TKdbResult OpenDatabase(TKdbSessionHandle Session, const char* Location, const char16_t* UserName,
                          const char16_t* Password, int32_t CacheSize, uint16_t Flags) override {
    // The arguments are flattened into one string, so a single comparison at the end of the test
    // checks their values and the order of the calls together.
    Calls.push_back("OpenDatabase " + std::to_string(Session) + " " + Location + " " + WideToAnsi(UserName) + " " +
                    WideToAnsi(Password) + " " + std::to_string(CacheSize) + " " + std::to_string(Flags));
    return 0;
  }
  TKdbResult GetLastError(TKdbSessionHandle Session, int16_t* ErrorNo, char* Buffer, int16_t MaxLen) override {
    // Buffer is left out of the record; that it was passed on shows by the text written into it.
    Calls.push_back("GetLastError " + std::to_string(Session) + " " + std::to_string(MaxLen));
    *ErrorNo = 37;
    KdbCopyText(Buffer, MaxLen, "fern");
    return 0;
  }
  TKdbResult GetSessionConfig(TKdbSessionHandle Session, TKdbSessionConfig* Config) override {
    Calls.push_back("GetSessionConfig " + std::to_string(Session));
    // Writes the record and still returns an error, so the test can see that both the output and
    // the result pass through the routing untouched.
    Config->SetConnectionNo(99);
    return -108;
  }
  TKdbResult SetPrimaryTable(TKdbSessionHandle Session, TKdbRelationHandle Relation) override {
    Calls.push_back("SetPrimaryTable " + std::to_string(Session) + " " + std::to_string(Relation));
    return 0;
  }
  TKdbResult GetTableLinks(TKdbSessionHandle Session, char16_t*, int32_t MaxLen) override {
    Calls.push_back("GetTableLinks " + std::to_string(Session) + " " + std::to_string(MaxLen));
    // Larger than an int16_t can hold, so a result narrowed to 16 bits on its way back would show.
    return 40000;
  }

  std::vector<std::string> Calls;
};

// Two local sessions take the numbers 1 and 2, which puts the remote one at 3. Its server session
// number is 1, so the 3 in the records proves that the caller's handle is what gets passed on.
TEST_F(KdbSessionCallsTest, ARemoteSessionGetsTheCallsWithTheirArgumentsUnchanged) {
  ASSERT_EQ(KdbOpenSession(Folder("a").c_str()), 1);
  ASSERT_EQ(KdbOpenSession(Folder("b").c_str()), 2);
  std::unique_ptr<TKdbSession> owned = std::make_unique<TSessionRecordingRemote>();
  // Add takes the owning pointer, so a plain one is fetched beforehand to read the recorded calls.
  // It is valid as long as the session list keeps the session.
  auto* remote = static_cast<TSessionRecordingRemote*>(owned.get());
  ASSERT_EQ(SessionList().Add(owned), 3);
  ASSERT_EQ(KdbSessionHandleKind(3), KdbHandleRemote);

  // Flags 5 combines read-only (1) and secure flush (4) and must arrive as that number, not taken
  // apart.
  EXPECT_EQ(KdbOpenDatabase(3, "Kunden", u"Anna", u"geheim", 40960, 5), 0);
  int16_t number = 0;
  char text[10];
  EXPECT_EQ(KdbGetLastError(3, &number, text, 9), 0);
  EXPECT_EQ(number, 37);
  EXPECT_STREQ(text, "fern");
  TKdbSessionConfig config;
  EXPECT_EQ(KdbGetSessionConfig(3, &config), -108);
  EXPECT_EQ(config.ConnectionNo(), 99);
  EXPECT_EQ(KdbSetPrimaryTable(3, 517), 0);
  char16_t links[4];
  EXPECT_EQ(KdbGetTableLinks(3, links, 3), 40000);
  // Local settings only: nothing reaches the server.
  EXPECT_EQ(KdbSetLogLevel(3, 4), 0);
  EXPECT_EQ(KdbSetPasswordCallback(3, nullptr), 0);
  // No remote form.
  EXPECT_EQ(KdbSetTableLinks(3, u"$A[x]=$B[y]"), KdbErrNotSupported);
  EXPECT_EQ(KdbStartTransaction(3), KdbErrNotSupported);
  EXPECT_EQ(KdbEndTransaction(3, 0), KdbErrNotSupported);
  // Not overridden: the server cannot be reached.
  EXPECT_EQ(KdbIsSingleFileDatabase(3), KdbErrServerUnavailable);

  // Five entries for eleven calls: the two local settings, the three unsupported calls and the one
  // that is not overridden add nothing.
  const std::vector<std::string> expected = {"OpenDatabase 3 Kunden Anna geheim 40960 5", "GetLastError 3 9",
                                             "GetSessionConfig 3", "SetPrimaryTable 3 517", "GetTableLinks 3 3"};
  EXPECT_EQ(remote->Calls, expected);
}

TEST_F(KdbSessionCallsTest, OneTransactionAtATime) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  // Ending without a running transaction is not an error, so a caller may end one unconditionally.
  EXPECT_EQ(KdbEndTransaction(session, 1), 0);
  EXPECT_EQ(KdbStartTransaction(session), 0);
  // The refused second start comes back as the negated message number, and the positive number is
  // then found in the last error.
  EXPECT_EQ(KdbStartTransaction(session), -KdbErrorTransactionRunning);
  EXPECT_EQ(LastError(session).Number, KdbErrorTransactionRunning);
  EXPECT_EQ(KdbEndTransaction(session, 0), 0);
  // This start shows that the rollback before it really ended the transaction; ending gives 0 in
  // either case and would prove nothing alone.
  EXPECT_EQ(KdbStartTransaction(session), 0);
  EXPECT_EQ(KdbEndTransaction(session, 1), 0);
}

// ---------------------------------------------------------------------------
// Creating and opening databases

TEST_F(KdbSessionCallsTest, CreatingADatabaseNeedsAFreeNameAndAFolder) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  // A folder carrying the name a compound file would get, so "taken" must be refused although no
  // such file exists.
  ASSERT_TRUE(ForceDirs(Folder("taken.kdbd")));
  // A plain file used as a parent in two cases below, where no folder or database can be made
  // beneath it.
  WriteWholeFile(Folder("file"), "x");
  struct Case {
    int16_t Kind;
    std::string Location;
    TKdbResult Result;
    std::string Made;  // the folder or file made, when it is made
  };
  // The rows run in this order in one folder. The first makes kunden.kdbd; the next two name that
  // same file, once without and once with the extension, and are refused. A location with its own
  // extension keeps it, and missing parent folders are made. A folder database may be created
  // twice, as its folder may already exist.
  const Case cases[] = {
      {1, Folder("kunden"), 0, Folder("kunden.kdbd")},
      {1, Folder("kunden"), KdbErrCannotCreateDatabase, ""},
      {1, Folder("kunden.kdbd"), KdbErrCannotCreateDatabase, ""},
      {1, Folder("taken"), KdbErrCannotCreateDatabase, ""},
      {1, Folder("neu/tief/lager.kdb"), 0, Folder("neu/tief/lager.kdb")},
      {1, Folder("file") + "/lager", KdbErrCannotCreateDatabase, ""},
      {0, Folder("ordner/unter"), 0, Folder("ordner/unter")},
      {0, Folder("ordner/unter"), 0, Folder("ordner/unter")},
      {0, Folder("file") + "/ordner", KdbErrCannotCreateDatabase, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + " " + c.Location);
    EXPECT_EQ(KdbCreateDatabase(session, c.Kind, c.Location.c_str(), 0, 0, u""), c.Result);
    if (!c.Made.empty()) {
      // Kind 1 must leave a file and kind 0 a folder, so the check depends on the kind.
      EXPECT_TRUE(c.Kind == 1 ? SysFileExists(c.Made) : DirExists(c.Made));
    }
    if (c.Kind == 1 && c.Result == 0) {
      EXPECT_TRUE(TcvCompoundFileIntf::IsCompoundFile(c.Made));
    }
    if (c.Result < 0) {
      // The interface code is the same for each refusal; the engine message is what tells the
      // reason, so one must be there.
      EXPECT_NE(LastError(session).Number, 0);
    }
  }
  // The extension is added only when missing; a location that already has it must not get a second
  // one.
  EXPECT_FALSE(SysFileExists(Folder("kunden.kdbd.kdbd")));
}

TEST_F(KdbSessionCallsTest, ACatalogIsMadeOnlyForTheLowByteAndLeavesTheDatabaseClosed) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  // 0x100 is nonzero as a whole but has a zero low byte, so no catalog may appear. The 1 further
  // down has it set.
  ASSERT_EQ(KdbCreateDatabase(session, 0, Folder("ohne").c_str(), 0x100, 0, u""), 0);
  EXPECT_FALSE(SysFileExists(Folder("ohne/sys_UserTables.dat")));
  ASSERT_EQ(KdbCreateDatabase(session, 0, Folder("mit").c_str(), 1, 0, u""), 0) << Message(session);
  EXPECT_TRUE(SysFileExists(Folder("mit/sys_UserTables.dat")));
  EXPECT_TRUE(SysFileExists(Folder("mit/sys_UserColumns.dat")));
  // Making the catalog must leave the session closed; otherwise the open that follows would be
  // refused.
  EXPECT_FALSE(Local(session).IsOpen());

  ASSERT_EQ(KdbOpenDatabase(session, Folder("mit").c_str(), u"", u"", 40960, 0), 0) << Message(session);
  // Preset to -1, a value the call does not give for either element, so elements left unwritten
  // are noticed.
  int16_t info[2] = {-1, -1};
  EXPECT_EQ(KdbGetSessionInfo(session, info), 0);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1], temNone);
  EXPECT_GT(Local(session).FindRelationNo("sys_UserColumns"), 0);
}

TEST_F(KdbSessionCallsTest, ACatalogThatCannotBeMadeFailsTheCreation) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  // A folder where the catalog's data file belongs.
  ASSERT_TRUE(ForceDirs(Folder("db/sys_UserTables.dat")));
  // The database folder itself already exists and is fine. The failure of the catalog alone must
  // be enough to fail the whole creation.
  EXPECT_EQ(KdbCreateDatabase(session, 0, Folder("db").c_str(), 1, 0, u""), KdbErrCannotCreateDatabase);
  const TLastError error = LastError(session);
  EXPECT_NE(error.Number, 0);
  // The message has to name the table, since the interface code does not say what could not be
  // made.
  EXPECT_NE(error.Text.find("sys_UserTables"), std::string::npos) << error.Text;
  // Even after a failure halfway, the session must be left closed and ready for another attempt.
  EXPECT_FALSE(Local(session).IsOpen());
}

TEST_F(KdbSessionCallsTest, ASessionWithItsDatabaseOpenCreatesAndOpensNoOther) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  const std::string location = Local(session).Location();
  // Creating is refused while a database is open, and before anything touches the disk: the folder
  // must not exist afterwards.
  EXPECT_EQ(KdbCreateDatabase(session, 0, Folder("zwei").c_str(), 0, 0, u""), KdbErrCannotCreateDatabase);
  EXPECT_EQ(LastError(session).Number, KdbErrorException);
  EXPECT_FALSE(DirExists(Folder("zwei")));
  // Without this the error left by the refused creation would satisfy the check after the open,
  // even if the open reported nothing.
  Local(session).Services().ClearError();
  // Location, cache size and the exclusive flag all differ from those in force, so a setting that
  // slipped through would be visible in the checks on location and cache size below.
  EXPECT_EQ(KdbOpenDatabase(session, Folder("zwei").c_str(), u"", u"", 100, 1), KdbErrNoSession);
  EXPECT_EQ(LastError(session).Number, KdbErrorException);
  // The open database keeps its settings.
  EXPECT_EQ(Local(session).Location(), location);
  EXPECT_EQ(Local(session).CacheSize(), KdbDefaultCacheSize);
  EXPECT_TRUE(Local(session).IsOpen());
}

TEST_F(KdbSessionCallsTest, OpeningADatabaseSortsItsFailures) {
  // An encrypted catalog with a password.
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  ASSERT_EQ(KdbCreateDatabase(session, 0, Folder("geheim").c_str(), 1, temBlowfish, u"Sesam"), 0) << Message(session);
  // A compound file that keeps its signature and lost the rest.
  ASSERT_EQ(KdbCreateDatabase(session, 1, Folder("kaputt").c_str(), 0, 0, u""), 0);
  const std::string bytes = ReadWholeFile(Folder("kaputt.kdbd"));
  ASSERT_GT(bytes.size(), 16u);
  // Cuts the file to its first 16 bytes, enough to be recognised as a compound file but not to be
  // opened as one.
  WriteWholeFile(Folder("kaputt.kdbd"), bytes.substr(0, 16));
  // Makes sure the case tests a damaged database and not merely a file of another type.
  ASSERT_TRUE(TcvCompoundFileIntf::IsCompoundFile(Folder("kaputt.kdbd")));

  struct Case {
    std::string Location;
    std::u16string Password;
    TKdbResult Result;
    int16_t Message;
  };
  // The damaged file reports the same message as the missing one. The successful row must stay
  // last: once the database is open, the session refuses any further open.
  const Case cases[] = {
      {Folder("fehlt"), u"", KdbErrNoDatabase, KdbErrorFileNotFound},
      {Folder("kaputt.kdbd"), u"", KdbErrNoDatabase, KdbErrorFileNotFound},
      {Folder("geheim"), u"Falsch", KdbErrNoDatabase, KdbErrorInvalidCredentials},
      {Folder("geheim"), u"Sesam", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Location + " " + WideToAnsi(c.Password));
    // The error is cleared for each row, so the 0 expected for the successful one is not hidden by
    // the failure before it.
    Local(session).Services().ClearError();
    EXPECT_EQ(KdbOpenDatabase(session, c.Location.c_str(), u"Anna", c.Password.c_str(), 40960, 0), c.Result);
    EXPECT_EQ(LastError(session).Number, c.Message);
    EXPECT_EQ(Local(session).IsOpen(), c.Result == 0);
  }
  ASSERT_TRUE(Local(session).IsOpen());
  int16_t info[2] = {};
  EXPECT_EQ(KdbGetSessionInfo(session, info), 0);
  EXPECT_EQ(info[0], 1);
  // The encryption kind given at creation is read back from the opened database, not from an
  // argument of this open.
  EXPECT_EQ(info[1], temBlowfish);
}

TEST_F(KdbSessionCallsTest, AnyOtherFailureToOpenIsRefusedAsNoSession) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  ASSERT_EQ(KdbCreateDatabase(session, 0, Folder().c_str(), 0, 0, u""), 0);
  // Taking the language core away makes the open fail with a message that is neither "file not
  // found" nor "invalid credentials", so the mapping has to fall to its other branch,
  // KdbErrNoSession.
  ResetKdbLanguageCore();
  EXPECT_EQ(KdbOpenDatabase(session, Folder().c_str(), u"", u"", 40960, 0), KdbErrNoSession);
  EXPECT_EQ(LastError(session).Number, KdbErrorNotSupported);
  EXPECT_FALSE(Local(session).IsOpen());
  // The registration outlives this test, so it must be restored for the tests after it. The checks
  // in between are EXPECTs, which do not leave the test early and skip this line.
  RegisterKdbLanguageCore();
}

TEST_F(KdbSessionCallsTest, TheOpenFlagsAndTheCacheSizeReachTheSession) {
  {
    // The table is made in a session of its own that is closed again, so that the sessions below
    // open it from disk with their own flags.
    const int16_t maker = OpenFolderSession();
    ASSERT_GT(maker, 0);
    ASSERT_GT(AddTable(maker, "Kunde", 5, {{"Nr", ctLongInt}}), 0);
    ASSERT_EQ(KdbCloseSession(maker), 0);
  }
  // Flags goes into KdbOpenDatabase; Set and Clear are masks for the flags the table ends up with.
  struct Case {
    uint16_t Flags;
    uint16_t Set;    // table open flags that must be set
    uint16_t Clear;  // and those that must be clear
  };
  // Secure flush shows up on the table as KdbOpenReopenFiles. The last two rows show that the
  // no-lock-file bit works together with read-only: 1 + 8 drops the lock file, 8 alone changes
  // nothing.
  const Case cases[] = {
      {0, KdbOpenModify, KdbOpenExclusive | KdbOpenReopenFiles | KdbOpenNoLockFile},
      {KdbOpenDbReadOnly, 0, KdbOpenAccessMask | KdbOpenNoLockFile},
      {KdbOpenDbExclusive, KdbOpenExclusive | KdbOpenModify, KdbOpenReopenFiles},
      {KdbOpenDbSecureFlush, KdbOpenReopenFiles, KdbOpenExclusive},
      {KdbOpenDbReadOnly | KdbOpenDbNoLockFileReadOnly, KdbOpenNoLockFile, KdbOpenAccessMask},
      {KdbOpenDbNoLockFileReadOnly, KdbOpenModify, KdbOpenNoLockFile},
  };
  // Raised before each open, so the rows use 1001 to 1006 and a value left over from an earlier
  // row cannot pass.
  int32_t cache = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flags);
    // A new session for each row, because the settings of an open database no longer change.
    const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
    ASSERT_GT(session, 0);
    ASSERT_EQ(KdbOpenDatabase(session, Folder().c_str(), u"", u"", ++cache, c.Flags), 0) << Message(session);
    EXPECT_EQ(Local(session).CacheSize(), cache);
    // The request is the same for each row, so differences in the resulting flags come from the
    // session's own settings.
    const int32_t table = Local(session).FindOrOpenTable("Kunde", u"", KdbOpenEverything, false, false);
    ASSERT_GT(table, 0) << Message(session);
    const uint16_t flags = Local(session).GetRelation(table)->Flags();
    EXPECT_EQ(flags & c.Set, c.Set) << std::hex << flags;
    EXPECT_EQ(flags & c.Clear, 0) << std::hex << flags;
    ASSERT_EQ(KdbCloseSession(session), 0);
  }
}

TEST_F(KdbSessionCallsTest, ASingleFileDatabaseSaysSo) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(KdbCreateDatabase(session, 1, Folder("eine").c_str(), 0, 0, u""), 0);
  // Created as "eine" and opened with the extension the creation added.
  ASSERT_EQ(KdbOpenDatabase(session, Folder("eine.kdbd").c_str(), u"", u"", 40960, 0), 0) << Message(session);
  EXPECT_EQ(KdbIsSingleFileDatabase(session), 1);
  int16_t info[2] = {-1, -1};
  EXPECT_EQ(KdbGetSessionInfo(session, info), 0);
  // The database was made with WithCatalog 0, so the catalog flag must be 0 although the database
  // is open.
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(KdbCloseDatabase(session), 0);
  // Closing turns the answer back to 0, although the file is still a compound file.
  EXPECT_EQ(KdbIsSingleFileDatabase(session), 0);
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(KdbSessionCallsTest, TheLastErrorGivesTheEngineMessageAndItsText) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  // A session without any failure gives number 0 and an empty text, not an error result.
  TLastError error = LastError(session);
  EXPECT_EQ(error.Number, 0);
  EXPECT_EQ(error.Text, "");
  // A link to a table that is not open: the interface code differs from
  // the engine message.
  EXPECT_LT(KdbAddTableLink(session, "$A[Nr]=$Fehlt[Nr]"), 0);
  error = LastError(session);
  EXPECT_EQ(error.Number, KdbErrorInvalidTable);
  // The text is built with the same formatter the call uses, so the test does not depend on the
  // wording. "A" is the detail: the first table of the link that was not found.
  EXPECT_EQ(error.Text, AnsiToUtf8(FormatEngineMessage(KdbErrorInvalidTable, "A")));

  char buffer[8];
  // The marker shows how far the call writes. With MaxLen 5 the text takes indexes 0 to 4 and the
  // zero index 5, so index 6 must still hold 'x'.
  std::memset(buffer, 'x', sizeof buffer);
  int16_t number = 0;
  EXPECT_EQ(KdbGetLastError(session, &number, buffer, 5), 0);
  EXPECT_EQ(std::string(buffer), FormatEngineMessage(KdbErrorInvalidTable, "A").substr(0, 5));
  EXPECT_EQ(buffer[6], 'x');
  std::memset(buffer, 'x', sizeof buffer);
  // A negative length writes nothing at all, not even the zero, but the call still succeeds.
  EXPECT_EQ(KdbGetLastError(session, &number, buffer, -1), 0);
  EXPECT_EQ(buffer[0], 'x');
}

TEST_F(KdbSessionCallsTest, TheErrorSourceGivesTheTextAndThePosition) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  // The error is planted directly, because just the transfer of text and position is of interest.
  // Byte E4 is an ANSI letter that must arrive as the UTF-16 unit 00E4.
  Local(session).Services().SetErrorAt(KdbErrorInvalidCredentials, "", true, "Name \xE4> 0", 7);
  char16_t buffer[20];
  EXPECT_EQ(KdbGetErrorSource(session, buffer, 19), 7);
  EXPECT_EQ(std::u16string(buffer), u"Name \u00E4> 0");
  // The text is cut to four characters, yet the position stays 7: it refers to the whole source,
  // not to the part copied.
  EXPECT_EQ(KdbGetErrorSource(session, buffer, 4), 7);
  EXPECT_EQ(std::u16string(buffer), u"Name");
}

// ---------------------------------------------------------------------------
// Configuration and settings

// A source whose random numbers are always the lowest or always the
// highest of their range.
class TEdgeRandomClock : public TStatementClock {
public:
  explicit TEdgeRandomClock(bool Highest) : FHighest(Highest) {}
  // Follows the contract the calls rely on, results from 0 to Range - 1. A range of 0 or less
  // gives 0, so the result is never negative.
  int32_t Random(int32_t Range) override { return FHighest && Range > 0 ? Range - 1 : 0; }

private:
  bool FHighest;
};

TEST_F(KdbSessionCallsTest, TheDefaultConfigurationMatchesItsRecord) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  TKdbSessionConfig config;
  // Fills the record with a nonzero pattern, so bytes the call fails to reset differ from the
  // zeros expected below.
  config.Bytes.fill(0xAA);
  ASSERT_EQ(KdbGetSessionConfig(session, &config), 0);
  const int32_t number = config.ConnectionNo();

  // The whole record is compared byte by byte, which fixes its layout: the first text at 0, the
  // connection number at 388, the connection name at 392 and zeros elsewhere. Moving a field
  // breaks this test.
  std::array<uint8_t, 692> expected{};
  std::memcpy(expected.data(), "AUTO", 4);
  // The number is stored with its low byte first: 0x01020304 would give 04, 03, 02, 01 at 388 to
  // 391.
  expected[388] = uint8_t(number);
  expected[389] = uint8_t(number >> 8);
  expected[390] = uint8_t(number >> 16);
  expected[391] = uint8_t(number >> 24);
  std::memcpy(expected.data() + 392, "Undefined", 9);
  EXPECT_EQ(config.Bytes, expected);

  TKdbSessionConfig second;
  ASSERT_EQ(KdbGetSessionConfig(session, &second), 0);
  // The number is drawn anew for each record, so two defaults from the same session must not share
  // it.
  EXPECT_NE(second.ConnectionNo(), number);
  EXPECT_EQ(KdbGetSessionConfig(session, nullptr), KdbErrInvalidRecord);
}

TEST_F(KdbSessionCallsTest, TheDefaultConnectionNumberIsNeverZero) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  for (const bool highest : {false, true}) {
    TEdgeRandomClock clock(highest);
    SetTimeSource(&clock);
    TKdbSessionConfig config;
    const TKdbResult result = KdbGetSessionConfig(session, &config);
    // The fixture's clock is put back before the checks, since the one installed above ends with
    // this loop pass and must not stay registered.
    SetTimeSource(&FClock);
    EXPECT_EQ(result, 0);
    // The two ends of the draw: 0 + 1 = 1 and 2147483645 + 1 = 2147483646.
    EXPECT_EQ(config.ConnectionNo(), highest ? 2147483646 : 1);
  }
}

TEST_F(KdbSessionCallsTest, TheConfigurationIsKeptAndItsFolderMade) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  TKdbSessionConfig config;
  // Starts from the defaults and then changes each field, so the values found later cannot be
  // defaults that happened to match.
  ASSERT_EQ(KdbGetSessionConfig(session, &config), 0);
  config.SetFirstKeptText("");
  config.SetPrivateDir(Folder("privat/platz3"));
  config.SetConnectionNo(4711);
  config.SetConnectionName("Platz 3");
  config.SetSecondKeptText("Ende");
  ASSERT_EQ(KdbSetSessionConfig(session, &config), 0);
  const TKdbServices& services = Local(session).Services();
  EXPECT_EQ(services.ConnectionId(), 4711);
  EXPECT_EQ(services.ConnectionName(), "Platz 3");
  EXPECT_EQ(services.FirstKeptText(), "");
  EXPECT_EQ(services.SecondKeptText(), "Ende");
  // Both levels of the path are new, so the call has to make the parent folder as well.
  EXPECT_TRUE(DirExists(Folder("privat/platz3")));

  // The log goes to the private folder, under the connection number.
  EXPECT_EQ(KdbSetLogLevel(session, 2), 0);
  // The file name carries the connection number 4711, so the configuration has to be set before
  // the log is opened.
  EXPECT_TRUE(SysFileExists(Folder("privat/platz3/KdbLog4711_01.txt")));
  EXPECT_EQ(services.LogLevel(), 2);
  EXPECT_EQ(KdbSetLogLevel(session, 0), 0);
  EXPECT_EQ(services.LogLevel(), 0);
  EXPECT_EQ(KdbSetSessionConfig(session, nullptr), KdbErrInvalidRecord);
}

TEST_F(KdbSessionCallsTest, ALogThatCannotBeMadeFailsTheLogLevel) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  // A file stands where the private folder's parent should be: no
  // permission bits involved, so this holds for any user.
  WriteWholeFile(Folder("datei"), "x");
  TKdbSessionConfig config;
  ASSERT_EQ(KdbGetSessionConfig(session, &config), 0);
  config.SetPrivateDir(Folder("datei") + "/privat");
  // The folder cannot be made, yet storing the configuration succeeds. The trouble is reported two
  // steps later, when the log file is to be created there.
  EXPECT_EQ(KdbSetSessionConfig(session, &config), 0);
  EXPECT_FALSE(DirExists(Folder("datei") + "/privat"));
  EXPECT_EQ(KdbSetLogLevel(session, 1), -KdbErrorWriteFile);
  EXPECT_EQ(LastError(session).Number, KdbErrorWriteFile);
  // A failed level change must leave the log closed instead of claiming level 1.
  EXPECT_EQ(Local(session).Services().LogLevel(), 0);
  // Level 0 needs no file, so it succeeds even with the unusable folder.
  EXPECT_EQ(KdbSetLogLevel(session, 0), 0);
}

TEST_F(KdbSessionCallsTest, OptionsAndFileDefaultsReachTheServices) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  const TKdbServices& services = Local(session).Services();
  EXPECT_EQ(KdbSetSessionOptions(session, 1, 0, 20000), 0);
  EXPECT_TRUE(services.SwapCaretParts());
  EXPECT_FALSE(services.CaseSensitiveNames());
  EXPECT_EQ(services.LockWaitTime(), 20000);
  // Reverses both options of the first call, so neither check can pass on a leftover value. The 2
  // shows that any nonzero byte counts as on.
  EXPECT_EQ(KdbSetSessionOptions(session, 0, 2, 1500), 0);
  EXPECT_FALSE(services.SwapCaretParts());
  EXPECT_TRUE(services.CaseSensitiveNames());
  EXPECT_EQ(services.LockWaitTime(), 1500);
  EXPECT_EQ(KdbSetFileDefaults(session, 8192, 1024), 0);
  EXPECT_EQ(services.IndexPageSize(), 8192);
  EXPECT_EQ(services.BlobBlockSize(), 1024);
}

// Never called here; the tests need nothing but its address.
int32_t AskPassword(int16_t, const char*, void*) { return 1; }

TEST_F(KdbSessionCallsTest, ThePasswordCallbackIsRegistered) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  EXPECT_EQ(KdbSetPasswordCallback(session, AskPassword), 0);
  EXPECT_EQ(Local(session).Services().PasswordCallback(), &AskPassword);
  // Null is a valid argument and takes the registered callback away again.
  EXPECT_EQ(KdbSetPasswordCallback(session, nullptr), 0);
  EXPECT_EQ(Local(session).Services().PasswordCallback(), nullptr);
}

TEST_F(KdbSessionCallsTest, ClosingUnusedTablesKeepsTheCatalogAndTablesInUse) {
  const int16_t session = int16_t(KdbOpenSession(Folder().c_str()));
  ASSERT_EQ(session, 1);
  ASSERT_EQ(KdbCreateDatabase(session, 0, Folder().c_str(), 1, 0, u""), 0);
  ASSERT_EQ(KdbOpenDatabase(session, Folder().c_str(), u"", u"", 40960, 0), 0) << Message(session);
  const int16_t unused = AddTable(session, "Kunde", 5, {{"Nr", ctLongInt}});
  const int16_t used = AddTable(session, "Artikel", 5, {{"Nr", ctLongInt}});
  ASSERT_GT(unused, 0);
  ASSERT_GT(used, 0);
  // The open cursor is the only difference between the two tables, so it alone must save "Artikel"
  // from being closed.
  ASSERT_GT(KdbOpenCursor(used, "C"), 0);
  EXPECT_EQ(KdbCloseUnusedTables(session), 0);
  // A closed relation's handle must stop being valid, while the handle of the table in use goes on
  // working.
  EXPECT_EQ(KdbRelationHandleKind(unused), KdbHandleInvalid);
  EXPECT_EQ(KdbRelationHandleKind(used), KdbHandleLocal);
  EXPECT_GT(Local(session).FindRelationNo("sys_UserTables"), 0);
  EXPECT_GT(Local(session).FindRelationNo("sys_UserColumns"), 0);
}

// ---------------------------------------------------------------------------
// The link model

class KdbSessionLinksTest : public AccessTest {
protected:
  // The base set-up must run first, as opening a session needs what it prepares. A failed ASSERT
  // here keeps the test body from running, so the tests can rely on the three handles.
  void SetUp() override {
    AccessTest::SetUp();
    FSession = OpenFolderSession();
    ASSERT_GT(FSession, 0);
    FKunde = AddTable(FSession, "Kunde", 5, {{"Nr", ctLongInt}, {"Name", ctString, 20}});
    FAuftrag = AddTable(FSession, "Auftrag", 5, {{"Nr", ctLongInt}, {"Name", ctString, 20}});
    ASSERT_GT(FKunde, 0);
    ASSERT_GT(FAuftrag, 0);
  }
  TKdbAdlModel& Model() { return Local(FSession).LinkModel(); }
  std::u16string Links() {
    char16_t buffer[200];
    // The result is the full length, which may exceed what was written. This helper therefore
    // suits lists of up to 199 characters.
    const TKdbResult length = KdbGetTableLinks(FSession, buffer, 199);
    EXPECT_GE(length, 0);
    // A negative result would become a huge size_t; it is raised to 0 so that a failure gives an
    // empty string instead of a read past the buffer.
    return std::u16string(buffer, size_t(std::max(length, 0)));
  }

  int16_t FSession = 0;
  int16_t FKunde = 0;
  int16_t FAuftrag = 0;
};

TEST_F(KdbSessionLinksTest, ALinkIsAddedAsOneItem) {
  EXPECT_EQ(KdbAddTableLink(FSession, "$Kunde[Nr]=$Auftrag[Nr]"), 0);
  EXPECT_EQ(Model().GetLinkItemCount(false), 1);
  EXPECT_EQ(Links(), u"$Kunde[Nr]=$Auftrag[Nr]");
  // A number column cannot be linked to a text column. The refusal must leave the model as it was,
  // hence the unchanged count after it.
  EXPECT_EQ(KdbAddTableLink(FSession, "$Kunde[Nr]=$Auftrag[Name]"), -KdbErrorIncompatibleLinkPair);
  EXPECT_EQ(Model().GetLinkItemCount(false), 1);
}

TEST_F(KdbSessionLinksTest, SetTableLinksKeepsTheLinesBeforeAFaultyOne) {
  // A link that must be gone after the first row, since setting a list replaces the old one
  // instead of adding to it.
  ASSERT_EQ(KdbAddTableLink(FSession, "$Kunde[Name]=$Auftrag[Name]"), 0);
  struct Case {
    std::u16string Text;
    TKdbResult Result;
    std::u16string Links;
  };
  // In the second row the third line is valid but follows a refused one, so it must not be added.
  // A first line that is refused leaves the model empty, and a trailing separator does no harm.
  const Case cases[] = {
      {u"$Kunde[Nr]=$Auftrag[Nr]\r$Auftrag[Name]=$Kunde[Name]", 0,
       u"$Kunde[Nr]=$Auftrag[Nr]\r$Auftrag[Name]=$Kunde[Name]"},
      {u"$Kunde[Nr]=$Auftrag[Nr]\r$Kunde[Nr]=$Fehlt[Nr]\r$Auftrag[Name]=$Kunde[Name]", KdbErrBadLink,
       u"$Kunde[Nr]=$Auftrag[Nr]"},
      {u"$Kunde[Nr]$Auftrag[Nr]", KdbErrBadLink, u""},
      {u"$Auftrag[Nr]=$Kunde[Nr]\r", 0, u"$Auftrag[Nr]=$Kunde[Nr]"},
      {u"", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Text));
    EXPECT_EQ(KdbSetTableLinks(FSession, c.Text.c_str()), c.Result);
    EXPECT_EQ(Links(), c.Links);
  }
  // Null counts as an empty text: the model is cleared and the call succeeds.
  EXPECT_EQ(KdbSetTableLinks(FSession, nullptr), 0);
}

TEST_F(KdbSessionLinksTest, GetTableLinksGivesTheFullLengthAndCutsTheText) {
  ASSERT_EQ(KdbSetTableLinks(FSession, u"$Kunde[Nr]=$Auftrag[Nr]\r$Auftrag[Name]=$Kunde[Name]"), 0);
  const std::u16string all = u"$Kunde[Nr]=$Auftrag[Nr]\r$Auftrag[Name]=$Kunde[Name]";
  struct Case {
    int32_t MaxLen;
    int32_t Written;  // -1: nothing, not even the zero
  };
  // The text has 23 + 1 + 27 = 51 characters, and that is the result in each case. MaxLen 0 still
  // writes the closing zero; -1 writes nothing.
  for (const Case c : {Case{10, 10}, Case{0, 0}, Case{-1, -1}, Case{100, int32_t(all.size())}}) {
    SCOPED_TRACE(c.MaxLen);
    char16_t buffer[120];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(KdbGetTableLinks(FSession, buffer, c.MaxLen), TKdbResult(all.size()));
    if (c.Written < 0) {
      EXPECT_EQ(buffer[0], u'#');
      continue;
    }
    EXPECT_EQ(std::u16string(buffer, size_t(c.Written)), all.substr(0, size_t(c.Written)));
    EXPECT_EQ(buffer[c.Written], 0);
    // The unit right after the zero must still hold the marker. The buffer of 120 leaves room for
    // this check even when the whole text is written.
    EXPECT_EQ(buffer[c.Written + 1], u'#');
  }
}

TEST_F(KdbSessionLinksTest, OnlyAnOpenRelationOfTheSessionBecomesThePrimaryTable) {
  const int16_t other = OpenFolderSession("anders");
  ASSERT_GT(other, 0);
  // The first table of its session, as "Kunde" is in the other. Equal table numbers make this the
  // case that a check of the table number alone would let through.
  const int16_t fremd = AddTable(other, "Fremd", 5, {{"Nr", ctLongInt}});
  ASSERT_GT(fremd, 0);
  // The other session's table has the same table number as Kunde.
  ASSERT_EQ(KdbRelationTableNo(fremd), KdbRelationTableNo(FKunde));
  for (const int16_t relation : {int16_t(0), int16_t(-1), int16_t(FKunde + 100), fremd, int16_t(FAuftrag + 256)}) {
    SCOPED_TRACE(relation);
    EXPECT_EQ(KdbSetPrimaryTable(FSession, relation), KdbCursorLinkTableClosed);
    // A refused handle must not change the model, so the primary table stays unset throughout the
    // loop.
    EXPECT_EQ(Model().PrimaryTable(), 0);
  }
  EXPECT_EQ(KdbSetPrimaryTable(FSession, FAuftrag), 0);
  // The model keeps the table number taken from the handle, not the handle itself.
  EXPECT_EQ(Model().PrimaryTable(), KdbRelationTableNo(FAuftrag));
}

TEST_F(KdbSessionLinksTest, ALongLinkListReportsItsFullLengthBeyondSixteenBits) {
  // Keys of five 39-character columns: each item's text is cut to 255.
  std::vector<TAccessColumn> columns;
  std::string key;
  for (int32_t n = 1; n <= 5; ++n) {
    columns.emplace_back("Spalte_mit_einem_recht_langen_Namen_00" + std::to_string(n), ctLongInt);
    // Five names of 39 characters and four commas make a key of 199 characters.
    key += (n > 1 ? "," : "") + columns.back().Name;
  }
  ASSERT_GT(AddTable(FSession, "Links", 5, columns), 0);
  ASSERT_GT(AddTable(FSession, "Rechts", 5, columns), 0);
  // 7 + 199 + 10 + 199 + 1 = 416 characters, well over the cut at 255.
  const std::string item = "$Links[" + key + "]=$Rechts[" + key + "]";
  ASSERT_GT(item.size(), 255u);
  // The same item is added until the model is full; repeated links are accepted.
  for (int32_t n = 0; n < KdbMaxLinkItems; ++n) ASSERT_EQ(KdbAddTableLink(FSession, item.c_str()), 0) << n;
  char16_t buffer[300];
  const TKdbResult length = KdbGetTableLinks(FSession, buffer, 299);
  // Each item counts 255 characters, plus one separator between neighbours. The buffer holds far
  // less, so the result must come from the full text and not from what was copied.
  EXPECT_EQ(length, KdbMaxLinkItems * 255 + KdbMaxLinkItems - 1);
  // Index 255 must be the separator, which proves that the first item was cut and the next one
  // begins right behind it.
  EXPECT_EQ(std::u16string(buffer, 256), Model().GetLinkItemText(1).substr(0, 255) + u"\r");
}

}  // namespace
