/*
 * Runs a modal dialog for designing the columns and settings of one database table. SetTable
 * copies the table's definitions into a private working table, and the column list and column
 * editor work on that copy, while the settings page works on a separate properties object.
 * Pressing OK stores pending edits, checks the working copy, shows the differences for
 * confirmation and then writes settings and definitions to the real table, creating or
 * restructuring it. A failure on the way puts the old definitions and settings back and keeps the
 * dialog open. List rows and working definitions share one index, so code that changes the
 * definitions must also refill or update the list.
 */
#include "app/designers/KdbTableDesigner.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "access/KdbColumnNames.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/designers/KdbColumnPropsEditor.h"
#include "app/designers/KdbDiffDlg.h"
#include "app/designers/KdbTableProperties.h"
#include "app/designers/KdbTablePropsEditor.h"
#include "app/designers/PanelProgressBar.h"
#include "app/forms/model/HldColumnNames.h"
#include "foundation/TextScan.h"
#include "foundation/Tokens.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

using namespace KdbDataSet;

namespace {

// A box with a fixed text (UTF-8) or a text with the column name in it.
int32_t Box(const std::string& Utf8Text, const char16_t* Caption, uint32_t Flags) {
  return MessageBox(Utf8ToWide(Utf8Text), Caption, Flags);
}

void Inform(const std::string& Utf8Text) { Box(Utf8Text, u"Information", MB_OK | MB_ICONINFORMATION); }

// The pattern is turned from UTF-8 to ANSI before the name goes in, because column names are
// already ANSI; converting the joined text would garble umlauts in the name.
std::string ColumnText(const char* Utf8Pattern, const std::string& Name) {
  return Format(Utf8ToAnsi(Utf8Pattern), {Name});
}

// For both types the type text names the linked table, so ApplyChanges demands it and
// ColumnDefChanges reports a change to it as a changed link.
bool IsLinkType(TKdbDataType Type) { return Type == dtLink || Type == dtRelation; }

// Copies the definitions of From into To (a holder table's definitions).
void CopyDefs(TKdbFieldDefs& To, TKdbFieldDefs& From) { To.Assign(&From); }

}  // namespace

