/*
 * Tests the engine's error path from raise to report: the exception itself, the message table with
 * its formatting, and how RunKdbEntryPoint turns whatever an operation throws into a negative
 * result. A recording reporter takes the place of the session's services, so that a test can
 * compare what was reported with what was returned. The message table is shared by the whole
 * program, so a test that changes a slot or the start-up count puts it back before it ends.
 */
#include "foundation/KdbError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "foundation/SqlServices.h"
#include "platform/classlib/CodePages.h"

namespace {

// Records every report, as the session's services would, without ignoring
// any code, so that a report of 9999 would show.
class TRecordingReporter : public TKdbErrorReporter {
public:
  void SetError(int32_t Code, const std::u16string& Description) override {
    if (Fail) throw std::runtime_error("reporter failed");
    // A plain report has no place; the empty statement and position 0 tell it apart from one made
    // through SetErrorAt.
    Reports.push_back({Code, Description, {}, 0});
  }
  void SetErrorAt(int32_t Code, const std::u16string& Description, const std::string& Statement,
                  int32_t Position) override {
    if (Fail) throw std::runtime_error("reporter failed");
    Reports.push_back({Code, Description, Statement, Position});
  }
  struct TReport {
    int32_t Code;
    std::u16string Description;
    std::string Statement;
    int32_t Position = 0;
  };
  std::vector<TReport> Reports;
  // When set, both report methods throw before they record anything.
  bool Fail = false;
};

}  // namespace

TEST(KdbErrorTest, EngineErrorCarriesCodeDescriptionAndMessage) {
  try {
    RaiseKdbEngineError(1, u"Kunden.dat");
    FAIL() << "no exception";
  } catch (const Exception& E) {
    // The handler takes the base class, so the cast checks that the thrown object really is an
    // EKdbEngine.
    auto* engine = dynamic_cast<const EKdbEngine*>(&E);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->ErrorCode, 1);
    EXPECT_EQ(engine->Description, u"Kunden.dat");
    EXPECT_EQ(E.Message(), u"Code = 1, Description = Kunden.dat");
    // The expected literal is split after \xF6 because a hex escape takes in every hex digit that
    // follows, and the "ff" of "ffnen" would be read as part of it.
    EXPECT_EQ(FormatEngineMessage(1, WideToAnsi(engine->Description)),
              "Kann Datei \"Kunden.dat\" nicht \xF6"
              "ffnen");
  }
}

