/*
 * Wires a report to a window that pages, zooms and prints it. The constructor joins the engine
 * report the window owns, the component that works on it and the preview that displays the pages.
 * Table and load calls go straight to the component; once it has put prepared pages into the
 * preview, it calls back and the window fills the message list and status bar. Preview zoom, zoom
 * box and status text are separate states, so SetZoom and the fit actions refresh the other two
 * after a change.
 */
#include "app/reports/HldReportPreviewFrm.h"

#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

#include "access/KdbDataSet.h"
#include "app/reports/HldReport.h"
#include "platform/classlib/CodePages.h"
#include "platform/report/ReportModel.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

THldReportPreviewForm::THldReportPreviewForm(TComponent* AOwner)
    : THldPreviewWindow(AOwner), FEngineReport(std::make_unique<TRpReport>()) {
  WindowKind = 7;
  FReport = new TcvReport(this);
  FReport->SetName("Report");
  FReport->SetReport(FEngineReport.get());
  auto* pages = new QWidget;
  auto* layout = new QVBoxLayout(pages);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FPreview = new TRpPreview;
  FPreview->setObjectName("Preview");
  FPreview->viewport()->installEventFilter(this);
  FMessages = new QListWidget;
  FMessages->setObjectName("Messages");
  FMessages->setMaximumHeight(90);
  FMessages->hide();
  layout->addWidget(FPreview, 1);
  layout->addWidget(FMessages);
  FReport->SetPreview(FPreview);
  FReport->OnShowPrepared = [this] { ShowPrepared(); };
  FPreview->OnPageChanged = [this](int32_t) { UpdateStatusTexts(); };

  AddActions({
      {"ActionPageFirst", "Erste Seite", "Zur ersten Seite blättern"},
      {"ActionPagePrev", "Vorherige Seite", "Zur vorhergehenden Seite Blättern"},
      {"ActionPageNext", "Nächste Seite", "Zur nächsten Seite blättern"},
      {"ActionPageLast", "Letzte Seite", "Zur letzten Seite blättern"},
      {"ActionViewZoomIn", "Vergrößern", "Ansicht vergrößern", TShortCut(scCtrl | 'G')},
      {"ActionViewZoomOut", "Verkleinern", "Ansicht verkleinern", TShortCut(scCtrl | 'K')},
      {"ActionViewWindowHeight", "Fensterhöhe", "An Fensterhöhe anpassen"},
      {"ActionViewWindowWidth", "Fensterbreite", "An Fensterbreite anpassen"},
      {"ActionViewTwoPages", "Zwei Seiten", "Zwei Seiten nebeneinander anzeigen"},
      {"ActionPrint", "&Drucken...", "Den Bericht auf dem aktuellen Drucker ausdrucken"},
      {"ActionClose", "&Schließen", "Druckvorschau schließen"},
  });
  auto on = [this](const char* Name, std::function<void()> Run) { OnExecute(Name, std::move(Run)); };
  // Wraps a page move so that the status bar is rewritten after it. The move is stored in the
  // returned closure because that closure outlives the constructor's locals.
  auto moved = [this](std::function<void(TRpPreview&)> Move) {
    return [this, Move = std::move(Move)] {
      Move(*FPreview);
      UpdateStatusTexts();
    };
  };
  on("ActionPageFirst", moved([](TRpPreview& P) { P.First(); }));
  on("ActionPagePrev", moved([](TRpPreview& P) { P.Prior(); }));
  on("ActionPageNext", moved([](TRpPreview& P) { P.Next(); }));
  on("ActionPageLast", moved([](TRpPreview& P) { P.Last(); }));
  // From 190 this asks for 215, which SetZoom refuses, so the zoom stays at 190 and does not stop
  // at 200.
  on("ActionViewZoomIn", [this] { SetZoom(FPreview->Zoom() + 25); });
  on("ActionViewZoomOut", [this] { SetZoom(FPreview->Zoom() - 25); });
  // The preview works out this zoom itself and SetZoom's limits are not applied, so box and status
  // are read back from it.
  on("ActionViewWindowHeight", [this] {
    FPreview->ZoomWholePage();
    UpdateStatusTexts();
    UpdateZoomBox();
  });
  on("ActionViewWindowWidth", [this] {
    FPreview->ZoomPageWidth();
    UpdateStatusTexts();
    UpdateZoomBox();
  });
  on("ActionViewTwoPages", [this] {
    FPreview->SetTwoPages(true);
    UpdateStatusTexts();
  });
  on("ActionPrint", [this] { Print(); });
  on("ActionClose", [this] { Close(); });
  BuildBars({"ActionViewZoomIn", "ActionViewZoomOut", "ActionViewWindowHeight", "ActionViewWindowWidth",
             "ActionViewTwoPages", "-", "ActionPageFirst", "ActionPagePrev", "ActionPageNext", "ActionPageLast", "-",
             "ActionPrint", "-", "ActionClose"},
            {"ActionViewZoomIn", "ActionViewZoomOut", "ActionViewWindowWidth", "ActionViewWindowHeight", "Zoom",
             "ActionPageFirst", "ActionPagePrev", "ActionPageNext", "ActionPageLast", "ActionPrint", "ActionClose"});
  SetContent(pages);
  // The activated signal comes only from a user's choice, not from setCurrentIndex. UpdateZoomBox
  // can therefore show the nearest item without snapping a fitted zoom of 137.5 to 150.
  QObject::connect(&ZoomBox(), qOverload<int>(&QComboBox::activated), this, [this](int) { ZoomBoxChanged(); });
  RpSetCurrentReport(FEngineReport.get());
}

