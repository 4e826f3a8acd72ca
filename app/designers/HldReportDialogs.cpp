/*
 * Holds the dialogs the report designer opens: editor settings, report options, expression and
 * rich text. Each Execute function builds its dialog on the stack, presets it from the caller's
 * values, runs it through ReportDialogRunner and writes the values back only after OK, so Cancel
 * leaves them as they were. Strings are ANSI outside and are converted where they meet the Qt
 * widgets. The rest writes the designer's starting values to the registry and puts an object of
 * this program in place as the designer's dialog service for as long as it lives.
 */
#include "app/designers/HldReportDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTextCursor>
#include <QRadioButton>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/forms/HldMemo.h"
#include "platform/classlib/CodePages.h"
#include "app/forms/HldDataRoutines.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Registry.h"
#include "platform/ui/UiStrings.h"

// The next constant repeats this path and adds to it, so a change here has to be made there as
// well.
const char* const ReportDesignerRegistryKey = "Software\\Corvane\\KestrelDB Studio 4\\ReportDesigner";
const char* const ReportDesignerSettingsKey =
    "Software\\Corvane\\KestrelDB Studio 4\\ReportDesigner\\Form\\TcvReportDesigner";

// Writes the same fixed values on every call, replacing whatever stood under these names. A
// failure part way returns false and leaves the values written so far. Exceptions other than
// ERegistryException go through to the caller.
bool RegisterReportDesignerSettings() {
  try {
    TRegistry registry;
    registry.OpenKey(std::string("\\") + ReportDesignerSettingsKey, true);
    registry.WriteInteger("GrayButtons", 0);
    registry.WriteInteger("EditAfterInsert", 0);
    registry.WriteInteger("PagePosition", 3);
    registry.WriteInteger("BandTitles", 1);
    registry.WriteInteger("LocalizedPropNames", 0);
    registry.WriteInteger("DisableUndo", 0);
    registry.CloseKey();
    return true;
  } catch (const ERegistryException&) {
    // A registry that cannot be written must not stop the program: the
    // designer takes its defaults.
    return false;
  }
}

// Returns a reference, so a caller can assign another runner, for instance one that fills the
// dialog in without showing it. The replacement holds for all Execute functions here until it is
// assigned again.
THldReportDialogRunner& ReportDialogRunner() {
  static THldReportDialogRunner runner = [](QDialog& Dialog) { return Dialog.exec() == QDialog::Accepted; };
  return runner;
}

namespace {

// OK and Abbrechen below a dialog's contents.
void AddButtons(QDialog& Dialog, QVBoxLayout& Layout, QPushButton*& OK, QPushButton*& Cancel) {
  // The button box places its buttons by role, in the platform's usual order, so the order of the
  // addButton calls does not fix it.
  auto* buttons = new QDialogButtonBox(&Dialog);
  OK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  Cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  OK->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  Layout.addWidget(buttons);
}

// Group must have its layout already, because layout() is used unchecked. Radio buttons with the
// same parent exclude each other, so each group box forms one choice.
QRadioButton* AddRadio(QGroupBox& Group, const char* Caption) {
  auto* button = new QRadioButton(QString::fromUtf8(Caption), &Group);
  Group.layout()->addWidget(button);
  return button;
}

}  // namespace

// --- Editor settings ---

THldReportEditorSettingsDialog::THldReportEditorSettingsDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Berichteditor-Einstellungen"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGroupBox(this);
  // The layout installs itself on the group box, which owns it. It has to come before AddRadio,
  // which adds to it.
  new QVBoxLayout(grid);
  Grid4Btn = AddRadio(*grid, "4 Pixel");
  Grid8Btn = AddRadio(*grid, "8 Pixel");
  Grid18Btn = AddRadio(*grid, "18 Pixel (5mm)");
  ShowGridCheckBox = new QCheckBox(QStringLiteral("Raster anzeigen"), grid);
  SnapToGridCheckBox = new QCheckBox(QStringLiteral("An Rasterpunkten einrasten"), grid);
  grid->layout()->addWidget(ShowGridCheckBox);
  grid->layout()->addWidget(SnapToGridCheckBox);
  auto* units = new QGroupBox(this);
  new QVBoxLayout(units);
  PixelsBtn = AddRadio(*units, "Pixel");
  MillimetresBtn = AddRadio(*units, "Millimeter");
  InchesBtn = AddRadio(*units, "Inches");
  layout->addWidget(grid);
  layout->addWidget(units);
  AddButtons(*this, *layout, OKBtn, CancelBtn);
  // Checks one button in each group from the start, so GetSettings has a defined result even if no
  // one calls SetSettings.
  SetSettings(TRpDesignerSettings());
}

