/*
 * Runs a modal formula editor around one line edit and checks the text before OK may close it.
 * Execute refills the table, field and function lists and then blocks; meanwhile the buttons send
 * their text through InsertText or SurroundSelection into EditFormula. The table box stores
 * indexes into Tables, so CurrentTable and the box share one numbering. OK passes through accept
 * to CheckFormula, which asks the module when one is set and otherwise the current table's cursor.
 * The program shares a single dialog, while the table list is also kept outside it and so survives
 * a reset.
 */
#include "app/datawindows/HldExpressionDlg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "access/KdbEngineInterface.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/CompileFailure.h"
#include "app/datawindows/HldSharedDialog.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/Fields.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

// The operator buttons insert their word with a blank on each side.
const char* const AssistantOperators[] = {"+",  "-",  "*",  "/",  "div",     "mod", "und", "oder", "nicht",  "enthält",
                                 "ähnlich", "=", "<=", ">=", "<>", "<", ">", "in", "wie", "von bis"};
// The special characters are inserted as they are.
const char* const AssistantSpecialChars[] = {".", ":", ",", "/", "|", "\\", "<"};
// The built-in function groups listed, in this order.
const uint8_t AssistantFunctionGroups[] = {200, 201, 202, 206, 207};

// A table file's name as the table box shows it: no folder, no extension.
QString TableEntryText(const KdbDataSet::TKdbTable& Table) {
  // QFileInfo splits at backslashes only on Windows, so they become slashes first. Only the last
  // extension is dropped: "Daten\Kunde.alt.dat" gives "Kunde.alt".
  return QFileInfo(AnsiToQString(Table.TableName()).replace('\\', '/')).completeBaseName();
}

bool IsRelationTable(const KdbDataSet::TKdbTable& Table) {
  return QFileInfo(AnsiToQString(Table.TableName()).replace('\\', '/')).suffix().compare("rel", Qt::CaseInsensitive) ==
         0;
}

}  // namespace

