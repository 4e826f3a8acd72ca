/*
 * Lets the user edit a data grid's columns on cloned controls, so the grid itself stays untouched
 * until the dialog is accepted. Execute clones the title and edit controls into pairs, shows one
 * list row per pair, and on OK clears the grid's columns and builds new ones from a second set of
 * clones. The column list and FPairs run in parallel, row i standing for pair i, so whatever
 * inserts, deletes or moves in one must do the same in the other. The inspector points straight at
 * a pair's control and has to release it before the pair is destroyed.
 */
#include "app/datawindows/HldDataGridFormatDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "access/KdbDataSet.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldSharedDialog.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFieldButtons.h"
#include "app/forms/HldInspectorHost.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldTableColumns.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// Clones wait hidden above the window until the grid takes them.
void HideControl(TComponent* Control) {
  // A component without a widget is left alone. The x position is kept and only y goes to -1000.
  if (QWidget* widget = WidgetOf(Control)) {
    widget->hide();
    widget->move(widget->x(), -1000);
  }
}

// Gives null for a component that is no mask control, so callers must test the result before using
// it.
TComponent* CloneControl(TComponent* Control, TComponent* Owner) {
  IHldMaskControl* mask = MaskControlOf(Control);
  return mask != nullptr ? mask->Clone(Owner) : nullptr;
}

// A title that is no THldLabel gives an empty list text instead of failing.
QString TitleText(TComponent* Title) {
  auto* label = dynamic_cast<THldLabel*>(Title);
  return label != nullptr ? AnsiToQString(label->Caption()) : QString();
}

}  // namespace

THldColumnDefs GridColumnDefs(KdbDataSet::TKdbDataSet& Table) {
  THldColumnDefs columns = HldColumnsOfFieldDefs(Table.FieldDefsKdb());
  // Fields whose data type maps to element type 0 are dropped, as no form element can be made for
  // them; the rest keep their order.
  std::erase_if(columns, [](const THldColumnDef& Column) { return ElementTypeForDataType(Column.DataType) == 0; });
  return columns;
}

// The pair owns both controls. Deleting null is harmless, so a pair with only one control made is
// released correctly too.
TDataGridColumnControls::~TDataGridColumnControls() {
  delete EditControl;
  delete TitleControl;
}