// Values without a button of their own fall back: a grid of 10 checks 8 Pixel, an unknown unit
// checks Pixel. After OK the fallback is what GetSettings returns, so 10 comes back as 8.
void THldReportEditorSettingsDialog::SetSettings(const TRpDesignerSettings& Settings) {
  (Settings.GridSize == 4 ? Grid4Btn : Settings.GridSize == 18 ? Grid18Btn : Grid8Btn)->setChecked(true);
  ShowGridCheckBox->setChecked(Settings.ShowGrid);
  SnapToGridCheckBox->setChecked(Settings.SnapToGrid);
  (Settings.Units == rpUnitMillimetres ? MillimetresBtn : Settings.Units == rpUnitInches ? InchesBtn : PixelsBtn)
      ->setChecked(true);
}

// Assigns just the four values the dialog shows. Anything else in Settings stays, which is why the
// caller passes its own settings in.
void THldReportEditorSettingsDialog::GetSettings(TRpDesignerSettings& Settings) const {
  Settings.GridSize = Grid4Btn->isChecked() ? 4 : Grid18Btn->isChecked() ? 18 : 8;
  Settings.ShowGrid = ShowGridCheckBox->isChecked();
  Settings.SnapToGrid = SnapToGridCheckBox->isChecked();
  Settings.Units = MillimetresBtn->isChecked() ? rpUnitMillimetres
                   : InchesBtn->isChecked()    ? rpUnitInches
                                               : rpUnitPixels;
}

bool ExecuteReportEditorSettings(TRpDesignerSettings& Settings) {
  THldReportEditorSettingsDialog dialog;
  dialog.SetSettings(Settings);
  if (!ReportDialogRunner()(dialog)) return false;
  dialog.GetSettings(Settings);
  return true;
}

// --- Report options ---

std::vector<THldReportOptionItem> ReportOptionItems(KdbDataSet::TKdbTable* PrimaryTable) {
  // These two entries are offered even without a table. The empty caption is the value for keeping
  // the existing order. \xE4 is the ANSI byte for the umlaut, as SetItems converts with
  // AnsiToQString.
  std::vector<THldReportOptionItem> items = {{"", "Vorhandene Sortierung verwenden"},
                                             {"Markierung", "Nur markierte Datens\xE4" "tze"}};
  if (PrimaryTable == nullptr) return items;
  // GetIndexDescriptions reads the index definitions again: their names
  // stand in the same order as its lines.
  const std::unique_ptr<TStringList> notes = GetIndexDescriptions(*PrimaryTable);
  TIndexDefs& defs = PrimaryTable->IndexDefs();
  // Pairs names and descriptions by position and stops at the shorter list: three definitions with
  // two lines give two index entries, four items in all.
  for (int32_t i = 0; i < defs.Count() && i < notes->Count(); ++i) items.push_back({defs.Items(i)->Name(), notes->Get(i)});
  return items;
}

