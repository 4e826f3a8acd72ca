// The four-answer question ("Bestätigen"): "Ja" 6, "Nein" 7, "Ja alle" 10
// (the default) and "Nein alle" 9.  Escape or closing the window answers
// "Nein", which changes nothing and asks again next time.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class THldYesNoAllDialog : public QDialog {
public:
  explicit THldYesNoAllDialog(QWidget* Parent = nullptr);

  QLabel* InfoLabel;
  QPushButton* YesButton;
  QPushButton* NoButton;
  QPushButton* YesAllButton;
  QPushButton* NoAllButton;

  void reject() override;
};