THldDataGridFormatDialog::THldDataGridFormatDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldDataGridFormatDialog");
  setWindowTitle("Tabellen-Format");
  resize(640, 460);
  RegisterControlTypeInfo();

  auto* columnsBox = new QGroupBox("Spalten", this);
  ColumnsListBox = new QListWidget(columnsBox);
  ColumnsListBox->setObjectName("ColumnsListBox");
  ColumnsListBox->setDragDropMode(QAbstractItemView::InternalMove);
  UpButton = new QToolButton(columnsBox);
  UpButton->setArrowType(Qt::UpArrow);
  UpButton->setToolTip("Spalte nach oben");
  DownButton = new QToolButton(columnsBox);
  DownButton->setArrowType(Qt::DownArrow);
  DownButton->setToolTip("Spalte nach unten");
  auto* columnsLayout = new QGridLayout(columnsBox);
  columnsLayout->addWidget(ColumnsListBox, 0, 0, 3, 1);
  columnsLayout->addWidget(UpButton, 0, 1);
  columnsLayout->addWidget(DownButton, 1, 1);

  auto* fieldsBox = new QGroupBox("Felder", this);
  FieldsListBox = new QListWidget(fieldsBox);
  FieldsListBox->setObjectName("FieldsListBox");
  FieldsListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  (new QVBoxLayout(fieldsBox))->addWidget(FieldsListBox);

  auto* propsBox = new QGroupBox("Spalten-Eigenschaften", this);
  FormatRadio = new QRadioButton("Format", propsBox);
  DataRadio = new QRadioButton("Daten", propsBox);
  FormatRadio->setChecked(true);
  Inspector = new TInspector(propsBox);
  ConnectInspectorHost(*Inspector);
  auto* propsLayout = new QVBoxLayout(propsBox);
  auto* radios = new QHBoxLayout;
  radios->addWidget(FormatRadio);
  radios->addWidget(DataRadio);
  radios->addStretch();
  propsLayout->addLayout(radios);
  propsLayout->addWidget(Inspector);

  NewColumnsButton = new QPushButton(QString::fromUtf8("Neue Datenspalte(n) einfügen"), this);
  NewColumnsButton->setShortcut(QKeySequence("Ctrl+N"));
  FormulaColumnButton = new QPushButton(QString::fromUtf8("Berechnete Spalte einfügen"), this);
  FormulaColumnButton->setShortcut(QKeySequence("Ctrl+F"));
  DeleteColumnButton = new QPushButton(QString::fromUtf8("Ausgewählte Spalte löschen"), this);
  DeleteColumnButton->setShortcut(QKeySequence("Ctrl+E"));
  // Push buttons in a QDialog are auto-default, so without this Enter would trigger whichever of
  // these has the focus.
  for (QPushButton* button : {NewColumnsButton, FormulaColumnButton, DeleteColumnButton})
    button->setAutoDefault(false);

  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbrechen");
  OKButton = closing.OK;
  CancelButton = closing.Cancel;

  auto* left = new QVBoxLayout;
  left->addWidget(columnsBox, 3);
  left->addWidget(fieldsBox, 2);
  auto* commands = new QHBoxLayout;
  commands->addWidget(NewColumnsButton);
  commands->addWidget(FormulaColumnButton);
  commands->addWidget(DeleteColumnButton);
  commands->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(left, 1);
  body->addWidget(propsBox, 1);
  auto* main = new QVBoxLayout(this);
  main->addLayout(body);
  main->addLayout(commands);
  main->addLayout(closing.Row);

  // The signals are connected last, so checking FormatRadio above does not yet run
  // UpdateInspector.
  connect(ColumnsListBox, &QListWidget::currentRowChanged, this, [this] { UpdateInspector(); });
  // Only a drag within the list raises rowsMoved. MoveColumn takes the item out and inserts it
  // again, which does not, so the pairs are not reordered twice.
  connect(ColumnsListBox->model(), &QAbstractItemModel::rowsMoved, this, [this] { ListReordered(); });
  // The two radio buttons exclude each other, so any switch toggles FormatRadio and one connection
  // covers both.
  connect(FormatRadio, &QRadioButton::toggled, this, [this] { UpdateInspector(); });
  connect(UpButton, &QToolButton::clicked, this, [this] { MoveColumn(-1); });
  connect(DownButton, &QToolButton::clicked, this, [this] { MoveColumn(1); });
  connect(NewColumnsButton, &QPushButton::clicked, this, [this] { InsertDataColumns(); });
  connect(FormulaColumnButton, &QPushButton::clicked, this, [this] { InsertFormulaColumn(); });
  connect(DeleteColumnButton, &QPushButton::clicked, this, [this] { DeleteColumn(); });
  connect(FieldsListBox, &QListWidget::itemDoubleClicked, this, [this] { InsertDataColumns(); });
}

// The child widgets still exist here, since the QDialog base deletes them only later; the
// inspector can therefore drop its control before the pairs go.
THldDataGridFormatDialog::~THldDataGridFormatDialog() { Clear(); }

