/*
 * Drives the preview window through its actions over a table of two records and checks what the
 * user would see: zoom, status texts, run messages and the error box. Run performs the whole
 * sequence from band to visible window, and each test then works on the result. Printers and
 * message boxes are replaced by the support classes held as fixture members.
 */
#include "app/reports/HldReportPreviewFrm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>

#include <cmath>

#include "access/KdbTableComponent.h"
#include "app/reports/HldReport.h"
#include "app/reports/tests/support/ReportBands.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/report/ReportModel.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Printers.h"
#include "platform/ui/tests/support/ListedPrinters.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

// A report over Auftrag run into the window as the main window runs it.
class ReportPreviewTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here; Window then stays null, which TearDown can delete.
    if (HasFatalFailure()) return;
    MakeTable("Auftrag", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Betrag", ctFloat, 0, KdbColNullable}},
              {{{"Nr", "1"}, {"Betrag", "10"}}, {{"Nr", "2"}, {"Betrag", "20"}}});
    FHost->RegisterClass("Report", "", {});
    FTable = std::make_unique<KdbDataSet::TKdbTable>(nullptr);
    FTable->SetDatabaseName("Db");
    FTable->SetTableName("Auftrag");
    FTable->Open();
    Window = new THldReportPreviewForm(nullptr);
    Window->ElementName = "Umsatz";
    Window->resize(800, 700);
  }
  void TearDown() override {
    delete Window;
    ScriptingTest::TearDown();
  }

  // The order matters: the primary table is looked up among the tables set before it, and
  // preparing needs both it and the module.
  void Run(const std::vector<std::string>& Texts) {
    AddMasterBand(Window->EngineReport(), Texts);
    TcvReport& report = Window->Report();
    Window->SetTables({FTable.get()});
    TKdbEasyModule& module = Module("Bericht.kpl");
    report.SetModule(&module);
    Window->SetPrimaryTable("Auftrag");
    // SetPrimaryTable has opened the component's own table, so the cursor comes from that one and
    // not from FTable.
    module.AddTableHandle(report.GetPrimaryTable()->Cursor());
    report.PrepareReport();
    report.ShowPreparedReport();
    Window->show();
  }
  std::string Panel(int Index) { return Window->StatusBar().PanelText(Index); }

  TListedPrinters FPrinters;
  TScriptedMessageBoxes FBoxes;
  std::unique_ptr<KdbDataSet::TKdbTable> FTable;
  THldReportPreviewForm* Window = nullptr;
};

}  // namespace

TEST_F(ReportPreviewTest, ZoomStaysWithinItsLimitsAndTheBoxAndStatusFollow) {
  EXPECT_EQ(RpCurrentReport(), &Window->EngineReport());
  Run({"[Nr]"});
  EXPECT_EQ(Window->WindowKind, 7);
  EXPECT_EQ(Panel(0), "Seite 1 von 1");
  EXPECT_EQ(Panel(1), "Lupe 100%");
  EXPECT_TRUE(Window->Messages().isHidden());
  TAction& in = *Window->ActionByName("ActionViewZoomIn");
  TAction& out = *Window->ActionByName("ActionViewZoomOut");
  EXPECT_EQ(in.ShortCut(), TShortCut(scCtrl | 'G'));
  EXPECT_EQ(out.ShortCut(), TShortCut(scCtrl | 'K'));
  // 190 + 25 = 215 and 25 - 25 = 0 fall outside the limits and leave the zoom alone.
  const struct {
    double From;
    bool In;
    double To;
  } cases[] = {{200, true, 200}, {190, true, 190}, {25, false, 25}, {100, true, 125}, {100, false, 75}};
  for (const auto& c : cases) {
    Window->Preview().SetZoom(c.From);
    (c.In ? in : out).Execute();
    EXPECT_EQ(Window->Preview().Zoom(), c.To) << c.From;
  }
  Window->ZoomBox().setCurrentIndex(4);
  // Setting the index in code does not emit activated, so the handler is called directly.
  Window->ZoomBoxChanged();
  EXPECT_EQ(Window->Preview().Zoom(), 125);
  EXPECT_EQ(Panel(1), "Lupe 125%");
  // A page width of 137.5: the box rounds halves to even, the status up.
  Window->Preview().SetZoom(137.5);
  Window->UpdateZoomBox();
  Window->UpdateStatusTexts();
  // 137.5 / 25 = 5.5 rounds to 6, less one is item 5.
  EXPECT_EQ(Window->ZoomBox().currentIndex(), 5);
  EXPECT_EQ(Panel(1), "Lupe 138%");
  Window->ActionByName("ActionViewTwoPages")->Execute();
  EXPECT_TRUE(Window->Preview().TwoPages());
  Window->ActionByName("ActionViewWindowWidth")->Execute();
  // The fitted width depends on window and page, so only the change and the matching status are
  // checked.
  EXPECT_NE(Window->Preview().Zoom(), 137.5);
  EXPECT_EQ(Panel(1), "Lupe " + std::to_string(std::lround(Window->Preview().Zoom())) + "%");
}

TEST_F(ReportPreviewTest, RunMessagesShowUnderThePagesAndAFailedPrintIsShown) {
  Run({"[Nr]", "[Betrag +]"});
  ASSERT_FALSE(Window->Messages().isHidden());
  // The faulty text is met on both records but listed once.
  ASSERT_EQ(Window->Messages().count(), 1);
  EXPECT_EQ(Window->Messages().item(0)->text().left(18), "Band1: [Betrag +]:");

  Printer().FileName = "/fehlt/gar/nicht/da/bericht.pdf";
  // The box opens inside Execute, so its answer is set beforehand.
  FBoxes.Answer(IDOK);
  Window->ActionByName("ActionPrint")->Execute();
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(FBoxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(FBoxes.Boxes()[0].Text.rfind(u"Fehler beim Erstellen des Berichtes: ", 0), 0u);
  EXPECT_TRUE(Window->isVisible());
  // Print sets the title before it tries to print, so it holds even after the failure.
  EXPECT_EQ(Window->EngineReport().Title, "Umsatz");
}

TEST_F(ReportPreviewTest, TheWindowUsesItsTablesAndGivesUpTheCurrentReport) {
  Run({"[Nr]"});
  EXPECT_TRUE(Window->UsesTable(Window->Report().GetPrimaryTable()));
  KdbDataSet::TKdbTable other(nullptr);
  EXPECT_FALSE(Window->UsesTable(&other));
  EXPECT_FALSE(Window->UsesTable(nullptr));
  delete Window;
  // Keeps TearDown from deleting the window a second time.
  Window = nullptr;
  EXPECT_EQ(RpCurrentReport(), nullptr);
}
