// All-or-nothing file imports through the batch move: refused rows listed
// with their lines, the table's files as they were, a stop undone, and the
// stop answer heard by a plain import too.
#include "access/KdbBatchMove.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "access/KdbCursorCalls.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "access/tests/support/FileBytes.h"
#include "foundation/EasyTypes.h"
#include "storage/KdbColumnDef.h"

using KdbDataSet::TKdbBatchMode, KdbDataSet::TKdbBatchMove, KdbDataSet::TKdbTransferProblem, KdbDataSet::tbmAppend,
    KdbDataSet::tbmAppendUpdate, KdbDataSet::tbmCopy, KdbDataSet::tbmDelete, KdbDataSet::tbmUpdate,
    KdbDataSet::tcsAnsi, KdbDataSet::tcsUtf8, KdbDataSet::tffSDF;

namespace {

// One string for each problem, so a test can compare whole lists: "4|Nr|zz|Zahl erwartet". A
// problem of the row as a whole has no column or value and reads "3|||" followed by its reason.
std::string Line(const TKdbTransferProblem& P) {
  return std::to_string(P.Line) + "|" + P.Column + "|" + P.Value + "|" + P.Reason;
}

// Gives each test a fresh table Kontakte with two records and a batch move set for an
// all-or-nothing text import. Import writes the file and runs the move, returning the error text;
// Snapshot reads the table back through a session of its own, so a test compares what other users
// would see, not the state of the importing dataset.
class AllOrNothingTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // Kontakte: an AutoInc Id, Nr with a unique key, Name and Ort of 30.
    MakeTable("Kontakte",
              {{"Id", ctRecordId, 1},
               {"Nr", ctLongInt, 0, KdbColNullable},
               {"Name", ctString, 30, KdbColNullable},
               {"Ort", ctString, 30, KdbColNullable}},
              {{{"Nr", "1"}, {"Name", "Alt"}, {"Ort", "Bonn"}}, {{"Nr", "2"}, {"Name", "Older"}, {"Ort", "Ulm"}}},
              {{true, "ByNr", "Nr"}});
    Database();
    FMove = std::make_unique<TKdbBatchMove>();
    FMove->SetName("Move");
    FMove->SetFileType(tffSDF);
    FMove->SetSeparator(';');
    FMove->SetQuote('"');
    FMove->SetColumnNames(true);
    FMove->SetCharSet(tcsUtf8);
    FMove->SetAllOrNothing(true);
    // Id is left out on purpose: the engine draws it, which lets the tests see whether the ids of
    // an undone import are given back.
    FMove->SetMappings(Lines({"Nr=$1", "Name=$2", "Ort=$3"}));
  }
  void TearDown() override {
    // The batch move goes first, while the dataset it points to still exists.
    FMove.reset();
    DataSetTest::TearDown();
  }

  static TStringList Lines(const std::vector<std::string>& Items) {
    TStringList list;
    for (const std::string& item : Items) list.Add(item);
    return list;
  }

  // Imports Text (after the names line) into Kontakte in Mode.
  std::string Import(TTestDataSet& Table, const std::string& Text, TKdbBatchMode Mode = tbmAppend) {
    WriteFileBytes(FDir / "k.csv", "Nr;Name;Ort\r\n" + Text);
    FMove->SetKdbDataSet(&Table);
    FMove->SetFileName(FDir / "k.csv");
    FMove->SetMode(Mode);
    // The tests take an empty string as "nothing was raised".
    return Raised([&] { FMove->Execute(); });
  }

  // Kontakte as a new session reads it: the values of each record in
  // record order.
  std::vector<std::string> Snapshot() {
    std::vector<std::string> lines;
    const TKdbResult session = KdbOpenSession(Folder().c_str());
    EXPECT_GT(session, 0);
    // EXPECT_GT only notes the failure and goes on, so the function has to leave by itself before
    // it uses an invalid session.
    if (session <= 0) return lines;
    TKdbLocalSession& local = Local(int16_t(session));
    local.SetLocation(Folder());
    EXPECT_EQ(local.OpenDatabase(), 0) << Message(int16_t(session));
    // The writing session gives up its idle table lock a moment later.
    TKdbResult relation = -1;
    // At most 200 tries with 10 ms between them, about two seconds, before the open counts as
    // failed.
    for (int tries = 0; tries < 200 && relation < 0; ++tries) {
      relation = KdbOpenTable(int16_t(session), u"Kontakte", u"", 0xF8FF, 1, 0);
      if (relation < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(relation, 0) << Message(int16_t(session));
    const TKdbResult cursor = relation > 0 ? KdbOpenCursor(int16_t(relation), "Snap") : -1;
    if (cursor > 0) {
      const int32_t fields = KdbGetFieldCount(int16_t(cursor));
      // A negative result ends the walk, whether it means the end of the table or an error. The
      // callers therefore check the number of lines in their first snapshot.
      for (TKdbResult r = KdbFirst(int16_t(cursor)); r >= 0; r = KdbMoveBy(int16_t(cursor), 1)) {
        std::string line;
        for (int32_t field = 1; field <= fields; ++field) {
          std::string text;
          KdbLocalCursor(int16_t(cursor))->Accessor().GetFieldAsString(field, text);
          // Each value is closed by a bar, empty ones too, so a value that moved to a neighbouring
          // column changes the line.
          line += text + "|";
        }
        lines.push_back(line);
      }
      KdbCloseCursor(int16_t(cursor));
    }
    KdbCloseSession(int16_t(session));
    return lines;
  }

  std::vector<std::string> ProblemLines() const {
    std::vector<std::string> lines;
    for (const TKdbTransferProblem& p : FMove->Problems()) lines.push_back(Line(p));
    return lines;
  }

  std::unique_ptr<TKdbBatchMove> FMove;
};

// The literals are split after \xBC because a hex escape takes in every hex digit that follows,
// and the "b" of the next word is one. The texts must match those of RaiseUndone, with the number
// of refused rows filled in.
const std::string KNothing1 = "Es wurde nichts \xC3\xBC" "bertragen: 1 Zeilen k\xC3\xB6nnen nicht \xC3\xBC" "bernommen werden.";
const std::string KNothing2 = "Es wurde nichts \xC3\xBC" "bertragen: 2 Zeilen k\xC3\xB6nnen nicht \xC3\xBC" "bernommen werden.";
const std::string KStopped = "Der Transfer wurde abgebrochen; die Tabelle ist unver\xC3\xA4ndert.";

// Runs one refused import after another on the same table, through every mode, and compares a
// snapshot after each with the one taken at the start. A case that left something behind would
// therefore fail itself and those after it.
TEST_F(AllOrNothingTest, ARefusedRowLeavesTheTableFilesAsTheyWereAndIsListedWithItsLine) {
  std::string rows8;
  for (int i = 10; i < 17; ++i) rows8 += std::to_string(i) + ";N" + std::to_string(i) + ";O\r\n";
  // 45 characters, beyond the 30 that Name and Ort hold.
  const std::string longName(45, 'x');
  struct Case {
    const char* Name;
    std::string Text;
    TKdbBatchMode Mode;
    std::string Raised;
    std::vector<std::string> Problems;
  };
  // Problems holds the expected beginnings of the Line texts. The Windows-1252 case has two bad
  // rows with a good one between them, which shows that checking goes on after the first refusal.
  const std::vector<Case> cases = {
      {"update", "1;Neu;Neu\r\n2;Neu;zz" + longName + "\r\n", tbmUpdate, KNothing1,
       {"3|Ort|zz" + longName + "|Der Wert ist l\xC3\xA4nger als 30 Zeichen."}},
      {"unclosed quote", "10;A;B\r\n11;\"offen;X\r\n12;C;D\r\n", tbmAppend, KNothing1,
       {"3|||Zeile 3: Das Anf\xC3\xBChrungszeichen wird nicht geschlossen."}},
      {"not a number", "10;A;B\r\n11;B;C\r\nzz;D;E\r\n12;F;G\r\n", tbmAppend, KNothing1,
       {"4|Nr|zz|Zahl erwartet"}},
      {"Windows-1252 read as UTF-8", "10;M\xFCller;K\xF6ln\r\n11;ok;ok\r\n12;Wei\xDF;X\r\n", tbmAppend, KNothing2,
       {"2|||Zeile 2: keine g\xC3\xBCltige UTF-8-Zeichenfolge.", "4|||Zeile 4: keine g\xC3\xBCltige UTF-8-Zeichenfolge."}},
      {"too long", "10;" + longName + ";B\r\n", tbmAppend, KNothing1,
       {"2|Name|" + longName + "|Der Wert ist l\xC3\xA4nger als 30 Zeichen."}},
      {"replace with a refusal at line 9", rows8 + "zz;A;B\r\n", tbmCopy, KNothing1, {"9|Nr|zz|Zahl erwartet"}},
      {"replace with a quote left open", rows8 + "17;\"offen\r\n", tbmCopy, KNothing1,
       {"9|||Zeile 9: Das Anf\xC3\xBChrungszeichen wird nicht geschlossen."}},
      {"append or update", "1;Neu;Neu\r\n3;Neu;Neu\r\nzz;;\r\n", tbmAppendUpdate, KNothing1,
       {"4|Nr|zz|Zahl erwartet"}},
      {"delete", "1;;\r\nzz;;\r\n", tbmDelete, KNothing1, {"3|Nr|zz|Zahl erwartet"}},
  };
  TTestDataSet& kontakte = Opened("Kontakte");
  kontakte.SetIndexName("ByNr");
  const std::vector<std::string> before = Snapshot();
  // An empty list from a failed Snapshot would equal another empty one, and the comparisons below
  // would prove nothing.
  ASSERT_EQ(before.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Import(kontakte, c.Text, c.Mode), c.Raised);
    const std::vector<std::string> problems = ProblemLines();
    // An ASSERT, since the loop below indexes both lists by the same i. Its failure ends the whole
    // test, the remaining cases included.
    ASSERT_EQ(problems.size(), c.Problems.size());
    // Only the beginning is compared, as long as the expected text; a reason may go on after it.
    // The full problem is printed on a mismatch.
    for (size_t i = 0; i < problems.size(); ++i)
      EXPECT_EQ(problems[i].substr(0, c.Problems[i].size()), c.Problems[i]) << problems[i];
    EXPECT_EQ(FMove->ProblemCount(), int32_t(c.Problems.size()));
    EXPECT_FALSE(FMove->Cancelled());
    EXPECT_EQ(FMove->MovedCount(), 0);
    EXPECT_EQ(Snapshot(), before);
  }
  // A file that cannot be read leaves the table too.
  FMove->SetFileName(FDir / "fehlt.csv");
  // The replacing mode is the strictest one here: the old records must survive although the new
  // ones cannot even be read.
  FMove->SetMode(tbmCopy);
  EXPECT_NE(Raised([&] { FMove->Execute(); }), "");
  EXPECT_EQ(Snapshot(), before);
  // The RecordIds drawn for the rows are given back.
  FMove->SetMode(tbmAppend);
  EXPECT_EQ(Import(kontakte, "3;Neu;X\r\n"), "");
  EXPECT_EQ(ColumnValues(kontakte, "Id"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(AllOrNothingTest, AUniqueKeyRefusalGivesTheEnginesReason) {
  TTestDataSet& kontakte = Opened("Kontakte");
  const std::vector<std::string> before = Snapshot();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(Import(kontakte, "10;A;B\r\n2;Doppelt;X\r\n"), KNothing1);
  ASSERT_EQ(FMove->Problems().size(), 1u);
  EXPECT_EQ(FMove->Problems()[0].Line, 3);
  // The wording comes from the engine, so the test looks for one word of it and not the whole
  // sentence.
  EXPECT_NE(FMove->Problems()[0].Reason.find("eindeutig"), std::string::npos) << FMove->Problems()[0].Reason;
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(AllOrNothingTest, UmlautsOfAUtf8FileArriveAsWindows1252) {
  TTestDataSet& kontakte = Opened("Kontakte");
  EXPECT_EQ(Import(kontakte, "3;M\xC3\xBCller;K\xC3\xB6ln\r\n4;Wei\xC3\x9F;D\xC3\xBCsseldorf\r\n"), "");
  EXPECT_EQ(FMove->MovedCount(), 2);
  EXPECT_TRUE(FMove->Problems().empty());
  // The two bytes C3 BC of the file become the single byte FC in the table, and C3 9F becomes DF.
  EXPECT_EQ(ColumnValues(kontakte, "Name"), (std::vector<std::string>{"Alt", "Older", "M\xFCller", "Wei\xDF"}));
  // The same file read as ANSI gives two characters for each umlaut.
  FMove->SetCharSet(tcsAnsi);
  EXPECT_EQ(Import(kontakte, "5;M\xC3\xBCller;K\xC3\xB6ln\r\n"), "");
  // Index 4 is the fifth record: two from SetUp, two from the first import, then this one with its
  // bytes unconverted.
  EXPECT_EQ(ColumnValues(kontakte, "Name")[4], "M\xC3\xBCller");
}

TEST_F(AllOrNothingTest, AStopUndoesTheImportAndTheNextRecordGetsTheIdItWouldHaveGot) {
  std::string text;
  // 200 rows, enough for the progress to pass through the middle of the file well before its end.
  for (int i = 10; i < 210; ++i) text += std::to_string(i) + ";Name " + std::to_string(i) + ";Ort\r\n";
  TTestDataSet& kontakte = Opened("Kontakte");
  const std::vector<std::string> before = Snapshot();
  ASSERT_EQ(before.size(), 2u);
  int calls = 0;
  FMove->OnProgress = [&](TObject*, uint8_t Percent, bool& Stop) {
    ++calls;
    // Answers stop from 50 percent on, in each later call as well.
    Stop = Percent >= 50;
  };
  EXPECT_EQ(Import(kontakte, text), KStopped);
  EXPECT_TRUE(FMove->Cancelled());
  EXPECT_EQ(FMove->ProblemCount(), 0);
  // Far below one call for each of the 200 rows, so a run that ignored the stop and went on
  // reporting by row would show here.
  EXPECT_LT(calls, 150);
  EXPECT_EQ(Snapshot(), before);
  // The handler would answer stop again as soon as the next, one-row import reached 50 percent; it
  // also refers to the local calls.
  FMove->OnProgress = nullptr;
  EXPECT_EQ(Import(kontakte, "3;Neu;X\r\n"), "");
  // The new record gets Id 3, right after the two old ones: the ids drawn for the undone rows were
  // not used up.
  EXPECT_EQ(ColumnValues(kontakte, "Id"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(AllOrNothingTest, APlainImportStopsWhenTheHandlerSaysSo) {
  std::string text;
  for (int i = 10; i < 210; ++i) text += std::to_string(i) + ";Name;Ort\r\n";
  TTestDataSet& kontakte = Opened("Kontakte");
  FMove->SetAllOrNothing(false);
  FMove->OnProgress = [&](TObject*, uint8_t Percent, bool& Stop) { Stop = Percent >= 50; };
  // Without all-or-nothing a stop is no failure: Execute returns normally, and only Cancelled()
  // tells that the file was not read to its end.
  EXPECT_EQ(Import(kontakte, text), "");
  EXPECT_TRUE(FMove->Cancelled());
  // Half of 200 rows is about 100. The wide bounds leave room for how often the driver reports
  // progress.
  EXPECT_GT(FMove->MovedCount(), 50);
  EXPECT_LT(FMove->MovedCount(), 150);
  // The rows taken before the stop stay in the table: the two from SetUp plus exactly as many as
  // MovedCount() names.
  EXPECT_EQ(int32_t(Integers(kontakte, "Nr").size()), 2 + FMove->MovedCount());
}

}  // namespace