THldExpressionDialog::THldExpressionDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldExpressionDialog");
  setWindowTitle("Formel-Assistent");
  setSizeGripEnabled(true);
  EditFormula = new QLineEdit(this);
  EditFormula->setObjectName("EditFormula");
  ComboBoxTables = new QComboBox(this);
  ComboBoxTables->setObjectName("ComboBoxTables");
  ListBoxFields = new QListWidget(this);
  ListBoxFields->setObjectName("ListBoxFields");
  ListBoxFunctions = new QListWidget(this);
  ListBoxFunctions->setObjectName("ListBoxFunctions");
  auto button = [this](const QString& Caption, const char* Name) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(Name);
    // Push buttons in a QDialog are auto-default, so the focused one would take the Enter key.
    // Switched off here, Enter in the formula stays with OK, the default button.
    b->setAutoDefault(false);
    return b;
  };
  InsertTableButton = button(QString::fromUtf8("Tabelle einfügen"), "InsertTableButton");
  InsertFieldButton = button(QString::fromUtf8("Feld einfügen"), "InsertFieldButton");
  InsertFunctionButton = button(QString::fromUtf8("Funktion einfügen"), "InsertFunctionButton");
  UndoButton = button(QString::fromUtf8("Rückgängig"), "UndoButton");
  OKButton = button("OK", "OKButton");
  OKButton->setDefault(true);
  CancelButton = button("Abbrechen", "CancelButton");

  OperatorGroup = new QGroupBox("Operatoren", this);
  auto* operators = new QGridLayout(OperatorGroup);
  int32_t n = 0;
  for (const char* op : AssistantOperators) {
    // InsertText takes Windows-1252, while the literals are UTF-8 ("enthält"). The click handler
    // captures its own copy, since it runs long after this loop has ended.
    const std::string text = Utf8ToAnsi(op);
    QPushButton* b = button(QString::fromUtf8(op), "OperatorButton");
    connect(b, &QPushButton::clicked, this, [this, text] { InsertText(" " + text + " "); });
    // Five buttons to a row: the eighth operator has n = 7 and lands in row 1, column 2.
    operators->addWidget(b, n / 5, n % 5);
    ++n;
  }
  SpecialCharGroup = new QGroupBox("Sonderzeichen", this);
  auto* specials = new QGridLayout(SpecialCharGroup);
  n = 0;
  // Captures n and the grid by reference, so it may be called only inside this constructor and
  // must not be connected to a signal. The count starts again at 0 for this second grid.
  auto place = [&](QPushButton* b) {
    specials->addWidget(b, n / 5, n % 5);
    ++n;
  };
  for (const char* ch : AssistantSpecialChars) {
    QPushButton* b = button(QString::fromUtf8(ch), "SpecialCharButton");
    // These characters are all ASCII, the same in UTF-8 and Windows-1252, so no conversion is
    // needed.
    const std::string text = ch;
    connect(b, &QPushButton::clicked, this, [this, text] { InsertText(text); });
    place(b);
  }
  QPushButton* quotes = button("' '", "QuotesButton");
  // Inserts a quoted blank in place of the selection; unlike the two bracket buttons below, it
  // does not enclose the selected text.
  connect(quotes, &QPushButton::clicked, this, [this] { InsertText("\" \""); });
  place(quotes);
  QPushButton* round = button("( )", "ParenthesesButton");
  connect(round, &QPushButton::clicked, this, [this] { SurroundSelection('(', ')'); });
  place(round);
  QPushButton* square = button("[ ]", "BracketsButton");
  connect(square, &QPushButton::clicked, this, [this] { SurroundSelection('[', ']'); });
  place(square);

  // Keeps the field list in step with the table box while the dialog is open. FillTables blocks
  // this signal and calls FillFields itself.
  connect(ComboBoxTables, &QComboBox::currentIndexChanged, this, [this] { FillFields(); });
  connect(InsertTableButton, &QPushButton::clicked, this, [this] { InsertTable(); });
  connect(InsertFieldButton, &QPushButton::clicked, this, [this] { InsertField(); });
  connect(ListBoxFields, &QListWidget::itemDoubleClicked, this, [this] { InsertField(); });
  connect(InsertFunctionButton, &QPushButton::clicked, this, [this] { InsertFunction(); });
  connect(ListBoxFunctions, &QListWidget::itemDoubleClicked, this, [this] { InsertFunction(); });
  connect(UndoButton, &QPushButton::clicked, this, [this] {
    EditFormula->undo();
    EditFormula->setFocus();
  });
  // accept is virtual, so this connection reaches the override below and the formula is checked
  // before the dialog closes.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto column = [this](const char* Caption, QWidget* List, QPushButton* Insert) {
    auto* box = new QVBoxLayout;
    box->addWidget(new QLabel(Caption, this));
    box->addWidget(List, 1);
    if (Insert) box->addWidget(Insert);
    return box;
  };
  auto* formula = new QHBoxLayout;
  formula->addWidget(new QLabel("Formel", this));
  formula->addWidget(EditFormula, 1);
  formula->addWidget(UndoButton);
  auto* tables = new QVBoxLayout;
  tables->addWidget(new QLabel("Tabellen", this));
  tables->addWidget(ComboBoxTables);
  tables->addWidget(InsertTableButton);
  tables->addWidget(OperatorGroup);
  tables->addWidget(SpecialCharGroup);
  tables->addStretch();
  auto* lists = new QHBoxLayout;
  lists->addLayout(tables);
  lists->addLayout(column("Felder", ListBoxFields, InsertFieldButton), 1);
  lists->addLayout(column("Funktionen", ListBoxFunctions, InsertFunctionButton), 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(formula);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);
  resize(720, 420);
}

void THldExpressionDialog::SetFormula(const std::string& Text) { EditFormula->setText(AnsiToQString(Text)); }