THldReportOptionsDialog::THldReportOptionsDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Bericht-Eigenschaften"));
  auto* layout = new QVBoxLayout(this);
  SelectionLabel = new QLabel(QStringLiteral("Selektion"), this);
  SelectionMemo = new QPlainTextEdit(this);
  // Tab moves on to the list instead of entering a tab character in the selection.
  SelectionMemo->setTabChangesFocus(true);
  SelectionMemo->setMinimumHeight(70);
  SelectionLabel->setBuddy(SelectionMemo);
  SortOrderLabel = new QLabel(QStringLiteral("Sortierung"), this);
  SortOrderList = new QTreeWidget(this);
  SortOrderList->setColumnCount(2);
  SortOrderList->setHeaderHidden(true);
  SortOrderList->setRootIsDecorated(false);
  SortOrderList->setSelectionMode(QAbstractItemView::SingleSelection);
  SortOrderList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  SortOrderLabel->setBuddy(SortOrderList);
  layout->addWidget(SelectionLabel);
  layout->addWidget(SelectionMemo, 1);
  layout->addWidget(SortOrderLabel);
  layout->addWidget(SortOrderList, 2);
  AddButtons(*this, *layout, OKBtn, CancelBtn);
  resize(420, 360);
}

void THldReportOptionsDialog::SetItems(const std::vector<THldReportOptionItem>& Items) {
  // clear() deletes the old rows, and the new ones belong to the tree through their parent. Any
  // selection is lost, so SetSortOrder has to follow SetItems.
  SortOrderList->clear();
  for (const THldReportOptionItem& item : Items)
    new QTreeWidgetItem(SortOrderList, {AnsiToQString(item.Caption), AnsiToQString(item.Note)});
}

// Selects the first row whose caption equals Value, ignoring case: "markierung" finds Markierung,
// and SortOrder then returns the list's spelling. An empty Value finds the row with the empty
// caption. A name not in the list leaves nothing selected, and SortOrder returns an empty string.
void THldReportOptionsDialog::SetSortOrder(const std::string& Value) {
  SortOrderList->clearSelection();
  SortOrderList->setCurrentItem(nullptr);
  for (int i = 0; i < SortOrderList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = SortOrderList->topLevelItem(i);
    if (SameText(QStringToAnsi(item->text(0)), Value)) {
      SortOrderList->setCurrentItem(item);
      item->setSelected(true);
      return;
    }
  }
}

// Reads the selection, not the current item, because a tree can have a current item that is not
// selected. Single selection means there is at most one.
std::string THldReportOptionsDialog::SortOrder() const {
  const QList<QTreeWidgetItem*> selected = SortOrderList->selectedItems();
  return selected.isEmpty() ? std::string() : QStringToAnsi(selected.first()->text(0));
}

void THldReportOptionsDialog::SetSelection(const std::string& Value) {
  SelectionMemo->setPlainText(AnsiToQString(Value));
}

std::string THldReportOptionsDialog::Selection() const { return QStringToAnsi(SelectionMemo->toPlainText()); }

bool ExecuteReportOptions(std::string& Selection, std::string& SortOrder, KdbDataSet::TKdbTable* PrimaryTable) {
  THldReportOptionsDialog dialog;
  // The items come first, since SetSortOrder searches the rows that are there.
  dialog.SetItems(ReportOptionItems(PrimaryTable));
  dialog.SetSelection(Selection);
  dialog.SetSortOrder(SortOrder);
  if (!ReportDialogRunner()(dialog)) return false;
  Selection = dialog.Selection();
  SortOrder = dialog.SortOrder();
  return true;
}

// --- Expression ---

THldReportExpressionDialog::THldReportExpressionDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Ausdruck"));
  auto* layout = new QVBoxLayout(this);
  TextLabel = new QLabel(QString::fromUtf8("Hier können Text und/oder Ausgabeformate eingeben werden."), this);
  FormatLabel = new QLabel(QString::fromUtf8("Ausgabeformate müssen in eckigen Klammern geschrieben werden."), this);
  Memo = new QPlainTextEdit(this);
  Memo->setMinimumSize(360, 120);
  layout->addWidget(TextLabel);
  layout->addWidget(FormatLabel);
  layout->addWidget(Memo, 1);
  // This row is laid out by hand, so its order is fixed: Assistent on the left, then the stretch,
  // Abbrechen and OK.
  auto* buttons = new QHBoxLayout;
  AssistantBtn = new QPushButton(QStringLiteral("Assistent"), this);
  buttons->addWidget(AssistantBtn);
  buttons->addStretch(1);
  CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(OKBtn);
  layout->addLayout(buttons);
  QObject::connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(AssistantBtn, &QPushButton::clicked, this, [this] { RunAssistant(); });
}

