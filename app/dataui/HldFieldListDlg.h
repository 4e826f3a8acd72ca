// The choice of fields of a table ("Markieren Sie die gewünschten
// Felder"), for copying field contents: every field of the table, any
// number of them ticked.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QListWidget;
class QPushButton;

namespace KdbDataSet {
class TKdbTable;
}

class THldFieldListDialog : public QDialog {
public:
  explicit THldFieldListDialog(QWidget* Parent = nullptr);

  // Opens Table and lists its field names, none ticked.
  void SetTable(KdbDataSet::TKdbTable* Table);
  int32_t SelectedCount() const;
  // The N-th ticked field (from 0, in list order); empty when there is none.
  std::string GetSelected(int32_t N) const;

  QListWidget* FieldListBox;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