std::string THldExpressionDialog::GetFormula() const { return QStringToAnsi(EditFormula->text()); }

// Compares base names without regard to case, not pointers, so a different object for the same
// table still finds its entry. The index counts null entries and relation tables too: with
// Kunde_Stadt.rel, Kunde and Stadt in Tables, Stadt gives 2 although it is the second row of the
// box.
void THldExpressionDialog::SelectTable(KdbDataSet::TKdbTable* Table) {
  CurrentTable = 0;
  if (Table == nullptr) return;
  const std::string name = Table->GetBaseName();
  for (size_t i = 0; i < Tables.size(); ++i)
    if (Tables[i] != nullptr && SameText(Tables[i]->GetBaseName(), name)) {
      CurrentTable = static_cast<int32_t>(i);
      return;
    }
}

bool THldExpressionDialog::Execute() {
  // CurrentTable must be set before this call, because it decides which row is preselected. The
  // lists are built anew for each run, as Tables may have changed since the last one. Formula,
  // Tables and CurrentTable outlast the run, so the caller can read the formula afterwards.
  FillTables();
  FillFunctions();
  const bool accepted = exec() == QDialog::Accepted;
  // The module belongs to the caller's window, which may close before the
  // next caller, and a caller that sets none checks with the table.
  Module = nullptr;
  Context = 0;
  IsCondition = false;
  return accepted;
}

void THldExpressionDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  EditFormula->setFocus();
  // Typing replaces the old formula at once. An insert button pressed before the selection is
  // dropped replaces it as well.
  EditFormula->selectAll();
}

void THldExpressionDialog::FillTables() {
  // Clearing the box, adding the first entry and setting the index would each signal a change and
  // refill the fields. With signals blocked, the single FillFields call at the end does it once,
  // for the final selection.
  const QSignalBlocker quiet(ComboBoxTables);
  ComboBoxTables->clear();
  for (size_t i = 0; i < Tables.size(); ++i) {
    if (Tables[i] == nullptr || IsRelationTable(*Tables[i])) continue;
    // The index into Tables travels as item data, because left-out entries make the row numbers
    // differ from it.
    ComboBoxTables->addItem(TableEntryText(*Tables[i]), static_cast<int>(i));
    // When CurrentTable points to a left-out entry, no row matches and the box stays on its first
    // entry, which Qt selects by itself.
    if (static_cast<int32_t>(i) == CurrentTable) ComboBoxTables->setCurrentIndex(ComboBoxTables->count() - 1);
  }
  FillFields();
}

KdbDataSet::TKdbTable* THldExpressionDialog::SelectedTable() const {
  const QVariant index = ComboBoxTables->currentData();
  if (!index.isValid()) return nullptr;
  const size_t i = static_cast<size_t>(index.toInt());
  // Tables is public and can be replaced after the box was filled, so the stored index is checked
  // against the present size.
  return i < Tables.size() ? Tables[i] : nullptr;
}

void THldExpressionDialog::FillFields() {
  ListBoxFields->clear();
  KdbDataSet::TKdbTable* table = SelectedTable();
  if (table == nullptr) return;
  // A table that has field objects is listed from them. Without any, the names come from the field
  // definitions, which are updated first.
  if (table->FieldCount() > 0) {
    for (int32_t i = 0; i < table->FieldCount(); ++i) ListBoxFields->addItem(AnsiToQString(table->Fields()[i]->FieldName()));
    return;
  }
  TFieldDefs& defs = table->FieldDefs();
  defs.Update();
  for (int32_t i = 0; i < defs.Count(); ++i) ListBoxFields->addItem(AnsiToQString(defs[i]->Name()));
}

