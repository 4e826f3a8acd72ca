// INSERT, UPDATE and DELETE run as statements over small tables of a real
// session: counts, the rows they leave, and the codes and messages of what
// they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NamedDefs.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlDataCommands.h"
#include "sql/KdbStatement.h"
#include "sql/KdbWriteCommands.h"

namespace {

using TRows = std::multiset<std::string>;

// What a statement gave: the results of Prepare and Execute (0 when not
// run), and the message recorded last with its argument.
struct TRun {
  TKdbResult Prepare = 0;
  TKdbResult Execute = 0;
  int32_t Message = 0;
  std::string Argument;
};

class WriteCommandsTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
    const std::vector<TTestNewColumn> columns = {{"Nr", ctLongInt, 0, 0, ""},
                                                 {"Name", ctString, 20, 0, ""},
                                                 {"Ort", ctString, 20, 0, ""},
                                                 {"Bonus", ctFloat, 0, KdbColNullable, ""}};
    AddTable("Stamm", 5, columns);
    ASSERT_EQ(Run(u"INSERT INTO Stamm VALUES (1, 'Meier', 'Bonn', 10.0)").Execute, 1) << Message();
    ASSERT_EQ(Run(u"INSERT INTO Stamm VALUES (2, 'Schulz', 'K\u00F6ln', NULL)").Execute, 1) << Message();
  }

  // Sets, prepares and executes Text in a statement of its own; Execute
  // only after a successful Prepare.
  TRun Run(const std::u16string& Text) {
    TKdbStatement statement(FSession);
    return RunOn(statement, Text);
  }

  // The same on Statement, which stays for the next text.
  TRun RunOn(TKdbStatement& Statement, const std::u16string& Text) {
    FSession->Services().ClearError();
    TRun run;
    run.Prepare = Statement.SetSqlText(Text);
    if (run.Prepare >= 0) run.Prepare = Statement.Prepare();
    if (run.Prepare >= 0) run.Execute = Statement.Execute();
    Statement.Unprepare();
    run.Message = -FSession->Services().ErrorCode();
    run.Argument = FSession->Services().ErrorArg();
    return run;
  }

  int32_t Handle(const std::string& Table) const { return FSession->FindRelationNo(Table); }

  // Text run first on a fresh statement inside a transaction that is
  // rolled back, then on Reused, which must give the same results, message
  // and rows of Table; Reused's run.
  TRun RunAsOnAFreshStatement(TKdbStatement& Reused, const std::u16string& Text, const std::string& Table) {
    SCOPED_TRACE(WideToUtf8(Text));
    const TRows before = Rows(Table);
    EXPECT_EQ(FSession->StartTransaction(), 0);
    TKdbStatement fresh(FSession);
    const TRun expected = RunOn(fresh, Text);
    const TRows expectedRows = Rows(Table);
    EXPECT_EQ(FSession->EndTransaction(false), 0) << Message();
    EXPECT_EQ(Rows(Table), before);
    const TRun run = RunOn(Reused, Text);
    EXPECT_EQ(run.Prepare, expected.Prepare);
    EXPECT_EQ(run.Execute, expected.Execute);
    EXPECT_EQ(run.Message, expected.Message);
    EXPECT_EQ(run.Argument, expected.Argument);
    EXPECT_EQ(Rows(Table), expectedRows);
    return run;
  }

  // Every record of Table, its values in the form of FormatValue joined by
  // " | ".
  TRows Rows(const std::string& Table) {
    TRows rows;
    const int32_t handle = Handle(Table);
    TKdbAccessor accessor(uint16_t(FSession->GetSessionNo()), "Test_Reader", int16_t(handle));
    const int32_t columns = FSession->GetRelation(handle)->GetColumnCount();
    for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
      std::string row;
      for (int32_t column = 1; column <= columns; ++column) {
        TKdbVariant value;
        EXPECT_GE(accessor.GetFieldAsVariant(column, value), 0) << Message();
        row += (column > 1 ? " | " : "") + FormatValue(value);
      }
      rows.insert(row);
    }
    return rows;
  }

  // The names of the session's open relations.
  std::set<std::string> OpenRelations() const {
    std::set<std::string> names;
    for (int32_t handle = 1; handle <= 254; ++handle)
      if (const TKdbRelation* relation = FSession->GetRelation(handle)) names.insert(relation->Name());
    return names;
  }

  int32_t Count(const std::string& Table) { return FSession->GetRelation(Handle(Table))->GetRecordCount(); }

  static TRows KundeRows() {
    return {"I 1 | S Meier | S Bonn | R 10", "I 2 | S Schulz | S Köln | null",
            "I 3 | S Adler | S Bonn | R 5.5", "I 4 | S Zander | S Aachen | R 0"};
  }
};