// Builds the fixed widgets, leaving both pages empty. The editors, the working table and the
// designed table arrive with SetTable, so handlers that can run earlier must check for null.
TKdbTableDesigner::TKdbTableDesigner(TComponent* AOwner) : TForm(AOwner) {
  setObjectName("KdbTableDesigner");
  setWindowTitle("KestrelDB Tabellen Designer");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // A tool button shows its text without the mnemonic: the action takes
  // Alt and the marked letter itself.
  auto tool = [this](const char* Text, std::function<void()> Run) {
    QAction* action = ToolBar->addAction(QString::fromUtf8(Text));
    // For example, "&Neu" yields Alt+N and "A&b" yields Alt+B.
    action->setShortcut(QKeySequence::mnemonic(action->text()));
    connect(action, &QAction::triggered, this, [this, Run] { Guarded(Run); });
  };
  tool("&Neu", [this] { AddColumn(); });
  tool("&Löschen", [this] { DeleteColumn(); });
  tool("&Auf", [this] { MoveColumn(-1); });
  tool("A&b", [this] { MoveColumn(1); });
  layout->addWidget(ToolBar);

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  ColumnList = new QTreeWidget(Splitter);
  ColumnList->setObjectName("ColumnList");
  ColumnList->setColumnCount(3);
  ColumnList->setHeaderLabels({"", "Spalte", "Datentyp"});
  ColumnList->setColumnWidth(0, 24);
  ColumnList->setColumnWidth(1, 120);
  ColumnList->setRootIsDecorated(false);
  ColumnList->setSelectionBehavior(QAbstractItemView::SelectRows);
  ColumnList->setSelectionMode(QAbstractItemView::SingleSelection);
  ColumnList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ColumnList->header()->setStretchLastSection(true);
  PageControl = new QTabWidget(Splitter);
  PageControl->setObjectName("PageControl");
  PageControl->addTab(new QWidget, "Spalte");
  PageControl->addTab(new QWidget, "Tabelle");
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({290, 510});
  layout->addWidget(Splitter, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(8, 6, 8, 6);
  bottom->addStretch();
  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  CancelButton = new QPushButton("Abbrechen", this);
  CancelButton->setObjectName("CancelButton");
  bottom->addWidget(OKButton);
  bottom->addWidget(CancelButton);
  layout->addLayout(bottom);
  connect(OKButton, &QPushButton::clicked, this, [this] { Guarded([this] { OKClicked(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { Guarded([this] { Close(); }); });
  // Escape takes the same Close path as the cancel button, so both leave the dialog in the same
  // way.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { Guarded([this] { Close(); }); });

  StatusBar = new TStatusBar(this);
  StatusBar->AddPanel(150);
  StatusBar->SetPanelText(0, "Fortschritt");
  StatusBar->AddPanel(50);
  layout->addWidget(StatusBar);
  // Panel 1 is the second, 50 wide one; panel 0 holds the text that ApplyToTable switches while
  // restructuring.
  ProgressBar = MakePanelProgressBar(StatusBar, 1);

  connect(ColumnList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
    // The list can signal before SetTable has made the editor and the working table.
    if (FColumnEditor == nullptr || FWorkTable == nullptr) return;
    const int32_t row = Item ? ColumnList->indexOfTopLevelItem(Item) : -1;
    // The row is checked against the definitions as well as the list, since the two can differ in
    // length for a moment; a row without a definition empties the editor.
    FColumnEditor->SetFieldDef(row >= 0 && row < WorkDefs().Count() ? WorkDefs().Items(row) : nullptr);
  });
  setMinimumSize(618, 459);
  SetBounds(0, 0, 800, 520);
}

// Both editors hold pointers into the working definitions or the properties, so they go first,
// while those objects still exist.
TKdbTableDesigner::~TKdbTableDesigner() {
  // The editors free the panels they lent to the pages.
  FColumnEditor.reset();
  FTableEditor.reset();
}

// Needs the working table, so callers that may run before SetTable check FWorkTable first.
TKdbFieldDefs& TKdbTableDesigner::WorkDefs() { return FWorkTable->FieldDefsKdb(); }

// Loads a table into the dialog. It takes effect once: a null table or a second call is ignored.
// The table's own definitions are read but not edited here, as the user works on a copy until
// ApplyToTable.
void TKdbTableDesigner::SetTable(KdbDataSet::TKdbTable* Table) {
  if (FTable != nullptr || Table == nullptr) return;
  FWorkTable = std::make_unique<KdbDataSet::TKdbTable>();
  FProperties = std::make_unique<TKdbTableProperties>();
  TKdbDatabase* database = Table->GetDatabase();
  const std::string& path = Table->TableName();
  // Splits at the last separator of either kind: "daten/kunden" gives the location "daten" and the
  // file name "kunden". Without a separator the whole text is the file name. A database's location
  // or a set database name takes precedence over the folder part.
  const size_t slash = path.find_last_of("/\\");
  if (database != nullptr)
    FProperties->Location = database->Location();
  else if (!Table->DatabaseName().empty())
    FProperties->Location = Table->DatabaseName();
  else
    FProperties->Location = slash == std::string::npos ? std::string() : path.substr(0, slash);
  FProperties->FileName = slash == std::string::npos ? path : path.substr(slash + 1);
  // The structure is read afresh.  A closed table is opened once, so that
  // its level, encryption and language driver are those of its file.
  if (!Table->Active() && !path.empty() && Table->Exists()) {
    Table->Open();
    Table->Close();
  } else if (Table->FieldDefs().Count() > 0) {
    // Clearing the flag first makes Update read the definitions again instead of keeping those it
    // holds.
    Table->FieldDefs().SetUpdated(false);
    Table->FieldDefs().Update();
  }
  FProperties->SetEncryption(TKdbEncryptionMethod(Table->SecurityLevel()), Table->Key());
  // A table that reports a level of 0 or less starts in the properties at level 3.
  FProperties->SetTableLevel(Table->TableLevel() <= 0 ? 3 : Table->TableLevel());
  FProperties->LangDriver = Table->LangDriver();
  // Set after the reads above, so if opening the table throws, FTable stays null, SetTable can be
  // called again and CloseQuery asks nothing.
  FTable = Table;

  FColumnEditor = std::make_unique<TColumnPropertyEditor>();
  FColumnEditor->SetDatabase(database);
  // The editor gets a plain pointer; the working table keeps ownership and must outlive the
  // editor.
  FColumnEditor->FieldDefs = &WorkDefs();
  FColumnEditor->OnChange = [this](TColumnPropertyEditor*) { ColumnChanged(); };
  FColumnEditor->OnGetDefaultIndication = [this](TColumnPropertyEditor*, std::string& Text) {
    Text = GetFirstKeyColumn();
  };
  auto place = [](QWidget* Page, QWidget* Content) {
    auto* layout = new QVBoxLayout(Page);
    layout->setContentsMargins(4, 4, 4, 4);
    // Reparenting puts the editor's panel on the tab page, though the editor still owns it.
    Content->setParent(Page);
    layout->addWidget(Content);
  };
  place(PageControl->widget(0), FColumnEditor->Content());
  FTableEditor = std::make_unique<TTablePropertyEditor>();
  FTableEditor->SetProperties(FProperties.get());
  place(PageControl->widget(1), FTableEditor->Content());

  CopyDefs(WorkDefs(), Table->FieldDefsKdb());
  // The counter starts at the number of loaded columns, so NewColumnName begins its search near
  // the first unused number.
  FColumnCounter = WorkDefs().Count();
  FillList();
  OKButton->setEnabled(WorkDefs().Count() > 0 && !FReadOnly);
  if (WorkDefs().Count() > 0) SelectRow(WorkDefs().Count() - 1);
  PageControl->setCurrentIndex(0);
  // Cleared last, because filling the editors above may already have reported a change.
  FModified = false;
}

// For a new table, empties both the designed table's definitions and the working copy, by copying
// from a table that has none. It must follow SetTable, since without a table it just stores the
// flag.
void TKdbTableDesigner::SetNewTable(bool Value) {
  if (Value && FTable != nullptr) {
    KdbDataSet::TKdbTable empty;
    CopyDefs(FTable->FieldDefsKdb(), empty.FieldDefsKdb());
    CopyDefs(WorkDefs(), empty.FieldDefsKdb());
    ColumnList->clear();
    FColumnCounter = 0;
    FColumnEditor->SetFieldDef(nullptr);
    OKButton->setEnabled(false);
  }
  FNewTable = Value;
}

// Switches the whole dialog to viewing. The editors exist after SetTable, so an earlier call would
// not reach them. The flag is kept because the column commands enable OK again and have to respect
// it.
void TKdbTableDesigner::SetReadOnly(bool Value) {
  FReadOnly = Value;
  OKButton->setEnabled(!Value && FWorkTable != nullptr && WorkDefs().Count() > 0);
  CancelButton->setText(Value ? QString::fromUtf8("Schließen") : QString("Abbrechen"));
  if (FColumnEditor) FColumnEditor->SetReadOnly(Value);
  if (FTableEditor) FTableEditor->SetReadOnly(Value);
}

// --- The column list ---

void TKdbTableDesigner::SetRow(int32_t Index) {
  QTreeWidgetItem* item = ColumnList->topLevelItem(Index);
  // Also covers index -1, which ColumnChanged passes when no row is selected; the definition is
  // not looked up in that case.
  if (item == nullptr) return;
  TKdbFieldDef* def = WorkDefs().Items(Index);
  item->setText(0, QString::number(Index + 1));
  item->setText(1, AnsiToQString(def->Name()));
  item->setText(2, AnsiToQString(HldColumnNames::ColumnTypeName(def->DataTypeKdb())));
}

void TKdbTableDesigner::FillList() {
  // With signals on, clearing and refilling would hand definitions to the column editor while the
  // list is half built. The refill also loses the current row, so callers select one afterwards.
  const QSignalBlocker blocker(ColumnList);
  ColumnList->clear();
  for (int32_t i = 0; i < WorkDefs().Count(); ++i) {
    new QTreeWidgetItem(ColumnList);
    SetRow(i);
  }
}

int32_t TKdbTableDesigner::SelectedRow() const {
  QTreeWidgetItem* item = ColumnList->currentItem();
  return item ? ColumnList->indexOfTopLevelItem(item) : -1;
}

// Makes a row current and shows its definition. The signal is blocked and the editor set directly,
// because the list sends no signal when the row is already current, although its definition may
// have changed.
void TKdbTableDesigner::SelectRow(int32_t Index) {
  QTreeWidgetItem* item = ColumnList->topLevelItem(Index);
  if (item == nullptr) return;
  {
    const QSignalBlocker blocker(ColumnList);
    ColumnList->setCurrentItem(item);
  }
  FColumnEditor->SetFieldDef(WorkDefs().Items(Index));
  ScrollIntoView();
}

void TKdbTableDesigner::ScrollIntoView() {
  if (QTreeWidgetItem* item = ColumnList->currentItem()) ColumnList->scrollToItem(item);
}

void TKdbTableDesigner::AddColumn() {
  if (FWorkTable == nullptr) return;
  // Leaving the page stores an edit still pending in its field.
  PageControl->setCurrentIndex((PageControl->currentIndex() + 1) % 2);
  // Two steps modulo 2 return to the page that was showing, for example 0 to 1 and back to 0.
  PageControl->setCurrentIndex((PageControl->currentIndex() + 1) % 2);
  FColumnEditor->StoreFocused();
  // The new column goes below the selected one. With nothing selected, SelectedRow is -1 and the
  // position becomes 0, the top of the list.
  const int32_t position = SelectedRow() + 1;
  const std::string name = NewColumnName();
  ++FColumnCounter;
  TKdbFieldDef* def = WorkDefs().AddFieldDef(name, dtString, 30, false);
  // AddFieldDef appends at the end, so the definition is then moved to its place.
  def->SetIndex(position);
  FillList();
  SelectRow(position);
  OKButton->setEnabled(!FReadOnly);
  FModified = true;
}

// Returns a name that no working column has, raising the counter while names are taken. With the
// counter at 3 and "Spalte3" in use, it tries "Spalte4" next. AddColumn raises the counter once
// more after use.
std::string TKdbTableDesigner::NewColumnName() {
  if (FColumnCounter == 0) FColumnCounter = 1;
  std::string name = "Spalte" + std::to_string(FColumnCounter);
  while (WorkDefs().Find(name) != nullptr) name = "Spalte" + std::to_string(++FColumnCounter);
  return name;
}

void TKdbTableDesigner::DeleteColumn() {
  const int32_t row = SelectedRow();
  if (row < 0 || FWorkTable == nullptr) return;
  // The editor must let go of the definition before it is deleted, or it would keep a pointer to
  // freed memory.
  FColumnEditor->SetFieldDef(nullptr);
  delete WorkDefs().Items(row);
  FillList();
  OKButton->setEnabled(WorkDefs().Count() > 0 && !FReadOnly);
  if (WorkDefs().Count() > 0) {
    // The row below moves up and gets selected; after deleting the last row, the new last one is.
    // Deleting row 4 of 5 (index 4) leaves 4 columns and selects index 3.
    SelectRow(std::min(row, WorkDefs().Count() - 1));
  } else {
    FColumnEditor->SetFieldDef(nullptr);
    FColumnCounter = 0;
  }
  FModified = true;
}

// Delta is -1 for up and 1 for down. A move past either end is ignored: with 3 columns, row 2 and
// Delta 1 give target 3, which equals the count.
void TKdbTableDesigner::MoveColumn(int32_t Delta) {
  const int32_t row = SelectedRow();
  const int32_t target = row + Delta;
  if (row < 0 || target < 0 || target >= WorkDefs().Count()) return;
  WorkDefs().Items(row)->SetIndex(target);
  FillList();
  SelectRow(target);
  FModified = true;
}

// Called by the column editor after an edit. It refreshes the current row, relying on the editor
// showing that row's definition.
void TKdbTableDesigner::ColumnChanged() {
  SetRow(SelectedRow());
  FModified = true;
}

// Supplies the default display information for an AutoNummer column: the first column that is not
// a relation, memo or blob. The result is empty when there is none.
std::string TKdbTableDesigner::GetFirstKeyColumn() {
  for (int32_t i = 0; i < WorkDefs().Count(); ++i) {
    TKdbFieldDef* def = WorkDefs().Items(i);
    const TKdbDataType type = def->DataTypeKdb();
    if (type != dtRelation && type != dtMemo && type != dtBlob) return def->Name();
  }
  return {};
}

std::string TKdbTableDesigner::NewAutoNumberName() {
  const std::string base = "Laufende_Nummer";
  std::string name = base;
  for (int32_t counter = 1; WorkDefs().Find(name) != nullptr; ++counter) name = base + std::to_string(counter);
  return name;
}

void TKdbTableDesigner::AddAutoNumberColumn() {
  FColumnEditor->SetFieldDef(nullptr);
  // Determined before the new column is added, so that the column cannot be picked as its own
  // display information.
  const std::string display = GetFirstKeyColumn();
  TKdbFieldDef* def = WorkDefs().AddFieldDef(NewAutoNumberName(), dtAutoInc, 0, false);
  def->SetTypeText(display);
  new QTreeWidgetItem(ColumnList);
  SetRow(WorkDefs().Count() - 1);
  SelectRow(WorkDefs().Count() - 1);
  FModified = true;
}

// --- Applying ---

bool TKdbTableDesigner::CheckNames() {
  for (int32_t i = 0; i < WorkDefs().Count(); ++i) {
    const std::string name = WorkDefs().Items(i)->Name();
    const char* refusal = nullptr;
    switch (CheckColumnName(name)) {
      case 1: refusal = "Der Spaltenname \"%s\" muss 1 bis 39 Zeichen lang sein."; break;
      case 2: refusal = "Der Spaltenname \"%s\" enthält ein unzulässiges Zeichen."; break;
      default:
        // Comparing with earlier columns is enough to find each duplicate, and it blames the later
        // one. With "Name", "Ort", "NAME", the check at i = 2 matches j = 0, because SameText
        // ignores case, and row 2 is selected.
        for (int32_t j = 0; j < i && refusal == nullptr; ++j)
          if (SameText(WorkDefs().Items(j)->Name(), name)) refusal = "Die Spalte %s gibt es schon.";
    }
    if (refusal == nullptr) continue;
    SelectRow(i);
    PageControl->setCurrentIndex(0);
    MessageBox(AnsiToWide(ColumnText(refusal, name)), u"Information", MB_OK | MB_ICONINFORMATION);
    return false;
  }
  return true;
}

// Checks the design, asks for confirmation and applies it. False keeps the dialog open, and the
// refused column is selected where one is to blame. The checks run before the real table is
// touched.
bool TKdbTableDesigner::ApplyChanges() {
  if (FWorkTable == nullptr || WorkDefs().Count() == 0) return true;
  if (FProperties->Code() != 0 && FProperties->Password().empty()) {
    Inform("Es ist nicht möglich eine Tabelle nur mit einem Schlüssel zu schützen. Ein Passwort muss zusätzlich "
           "angegeben werden.");
    return false;
  }
  bool hasAutoInc = false;
  for (int32_t i = 0; i < WorkDefs().Count(); ++i) {
    TKdbFieldDef* def = WorkDefs().Items(i);
    hasAutoInc = hasAutoInc || def->DataTypeKdb() == dtAutoInc;
    if (IsLinkType(def->DataTypeKdb()) && def->TypeText().empty()) {
      SelectRow(i);
      Inform("Der Name der verknüpften Tabelle muss angegeben werden.");
      return false;
    }
  }
  if (!CheckNames()) return false;
  // Done before the comparison, so the difference list shows the display information as it will be
  // written.
  if (!FNewTable) CarryRenames();
  if (FNewTable && !hasAutoInc &&
      Box("Eine Tabelle ohne Feld vom Typ AutoNummer kann nicht mit Link- oder Relationsfeldern mit anderen "
          "Tabellen verknüpft werden. Soll eine Spalte vom Typ AutoNummer hinzugefügt werden?",
          u"Bestätigen", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    AddAutoNumberColumn();
    // Applying stops here so that the user can look at the added column first. On the next OK
    // hasAutoInc is true and the question is not asked again.
    return false;
  }
  {
    // For a new table this stays empty, so the dialog lists every working column as new.
    KdbDataSet::TKdbTable old;
    if (!FNewTable) CopyDefs(old.FieldDefsKdb(), FTable->FieldDefsKdb());
    if (!ConfirmChanges(old.FieldDefsKdb())) return false;
  }
  // RestructureProgress processes events in the middle of the work. Disabling the window keeps the
  // user from editing, closing or applying again meanwhile, and each way out below enables it
  // again.
  setEnabled(false);
  OKButton->setEnabled(false);
  CancelButton->setEnabled(false);
  bool applied = false;
  try {
    applied = ApplyToTable();
  } catch (...) {
    setEnabled(true);
    OKButton->setEnabled(true);
    CancelButton->setEnabled(true);
    throw;
  }
  setEnabled(true);
  OKButton->setEnabled(true);
  CancelButton->setEnabled(true);
  return applied;
}

// Follows column renames into the display information of AutoNummer columns, which refers to
// columns by name. If "Name" becomes "Vorname", the text "Name;Ort" becomes "Vorname;Ort".
// EngineFieldNo is the column's 1-based position in the old table; a new column has 0 and is
// skipped.
void TKdbTableDesigner::CarryRenames() {
  TKdbFieldDefs& old = FTable->FieldDefsKdb();
  for (int32_t i = 0; i < WorkDefs().Count(); ++i) {
    TKdbFieldDef* renamed = WorkDefs().Items(i);
    const int32_t no = renamed->EngineFieldNo();
    if (no < 1 || no > old.Count() || old.Items(no - 1)->Name() == renamed->Name()) continue;
    const std::u16string from = AnsiToWide(old.Items(no - 1)->Name());
    const std::u16string to = AnsiToWide(renamed->Name());
    for (int32_t j = 0; j < WorkDefs().Count(); ++j) {
      TKdbFieldDef* autoInc = WorkDefs().Items(j);
      if (autoInc->DataTypeKdb() != dtAutoInc) continue;
      autoInc->SetTypeText(WideToAnsi(ReplaceIdentifier(AnsiToWide(autoInc->TypeText()), from, to, riIgnoreCase)));
    }
  }
}

// Steps 6 to 10 of applying: the table's settings and definitions are
// replaced by the working ones and the table is made; on any failure the
// table gets its previous definitions and settings back.
bool TKdbTableDesigner::ApplyToTable() {
  KdbDataSet::TKdbTable& table = *FTable;
  // The backup and the old settings must be taken before the first change below, since restore
  // relies on them.
  KdbDataSet::TKdbTable backup;
  CopyDefs(backup.FieldDefsKdb(), table.FieldDefsKdb());
  const int32_t oldLevel = table.TableLevel();
  const uint8_t oldMethod = table.SecurityLevel();
  const std::u16string oldKey = table.Key();
  const std::string oldDriver = table.LangDriver();
  bool wasOpen = false;
  auto restore = [&] {
    if (FNewTable) {
      KdbDataSet::TKdbTable empty;
      CopyDefs(table.FieldDefsKdb(), empty.FieldDefsKdb());
    } else {
      CopyDefs(table.FieldDefsKdb(), backup.FieldDefsKdb());
    }
    // A level outside 1 to 5, such as that of a table without one, is not handed back to
    // SetTableLevel.
    if (oldLevel >= 1 && oldLevel <= 5) table.SetTableLevel(oldLevel);
    table.SetSecurityLevel(oldMethod);
    table.SetKey(oldKey);
    table.SetLangDriver(oldDriver);
  };
  try {
    if (FNewTable) {
      KdbDataSet::TKdbTable empty;
      CopyDefs(table.FieldDefsKdb(), empty.FieldDefsKdb());
    } else {
      // Noted before Open, so that a table that was closed is closed again on success and on a
      // reported error.
      wasOpen = table.Active();
      table.Open();
    }
    table.SetTableLevel(FProperties->TableLevel());
    table.SetSecurityLevel(FProperties->SecurityLevel());
    table.SetKey(FProperties->Key());
    table.SetLangDriver(FProperties->LangDriver);
    CopyDefs(table.FieldDefsKdb(), WorkDefs());
    // The prefix goes into the table's copy; the working definitions keep the plain names the user
    // sees if applying fails.
    PrefixIndications(table.FieldDefsKdb());
    if (FNewTable) {
      table.CreateTable();
    } else {
      // The handler captures this dialog, while the table belongs to the caller and outlives it.
      // The previous handler is therefore put back on success and on failure.
      KdbDataSet::TKdbProgressEvent oldProgress = table.OnProgress;
      table.OnProgress = [this](TObject*, uint8_t Percent, bool&) { RestructureProgress(Percent); };
      StatusBar->SetPanelText(0, "Restrukturieren");
      ProgressBar->setValue(0);
      try {
        table.AlterTable();
      } catch (...) {
        table.OnProgress = oldProgress;
        StatusBar->SetPanelText(0, "Fortschritt");
        throw;
      }
      table.OnProgress = oldProgress;
      StatusBar->SetPanelText(0, "Fortschritt");
      if (!wasOpen) table.Close();
    }
    FModified = false;
    return true;
  } catch (const EKestrelDBError& e) {
    restore();
    if (!FNewTable && !wasOpen) Guarded([&] { table.Close(); });
    // This one code gets guidance and a selected column in place of the engine's message, because
    // the remedy lies in the AutoNummer column's display information.
    if (e.ErrorCode != -18) {
      ShowErrorBox(e.Message());
      return false;
    }
    Inform("Die Eigenschaft \"Anzeigeinformation\" der Spalte vom Typ AutoNummer beinhaltet einen ungültigen "
           "Wert.Bitte selektieren Sie die Spalte und ersetzen Sie den Wert mit einer gültigen Indexdefinition "
           "oder wählen Sie in der Liste eine Tabellen-Spalte, die dem wichtigstem Sortierkriterium entspricht.");
    // Searching from the end selects the last AutoNummer column.
    for (int32_t i = WorkDefs().Count() - 1; i >= 0; --i)
      if (WorkDefs().Items(i)->DataTypeKdb() == dtAutoInc) {
        SelectRow(i);
        break;
      }
    PageControl->setCurrentIndex(0);
    return false;
  } catch (const Exception& e) {
    // Any other failure (a definition the component refuses) leaves the
    // table as it was, too.
    restore();
    if (!FNewTable && !wasOpen) Guarded([&] { table.Close(); });
    ShowErrorBox(e.Message());
    return false;
  } catch (...) {
    restore();
    throw;
  }
}

// Puts "$" before each entry of an AutoNummer column's display information, leaving empty entries
// and those that already have it. "Name;$Ort" becomes "$Name;$Ort". Other column types are
// skipped.
void TKdbTableDesigner::PrefixIndications(TKdbFieldDefs& Defs) {
  for (int32_t i = 0; i < Defs.Count(); ++i) {
    TKdbFieldDef* def = Defs.Items(i);
    if (def->DataTypeKdb() != dtAutoInc) continue;
    const std::string& text = def->TypeText();
    std::string joined;
    std::string item;
    bool first = true;
    for (int32_t pos = 1; NextToken(text, ';', '"', item, pos);) {
      if (!first) joined += ';';
      first = false;
      joined += item.empty() || item[0] == '$' ? item : "$" + item;
    }
    def->SetTypeText(joined);
  }
}

// Lists the differences between two versions of one column, each with a code and a text pattern
// for the name. The order matters, since CompareColumnDefs reports the first entry: a column both
// renamed and widened from 30 to 50 yields -6, then 1. A changed data type suppresses the size and
// type text comparisons, which would mean little across types.
std::vector<TKdbTableDesigner::TColumnChange> TKdbTableDesigner::ColumnDefChanges(TKdbFieldDef& Old,
                                                                                  TKdbFieldDef& Work) {
  std::vector<TColumnChange> changes;
  const auto add = [&](int32_t Code, const char* Text) { changes.push_back({Code, Utf8ToAnsi(Text)}); };
  const TKdbDataType type = Old.DataTypeKdb();
  if (Old.Name() != Work.Name()) add(-6, "%s umbenannt.");
  if (type != Work.DataTypeKdb()) {
    add(-2, "%s Datentyp geändert.");
  } else {
    if (Work.Size() < Old.Size()) add(-1, "%s verkleinert.");
    if (Work.Size() > Old.Size()) add(1, "%s vergrößert.");
    // The case of a selection value is what its records show.
    if (type == dtEnum ? Old.TypeText() != Work.TypeText() : !SameText(Old.TypeText(), Work.TypeText())) {
      if (type == dtEnum) add(-5, "%s Auswahloptionen geändert.");
      if (type == dtAutoInc) add(-7, "%s Anzeigeinformation der AutoNummer-Spalte geändert.");
      if (IsLinkType(type)) add(-4, "%s Verknüpfung geändert.");
    }
  }
  if (Old.Required() != Work.Required()) {
    if (type == dtAutoInc)
      add(-8, "%s Eindeutigkeit-Eigenschaft der AutoNummer-Spalte geändert.");
    else
      add(-3, "%s Eigenschaft Null-Unterscheidung geändert.");
  }
  if (!SameText(Old.CalcExpression(), Work.CalcExpression())) add(-9, "%s Berechnungsformel geändert.");
  return changes;
}

// Reduces the list to its first change; 0 and an empty message mean that the columns are equal.
int32_t TKdbTableDesigner::CompareColumnDefs(TKdbFieldDef& Old, TKdbFieldDef& Work, std::string& Message) {
  const std::vector<TColumnChange> changes = ColumnDefChanges(Old, Work);
  Message = changes.empty() ? std::string() : changes.front().Message;
  return changes.empty() ? 0 : changes.front().Code;
}

// Returns the selection values of the old list that the new one lacks. Old "rot,blau,gelb" against
// new "rot,gelb" gives "blau". If either column is not a selection type, the result is empty.
std::vector<std::string> TKdbTableDesigner::LostEnumValues(TKdbFieldDef& Old, TKdbFieldDef& Work) {
  std::vector<std::string> lost;
  if (Old.DataTypeKdb() != dtEnum || Work.DataTypeKdb() != dtEnum) return lost;
  std::vector<std::string> values;
  std::string item;
  for (int32_t pos = 1; NextToken(Work.TypeText(), ',', '"', item, pos);) values.push_back(item);
  for (int32_t pos = 1; NextToken(Old.TypeText(), ',', '"', item, pos);)
    if (EnumValueByText(values, item) == 0) lost.push_back(item);
  return lost;
}

// A table component of its own over the designed table, to read it: the
// designed one keeps its state.
void TKdbTableDesigner::SetUpReader(KdbDataSet::TKdbTable& Reader) {
  Reader.SetDatabaseName(FTable->DatabaseName());
  Reader.SetTableName(FTable->TableName());
  Reader.SetKey(FTable->Key());
  Reader.SetReadOnly(true);
}

// Counts how many records hold each value of a column by reading the whole table. Values that do
// not occur have no entry. A failure halfway also discards the counts gathered so far, so no
// partial numbers are shown.
std::map<std::string, int32_t> TKdbTableDesigner::CountValues(const std::string& Column) {
  std::map<std::string, int32_t> counts;
  KdbDataSet::TKdbTable reader;
  SetUpReader(reader);
  try {
    reader.Open();
    for (reader.First(); !reader.Eof(); reader.Next()) ++counts[reader.FieldByName(Column)->AsString()];
    reader.Close();
  } catch (const Exception&) {
    // A table that cannot be read names no counts.
    counts.clear();
  }
  return counts;
}

// Names the user indexes that mention a column, in their expression or, if that is empty, in their
// field list.
std::vector<std::string> TKdbTableDesigner::IndexesOver(const std::string& Column) {
  std::vector<std::string> names;
  KdbDataSet::TKdbTable reader;
  SetUpReader(reader);
  try {
    reader.ReadIndexDefs();
  } catch (const Exception&) {
    // A table whose indexes cannot be read names none.
    return names;
  }
  const std::u16string column = AnsiToWide(Column);
  for (int32_t i = 0; i < reader.IndexDefs().Count(); ++i) {
    const TIndexDef& def = *reader.IndexDefs()[i];
    // System indexes are the table's own business.
    if (IndexKindOf(def.Name(), int16_t(FTable->TableLevel())) != KdbUserIndexKind) continue;
    const std::u16string text = AnsiToWide(def.Expression().empty() ? def.Fields() : def.Expression());
    // Used as a search: replacing the column with nothing changes the text exactly when the column
    // occurs in it. The replaced text is thrown away.
    if (ReplaceIdentifier(text, column, u"", riIgnoreCase) != text) names.push_back(def.Name());
  }
  return names;
}

// Fills the dialog with one row per difference. Old and working columns are paired by
// EngineFieldNo, not by name, so a renamed column is reported as renamed and not as one deleted
// and one added.
void TKdbTableDesigner::FillChanges(TKdbFieldDefs& Old, TTableStructureDifferenceDlg& Dialog) {
  Dialog.Clear();
  for (int32_t i = 0; i < Old.Count(); ++i) {
    TKdbFieldDef* old = Old.Items(i);
    TKdbFieldDef* work = nullptr;
    for (int32_t j = 0; j < WorkDefs().Count() && work == nullptr; ++j)
      if (WorkDefs().Items(j)->EngineFieldNo() == i + 1) work = WorkDefs().Items(j);
    const std::string caption = std::to_string(i + 1);
    if (work == nullptr) {
      Dialog.AddRow(caption, ColumnText("%s gelöscht.", old->Name()));
      // The indexes over it go with it.
      if (!FNewTable)
        for (const std::string& index : IndexesOver(old->Name()))
          Dialog.AddRow(caption, ColumnText("Index %s gelöscht.", index));
      continue;
    }
    for (const TColumnChange& change : ColumnDefChanges(*old, *work))
      Dialog.AddRow(caption, Format(change.Message, {old->Name()}));
    // A selection value the new list lacks leaves its records empty.
    const std::vector<std::string> lost = LostEnumValues(*old, *work);
    // Counting reads every record, so it is done just for columns that lose a selection value.
    const std::map<std::string, int32_t> counts = lost.empty() ? std::map<std::string, int32_t>() : CountValues(old->Name());
    for (const std::string& value : lost) {
      const auto found = counts.find(value);
      // A value without an entry counts as 0 records, which is also what appears if the table
      // could not be read.
      const int32_t records = found == counts.end() ? 0 : found->second;
      Dialog.AddRow(caption, Format(Utf8ToAnsi(records == 1 ? "%s Auswahlwert \"%s\" entfällt, betrifft %d Datensatz."
                                                             : "%s Auswahlwert \"%s\" entfällt, betrifft %d Datensätze."),
                                    {old->Name(), value, records}));
    }
  }
  for (int32_t j = 0; j < WorkDefs().Count(); ++j)
    if (WorkDefs().Items(j)->EngineFieldNo() == 0) Dialog.AddRow("", ColumnText("%s neu.", WorkDefs().Items(j)->Name()));
  if (FTable->TableLevel() != FProperties->TableLevel()) Dialog.AddRow("", Utf8ToAnsi("Version der Tabelle geändert."));
  if (FProperties->SecurityLevel() != TKdbEncryptionMethod(FTable->SecurityLevel()) ||
      !SameTextW(FProperties->Key(), FTable->Key()))
    Dialog.AddRow("", Utf8ToAnsi("Passwort oder Schlüssel geändert."));
  // An empty list would look like an error. Confirming it still runs ApplyToTable, which rebuilds
  // the table as the second row says.
  if (Dialog.RowCount() == 0) {
    Dialog.AddRow("", Utf8ToAnsi("Keine Änderungen"));
    Dialog.AddRow("", Utf8ToAnsi("Die Tabelle wird ohne Änderung reorganisiert."));
  }
}

bool TKdbTableDesigner::ConfirmChanges(TKdbFieldDefs& Old) {
  TTableStructureDifferenceDlg dialog;
  FillChanges(Old, dialog);
  return dialog.ShowModal() == mrOk;
}

void TKdbTableDesigner::RestructureProgress(int32_t Percent) {
  // The engine reports often; the window is served once per percent.
  if (Percent == ProgressBar->value()) return;
  // Lets the window repaint although the engine is still busy inside AlterTable; this depends on
  // ApplyChanges having disabled the window.
  QCoreApplication::processEvents();
  ProgressBar->setValue(Percent);
}

// --- Closing ---

void TKdbTableDesigner::OKClicked() {
  // Enter can trigger the default button while the cursor is still in a field. Moving the focus
  // and calling StoreFocused get that last edit into the definitions and properties before they
  // are checked.
  OKButton->setFocus();
  if (FColumnEditor) FColumnEditor->StoreFocused();
  if (FTableEditor) FTableEditor->StoreFocused();
  if (ApplyChanges()) SetModalResult(mrOk);
}

// Asks before changes are thrown away. After a successful OK, or when no table was loaded, it
// closes without asking.
bool TKdbTableDesigner::CloseQuery() {
  if (ModalResult() == mrOk || FTable == nullptr) return TForm::CloseQuery();
  // Column edits set FModified themselves, but the settings page has no change handler here, so
  // its values are compared with the table on closing.
  if (FProperties->TableLevel() != FTable->TableLevel() ||
      FProperties->SecurityLevel() != TKdbEncryptionMethod(FTable->SecurityLevel()) ||
      FProperties->Key() != FTable->Key() || FProperties->LangDriver != FTable->LangDriver())
    FModified = true;
  if (FModified && Box("Wollen Sie alle eingetragenen Änderungen verwerfen?", u"Warnung",
                       MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;
  return TForm::CloseQuery();
}

// Shows the designer for a table and returns true if it was applied, handing back the password
// then; otherwise Password is left alone. The three setters must run in this order, because
// SetNewTable and SetReadOnly act on what SetTable has created.
bool ExecuteTableDesigner(KdbDataSet::TKdbTable& Table, bool ViewOnly, std::string& Password) {
  TKdbTableDesigner designer;
  // An open table counts as existing without its file being looked for.
  const bool newTable = !Table.Active() && !Table.Exists();
  designer.SetTable(&Table);
  designer.SetNewTable(newTable);
  designer.SetReadOnly(ViewOnly);
  if (designer.ShowModal() != mrOk) return false;
  Password = designer.Properties().Password();
  return true;
}
