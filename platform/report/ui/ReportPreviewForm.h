// The window around a report preview: a tool bar to zoom (percent, whole
// page, page width, two pages), to move through the pages (first, prior,
// the page number of the count, next, last), to print and to export to
// PDF, text or HTML; the pages; under them the run's messages when there
// are any.  It shows prepared pages that its caller keeps.
#pragma once

#include <QWidget>

#include <QString>
#include <string>
#include <vector>

#include "platform/report/PreparedReport.h"

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QSpinBox;
class TRpPreview;

class TRpPreviewForm : public QWidget {
public:
  explicit TRpPreviewForm(QWidget* Parent = nullptr);

  // The pages (not owned) and the title of the window, the print job and
  // the HTML export (Windows-1252).
  void SetReport(const TRpPreparedReport* Report, const std::string& Title);
  // The run's messages, one a line (Windows-1252); hidden when empty.
  void SetMessages(const std::vector<std::string>& Messages);

  TRpPreview& Preview() { return *FPreview; }
  // Zooms the preview and shows the zoom in the tool bar's box.
  void SetZoom(double Percent);
  // What the tool bar's zoom box shows.
  QString ZoomText() const;
  QListWidget& Messages() { return *FMessages; }

  // The tool bar's commands.  The exports ask for the file through the
  // file dialog service; an error shows in a message box.
  void Print();
  void ExportPdf();
  void ExportText();
  void ExportHtml();

private:
  void ShowPage(int32_t Page);
  // The box shows the preview's zoom, rounded to whole percent.
  void ShowZoom();

  const TRpPreparedReport* FReport = nullptr;
  std::string FTitle;
  TRpPreview* FPreview;
  QListWidget* FMessages;
  QComboBox* FZoom;
  QSpinBox* FPage;
  QLabel* FCount;
};