// ---------------------------------------------------------------------------
// INSERT

TEST_F(WriteCommandsTest, InsertValuesFillsTheFirstColumnsOrRefusesAMismatch) {
  struct TCase {
    const char16_t* Text;
    TKdbResult Prepare;
    TKdbResult Execute;
    const char* Row;  // the row added to Stamm; none when empty
  };
  const TCase cases[] = {
      {u"INSERT INTO Stamm VALUES (5, 'Neu', 'Ulm', 1.5)", 0, 1, "I 5 | S Neu | S Ulm | R 1.5"},
      {u"INSERT INTO Stamm VALUES (6, 'Zwei')", 0, 1, "I 6 | S Zwei | S  | null"},
      // Values beyond the table's columns are ignored.
      {u"INSERT INTO Stamm VALUES (7, 'Mehr', 'Ort', 2.5, 'zu viel')", 0, 1, "I 7 | S Mehr | S Ort | R 2.5"},
      {u"INSERT INTO Stamm (Name, Nr) VALUES ('Umgekehrt', 8)", 0, 1, "I 8 | S Umgekehrt | S  | null"},
      {u"INSERT INTO Stamm (Nr, Name) VALUES (7)", KdbWriteNotPrepared, 0, ""},
      // A value the column refuses leaves no record behind.
      {u"INSERT INTO Stamm (Nr, Name) VALUES (NULL, 'Leer')", 0, -60, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    TRows expected = Rows("Stamm");
    if (*c.Row) expected.insert(c.Row);
    const TRun run = Run(c.Text);
    EXPECT_EQ(run.Prepare, c.Prepare) << Message();
    EXPECT_EQ(run.Execute, c.Execute) << Message();
    if (c.Prepare < 0) {
      EXPECT_EQ(run.Message, KdbErrorColumnCountMismatch);
    }
    if (c.Execute < 0) {
      EXPECT_EQ(run.Message, KdbErrorNotNullable);
      EXPECT_EQ(run.Argument, "Nr");
    }
    EXPECT_EQ(Rows("Stamm"), expected);
  }
}

// A literal whose value needs neither sign nor cast is assigned from where
// it is held: that value must be what evaluating the literal gives, and
// the literals that need more take the evaluation.
TEST_F(WriteCommandsTest, ALiteralAssignedInPlaceIsWhatItsEvaluationGives) {
  // InPlace: 1 must be taken in place, 0 must not, -1 either way.
  struct TCase {
    const char* Column;
    const char16_t* Value;
    int32_t InPlace;
  };
  const TCase cases[] = {
      {"Nr", u"9", 1},           {"Nr", u"-9", 0},           {"Nr", u"+9", 1},
      {"Nr", u"9.0", -1},        {"Nr", u"'12'", -1},        {"Nr", u"(9)", 0},
      {"Name", u"'Kurz'", 1},    {"Name", u"''", 1},         {"Name", u"12", -1},
      {"Name", u"NULL", 1},      {"Bonus", u"1.25", 1},      {"Bonus", u"-1.25", 0},
      {"Bonus", u"3", -1},       {"Bonus", u"NULL", 1},      {"Bonus", u"'2.5'", -1},
      {"Ort", u"'K\u00F6ln'", 1}, {"Ort", u"DATE '2020-01-02'", -1}, {"Bonus", u"(1.25)", 0},
  };
  int32_t inPlace = 0;
  for (const TCase& c : cases) {
    const std::u16string column = AnsiToWide(c.Column);
    for (const std::u16string& text : {u"INSERT INTO Stamm (" + column + u") VALUES (" + c.Value + u")",
                                       u"UPDATE Stamm SET " + column + u" = " + c.Value + u" WHERE Nr = 1"}) {
      SCOPED_TRACE(WideToAnsi(text));
      TKdbStatement statement(FSession);
      ASSERT_EQ(statement.SetSqlText(text), 0);
      if (statement.Prepare() < 0) {
        // Refused before any value is assigned: no literal is taken.
        EXPECT_NE(c.InPlace, 1) << Message();
        continue;
      }
      auto& command = static_cast<TKdbSqlAssignCommand&>(*statement.GetCommands().GetItem(0)->GetSyntaxCommand());
      TKdbExpression& value = *command.Values.front();
      const TKdbVariant* held = value.LiteralValueAsIs();
      if (c.InPlace >= 0) {
        EXPECT_EQ(held != nullptr, c.InPlace == 1);
      }
      if (held) {
        ++inPlace;
        TKdbVariant evaluated;
        value.EvaluateValue(evaluated);
        EXPECT_EQ(held->VType, evaluated.VType);
        EXPECT_EQ(FormatValue(*held), FormatValue(evaluated));
      }
      statement.Unprepare();
    }
  }
  EXPECT_GT(inPlace, 0);
  // Run, the literals give the rows they gave through the evaluation.
  ASSERT_EQ(Run(u"INSERT INTO Stamm VALUES (3, 'Adler', 'Ulm', 5.5)").Execute, 1) << Message();
  ASSERT_EQ(Run(u"UPDATE Stamm SET Ort = 'Bonn', Bonus = -1.5 WHERE Nr = 3").Execute, 1) << Message();
  const TRun tooLong = Run(u"INSERT INTO Stamm VALUES (4, 'Ein Name, der zu lang ist', 'x', 1.0)");
  EXPECT_EQ(tooLong.Execute, -60);
  EXPECT_EQ(tooLong.Message, KdbErrorText);
  EXPECT_EQ(Rows("Stamm"), (TRows{"I 1 | S Meier | S Bonn | R 10", "I 2 | S Schulz | S K\u00F6ln | null",
                                  "I 3 | S Adler | S Bonn | R -1.5"}));
}

// One statement given text after text reuses the memory of the trees it
// frees: every text must give what it gives on a fresh statement (tried
// first inside a transaction that is rolled back), whatever came before:
// every literal kind, nulls, quotes, numbers out of range, a parse error
// and the same text again.
TEST_F(WriteCommandsTest, TextsSetOneAfterAnotherGiveWhatFreshStatementsGive) {
  const char16_t* const texts[] = {
      u"INSERT INTO Stamm VALUES (3, 'O''Neil', 'Bonn', -2.5)",
      u"INSERT INTO Stamm (Nr, Name, Bonus) VALUES (+4, 'Lang', 1e2)",
      u"insert into Stamm values (5, 'Null', NULL, null)",
      u"INSERT INTO Stamm VALUES (6, 'Offen'",
      u"INSERT INTO Stamm VALUES (6, 'Offen'",
      u"INSERT INTO Stamm VALUES (99999999999, 'Gross', 'x', 1)",
      u"INSERT INTO Stamm VALUES (7, 'Datum', Date '2020-01-02', 1.5)",
      u"INSERT INTO Stamm VALUES (8, 'Zahl', 12, 123456789012345678901234567890)",
      u"UPDATE Stamm SET Ort = 'Ulm', Bonus = Bonus * 2 WHERE Nr = 3",
      u"UPDATE Stamm SET Bonus = 1 WHERE Nr = 'x'",
      u"INSERT INTO Stamm VALUES (9, 'Ende', [Ort], 0)",
      u"INSERT INTO Stamm VALUES (3, 'O''Neil', 'Bonn', -2.5)",
  };
  TKdbStatement reused(FSession);
  int32_t written = 0;
  for (const char16_t* text : texts) {
    if (RunAsOnAFreshStatement(reused, text, "Stamm").Execute > 0) ++written;
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GE(written, 4);
  // A transaction rolled back leaves the rows as they were, and the same
  // statement goes on.
  const TRows before = Rows("Stamm");
  ASSERT_EQ(FSession->StartTransaction(), 0);
  EXPECT_EQ(RunOn(reused, u"INSERT INTO Stamm VALUES (20, 'Weg', 'x', 1)").Execute, 1) << Message();
  EXPECT_EQ(RunOn(reused, u"UPDATE Stamm SET Name = 'Auch weg' WHERE Nr = 1").Execute, 1) << Message();
  ASSERT_EQ(FSession->EndTransaction(false), 0) << Message();
  EXPECT_EQ(Rows("Stamm"), before);
  EXPECT_EQ(RunOn(reused, u"INSERT INTO Stamm VALUES (21, 'Bleibt', 'x', 1)").Execute, 1) << Message();
  EXPECT_EQ(Count("Stamm"), int32_t(before.size()) + 1);
}

// Column names are found through the names' keys and literal values are not
// visited for parameters: on one statement given text after text, every
// text gives what it gives on a fresh one (tried first in a transaction
// that is rolled back), with names equal but for case, umlauts or a ß, an
// unknown and a doubled column, parameters beside literals, an index made
// between two texts, an error and the same text again.
TEST_F(WriteCommandsTest, ColumnNamesAndLiteralValuesGiveWhatFreshStatementsGive) {
  const std::vector<TTestNewColumn> columns = {{"Nr", ctLongInt, 0, 0, ""},
                                               {Utf8ToAnsi("Straße"), ctString, 20, 0, ""},
                                               {Utf8ToAnsi("Größe"), ctLongInt, 0, KdbColNullable, ""}};
  AddTable("Adresse", 5, columns);
  TKdbStatement reused(FSession);
  auto runBoth = [&](const std::u16string& Text) { return RunAsOnAFreshStatement(reused, Text, "Adresse"); };
  struct TCase {
    std::u16string Text;
    TKdbResult Execute;
    int32_t Message;  // the message of a refusal
  };
  const TCase cases[] = {
      {u"INSERT INTO Adresse (NR, STRASSE, GR\u00D6SSE) VALUES (1, 'a', 2)", 1, 0},
      {u"insert into Adresse (nr, stra\u00DFe, gr\u00F6\u00DFe) values (2, 'b', 3)", 1, 0},
      {u"INSERT INTO Adresse (Nr, Strase) VALUES (3, 'c')", 0, KdbErrorUnknownName},
      {u"INSERT INTO Adresse (Nr, Strase) VALUES (3, 'c')", 0, KdbErrorUnknownName},
      {u"INSERT INTO Adresse (Nr, Nr) VALUES (4, 5)", 1, 0},
      {u"INSERT INTO Adresse (Nr, Gr\u00F6sse) VALUES (:wert, 5)", 0, KdbErrorNoValue},
      {u"UPDATE Adresse SET GR\u00D6\u00DFE = :wert WHERE Nr = 1", 0, KdbErrorNoValue},
      {u"UPDATE Adresse SET gr\u00F6sse = 7 WHERE Nr = 1", 1, 0},
      {u"INSERT INTO Adresse VALUES (6, 'f', -1)", 1, 0},
  };
  for (const TCase& c : cases) {
    const TRun run = runBoth(c.Text);
    if (c.Execute > 0) { EXPECT_EQ(run.Execute, c.Execute) << WideToUtf8(c.Text) << " " << Message(); }
    if (c.Message) { EXPECT_EQ(run.Message, c.Message) << WideToUtf8(c.Text); }
  }
  EXPECT_EQ(Count("Adresse"), 4);
  // An index made between two texts: its keys are kept and checked.
  const TRun indexed = RunOn(reused, u"CREATE UNIQUE INDEX ixNr ON Adresse (Nr)");
  EXPECT_EQ(indexed.Execute, 0) << indexed.Message << " " << indexed.Argument;
  EXPECT_EQ(runBoth(u"INSERT INTO Adresse (NR, strasse) VALUES (8, 'Bonn')").Execute, 1) << Message();
  EXPECT_LT(runBoth(u"INSERT INTO Adresse (NR, strasse) VALUES (8, 'Bonn')").Execute, 0);
  EXPECT_LT(runBoth(u"INSERT INTO Adresse (NR, strasse) VALUES (8, 'Bonn')").Execute, 0);
  EXPECT_EQ(Count("Adresse"), 5);
}

TEST_F(WriteCommandsTest, InsertRefusesMoreValuesThanListedColumns) {
  // The parser refuses the text itself.
  EXPECT_EQ(Run(u"INSERT INTO Stamm (Nr) VALUES (1, 2)").Prepare, -59);
  EXPECT_EQ(-FSession->Services().ErrorCode(), KdbErrorTooManyValues);
  // The command refuses such a tree too.
  TKdbStatement statement(FSession);
  TKdbStatement values(FSession);
  ASSERT_EQ(statement.SetSqlText(u"INSERT INTO Stamm (Nr) VALUES (1)"), 0);
  ASSERT_EQ(values.SetSqlText(u"INSERT INTO Stamm VALUES (1, 2)"), 0);
  auto& insert = static_cast<TKdbSqlInsertCommand&>(*statement.GetCommands().GetItem(0)->GetSyntaxCommand());
  insert.Values = std::move(static_cast<TKdbSqlInsertCommand&>(*values.GetCommands().GetItem(0)->GetSyntaxCommand()).Values);
  FSession->Services().ClearError();
  EXPECT_EQ(statement.Prepare(), KdbWriteNotPrepared);
  EXPECT_EQ(-FSession->Services().ErrorCode(), KdbErrorColumnCountMismatch);
  EXPECT_EQ(Count("Stamm"), 2);
}

TEST_F(WriteCommandsTest, InsertSelectComparesTheColumnListWithTheSource) {
  AddTable("Klein", 5, {{"Nr", ctLongInt, 0, 0, ""}, {"Name", ctString, 20, 0, ""}});
  struct TCase {
    const char16_t* Text;
    TKdbResult Prepare;
    TKdbResult Execute;  // of the statement
    int32_t Message;
    const char* Argument;
  };
  const TCase cases[] = {
      {u"INSERT INTO Stamm (Nr, Name, Ort) SELECT Nr, Name FROM Kunde", KdbWriteNotPrepared, 0,
       KdbErrorColumnCountMismatch, ""},
      {u"INSERT INTO Stamm (Nr) SELECT Nr, Name FROM Kunde", KdbWriteNotPrepared, 0, KdbErrorColumnCountMismatch, ""},
      // Without a list the source fills the first columns; one that has more
      // columns than the table would lose some.
      {u"INSERT INTO Klein SELECT * FROM Kunde", KdbWriteNotPrepared, 0, KdbErrorColumnCountMismatch, ""},
      {u"INSERT INTO Stamm (zz) SELECT Nr FROM Kunde", 0, -60, KdbErrorUnknownName, "zz"},
      // A value that does not convert is recorded with the value.
      {u"INSERT INTO Stamm (Nr) SELECT Name FROM Kunde", 0, -60, KdbErrorNotANumber, "Meier"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    const TRows before = Rows("Stamm");
    const TRun run = Run(c.Text);
    EXPECT_EQ(run.Prepare, c.Prepare) << Message();
    EXPECT_EQ(run.Execute, c.Execute) << Message();
    EXPECT_EQ(run.Message, c.Message) << Message();
    EXPECT_EQ(run.Argument, c.Argument);
    EXPECT_EQ(Rows("Stamm"), before);
    EXPECT_EQ(Count("Klein"), 0);
  }

  // The list and the source agree: named columns filled, the others empty.
  TRun run = Run(u"INSERT INTO Stamm (Name, Nr) SELECT Name, Nr + 100 FROM Kunde WHERE Nr > 2");
  EXPECT_EQ(run.Execute, 2) << Message();
  run = Run(u"INSERT INTO Klein SELECT Nr, Ort FROM Kunde WHERE Nr = 1");
  EXPECT_EQ(run.Execute, 1) << Message();
  TRows expected = {"I 1 | S Meier | S Bonn | R 10", "I 2 | S Schulz | S Köln | null",
                    "I 103 | S Adler | S  | null", "I 104 | S Zander | S  | null"};
  EXPECT_EQ(Rows("Stamm"), expected);
  EXPECT_EQ(Rows("Klein"), (TRows{"I 1 | S Bonn"}));
}

TEST_F(WriteCommandsTest, InsertSelectCopiesValuesInTheirOwnType) {
  const std::vector<TTestNewColumn> columns = {{"Id", ctRecordId, 0, 0, ""},
                                               {"F", ctFloat, 0, KdbColNullable, ""},
                                               {"B", ctBlob, 0, KdbColNullable, ""},
                                               {"T", ctTimeStamp, 0, KdbColNullable, ""},
                                               {"M", ctMemo, 0, KdbColNullable, ""}};
  const int32_t source = AddTable("Quelle", 5, columns);
  AddTable("Ziel", 5, columns);
  const double digits17 = 0.12345678901234567;
  const std::string emptyBlob("\x05\x00", 2);  // a type word and no data
  const std::string blob("\x05\x00\x00\x01\xFF\x00zz", 8);  // zero bytes among the data
  const std::string memo(3000, 'm');
  TKdbTimeStamp stamp;
  stamp.Date = (2009 << 9) | (3 << 5) | 5;
  stamp.Time = ((10 * 60 + 20) * 60 + 30) * 1000 + 123;
  TKdbAccessor& writer = *FSession->GetAccessor(source);
  for (const std::string& data : {emptyBlob, blob}) {
    ASSERT_EQ(writer.NewRecord(), 0);
    TKdbVariant value;
    KdbVarSetReal(value, false, digits17);
    ASSERT_EQ(writer.SetFieldAsVariant(2, value), 0);
    ASSERT_EQ(writer.SetBlob(3, data), 0);
    KdbVarSetDateTime(value, stamp);
    ASSERT_EQ(writer.SetFieldAsVariant(4, value), 0);
    ASSERT_EQ(writer.SetMemo(5, memo), 0);
    ASSERT_EQ(writer.Post(), 0) << Message();
  }
  // The target's RecordIds go on from its own counter: the source's are
  // 0 and 1.
  ASSERT_EQ(Run(u"INSERT INTO Ziel (F) VALUES (1.0)").Execute, 1) << Message();
  ASSERT_EQ(Run(u"INSERT INTO Ziel (F) VALUES (2.0)").Execute, 1) << Message();

  ASSERT_EQ(Run(u"INSERT INTO Ziel SELECT * FROM Quelle").Execute, 2) << Message();
  TKdbAccessor reader(uint16_t(FSession->GetSessionNo()), "Test_Reader", int16_t(Handle("Ziel")));
  std::vector<int32_t> ids;
  std::vector<std::string> blobs;
  for (TKdbResult moved = reader.GotoRecord(3); moved >= 0; moved = reader.Next()) {
    int32_t id = 0;
    ASSERT_EQ(reader.GetRecordId(id), 0);
    ids.push_back(id);
    TKdbVariant value;
    ASSERT_EQ(reader.GetFieldAsVariant(2, value), 0);
    EXPECT_EQ(value.VType, KdbVtReal);
    EXPECT_EQ(value.VReal, digits17);
    std::string data;
    ASSERT_GE(reader.GetBlob(3, data), 0);
    blobs.push_back(data);
    ASSERT_EQ(reader.GetFieldAsVariant(4, value), 0);
    EXPECT_EQ(value.VType, KdbVtDateTime);
    EXPECT_EQ(value.VTimeStamp, stamp);
    std::string text;
    ASSERT_GE(reader.GetMemo(5, text), 0);
    EXPECT_EQ(text, memo);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3}));
  // A blob without data bytes reads as empty in the source already.
  EXPECT_EQ(blobs, (std::vector<std::string>{"", blob}));
}

TEST_F(WriteCommandsTest, InsertSelectFromTheTargetCopiesTheRowsPresentAtTheStart) {
  for (const char16_t* text : {u"INSERT INTO Stamm SELECT * FROM Stamm", u"INSERT INTO Stamm SELECT s.* FROM Stamm s"}) {
    SCOPED_TRACE(WideToUtf8(text));
    const int32_t before = Count("Stamm");
    EXPECT_EQ(Run(text).Execute, before) << Message();
    EXPECT_EQ(Count("Stamm"), 2 * before);
  }
}

TEST_F(WriteCommandsTest, CancelledCopyFailsAndKeepsTheRowsInserted) {
  // Asks to stop once the copy has written its first row.
  FSession->SetAbortHook([this] { return Count("Stamm") > 2; });
  const TRun run = Run(u"INSERT INTO Stamm SELECT * FROM Kunde");
  FSession->SetAbortHook({});
  EXPECT_EQ(run.Execute, -60);
  EXPECT_EQ(run.Message, KdbErrorCancelled);
  EXPECT_EQ(Count("Stamm"), 3);
}

// ---------------------------------------------------------------------------
// UPDATE and DELETE

TEST_F(WriteCommandsTest, UpdateAndDeleteCountTheRowsTheyTouch) {
  struct TCase {
    const char16_t* Text;
    TKdbResult Execute;
    const char* Table;
    TRows Rows;
  };
  const std::vector<TCase> cases = {
      // Each value sees the values assigned before it.
      {u"UPDATE Stamm SET Nr = Nr + 10, Bonus = Nr", 2, "Stamm",
       {"I 11 | S Meier | S Bonn | R 11", "I 12 | S Schulz | S Köln | R 12"}},
      {u"UPDATE Kunde SET Bonus = 0 WHERE Nr = 99", 0, "Kunde", KundeRows()},
      {u"UPDATE Kunde SET Bonus = Kunde.Bonus + 1 WHERE Ort = 'Bonn'", 2, "Kunde",
       {"I 1 | S Meier | S Bonn | R 11", "I 2 | S Schulz | S Köln | null", "I 3 | S Adler | S Bonn | R 6.5",
        "I 4 | S Zander | S Aachen | R 0"}},
      {u"DELETE FROM Kunde WHERE Nr = 99", 0, "Kunde", {}},
      {u"DELETE FROM Kunde WHERE Ort = 'Bonn'", 2, "Kunde",
       {"I 2 | S Schulz | S Köln | null", "I 4 | S Zander | S Aachen | R 0"}},
      // A subquery of the condition runs before the filter.
      {u"DELETE FROM Kunde WHERE Name IN (SELECT Name FROM Stamm WHERE Ort = 'Köln')", 1, "Kunde",
       {"I 4 | S Zander | S Aachen | R 0"}},
      {u"INSERT INTO Stamm SELECT * FROM Kunde WHERE Nr NOT IN (SELECT Nr FROM Stamm)", 1, "Stamm",
       {"I 11 | S Meier | S Bonn | R 11", "I 12 | S Schulz | S Köln | R 12", "I 4 | S Zander | S Aachen | R 0"}},
      {u"DELETE FROM Stamm", 3, "Stamm", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    const TRows before = Rows(c.Table);
    EXPECT_EQ(Run(c.Text).Execute, c.Execute) << Message();
    EXPECT_EQ(Rows(c.Table), c.Execute == 0 ? before : c.Rows);
    // The filter's result and aliases are gone with the statement.
    EXPECT_EQ(OpenRelations(), (std::set<std::string>{"Kunde", "Stamm"}));
  }
}

TEST_F(WriteCommandsTest, FailedUpdateKeepsEarlierRowsUnlessATransactionRollsBack) {
  // Nr may not be null: the second row (Schulz, no Bonus) fails.
  const char16_t* text = u"UPDATE Kunde SET Nr = Bonus";
  ASSERT_EQ(FSession->StartTransaction(), 0);
  TRun run = Run(text);
  EXPECT_EQ(run.Execute, -60);
  EXPECT_EQ(run.Message, KdbErrorNotNullable);
  ASSERT_EQ(FSession->EndTransaction(false), 0) << Message();
  EXPECT_EQ(Rows("Kunde"), KundeRows());

  run = Run(text);
  EXPECT_EQ(run.Execute, -60);
  TRows expected = KundeRows();
  expected.erase("I 1 | S Meier | S Bonn | R 10");
  expected.insert("I 10 | S Meier | S Bonn | R 10");
  EXPECT_EQ(Rows("Kunde"), expected);
}

class WriteCommandsFamilyTest : public WriteCommandsTest {
protected:
  // Eltern (Name unique) with the rows A and B, Kind (Eltern -> Eltern.Name)
  // with one row naming A; both open.
  void MakeFamily(uint8_t DeleteAction) {
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("KName", false, "Name"));
    ASSERT_EQ(FSession->CreateTable("Eltern", "", nullptr, true, &keys, nullptr, nullptr,
                                    {MakeFieldSpec(0, "Name", ctString, 20)}, 0, 5, u"", temNone),
              0)
        << Message();
    ASSERT_GT(FSession->OpenTable("Eltern", u"", KdbOpenEverything, true, false, false), 0) << Message();
    TKdbNamedDefs foreignKeys;
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>("FKE", "Eltern", "Eltern", "Name", KdbFkReject, DeleteAction));
    ASSERT_EQ(FSession->CreateTable("Kind", "", nullptr, true, nullptr, nullptr, &foreignKeys,
                                    {MakeFieldSpec(0, "Name", ctString, 20), MakeFieldSpec(0, "Eltern", ctString, 20)},
                                    0, 5, u"", temNone),
              0)
        << Message();
    ASSERT_GT(FSession->OpenTable("Kind", u"", KdbOpenEverything, true, false, false), 0) << Message();
    ASSERT_EQ(Run(u"INSERT INTO Eltern VALUES ('A')").Execute, 1) << Message();
    ASSERT_EQ(Run(u"INSERT INTO Eltern VALUES ('B')").Execute, 1) << Message();
    ASSERT_EQ(Run(u"INSERT INTO Kind VALUES ('k', 'A')").Execute, 1) << Message();
  }
};

