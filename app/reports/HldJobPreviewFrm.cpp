/*
 * Joins a page-recording renderer to a preview control and drives both through named actions, the
 * zoom box and the mouse. The constructor creates renderer and preview, then the actions, then the
 * bars that refer to them by name. Actions work on the preview, which holds the current page and
 * zoom; the box and the status panels are copies of that state and have to be refreshed after a
 * change. Printing uses the same renderer that the preview shows, so the recorded pages are what
 * gets printed.
 */
#include "app/reports/HldJobPreviewFrm.h"

#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/report/ui/PreviewControl.h"
#include "platform/report/ui/PrinterRenderer.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"

THldJobPreviewForm::THldJobPreviewForm(TComponent* AOwner) : THldPreviewWindow(AOwner) {
  WindowKind = 6;
  FRenderer = new TcvPrinterRenderer(this);
  FRenderer->SetName("Renderer");
  FRenderer->MapMode = drmPixel;
  FPreview = new TcvPreviewControl;
  FPreview->setObjectName("Preview");
  FPreview->SetZoom(50);
  FPreview->SetMargin(20);
  FPreview->SetShadowOffset(5);
  FPreview->SetRenderer(FRenderer);
  // Qt delivers the mouse and wheel events of a scroll area to its viewport, so a filter on the
  // preview itself would miss them.
  FPreview->viewport()->installEventFilter(this);
  // The names are the keys for OnExecute, ActionByName and BuildBars below; a renamed action has
  // to be renamed there too.
  AddActions({
      {"FirstPageAct", "&Erste Seite", "Zur ersten Seite blättern"},
      {"PriorPageAct", "&Vorherige Seite", "Zur vorhergehenden Seite blättern"},
      {"NextPageAct", "&Nächste Seite", "Zur nächsten Seiten blättern"},
      {"LastPageAct", "&Letzte Seite", "Zur letzten Seite blättern"},
      {"ReduceAct", "Ver&kleinern", "Ansicht verkleinern"},
      {"EnlargeAct", "Ver&größern", "Ansicht vergrößern"},
      {"FitToHeightAct", "Fenster&höhe", "An Fensterhöhe anpassen"},
      {"FitToWidthAct", "Fenster&breite", "An Fensterbreiten anpassen"},
      {"PrintAct", "&Drucken...", "Dokument auf dem aktuellen Drucker ausdrucken"},
      {"CloseAct", "&Schließen", "Druckvorschau schließen"},
  });
  auto on = [this](const char* Name, std::function<void()> Run) { OnExecute(Name, std::move(Run)); };
  // Wraps a page move so that the page number is refreshed after it. Move is held by value because
  // the action runs long after the constructor has returned.
  auto moved = [this](std::function<void(TcvPreviewControl&)> Move) {
    return [this, Move = std::move(Move)] {
      Move(*FPreview);
      UpdateStatusTexts();
    };
  };
  on("FirstPageAct", moved([](TcvPreviewControl& P) { P.FirstPage(); }));
  on("PriorPageAct", moved([](TcvPreviewControl& P) { P.PriorPage(); }));
  on("NextPageAct", moved([](TcvPreviewControl& P) { P.NextPage(); }));
  on("LastPageAct", moved([](TcvPreviewControl& P) { P.LastPage(); }));
  on("ReduceAct", [this] {
    Reduce();
    UpdateStatusTexts();
  });
  on("EnlargeAct", [this] {
    Enlarge();
    UpdateStatusTexts();
  });
  // Fitting can end at a zoom between the steps of 25, so the box is refreshed as well as the
  // panels.
  on("FitToHeightAct", [this] {
    FPreview->FitToHeight();
    UpdateZoomBox();
    UpdateStatusTexts();
  });
  on("FitToWidthAct", [this] {
    FPreview->FitToWidth();
    UpdateZoomBox();
    UpdateStatusTexts();
  });
  on("PrintAct", [this] {
    // Taken at the time of printing, because ElementName is set after the window is constructed.
    FRenderer->Title = AnsiToWide(ElementName);
    FRenderer->PrintPages();
  });
  on("CloseAct", [this] { Close(); });
  ActionByName("PriorPageAct")->OnUpdate = [this](TObject*) { ActionByName("PriorPageAct")->SetEnabled(!FPreview->BOD()); };
  ActionByName("NextPageAct")->OnUpdate = [this](TObject*) { ActionByName("NextPageAct")->SetEnabled(!FPreview->EOD()); };
  // The limits agree with Reduce and Enlarge, which do nothing at 25 and at 200.
  ActionByName("ReduceAct")->OnUpdate = [this](TObject*) { ActionByName("ReduceAct")->SetEnabled(FPreview->Zoom() > 25); };
  ActionByName("EnlargeAct")->OnUpdate = [this](TObject*) {
    ActionByName("EnlargeAct")->SetEnabled(FPreview->Zoom() < 200);
    // Refreshing here also brings the panels up to date after changes made outside the actions,
    // such as pages recorded later.
    UpdateStatusTexts();
  };
  BuildBars({"EnlargeAct", "ReduceAct", "-", "FitToHeightAct", "FitToWidthAct", "-", "FirstPageAct", "PriorPageAct",
             "NextPageAct", "LastPageAct", "-", "PrintAct", "-", "CloseAct"},
            {"EnlargeAct", "ReduceAct", "FitToWidthAct", "FitToHeightAct", "Zoom", "FirstPageAct", "PriorPageAct",
             "NextPageAct", "LastPageAct", "PrintAct", "CloseAct"});
  SetContent(FPreview);
  // Qt emits activated for a choice by the user and not for a change made by code, so
  // UpdateZoomBox does not come back through ZoomBoxChanged.
  QObject::connect(&ZoomBox(), qOverload<int>(&QComboBox::activated), this, [this](int) { ZoomBoxChanged(); });
}