// Runs the dialog modally and returns whether it was accepted. FGrid and FCallbacks must be set
// before the first AddPair, because PrepareControls reads both.
bool THldDataGridFormatDialog::Execute(THldDataGrid& Grid, bool UserMode, const THldGridDesignerCallbacks& Callbacks) {
  Clear();
  FGrid = &Grid;
  FUserMode = UserMode;
  FCallbacks = Callbacks;
  FFormulaCount = 0;
  // If the last run ended on DataRadio this fires UpdateInspector, which finds the list already
  // emptied and shows nothing.
  FormatRadio->setChecked(true);
  for (int32_t i = 0; i < Grid.DataGridColumns().Count(); ++i) {
    const THldDataGridColumn& column = *Grid.DataGridColumns().GetColumn(i);
    if (column.Kept()) continue;
    auto pair = std::make_unique<TDataGridColumnControls>(CloneControl(column.FormatControl(), Grid.Owner()),
                                                          CloneControl(column.EditControl(), Grid.Owner()));
    // When one of the two clones is missing, the pair's destructor frees the other.
    if (pair->TitleControl == nullptr || pair->EditControl == nullptr) continue;
    AddPair(std::move(pair), PairCount());
  }
  FillFields();
  if (ColumnsListBox->count() > 0) ColumnsListBox->setCurrentRow(0);
  // Selecting row 0 already updates the inspector; this call also covers an empty list, where no
  // row change is signalled.
  UpdateInspector();
  bool confirmed = exec() == QDialog::Accepted;
  if (confirmed) {
    Inspector->ClearInstances();
    Grid.ClearColumns();
    for (const auto& pair : FPairs) {
      // Cloned again with the grid as owner, because the dialog's own pairs are deleted by Clear
      // below.
      auto* title = dynamic_cast<THldLabel*>(CloneControl(pair->TitleControl, &Grid));
      TComponent* edit = CloneControl(pair->EditControl, &Grid);
      if (title == nullptr || edit == nullptr) {
        delete title;
        delete edit;
        continue;
      }
      for (TComponent* control : {static_cast<TComponent*>(title), edit}) {
        // The parent changes first: Qt moves a widget to (0, 0) in its new parent, which would
        // undo the position HideControl sets.
        if (QWidget* widget = WidgetOf(control)) widget->setParent(&Grid);
        HideControl(control);
      }
      Grid.AddColumn(title, edit);
    }
    Grid.RealizeColumns();
  }
  Clear();
  return confirmed;
}

// The order matters: the inspector lets go of its control and the list drops its items, which
// carry raw pair addresses, before FPairs deletes the controls. With FGrid null, the insert
// commands return at once.
void THldDataGridFormatDialog::Clear() {
  if (Inspector != nullptr) Inspector->ClearInstances();
  if (ColumnsListBox != nullptr) ColumnsListBox->clear();
  if (FieldsListBox != nullptr) FieldsListBox->clear();
  FPairs.clear();
  FFields.reset();
  FGrid = nullptr;
}

// Needs FGrid set. The edit control gets the grid's data source and the full set of callbacks, the
// title only those for text, expressions and conditions.
void THldDataGridFormatDialog::PrepareControls(TDataGridColumnControls& Pair) {
  HideControl(Pair.TitleControl);
  HideControl(Pair.EditControl);
  if (IHldMaskControl* edit = MaskControlOf(Pair.EditControl)) {
    // A database error is reported and the column stays in the dialog; its callbacks are still
    // set.
    try {
      edit->SetDataSource(FGrid->GetDataSource());
    } catch (const EDatabaseError& e) {
      MessageBox(e.Message(), u"Fehler", MB_OK | MB_ICONERROR);
    }
    edit->SetOnGetMacroList(FCallbacks.MacroList);
    edit->SetOnNewMacro(FCallbacks.NewMacro);
    edit->SetOnEditFormula(FCallbacks.EditFormula);
    edit->SetOnEditText(FCallbacks.EditText);
    edit->SetOnCheckExpression(FCallbacks.CheckExpression);
    edit->SetOnCheckCondition(FCallbacks.CheckCondition);
  }
  if (IHldMaskControl* title = MaskControlOf(Pair.TitleControl)) {
    title->SetOnEditText(FCallbacks.EditText);
    title->SetOnCheckExpression(FCallbacks.CheckExpression);
    title->SetOnCheckCondition(FCallbacks.CheckCondition);
  }
}

// Index may run from 0 to the current number of pairs, the latter appending. List and FPairs take
// the new entry at the same index.
void THldDataGridFormatDialog::AddPair(std::unique_ptr<TDataGridColumnControls> Pair, int32_t Index) {
  PrepareControls(*Pair);
  auto* item = new QListWidgetItem(TitleText(Pair->TitleControl));
  // The item remembers the pair's address, read before the pointer is moved. Moving a unique_ptr
  // leaves the object where it is, so ListReordered can still match it.
  item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(Pair.get())));
  ColumnsListBox->insertItem(Index, item);
  FPairs.insert(FPairs.begin() + Index, std::move(Pair));
}

