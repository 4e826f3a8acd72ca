/*
 * Runs reports over small tables made for the test and compares the prepared pages with the texts
 * and pictures expected. The fixture fills an order table, hooks a report to the component under
 * test, and sends most cases through one Run helper that sets module, primary table and cursors in
 * the order a run needs. Tests over other tables repeat these steps themselves. Further cases
 * check the messages shown or collected, the exports, the preview window and the registration of
 * the picture class. Those that register report classes undo it at their end, because the
 * registration outlives the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "foundation/MemoryStream.h"
#include "app/dataui/KdbBlobProvider.h"
#include "app/reports/HldPictureView.h"
#include "app/reports/HldReport.h"
#include "app/reports/tests/support/ReportBands.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/report/ReportAddIns.h"
#include "platform/report/ReportPictures.h"
#include "platform/report/ReportDraw.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportRichText.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/report/ui/ReportPreviewForm.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/ui/tests/support/ListedPrinters.h"
#include "platform/ui/tests/support/PcxFixtures.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

using KdbDataSet::TKdbTable;

// Orders: Nr, KundeNr, Betrag.
class ReportRunTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the
    // tables would be made on a fixture that is not ready.
    if (HasFatalFailure()) return;
    // The amounts run in a different order from the numbers, so record order and amount order
    // cannot be mistaken for one another. Records count from 1 as inserted: 101 is record 1 and
    // 108 is record 8.
    const struct {
      int Nr, Kunde;
      const char* Betrag;
    } orders[] = {{101, 1, "400"},  {102, 2, "2000"}, {103, 1, "300"}, {104, 3, "500"},
                  {105, 3, "1500"}, {106, 1, "3000"}, {107, 2, "100"}, {108, 3, "900"}};
    std::vector<TDataSetRow> rows;
    for (const auto& o : orders) {
      rows.push_back({{"Nr", std::to_string(o.Nr)}, {"KundeNr", std::to_string(o.Kunde)}, {"Betrag", o.Betrag}});
    }
    MakeTable("Auftrag",
              {{"Nr", ctLongInt, 0, KdbColNullable}, {"KundeNr", ctLongInt, 0, KdbColNullable},
               {"Betrag", ctFloat, 0, KdbColNullable}},
              rows);
    // The host object of a run is of the class the main window registers.
    FHost->RegisterClass("Report", "", {});
    // The project's open tables.
    FProject = {&Customers(), &Opened("Auftrag"), &FOther};
    // The report is attached before SetTables, so the datasets are added while the tables are
    // made.
    FFile.SetReport(&FReport);
  }

  TKdbTable& Opened(const std::string& Name) {
    auto table = std::make_unique<TKdbTable>(nullptr);
    table->SetDatabaseName("Db");
    table->SetTableName(Name);
    table->Open();
    TKdbTable& result = *table;
    // The fixture's list takes ownership, so the reference returned stays valid after this
    // function ends.
    FComponents.push_back(std::move(table));
    return result;
  }

  // A master band over the primary table printing Memo in one text view.
  void MasterBand(const std::vector<std::string>& Memo) { AddMasterBand(FReport, Memo); }

  // Runs the report over Auftrag with the module set up as the main
  // window does; the texts printed, page by page.
  std::vector<std::u16string> Run() {
    // The order matters: the module has to be known before SetPrimaryTable, which hands the table
    // on to it, and the tables have to be open before their cursors can be added.
    TKdbEasyModule& module = Module("Bericht.kpl");
    FFile.SetModule(&module);
    FFile.SetPrimaryTable("Auftrag");
    // The primary table's cursor first, then the others.
    module.AddTableHandle(FFile.GetPrimaryTable()->Cursor());
    for (int32_t i = 0; i < FFile.TableCount(); ++i) {
      if (FFile.Table(i) != FFile.GetPrimaryTable()) module.AddTableHandle(FFile.Table(i)->Cursor());
    }
    FFile.PrepareReport();
    std::vector<std::u16string> texts;
    // The texts of the pages are strung together, so the page breaks do not show in the result.
    for (int32_t page = 0; page < FFile.PreparedPages().PageCount(); ++page) {
      for (const std::u16string& text : FFile.PreparedPages().PageTexts(page)) texts.push_back(text);
    }
    return texts;
  }

  // The project's program: Zaehle counts its calls in Zaehler, Doppelt
  // doubles.
  void LoadProgram() {
    // Zaehler belongs to the module and keeps its value between calls. A value evaluated once too
    // often therefore shows in the printed numbers and in the final count.
    FHost->AddModule("", "", WriteFile("zaehler.mod", {"module", "dim Zaehler: Integer", "procedure Zaehle: Integer",
                                                      "Zaehler := Zaehler + 1", "return Zaehler", "endproc",
                                                      "procedure Doppelt(x: Real): Real", "return x * 2",
                                                      "endproc"}));
    FHost->CompileProgram(Folder() + "/app.prg");
    FHost->LoadProgram(Folder() + "/app.prg");
    FHost->UseUnits("zaehler");
  }

  TListedPrinters FPrinters;
  TScriptedMessageBoxes FBoxes;
  TComponent FOther{nullptr};
  std::vector<TComponent*> FProject;
  // The report is declared before FFile and so destroyed after it: FFile's destructor still
  // reaches the report to remove its datasets and handlers.
  TRpReport FReport;
  TcvReport FFile;
};

TEST_F(ReportRunTest, TablesGetOneComponentSourceAndDatasetEachUnderDistinctNames) {
  FFile.SetTables(FProject);
  // The project lists three components; FOther is no table and is passed over.
  ASSERT_EQ(FFile.TableCount(), 2);
  EXPECT_EQ(FFile.Table(0)->Name(), "Kunde");
  EXPECT_EQ(FFile.Table(1)->Name(), "Auftrag");
  ASSERT_EQ(FReport.DataSetCount(), 2);
  EXPECT_EQ(FReport.DataSetAt(0)->Name, "FR_Kunde");
  EXPECT_EQ(FReport.DataSetAt(1)->Name, "FR_Auftrag");
  // The name is matched without regard to case.
  EXPECT_EQ(FFile.FindTable("auftrag"), FFile.Table(1));
  EXPECT_EQ(FFile.FindDataSource(FFile.Table(1))->DataSet(), FFile.Table(1));
  EXPECT_EQ(FFile.FindTable("Rechnung"), nullptr);
  // The listed table is open, but the report's own component for it is not opened by SetTables.
  EXPECT_FALSE(FFile.Table(0)->Active());

  // Files whose names give one identifier keep apart.
  TKdbTable dashed(nullptr), underscored(nullptr), listed(nullptr);
  // "A-B" and "A_B" both become the identifier A_B, so the second one gets the suffix 1. No such
  // files exist; SetTables needs just the names.
  dashed.SetTableName("A-B.dat");
  underscored.SetTableName("A_B.dat");
  listed.SetTableName("Kunden-Liste.dat");
  FFile.SetTables({&dashed, &underscored, &listed});
  // Three and not five: a new list replaces the datasets of the one before.
  ASSERT_EQ(FReport.DataSetCount(), 3);
  EXPECT_EQ(FReport.DataSetAt(0)->Name, "FR_A_B");
  EXPECT_EQ(FReport.DataSetAt(1)->Name, "FR_A_B1");
  EXPECT_EQ(FReport.DataSetAt(2)->Name, "FR_Kunden_Liste");
}

TEST_F(ReportRunTest, OrderAndSelectionChooseTheRecordsPrinted) {
  FFile.SetTables(FProject);
  MasterBand({"[Nr]"});
  ASSERT_EQ(KdbCreateIndex(static_cast<TKdbTable*>(FProject[1])->Relation(), "BetragIdx", "{Betrag}", 0, 100, nullptr),
            0);
  // By amount the orders run 107 (100), 103 (300), 101 (400), 104 (500), 108 (900), 105 (1500),
  // 102 (2000), 106 (3000). Customer 1 has 101, 103 and 106, so the index must print them as 103,
  // 101, 106, which record order would not give.
  const struct {
    const char* SortOrder;
    const char* Selection;
    std::vector<std::u16string> Printed;
  } cases[] = {
      {"", "", {u"101", u"102", u"103", u"104", u"105", u"106", u"107", u"108"}},
      {"Nummer", "", {u"101", u"102", u"103", u"104", u"105", u"106", u"107", u"108"}},
      {"Nummer", "KundeNr = 2", {u"102", u"107"}},
      {"BetragIdx", "", {u"107", u"103", u"101", u"104", u"108", u"105", u"102", u"106"}},
      {"BetragIdx", "KundeNr = 1", {u"103", u"101", u"106"}},
  };
  // The cases share one component and one table, so marks and order left by one run must not show
  // in the next.
  for (const auto& c : cases) {
    FFile.SortOrder = c.SortOrder;
    FFile.Selection = c.Selection;
    EXPECT_EQ(Run(), c.Printed) << c.SortOrder << " ; " << c.Selection;
  }
}

TEST_F(ReportRunTest, MarkedRecordsPrintWithThoseTheSelectionAdds) {
  FFile.SetTables(FProject);
  MasterBand({"[Nr]"});
  // Opens the tables ahead of Run, since marking needs a cursor.
  FFile.SetPrimaryTable("Auftrag");
  const int32_t marked[] = {3, 5};  // records 103 and 105
  ASSERT_EQ(KdbMarkRecords(FFile.Table(1)->Cursor(), marked, 2), 0);
  FFile.SortOrder = "Markierung";
  // Hits are 102, 105 and 106, with 2000, 1500 and 3000. 105 is marked already, so it prints once,
  // in its earlier place.
  FFile.Selection = "Betrag > 1000";
  // The four in the marks' order: those marked before, then the hits.
  const std::vector<std::u16string> printed{u"103", u"105", u"102", u"106"};
  EXPECT_EQ(Run(), printed);

  // The same when the table already shows its marks, as a data window
  // leaves it.
  ASSERT_EQ(KdbClearMarks(FFile.Table(1)->Cursor()), 0);
  ASSERT_EQ(KdbSetIndex(FFile.Table(1)->Cursor(), "Nummer", 1), 0);
  ASSERT_EQ(KdbMarkRecords(FFile.Table(1)->Cursor(), marked, 2), 0);
  // The cursor now lists marked records only. OrderAndSelect has to leave this list before it
  // searches, or 102 and 106 would not be found.
  ASSERT_EQ(KdbSetIndex(FFile.Table(1)->Cursor(), "Markierung", 1), 0);
  EXPECT_EQ(Run(), printed);
}

TEST_F(ReportRunTest, AFailingTextPrintsAsWrittenAndIsReportedOnceWithItsBand) {
  FFile.SetTables(FProject);
  // One text that works, one that does not compile, one whose bracket names nothing known, and one
  // after them that must still print. Around a failing bracket the rest of the text stays, as in
  // "Preis [EUR]".
  MasterBand({"[Nr]", "[Betrag +]", "Preis [EUR]", "[Betrag * 2]"});
  FFile.Selection = "Nr < 103";
  FFile.SortOrder = "Nummer";
  const std::vector<std::u16string> texts = Run();
  // The last text of each row doubles the amount: 400 gives 800 and 2000 gives 4000.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"101", u"[Betrag +]", u"Preis [EUR]", u"800", u"102", u"[Betrag +]",
                                                u"Preis [EUR]", u"4000"}));
  // Two failing texts on two rows fail four times but leave two messages.
  ASSERT_EQ(FFile.RunMessages().size(), 2u) << ::testing::PrintToString(FFile.RunMessages());
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // and leaves the module's own wording after it open.
  EXPECT_EQ(FFile.RunMessages()[0].rfind("Band1: [Betrag +]: ", 0), 0u) << FFile.RunMessages()[0];
  EXPECT_EQ(FFile.RunMessages()[1].rfind("Band1: [EUR]: ", 0), 0u) << FFile.RunMessages()[1];
}

TEST_F(ReportRunTest, AMissingRelationOrTableShowsItsErrorAndTheOtherTablesOpen) {
  // A component with a name but no file behind it.
  TKdbTable missing(nullptr);
  missing.SetDatabaseName("Db");
  missing.SetTableName("Lager");
  FProject.push_back(&missing);
  FFile.SetTables(FProject);
  // The boxes come up inside SetPrimaryTable, so both answers are queued first: one for the
  // relation not found, one for the table that does not open.
  FBoxes.Answer(IDOK);
  FBoxes.Answer(IDOK);
  FFile.SetPrimaryTable("Lager");
  const std::vector<std::string> shown = FBoxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Fehler: Error while setting primary table for report - relation not found");
  EXPECT_EQ(shown[1].rfind("Fehler: Beim Öffnen der Tabelle Lager.dat ist ein Fehler aufgetreten.\n", 0), 0u)
      << shown[1];
  // Neither failure may keep the remaining tables closed, not even that of the primary table
  // itself.
  EXPECT_TRUE(FFile.FindTable("Kunde")->Active());
  EXPECT_TRUE(FFile.FindTable("Auftrag")->Active());
  EXPECT_FALSE(FFile.FindTable("Lager")->Active());
}

TEST_F(ReportRunTest, BandsStretchAndSplitTotalPagesTurnsOnTwoPassesAndTheExportsWrite) {
  FFile.SetTables(FProject);
  MasterBand({"[Nr]"});
  TRpPage& page = *FReport.Page(0);
  auto* footer = page.Add<TRpBand>();
  footer->Name = "Fuss";
  // A page footer is one of the band types PrepareReport leaves as they are, in contrast to the
  // master band.
  footer->BandType = btPageFooter;
  footer->Top = 900;
  footer->Width = 600;
  footer->Height = 20;
  auto* pages = page.Add<TRpTextView>();
  pages->Name = "Seiten";
  pages->Parent = footer;
  pages->Left = 36;
  pages->Top = 900;
  pages->Width = 200;
  pages->Height = 18;
  // The memo holds ANSI bytes, with \xE4 for the umlaut. The name is in lower case on purpose of
  // the check: the search for it must not depend on case.
  pages->Memo = {"Seite [Seite] von [totalpages], M\xE4rz"};
  // Building the report may have set the flag. Cleared here, it shows below that the changes the
  // run makes to bands and passes do not count as edits.
  FReport.Modified = false;
  FFile.SortOrder = "Nummer";
  FFile.Selection = "Nr = 101";
  EXPECT_EQ(Run(), (std::vector<std::u16string>{u"101", u"Seite 1 von 1, M\u00E4rz"}));
  EXPECT_TRUE(FReport.DoublePass);
  EXPECT_FALSE(FReport.Modified);
  const auto* master = page.FindBand("Band1");
  EXPECT_TRUE(master->Stretched);
  EXPECT_TRUE(master->Breaked);
  EXPECT_FALSE(footer->Stretched);
  EXPECT_FALSE(footer->Breaked);

  FFile.ExportPreparedReport(Folder() + "/dos.txt", 1);
  // 2 has no case of its own in the export and takes the default, Windows text.
  FFile.ExportPreparedReport(Folder() + "/win.txt", 2);
  FFile.ExportPreparedReport(Folder() + "/liste.html", 3);
  std::string dos = FileContents(Folder() + "/dos.txt"), win = FileContents(Folder() + "/win.txt");
  // The same umlaut has a different code in each export: 0x84 in DOS text, 0xE4 in Windows text,
  // and the two bytes C3 A4 in HTML, which is UTF-8.
  EXPECT_NE(dos.find("M\x84rz"), std::string::npos) << dos;
  EXPECT_NE(win.find("M\xE4rz"), std::string::npos) << win;
  EXPECT_NE(FileContents(Folder() + "/liste.html").find("M\xC3\xA4rz"), std::string::npos);
}

// A run of two passes: the pass that only counts the pages leaves no trace
// in what prints, so a program's counter counts the printed rows once.
TEST_F(ReportRunTest, TheMeasuringPassLeavesNoTraceInThePrintedValues) {
  LoadProgram();
  FFile.SetTables(FProject);
  // The counter shows values evaluated twice, and the faulty text shows errors reported twice.
  MasterBand({"[Nr]", "[Zaehle]", "[Betrag +]"});
  auto* pages = FReport.Page(0)->Add<TRpTextView>();
  pages->Name = "Seiten";
  pages->Parent = FReport.Page(0)->FindBand("Band1");
  pages->Left = 400;
  pages->Top = 36;
  pages->Width = 90;
  pages->Height = 18;
  // This text is what makes the run take two passes.
  pages->Memo = {"von [TOTALPAGES]"};
  FFile.SortOrder = "Nummer";
  const std::vector<std::u16string> texts = Run();
  EXPECT_TRUE(FReport.DoublePass);
  std::vector<std::u16string> counted;
  // A row prints four texts and the counter is the second of them, so its values stand at 1, 5, 9
  // and so on.
  for (size_t i = 1; i < texts.size(); i += 4) counted.push_back(texts[i]);
  EXPECT_EQ(counted, (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"}))
      << ::testing::PrintToString(texts);
  // The failing text is reported once, by the pass that prints.
  ASSERT_EQ(FFile.RunMessages().size(), 1u) << ::testing::PrintToString(FFile.RunMessages());
  EXPECT_EQ(FFile.RunMessages()[0].rfind("Band1: [Betrag +]: ", 0), 0u) << FFile.RunMessages()[0];
  // The program counted once per printed row.
  TVariant count;
  // Had the printing pass evaluated anew, the count would stand at 16 for the eight rows.
  FFile.Module()->Evaluate(0, u"Zaehler", count);
  EXPECT_EQ(count.AsInt64(), 8);
}

// Buyers and orders linked to them: the buyer follows the order, and every
// printed value is what the module's Evaluate gives on that row.
TEST_F(ReportRunTest, ValuesEqualTheModulesOnEveryRowAndLinkedTablesFollow) {
  LoadProgram();
  // The records get the numbers 1 Meier, 2 Adler and 3 Zander. The orders refer to these numbers
  // in a different sequence, so a buyer table that stood still or simply stepped along would print
  // wrong names.
  MakeTable("Kaeufer", {{"Id", ctRecordId, 1}, {"Name", ctString, 20, KdbColNullable}},
            {{{"Name", "Meier"}}, {{"Name", "Adler"}}, {{"Name", "Zander"}}});
  MakeTable("Bestellung",
            {{"Nr", ctLongInt, 0, KdbColNullable}, {"Kaeufer", ctLink, 0, 0, "Kaeufer"},
             {"Betrag", ctFloat, 2, KdbColNullable}},
            {{{"Nr", "1"}, {"Kaeufer", "2"}, {"Betrag", "10.5"}},
             {{"Nr", "2"}, {"Kaeufer", "1"}, {"Betrag", "7"}},
             {{"Nr", "3"}, {"Kaeufer", "3"}, {"Betrag", "0.25"}},
             {{"Nr", "4"}, {"Kaeufer", "2"}, {"Betrag", "100"}}});
  // The buyers come first in the list, so the primary table is not the one at index 0 and has to
  // be found by name.
  FFile.SetTables({&Opened("Kaeufer"), &Opened("Bestellung")});
  const std::vector<std::string> memo{"[Nr]", "[Betrag * 2]", "[Doppelt(Betrag)]", "[Kaeufer.Name]"};
  MasterBand(memo);
  FFile.SortOrder = "Nummer";
  // Run is fixed to Auftrag, so its steps are repeated here for this pair of tables.
  TKdbEasyModule& module = Module("Bericht.kpl");
  FFile.SetModule(&module);
  FFile.SetPrimaryTable("Bestellung");
  // No box means that the link was set and both tables opened without an error.
  EXPECT_TRUE(FBoxes.Shown().empty()) << ::testing::PrintToString(FBoxes.Shown());
  TKdbTable& orders = *FFile.GetPrimaryTable();
  TKdbTable& buyers = *FFile.FindTable("Kaeufer");
  module.AddTableHandle(orders.Cursor());
  module.AddTableHandle(buyers.Cursor());
  FFile.PrepareReport();
  EXPECT_TRUE(FFile.RunMessages().empty()) << ::testing::PrintToString(FFile.RunMessages());
  ASSERT_EQ(FFile.PreparedPages().PageCount(), 1);
  const std::vector<std::u16string> printed = FFile.PreparedPages().PageTexts(0);
  // Four orders with four texts each. Position 3 is the buyer of the first order and position 15
  // that of the fourth; both refer to record 2, Adler.
  ASSERT_EQ(printed.size(), 16u) << ::testing::PrintToString(printed);
  EXPECT_EQ(printed[3], u"Adler");
  EXPECT_EQ(printed[15], u"Adler");

  std::vector<std::u16string> evaluated;
  // Walks the same component again after the run and evaluates each memo text without its
  // brackets, formatted as the report does it. Stepping through the orders also moves the linked
  // buyers.
  for (orders.First(); !orders.Eof(); orders.Next()) {
    for (const std::string& text : memo) {
      TVariant value;
      module.Evaluate(0, AnsiToWide(text.substr(1, text.size() - 2)), value);
      evaluated.push_back(RpFormatValue(value, 0, ""));
    }
  }
  EXPECT_EQ(printed, evaluated);
}

// A table whose file is gone: its error shows, the others open, and a run
// over it fails clearly, preparing nothing.
TEST_F(ReportRunTest, ATableWhoseFileIsGoneShowsItsErrorAndARunOverItPreparesNothing) {
  MasterBand({"[Nr]"});
  MakeTable("Lieferant", {{"Nr", ctLongInt, 0, KdbColNullable}}, {{{"Nr", "1"}}});
  ASSERT_EQ(std::remove((Folder() + "/Lieferant.dat").c_str()), 0);
  // Not made with Opened, which would try to open the missing file at once; here the opening is
  // left to SetPrimaryTable.
  TKdbTable suppliers(nullptr), orders(nullptr);
  for (TKdbTable* table : {&suppliers, &orders}) table->SetDatabaseName("Db");
  suppliers.SetTableName("Lieferant");
  orders.SetTableName("Auftrag");
  FFile.SetTables({&suppliers, &orders});
  // One answer is enough, because the primary table Auftrag is found and only the other one fails
  // to open.
  FBoxes.Answer(IDOK);
  FFile.SetModule(&Module("Bericht.kpl"));
  FFile.SetPrimaryTable("Auftrag");
  const std::vector<std::string> shown = FBoxes.Shown();
  ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
  const std::string head = "Fehler: Beim Öffnen der Tabelle Lieferant.dat ist ein Fehler aufgetreten.\n";
  EXPECT_EQ(shown[0].rfind(head, 0), 0u) << shown[0];
  // Longer than the fixed part: the text of the exception has to follow the line break.
  EXPECT_GT(shown[0].size(), head.size());
  EXPECT_FALSE(FFile.FindTable("Lieferant")->Active());
  EXPECT_TRUE(FFile.FindTable("Auftrag")->Active());

  // Now the missing table is the primary one, which can bring up to two boxes, for the relation
  // and for the open.
  FBoxes.Answer(IDOK);
  FBoxes.Answer(IDOK);
  FFile.SetPrimaryTable("Lieferant");
  // SetPrimaryTable only shows the failure. PrepareReport finds the table closed, opens it again
  // and lets the exception out.
  EXPECT_NE(Raised([&] { FFile.PrepareReport(); }), "");
  EXPECT_EQ(FFile.PreparedPages().PageCount(), 0);
}

// An image of 4 x 3 pixels in Qt's Format ("BMP", "JPEG").
std::string ImageFile(const char* Format) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, Format);
  // The length is passed along because image data contains zero bytes.
  return std::string(bytes.constData(), size_t(bytes.size()));
}

// Picture fields print their bitmaps, JPEG and GIF pictures; every other
// format, and a picture its class cannot read (a JPEG cut short), prints
// the message picture, a null field nothing.
TEST_F(ReportRunTest, PictureViewsPrintTheBlobsTheirClassesReadAndAMessageForTheOthers) {
  // The length is given since the data has zero bytes, at which a plain C string would end. The
  // literal is split before "D" because the escape \x02 would otherwise take in the D as another
  // hex digit.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                        "D\x01\x00;",
                        43);
  std::string pcx(128, '\0');
  pcx[0] = '\x0A';
  pcx[1] = '\x05';
  const std::string wave = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(20, '\0');
  const std::string metafile = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0');
  const std::string jpeg = ImageFile("JPEG");
  // One blob per row, in row order: three that print, five that give the message, and an empty
  // one.
  const std::vector<std::string> blobs{ImageFile("BMP"), jpeg, gif, pcx, wave, metafile,
                                       std::string("XYZW unbekannt"), jpeg.substr(0, jpeg.size() / 2), std::string()};
  MakeTable("Bilder", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Foto", ctBlob, 0, KdbColNullable}});
  {
    TTestDataSet& writer = DataSetTest::Opened("Bilder");
    for (size_t i = 0; i < blobs.size(); ++i) {
      writer.Append();
      writer.FieldByName("Nr")->SetAsInteger(int32_t(i + 1));
      // For the empty entry nothing is written, so the field of row 9 stays null.
      if (!blobs[i].empty()) {
        auto stream = writer.CreateBlobStream(writer.FieldByName("Foto"), bmWrite);
        stream->WriteBuffer(blobs[i].data(), int32_t(blobs[i].size()));
      }
      writer.Post();
    }
    writer.Close();
  }
  FFile.SetTables({&Opened("Bilder")});
  MasterBand({"[Nr]"});
  TRpPage& page = *FReport.Page(0);
  auto* view = page.Add<THldPictureView>();
  view->Name = "Bild1";
  view->Parent = page.FindBand("Band1");
  view->Left = 200;
  view->Top = 36;
  view->Width = 60;
  view->Height = 18;
  // Table and field, separated by a dot: DoLoadAddIn looks up the table by the first part.
  view->Memo = {"[Bilder.Foto]"};
  FFile.SortOrder = "Nummer";
  TKdbEasyModule& module = Module("Bericht.kpl");
  FFile.SetModule(&module);
  FFile.SetPrimaryTable("Bilder");
  module.AddTableHandle(FFile.GetPrimaryTable()->Cursor());
  FFile.PrepareReport();

  TcvMemoryStream message;
  // The expected message picture is drawn by the blob provider itself, so the comparison can go
  // byte by byte without a stored image.
  TKdbBlobProvider::CreateMessageBitmap("Bildformat nicht druckbar")->SaveToStream(message);
  const std::string messageBytes(reinterpret_cast<const char*>(message.Memory()), size_t(message.GetSize()));
  std::vector<std::string> printed;  // per row: the picture's bytes, "" for none
  ASSERT_EQ(FFile.PreparedPages().PageCount(), 1);
  for (const TRpPreparedItem& item : FFile.PreparedPages().Pages[0].Items) {
    // The text with the number opens a new row and a picture that follows belongs to it. A row
    // without a picture thus stays as an empty string and does not shift the later ones.
    if (item.Kind == TRpItemKind::ikText) printed.emplace_back();
    if (item.Kind == TRpItemKind::ikPicture) {
      ASSERT_FALSE(printed.empty());
      printed.back().assign(item.Picture->Bytes.begin(), item.Picture->Bytes.end());
    }
  }
  const std::vector<std::string> expected{blobs[0],     blobs[1],     blobs[2],     messageBytes, messageBytes,
                                          messageBytes, messageBytes, messageBytes, ""};
  ASSERT_EQ(printed.size(), expected.size());
  // Compared inside EXPECT_TRUE, so a failure names the row and does not print the image bytes.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(printed[i] == expected[i]) << "row " << i + 1;
}

// The picture view stands at its tool bar position with its hint, button
// picture and creator.
TEST(ReportClassesTest, ThePictureViewIsRegisteredAtItsPosition) {
  // Called twice: the second call must neither add another entry nor move the first, as the index
  // compared below shows.
  RegisterReportClasses();
  RegisterReportClasses();
  EXPECT_EQ(RpFindAddIn("THldPictureView"), TcvReport::PictureAddInIndex());
  const TRpAddInClass* added = RpAddInAt(TcvReport::PictureAddInIndex());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Hint, "Bild");
  QImage button;
  EXPECT_TRUE(button.loadFromData(reinterpret_cast<const uchar*>(added->ButtonPicture.data()),
                                  int(added->ButtonPicture.size())));
  EXPECT_EQ(button.size(), QSize(16, 16));
  std::unique_ptr<TRpView> view = RpCreateAddIn("THldPictureView");
  ASSERT_NE(dynamic_cast<THldPictureView*>(view.get()), nullptr);
  EXPECT_EQ(static_cast<THldPictureView&>(*view).ObjectType, rpObjectAddIn);
  // The copy of a view has to be of the same class, not of the general view class.
  EXPECT_NE(dynamic_cast<THldPictureView*>(view->Clone().get()), nullptr);
  // The list of add-ins is shared by the whole process and is reset for the tests that follow.
  RpResetAddIns();
}

// Preparing and drawing read pictures through the picture classes: a PCX
// picture, which Qt has no reader for, reads; a cut JPEG does not.
TEST(ReportClassesTest, ReportsReadPicturesThroughThePictureClasses) {
  RegisterReportClasses();
  EXPECT_EQ(RpReadPicture(Pcx256Fixture()).size(), QSize(3, 2));
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG");
  const std::string bytes(jpeg.constData(), size_t(jpeg.size()));
  EXPECT_EQ(RpReadPicture(bytes).size(), QSize(40, 30));
  // Half a JPEG must give no picture at all, not one with its lower part empty.
  EXPECT_TRUE(RpReadPicture(bytes.substr(0, bytes.size() / 2)).isNull());
  EXPECT_TRUE(RpReadPicture("BM kein Bild").isNull());
  // The picture reader is a setting of the whole process too and is taken out along with the
  // add-ins.
  RpSetPictureReader({});
  RpResetAddIns();
}

// A rich-text view reads its RTF as the memo does: "fett" prints in a bold
// face, its brackets go through the module, and a failing one prints as
// written and is reported once.
TEST_F(ReportRunTest, RichTextPrintsInItsFacesWithItsBracketsThroughTheModule) {
  RegisterReportClasses();
  FFile.SetTables(FProject);
  MasterBand({"[Nr]"});
  auto* rich = FReport.Page(0)->Add<TRpRichTextView>();
  rich->Name = "Formatiert";
  rich->Parent = FReport.Page(0)->FindBand("Band1");
  rich->Left = 200;
  rich->Top = 36;
  rich->Width = 300;
  rich->Height = 18;
  // The bold word splits the line, so one row comes out as several texts: "Hallo ", "fett" and the
  // rest. The brackets are replaced within the rest, which therefore stays a single text.
  const std::string rtf = "{\\rtf1 Hallo {\\b fett} [Nr] [Betrag +]}";
  rich->RichText.assign(rtf.begin(), rtf.end());
  FFile.SortOrder = "Nummer";
  FFile.Selection = "Nr < 103";
  EXPECT_EQ(Run(), (std::vector<std::u16string>{u"101", u"Hallo ", u"fett", u" 101 [Betrag +]", u"102", u"Hallo ",
                                                u"fett", u" 102 [Betrag +]"}));
  ASSERT_EQ(FFile.RunMessages().size(), 1u) << ::testing::PrintToString(FFile.RunMessages());
  EXPECT_EQ(FFile.RunMessages()[0].rfind("Band1: [Betrag +]: ", 0), 0u) << FFile.RunMessages()[0];

  const std::string file = Folder() + "/formatiert.pdf";
  ASSERT_TRUE(ExportToPdf(FFile.PreparedPages(), file));
  // Row by row, left to right.
  std::vector<TPdfWord> read = PdfWords(file);
  // Words of one line can differ by fractions in height when their faces differ. Rounding the
  // lower edge puts them on one line, and they are then ordered from left to right.
  std::stable_sort(read.begin(), read.end(), [](const TPdfWord& A, const TPdfWord& B) {
    return std::lround(A.YMax) != std::lround(B.YMax) ? A.YMax < B.YMax : A.XMin < B.XMin;
  });
  std::string words;
  for (const TPdfWord& word : read) words += word.Text + " ";
  EXPECT_EQ(words, "101 Hallo fett 101 [Betrag +] 102 Hallo fett 102 [Betrag +] ");
  EXPECT_TRUE(PdfHasBoldFont(file)) << ::testing::PrintToString(PdfFontNames(file));
  // With the variable set, the page is also saved as an image to look at; the checks do not depend
  // on it.
  if (const char* look = std::getenv("KDB_LOOK_DIR")) {
    PdfPageImage(file, 1, 144).save(QString::fromLocal8Bit(look) + "/richtext_page1.png");
  }
  // Besides the picture reader and the add-ins, the reader for rich text is also removed here.
  RpSetRichTextReader({});
  RpSetPictureReader({});
  RpResetAddIns();
}

TEST_F(ReportRunTest, ARunNeedsItsPrimaryTableAndModule) {
  FFile.SetTables(FProject);
  MasterBand({"[Nr]"});
  // Rechnung is not among the tables. SetPrimaryTable keeps the name without a message, and the
  // run then raises an error that contains it.
  FFile.SetPrimaryTable("Rechnung");
  EXPECT_EQ(Raised([&] { FFile.PrepareReport(); }), "Die Tabelle Rechnung des Berichts wurde nicht gefunden.");
  // With the table in place the check for the module is reached. In the first run it was missing
  // as well, but the table is checked before it.
  FFile.SetPrimaryTable("Auftrag");
  EXPECT_EQ(Raised([&] { FFile.PrepareReport(); }), "Der Bericht hat kein Modul.");
}

TEST(ReportRunErrorTest, TheEnginesErrorTextBecomesTheRunsMessage) {
  EXPECT_EQ(TcvReport::RunErrorMessage("Object Memo3\rDivision durch Null"),
            "Division durch Null\r\rElement Memo3");
  // A single line is trimmed and stands alone, without the break and the second part.
  EXPECT_EQ(TcvReport::RunErrorMessage(" nur eine Zeile "), "nur eine Zeile");
  // Of three lines the first is dropped, so its "object" is not replaced anywhere; the other two
  // change places.
  EXPECT_EQ(TcvReport::RunErrorMessage("das object X\r zweite \r dritte"), "dritte\r\rzweite");
}

}  // namespace

namespace {

TEST_F(ReportRunTest, APreviewWindowOfItsOwnKeepsACopyOfThePages) {
  FFile.SetTables(FProject);
  MasterBand({"[Nr]"});
  const std::vector<std::u16string> printed = Run();
  // No preview is embedded here, so the component opens a window of its own.
  FFile.ShowPreparedReport();
  TRpPreviewForm* form = nullptr;
  // ShowPreparedReport does not return the window, so it is looked up among the application's
  // top-level widgets.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* preview = dynamic_cast<TRpPreviewForm*>(widget)) form = preview;
  ASSERT_NE(form, nullptr);
  // The window may outlive the component whose run it shows.
  const TRpPreparedReport* shown = nullptr;
  for (QWidget* child : form->findChildren<QWidget*>())
    if (auto* preview = dynamic_cast<TRpPreview*>(child)) shown = preview->Report();
  ASSERT_NE(shown, nullptr);
  // Another address with the same texts: the window holds a copy and not the component's own
  // pages.
  EXPECT_NE(shown, &FFile.PreparedPages());
  std::vector<std::u16string> texts;
  for (int32_t page = 0; page < shown->PageCount(); ++page)
    for (const std::u16string& text : shown->PageTexts(page)) texts.push_back(text);
  EXPECT_EQ(texts, printed);
  // Deleting the form takes the place of closing it; its destroyed signal then frees the copied
  // pages.
  delete form;
}

}  // namespace