void THldExpressionDialog::FillFunctions() {
  ListBoxFunctions->clear();
  for (uint8_t group : AssistantFunctionGroups) {
    const int32_t count = KdbGetBuiltinCount(group);
    // Functions are numbered from 1 within their group, so count itself is a valid number.
    for (int32_t n = 1; n <= count; ++n) {
      // Cleared in every round, so that a call which writes no name leaves an empty string, which
      // is skipped, instead of repeating the previous function. The length passed is 255, one less
      // than the buffer.
      char name[256] = {};
      int32_t kind = 0;
      KdbGetBuiltinName(group, n, name, static_cast<int16_t>(sizeof name - 1), &kind);
      if (name[0] != 0) ListBoxFunctions->addItem(AnsiToQString(name));
    }
  }
  // The longest name shows whole beside the scroll bar.
  ListBoxFunctions->setMinimumWidth(ListBoxFunctions->sizeHintForColumn(0) + 2 * ListBoxFunctions->frameWidth() +
                                    ListBoxFunctions->verticalScrollBar()->sizeHint().width() + 4);
}

void THldExpressionDialog::InsertText(const std::string& Text) {
  // insert replaces the selection, leaves the caret behind the new text and can be undone, whereas
  // setText would clear the undo history.
  EditFormula->insert(AnsiToQString(Text));
  EditFormula->setFocus();
}

void THldExpressionDialog::SurroundSelection(char Open, char Close) {
  const QString text = EditFormula->text();
  // selectionStart is -1 without a selection, so the caret position stands in and the length is 0.
  // With "ab" and the caret at 1 the result is "a()b"; with "a+b" and the "b" selected it is
  // "a+[b]".
  const int32_t start = EditFormula->hasSelectedText() ? EditFormula->selectionStart() : EditFormula->cursorPosition();
  const int32_t length = static_cast<int32_t>(EditFormula->selectedText().size());
  const QString inner = text.mid(start, length);
  const QString result = text.left(start) + QChar(Open) + inner + QChar(Close) + text.mid(start + length);
  // Replaced as a whole, so that the edit's undo takes it back in one step.
  EditFormula->selectAll();
  EditFormula->insert(result);
  // The caret ends up just before the closing character: for "a+[b]" that is 2 + 1 + 1 = 4, and
  // for "a()b" it is 2, between the parentheses.
  EditFormula->setCursorPosition(start + 1 + length);
  EditFormula->setFocus();
}

// A field of the current table is inserted bare, one of another table with the table's name in
// front: with Kunde current, "Name" but "Stadt.Ort". An empty list or one without a current item
// inserts nothing.
void THldExpressionDialog::InsertField() {
  QListWidgetItem* item = ListBoxFields->currentItem();
  if (item == nullptr) return;
  QString text = item->text();
  KdbDataSet::TKdbTable* selected = SelectedTable();
  const bool current = CurrentTable >= 0 && static_cast<size_t>(CurrentTable) < Tables.size() &&
                       Tables[static_cast<size_t>(CurrentTable)] == selected;
  if (!current) text = ComboBoxTables->currentText() + "." + text;
  InsertText(QStringToAnsi(text));
}

void THldExpressionDialog::InsertTable() {
  if (ComboBoxTables->currentIndex() >= 0) InsertText(QStringToAnsi(ComboBoxTables->currentText()));
}

void THldExpressionDialog::InsertFunction() {
  if (QListWidgetItem* item = ListBoxFunctions->currentItem()) InsertText(QStringToAnsi(item->text()));
}

