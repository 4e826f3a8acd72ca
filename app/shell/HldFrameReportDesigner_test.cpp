// The sample's Auftragsliste edited in the report designer as a user does
// it: opened from the main window, the Betrag column clicked and dragged,
// the drag undone and done again, saved, closed, opened again, and run
// into the preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>

#include "app/designers/HldReportDesigner.h"
#include "app/designers/HldReportFrm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/reports/HldReport.h"
#include "app/shell/HldFrame.h"
#include "app/shell/StudioParts.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/report/ui/ReportPreviewForm.h"
#include "platform/ui/Actions.h"
#include "platform/ui/designer/Inspector.h"

namespace {

class ReportDesignerSampleTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    RegisterStudioParts();
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  }
  void TearDown() override {
    // Previews first, then freed: freeing one may free other windows.
    std::vector<QPointer<QWidget>> previews;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (dynamic_cast<TRpPreviewForm*>(widget) != nullptr) previews.emplace_back(widget);
    for (const QPointer<QWidget>& preview : previews) delete preview.data();
    ProjectFixture::TearDown();
  }

  THldReportForm* Open() {
    auto* window = dynamic_cast<THldReportForm*>(Frame->ShowProjectElement("Auftrag.Auftragsliste", wkReport, true));
    if (window == nullptr) return nullptr;
    TRpDesignerSettings settings = window->Designer()->Settings();
    settings.SnapToGrid = false;
    settings.Units = rpUnitMillimetres;
    window->Designer()->SetSettings(settings);
    window->Designer()->resize(900, 700);
    return window;
  }
  // The text view showing [Betrag] on the rows' band.
  static TRpView* Betrag(THldReportForm& Window) {
    TRpPage& page = *Window.EngineReport()->Page(0);
    for (int32_t i = 0; i < page.ObjectCount(); ++i)
      if (page.Object(i)->MemoText() == "[Betrag]") return page.Object(i);
    return nullptr;
  }
  static void Mouse(THldReportForm& Window, QEvent::Type Type, QPoint At) {
    QWidget* page = Window.Designer()->DesignPage();
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(Type, QPointF(At), page->mapToGlobal(QPointF(At)), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(page, &event);
  }
  static void Drag(THldReportForm& Window, QPoint From, int Dx) {
    Mouse(Window, QEvent::MouseButtonPress, From);
    Mouse(Window, QEvent::MouseMove, From + QPoint(Dx / 2, 0));
    Mouse(Window, QEvent::MouseMove, From + QPoint(Dx, 0));
    Mouse(Window, QEvent::MouseButtonRelease, From + QPoint(Dx, 0));
  }
  // The project window's inspector, which the designer in front takes.
  std::string InspectorValue(const std::string& Property) {
    TInspector& inspector = *Frame->ProjectWindow()->Inspector();
    const int32_t row = inspector.FindRow(Property);
    return row < 0 ? std::string("(none)") : inspector.RowValue(row);
  }
};

TEST_F(ReportDesignerSampleTest, AColumnIsMovedSavedAndPreviewedWhereItWasPut) {
  const std::string file = Frame->Project()->FindElementByCompleteName("Auftrag.Auftragsliste")->FileName();
  std::string original;
  ASSERT_TRUE(SysReadRegularFile(file, original));

  THldReportForm* window = Open();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  TRpView* betrag = Betrag(*window);
  ASSERT_NE(betrag, nullptr);
  const int32_t left = betrag->Left;
  const QPoint inside(betrag->Left + betrag->Width / 2, betrag->Top + betrag->Height / 2);

  // A click selects it; the inspector shows it in millimetres.
  Mouse(*window, QEvent::MouseButtonPress, inside);
  Mouse(*window, QEvent::MouseButtonRelease, inside);
  ASSERT_EQ(window->Designer()->Selection(), std::vector<TRpView*>{betrag});
  EXPECT_EQ(InspectorValue("Left"), std::to_string(RpPixelsToUnits(left, rpUnitMillimetres)));
  Drag(*window, inside, 36);
  EXPECT_EQ(betrag->Left, left + 36);
  EXPECT_EQ(InspectorValue("Left"), std::to_string(RpPixelsToUnits(left, rpUnitMillimetres) + 10));
  EXPECT_TRUE(window->IsModified());

  // Undone, done again, saved and closed without a question.
  window->ActionByName("ActEditUndo")->Execute();
  betrag = Betrag(*window);
  ASSERT_NE(betrag, nullptr);
  EXPECT_EQ(betrag->Left, left);
  Mouse(*window, QEvent::MouseButtonPress, inside);
  Mouse(*window, QEvent::MouseButtonRelease, inside);
  Drag(*window, inside, 36);
  window->Save();
  EXPECT_FALSE(window->IsModified());
  EXPECT_TRUE(Frame->CloseWindow(window));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  // The inspector went back to the project's object.
  EXPECT_EQ(InspectorValue("Left"), "(none)");

  // The file holds the moved column and nothing else changed.
  TRpReport expected;
  TcvReport expectedFile;
  expectedFile.SetReport(&expected);
  expectedFile.LoadFromBytes(original, file);
  for (int32_t i = 0; i < expected.Page(0)->ObjectCount(); ++i)
    if (expected.Page(0)->Object(i)->MemoText() == "[Betrag]") expected.Page(0)->Object(i)->Left += 36;
  std::string saved;
  ASSERT_TRUE(SysReadRegularFile(file, saved));
  EXPECT_EQ(saved, expectedFile.SaveToBytes());

  window = Open();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  ASSERT_NE(Betrag(*window), nullptr);
  EXPECT_EQ(Betrag(*window)->Left, left + 36);
  EXPECT_FALSE(window->IsModified());

  // The data-field palette lists the report's tables, its own selected.
  window->ActionByName("ActToolsDBFieldsPalette")->Execute();
  EXPECT_TRUE(window->ActionByName("ActToolsDBFieldsPalette")->Checked());
  auto* palette = window->Designer()->findChild<QDockWidget*>(QStringLiteral("DataFieldPalette"));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->windowTitle(), "Datenfelder");
  QListWidget* dataSets = window->Designer()->PaletteDataSets();
  QStringList names;
  for (int i = 0; i < dataSets->count(); ++i) names << dataSets->item(i)->text().toUpper();
  EXPECT_TRUE(names.contains("KUNDE") && names.contains("AUFTRAG")) << names.join(",").toStdString();
  ASSERT_NE(dataSets->currentItem(), nullptr);
  EXPECT_EQ(dataSets->currentItem()->text().toUpper(), "AUFTRAG");
  EXPECT_GT(window->Designer()->PaletteFields()->count(), 0);

  // F9 previews the saved report.
  window->ActionByName("ActPreview")->Execute();
  TRpPreviewForm* preview = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TRpPreviewForm*>(widget)) preview = form;
  ASSERT_NE(preview, nullptr) << testing::PrintToString(Boxes.Shown());
  // It shows the run's pages.
  EXPECT_FALSE(preview->grab().isNull());
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

}  // namespace
