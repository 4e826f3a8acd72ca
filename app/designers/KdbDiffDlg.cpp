/*
 * Builds a modal dialog with a two-column list and two buttons, and touches no table itself. The
 * owner fills the list with Clear and AddRow before showing the form, then reads the answer from
 * the modal result, which the two button handlers set. RowCount and RowText read back from the
 * list widget, so the rows are stored nowhere else.
 */
#include "app/designers/KdbDiffDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/UiStrings.h"

TTableStructureDifferenceDlg::TTableStructureDifferenceDlg(TComponent* AOwner) : TForm(AOwner) {
  setObjectName("TableStructureDifferenceDlg");
  setWindowTitle(QString::fromUtf8("Ändern der Tabelleneigenschaften"));
  auto* layout = new QVBoxLayout(this);
  InfoLabel = new QLabel(QString::fromUtf8("Diese Änderungen werden durchgeführt"), this);
  layout->addWidget(InfoLabel);
  ListView = new QTreeWidget(this);
  ListView->setObjectName("ListView");
  ListView->setColumnCount(2);
  ListView->setHeaderLabels({"Spalte", "Modifikation"});
  ListView->setRootIsDecorated(false);
  ListView->setColumnWidth(0, 60);
  ListView->header()->setStretchLastSection(true);
  layout->addWidget(ListView, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKButton = new QPushButton("&Ok", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  CancelButton = new QPushButton("&Abbruch", this);
  CancelButton->setObjectName("CancelButton");
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  QObject::connect(OKButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  QObject::connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  setMinimumSize(400, 260);
  SetBounds(0, 0, 460, 300);
}

void TTableStructureDifferenceDlg::Clear() { ListView->clear(); }

void TTableStructureDifferenceDlg::AddRow(const std::string& Caption, const std::string& Text) {
  // Constructing the item with the list as its parent appends it as the last row and gives the
  // list ownership. No pointer is kept here, and Clear frees the rows.
  new QTreeWidgetItem(ListView, {AnsiToQString(Caption), AnsiToQString(Text)});
}

int32_t TTableStructureDifferenceDlg::RowCount() const { return ListView->topLevelItemCount(); }

std::string TTableStructureDifferenceDlg::RowText(int32_t Row) const {
  const QTreeWidgetItem* item = ListView->topLevelItem(Row);
  // topLevelItem gives null for a row out of range, so a bad index yields an empty string, while a
  // row with two empty cells yields "|".
  return item ? (item->text(0) + "|" + item->text(1)).toStdString() : std::string();
}
