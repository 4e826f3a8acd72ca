// The choice of a sort order ("Indexauswahl"): the caller fills the list
// with the table's sort orders and reads the selected entry.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

class THldIndexDialog : public QDialog {
public:
  explicit THldIndexDialog(QWidget* Parent = nullptr);

  QListWidget* ListBoxIndexes;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
