// Data-definition commands run on a real session: tables created, altered
// and dropped, indexes created, rebuilt and dropped, and the refusals.
#include "sql/KdbDdlCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "sql/KdbSql.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbStatement.h"
#include "sql/KdbSqlParser.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbFulltextResult.h"
#include "storage/KdbRelation.h"

namespace {

class DdlCommandsTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    SetTimeSource(&FCycling);
    RegisterKdbSql();
  }
  void TearDown() override {
    ResetKdbSql();
    LanguageSessionTest::TearDown();
  }

  // Parses the one statement of Text and runs its command as the statement
  // would: prepare (with Resolve), prepare again, execute, unprepare.  The
  // first negative result, else Execute's.
  TKdbResult Run(const std::u16string& Text) { return RunOn(*FSession, Text); }

  static TKdbResult RunOn(TKdbLocalSession& Session, const std::u16string& Text) {
    TSqlParser parser;
    parser.Text = Text;
    std::unique_ptr<TKdbSqlCommand> syntax = parser.ParseFirstStatement(&Session);
    syntax->Simplify();
    TKdbCommandList list;
    TKdbCommand* command = list.Add(&Session, std::move(syntax));
    Session.Services().ClearError();
    TKdbResult result = command->PrepareCommand();
    if (result >= 0) result = command->Prepare();
    if (result >= 0) result = command->Execute();
    command->Unprepare();
    return result;
  }

  // "<code> <argument>" of the last recorded message.
  std::string Recorded() const {
    return std::to_string(-FSession->Services().ErrorCode()) + " " + FSession->Services().ErrorArg();
  }

  // The stored table open under Name; nil when none is.
  TKdbTable* Table(const std::string& Name) const {
    const int32_t handle = FSession->FindRelationNo(Name);
    return handle > 0 ? dynamic_cast<TKdbTable*>(FSession->GetRelation(handle)) : nullptr;
  }

  // The column names of Name joined by ",", a String column's with its
  // size.
  std::string Columns(const std::string& Name) const {
    TKdbTable* table = Table(Name);
    if (!table) return "<not open>";
    std::string names;
    for (int32_t c = 1; c <= table->GetColumnCount(); ++c) {
      names += (c > 1 ? "," : "") + table->GetColumnName(c);
      TKdbFieldSpec info;
      table->GetColumnInfo(c, info);
      if (info.Type() == ctString) names += ":" + std::to_string(info.Length());
    }
    return names;
  }

  // The records of Name in record order, the columns' texts joined by "|".
  std::vector<std::string> Rows(const std::string& Name) const { return RowsOf(FSession->FindRelationNo(Name)); }

  std::vector<std::string> RowsOf(int32_t handle) const {
    if (handle <= 0) return {"<not open>"};
    TKdbAccessor reader(uint16_t(FSession->GetSessionNo()), "Rows", int16_t(handle));
    std::vector<std::string> rows;
    for (TKdbResult moved = reader.First(); moved >= 0; moved = reader.Next()) {
      std::string row;
      for (int32_t c = 1; c <= FSession->GetRelation(handle)->GetColumnCount(); ++c) {
        TKdbVariant value;
        reader.GetFieldAsVariant(c, value);
        row += (c > 1 ? "|" : "") + FormatValue(value);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Appends a record of Name with the texts Values (empty: NULL); Post's
  // result.
  TKdbResult Append(const std::string& Name, const std::vector<std::u16string>& Values) {
    const int32_t handle = FSession->FindRelationNo(Name);
    if (handle <= 0) return -KdbErrorTableNotFound;
    TKdbAccessor writer(uint16_t(FSession->GetSessionNo()), "Append", int16_t(handle));
    TKdbResult result = writer.NewRecord();
    for (size_t i = 0; result >= 0 && i < Values.size(); ++i) {
      TKdbVariant v;
      if (Values[i].empty())
        KdbVarSetNull(v);
      else
        KdbVarSetString(v, Values[i], false);
      result = writer.SetFieldAsVariant(int32_t(i + 1), v);
    }
    if (result >= 0) result = writer.Post();
    if (writer.State() != KdbStateBrowse) writer.Cancel();
    return result;
  }

  // The column texts of the table's primary key, joined by ","; "-" without.
  std::string PrimaryKey(const std::string& Name) const {
    TKdbTable* table = Table(Name);
    if (!table || !table->HasPrimaryKey()) return "-";
    return WideToAnsi(table->CreatePrimaryKeyDef()->GetColumnNames());
  }

  // A restructure needs another temporary name each time.
  TCyclingClock FCycling;
};

const std::vector<std::string> KundeRows = {"I 1|S Meier|S Bonn|R 10", "I 2|S Schulz|S K\u00f6ln|null",
                                            "I 3|S Adler|S Bonn|R 5.5", "I 4|S Zander|S Aachen|R 0"};

TEST_F(DdlCommandsTest, AlterTableChangesColumnsAndKeepsTheData) {
  struct Case {
    std::u16string Text;
    TKdbResult Result;
    std::string Recorded;  // when the command fails
    std::string Columns;
    std::vector<std::string> Rows;
  } cases[] = {
      {u"ALTER TABLE Kunde ADD Telefon VARCHAR(30)", 0, "", "Nr,Name:20,Ort:20,Bonus,Telefon:30",
       {"I 1|S Meier|S Bonn|R 10|null", "I 2|S Schulz|S K\u00f6ln|null|null", "I 3|S Adler|S Bonn|R 5.5|null",
        "I 4|S Zander|S Aachen|R 0|null"}},
      {u"ALTER TABLE Kunde DROP COLUMN zz", -60, "14 zz", "Nr,Name:20,Ort:20,Bonus", KundeRows},
      // Nothing of a refused text is made, also the changes before the
      // refusal.
      {u"ALTER TABLE Kunde ADD x INTEGER, DROP Ort, RENAME zz TO yy", -60, "14 zz", "Nr,Name:20,Ort:20,Bonus",
       KundeRows},
      {u"ALTER TABLE Kunde DROP COLUMN ort", 0, "", "Nr,Name:20,Bonus",
       {"I 1|S Meier|R 10", "I 2|S Schulz|null", "I 3|S Adler|R 5.5", "I 4|S Zander|R 0"}},
      {u"ALTER TABLE Kunde RENAME name TO Nachname", 0, "", "Nr,Nachname:20,Ort:20,Bonus", KundeRows},
      {u"ALTER TABLE Kunde MODIFY name VARCHAR(80)", 0, "", "Nr,Name:80,Ort:20,Bonus", KundeRows},
      {u"ALTER TABLE Kunde MODIFY Ort VARCHAR(40), ADD Land INTEGER, RENAME Name TO Nachname", 0, "",
       "Nr,Nachname:20,Ort:40,Bonus,Land",
       {"I 1|S Meier|S Bonn|R 10|null", "I 2|S Schulz|S K\u00f6ln|null|null", "I 3|S Adler|S Bonn|R 5.5|null",
        "I 4|S Zander|S Aachen|R 0|null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Text));
    MakeKunde();
    EXPECT_EQ(Run(c.Text), c.Result) << FSession->Services().GetErrorMessage();
    if (c.Result < 0) {
      EXPECT_EQ(Recorded(), c.Recorded);
    }
    EXPECT_EQ(Columns("Kunde"), c.Columns);
    EXPECT_EQ(Rows("Kunde"), c.Rows);
    ASSERT_EQ(Run(u"DROP TABLE Kunde"), 0) << FSession->Services().GetErrorMessage();
    EXPECT_FALSE(SysFileExists(FSession->Location() + "/Kunde.dat"));
  }
}

// A capacity other than the default and the level stay without options.
TEST_F(DdlCommandsTest, AlterTableKeepsCapacityAndLevel) {
  ASSERT_EQ(FSession->CreateTable("Klein", "", nullptr, true, nullptr, nullptr, nullptr,
                                  {MakeFieldSpec(0, "a", ctLongInt, 0)}, 5000, 4, u"", temNone),
            0);
  ASSERT_GT(FSession->OpenTable("Klein", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Run(u"ALTER TABLE Klein ADD b INTEGER"), 0) << FSession->Services().GetErrorMessage();
  ASSERT_TRUE(Table("Klein"));
  EXPECT_EQ(Table("Klein")->DataFile().Capacity(), 5000);
  EXPECT_EQ(Table("Klein")->GetTableLevel(), 4);
  ASSERT_EQ(Run(u"ALTER TABLE Klein LEVEL 5 ADD c INTEGER"), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Table("Klein")->DataFile().Capacity(), 5000);
  EXPECT_EQ(Table("Klein")->GetTableLevel(), 5);
  EXPECT_EQ(Columns("Klein"), "a,b,c");
}

// The kept primary key, checks and foreign keys follow a renamed column; a
// column they name cannot be dropped while they stay.
TEST_F(DdlCommandsTest, RenameAndDropFollowTheKeptDefinitions) {
  ASSERT_EQ(Run(u"CREATE TABLE Kopf LEVEL 5 (Nr INTEGER NOT NULL, CONSTRAINT pkKopf PRIMARY KEY (Nr))"), 0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Kopf", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Run(u"CREATE TABLE Pos LEVEL 5 (PNr INTEGER NOT NULL, KNr INTEGER NOT NULL, Menge FLOAT, "
                u"CONSTRAINT pkPos PRIMARY KEY (PNr), CONSTRAINT fkKopf FOREIGN KEY (KNr) REFERENCES Kopf (Nr), "
                u"CONSTRAINT ckMenge CHECK (Menge > 0))"),
            0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Pos", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Append("Kopf", {u"1"}), 0);
  ASSERT_EQ(Append("Pos", {u"10", u"1", u"2.5"}), 0) << FSession->Services().GetErrorMessage();

  ASSERT_EQ(Run(u"ALTER TABLE Pos RENAME PNr TO PosNr, RENAME KNr TO KopfNr, RENAME Menge TO Anzahl"), 0)
      << FSession->Services().GetErrorMessage();
  TKdbTable* pos = Table("Pos");
  ASSERT_TRUE(pos);
  EXPECT_EQ(Columns("Pos"), "PosNr,KopfNr,Anzahl");
  EXPECT_EQ(PrimaryKey("Pos"), "PosNr");
  ASSERT_EQ(pos->GetForeignKeyCount(), 1);
  EXPECT_EQ(WideToAnsi(pos->GetForeignKey(0)->GetColumnNames()), "KopfNr");
  EXPECT_EQ(WideToAnsi(pos->GetForeignKey(0)->GetParentColumnNames()), "Nr");
  ASSERT_EQ(pos->GetCheckCount(), 1);
  EXPECT_EQ(WideToAnsi(pos->GetCheck(0)->Condition()->Text()), "Anzahl > 0");
  EXPECT_EQ(Rows("Pos"), std::vector<std::string>{"I 10|I 1|R 2.5"});
  // The rules still hold under the new names.
  EXPECT_EQ(Append("Pos", {u"11", u"1", u"-1"}), -KdbErrorValidation);
  EXPECT_EQ(Append("Pos", {u"11", u"7", u"1"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Append("Pos", {u"10", u"1", u"1"}), -KdbErrorNotUnique);
  EXPECT_EQ(Append("Pos", {u"11", u"1", u"1"}), 0) << FSession->Services().GetErrorMessage();

  struct Refusal {
    std::u16string Text;
    std::string Recorded;
  } refusals[] = {
      {u"ALTER TABLE Pos DROP PosNr", "180 pkPos"},
      {u"ALTER TABLE Pos DROP kopfnr", "180 fkKopf"},
      {u"ALTER TABLE Pos ADD x INTEGER, DROP Anzahl", "180 ckMenge"},
      // Renamed in the same text, the column is still named.
      {u"ALTER TABLE Pos RENAME Anzahl TO Menge, DROP Menge", "180 ckMenge"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(WideToAnsi(r.Text));
    EXPECT_EQ(Run(r.Text), -KdbErrorIntegrity);
    EXPECT_EQ(Recorded(), r.Recorded);
    EXPECT_EQ(Columns("Pos"), "PosNr,KopfNr,Anzahl");
  }

  // Dropped with its constraint, the column may go.
  ASSERT_EQ(Run(u"ALTER TABLE Pos DROP CONSTRAINT ckMenge, DROP Anzahl"), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Columns("Pos"), "PosNr,KopfNr");
  EXPECT_EQ(Table("Pos")->GetCheckCount(), 0);
  EXPECT_EQ(Rows("Pos"), (std::vector<std::string>{"I 10|I 1", "I 11|I 1"}));
}

// A foreign key on a column that may hold NULL into a NOT NULL key: a
// child without a value needs no parent, one with a value does.
TEST_F(DdlCommandsTest, AForeignKeyColumnMayBeNull) {
  ASSERT_EQ(Run(u"CREATE TABLE Kopf LEVEL 5 (Nr INTEGER NOT NULL, CONSTRAINT pkKopf PRIMARY KEY (Nr))"), 0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Kopf", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Run(u"CREATE TABLE Pos LEVEL 5 (PNr INTEGER NOT NULL, KNr INTEGER, "
                u"CONSTRAINT fkKopf FOREIGN KEY (KNr) REFERENCES Kopf (Nr))"),
            0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Pos", u"", KdbOpenEverything, true, false, false), 0);
  EXPECT_EQ(Append("Pos", {u"1", u""}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Append("Pos", {u"2", u"7"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Recorded(), "179 fkKopf");
  ASSERT_EQ(Append("Kopf", {u"7"}), 0);
  EXPECT_EQ(Append("Pos", {u"2", u"7"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Rows("Pos"), (std::vector<std::string>{"I 1|null", "I 2|I 7"}));
}

// DROP CONSTRAINT of the primary key's name removes it.
TEST_F(DdlCommandsTest, DropConstraintRemovesThePrimaryKey) {
  ASSERT_EQ(Run(u"CREATE TABLE P LEVEL 5 (a INTEGER NOT NULL, b VARCHAR(10), CONSTRAINT pk PRIMARY KEY (a))"), 0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("P", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Append("P", {u"1", u"x"}), 0);
  ASSERT_EQ(PrimaryKey("P"), "a");
  const std::string name = Table("P")->CreatePrimaryKeyDef()->Name();
  ASSERT_EQ(Run(u"ALTER TABLE P DROP CONSTRAINT " + AnsiToWide(name)), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(PrimaryKey("P"), "-");
  EXPECT_EQ(Columns("P"), "a,b:10");
  EXPECT_EQ(Rows("P"), std::vector<std::string>{"I 1|S x"});
  // Nothing of the key is left: a second row with the same value is taken,
  // and the column may go.
  EXPECT_EQ(Append("P", {u"1", u"y"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Run(u"ALTER TABLE P DROP a"), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Rows("P"), (std::vector<std::string>{"S x", "S y"}));
}

// Indexes and full-text indexes: created, rebuilt and dropped by name, all
// rebuilt with "*", and a name no index has refused.
TEST_F(DdlCommandsTest, IndexCommands) {
  MakeKunde();
  ASSERT_GT(AddTable("Woerter", 5, {{"Word", ctString, 30, 0, ""}, {"Id", ctRecordId, 1, 0, ""}},
                     {{false, "Word", "Word"}}),
            0);
  TKdbTable* kunde = Table("Kunde");
  ASSERT_TRUE(kunde);
  struct Case {
    std::u16string Text;
    TKdbResult Result;
    std::string Recorded;  // when the command fails
  } cases[] = {
      {u"CREATE INDEX ixOrt ON Kunde (Ort)", 0, ""},
      {u"CREATE UNIQUE INDEX ixName ON Kunde (Name DESC, Nr)", 0, ""},
      {u"CREATE FULLTEXTINDEX ftName ON Kunde (Name, Ort) DICTIONARY Woerter", 0, ""},
      {u"UPDATE INDEX Kunde.ixOrt", 0, ""},
      {u"UPDATE INDEX Kunde.ftName", 0, ""},
      {u"UPDATE FULLTEXTINDEX Kunde.ftName", 0, ""},
      {u"UPDATE INDEX Kunde.*", 0, ""},
      {u"UPDATE FULLTEXTINDEX Kunde.*", 0, ""},
      {u"UPDATE INDEX Kunde.nope", -16, "6 nope"},
      {u"UPDATE FULLTEXTINDEX Kunde.ixOrt", -16, "6 ixOrt"},
      {u"DROP INDEX Kunde.nope", -16, "6 nope"},
      {u"DROP FULLTEXTINDEX Kunde.x", -16, "6 x"},
      {u"DROP INDEX Kunde.ixOrt", 0, ""},
      {u"DROP FULLTEXTINDEX Kunde.ftName", 0, ""},
      {u"DROP INDEX Kunde.ixOrt", -16, "6 ixOrt"},
      {u"CREATE INDEX ixName ON Kunde (Ort)", -KdbErrorIndexAlreadyOpen, "", },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Text));
    EXPECT_EQ(Run(c.Text), c.Result) << FSession->Services().GetErrorMessage();
    if (c.Result < 0 && !c.Recorded.empty()) {
      EXPECT_EQ(Recorded(), c.Recorded);
    }
  }
  EXPECT_LT(kunde->GetIndexNo("ixOrt"), 0);
  EXPECT_EQ(kunde->FindFulltextIndex("ftName"), 0);
  const int32_t slot = kunde->GetIndexNo("ixName");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(kunde->GetIndexDefText(slot, true, 1, false), "-Name, Nr");
  // The unique index holds.
  EXPECT_EQ(Append("Kunde", {u"1", u"Meier", u"Bonn", u"1"}), -KdbErrorNotUnique);
}

TEST_F(DdlCommandsTest, CreateTable) {
  ASSERT_EQ(Run(u"CREATE TABLE Preis LEVEL 5 (Id INTEGER, Wert FLOAT, CHECK (Wert > 0))"), 0)
      << FSession->Services().GetErrorMessage();
  // Left closed.
  EXPECT_EQ(FSession->FindRelationNo("Preis"), 0);
  ASSERT_GT(FSession->OpenTable("Preis", u"", KdbOpenEverything, true, false, false), 0);
  EXPECT_EQ(Table("Preis")->GetTableLevel(), 5);
  EXPECT_EQ(Table("Preis")->DataFile().Capacity(), 1000000);
  EXPECT_EQ(Append("Preis", {u"1", u""}), -KdbErrorValidation);
  EXPECT_EQ(Append("Preis", {u"2", u"5"}), 0);
  EXPECT_EQ(Rows("Preis"), std::vector<std::string>{"I 2|R 5"});

  // A table that exists cannot be made again; the session records why.
  EXPECT_EQ(Run(u"CREATE TABLE Preis (Id INTEGER)"), -14);
  EXPECT_NE(FSession->Services().ErrorCode(), 0);
  // A column name that is too long is refused before anything is made.
  EXPECT_EQ(Run(u"CREATE TABLE Lang (" + std::u16string(41, u'x') + u" INTEGER)"), -KdbErrorInvalidIdentifier);
  EXPECT_FALSE(SysFileExists(FSession->Location() + "/Lang.dat"));
}

// The catalog step's failure is the command's: a table the catalog does not
// list is not reported as made.
TEST_F(DdlCommandsTest, CreateTableFailsWhenTheCatalogCannotListIt) {
  TKdbLocalSession& session = NewSession();
  const std::string location = FDir / "catalogued";
  ASSERT_EQ(session.CreateDatabase(KdbFolderDatabase, location, u"", 0, true), 0);
  session.SetLocation(location);
  ASSERT_EQ(session.OpenDatabase(), 0);
  ASSERT_EQ(RunOn(session, u"CREATE TABLE Gelistet (a INTEGER)"), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(session.ListTables(), std::vector<std::string>{"Gelistet"});
  // A read-only session opens its catalog read-only.
  session.CloseDatabase();
  session.SetReadOnly(true);
  ASSERT_EQ(session.OpenDatabase(), 0);
  const TKdbResult result = RunOn(session, u"CREATE TABLE Neu (a INTEGER)");
  EXPECT_LT(result, 0);
  EXPECT_EQ(-session.Services().ErrorCode(), -result);
  EXPECT_EQ(session.ListTables(), std::vector<std::string>{"Gelistet"});
  // Nothing of the table is left, so it can be made once the catalog can
  // take it.
  EXPECT_FALSE(SysFileExists(location + "/Neu.dat"));
  session.CloseDatabase();
  session.SetReadOnly(false);
  ASSERT_EQ(session.OpenDatabase(), 0);
  ASSERT_EQ(RunOn(session, u"CREATE TABLE Neu (a INTEGER)"), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(session.ListTables(), (std::vector<std::string>{"Gelistet", "Neu"}));
}

TEST_F(DdlCommandsTest, DropTableAndMissingTables) {
  MakeKunde();
  ASSERT_EQ(Run(u"DROP TABLE Kunde"), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(FSession->FindRelationNo("Kunde"), 0);
  EXPECT_FALSE(SysFileExists(FSession->Location() + "/Kunde.dat"));
  for (const char16_t* text : {u"DROP TABLE Kunde", u"ALTER TABLE Kunde ADD x INTEGER", u"UPDATE INDEX Kunde.*",
                               u"DROP INDEX Kunde.ix", u"CREATE INDEX ix ON Kunde (a)"}) {
    SCOPED_TRACE(WideToAnsi(text));
    EXPECT_LT(Run(text), 0);
    EXPECT_NE(FSession->Services().ErrorCode(), 0);
  }
}

// The id definition of a RecordId column follows a renamed column.
TEST_F(DdlCommandsTest, RenameRewritesTheIdDefinition) {
  ASSERT_EQ(Run(u"CREATE TABLE Ids LEVEL 5 (n AUTOINC('[Name],[Nr]'), Name VARCHAR(20), Nr INTEGER, NameX INTEGER)"),
            0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Ids", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Run(u"ALTER TABLE Ids RENAME Name TO Nachname"), 0) << FSession->Services().GetErrorMessage();
  TKdbFieldSpec info;
  Table("Ids")->GetColumnInfo(1, info);
  EXPECT_EQ(info.ExtraText(), "Nachname, Nr");
  EXPECT_EQ(Columns("Ids"), "n,Nachname:20,Nr,NameX");
}

// A kept text names a column whatever the case it is written in: a rename
// follows it, and the column stays while the text names it.
TEST_F(DdlCommandsTest, RenameFollowsTextsWrittenInAnotherCase) {
  ASSERT_EQ(Run(u"CREATE TABLE Preis LEVEL 5 (Nr INTEGER, Menge FLOAT, n AUTOINC('[nr]'), "
                u"CONSTRAINT ckMenge CHECK (menge > 0 AND Menge < 100))"),
            0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Preis", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Append("Preis", {u"1", u"5"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Run(u"ALTER TABLE Preis DROP MENGE"), -KdbErrorIntegrity);
  EXPECT_EQ(Recorded(), "180 ckMenge");
  ASSERT_EQ(Run(u"ALTER TABLE Preis RENAME MENGE TO Anzahl, RENAME NR TO Nummer"), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Columns("Preis"), "Nummer,Anzahl,n");
  ASSERT_EQ(Table("Preis")->GetCheckCount(), 1);
  EXPECT_EQ(WideToAnsi(Table("Preis")->GetCheck(0)->Condition()->Text()), "Anzahl > 0 AND Anzahl < 100");
  TKdbFieldSpec info;
  Table("Preis")->GetColumnInfo(3, info);
  EXPECT_EQ(info.ExtraText(), "Nummer");
  EXPECT_EQ(Append("Preis", {u"2", u"-1"}), -KdbErrorValidation);
  EXPECT_EQ(Append("Preis", {u"2", u"3"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Run(u"ALTER TABLE Preis DROP anzahl"), -KdbErrorIntegrity);
  EXPECT_EQ(Recorded(), "180 ckMenge");
}

// An SQL check writes a name that SQL would read otherwise (a built-in name
// such as Wert) in double quotes: a rename finds it there, and a new name
// of that kind is written so.
TEST_F(DdlCommandsTest, RenameFollowsQuotedNamesInChecks) {
  ASSERT_EQ(Run(u"CREATE TABLE Preise LEVEL 5 (Nr INTEGER, Wert FLOAT, Menge FLOAT, "
                u"CONSTRAINT ckWert CHECK (wert > 0), CONSTRAINT ckMenge CHECK (Menge < 100))"),
            0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Preise", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(WideToAnsi(Table("Preise")->GetCheck(0)->Condition()->Text()), "\"wert\" > 0");
  EXPECT_EQ(Run(u"ALTER TABLE Preise DROP Wert"), -KdbErrorIntegrity);
  EXPECT_EQ(Recorded(), "180 ckWert");
  ASSERT_EQ(Run(u"ALTER TABLE Preise RENAME Wert TO Betrag, RENAME Menge TO Wert"), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Columns("Preise"), "Nr,Betrag,Wert");
  ASSERT_EQ(Table("Preise")->GetCheckCount(), 2);
  EXPECT_EQ(WideToAnsi(Table("Preise")->GetCheck(0)->Condition()->Text()), "Betrag > 0");
  EXPECT_EQ(WideToAnsi(Table("Preise")->GetCheck(1)->Condition()->Text()), "\"Wert\" < 100");
  EXPECT_EQ(Append("Preise", {u"1", u"-1", u"5"}), -KdbErrorValidation);
  EXPECT_EQ(Append("Preise", {u"1", u"5", u"200"}), -KdbErrorValidation);
  EXPECT_EQ(Append("Preise", {u"1", u"5", u"50"}), 0) << FSession->Services().GetErrorMessage();
}

// Without an ENCRYPTION option the rebuilt table is not encrypted; with
// it, it is.
TEST_F(DdlCommandsTest, AlterTableTakesTheEncryptionOfTheStatement) {
  ASSERT_EQ(Run(u"CREATE TABLE Geheim ENCRYPTION 'Blowfish' PASSWORD 'pw' (a INTEGER)"), 0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Geheim", u"pw", KdbOpenEverything, true, false, false), 0);
  ASSERT_NE(Table("Geheim")->DataFile().EncryptionMethod(), temNone);
  ASSERT_EQ(Append("Geheim", {u"7"}), 0);
  ASSERT_EQ(Run(u"ALTER TABLE Geheim ADD b INTEGER"), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Table("Geheim")->DataFile().EncryptionMethod(), temNone);
  EXPECT_EQ(Rows("Geheim"), std::vector<std::string>{"I 7|null"});
  ASSERT_EQ(Run(u"ALTER TABLE Geheim ENCRYPTION 'Blowfish' PASSWORD 'neu' ADD c INTEGER"), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_NE(Table("Geheim")->DataFile().EncryptionMethod(), temNone);
  EXPECT_EQ(Table("Geheim")->DataFile().Password(), u"neu");
  EXPECT_EQ(Rows("Geheim"), std::vector<std::string>{"I 7|null|null"});
}

// Through a statement a failing command gives -60 with its message, and a
// renamed column is read under its new name.
TEST_F(DdlCommandsTest, StatementsRunTheCommands) {
  MakeKunde();
  const auto run = [&](const std::u16string& Text, std::vector<std::string>* Result = nullptr) {
    TKdbStatement statement(FSession);
    TKdbResult result = statement.SetSqlText(Text);
    if (result >= 0) result = statement.Prepare();
    if (result >= 0) result = statement.Execute();
    if (result >= 0 && Result) *Result = RowsOf(statement.GetResultSet());
    statement.Unprepare();
    return result;
  };
  EXPECT_EQ(run(u"CREATE INDEX ixOrt ON Kunde (Ort)"), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(run(u"DROP INDEX Kunde.ixOrt"), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(run(u"DROP INDEX Kunde.nope"), KdbStatementFailed);
  EXPECT_EQ(Recorded(), "6 nope");
  EXPECT_EQ(run(u"ALTER TABLE Kunde DROP COLUMN zz"), KdbStatementFailed);
  EXPECT_EQ(Recorded(), "14 zz");
  ASSERT_EQ(run(u"ALTER TABLE Kunde RENAME Name TO Nachname"), 0) << FSession->Services().GetErrorMessage();
  std::vector<std::string> rows;
  ASSERT_EQ(run(u"SELECT Nachname FROM Kunde WHERE Nr <= 2", &rows), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(rows, (std::vector<std::string>{"S Meier", "S Schulz"}));
}

// A rebuilt full-text index finds what the records hold.
TEST_F(DdlCommandsTest, UpdateFulltextIndexRebuildsIt) {
  MakeKunde();
  ASSERT_GT(AddTable("Woerter", 5, {{"Word", ctString, 30, 0, ""}, {"Id", ctRecordId, 1, 0, ""}},
                     {{false, "Word", "Word"}}),
            0);
  ASSERT_EQ(Run(u"CREATE FULLTEXTINDEX ftOrt ON Kunde (Ort) DICTIONARY Woerter"), 0)
      << FSession->Services().GetErrorMessage();
  TKdbTable& kunde = *Table("Kunde");
  const auto hits = [&](const std::u16string& Text) {
    TKdbRelationLock lock(kunde, false);
    TKdbFulltextResult result("ftOrt", Text, kunde.GetRecordCount());
    EXPECT_EQ(kunde.SearchFulltext("ftOrt", Text, 1, result), 0);
    std::vector<int32_t> found;
    for (int32_t recNo = 1; recNo <= kunde.GetRecordCount(); ++recNo)
      if (result.IsHit(recNo)) found.push_back(recNo);
    return found;
  };
  ASSERT_EQ(hits(u"bonn"), (std::vector<int32_t>{1, 3}));
  for (const char16_t* text : {u"UPDATE FULLTEXTINDEX Kunde.*", u"UPDATE FULLTEXTINDEX Kunde.ftOrt",
                               u"UPDATE INDEX Kunde.ftOrt"}) {
    SCOPED_TRACE(WideToAnsi(text));
    EXPECT_EQ(Run(text), 0) << FSession->Services().GetErrorMessage();
    EXPECT_EQ(hits(u"bonn"), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(hits(u"aachen"), (std::vector<int32_t>{4}));
  }
}

// A foreign key from a table to itself names the column on both sides: a
// rename follows it on both, and the key still holds; a drop is refused
// before anything is made.
TEST_F(DdlCommandsTest, AKeyIntoTheSameTableHoldsItsColumns) {
  ASSERT_EQ(Run(u"CREATE TABLE Baum LEVEL 5 (Id INTEGER NOT NULL, Vater INTEGER, Name VARCHAR(10), "
                u"CONSTRAINT pkBaum PRIMARY KEY (Id), "
                u"CONSTRAINT fkVater FOREIGN KEY (Vater) REFERENCES Baum (Id) ON DELETE CASCADE)"),
            0)
      << FSession->Services().GetErrorMessage();
  ASSERT_GT(FSession->OpenTable("Baum", u"", KdbOpenEverything, true, false, false), 0);
  ASSERT_EQ(Append("Baum", {u"1", u"", u"a"}), 0) << FSession->Services().GetErrorMessage();
  ASSERT_EQ(Append("Baum", {u"2", u"1", u"b"}), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Run(u"ALTER TABLE Baum DROP CONSTRAINT pkBaum, DROP Id"), -KdbErrorIntegrity);
  EXPECT_EQ(Recorded(), "180 fkVater");
  EXPECT_EQ(Columns("Baum"), "Id,Vater,Name:10");

  ASSERT_EQ(Run(u"ALTER TABLE Baum RENAME id TO Nr, ADD Tiefe INTEGER, DROP Name"), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Columns("Baum"), "Nr,Vater,Tiefe");
  EXPECT_EQ(PrimaryKey("Baum"), "Nr");
  ASSERT_EQ(Table("Baum")->GetForeignKeyCount(), 1);
  EXPECT_EQ(WideToAnsi(Table("Baum")->GetForeignKey(0)->GetColumnNames()), "Vater");
  EXPECT_EQ(WideToAnsi(Table("Baum")->GetForeignKey(0)->GetParentColumnNames()), "Nr");
  EXPECT_EQ(Table("Baum")->GetForeignKey(0)->DeleteAction(), KdbFkCascade);
  EXPECT_EQ(Rows("Baum"), (std::vector<std::string>{"I 1|null|null", "I 2|I 1|null"}));
  EXPECT_EQ(Append("Baum", {u"3", u"9"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Append("Baum", {u"3", u"2"}), 0) << FSession->Services().GetErrorMessage();

  // Both sides renamed in one text.
  ASSERT_EQ(Run(u"ALTER TABLE Baum RENAME Vater TO Eltern, RENAME Nr TO Id"), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(WideToAnsi(Table("Baum")->GetForeignKey(0)->GetColumnNames()), "Eltern");
  EXPECT_EQ(WideToAnsi(Table("Baum")->GetForeignKey(0)->GetParentColumnNames()), "Id");
  EXPECT_EQ(Append("Baum", {u"4", u"9"}), -KdbErrorNoParentRow);
  EXPECT_EQ(Rows("Baum"), (std::vector<std::string>{"I 1|null|null", "I 2|I 1|null", "I 3|I 2|null"}));
}

}  // namespace
