// The status bar of a data window: five panels showing whether the current
// record is marked, its place in the order, its record number, the count of
// records shown and whether only the marked ones are shown; the mouse over
// a panel shows what the panel means.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Bars.h"

class QMouseEvent;

namespace KdbDataSet {
class TKdbDataSet;
}

class THldDataWndStatusBar : public TStatusBar {
public:
  // The panels of widths 20, 200, 200, 200 and 50 with their first texts.
  explicit THldDataWndStatusBar(TComponent* AOwner);

  // "*" or "", "Sequenznummer n", "Satznummer n", "Datensätze n", "Auswahl"
  // or "Alle" for the dataset's current record; nothing for a closed one.
  void ShowRecord(KdbDataSet::TKdbDataSet& DataSet);
  // The hint (Windows-1252) at X: each panel's up to its right edge
  // (inclusive), the view panel's beyond.
  std::string HintAt(int32_t X) const;

protected:
  void mouseMoveEvent(QMouseEvent* Event) override;
};