// Returns true when the dialog may close. A blank formula passes unchecked, so a caller can clear
// its formula with OK.
bool THldExpressionDialog::CheckFormula() {
  const std::string formula = GetFormula();
  if (Trim(formula).empty()) return true;
  if (Module != nullptr) {
    // The module reports a faulty formula by throwing, unlike the table check below, which returns
    // a code. The exception must not leave this function, because it runs inside a button's click
    // handler.
    try {
      if (IsCondition)
        Module->CheckCondition(Context, AnsiToWide(formula));
      else
        Module->CheckExpression(Context, AnsiToWide(formula));
    } catch (const Exception& e) {
      MessageBox(AnsiToWide("Die Formel " + formula) + Utf8ToWide(" enthält einen Fehler.\r\n") + e.Message(),
                 u"Fehler", MB_OK | MB_ICONERROR);
      return false;
    }
    return true;
  }
  // Without a usable current table there is no cursor to check against, and the formula is
  // accepted as it stands.
  if (CurrentTable < 0 || static_cast<size_t>(CurrentTable) >= Tables.size() ||
      Tables[static_cast<size_t>(CurrentTable)] == nullptr)
    return true;
  KdbDataSet::TKdbTable& table = *Tables[static_cast<size_t>(CurrentTable)];
  const TKdbResult result = KdbCheckExpression(table.Cursor(), AnsiToWide(formula).c_str());
  if (result != 0) {
    // The result code alone does not say what is wrong; the source, the code's text and the cause
    // are read through the table's session.
    const TCompileFailure failure = ReadCompileFailure(table.SessionHandle(), result, KdbCursorBadAssignments);
    MessageBox(AnsiToWide("Die Formel\r\n" + failure.Source) + Utf8ToWide("\r\nenthält einen Fehler. ") +
                   AnsiToWide(failure.CodeText + ": " + failure.LastError),
               u"Fehler", MB_OK | MB_ICONERROR);
    return false;
  }
  // Only this path trims what the caller gets back: "  $Nr + 1  " becomes "$Nr + 1". The module
  // path and a blank formula keep their blanks.
  SetFormula(Trim(formula));
  return true;
}

void THldExpressionDialog::accept() {
  // When the check fails the base method is not called, so exec keeps running and the user can
  // correct the text.
  if (CheckFormula()) QDialog::accept();
}

namespace {
// Kept apart from the dialog, so that the list can be set before a dialog exists and outlives its
// reset. The pointers are not owned: the list has to be replaced before the tables are freed.
std::vector<KdbDataSet::TKdbTable*>& ProgramTables() {
  static std::vector<KdbDataSet::TKdbTable*> tables;
  return tables;
}
}  // namespace

THldExpressionDialog& ExpressionDialog() {
  // Must be asked before Get, which makes the dialog when there is none. Only a new dialog takes
  // over the kept list; an existing one keeps the Tables it has, even if a caller set them
  // directly.
  const bool made = THldSharedDialog<THldExpressionDialog>::Existing() != nullptr;
  THldExpressionDialog& dialog = THldSharedDialog<THldExpressionDialog>::Get();
  if (!made) dialog.Tables = ProgramTables();
  return dialog;
}

void SetExpressionDialogTables(const std::vector<KdbDataSet::TKdbTable*>& Tables) {
  ProgramTables() = Tables;
  if (THldExpressionDialog* dialog = THldSharedDialog<THldExpressionDialog>::Existing()) {
    dialog->Tables = Tables;
    // An index into the old list could point to another table or past the end of the new one. The
    // visible lists follow at the next Execute.
    dialog->CurrentTable = 0;
  }
}

bool RunFormulaAssistant(KdbDataSet::TKdbDataSet* Table, TKdbEasyModule* Module, std::string& Formula) {
  THldExpressionDialog& dialog = ExpressionDialog();
  // The cast gives null for a data set that is not a table, and SelectTable then falls back to the
  // first entry.
  dialog.SelectTable(dynamic_cast<KdbDataSet::TKdbTable*>(Table));
  dialog.Module = Module;
  dialog.Context = 0;
  dialog.IsCondition = false;
  dialog.SetFormula(Formula);
  // On Cancel the caller's Formula stays untouched, although the dialog still holds the edited
  // text.
  if (!dialog.Execute()) return false;
  Formula = dialog.GetFormula();
  return true;
}

// References obtained from ExpressionDialog are invalid after this. The kept table list stays and
// goes to the next dialog.
void ResetExpressionDialog() { THldSharedDialog<THldExpressionDialog>::Reset(); }
