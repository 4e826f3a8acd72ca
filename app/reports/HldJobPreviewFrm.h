// The job preview window: a job's recorded pages in a preview control,
// with page moves, zoom steps of 25, fitting, printing and closing.  The
// main window runs the job into GetRenderer() and names the window after
// the job (ElementName), which is the title of the print.
#pragma once

#include "app/reports/HldPreviewWindow.h"

class TcvPreviewControl;
class TcvPrinterRenderer;

class THldJobPreviewForm : public THldPreviewWindow {
public:
  explicit THldJobPreviewForm(TComponent* AOwner);

  // The preview's renderer: pixels, recording pages.
  TcvPrinterRenderer* GetRenderer() const;
  TcvPreviewControl& Preview() const { return *FPreview; }

  // Enlarge: up to the next multiple of 25 while below 200; Reduce: down
  // to the next one from 26 on.  Both then show the zoom in the box.
  void Enlarge();
  void Reduce();
  // The zoom box's chosen item: 25 * (item + 1).
  void ZoomBoxChanged();
  // "Seite %d von %d" and "Lupe %d%".
  void UpdateStatusTexts();
  void UpdateZoomBox();

protected:
  void DoShow() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  TcvPreviewControl* FPreview;
  TcvPrinterRenderer* FRenderer;
};
