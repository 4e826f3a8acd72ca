// The database explorer; see HldDbNavigatorFrm.h.
#include "app/shell/HldDbNavigatorFrm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "access/KdbDataSetDefs.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldTableColumns.h"
#include "foundation/Paths.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/UiStrings.h"

namespace {

// A row of the column list: the number column compares by value, the
// others by the UTF-16 codes of their texts ("Z" before "a").
class TColumnRow : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // The list's sort calls this for pairs of rows and takes the column from the tree that holds
  // them; a row outside a tree compares by its number. Compared as numbers 2 comes before 10,
  // compared as texts "10" would come before "2".
  bool operator<(const QTreeWidgetItem& Other) const override {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    if (column == 0) return text(0).toLongLong() < Other.text(0).toLongLong();
    return text(column) < Other.text(column);
  }
};

// Hint must be UTF-8. The icon comes from Parent's style, and Parent owns the button.
QToolButton* ToolButton(QStyle::StandardPixmap Icon, const char* Hint, QWidget* Parent) {
  auto* button = new QToolButton(Parent);
  button->setIcon(Parent->style()->standardIcon(Icon));
  button->setToolTip(QString::fromUtf8(Hint));
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// The controls are children of the form, so Qt deletes them with it. No table is listed yet: that
// takes a call of UpdateTables once OnGetTables is set.
THldDbNavigatorForm::THldDbNavigatorForm(TComponent* AOwner) : TForm(AOwner) {
  setObjectName("HldDbNavigatorForm");
  SetCaption("Datenbank-Explorer");
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetBounds(Left(), Top(), 420, 360);

  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Tabelle", this));
  TableComboBox = new QComboBox(this);
  TableComboBox->setPlaceholderText("<Tabelle>");
  TableComboBox->setMinimumWidth(180);
  bar->addWidget(TableComboBox, 1);
  // The literal is split because "c" is a hex digit: in one piece the escape would read on as
  // \xBCc.
  BackButton = ToolButton(QStyle::SP_ArrowBack, "Zur\xC3\xBC" "ck", this);
  ForwardButton = ToolButton(QStyle::SP_ArrowForward, "Vorw\xC3\xA4rts", this);
  UpdateButton = ToolButton(QStyle::SP_BrowserReload, "Aktualisieren", this);
  for (QToolButton* button : {BackButton, ForwardButton, UpdateButton}) bar->addWidget(button);
  layout->addLayout(bar);

  TableColumnsListView = new QTreeWidget(this);
  TableColumnsListView->setColumnCount(3);
  TableColumnsListView->setHeaderLabels({"Nr.", "Name", "Typ"});
  TableColumnsListView->setRootIsDecorated(false);
  TableColumnsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TableColumnsListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  TableColumnsListView->setColumnWidth(0, 40);
  TableColumnsListView->setColumnWidth(1, 140);
  TableColumnsListView->header()->setSectionsClickable(true);
  TableColumnsListView->header()->setSortIndicatorShown(true);
  layout->addWidget(TableColumnsListView, 1);

  // Qt emits activated for a pick by the user, not for setCurrentIndex, so the setCurrentIndex in
  // ChooseTable does not come back here and the history gets one entry per pick.
  QObject::connect(TableComboBox, &QComboBox::activated, TableComboBox,
                   [this](int Index) { ChooseTable(Index, true); });
  QObject::connect(TableColumnsListView->header(), &QHeaderView::sectionClicked, TableColumnsListView,
                   [this](int Column) { SortColumns(Column); });
  QObject::connect(BackButton, &QToolButton::clicked, BackButton, [this] { Walk(-1); });
  QObject::connect(ForwardButton, &QToolButton::clicked, ForwardButton, [this] { Walk(1); });
  QObject::connect(UpdateButton, &QToolButton::clicked, UpdateButton, [this] { UpdateTables(); });
  UpdateButtons();
}

// The tables belong to others and may outlive the form, so each registration is withdrawn;
// otherwise a table destroyed later would notify a form that is gone.
THldDbNavigatorForm::~THldDbNavigatorForm() {
  Destroying();
  for (KdbDataSet::TKdbTable* table : FTables) RemoveFreeNotification(table);
}

// Replaces the list and leaves nothing chosen; the history stays as it is. FTables and the combo
// box are filled in the same order, nulls left out of both, so one index means the same table in
// either. The other methods rely on that.
void THldDbNavigatorForm::SetTables(std::vector<KdbDataSet::TKdbTable*> Tables) {
  // Withdrawn before the new tables are registered: a table in both lists would otherwise lose its
  // registration.
  for (KdbDataSet::TKdbTable* table : FTables) RemoveFreeNotification(table);
  FTables.clear();
  for (KdbDataSet::TKdbTable* table : Tables)
    if (table != nullptr) {
      FreeNotification(table);
      FTables.push_back(table);
    }
  TableComboBox->clear();
  for (KdbDataSet::TKdbTable* table : FTables)
    TableComboBox->addItem(AnsiToQString(ExtractFileNameNoExt(table->TableName())));
  TableComboBox->setCurrentIndex(-1);
  TableColumnsListView->clear();
}

// The choice is carried over by base name, since SetTables replaces both the pointers and the
// indexes. Without OnGetTables the list becomes empty.
void THldDbNavigatorForm::UpdateTables() {
  const int32_t current = TableComboBox->currentIndex();
  const std::string shown = current >= 0 ? FTables[size_t(current)]->GetBaseName() : "";
  SetTables(OnGetTables ? OnGetTables() : std::vector<KdbDataSet::TKdbTable*>());
  // If the history stands on this name, SelectTable adds no second entry. If the table is gone,
  // the combo box stays at -1 and the column list empty.
  if (!shown.empty()) SelectTable(shown);
  UpdateButtons();
}

void THldDbNavigatorForm::SelectTable(const std::string& Name) {
  for (size_t i = 0; i < FTables.size(); ++i)
    if (SameText(FTables[i]->GetBaseName(), Name)) {
      // Remembered only when the name differs from the entry the walk stands on, so selecting the
      // same table twice gives one step back, not two. At -1 there is no entry to compare with,
      // and the test for it must come first.
      ChooseTable(int32_t(i), FHistoryIndex < 0 || !SameText(FHistory[size_t(FHistoryIndex)], Name));
      return;
    }
}

void THldDbNavigatorForm::ShowTableColumns(int32_t Index) {
  if (Index < 0 || Index >= int32_t(FTables.size())) return;
  TableColumnsListView->setUpdatesEnabled(false);
  TableColumnsListView->clear();
  KdbDataSet::TKdbFieldDefs& defs = FTables[size_t(Index)]->FieldDefsKdb();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const KdbDataSet::TKdbFieldDef& def = *defs.Items(i);
    // The number is the field's place in the definitions, counted from 1, and stays with the row
    // however the list is sorted.
    const int32_t number = i + 1;
    TableColumnsListView->addTopLevelItem(new TColumnRow(
        {QString::number(number), AnsiToQString(def.Name()), AnsiToQString(ColumnTypeDescription(number, def))}));
  }
  // Rows were added in definition order; this brings them into the order last chosen, which so
  // carries over from table to table.
  SortColumns(FSortColumn);
  TableColumnsListView->setUpdatesEnabled(true);
}

