/*
 * Creates a progress bar as a child of a status bar and keeps it over one of the panels with an
 * event filter.
 */
#include "app/designers/PanelProgressBar.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>

#include "platform/ui/Bars.h"

namespace {

// Places the bar over the panel whenever the panel moves or changes size.
class TPanelFollower : public QObject {
public:
  // Being a child of the bar, the follower is deleted with it.
  TPanelFollower(QWidget* Panel, QProgressBar* Bar) : QObject(Bar), FPanel(Panel), FBar(Bar) {
    Panel->installEventFilter(this);
    Place();
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FPanel && (Event->type() == QEvent::Resize || Event->type() == QEvent::Move)) Place();
    // False lets the panel handle the event itself.
    return false;
  }

private:
  // A panel at (10, 2) sized 100 by 20 gives a bar at (9, 1) sized 102 by 22.
  void Place() { FBar->setGeometry(FPanel->geometry().adjusted(-1, -1, 1, 1)); }

  QWidget* FPanel;
  QProgressBar* FBar;
};

}  // namespace

QProgressBar* MakePanelProgressBar(TStatusBar* Bar, int32_t Panel) {
  auto* progress = new QProgressBar(Bar);
  progress->setObjectName("ProgressBar");
  progress->setRange(0, 100);
  progress->setValue(0);
  progress->setTextVisible(false);
  // An index outside the labels found yields null; the bar is then returned without a follower.
  if (QLabel* panel = Bar->findChildren<QLabel*>().value(Panel)) new TPanelFollower(panel, progress);
  return progress;
}
