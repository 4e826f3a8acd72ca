/*
 * Creates, opens, alters, renames and drops tables through a session and checks both the result
 * codes and the files left on disk. A test gets its session on a folder database from the fixture,
 * makes plain two-column tables there and then varies one thing: the level, a key, a check, a name
 * or the place of the files. A refusal is a negative error code, success is 0, and opening a table
 * gives a handle above 0. Creating a stored table leaves it closed, so tests that look inside open
 * it afterwards, while a temporary table comes back open. The last test replaces the file system
 * as well, to see which files are synced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "engine/tests/support/TraceFileSystem.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "storage/PageManager.h"
#include "storage/tests/support/CalculationDoubles.h"

namespace {

class LocalSessionTablesTest : public SessionTest {
protected:
  // EXPECT is used although a null session cannot be worked with, because the fatal ASSERT macros
  // need a function that returns void and this one returns the session. The session's columns are
  // set up here, before a test creates or opens anything.
  TKdbLocalSession& Open() {
    TKdbLocalSession* session = OpenFolderDatabase();
    EXPECT_TRUE(session);
    UseSessionColumns(*session);
    return *session;
  }

  // Id (RecordId) and Name (String 20).
  static TKdbFieldSpecList Simple() {
    // The leading 0 is what the tests give for a column that is new. A spec for a column that
    // exists carries its number instead, as the alter test does with 1 and 2.
    return {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20)};
  }

  // Passes fixed values for what these tests do not vary, among them no checks and no encryption
  // method. Tests that need checks or another number before the level call CreateTable themselves.
  // Keys and ForeignKeys are handed on as plain pointers, so the caller's definitions must live
  // until the call returns.
  TKdbResult Create(TKdbLocalSession& Session, const std::string& Name, const TKdbFieldSpecList& FieldDefs,
                    int32_t Level = 5, const TKdbNamedDefs* Keys = nullptr, const TKdbNamedDefs* ForeignKeys = nullptr) {
    return Session.CreateTable(Name, "", nullptr, true, Keys, nullptr, ForeignKeys, FieldDefs, 0, Level, u"", temNone);
  }

  // Holds for stored tables. A temporary table is placed in the private folder, so tests build its
  // path themselves.
  std::string DbFile(const std::string& Name) const { return FDir / ("db/" + Name); }
};

TEST_F(LocalSessionTablesTest, CreateRefusesWhatItCannotMake) {
  TKdbLocalSession& session = Open();
  // This table must exist and be open before the cases run: one case tries its name again in lower
  // case, and the set-null foreign key refers to it.
  ASSERT_EQ(Create(session, "Open", Simple()), 0);
  ASSERT_GT(session.OpenTable("Open", u"", KdbOpenEverything, true, false, false), 0);
  TKdbFieldSpecList elevenRelations = Simple();
  // Gives R0 to R10, eleven relation columns that refer to their own table through "@". With Id
  // and Name the table would have 13 columns, but it is the number of links that is refused.
  for (int i = 0; i < 11; ++i) elevenRelations.push_back(MakeFieldSpec(0, "R" + std::to_string(i), ctRelation, 0, 0, "@"));
  // The two foreign keys fail for different reasons. The first refers to a table that does not
  // exist; the second refers to one that exists and is open, so that a missing table cannot be
  // what stops it.
  TKdbNamedDefs orphanKey;
  orphanKey.Add(std::make_unique<TKdbForeignKeyDef>("FK", "Name", "Missing", "Name", 0, 0));
  TKdbNamedDefs setNullKey;
  setNullKey.Add(std::make_unique<TKdbForeignKeyDef>("FK", "Name", "Open", "Name", 0, KdbFkSetNull));
  // The cases run in order in one session. "1Digit" is refused at level 3 and then made at level 4
  // under the same name, which also shows that the refused attempt leaves nothing that blocks the
  // name.
  struct Case {
    std::string Name;
    TKdbFieldSpecList FieldDefs;
    int32_t Level;
    const TKdbNamedDefs* ForeignKeys;
    TKdbResult Expected;
  } cases[] = {
      {"NoColumns", {}, 5, nullptr, -KdbErrorLevelFeature},
      {"1Digit", Simple(), 3, nullptr, -KdbErrorInvalidIdentifier},
      {"~1 whatever!", Simple(), 3, nullptr, 0},
      {"1Digit", Simple(), 4, nullptr, 0},
      {"open", Simple(), 5, nullptr, -KdbErrorTableAlreadyOpen},
      {"Eleven", elevenRelations, 5, nullptr, -KdbErrorTooManyLinkColumns},
      {"NoId", {MakeFieldSpec(0, "R", ctRelation, 0, 0, "@")}, 5, nullptr, -KdbErrorNoRecordId},
      {"Orphan", Simple(), 5, &orphanKey, -KdbErrorTableNotFound},
      {"SetNull", Simple(), 5, &setNullKey, -KdbErrorNotSupported},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(session, c.Name, c.FieldDefs, c.Level, nullptr, c.ForeignKeys), c.Expected) << c.Name;
    // "open" is found because the table opened at the start answers to it in another case. For the
    // other names a handle would mean that CreateTable left a table open or half made.
    EXPECT_EQ(session.FindRelationNo(c.Name) > 0, c.Name == "open") << c.Name << ": the new table stays closed";
  }
}

TEST_F(LocalSessionTablesTest, ARelationColumnGetsItsRelationTable) {
  TKdbLocalSession& session = Open();
  ASSERT_EQ(Create(session, "Kunden", Simple()), 0);
  TKdbFieldSpecList fieldDefs = Simple();
  // A relation column names the table it links to, here Kunden, which was created before. The
  // relation table is named after the column, not after either table, so Kaeufer becomes
  // Kaeufer.rel.
  fieldDefs.push_back(MakeFieldSpec(0, "Kaeufer", ctRelation, 0, 0, "Kunden"));
  fieldDefs.push_back(MakeFieldSpec(0, "Selbst", ctRelation, 0, 0, "@"));
  // Level 4 is given instead of the helper's default 5, so the level read from the relation tables
  // below shows that they take it from their owner.
  ASSERT_EQ(session.CreateTable("Artikel", "", nullptr, true, nullptr, nullptr, nullptr, fieldDefs, 500, 4, u"", temNone), 0)
      << session.Services().GetErrorMessage();
  struct Case {
    std::string Table, Owner, Linked;
  } cases[] = {{"Kaeufer.rel", "O-Artikel", "R-Kunden"}, {"Selbst.rel", "O-Artikel", "R-Artikel"}};
  for (const Case& c : cases) {
    const int32_t handle = session.OpenTable(c.Table, u"", 0, false, false, false);
    ASSERT_GT(handle, 0) << c.Table;
    TKdbTable* table = SessionTable(session, handle);
    ASSERT_EQ(table->GetColumnCount(), 2);
    // Column 1 points back to the owning table with the prefix "O-" and column 2 to the linked
    // table with "R-". For Selbst both sides are Artikel, and the prefixes keep the two column
    // names apart.
    EXPECT_EQ(table->GetColumnName(1), c.Owner);
    EXPECT_EQ(table->GetColumnName(2), c.Linked);
    EXPECT_EQ(table->GetColumnType(1), ctLink);
    EXPECT_EQ(table->GetColumnType(2), ctLink);
    EXPECT_EQ(table->GetTableLevel(), 4);
    EXPECT_EQ(table->DataFile().Capacity(), 5000);
    EXPECT_TRUE(table->DataFile().Password().empty());
    session.CloseRelation(handle, false, true);
  }
  // A relation table that exists already stops the creation after the
  // table's own files.
  EXPECT_EQ(session.CreateTable("Zweit", "", nullptr, true, nullptr, nullptr, nullptr,
                                {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Selbst", ctRelation, 0, 0, "@")},
                                0, 5, u"", temNone),
            -KdbErrorTableFileExists);
  // Selbst.rel is still there from Artikel, as relation files are named after the column alone.
  // The failed creation does not take back the data file it had already written, so Zweit.dat
  // stays.
  EXPECT_TRUE(SysFileExists(DbFile("Zweit.dat")));
}

// Closing a table with its linked tables closes its relation tables: their
// handles are free and another program may open their files exclusively.
TEST_F(LocalSessionTablesTest, ClosingWithTheLinkedTablesClosesTheRelationTables) {
  TKdbLocalSession& session = Open();
  ASSERT_EQ(Create(session, "Kunden", Simple()), 0);
  TKdbFieldSpecList fieldDefs = Simple();
  fieldDefs.push_back(MakeFieldSpec(0, "Kaeufer", ctRelation, 0, 0, "Kunden"));
  ASSERT_EQ(Create(session, "Artikel", fieldDefs), 0) << session.Services().GetErrorMessage();
  const int32_t handle = session.OpenTable("Artikel", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(handle, 0) << session.Services().GetErrorMessage();
  // Nobody opened Kaeufer.rel by name: opening Artikel with its linked tables brought it into a
  // handle. Without this check the lookups after the close could pass on a table that was never
  // open.
  const int32_t relation = session.FindRelationNo("Kaeufer.rel");
  ASSERT_GT(relation, 0);

  ASSERT_EQ(session.CloseRelation(handle, true, true), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(session.FindRelationNo("Kaeufer.rel"), 0);
  // The old handle is asked as well as the name, because a relation can be closed and still be
  // kept in its handle. Null shows that the handle itself was given back.
  EXPECT_EQ(session.GetRelation(relation), nullptr);
  const std::string file = DbFile("Kaeufer.rel");
  // The exclusive open runs in a child process, since the rule concerns other programs and not
  // this one. The child's exit code carries the answer: 0 if the file could be opened, 1 if it was
  // still held.
  TChildProcess other([&](TChildProcess&) {
    TFileHandleOwner opened(SysOpenFile(file, TFileAccess::ReadWrite, TFileShare::Exclusive,
                                        TFileDisposition::OpenExisting));
    return opened.IsValid() ? 0 : 1;
  });
  EXPECT_EQ(other.Wait(), 0);
}

// The data file keeps checks and foreign keys from level 4 on: below it
// both are refused, at create and at alter, rather than lost at the next
// open.
TEST_F(LocalSessionTablesTest, ChecksAndForeignKeysNeedLevelFour) {
  TTestCalculationFactoriesScope factories(false);
  TKdbLocalSession& session = Open();
  TKdbNamedDefs nameKey;
  // The parent table gets a candidate key over Name and is opened, so that the foreign key has its
  // target in place and the level is what decides between refusal and success.
  nameKey.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
  ASSERT_EQ(Create(session, "Eltern", Simple(), 4, &nameKey), 0) << session.Services().GetErrorMessage();
  ASSERT_GT(session.OpenTable("Eltern", u"", KdbOpenEverything, true, false, false), 0);
  TKdbNamedDefs checks;
  // The condition is made with 3 as its last argument, and its text without "@" is accepted for
  // the level-4 table. The same text made with 5 for a level-5 table is refused in the next test,
  // so the two numbers are not interchangeable here.
  checks.Add(std::make_unique<TKdbCheckDef>("CName", TKdbCondition::CreateCondition(nullptr, u"Name <> ''", 3)));
  TKdbNamedDefs foreignKeys;
  foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FK", "Name", "Eltern", "Name", 0, 0));
  struct Case {
    const TKdbNamedDefs* Checks;
    const TKdbNamedDefs* ForeignKeys;
  } cases[] = {{&checks, nullptr}, {nullptr, &foreignKeys}};
  // Gives four tables: T3C and T3F are refused, T4C and T4F are made. C stands for the case with a
  // check and F for the one with a foreign key.
  for (const int32_t level : {3, 4}) {
    for (const Case& c : cases) {
      const std::string name = "T" + std::to_string(level) + (c.Checks ? "C" : "F");
      SCOPED_TRACE(name);
      const TKdbResult expected = level < 4 ? -KdbErrorLevelFeature : 0;
      EXPECT_EQ(session.CreateTable(name, "", nullptr, true, nullptr, c.Checks, c.ForeignKeys, Simple(), 0, level, u"",
                                    temNone),
                expected);
      // The refusal has to come before the data file is written. A file left at level 3 would be a
      // table without the rule that was asked for.
      EXPECT_EQ(SysFileExists(DbFile(name + ".dat")), level >= 4);
      if (level >= 4) {
        const int32_t handle = session.OpenTable(name, u"", KdbOpenEverything, true, false, false);
        ASSERT_GT(handle, 0) << session.Services().GetErrorMessage();
        // The table was closed after its creation, so these counts come from opening it again and
        // not from the definitions passed in. The kind that was not given must count 0.
        EXPECT_EQ(session.GetRelation(handle)->GetCheckCount(), c.Checks ? 1 : 0);
        EXPECT_EQ(session.GetRelation(handle)->GetForeignKeyCount(), c.ForeignKeys ? 1 : 0);
        session.CloseRelation(handle, true, true);
        continue;
      }
      // Altering a level-3 table to hold them: refused, naming the table,
      // which stays as it was.
      const std::string plain = name + "P";
      ASSERT_EQ(Create(session, plain, Simple(), 3), 0) << session.Services().GetErrorMessage();
      const int32_t handle = session.OpenTable(plain, u"", KdbOpenEverything, true, false, false);
      ASSERT_GT(handle, 0);
      // The columns stay as they are, so the added check or foreign key is the one difference that
      // the alteration asks for.
      const TKdbFieldSpecList kept = {MakeFieldSpec(1, "Id", ctRecordId, 0), MakeFieldSpec(2, "Name", ctString, 20)};
      // AlterTable is given the foreign keys before the checks, while CreateTable takes the checks
      // first. Both are pointers of the same type, so the compiler accepts them in the wrong
      // order.
      EXPECT_EQ(session.AlterTable(handle, "", nullptr, c.ForeignKeys, c.Checks, nullptr, kept, 0, 3, u"", temNone),
                -KdbErrorLevelFeature);
      EXPECT_EQ(session.Services().ErrorArg(), plain);
      EXPECT_EQ(session.GetRelation(handle)->GetTableLevel(), 3);
      // A refused alteration must leave the caller's handle usable, so the table is expected open
      // under the same number and still at level 3.
      EXPECT_TRUE(session.IsRelationOpen(handle));
      session.CloseRelation(handle, true, true);
    }
  }
}

// Without SQL a check, a calculation or a default in SQL could not be kept
// working: each is refused; those written in KestrelPL ("@") are kept, and a
// default (a text without flag 1) fills new records after the table is
// opened again.
TEST_F(LocalSessionTablesTest, WithoutSqlSqlChecksAndCalculationsAreRefused) {
  TTestCalculationFactoriesScope factories(false);
  TKdbLocalSession& session = Open();
  // Returns the definitions in a unique_ptr, so that each case owns its own checks for the whole
  // loop and lends them to CreateTable with get().
  const auto check = [&](const std::u16string& Text) {
    auto checks = std::make_unique<TKdbNamedDefs>();
    checks->Add(std::make_unique<TKdbCheckDef>("CName", TKdbCondition::CreateCondition(nullptr, Text, 5)));
    return checks;
  };
  // Adds Wert as column 3, the number used further down. With the calculated flag the text is a
  // calculation; with flags 0 the same kind of text becomes a default for new records.
  const auto calculated = [](const std::string& Text, uint8_t Flags = KdbColCalculated) {
    TKdbFieldSpecList fieldDefs = Simple();
    fieldDefs.push_back(MakeFieldSpec(0, "Wert", ctLongInt, 0, Flags, "", Text));
    return fieldDefs;
  };
  // The cases form pairs that differ in the leading "@" of the text: without it the table is
  // refused, with it the table is made. The pairs cover a check, a calculation and a default.
  struct Case {
    std::string Name;
    std::unique_ptr<TKdbNamedDefs> Checks;
    TKdbFieldSpecList FieldDefs;
    TKdbResult Expected;
  } cases[] = {
      {"SqlCheck", check(u"Name <> ''"), Simple(), -KdbErrorNotSupported},
      {"SqlCalc", nullptr, calculated("2 * 3"), -KdbErrorNotSupported},
      {"KplCheck", check(u"@Name <> ''"), Simple(), 0},
      {"KplCalc", nullptr, calculated("@2 * 3"), 0},
      {"SqlDefault", nullptr, calculated("7", 0), -KdbErrorNotSupported},
      {"KplDefault", nullptr, calculated("@7", 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(session.CreateTable(c.Name, "", nullptr, true, nullptr, c.Checks.get(), nullptr, c.FieldDefs, 0, 5, u"",
                                  temNone),
              c.Expected);
    // The data file must exist exactly when the creation succeeded; a refused table leaves none.
    EXPECT_EQ(SysFileExists(DbFile(c.Name + ".dat")), c.Expected == 0);
    if (c.Expected < 0) continue;
    // Open again, the check still checks and the column still computes.
    const int32_t handle = session.OpenTable(c.Name, u"", KdbOpenEverything, true, false, false);
    ASSERT_GT(handle, 0) << session.Services().GetErrorMessage();
    TKdbTable& table = *SessionTable(session, handle);
    if (c.Checks) {
      ASSERT_EQ(table.GetCheckCount(), 1);
      // A check may be counted although its text could not be turned into a condition. The
      // condition itself shows that the text was understood again at the open.
      EXPECT_NE(table.GetCheck(0)->Condition(), nullptr);
    } else {
      // Both the calculated column and the one with a default arrive here, since a default is held
      // as the column's calculation too.
      EXPECT_NE(table.GetColumnDef(3).Calculation(), nullptr);
    }
    if (c.Name == "KplDefault") {
      TKdbAccessor& accessor = *session.GetAccessor(handle);
      // The default is filled in when the record is begun, so the value 7 can be read before
      // anything is posted. Cancel then drops the record, and the table is closed without an edit
      // under way.
      ASSERT_EQ(accessor.NewRecord(), 0) << session.Services().GetErrorMessage();
      TKdbVariant value;
      ASSERT_EQ(accessor.GetFieldAsVariant(3, value), 0);
      EXPECT_EQ(value.VType, KdbVtInteger);
      EXPECT_EQ(value.VInteger, 7);
      accessor.Cancel();
    }
    session.CloseRelation(handle, true, true);
  }
}

TEST_F(LocalSessionTablesTest, LongNamesAreCutInTheRelationTable) {
  TKdbLocalSession& session = Open();
  // Adding "O-" to 39 letters gives 41 characters, one more than a column name holds. The relation
  // table therefore gets "O-" and 38 letters, 40 in all.
  const std::string owner(39, 'A');
  TKdbFieldSpecList fieldDefs = Simple();
  fieldDefs.push_back(MakeFieldSpec(0, "Verweis", ctRelation, 0, 0, "@"));
  ASSERT_EQ(Create(session, owner, fieldDefs), 0);
  const int32_t handle = session.OpenTable("Verweis.rel", u"", 0, false, false, false);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(session.GetRelation(handle)->GetColumnName(1), ("O-" + owner).substr(0, 40));
}

TEST_F(LocalSessionTablesTest, DropDeletesEveryFileAndRefusesATableStillUsed) {
  TKdbLocalSession& session = Open();
  TKdbFieldSpecList fieldDefs = Simple();
  // The memo column, the relation column and the key make the table own more than its data file:
  // Lager.mmo and Teile.rel are checked below before the drop is tried.
  fieldDefs.push_back(MakeFieldSpec(0, "Note", ctMemo, 0));
  fieldDefs.push_back(MakeFieldSpec(0, "Teile", ctRelation, 0, 0, "@"));
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("", true, "Id"));
  ASSERT_EQ(Create(session, "Lager", fieldDefs, 5, &keys), 0) << session.Services().GetErrorMessage();
  ASSERT_TRUE(SysFileExists(DbFile("Lager.mmo")));
  ASSERT_TRUE(SysFileExists(DbFile("Teile.rel")));

  // The relation table is used by its open owner.
  ASSERT_GT(session.OpenTable("Lager", u"", KdbOpenEverything, true, false, false), 0);
  // The relation table cannot go alone while Lager is open, and the refusal must come before its
  // file is touched.
  EXPECT_EQ(session.DropTable("Teile.rel", u"", {}, 0), -KdbErrorTableStillUsed);
  EXPECT_TRUE(SysFileExists(DbFile("Teile.rel")));

  // The name is given in another case, and the table is open at this moment. The drop has to find
  // it, close it and free its handle before its files can go.
  EXPECT_EQ(session.DropTable("lager", u"", {}, 1), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(session.FindRelationNo("Lager"), 0);
  EXPECT_EQ(session.ListTables(), std::vector<std::string>{});
}

TEST_F(LocalSessionTablesTest, DropLoadsTheSessionsLanguageDriverAgain) {
  TKdbLocalSession& session = Open();
  ASSERT_EQ(Create(session, "Weg", Simple()), 0);
  ASSERT_EQ(Create(session, "Weg2", Simple()), 0);
  // A drop whose open fails (a table that is not there) and one that
  // succeeds both leave the driver the session had.
  ASSERT_EQ(session.Services().SetLanguageDriver(""), 0);
  // The name is read after the driver has been set and before the first drop, so both comparisons
  // are made against the same starting state.
  const std::string before = session.Services().DriverName();
  EXPECT_LT(session.DropTable("Fehlt", u"", {}, 0), 0);
  EXPECT_EQ(session.Services().DriverName(), before);
  EXPECT_EQ(session.DropTable("Weg", u"", {}, 0), 0);
  EXPECT_EQ(session.Services().DriverName(), before);
}

TEST_F(LocalSessionTablesTest, RenameKeepsHowTheTableWasOpen) {
  TKdbLocalSession& session = Open();
  ASSERT_EQ(Create(session, "Alt", Simple()), 0);
  ASSERT_EQ(Create(session, "Besetzt", Simple()), 0);
  ASSERT_GT(session.OpenTable("Besetzt", u"", KdbOpenEverything, true, false, false), 0);
  // Opened with access 0, unlike Besetzt. This makes the table read-only, which is the state that
  // the rename has to carry over.
  ASSERT_GT(session.OpenTable("Alt", u"", 0, true, false, false), 0);
  // The target name is in use by an open table. Alt must survive this refusal, since the next
  // rename works on it.
  EXPECT_EQ(session.RenameTable("Alt", "Besetzt", u""), -KdbErrorTableAlreadyOpen);

  ASSERT_EQ(session.RenameTable("Alt", "Neu", u""), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(session.FindRelationNo("Alt"), 0);
  // The handle is looked up again under the new name, because the test does not rely on the rename
  // keeping the number.
  const int32_t handle = session.FindRelationNo("Neu");
  ASSERT_GT(handle, 0);
  // A rename has to close the table to move its files and open it again. Had it been opened with
  // full access afterwards, this would be false.
  EXPECT_TRUE(session.GetRelation(handle)->IsReadOnly());
  EXPECT_TRUE(SysFileExists(DbFile("Neu.dat")));
  EXPECT_FALSE(SysFileExists(DbFile("Alt.dat")));
}

TEST_F(LocalSessionTablesTest, ATemporaryTableLivesInThePrivateFolderUntilItIsClosed) {
  TKdbLocalSession& session = Open();
  const std::string privateDir = FDir / "private";
  ASSERT_TRUE(SysCreateDirectory(privateDir));
  // The private folder is set before the table is made, as the file's place is chosen at creation.
  // It lies beside the database folder, so a file found there cannot be a stored table.
  session.Services().SetPrivateDir(privateDir);
  const int32_t handle = session.CreateTempTable("Liste", Simple());
  ASSERT_GT(handle, 0) << session.Services().GetErrorMessage();
  TKdbTable* table = SessionTable(session, handle);
  // The test clock draws 1 for every letter.
  const std::string path = privateDir + "/Liste_bbbbbbbb.dat";
  EXPECT_EQ(WideToAnsi(table->FileName()), path);
  EXPECT_EQ(table->Flags(), 0x109);
  EXPECT_TRUE(session.IsTemporaryRelation(handle));
  EXPECT_TRUE(SysFileExists(path));

  // The same name again is taken: the next tries fail alike and end.
  EXPECT_LT(session.CreateTempTable("Liste", Simple()), 0);

  // Closing is all that is needed to remove a temporary table. There is no drop, and its file is
  // gone as soon as the handle is freed.
  EXPECT_EQ(session.CloseRelation(handle, true, true), 0);
  EXPECT_FALSE(session.GetRelation(handle));
  EXPECT_FALSE(SysFileExists(path));
}

// The session clock, whose n-th temporary table name is eight times the
// n-th letter.
class TNamingClock : public TSessionClock {
public:
  // The range 26 is a letter of a table name; other ranges go to the base class and are not
  // counted. Draws 0 to 7 give 0, which makes "aaaaaaaa", draws 8 to 15 give "bbbbbbbb", and draws
  // 72 to 79 give the tenth name, "jjjjjjjj".
  int32_t Random(int32_t Range) override {
    if (Range != 26) return TSessionClock::Random(Range);
    return (Draws++ / 8) % 26;
  }
  // Atomic, because background threads may draw from the clock while the test resets or reads the
  // count.
  std::atomic<int32_t> Draws{0};
};

// Names that are taken are tried ten times, then the table is refused.
TEST_F(LocalSessionTablesTest, ATemporaryTableTriesTenNames) {
  TKdbLocalSession& session = Open();
  const std::string privateDir = FDir / "private";
  ASSERT_TRUE(SysCreateDirectory(privateDir));
  session.Services().SetPrivateDir(privateDir);
  auto nameOf = [&](char Letter) { return privateDir + "/Liste_" + std::string(8, Letter) + ".dat"; };
  // Ten files, a to j, block the first ten names the clock can produce. The stream is a temporary,
  // so each file is written and closed at the end of its statement.
  for (char letter = 'a'; letter <= 'j'; ++letter) std::ofstream(nameOf(letter)) << "taken";
  // Background threads may still use the clock after the test: it stays.
  static TNamingClock clock;
  // The clock is static and keeps its count, so it is set to 0 before use. Otherwise the names
  // would not begin with the letter a.
  clock.Draws = 0;
  SetTimeSource(&clock);
  // Puts the fixture's clock back when the test function is left, also when an ASSERT returns
  // early. Later tests would otherwise go on drawing names from this one.
  struct TClockBack {
    TSessionClock& Clock;
    ~TClockBack() { SetTimeSource(&Clock); }
  } back{FClock};
  EXPECT_EQ(session.CreateTempTable("Liste", Simple()), -KdbErrorTableFileExists);
  // Ten tries of eight letters make 80 draws. A larger count would show an eleventh try, a smaller
  // one that the search gave up early.
  EXPECT_EQ(clock.Draws.load(), 80);
  // With nine names taken the tenth is made.
  ASSERT_TRUE(SysDeleteFile(nameOf('j')));
  // The count starts again at a, so the second attempt meets nine taken names and reaches the free
  // one, j, with its last try.
  clock.Draws = 0;
  const int32_t handle = session.CreateTempTable("Liste", Simple());
  ASSERT_GT(handle, 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(WideToAnsi(SessionTable(session, handle)->FileName()), nameOf('j'));
}

TEST_F(LocalSessionTablesTest, ANewRelationClosesTemporaryTablesFirst) {
  TKdbLocalSession& session = Open();
  session.Services().SetPrivateDir(FDir / "db");
  ASSERT_EQ(Create(session, "Basis", Simple()), 0);
  const int32_t base = session.OpenTable("Basis", u"", KdbOpenEverything, true, false, false);
  const int32_t temporary = session.CreateTempTable("Liste", Simple());
  ASSERT_GT(temporary, 0);
  // The path is copied now because the relation, and its file name with it, will be gone once its
  // handle has been taken.
  const std::string path = WideToAnsi(SessionTable(session, temporary)->FileName());
  // Every other handle holds an alias of Basis that nobody uses.
  for (int32_t handle = session.FindFreeHandle(); handle != 0; handle = session.FindFreeHandle())
    ASSERT_GT(session.OpenVirtualRelation("Alias" + std::to_string(handle), *session.GetRelation(base)), 0);
  // The table being created needs a handle: the temporary table gives it.
  ASSERT_EQ(Create(session, "Neu", Simple()), 0) << session.Services().GetErrorMessage();
  // The new table was made although no handle was free, and the missing file shows who made room:
  // closing the temporary table deleted it.
  EXPECT_FALSE(SysFileExists(path));
  // The aliases could have been closed too, as nobody uses them, so finding all of them still
  // there shows that temporary tables go first. The temporary table's own handle is left out,
  // because the new table does not stay open in it.
  for (int32_t handle = 1; handle <= 254; ++handle)
    if (handle != temporary) {
      EXPECT_TRUE(session.GetRelation(handle)) << handle;
    }
}

TEST_F(LocalSessionTablesTest, ATemporaryTableThatCannotBeWrittenEnds) {
  TKdbLocalSession& session = Open();
  session.Services().SetPrivateDir(FDir / "missing/folder");
  // No name can succeed in a folder that does not exist, so the search must stop with an error and
  // not go on drawing names.
  EXPECT_LT(session.CreateTempTable("Liste", Simple()), 0);
}

// What a table goes through in a statement's life: made, an index over
// it, rows in a transaction that commits and one outside it, flushed,
// dropped.  A temporary table's files and folder get no sync on any step;
// a stored table's still get theirs.
TEST_F(LocalSessionTablesTest, ATemporaryTableIsNeverSynced) {
  for (const bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary" : "stored");
    // Each round has its own folder and its own traced file system, so the files and syncs of one
    // cannot appear in the trace of the other.
    const std::string location = FDir / (temporary ? "temp" : "stored");
    const std::string privateDir = location + "/private";
    ASSERT_TRUE(SysCreateDirectory(location));
    ASSERT_TRUE(SysCreateDirectory(privateDir));
    auto traced = std::make_unique<TTraceFileSystem>();
    TTraceFileSystem& trace = *traced;
    traced->SetRootDir(location);
    // The page manager takes ownership, which is why the reference was taken before the move. The
    // file system is registered before the database is opened, so that the session finds it for
    // this location.
    GetPageManager().AddFileSystem(AnsiToWide(location), std::move(traced));
    TKdbLocalSession& session = NewSession();
    session.SetLocation(location);
    ASSERT_EQ(session.OpenDatabase(), 0);
    UseSessionColumns(session);
    session.Services().SetPrivateDir(privateDir);
    // Tracing begins after the database is open. What the opening itself writes is left out of the
    // comparison.
    trace.Tracing = true;

    int32_t handle = 0;
    if (temporary) {
      handle = session.CreateTempTable("Liste", Simple());
    } else {
      ASSERT_EQ(Create(session, "Liste", Simple()), 0) << session.Services().GetErrorMessage();
      handle = session.OpenTable("Liste", u"", KdbOpenEverything, true, false, false);
    }
    ASSERT_GT(handle, 0) << session.Services().GetErrorMessage();
    TKdbTable* table = SessionTable(session, handle);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->IsVolatile(), temporary);
    // The base name is read while the table is open. For a temporary table it contains drawn
    // letters and cannot be written down beforehand, and the paths and trace entries below need
    // it.
    const std::string base = ExtractFileNameNoExt(WideToAnsi(table->FileName()));
    ASSERT_GE(table->CreateIndexFromText("ByName", u"Name", nullptr, 0, false), 0)
        << session.Services().GetErrorMessage();
    TKdbAccessor& accessor = *session.GetAccessor(handle);
    // The lambda returns void, as ASSERT requires, but a failure in it leaves just the lambda and
    // not the test.
    auto append = [&](const std::string& Name) {
      ASSERT_GE(accessor.NewRecord(), 0);
      accessor.SetFieldAsString(2, Name, false);
      ASSERT_GE(accessor.Post(), 0) << session.Services().GetErrorMessage();
    };
    // Three rows go in under one transaction and the fourth outside, so both ways of writing are
    // covered. The count of 4 below needs both to have worked.
    ASSERT_EQ(session.StartTransaction(), 0);
    for (const char* name : {"B", "A", "C"}) append(name);
    ASSERT_EQ(session.EndTransaction(true), 0) << session.Services().GetErrorMessage();
    append("D");
    EXPECT_EQ(table->FlushBuffers(), 0);
    EXPECT_EQ(table->GetRecordCount(), 4);
    if (temporary)
      EXPECT_EQ(session.CloseRelation(handle, true, true), 0);
    else
      EXPECT_EQ(session.DropTable("Liste", u"", {}, 0), 0);
    // Switched off before the results are read, so that the checks themselves add nothing to the
    // trace.
    trace.Tracing = false;
    EXPECT_FALSE(SysFileExists(location + (temporary ? "/private/" : "/") + base + ".dat"));

    // Both journal their transaction.
    EXPECT_NE(std::find(trace.Trace.begin(), trace.Trace.end(), "create " + base + ".tra"), trace.Trace.end());
    // Keeps the syncs of files and of folders in the order they happened. The two prefixes do not
    // overlap, since "dirsync" does not start with "sync".
    std::vector<std::string> syncs;
    for (const std::string& entry : trace.Trace)
      if (entry.starts_with("sync ") || entry.starts_with("dirsync ")) syncs.push_back(entry);
    if (temporary) {
      EXPECT_TRUE(syncs.empty()) << ::testing::PrintToString(syncs);
    } else {
      // Made with its names in the folder, the index likewise and listed,
      // the journal of the transaction, the commit, the drop.
      const std::vector<std::string> made = {"sync Liste.dat",        "sync Liste!sys_Inr.ind",   "dirsync Liste.dat",
                                             "sync Liste!ByName.ind", "dirsync Liste!ByName.ind", "sync Liste.dat"};
      // At least two more syncs must follow the six listed: one for the journal and one for the
      // drop. Checking the size first also keeps the range taken from the start within the list.
      ASSERT_GE(syncs.size(), made.size() + 2) << ::testing::PrintToString(syncs);
      // The order matters up to here: the files are synced before the folder that lists them, and
      // the index file before the data file that refers to it. What follows is checked less
      // strictly, as the commit may sync several files.
      EXPECT_EQ(std::vector<std::string>(syncs.begin(), syncs.begin() + ptrdiff_t(made.size())), made);
      EXPECT_NE(std::find(syncs.begin(), syncs.end(), "sync Liste.tra"), syncs.end());
      // The drop comes last, and a removal is made durable in the folder, not in a file.
      EXPECT_EQ(syncs.back(), "dirsync Liste.dat");
    }
  }
}

}  // namespace