THldReportPreviewForm::~THldReportPreviewForm() {
  // Another window may have become current since; its report must stay registered.
  if (RpCurrentReport() == FEngineReport.get()) RpSetCurrentReport(nullptr);
  // FEngineReport is destroyed once this body ends, so the preview lets go of it first, and the
  // component pointing to it is deleted while it still exists.
  FPreview->SetReport(nullptr);
  FReport->SetPreview(nullptr);
  FReport->OnShowPrepared = nullptr;
  delete FReport;
}

void THldReportPreviewForm::LoadFromFile(const std::string& FileName) { FReport->LoadFromFile(FileName); }
void THldReportPreviewForm::SetTables(const std::vector<TComponent*>& List) { FReport->SetTables(List); }
void THldReportPreviewForm::SetPrimaryTable(const std::string& Name) { FReport->SetPrimaryTable(Name); }

bool THldReportPreviewForm::UsesTable(KdbDataSet::TKdbTable* Table) {
  // Without a primary table GetPrimaryTable returns null, and a null argument would compare equal
  // to it.
  if (Table == nullptr) return false;
  if (Table == FReport->GetPrimaryTable()) return true;
  for (int32_t i = 0; i < FReport->TableCount(); ++i)
    if (FReport->Table(i) == Table) return true;
  return false;
}

void THldReportPreviewForm::SetZoom(double Zoom) {
  // Out-of-range values are dropped, not clamped; 25 and 200 themselves pass.
  if (Zoom < MinZoom || Zoom > MaxZoom) return;
  FPreview->SetZoom(Zoom);
  UpdateZoomBox();
  UpdateStatusTexts();
}

void THldReportPreviewForm::ZoomBoxChanged() {
  const int index = ZoomBox().currentIndex();
  // The index is -1 when no item is chosen. Item 4 gives 25 * 4 + 25 = 125.
  if (index >= 0) SetZoom(25.0 * index + 25);
}

void THldReportPreviewForm::UpdateZoomBox() {
  // Halves to even: 137.5 / 25 = 5.5 chooses item 5, "150%".
  ZoomBox().setCurrentIndex(static_cast<int>(std::nearbyint(FPreview->Zoom() / 25)) - 1);
}

void THldReportPreviewForm::UpdateStatusTexts() {
  StatusBar().SetPanelText(0, Format("Seite %d von %d", {FPreview->Page(), FPreview->PageCount()}));
  // Here halves round away from zero, so 137.5 reads 138 while the box shows 150.
  StatusBar().SetPanelText(1, Format("Lupe %d", {static_cast<int32_t>(std::lround(FPreview->Zoom()))}) + "%");
}

void THldReportPreviewForm::Print() {
  FEngineReport->Title = ElementName;
  try {
    FReport->PrintPreparedReport("", 1, false);
  } catch (const Exception& E) {
    MessageBox(u"Fehler beim Erstellen des Berichtes: " + E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
}

void THldReportPreviewForm::ShowPrepared() {
  // The list is emptied first so that messages of an earlier run do not remain.
  FMessages->clear();
  for (const std::string& message : FReport->RunMessages()) FMessages->addItem(AnsiToQString(message));
  FMessages->setVisible(FMessages->count() > 0);
  UpdateStatusTexts();
}

void THldReportPreviewForm::DoShow() {
  THldPreviewWindow::DoShow();
  UpdateStatusTexts();
  UpdateZoomBox();
}

void THldReportPreviewForm::DoMDIActivate(TForm* Activated) {
  THldPreviewWindow::DoMDIActivate(Activated);
  if (Activated == this) RpSetCurrentReport(FEngineReport.get());
}

void THldReportPreviewForm::changeEvent(QEvent* Event) {
  // This event comes on losing activation as well as on gaining it; only the gain may claim the
  // current report.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) RpSetCurrentReport(FEngineReport.get());
  THldPreviewWindow::changeEvent(Event);
}

bool THldReportPreviewForm::eventFilter(QObject* Watched, QEvent* Event) {
  // The press is still passed on below, so the preview handles it too.
  if (Watched == FPreview->viewport() && Event->type() == QEvent::MouseButtonPress) FocusWindow();
  return THldPreviewWindow::eventFilter(Watched, Event);
}