// The table's fields as the default table view makes them: a title and an
// edit element per field, named like it.
void THldDataGridFormatDialog::FillFields() {
  FFields = std::make_unique<THldMask>();
  auto* data = FGrid->GetDataSource() ? dynamic_cast<KdbDataSet::TKdbDataSet*>(FGrid->GetDataSource()->DataSet())
                                      : nullptr;
  // Without a data source, a dataset of this kind or field definitions, the field list stays
  // empty.
  if (data == nullptr || data->GetFieldDefsKdb() == nullptr) return;
  const THldColumnDefs columns = GridColumnDefs(*data);
  CreateTableViewForm(*FFields, &columns, true);
  THldMaskPage& edits = *FFields->GetPage(1);
  for (int32_t i = 0; i < edits.GetElementCount(); ++i) {
    auto* field = dynamic_cast<THldMaskField*>(edits.GetElement(i));
    if (field == nullptr) continue;
    field->Name = field->DataField;
    if (auto* input = dynamic_cast<THldInputField*>(field); input != nullptr && input->LineCount > 0)
      input->Alignment = 2;
    auto* item = new QListWidgetItem(AnsiToQString(field->DataField), FieldsListBox);
    // All fields start selected, so the insert button adds a column for each unless the user
    // narrows the selection.
    item->setSelected(true);
  }
}

std::vector<std::string> THldDataGridFormatDialog::FieldNames() const {
  std::vector<std::string> names;
  for (int32_t i = 0; i < FieldsListBox->count(); ++i) names.push_back(QStringToAnsi(FieldsListBox->item(i)->text()));
  return names;
}

// Inserts the selected fields below the current column, in list order. With row 2 current and two
// fields selected they become rows 3 and 4, and row 4 is made current. Without a current row, -1 +
// 1 puts them at the top.
void THldDataGridFormatDialog::InsertDataColumns() {
  if (FGrid == nullptr || FFields == nullptr || FFields->GetPageCount() < 2) return;
  int32_t at = ColumnsListBox->currentRow() + 1;
  int32_t last = -1;
  for (int32_t i = 0; i < FieldsListBox->count(); ++i) {
    if (!FieldsListBox->item(i)->isSelected()) continue;
    // The list row serves as element index on both pages, so the field list must keep the order of
    // the page's elements.
    TComponent* title = CreateMaskControl(*FFields->GetPage(0)->GetElement(i), FGrid->Owner(), FGrid, nullptr);
    TComponent* edit = CreateMaskControl(*FFields->GetPage(1)->GetElement(i), FGrid->Owner(), FGrid, nullptr);
    if (title == nullptr || edit == nullptr) {
      delete title;
      delete edit;
      continue;
    }
    AddPair(std::make_unique<TDataGridColumnControls>(title, edit), at);
    last = at++;
  }
  if (last >= 0) ColumnsListBox->setCurrentRow(last);
}

void THldDataGridFormatDialog::InsertFormulaColumn() {
  if (FGrid == nullptr) return;
  std::u16string formula;
  // A missing callback, a cancelled edit or an empty formula adds nothing and uses up no number,
  // as the counter rises only afterwards.
  if (!FCallbacks.EditFormula || !FCallbacks.EditFormula(nullptr, false, formula) || formula.empty()) return;
  THldLabelElement titleElement;
  // Captions run "Formel1", "Formel2" and so on, starting again at 1 with each Execute.
  titleElement.Caption = "Formel" + std::to_string(++FFormulaCount);
  titleElement.FrameType = 0;
  titleElement.Right = 250;
  titleElement.Bottom = 40;
  THldExpressionElement editElement;
  editElement.Formula = WideToAnsi(formula);
  TComponent* title = CreateMaskControl(titleElement, FGrid->Owner(), FGrid, nullptr);
  TComponent* edit = CreateMaskControl(editElement, FGrid->Owner(), FGrid, nullptr);
  const int32_t at = ColumnsListBox->currentRow() + 1;
  AddPair(std::make_unique<TDataGridColumnControls>(title, edit), at);
  ColumnsListBox->setCurrentRow(at);
}