TcvPrinterRenderer* THldJobPreviewForm::GetRenderer() const { return FRenderer; }

void THldJobPreviewForm::Enlarge() {
  int32_t zoom = FPreview->Zoom();
  if (zoom < 200) {
    // Steps once before testing, so a zoom already on a multiple moves on: 50 goes to 75, and 54
    // also to 75. Starting below 200, the loop ends at 200 at the latest.
    do ++zoom;
    while (zoom % 25 != 0);
    FPreview->SetZoom(zoom);
  }
  UpdateZoomBox();
}

void THldJobPreviewForm::Reduce() {
  int32_t zoom = FPreview->Zoom();
  if (zoom >= 26) {
    // 54 goes to 50 and 50 to 25. Starting at 26 or more, the loop cannot pass 25.
    do --zoom;
    while (zoom % 25 != 0);
    FPreview->SetZoom(zoom);
  }
  UpdateZoomBox();
}

void THldJobPreviewForm::ZoomBoxChanged() {
  const int index = ZoomBox().currentIndex();
  // The index is -1 while the box shows a zoom outside its list, and would give a zoom of 0. Index
  // 4 gives 125.
  if (index >= 0) FPreview->SetZoom(25 * index + 25);
  UpdateStatusTexts();
}

void THldJobPreviewForm::UpdateZoomBox() { ShowZoomInBox(FPreview->Zoom()); }

void THldJobPreviewForm::UpdateStatusTexts() {
  StatusBar().SetPanelText(0, Format("Seite %d von %d", {FPreview->PageNo(), FPreview->PageCount()}));
  // The percent sign is added after Format, where it would begin a placeholder.
  StatusBar().SetPanelText(1, Format("Lupe %d", {FPreview->Zoom()}) + "%");
}

void THldJobPreviewForm::DoShow() {
  THldPreviewWindow::DoShow();
  // The job may have been recorded since the constructor ran, so the page count is read again on
  // showing.
  UpdateZoomBox();
  UpdateStatusTexts();
}

bool THldJobPreviewForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FPreview->viewport()) {
    if (Event->type() == QEvent::MouseButtonPress) {
      // The press is not consumed; it goes on to the base class below.
      FocusWindow();
    } else if (Event->type() == QEvent::Wheel) {
      // Towards the user (a negative delta) scrolls down.
      const int delta = static_cast<QWheelEvent*>(Event)->angleDelta().y();
      QScrollBar* bar = FPreview->verticalScrollBar();
      bar->setValue(bar->value() + (delta < 0 ? 40 : -40));
      UpdateStatusTexts();
      // Consumes the event, so the preview does not scroll a second time for the same wheel step.
      return true;
    }
  }
  return THldPreviewWindow::eventFilter(Watched, Event);
}
