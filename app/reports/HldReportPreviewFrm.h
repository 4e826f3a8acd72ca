// The report preview window: a report component on an engine report of
// its own, run by the main window into the window's preview, with page
// moves, zoom between 25 and 200, whole page, page width, two pages,
// printing and closing.  Under the pages the run's messages, when there
// are any.  The window's report is the report platform's current one
// while it is created or active.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/reports/HldPreviewWindow.h"

class QListWidget;
class TRpPreview;
class TRpReport;
class TcvReport;

class THldReportPreviewForm : public THldPreviewWindow {
public:
  static constexpr int32_t MinZoom = 25;
  static constexpr int32_t MaxZoom = 200;

  explicit THldReportPreviewForm(TComponent* AOwner);
  ~THldReportPreviewForm() override;

  TcvReport& Report() const { return *FReport; }
  TRpReport& EngineReport() const { return *FEngineReport; }
  TRpPreview& Preview() const { return *FPreview; }
  QListWidget& Messages() const { return *FMessages; }

  void LoadFromFile(const std::string& FileName);
  void SetTables(const std::vector<TComponent*>& List);
  void SetPrimaryTable(const std::string& Name);
  bool UsesTable(KdbDataSet::TKdbTable* Table) override;

  // Only a zoom from 25 to 200 is taken; then box and status.
  void SetZoom(double Zoom);
  // The zoom box's chosen item: 25 * (item + 1).
  void ZoomBoxChanged();
  void UpdateZoomBox();
  // "Seite %d von %d" and "Lupe %d%" with the rounded zoom.
  void UpdateStatusTexts();
  // Prints the prepared pages titled with the element's name; a failure
  // is shown in a box "Fehler" and the window stays.
  void Print();

  void DoMDIActivate(TForm* Activated) override;

protected:
  void DoShow() override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // The prepared pages and the run's messages are shown.
  void ShowPrepared();

  std::unique_ptr<TRpReport> FEngineReport;
  TcvReport* FReport;
  TRpPreview* FPreview;
  QListWidget* FMessages;
};