TEST_F(WriteCommandsFamilyTest, DeleteWithoutWhereRefusesWhereAChildRejects) {
  MakeFamily(KdbFkReject);
  const TRun run = Run(u"DELETE FROM Eltern");
  EXPECT_EQ(run.Execute, -60);
  EXPECT_EQ(run.Message, KdbErrorIntegrity);
  EXPECT_EQ(run.Argument, "FKE");
  // B went before A was refused: a statement is not atomic.
  EXPECT_EQ(Rows("Eltern"), (TRows{"S A"}));
  EXPECT_EQ(Rows("Kind"), (TRows{"S k | S A"}));
}

TEST_F(WriteCommandsFamilyTest, AFilteredDeleteThatFailsNamesItsTable) {
  MakeFamily(KdbFkReject);
  const TRun run = Run(u"DELETE FROM Eltern WHERE Name = 'A'");
  EXPECT_EQ(run.Execute, -60);
  EXPECT_EQ(run.Message, KdbErrorIntegrity);
  EXPECT_EQ(run.Argument, "Eltern");
  EXPECT_EQ(Count("Eltern"), 2);
}

TEST_F(WriteCommandsFamilyTest, DeleteWithoutWhereCascades) {
  MakeFamily(KdbFkCascade);
  EXPECT_EQ(Run(u"DELETE FROM Eltern").Execute, 2) << Message();
  EXPECT_EQ(Count("Eltern"), 0);
  EXPECT_EQ(Count("Kind"), 0);
}

TEST_F(WriteCommandsTest, DeleteWithoutWhereInsideATransactionCanBeRolledBack) {
  ASSERT_EQ(FSession->StartTransaction(), 0);
  EXPECT_EQ(Run(u"DELETE FROM Kunde").Execute, 4) << Message();
  EXPECT_EQ(Count("Kunde"), 0);
  ASSERT_EQ(FSession->EndTransaction(false), 0) << Message();
  EXPECT_EQ(Rows("Kunde"), KundeRows());
}

}  // namespace
