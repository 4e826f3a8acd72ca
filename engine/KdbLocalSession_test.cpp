/*
 * Exercises the session itself: making, opening and closing databases, and looking after the
 * relations it holds in handles 1 to 254. Tables and memory relations are put into handles and
 * then searched by name, closed, reused or freed, with checks on who may still be using them.
 * Accessors, virtual relations and listeners are the users that can hold a relation, and much of
 * the second half turns on the order in which they let go. The page manager and the session list
 * reach beyond a single session, so several tests compare their state before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>
#include <fstream>
#include <iterator>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbVirtualRelation.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/CompoundFileIntf.h"
#include "foundation/SessionList.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// Reads in binary mode, so the text is compared byte for byte. A file that cannot be opened gives
// an empty string and so fails the comparison with a text.
std::string FileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds nothing to the fixture and exists to give these tests a suite name of their own.
class LocalSessionTest : public SessionTest {};

// ---------------------------------------------------------------------------
// Databases

// The session found for a number is kept between lookups: a session
// removed is no longer found, and the session that takes its number next
// is found instead of the one kept.
TEST_F(LocalSessionTest, ASessionNumberFindsTheSessionThatHoldsItNow) {
  TKdbLocalSession& first = NewSession();
  const int32_t number = first.GetSessionNo();
  EXPECT_EQ(GetLocalSession(number), &first);
  // Asked twice on purpose: the second lookup can be answered from the session kept by the first.
  EXPECT_EQ(GetLocalSession(number), &first);
  EXPECT_EQ(GetLocalSession(number + 1), nullptr);
  SessionList().Remove(number);
  EXPECT_EQ(GetLocalSession(number), nullptr);
  TKdbLocalSession& second = NewSession();
  // The rest means something only if the number is really given out again, so this is an ASSERT. A
  // kept entry would now lead to the first session under the second one's number.
  ASSERT_EQ(second.GetSessionNo(), number);
  EXPECT_EQ(GetLocalSession(number), &second);
  TKdbLocalSession& third = NewSession();
  EXPECT_EQ(GetLocalSession(third.GetSessionNo()), &third);
  // The lookup of the third session has replaced what was kept, so returning to the earlier number
  // must search again and not answer with the third.
  EXPECT_EQ(GetLocalSession(number), &second);
}

TEST_F(LocalSessionTest, AFolderDatabaseGetsItsControlFileAtTheFirstOpen) {
  TKdbLocalSession& session = NewSession();
  const std::string location = FDir / "sub/Kunden";
  // Creates the missing parent "sub" along with the folder, but no control file yet. That file
  // takes its name from the last part of the path, Kunden, and is written by OpenDatabase.
  ASSERT_EQ(session.CreateDatabase(KdbFolderDatabase, location, u"", 0, false), 0);
  EXPECT_TRUE(SysDirectoryExists(location));
  const std::string control = location + "/Kunden.kdbd";
  EXPECT_FALSE(SysFileExists(control));
  session.SetLocation(location);
  ASSERT_EQ(session.OpenDatabase(), 0);
  EXPECT_TRUE(session.IsOpen());
  EXPECT_FALSE(session.IsSingleFileDatabase());
  EXPECT_EQ(FileText(control), "KestrelDB database control file for directory-based database");
  EXPECT_EQ(session.CloseDatabase(), 0);
  EXPECT_FALSE(session.IsOpen());
}

TEST_F(LocalSessionTest, ASingleFileDatabaseIsANewCompoundFile) {
  TKdbLocalSession& session = NewSession();
  // The extension is left out here and added by the session, which gives Lager.kdbd.
  ASSERT_EQ(session.CreateDatabase(KdbSingleFileDatabase, FDir / "Lager", u"", 0, false), 0);
  const std::string path = FDir / "Lager.kdbd";
  ASSERT_TRUE(SysFileExists(path));
  EXPECT_TRUE(TcvCompoundFileIntf::IsCompoundFile(path));
  {
    // The file is opened directly, without the session, and closed again before the session opens
    // the same file further down.
    TcvCompoundFileIntf file;
    file.SetFileName(path);
    file.Open();
    EXPECT_EQ(file.GetPageSize(), 8192);
    file.Close();
  }
  // A path that exists already, as file or folder, is refused.
  EXPECT_EQ(session.CreateDatabase(KdbSingleFileDatabase, path, u"", 0, false), -54);
  ASSERT_TRUE(SysCreateDirectory(FDir / "Ordner.kdbd"));
  // The name is given without its extension, so the check has to look at the name after it has
  // been completed; only then does it meet the folder Ordner.kdbd.
  EXPECT_EQ(session.CreateDatabase(KdbSingleFileDatabase, FDir / "Ordner", u"", 0, false), -54);

  session.SetLocation(path);
  ASSERT_EQ(session.OpenDatabase(), 0);
  EXPECT_TRUE(session.IsSingleFileDatabase());
  // Inside a single-file database a table has no folder on disk. Its path starts at the root of
  // the compound file with a backslash, and the missing extension becomes .dat.
  EXPECT_EQ(session.ExpandTablePath("Artikel"), "\\Artikel.dat");
  EXPECT_EQ(session.CloseDatabase(), 0);
}

TEST_F(LocalSessionTest, CreatingADatabaseOnAnOpenSessionRaises) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  // Calling this on an open session raises an exception instead of returning a code, so the
  // message is checked in the handler. FAIL is reached when nothing was raised.
  try {
    session->CreateDatabase(KdbFolderDatabase, FDir / "other", u"", 0, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(WideToAnsi(e.Message()), "Session must not be open to create a new database.");
  }
}

TEST_F(LocalSessionTest, APlainFileOpensItsFolderAndAMissingLocationFails) {
  TKdbLocalSession* created = OpenFolderDatabase("db");
  ASSERT_TRUE(created);
  CreateTable(*created, "T.dat", 1);
  // The first session lets go of the database, so the second one starts from files alone.
  created->CloseDatabase();

  TKdbLocalSession& session = NewSession();
  // The location names a table file, not a folder. The session opens the folder that holds it, and
  // T is found there in handle 1.
  session.SetLocation(FDir / "db/T.dat");
  ASSERT_EQ(session.OpenDatabase(), 0);
  EXPECT_FALSE(session.IsSingleFileDatabase());
  EXPECT_EQ(session.OpenTable("T", u"", 15, false, false, false), 1);
  session.CloseDatabase();

  session.SetLocation(FDir / "nirgends");
  EXPECT_EQ(session.OpenDatabase(), -37);
  // The error is returned and also stays in the session's services, where the message names the
  // location that was not found.
  EXPECT_EQ(session.Services().ErrorCode(), -37);
  EXPECT_NE(session.Services().GetErrorMessage().find(FDir / "nirgends"), std::string::npos);
  EXPECT_FALSE(session.IsOpen());
}

TEST_F(LocalSessionTest, AnOpenDatabaseAddsItsCacheShareToThePageManager) {
  TKdbLocalSession& session = NewSession();
  // The size is in units of 1024 bytes: 40960 of them are 41943040 bytes, which is what the page
  // manager's limit grows by below.
  EXPECT_EQ(session.CacheSize(), 40960);
  // The connection id comes from the time source, which draws 1 here.
  EXPECT_EQ(session.Services().ConnectionId(), 1);
  EXPECT_EQ(session.Services().ConnectionName(), "1");
  // The limit is shared by the sessions of the process, so the test compares with the value found
  // here and not with a fixed number.
  const int64_t before = GetPageManager().GetCacheLimit();
  ASSERT_EQ(session.CreateDatabase(KdbFolderDatabase, FDir / "db", u"", 0, false), 0);
  session.SetLocation(FDir / "db");
  ASSERT_EQ(session.OpenDatabase(), 0);
  EXPECT_EQ(GetPageManager().GetCacheLimit(), before + 40960 * int64_t(1024));
  session.CloseDatabase();
  // Closing must take back exactly the share that opening added, or the limit would grow with each
  // database opened.
  EXPECT_EQ(GetPageManager().GetCacheLimit(), before);
}

// ---------------------------------------------------------------------------
// Relation handles

TEST_F(LocalSessionTest, ATableOpensIntoTheLowestFreeHandleWithItsDefaultAccessorOnTheFirstRecord) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  CreateTable(*session, "A.dat", 1);
  CreateTable(*session, "B.dat", 2);
  CreateTable(*session, "C.dat", 3);
  ASSERT_EQ(session->OpenTable("B", u"", 15, false, false, false), 1);
  // B gets a row so that its accessor has a first record to stand on when it is opened again. C
  // stays empty for the comparison.
  ASSERT_GT(AppendRow(*SessionTable(*session, 1), {1, "Eins", 1}), 0);
  ASSERT_EQ(session->CloseRelation(1, false, true), 0);
  ASSERT_EQ(session->OpenTable("A", u"", 15, false, false, false), 1);
  ASSERT_EQ(session->OpenTable("B", u"", 15, false, false, false), 2);
  ASSERT_EQ(session->CloseRelation(1, false, true), 0);
  EXPECT_FALSE(session->RelationExists(1));
  // A has left handle 1 and B still holds 2, so C goes into the gap at 1 and not into 3.
  ASSERT_EQ(session->OpenTable("C", u"", 15, false, false, false), 1);
  EXPECT_EQ(session->FindRelationNo("c"), 1);
  EXPECT_EQ(session->GetRelation(1)->TableNo(), 1);
  // The session's handle and the global id lead to the same object: the relation list is asked
  // with the id and must return what the session has.
  EXPECT_EQ(GetRelationList().GetRelation(session->GetGlobalRelationId(1)), session->GetRelation(1));

  TKdbAccessor* accessor = session->GetAccessor(2);
  ASSERT_TRUE(accessor);
  EXPECT_EQ(accessor->Name(), "Session_Default");
  EXPECT_EQ(accessor->RecNo(), 1);
  // C has no rows, so its accessor stands on no record, which is -1. B's accessor stands on record
  // 1 without having been moved.
  EXPECT_EQ(session->GetAccessor(1)->RecNo(), -1);
  EXPECT_EQ(session->GetRelationCount(), 2);
}

TEST_F(LocalSessionTest, ANameThatIsOpenAlreadyIsRefusedAlsoFromAnotherFolder) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  CreateTable(*session, "T.dat", 1);
  ASSERT_EQ(SysCreateDirectory(FDir / "db/andere"), true);
  {
    // The second T is made outside the session, so the session does not know it. The block ends
    // before the first open, which frees the environment.
    TTableEnvironment env(FLanguage.Core(), FDir / "db/andere", 1);
    ASSERT_EQ(env.Create("T.dat"), 0);
  }
  ASSERT_EQ(session->OpenTable("T", u"", 15, false, false, false), 1);
  struct Case {
    std::string Name;
  };
  // The same name, the name in another case with its extension, and a different file in another
  // folder. The last is refused too, because a table name may be open once per session, wherever
  // its file lies.
  for (const Case& c : {Case{"T"}, Case{"t.dat"}, Case{FDir / "db/andere/T.dat"}}) {
    SCOPED_TRACE(c.Name);
    // Cleared in each round, so that the message read below comes from this attempt and not from
    // the one before.
    session->Services().ClearError();
    EXPECT_EQ(session->OpenTable(c.Name, u"", 15, false, false, false), -35);
    EXPECT_EQ(AnsiToUtf8(session->Services().GetErrorMessage()),
              "Eine Tabelle namens \"" + TKdbRelation::TableNameFromFileName(c.Name) + "\" ist bereits geöffnet");
  }
  // A name with a folder finds the table only in its own folder.
  EXPECT_EQ(session->FindRelationNo(FDir / "db/T.dat"), 1);
  // T is open, but from another folder, so the full path must not find it even though the table
  // name agrees.
  EXPECT_EQ(session->FindRelationNo(FDir / "db/andere/T.dat"), 0);
}

TEST_F(LocalSessionTest, ANameWithoutExtensionFindsTheRelationTableOfThatName) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  CreateTable(*session, "Hobbys.rel", 1);
  ASSERT_EQ(session->OpenTable("Hobbys.rel", u"", 15, false, false, false), 1);
  EXPECT_TRUE(SessionTable(*session, 1)->IsRelationTable());
  EXPECT_EQ(session->FindRelationNo("Hobbys"), 1);
  EXPECT_EQ(session->FindRelationNo("Hobbys.rel"), 1);
  // A written extension is taken at its word: with .dat the relation table is not found, while the
  // bare name above finds it.
  EXPECT_EQ(session->FindRelationNo("Hobbys.dat"), 0);
  // Finding and refusing go together. As the bare name already leads to the open relation table,
  // opening a table under it is refused.
  EXPECT_EQ(session->OpenTable("Hobbys", u"", 15, false, false, false), -35);
  // Names are compared by the collation, long ones too, and a relation of
  // the name itself comes before the relation table.
  const std::string longName(70, 'L');
  // This name begins with the same letters as Hobbys, so a comparison that stopped after the
  // shorter name would confuse the two.
  ASSERT_NE(AddTable(*session, "HOBBYS_X", 2), nullptr);
  CreateTable(*session, longName + ".rel", 3);
  ASSERT_EQ(session->OpenTable(longName + ".rel", u"", 15, false, false, false), 3);
  EXPECT_EQ(session->FindRelationNo("hobbys_x"), 2);
  EXPECT_EQ(session->FindRelationNo("HOBBYS"), 1);
  EXPECT_EQ(session->FindRelationNo(longName), 3);
  // One letter more than the 70 of the open table, and on the next line one letter less than
  // Hobbys. Neither may match by its beginning.
  EXPECT_EQ(session->FindRelationNo(longName + "L"), 0);
  EXPECT_EQ(session->FindRelationNo("Hobby"), 0);
  // The sharp s counts as "ss" whatever the lengths.
  ASSERT_NE(AddTable(*session, "Stra\xDF" "e", 4), nullptr);
  // The open name has six characters and this one seven, so lengths alone cannot rule out a match.
  // The literal above is split because the hex escape would otherwise take the "e" as a further
  // digit.
  EXPECT_EQ(session->FindRelationNo("STRASSE"), 4);
  EXPECT_EQ(session->FindRelationNo("Strase"), 0);
  // Relations in handles after a run of free ones.
  TKdbRelation& base = *session->GetRelation(2);
  int32_t last = 0;
  // Fills handles 5 to 17 with virtual relations on one base. Closing 5 to 15 then leaves eleven
  // free handles before 16 and 17, a gap that the search has to pass.
  for (int32_t i = 5; i <= 17; ++i) last = session->OpenVirtualRelation("Sicht" + std::to_string(i), base);
  ASSERT_EQ(last, 17);
  for (int32_t handle = 5; handle <= 15; ++handle) ASSERT_EQ(session->CloseRelation(handle, false, true), 0);
  EXPECT_EQ(session->FindRelationNo("SICHT16"), 16);
  EXPECT_EQ(session->FindRelationNo("Sicht17"), 17);
  EXPECT_EQ(session->FindRelationNo("Sicht15"), 0);
}

TEST_F(LocalSessionTest, ATableThatRefusesWritingOpensReadOnly) {
  TKdbLocalSession& session = NewSession();
  const std::string location = FDir / "db";
  ASSERT_EQ(session.CreateDatabase(KdbFolderDatabase, location, u"", 0, false), 0);
  {
    // The table is written before the refusing file system is registered, since that one would not
    // let T.dat be made.
    TTableEnvironment env(FLanguage.Core(), location, 1);
    ASSERT_EQ(env.Create("T.dat"), 0);
  }
  // The database's file system refuses to write T.dat, as for a read-only
  // file; the test keeps a use of it.
  auto refusing = std::make_unique<TTraceFileSystem>();
  refusing->SetRootDir(location);
  refusing->RefuseWritesTo = "T.dat";
  // Has to happen before the database is opened, so that the session works through this file
  // system and not one of its own.
  GetPageManager().AddFileSystem(AnsiToWide(location), std::move(refusing));
  TcvFileSystem* kept = GetPageManager().AcquireFileSystem(AnsiToWide(location));
  session.SetLocation(location);
  ASSERT_EQ(session.OpenDatabase(), 0);
  // Full access is asked for and the open still succeeds with handle 1. The refusal to write shows
  // in the relation's read-only state, not as an error.
  ASSERT_EQ(session.OpenTable("T", u"", 15, false, false, false), 1);
  EXPECT_TRUE(session.GetRelation(1)->IsReadOnly());
  session.CloseDatabase();
  // Given back after the database is closed, so the file system outlives the session's last use of
  // it.
  GetPageManager().ReleaseFileSystem(kept);
}

// Memory relations to fill the handles with.
std::unique_ptr<TTestRelation> MemoryRelation(TKdbLocalSession& Session, const std::string& Name) {
  auto relation = std::make_unique<TTestRelation>(Session.Services(), 5, Name + ".dat");
  // The column is added before the relation is opened. The relation needs no table file on disk,
  // so hundreds can be made cheaply.
  relation->AddColumn(ctLongInt, "Zahl");
  relation->OpenForTest();
  return relation;
}

TEST_F(LocalSessionTest, WhenEveryHandleIsTakenClosableRelationsMakeRoomElse94) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  CreateTable(*session, "T.dat", 7);
  // Handle 7 gets "frei7" and the other 253 get names that begin with "sys_", so there is one
  // relation the session may close to make room.
  for (int32_t i = 1; i <= 254; ++i)
    ASSERT_EQ(session->AddRelation(MemoryRelation(*session, (i == 7 ? "frei" : "sys_") + std::to_string(i))), i);
  EXPECT_EQ(session->FindFreeHandle(), 0);
  // Only the relation whose name does not begin with "sys_" can go.
  ASSERT_EQ(session->OpenTable("T", u"", 15, false, false, false), 7);
  // T sits in the handle that "frei7" had. The neighbour in 8 is still there, so nothing else was
  // closed for it.
  EXPECT_EQ(session->GetRelation(7)->Name(), "T");
  EXPECT_TRUE(session->RelationExists(8));

  // Now no relation can be closed.
  ASSERT_EQ(session->CloseRelation(7, false, true), 0);
  // With "sys_7" in its place every handle is taken again, this time by relations that may not be
  // closed.
  ASSERT_EQ(session->AddRelation(MemoryRelation(*session, "sys_7")), 7);
  session->Services().ClearError();
  EXPECT_EQ(session->OpenTable("T", u"", 15, false, false, false), -94);
  EXPECT_EQ(AnsiToUtf8(session->Services().GetErrorMessage()),
            "Es können nicht mehr als 255 Tabellen pro Sitzung geöffnet werden");
  // AddRelation is refused with the same code as OpenTable, so a ready-made relation gets no way
  // round the limit.
  EXPECT_EQ(session->AddRelation(MemoryRelation(*session, "sys_x")), -94);
}

// A walk over a set of handles meets every member that holds a relation, in
// order, and nothing else: at the ends of the set's words, single members,
// runs and the highest handle.
TEST_F(LocalSessionTest, AColumnIsLookedForInEveryRelationOfTheSetInHandleOrder) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  // Each relation has the shared column Zahl and one of its own, C1 to C254. The shared one shows
  // which relation is met first, the own one whether a given relation is met at all.
  for (int32_t i = 1; i <= 254; ++i) {
    auto relation = std::make_unique<TTestRelation>(session->Services(), 5, "sys_" + std::to_string(i) + ".dat");
    relation->AddColumn(ctLongInt, "Zahl");
    relation->AddColumn(ctLongInt, "C" + std::to_string(i));
    relation->OpenForTest();
    ASSERT_EQ(session->AddRelation(std::move(relation)), i);
  }
  const std::vector<std::vector<int32_t>> sets = {
      {}, {1}, {7, 8}, {63}, {64}, {63, 64, 65}, {127, 128, 191, 192}, {254}, {1, 100, 254}, {200, 201, 202, 253}};
  for (const std::vector<int32_t>& members : sets) {
    TKdbByteSet set{};
    // A set holds one bit per handle. Handle 100 is in byte 12, as 100 >> 3 is 12, at bit 4, as
    // 100 & 7 is 4.
    for (int32_t m : members) set[size_t(m >> 3)] |= uint8_t(1 << (m & 7));
    int32_t handle = 0, column = 0;
    EXPECT_EQ(session->FindColumnByName("Zahl", set, handle, column), !members.empty());
    // Zahl exists in all of them, so the answer must be the lowest member: 63 for the set {63, 64,
    // 65}. For the empty set nothing is found and the handle stays 0.
    EXPECT_EQ(handle, members.empty() ? 0 : members.front());
    for (int32_t i = 1; i <= 254; ++i) {
      const bool member = std::find(members.begin(), members.end(), i) != members.end();
      // Goes through all 254 handles, members or not, so a relation outside the set that was
      // searched by mistake shows up as well as a member that was missed.
      ASSERT_EQ(session->FindColumnByName("C" + std::to_string(i), set, handle, column), member) << i;
      if (member) { EXPECT_EQ(handle, i); }
    }
  }
  // Handle 0 and the bits above the highest handle name no relation.
  TKdbByteSet beyond{};
  // Bit 0 of byte 0 stands for handle 0, and 0x80 in byte 31 is bit 7, so 31 * 8 + 7 = 255.
  // Neither can hold a relation.
  beyond[0] = 1;
  beyond[31] = 0x80;
  int32_t handle = 0, column = 0;
  EXPECT_FALSE(session->FindColumnByName("Zahl", beyond, handle, column));
}

TEST_F(LocalSessionTest, ARelationStillUsedCannotBeClosed) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  ASSERT_TRUE(AddTable(*session, "T", 1));
  {
    // A second accessor beside the session's own default one. It lives until the end of the block,
    // and its destruction is what ends the use.
    TKdbAccessor second(uint16_t(session->GetSessionNo()), "Zweiter", 1);
    // Asks without closing and gives the same code as the real attempt that follows, so callers
    // can find out beforehand.
    EXPECT_EQ(session->CanCloseRelation(1), -175);
    session->Services().ClearError();
    EXPECT_EQ(session->CloseRelation(1, false, true), -175);
    EXPECT_EQ(session->Services().GetErrorMessage(),
              "Auf die Tabelle \"T\" wird von dieser Sitzung noch zugegriffen");
    EXPECT_TRUE(session->IsRelationOpen(1));
  }
  // A virtual relation rests on its base, which counts as a use just as an accessor does. The
  // alias therefore has to be closed first and T after it.
  const int32_t alias = session->OpenVirtualRelation("Alias", *session->GetRelation(1));
  ASSERT_EQ(alias, 2);
  EXPECT_EQ(session->CloseRelation(1, false, true), -175);
  ASSERT_EQ(session->CloseRelation(alias, false, true), 0);
  EXPECT_EQ(session->CloseRelation(1, false, true), 0);
  EXPECT_FALSE(session->RelationExists(1));
}

TEST_F(LocalSessionTest, ARelationMarkedTemporaryClosesOnceNothingUsesIt) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  ASSERT_TRUE(AddTable(*session, "T", 1));
  const int32_t alias = session->OpenVirtualRelation("Alias", *session->GetRelation(1));
  ASSERT_EQ(alias, 2);
  // Handle 0 and the empty handle 77 name no relation; marking them must do no harm.
  session->MarkTemporary(0);
  session->MarkTemporary(77);
  // The alias is unused but not yet marked, and it stays. Being unused is not enough for this call
  // to close a relation.
  session->CloseUnusedRelations(true, false);
  EXPECT_TRUE(session->RelationExists(alias));
  session->MarkTemporary(alias);
  EXPECT_TRUE(session->IsTemporaryRelation(alias));
  {
    // Marked and in use: the accessor keeps the alias open through this call. Once the block ends,
    // the same call closes it.
    TKdbAccessor user(uint16_t(session->GetSessionNo()), "Leser", int16_t(alias));
    session->CloseUnusedRelations(true, false);
    EXPECT_TRUE(session->RelationExists(alias));
  }
  session->CloseUnusedRelations(true, false);
  EXPECT_FALSE(session->RelationExists(alias));
  // The mark must go with the relation, or the next one to take handle 2 would count as temporary.
  // T in handle 1 was not marked and stays.
  EXPECT_FALSE(session->IsTemporaryRelation(alias));
  EXPECT_TRUE(session->RelationExists(1));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Closing a database with relations still in use

TEST_F(LocalSessionTest, ClosingTheDatabaseClosesRelationsStillInUseAndTheirOldAccessorsLoseThem) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  ASSERT_TRUE(AddTable(*session, "T", 1));
  auto context = std::make_unique<TKdbDbContext>(*session, KdbOtherContext);
  // The context owns this accessor and outlives the database's closing, so the reference taken
  // next stays valid until the context is reset.
  context->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(session->GetSessionNo()), "Anderer", 1));
  TKdbAccessor& old = *context->GetAccessor(1);
  ASSERT_EQ(AppendRow(*SessionTable(*session, 1), {1, "Eins", 1, "Notiz"}), 1);

  // Unlike CloseRelation, which refuses with -175 while an accessor is there, closing the database
  // goes through. The accessor loses its relation and is left with null.
  ASSERT_EQ(session->CloseDatabase(), 0);
  EXPECT_EQ(session->GetHighestHandle(), 0);
  EXPECT_EQ(old.GetRelation(), nullptr);
  ASSERT_EQ(session->OpenDatabase(), 0);
  EXPECT_EQ(session->FindFreeHandle(), 1);
  EXPECT_EQ(session->GetHighestHandle(), 0);
  ASSERT_EQ(session->OpenTable("T", u"", 15, false, false, false), 1);
  TKdbTable& table = *SessionTable(*session, 1);
  // The row and its memo come from the files, since the table object that wrote them is gone.
  EXPECT_EQ(TableState(table), "count 1\n1|Eins|1|Notiz||\n");

  session->Services().ClearError();
  // T is open again in the same handle 1, but the old accessor must not attach itself to the new
  // table. It reports an invalid table and stands on no record.
  EXPECT_EQ(old.First(), -58);
  EXPECT_EQ(old.RecNo(), -1);
  EXPECT_EQ(old.GetRecordBuffer().size(), 0u);
  EXPECT_EQ(AnsiToUtf8(session->Services().GetErrorMessage()), "Tabellenname oder -nummer ist ungültig");
  EXPECT_EQ(table.GetListenerCount(), 1);
  context.reset();
  // The old accessor is freed here. It was not listening to the new table, so the listener count
  // must stay at 1.
  EXPECT_EQ(table.GetListenerCount(), 1);
  EXPECT_EQ(session->CloseRelation(1, false, true), 0);
}

// Listens to a table of its session as a result set listens to its source
// tables, and stops listening when it is freed: freed after the table, it
// would reach into freed memory.
class TListeningRelation : public TTestRelation {
public:
  TListeningRelation(TKdbLocalSession& Session, TKdbRelation& Base, int32_t BaseHandle)
      : TTestRelation(Session.Services(), 5, "Hoerer.dat"), FSession(Session), FBase(Base), FBaseHandle(BaseHandle) {
    AddColumn(ctLongInt, "Zahl");
    OpenForTest();
    // Registered last, after the relation is open. The base must outlive this object, because the
    // destructor goes back to it to remove the listener.
    FBase.AddListener(&FListener);
  }
  ~TListeningRelation() override {
    // The session's handle is asked before FBase is touched. If the base had been freed first,
    // this reports it, and the condition on the next line keeps the destructor away from the dead
    // object.
    EXPECT_EQ(FSession.GetRelation(FBaseHandle), &FBase) << "the table it listens to went first";
    if (FSession.GetRelation(FBaseHandle) == &FBase) FBase.RemoveListener(&FListener);
  }
  // Tells the session which relation this one rests on. Handle numbers alone would give the wrong
  // order for freeing.
  bool DependsOn(const TKdbRelation& Other) const override { return &Other == &FBase; }

private:
  // Reacts to nothing and claims no record, so the test is about the order of freeing and not
  // about messages between relations.
  struct TDeafListener : IRelationListener {
    std::string GetListenerName() override { return "Hoerer"; }
    void RecordMoved(int32_t, int32_t) override {}
    void RecordModified(int32_t) override {}
    void TableChanged() override {}
    void TableEmptied() override {}
    void CanRemoveIndex(int32_t, bool&) override {}
    void IndexRemoved(int32_t) override {}
    bool IsRecordInUse(int32_t) override { return false; }
  };

  TKdbLocalSession& FSession;
  TKdbRelation& FBase;
  int32_t FBaseHandle;
  TDeafListener FListener;
};

TEST_F(LocalSessionTest, ClosingTheDatabaseFreesARelationBeforeTheTablesItListensTo) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  TKdbTable* first = AddTable(*session, "T", 1);
  ASSERT_TRUE(first);
  // A chain: the listener of T in handle 2 is heard by one in handle 3,
  // and handle 4 listens to handle 3; handle order would free T first.
  ASSERT_EQ(session->AddRelation(std::make_unique<TListeningRelation>(*session, *first, 1)), 2);
  ASSERT_EQ(session->AddRelation(std::make_unique<TListeningRelation>(*session, *session->GetRelation(2), 2)), 3);
  // Each link names the handle below it, so the chain must be freed from its end: 4, 3, 2 and then
  // T in 1. The destructors check that order.
  ASSERT_EQ(session->AddRelation(std::make_unique<TListeningRelation>(*session, *session->GetRelation(3), 3)), 4);
  // One listener is there since T was opened, and the relation in handle 2 adds the second.
  // Handles 3 and 4 do not listen to T itself.
  EXPECT_EQ(first->GetListenerCount(), 2);
  // A reader of the last one (a cursor on a result set) keeps the whole
  // chain from closing: all of it is left to be freed.
  auto reader = std::make_unique<TKdbDbContext>(*session, KdbOtherContext);
  reader->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(session->GetSessionNo()), "Leser", 4));

  ASSERT_EQ(session->CloseDatabase(), 0);
  EXPECT_EQ(session->GetHighestHandle(), 0);
  // The accessor in the reader's context survives, but the relation it read is gone, so it must
  // hold null and not a stale pointer.
  EXPECT_EQ(reader->GetAccessor(4)->GetRelation(), nullptr);
}

// ---------------------------------------------------------------------------
// Passwords asked for

// What the password callback writes: a zero-ended password, or 256 units
// "A" without terminator; it gives up at its second call.
int32_t PasswordCalls = 0;
// Kept in file-level variables because the callback is a plain function and cannot carry a test's
// own data.
std::u16string PasswordGiven;
int32_t AskPassword(int16_t, const char*, void* Buffer) {
  // A result of 1 gives up. The limit matters because a wrong password makes the session ask
  // again.
  if (++PasswordCalls > 1) return 1;
  auto* bytes = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < 256; ++i) {
    // With an empty PasswordGiven all 256 units are "A" and no zero ends them. Otherwise the given
    // units are followed by zeros, so 255 units leave exactly one zero at the end.
    const char16_t unit = PasswordGiven.empty() ? u'A' : i < int32_t(PasswordGiven.size()) ? PasswordGiven[i] : 0;
    // Each unit is written low byte first into the byte buffer, which holds 512 bytes for 256
    // units.
    bytes[2 * i] = uint8_t(unit);
    bytes[2 * i + 1] = uint8_t(unit >> 8);
  }
  return 0;
}

// The table's password is 255 units "A": the 256 units the callback leaves
// without terminator open it, as their first 255 are taken.
TEST_F(LocalSessionTest, APasswordFromTheCallbackIsReadToAtMost255Units) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  const std::u16string password(255, u'A');
  {
    TTableEnvironment env(FLanguage.Core(), session->Location(), 1);
    auto table = env.NewTable("P.dat");
    table->DataFile().SetLevel(5);
    ASSERT_EQ(table->DataFile().AddColumn("Zahl", uint8_t(ctLongInt), 0, 0, "", u""), 0);
    // The method and the password are set before the files are created, so that the table is
    // encrypted from its first byte.
    table->DataFile().SetEncryptionMethod(temBlowfish);
    table->DataFile().SetPassword(password);
    table->InitName();
    ASSERT_EQ(table->CreateTableFiles(nullptr, nullptr), 0);
  }
  // Without a callback nobody can be asked, so the encrypted table is refused at once.
  EXPECT_EQ(session->FindOrOpenTable("P", u"", 15, false, false), -38);
  session->Services().SetPasswordCallback(AskPassword);
  struct Case {
    std::u16string Given;  // empty: 256 units "A" without terminator
    int32_t Result;
    int32_t Calls;
  };
  const Case cases[] = {
      {u"geheim", -38, 2},
      {std::u16string(254, u'A'), -38, 2},
      {u"", 1, 1},
  };
  // "geheim" and 254 units are wrong, so the session asks a second time and is told to stop: two
  // calls and -38. The unterminated 256 units are cut to 255, which is the password, and one call
  // is enough.
  for (const Case& c : cases) {
    PasswordCalls = 0;
    PasswordGiven = c.Given;
    EXPECT_EQ(session->FindOrOpenTable("P", u"", 15, false, false), c.Result) << WideToUtf8(c.Given);
    EXPECT_EQ(PasswordCalls, c.Calls);
  }
  // The table must be closed before the last attempt. While it is open, FindOrOpenTable would find
  // it and no password would be asked for.
  EXPECT_EQ(session->CloseRelation(1, false, true), 0);
  PasswordCalls = 0;
  PasswordGiven = password;
  EXPECT_EQ(session->FindOrOpenTable("P", u"", 15, false, false), 1);
  EXPECT_EQ(PasswordCalls, 1);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Link columns and integrity rules

TEST_F(LocalSessionTest, LinkColumnsFollowTheTablesThatOpenAndClose) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  ASSERT_TRUE(AddTable(*session, "T", 1));
  // Other is created but not opened, so the link column of T starts without its target.
  CreateTable(*session, "Other.dat", 2);
  TKdbRelation& table = *session->GetRelation(1);
  const int32_t ref = table.ColumnNoOf("Ref");
  ASSERT_GT(ref, 0);
  // The cast to a reference throws if Ref is not a link column. The reference is kept, as the same
  // column object must show the changes when Other opens and closes.
  auto& link = dynamic_cast<TKdbAdlColumnDef&>(table.GetColumnDef(ref));
  EXPECT_TRUE(table.LinksResolved());
  // The links count as resolved although the linked table is closed; 0 stands for a target that is
  // not open.
  EXPECT_EQ(link.LinkedTableNo(), 0);
  ASSERT_NE(link.IndexSlot(), KdbNoIndexSlot);
  // The link column has its own index, with Ref as the first field, even while the table it links
  // to is closed.
  EXPECT_EQ(IndexDefFieldColumn(table.GetIndexFile(link.IndexSlot())->GetDefinition(), 1), ref);

  ASSERT_EQ(session->OpenTable("Other", u"", 15, false, false, false), 2);
  // T is not touched here. Opening Other is enough to enter its handle in the column and in T's
  // set of linked tables, and closing it takes both back.
  EXPECT_EQ(link.LinkedTableNo(), 2);
  EXPECT_TRUE(ByteSetContains(table.LinkTables(), 2));
  ASSERT_EQ(session->CloseRelation(2, false, true), 0);
  EXPECT_EQ(link.LinkedTableNo(), 0);
  EXPECT_FALSE(ByteSetContains(table.LinkTables(), 2));
}

}  // namespace

namespace {

TEST_F(LocalSessionTest, AClosedRelationKeptInItsHandleOpensAgain) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  TKdbTable* table = AddTable(*session, "T", 1);
  ASSERT_TRUE(table);
  ASSERT_EQ(AppendRow(*table, {1, "Eins", 1}), 1);
  // With false as the last argument the relation is closed but stays in its handle, so the table
  // pointer remains valid and can be used again after the reopening.
  ASSERT_EQ(session->CloseRelation(1, false, false), 0);
  EXPECT_TRUE(session->RelationExists(1));
  EXPECT_FALSE(session->IsRelationOpen(1));
  EXPECT_EQ(session->GetRelationCount(), 0);
  // A closed relation still occupies its name, so "T" gets the number 1 added. The free name "Neu"
  // further down comes back unchanged.
  EXPECT_EQ(MakeUniqueRelationName(*session, "T"), "T1");
  ASSERT_EQ(session->ReopenRelation(1, false), 0);
  EXPECT_TRUE(session->IsRelationOpen(1));
  EXPECT_EQ(session->GetRelationCount(), 1);
  EXPECT_EQ(TableState(*table), "count 1\n1|Eins|1|||\n");
  EXPECT_EQ(MakeUniqueRelationName(*session, "Neu"), "Neu");
  // The test clock draws 1 every time: the names still differ.
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    names.push_back(MakeUniqueRelationName(*session, "T"));
    // Each name is taken by a relation before the next is asked for, since a name is kept unique
    // against what the session holds.
    ASSERT_GT(session->OpenVirtualRelation(names.back(), *table), 0);
  }
  // Checked before the sort, while index 0 is still the first name given. The sort is needed
  // because std::unique finds equal names only when they are next to each other.
  EXPECT_EQ(names[0], "T1");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace
namespace {

// The current folder of the test, put back on every path.
class TWorkingFolder {
public:
  explicit TWorkingFolder(const std::string& Dir) {
    char old[4096];
    // If the current folder cannot be read, FOld stays empty and the destructor does not try to go
    // back.
    if (getcwd(old, sizeof old)) FOld = old;
    FChanged = chdir(Dir.c_str()) == 0;
  }
  ~TWorkingFolder() {
    // Goes back only if the change succeeded and the old folder is known. The result is dropped,
    // as a destructor has nobody to report it to.
    if (FChanged && !FOld.empty()) (void)chdir(FOld.c_str());
  }
  bool Changed() const { return FChanged; }

private:
  std::string FOld;
  bool FChanged = false;
};

// A database named relative to the current folder opens its tables there,
// also after the current folder has changed.
TEST_F(LocalSessionTest, ADatabaseAtARelativeLocationOpensItsTables) {
  for (const int32_t kind : {KdbFolderDatabase, KdbSingleFileDatabase}) {
    SCOPED_TRACE(kind);
    const std::string name = kind == KdbFolderDatabase ? "db" : "db.kdbd";
    TKdbLocalSession& session = NewSession();
    {
      // The change of folder covers just the creation and the opening. At the end of the block the
      // old folder is current again, and what follows runs from there.
      TWorkingFolder here(FDir.Path());
      ASSERT_TRUE(here.Changed());
      ASSERT_EQ(session.CreateDatabase(kind, name, u"", 0, false), 0) << session.Services().GetErrorMessage();
      session.SetLocation(name);
      ASSERT_EQ(session.OpenDatabase(), 0) << session.Services().GetErrorMessage();
    }
    // The session has turned the relative name into a full path. If it had kept "db", the table
    // below would be looked for under the wrong folder.
    EXPECT_EQ(session.Location(), FDir / name);
    CreateTable(session, "T.dat", 1);
    EXPECT_EQ(session.OpenTable("T", u"", KdbOpenAccessMask, false, false, false), 1)
        << session.Services().GetErrorMessage();
    EXPECT_EQ(session.CloseDatabase(), 0);
  }
}

}  // namespace
