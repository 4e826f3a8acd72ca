/*
 * Builds a dialog with one list and an OK and a cancel button, where a double click on an entry
 * counts as OK. The list is created empty and has no fill method.
 */
#include "app/dataui/HldIndexDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/DialogButtons.h"

THldIndexDialog::THldIndexDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldIndexDialog");
  setWindowTitle("Indexauswahl");
  auto* label = new QLabel("Wählen sie aus der Liste der vorhandenen Sortierungen", this);
  label->setObjectName("IndexLabel");
  ListBoxIndexes = new QListWidget(this);
  ListBoxIndexes->setObjectName("ListBoxIndexes");
  label->setBuddy(ListBoxIndexes);
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbrechen");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;
  connect(ListBoxIndexes, &QListWidget::itemDoubleClicked, this, [this] {
    // Without a current row the dialog stays open, so a double click that closes it leaves an
    // entry to read.
    if (ListBoxIndexes->currentRow() >= 0) accept();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(ListBoxIndexes, 1);
  layout->addLayout(closing.Row);
  resize(320, 260);
}
