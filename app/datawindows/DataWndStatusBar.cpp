/*
 * Fills a five-panel status bar from a dataset and turns the mouse position into a hint. The panel
 * widths, first texts and hints are parallel arrays, so one index means the same panel in each of
 * them. Panel texts and hints are held in Windows-1252, so the literals with umlauts pass through
 * Utf8ToAnsi on their way in.
 */
#include "app/datawindows/DataWndStatusBar.h"

#include <QMouseEvent>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbMarkCalls.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

const int32_t PanelWidths[] = {20, 200, 200, 200, 50};
const char* const FirstTexts[] = {"", "Sequenznummer", "Satznummer", "Datensätze", "Auswahl"};
const char* const Hints[] = {
    "Aktueller Datensatz markiert (*)",
    "Position des selektierten Datensatzes in Abhängigkeit zur eingestellten Sortierung",
    "Physikalische Satznummer des selektierten Datensatzes (unabhängig von der eingestellten Sortierung)",
    "Anzahl der angezeigten Datensätze",
    "Ansicht - Alle oder Auswahl (nur markierte Datensätze)",
};

}  // namespace

THldDataWndStatusBar::THldDataWndStatusBar(TComponent* AOwner) : TStatusBar(AOwner) {
  for (size_t i = 0; i < std::size(PanelWidths); ++i) {
    AddPanel(PanelWidths[i]);
    SetPanelText(static_cast<int32_t>(i), Utf8ToAnsi(FirstTexts[i]));
  }
  // Without tracking, Qt sends move events only while a button is held, and hovering would not
  // change the hint.
  setMouseTracking(true);
}

void THldDataWndStatusBar::ShowRecord(KdbDataSet::TKdbDataSet& DataSet) {
  if (!DataSet.Active()) return;
  const int32_t recordNo = DataSet.GetRecordNumber();
  // A new record (0) is not marked; the engine would answer for the
  // cursor's record instead.
  const bool marked = recordNo >= 1 && KdbIsMarked(DataSet.Cursor(), recordNo) > 0;
  SetPanelText(0, marked ? "*" : "");
  SetPanelText(1, Format("Sequenznummer %d", {DataSet.RecNo()}));
  SetPanelText(2, Format("Satznummer %d", {recordNo}));
  SetPanelText(3, Utf8ToAnsi(Format("Datensätze %d", {DataSet.RecordCount()})));
  SetPanelText(4, KdbGetCurrentIndex(DataSet.Cursor()) == KdbCurrentIndexMarkList ? "Auswahl" : "Alle");
}

// Adds up the panel widths until X fits. With the initial widths the right edges lie at 20, 220,
// 420 and 620, so X = 21 gets the second hint. The last hint needs no edge and takes whatever is
// left.
std::string THldDataWndStatusBar::HintAt(int32_t X) const {
  int32_t right = 0;
  for (size_t i = 0; i + 1 < std::size(Hints); ++i) {
    right += PanelWidth(static_cast<int32_t>(i));
    if (X <= right) return Utf8ToAnsi(Hints[i]);
  }
  return Utf8ToAnsi(Hints[std::size(Hints) - 1]);
}

void THldDataWndStatusBar::mouseMoveEvent(QMouseEvent* Event) {
  SetHint(HintAt(static_cast<int32_t>(Event->position().x())));
  TStatusBar::mouseMoveEvent(Event);
}
