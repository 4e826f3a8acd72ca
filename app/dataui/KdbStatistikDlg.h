// The statistics of a table ("Statistik"): its name, path, field count,
// record size, record count and the sizes of its data file and of all its
// files, read once when the table is set.
#pragma once

#include <string>

#include "platform/ui/Forms.h"

class QLabel;
class QPushButton;

namespace KdbDataSet {
class TKdbTable;
}

class TKdbTableStatistikFrm : public TForm {
public:
  explicit TKdbTableStatistikFrm(TComponent* AOwner = nullptr);

  // Reads the statistics of Table (open) into the value labels; raises
  // the engine's error when they cannot be read.
  void SetTable(KdbDataSet::TKdbTable& Table);

  QLabel* PathInfo;
  QLabel* NameInfo;
  QLabel* FieldsInfo;
  QLabel* RecordSizeInfo;
  QLabel* RecordCountInfo;
  QLabel* FileSizeInfo;
  QLabel* TableSizeInfo;
  QPushButton* OkButton;
};

// The program's one statistics window, made on first use.
TKdbTableStatistikFrm& TableStatistikForm();
// Frees it (tests).
void ResetTableStatistikForm();