void THldDataGridFormatDialog::DeleteColumn() {
  const int32_t row = ColumnsListBox->currentRow();
  if (row < 0 || row >= PairCount()) return;
  // The inspector releases the control before erasing the pair deletes it.
  Inspector->ClearInstances();
  delete ColumnsListBox->takeItem(row);
  FPairs.erase(FPairs.begin() + row);
  // The rows below have moved up by one, so the current row is looked up afresh.
  UpdateInspector();
}

// Direction is -1 for up and 1 for down. From row 2, -1 swaps pairs 2 and 1 and puts the item at
// row 1; from row 0 the target is -1 and nothing happens.
void THldDataGridFormatDialog::MoveColumn(int32_t Direction) {
  const int32_t row = ColumnsListBox->currentRow();
  const int32_t to = row + Direction;
  if (row < 0 || to < 0 || to >= PairCount()) return;
  std::swap(FPairs[static_cast<size_t>(row)], FPairs[static_cast<size_t>(to)]);
  QListWidgetItem* item = ColumnsListBox->takeItem(row);
  ColumnsListBox->insertItem(to, item);
  // Taking the item out shifted the current row to a neighbour; this returns it to the moved
  // column and so updates the inspector.
  ColumnsListBox->setCurrentRow(to);
}

// A drag reorders the list's items; the pairs follow their titles' items.
void THldDataGridFormatDialog::ListReordered() {
  // Rebuilds the pair order from the addresses stored in the items: with A, B, C and A dragged to
  // the end, the list reads B, C, A and the pairs are collected likewise.
  std::vector<std::unique_ptr<TDataGridColumnControls>> ordered;
  for (int32_t i = 0; i < ColumnsListBox->count(); ++i) {
    const auto pair = reinterpret_cast<TDataGridColumnControls*>(ColumnsListBox->item(i)->data(Qt::UserRole).value<quintptr>());
    for (auto& owned : FPairs)
      if (owned.get() == pair) ordered.push_back(std::move(owned));
  }
  // Slots already moved from remain in FPairs as nulls, so its size is still the full count to
  // compare with.
  if (ordered.size() == FPairs.size()) FPairs = std::move(ordered);
}

// Outside user mode each edit control may be inspected; in user mode only the three kinds tested
// here.
bool THldDataGridFormatDialog::MayInspectAsData(TComponent* Edit) const {
  if (!FUserMode) return true;
  return dynamic_cast<THldMemoGridButton*>(Edit) != nullptr || dynamic_cast<THldDBEdit*>(Edit) != nullptr ||
         dynamic_cast<THldFormulaLabel*>(Edit) != nullptr;
}

// Shows the current column's title control, or its edit control while DataRadio is checked.
// Without a valid row the inspector stays empty.
void THldDataGridFormatDialog::UpdateInspector() {
  Inspector->ClearInstances();
  const int32_t row = ColumnsListBox->currentRow();
  if (row < 0 || row >= PairCount()) return;
  const TDataGridColumnControls& pair = *FPairs[static_cast<size_t>(row)];
  const bool dataAllowed = MayInspectAsData(pair.EditControl);
  FormatRadio->setVisible(dataAllowed);
  DataRadio->setVisible(dataAllowed);
  if (!dataAllowed && !FormatRadio->isChecked()) {
    // Unblocked, the toggled signal would run UpdateInspector inside this call and the title
    // control would be added twice.
    QSignalBlocker block(FormatRadio);
    FormatRadio->setChecked(true);
  }
  Inspector->AddInstance(DataRadio->isChecked() ? pair.EditControl : pair.TitleControl);
}

THldDataGridFormatDialog& DataGridFormatDialog() { return THldSharedDialog<THldDataGridFormatDialog>::Get(); }