// Qt takes CR LF as one line break and hands it back as LF, which Text turns into CR LF again. So
// "a", CR LF, "b" comes back unchanged, with no doubled CR.
void THldReportExpressionDialog::SetText(const std::string& Value) { Memo->setPlainText(AnsiToQString(Value)); }

std::string THldReportExpressionDialog::Text() const {
  // The report keeps its lines with CR LF.
  return QStringToAnsi(Memo->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// Works on the selected part of the text; with no selection the assistant starts empty and its
// result goes in at the cursor. Table and Module are passed on as they are, so they have to be set
// before the dialog runs.
void THldReportExpressionDialog::RunAssistant() {
  QTextCursor cursor = Memo->textCursor();
  std::string formula = QStringToAnsi(cursor.selectedText());
  // The assistant gets the formula without brackets: "[Kunde.Name]" has 12 characters, and
  // substr(1, 10) leaves "Kunde.Name". The size test comes first because front() and back() must
  // not be called on an empty string.
  if (formula.size() >= 2 && formula.front() == '[' && formula.back() == ']') formula = formula.substr(1, formula.size() - 2);
  if (!RunFormulaAssistant(Table, Module, formula)) return;
  // insertText replaces the selection if there is one. The brackets are put back around the
  // trimmed result, so " Kunde.Ort " is inserted as "[Kunde.Ort]".
  cursor.insertText(AnsiToQString(std::string("[").append(Trim(formula)).append("]")));
  // textCursor returned a copy; setting it back moves the visible cursor behind the inserted
  // formula.
  Memo->setTextCursor(cursor);
}

bool ExecuteReportExpression(std::string& Text, KdbDataSet::TKdbTable* Table, TKdbEasyModule* Module) {
  THldReportExpressionDialog dialog;
  dialog.Table = Table;
  dialog.Module = Module;
  dialog.SetText(Text);
  if (!ReportDialogRunner()(dialog)) return false;
  Text = dialog.Text();
  return true;
}

// --- Rich text ---

THldReportRichTextDialog::THldReportRichTextDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Formatierter Text"));
  resize(487, 304);
  auto* layout = new QVBoxLayout(this);
  FMemo = new THldMemo(nullptr);
  // The memo is made without an owner; the dialog becomes its Qt parent and frees it.
  FMemo->setParent(this);
  FMemo->SetFormatting(true);
  FMemo->SetWantReturns(true);
  FMemo->SetWantTabs(true);
  FMemo->SetWordWrap(true);
  layout->addWidget(FMemo, 1);
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  AddButtons(*this, *layout, ok, cancel);
  // Enter belongs to the text.
  ok->setDefault(false);
  // Clearing the default is not enough: push buttons in a dialog are auto-default, and Enter could
  // still press one of them.
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
}

void THldReportRichTextDialog::SetRtf(const std::string& Rtf) { FMemo->ShowStoredValue(Rtf); }

std::string THldReportRichTextDialog::Rtf() const { return FMemo->StoredValue(); }

bool ExecuteReportRichText(std::string& Rtf) {
  THldReportRichTextDialog dialog;
  dialog.SetRtf(Rtf);
  if (!ReportDialogRunner()(dialog)) return false;
  // After OK the caller gets the memo's own stored form, even if the user typed nothing.
  Rtf = dialog.Rtf();
  return true;
}

// FBase has to be read before this object is installed, otherwise it would refer to the object
// itself. Members are initialised in the order of their declaration, not of this list, so FBase
// must stay declared before FReplaced. FReplaced keeps what the call returns for the destructor.
THldReportDesignerDialogs::THldReportDesignerDialogs()
    : FBase(&RpDesignerDialogs()), FReplaced(SetRpDesignerDialogs(this)) {}

THldReportDesignerDialogs::~THldReportDesignerDialogs() {
  // Puts the earlier service back only while this object is still the installed one. If another
  // has been installed since, it stays in place.
  if (&RpDesignerDialogs() == this) SetRpDesignerDialogs(FReplaced);
}