TEST(KdbErrorTest, MessageTableHoldsTheTextsAsWindows1252) {
  // The 14 numbers without a text; 188 slots less these 14 leave the 174 filled ones expected
  // below.
  const std::vector<int32_t> expectedEmpty = {15, 17, 21, 24, 27, 39, 40, 62, 63, 96, 100, 131, 148, 163};
  std::vector<int32_t> empty;
  int filled = 0;
  for (int32_t code = 1; code <= KdbMaxEngineMessage; ++code) {
    if (GetEngineMessageText(code).empty()) empty.push_back(code);
    else ++filled;
  }
  EXPECT_EQ(filled, 174);
  EXPECT_EQ(empty, expectedEmpty);
  // Codes outside the table read as empty, just like slot 15, which exists but has no text.
  for (int32_t code : {0, -1, 15, 189, KdbErrorAlreadyReported}) EXPECT_EQ(GetEngineMessageText(code), "") << code;

  struct Case {
    int32_t Code;
    std::string Bytes;
  };
  const Case cases[] = {
      {10, "Fehler beim Schlie\xDF" "en der Datei \"%s\""},
      {12, "Fehler beim \xD6" "ffnen des Index \"%s\""},
      {59, "Anzahl der Tabellenspalten \xFC" "berschreitet 1000 oder Datensatzgr\xF6\xDF" "e \xFC" "ber 32 KB"},
      {146, "Der Verbund \"%s\" enth\xE4lt ein inkompabibles Feld-Paar"},
      {176, "\"%s\" is kein g\xFCltiger Index-Name. Index-Namen m\xFCssen g\xFCltige KestrelDB Bezeichner sein "
            "und d\xFCrfen nicht mit \"sys\" oder \"tmpIdx\" beginnen\""},
      {20, "Modul \"%s\" nicht gefunden. (Falls es sich um einen Aufruf von ExecMacro handelt, ersetzen Sie "
           "diesen durch einen direkten Aufruf, da ExecMacro nicht mehr empfohlen wird. Lesen Sie die "
           "Online-Hilfe zu ExecMacro)"},
      {188, "Elemente der ORDER BY-Klausel m\xFCssen sich auf Spalten der Ergebnistabelle beziehen"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetEngineMessageText(c.Code), c.Bytes) << c.Code;
  // With 210 characters this long text stays below the limit of 255 and must be stored uncut.
  EXPECT_EQ(GetEngineMessageText(20).size(), 210u);
}

TEST(KdbErrorTest, FormattingFillsThePlaceholderOnly) {
  EXPECT_EQ(FormatEngineMessage(135, "nur dies"), "nur dies");
  EXPECT_EQ(FormatEngineMessage(19, "x"), "Datensatz nicht gefunden");
  // A percent sign inside the detail is copied as it stands and not taken for another placeholder.
  EXPECT_EQ(FormatEngineMessage(123, "100% voll"), "Ausnahme: 100% voll");
  EXPECT_EQ(FormatEngineMessage(15, "x"), "");
  EXPECT_EQ(FormatEngineMessage(189, "x"), "");
}

TEST(KdbErrorTest, StoredTextsAreCutAt255) {
  // The slot is shared with the other tests, so its text is kept here and stored again at the end.
  const std::string saved = GetEngineMessageText(1);
  SetEngineMessageText(1, std::string(300, 'a'));
  EXPECT_EQ(GetEngineMessageText(1), std::string(255, 'a'));
  SetEngineMessageText(189, "ignored");
  EXPECT_EQ(GetEngineMessageText(189), "");
  SetEngineMessageText(1, saved);
}

TEST(KdbErrorTest, StartUpAndShutdownAreCounted) {
  // The units of the program started the table before the test ran.
  int held = 0;
  // Each pass gives back one start-up, and the table empties only with the last one, so held ends
  // as the number of start-ups that were open.
  while (!GetEngineMessageText(1).empty()) {
    FreeEngineMessages();
    ++held;
  }
  EXPECT_GE(held, 1);
  EXPECT_EQ(GetEngineMessageText(188), "");
  FreeEngineMessages();  // one more shutdown than start-ups changes nothing

  // Two start-ups and one shutdown leave a count of 1, so the text must still be there. Had the
  // surplus shutdown above taken the count to -1, it would be gone already.
  InitEngineMessages();
  InitEngineMessages();
  FreeEngineMessages();
  EXPECT_EQ(GetEngineMessageText(123), "Ausnahme: %s");
  FreeEngineMessages();
  EXPECT_EQ(GetEngineMessageText(123), "");

  // Takes back as many start-ups as the loop gave up, so that later tests find the table filled.
  for (int i = 0; i < held; ++i) InitEngineMessages();
  EXPECT_EQ(GetEngineMessageText(123), "Ausnahme: %s");
}

TEST(KdbErrorTest, EntryPointTurnsExceptionsIntoResults) {
  struct Case {
    const char* Name;
    TKdbResult (*Operation)();
    TKdbResult Expected;
    std::vector<int32_t> ReportedCodes;
    std::string LastMessage;  // formatted, Windows-1252
  };
  // Two cases mark the limits: code 0 must come back as -123, because its negation would read as
  // success, and 9999 must come back as -9999 with no report at all.
  const Case cases[] = {
      {"own result", [] { return TKdbResult{7}; }, 7, {}, ""},
      {"engine error",
       []() -> TKdbResult { RaiseKdbEngineError(101); },
       -101, {101}, "Prozeduren d\xFCrfen nicht verschachtelt werden"},
      {"engine error with detail",
       []() -> TKdbResult { RaiseKdbEngineError(88, u"Artikel"); },
       -88, {88}, "Tabelle \"Artikel\" nicht gefunden"},
      {"class-library exception",
       []() -> TKdbResult { throw EConvertError(u"'x' ist keine Zahl"); },
       -123, {123}, "Ausnahme: 'x' ist keine Zahl"},
      {"standard exception",
       []() -> TKdbResult { throw std::runtime_error("kaputt"); },
       -123, {123}, "Ausnahme: kaputt"},
      {"foreign exception", []() -> TKdbResult { throw 42; }, -123, {123}, "Ausnahme: "},
      {"engine error without a code",
       []() -> TKdbResult { RaiseKdbEngineError(0, u"x"); },
       -123, {123}, "Ausnahme: Code = 0, Description = x"},
      {"already reported", []() -> TKdbResult { RaiseKdbEngineError(9999); }, -9999, {}, ""},
  };
  for (const Case& c : cases) {
    // A new reporter for each case keeps the reports of one case out of the next.
    TRecordingReporter reporter;
    EXPECT_EQ(RunKdbEntryPoint(reporter, c.Operation), c.Expected) << c.Name;
    std::vector<int32_t> codes;
    for (const auto& r : reporter.Reports) codes.push_back(r.Code);
    EXPECT_EQ(codes, c.ReportedCodes) << c.Name;
    if (!reporter.Reports.empty()) {
      const auto& last = reporter.Reports.back();
      EXPECT_EQ(FormatEngineMessage(last.Code, WideToAnsi(last.Description)), c.LastMessage) << c.Name;
    }
  }
}

TEST(KdbErrorTest, SqlSyntaxErrorIsReportedAtItsPlace) {
  TRecordingReporter reporter;
  const TKdbResult result = RunKdbEntryPoint(reporter, []() -> TKdbResult {
    // Message 7 at row 3, column 4: the column arrives as Position, while the row shows only in
    // the description text.
    throw ESqlParser(7, 3, 4, "?", "ab ?");
  });
  EXPECT_EQ(result, -7);
  ASSERT_EQ(reporter.Reports.size(), 1u);
  EXPECT_EQ(reporter.Reports[0].Code, 7);
  EXPECT_EQ(WideToAnsi(reporter.Reports[0].Description),
            "SQL syntax error at row 3, column 4: Die Suchbedingung ist ung\xFCltig: ?");
  EXPECT_EQ(reporter.Reports[0].Statement, "ab ?");
  EXPECT_EQ(reporter.Reports[0].Position, 4);
  // A reporter that fails does not change the result.
  TRecordingReporter failing;
  failing.Fail = true;
  EXPECT_EQ(RunKdbEntryPoint(failing, []() -> TKdbResult { throw ESqlParser(7, 1, 1, "", ""); }), -7);
}

TEST(KdbErrorTest, AlreadyReportedErrorIsNeverReportedTwice) {
  TRecordingReporter reporter;
  // The inner entry point reports 3 and returns -3; raising 9999 then unwinds the outer one, which
  // returns -9999 and leaves 3 as the only report.
  auto inner = [&]() -> TKdbResult {
    TKdbResult r = RunKdbEntryPoint(reporter, []() -> TKdbResult { RaiseKdbEngineError(3, u"a.dat"); });
    if (r < 0) RaiseKdbEngineError(KdbErrorAlreadyReported);
    return r;
  };
  EXPECT_EQ(RunKdbEntryPoint(reporter, inner), -9999);
  ASSERT_EQ(reporter.Reports.size(), 1u);
  EXPECT_EQ(reporter.Reports[0].Code, 3);

  TRecordingReporter failing;
  failing.Fail = true;
  // Here the plain SetError is what fails; the syntax error test covers the same for SetErrorAt.
  EXPECT_EQ(RunKdbEntryPoint(failing, []() -> TKdbResult { RaiseKdbEngineError(110); }), -110);
}