// The order is ascending even when the same column is clicked again.
void THldDbNavigatorForm::SortColumns(int32_t Column) {
  if (Column < 0 || Column >= TableColumnsListView->columnCount()) return;
  FSortColumn = Column;
  TableColumnsListView->sortItems(Column, Qt::AscendingOrder);
}

void THldDbNavigatorForm::ChooseTable(int32_t Index, bool Remember) {
  if (Index < 0 || Index >= int32_t(FTables.size())) return;
  TableComboBox->setCurrentIndex(Index);
  ShowTableColumns(Index);
  if (Remember) {
    // Cuts off the entries ahead of the walk before adding one. With Kunde, Artikel and the index
    // at 0, choosing Lieferant leaves Kunde, Lieferant and the index at 1. At -1 the size becomes
    // 0.
    FHistory.resize(size_t(FHistoryIndex + 1));
    FHistory.push_back(FTables[size_t(Index)]->GetBaseName());
    FHistoryIndex = int32_t(FHistory.size()) - 1;
  }
  UpdateButtons();
}

// Looks in the history from the next entry in the direction of Step for a name still listed; if
// none is found, choice and index stay as they were. Step must not be 0, or the search might not
// end.
void THldDbNavigatorForm::Walk(int32_t Step) {
  // A table that is no longer listed is passed over.
  for (int32_t at = FHistoryIndex + Step; at >= 0 && at < int32_t(FHistory.size()); at += Step)
    for (size_t i = 0; i < FTables.size(); ++i)
      if (SameText(FTables[i]->GetBaseName(), FHistory[size_t(at)])) {
        // Set before ChooseTable, whose UpdateButtons reads it. Passing false keeps the entries
        // ahead, so the user can walk forward again.
        FHistoryIndex = at;
        ChooseTable(int32_t(i), false);
        return;
      }
}

void THldDbNavigatorForm::UpdateButtons() {
  BackButton->setEnabled(FHistoryIndex > 0);
  ForwardButton->setEnabled(FHistoryIndex + 1 < int32_t(FHistory.size()));
}

// Called when a registered table is being destroyed. AComponent is only compared as a pointer. The
// history keeps the name, and Walk skips it.
void THldDbNavigatorForm::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  for (size_t i = 0; i < FTables.size(); ++i)
    if (FTables[i] == AComponent) {
      // Read before removeItem, which can change the current index.
      const bool shown = TableComboBox->currentIndex() == int32_t(i);
      FTables.erase(FTables.begin() + std::ptrdiff_t(i));
      TableComboBox->removeItem(int32_t(i));
      if (shown) {
        // When the current item is removed Qt makes a neighbour current, whose columns would not
        // be in the list; so nothing is chosen instead.
        TableComboBox->setCurrentIndex(-1);
        TableColumnsListView->clear();
      }
      return;
    }
}
