/*
 * Shows the field names of a table in a multi-selection list and answers which of them are ticked.
 * SetTable opens the table and builds the list anew; SelectedCount and GetSelected then walk the
 * list items, so the widget's own selection is the only state they share.
 */
#include "app/dataui/HldFieldListDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/KdbTableComponent.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/UiStrings.h"

THldFieldListDialog::THldFieldListDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldFieldListDialog");
  auto* label = new QLabel("Markieren Sie die gewünschten Felder", this);
  label->setObjectName("FieldLabel");
  FieldListBox = new QListWidget(this);
  FieldListBox->setObjectName("FieldListBox");
  FieldListBox->setSelectionMode(QAbstractItemView::MultiSelection);
  label->setBuddy(FieldListBox);
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbrechen");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(FieldListBox, 1);
  layout->addLayout(closing.Row);
  resize(300, 340);
}

void THldFieldListDialog::SetTable(KdbDataSet::TKdbTable* Table) {
  FieldListBox->clear();
  if (!Table) return;
  // The definitions are read from the opened table, and the table is left open for the caller.
  Table->Open();
  TFieldDefs& defs = Table->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) FieldListBox->addItem(AnsiToQString(defs.Items(i)->Name()));
}

int32_t THldFieldListDialog::SelectedCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < FieldListBox->count(); ++i)
    if (FieldListBox->item(i)->isSelected()) ++count;
  return count;
}

std::string THldFieldListDialog::GetSelected(int32_t N) const {
  for (int32_t i = 0; i < FieldListBox->count(); ++i) {
    if (!FieldListBox->item(i)->isSelected()) continue;
    // N drops by one per ticked row, and unticked rows do not use it up. With rows 1 and 3 ticked,
    // N = 1 passes row 1 and answers row 3.
    if (N-- == 0) return QStringToAnsi(FieldListBox->item(i)->text());
  }
  return "";
}
