/*
 * Runs the job preview window on a recorded document of two pages and checks zoom steps, status
 * texts, wheel scrolling, menu order and printing. The fixture plays the part of the main window:
 * it names the window and records the pages into its renderer before a test begins. The tests then
 * work through the window's methods, its actions and events sent to the viewport, and read the
 * results from the preview, the zoom box, the panels or the printed PDF.
 */
#include "app/reports/HldJobPreviewFrm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QApplication>

#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/tests/support/PdfReader.h"
#include "platform/report/ui/PreviewControl.h"
#include "platform/report/ui/PrinterRenderer.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Printers.h"
#include "platform/ui/tests/support/ListedPrinters.h"

namespace {

class JobPreviewTest : public ::testing::Test {
protected:
  JobPreviewTest() {
    Printer().SetResolution(300);
    Window = new THldJobPreviewForm(nullptr);
    // Becomes the title of the print, which the last test reads back from the PDF.
    Window->ElementName = "Umsatzliste";
    Window->resize(700, 800);
    // Two pages, as a job draws them.
    TcvPrinterRenderer& renderer = *Window->GetRenderer();
    // Recording only fills the preview; the PDF is written when PrintAct runs.
    renderer.BeginDoc();
    for (int page = 1; page <= 2; ++page) {
      renderer.BeginPage();
      renderer.MoveTo(300, 300);
      renderer.TextOut(page == 1 ? u"Eins" : u"Zwei");
      renderer.EndPage();
    }
    renderer.EndDoc();
  }
  // The window is created without an owner, so the fixture has to free it.
  ~JobPreviewTest() override { delete Window; }

  TcvPreviewControl& Preview() { return Window->Preview(); }
  std::string Panel(int Index) { return Window->StatusBar().PanelText(Index); }

  // As a member it exists before the constructor body uses Printer() and lasts until the window
  // has been deleted.
  TListedPrinters FPdfOnly;
  THldJobPreviewForm* Window;
};

}  // namespace

TEST_F(JobPreviewTest, ZoomStepsGoToMultiplesOf25WithinTheLimitsAndTheBoxFollows) {
  EXPECT_EQ(Window->WindowKind, 6);
  EXPECT_EQ(Preview().Zoom(), 50);
  // BoxIndex is To / 25 - 1, so 75 is item 2 and 200 item 7. The cases cover a start between
  // steps, one on a step and one at the limit.
  const struct {
    bool Enlarge;
    int32_t From, To;
    int BoxIndex;
  } cases[] = {{true, 54, 75, 2},  {true, 50, 75, 2},  {true, 200, 200, 7},
               {false, 54, 50, 1}, {false, 50, 25, 0}, {false, 25, 25, 0}};
  for (const auto& c : cases) {
    Preview().SetZoom(c.From);
    if (c.Enlarge)
      Window->Enlarge();
    else
      Window->Reduce();
    EXPECT_EQ(Preview().Zoom(), c.To) << c.From;
    EXPECT_EQ(Window->ZoomBox().currentIndex(), c.BoxIndex) << c.From;
  }
  Preview().SetZoom(54);
  Window->UpdateZoomBox();
  // No item stands for 54, so none is selected, yet the box still shows the value as text.
  EXPECT_EQ(Window->ZoomBox().currentIndex(), -1);
  EXPECT_EQ(Window->ZoomBox().currentText(), "54%");
  Window->ZoomBox().setCurrentIndex(4);
  // Called by hand because setCurrentIndex does not emit the signal the window listens to.
  Window->ZoomBoxChanged();
  EXPECT_EQ(Preview().Zoom(), 125);
  EXPECT_EQ(Panel(1), "Lupe 125%");

  TAction& enlarge = *Window->ActionByName("EnlargeAct");
  TAction& reduce = *Window->ActionByName("ReduceAct");
  Preview().SetZoom(200);
  // The enabled state is computed in the update handler, so setting the zoom alone would not
  // change it.
  enlarge.Update();
  EXPECT_FALSE(enlarge.Enabled());
  Preview().SetZoom(25);
  reduce.Update();
  EXPECT_FALSE(reduce.Enabled());
}

TEST_F(JobPreviewTest, StatusPagesWheelAndBarsAreAsTheUserSeesThem) {
  // Showing runs DoShow, which fills the panels checked next.
  Window->show();
  EXPECT_EQ(Panel(0), "Seite 1 von 2");
  EXPECT_EQ(Panel(1), "Lupe 50%");
  EXPECT_EQ(Window->StatusBar().PanelCount(), 3);
  TAction& prior = *Window->ActionByName("PriorPageAct");
  TAction& next = *Window->ActionByName("NextPageAct");
  prior.Update();
  next.Update();
  EXPECT_FALSE(prior.Enabled());
  EXPECT_TRUE(next.Enabled());
  next.Execute();
  EXPECT_EQ(Panel(0), "Seite 2 von 2");
  next.Update();
  EXPECT_FALSE(next.Enabled());
  Window->ActionByName("FirstPageAct")->Execute();
  EXPECT_EQ(Panel(0), "Seite 1 von 2");

  Preview().SetZoom(200);
  QScrollBar* bar = Preview().verticalScrollBar();
  // The bar needs room beyond 90, or the wheel step below would be cut off at its end.
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(50);
  QWheelEvent towards(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
  // Sent to the viewport, where the window's event filter sits. One step adds 40: 50 becomes 90,
  // and the opposite step leads back to 50.
  QApplication::sendEvent(Preview().viewport(), &towards);
  EXPECT_EQ(bar->value(), 90);
  QWheelEvent away(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(Preview().viewport(), &away);
  EXPECT_EQ(bar->value(), 50);

  // The menu and the tool bar hold the actions in their order.
  std::vector<std::string> menu;
  TMenuItem* top = Window->MainMenu().Items()->Items(0);
  EXPECT_EQ(top->Caption(), "&Ansicht");
  for (int32_t i = 0; i < top->Count(); ++i)
    menu.push_back(top->Items(i)->Caption() == "-" ? "-" : top->Items(i)->Action()->Name());
  EXPECT_EQ(menu, (std::vector<std::string>{"EnlargeAct", "ReduceAct", "-", "FitToHeightAct", "FitToWidthAct", "-",
                                            "FirstPageAct", "PriorPageAct", "NextPageAct", "LastPageAct", "-",
                                            "PrintAct", "-", "CloseAct"}));
  // The literal is split because a hex escape takes in every hex digit that follows: the "e" of
  // "ern" would join \xDF, as the "c" of "chsten" would join \xE4 below.
  EXPECT_EQ(Window->ActionByName("EnlargeAct")->Caption(), "Ver&gr\xF6\xDF" "ern");
  EXPECT_EQ(Window->ActionByName("NextPageAct")->Hint(), "Zur n\xE4" "chsten Seiten bl\xE4ttern");
}

TEST_F(JobPreviewTest, PrintingTitlesTheDocumentWithTheJobsName) {
  TTempDir folder;
  Printer().FileName = folder / "job.pdf";
  Window->ActionByName("PrintAct")->Execute();
  EXPECT_EQ(PdfPageCount(folder / "job.pdf"), 2);
  const std::vector<TPdfWord> words = PdfWords(folder / "job.pdf");
  // Stops the test here on a wrong count, since words[1] would otherwise read past the end.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[1].Text, "Zwei");
  EXPECT_EQ(PdfTitle(folder / "job.pdf"), "Umsatzliste");
}
