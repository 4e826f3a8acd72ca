/*
 * Lists a table's field definitions in a small stay-on-top window, name beside type text.
 * ShowTableStructure creates the form without an owner, fills it once and shows it, so the rows
 * are a snapshot that later changes to the table do not reach.
 */
#include "app/datawindows/HldTableStructureFrm.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "access/KdbDataSetDefs.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldTableColumns.h"
#include "platform/ui/UiStrings.h"

THldTableStructureForm::THldTableStructureForm(TComponent* AOwner) : THldStandardForm(AOwner) {
  WindowKind = 10;
  SetBorderIcons(biSystemMenu);
  SetFormStyle(TFormStyle::fsStayOnTop);
  resize(420, 320);
  ColumnsListView = new QTreeWidget(this);
  ColumnsListView->setObjectName("ColumnsListView");
  ColumnsListView->setRootIsDecorated(false);
  ColumnsListView->setHeaderLabels({"Spalte", "Typ"});
  ColumnsListView->setToolTip(
      "The columns of the database table are described and can be modfied by double-clicking.");
  ColumnsListView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ColumnsListView);
}

void THldTableStructureForm::Fill(KdbDataSet::TKdbTable& Table) {
  // Without this a second Fill would append its rows below the earlier ones.
  ColumnsListView->clear();
  setWindowTitle(AnsiToQString(Table.TableName()));
  KdbDataSet::TKdbFieldDefs& defs = Table.FieldDefsKdb();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const KdbDataSet::TKdbFieldDef& def = *defs.Items(i);
    auto* row = new QTreeWidgetItem(ColumnsListView);
    row->setText(0, AnsiToQString(def.Name()));
    // Items counts from 0 but the description takes a column number from 1: the first field is
    // Items(0) and column 1.
    row->setText(1, AnsiToQString(ColumnTypeDescription(i + 1, def)));
  }
}

void THldTableStructureForm::DoClose(TCloseAction& Action) {
  THldStandardForm::DoClose(Action);
  // Set after the base call so that caFree stands whatever the base chose; ShowTableStructure
  // keeps no pointer through which the form could be deleted later.
  Action = TCloseAction::caFree;
}

void ShowTableStructure(KdbDataSet::TKdbTable& Table) {
  auto* form = new THldTableStructureForm(nullptr);
  form->Fill(Table);
  form->Show();
}
