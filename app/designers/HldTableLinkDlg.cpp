/*
 * Edits the session's table links as lines of a list, with two pairs of table and column boxes as
 * the entry form. Showing the dialog fills the table boxes and then the list from the session;
 * selecting a line takes it apart into the boxes, and adding or replacing puts a line together
 * from them after a trial in the engine. The list is the working copy: the session gets it as a
 * whole on OK, and a trial or a refused list is followed by setting the session's previous links
 * again. The database and the tables must therefore be set before the dialog is shown.
 */
#include "app/designers/HldTableLinkDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "access/KdbDatabase.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbTableComponent.h"
#include "foundation/Tokens.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

using namespace KdbDataSet;

namespace {

// QComboBox::addItem stores its user data under this role, so ChosenTable has to read the same
// one.
constexpr int TableRole = Qt::UserRole;

// The file name without folder and extension; Extension takes what
// follows the last ".".
std::string BaseName(const std::string& Path, std::string& Extension) {
  // The folder is cut off first, so that a dot in a folder name is not taken for the extension:
  // "data.x/orders" gives "orders" and an empty extension, "data/orders.2.dat" gives "orders.2"
  // and "dat".
  const size_t slash = Path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  Extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void ShowError(const std::string& Text) { MessageBox(AnsiToWide(Text), u"Fehler", MB_OK | MB_ICONERROR); }

QToolButton* SmallButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(Name);
  button->setText(QString::fromUtf8(Text));
  return button;
}

}  // namespace

THldTableLinkDialog::THldTableLinkDialog(TComponent* AOwner) : TForm(AOwner) {
  setObjectName("HldTableLinkDialog");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto label = [this](const char* Text) { return new QLabel(QString::fromUtf8(Text), this); };
  TableA = new QComboBox(this);
  TableA->setObjectName("TableA");
  ColumnA = new QComboBox(this);
  ColumnA->setObjectName("ColumnA");
  // Being editable lets the box hold an expression that is not among the table's columns, whether
  // typed or set by ShowEntry or EditFormula.
  ColumnA->setEditable(true);
  TableB = new QComboBox(this);
  TableB->setObjectName("TableB");
  ColumnB = new QComboBox(this);
  ColumnB->setObjectName("ColumnB");
  ColumnB->setEditable(true);
  FormulaA = SmallButton(this, "FormulaA", "...");
  FormulaB = SmallButton(this, "FormulaB", "...");
  grid->addWidget(label("Tabelle"), 0, 0);
  grid->addWidget(label("Spalte"), 0, 1);
  grid->addWidget(TableA, 1, 0);
  grid->addWidget(ColumnA, 1, 1);
  grid->addWidget(FormulaA, 1, 2);
  grid->addWidget(label("ist verknüpft mit"), 2, 0);
  grid->addWidget(label("stimmt überein mit"), 2, 1);
  grid->addWidget(TableB, 3, 0);
  grid->addWidget(ColumnB, 3, 1);
  grid->addWidget(FormulaB, 3, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addWidget(label("Liste der bestehenden Verknüpfungen"));
  auto* listRow = new QHBoxLayout;
  LinkList = new QListWidget(this);
  LinkList->setObjectName("LinkList");
  listRow->addWidget(LinkList, 1);
  auto* listButtons = new QVBoxLayout;
  AddButton = SmallButton(this, "AddButton", "+");
  ReplaceButton = SmallButton(this, "ReplaceButton", "=");
  RemoveButton = SmallButton(this, "RemoveButton", "-");
  for (QToolButton* button : {AddButton, ReplaceButton, RemoveButton}) {
    button->setFixedSize(28, 24);
    listButtons->addWidget(button);
  }
  listButtons->addStretch();
  listRow->addLayout(listButtons);
  layout->addLayout(listRow, 1);
  auto* closing = new QHBoxLayout;
  closing->addStretch();
  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  CancelButton = new QPushButton("Abbrechen", this);
  CancelButton->setObjectName("CancelButton");
  closing->addWidget(OKButton);
  closing->addWidget(CancelButton);
  layout->addLayout(closing);

  // From the first table over its column to the second, then the list.
  QWidget* order[] = {TableA, ColumnA, FormulaA, TableB, ColumnB, FormulaB, LinkList,
                      AddButton, ReplaceButton, RemoveButton, OKButton, CancelButton};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // The activated signal comes only from a choice by the user. Code that sets a table's index
  // itself, as ShowEntry does, must call TableChosen to get the columns.
  connect(TableA, &QComboBox::activated, this, [this] { TableChosen(0); });
  connect(TableB, &QComboBox::activated, this, [this] { TableChosen(1); });
  connect(FormulaA, &QToolButton::clicked, this, [this] { Guarded([this] { EditFormula(0); }); });
  connect(FormulaB, &QToolButton::clicked, this, [this] { Guarded([this] { EditFormula(1); }); });
  // The row is -1 when no entry is current; ShowEntry finds no item for it and leaves the boxes as
  // they are.
  connect(LinkList, &QListWidget::currentRowChanged, this, [this](int Row) { ShowEntry(Row); });
  connect(AddButton, &QToolButton::clicked, this, [this] { Guarded([this] { AddLink(); }); });
  connect(ReplaceButton, &QToolButton::clicked, this, [this] { Guarded([this] { ReplaceLink(); }); });
  connect(RemoveButton, &QToolButton::clicked, this, [this] { RemoveLink(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { Guarded([this] { AcceptOK(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { SetModalResult(mrCancel); });

  setMinimumWidth(410);
  setFixedHeight(300);
  SetBounds(0, 0, 460, 300);
}

THldTableLinkDialog::~THldTableLinkDialog() = default;

// Each showing reads the session anew, so list changes from an earlier showing that was cancelled
// are dropped.
void THldTableLinkDialog::DoShow() {
  Prepare();
  TForm::DoShow();
  TableA->setFocus();
}

void THldTableLinkDialog::Prepare() {
  for (QComboBox* box : {TableA, TableB}) box->clear();
  for (KdbDataSet::TKdbTable* table : FTables) {
    std::string extension;
    const std::string name = BaseName(table->TableName(), extension);
    // Tables with the extension rel, in upper or lower case, are not offered for links.
    if (SameText(extension, "rel")) continue;
    for (QComboBox* box : {TableA, TableB}) box->addItem(AnsiToQString(name), QVariant::fromValue<void*>(table));
  }
  // A combo box selects its first item when it is filled, so the choice is taken back: no table
  // counts as chosen until the user or ShowEntry picks one.
  for (QComboBox* box : {TableA, TableB}) box->setCurrentIndex(-1);
  LinkList->clear();
  if (FDatabase == nullptr) return;
  const std::u16string text = SessionLinks();
  std::u16string item;
  // The links are separated by CR, the form AcceptOK writes: "$A[x]=$B[y]\r$C[z]=$A[x]" gives two
  // entries. Empty pieces are skipped.
  for (int32_t pos = 1; NextTokenW(text, u'\r', u'\0', item, pos);)
    if (!item.empty()) LinkList->addItem(WideToQString(item));
  // Selecting the first entry runs ShowEntry, which looks its tables up by name, so the table
  // boxes must be filled by now.
  if (LinkList->count() > 0) LinkList->setCurrentRow(0);
}

void THldTableLinkDialog::ShowEntry(int32_t Index) {
  QListWidgetItem* item = LinkList->item(Index);
  if (item == nullptr) return;
  const std::string link = QStringToAnsi(item->text());
  const size_t a = link.find('[');
  const size_t e = link.find('=');
  // The second bracket is searched from the equals sign on, or the one of the first side would be
  // found again.
  const size_t b = e == std::string::npos ? std::string::npos : link.find('[', e);
  // An entry of another shape shows nothing.
  if (a == std::string::npos || b == std::string::npos || a > e || a < 1 || e < a + 2 || b < e + 2 ||
      link.size() < b + 2)
    return;
  // For "$A[x]=$B[y]" the positions are a = 2, e = 5 and b = 8, with 11 characters in all. The
  // pieces are then A from 1, x from 3, B from 7 and y from 9, each one character long; the
  // subtracted 2s leave out the dollar signs and closing brackets.
  const std::string parts[2][2] = {{link.substr(1, a - 1), link.substr(a + 1, e - a - 2)},
                                   {link.substr(e + 2, b - e - 2), link.substr(b + 1, link.size() - b - 2)}};
  for (int32_t side = 0; side < 2; ++side) {
    QComboBox* tables = TableBox(side);
    // The name is compared without regard to case. An unknown table gives index -1, which leaves
    // the table box without a choice, while the column text is still shown.
    tables->setCurrentIndex(tables->findText(AnsiToQString(parts[side][0]), Qt::MatchFixedString));
    // This clears and refills the column box, so the entry's column text can be set only
    // afterwards.
    TableChosen(side);
    ColumnBox(side)->setCurrentText(AnsiToQString(parts[side][1]));
  }
}

KdbDataSet::TKdbTable* THldTableLinkDialog::ChosenTable(int32_t Side) const {
  QComboBox* box = TableBox(Side);
  return box->currentIndex() < 0 ? nullptr : static_cast<KdbDataSet::TKdbTable*>(box->currentData(TableRole).value<void*>());
}

void THldTableLinkDialog::TableChosen(int32_t Side) {
  QComboBox* columns = ColumnBox(Side);
  columns->clear();
  KdbDataSet::TKdbTable* table = ChosenTable(Side);
  if (table == nullptr) return;
  Guarded([table] {
    // A table without field definitions is opened briefly to obtain them. One that is already
    // active is left alone, so that it is not closed under its user.
    if (table->FieldDefs().Count() == 0 && !table->Active()) {
      table->Open();
      table->Close();
    }
  });
  for (int32_t i = 0; i < table->FieldDefsKdb().Count(); ++i)
    columns->addItem(AnsiToQString(table->FieldDefsKdb()[i]->Name()));
}

void THldTableLinkDialog::EditFormula(int32_t Side) {
  KdbDataSet::TKdbTable* table = ChosenTable(Side);
  if (!FormulaAssistant || table == nullptr) return;
  // The assistant works on a local copy, so the box keeps its text unless the assistant returns
  // true.
  std::string formula = QStringToAnsi(ColumnBox(Side)->currentText());
  if (FormulaAssistant(table, formula)) ColumnBox(Side)->setCurrentText(AnsiToQString(formula));
}

std::u16string THldTableLinkDialog::SessionLinks() const {
  // The length needed comes back when the text does not fit.
  std::u16string buffer(256, u'\0');
  const TKdbResult needed = KdbGetTableLinks(FDatabase->SessionHandle(), buffer.data(), 255);
  if (needed >= 256) {
    // For a needed length of 300 the buffer grows to 301 characters, one more for the terminator,
    // and the text is fetched a second time.
    buffer.assign(size_t(needed) + 1, u'\0');
    KdbGetTableLinks(FDatabase->SessionHandle(), buffer.data(), needed + 1);
  }
  // Cuts off the unused zeros of the buffer, which would otherwise count as part of the string.
  return buffer.substr(0, buffer.find(u'\0'));
}

std::string THldTableLinkDialog::LastError() const {
  int16_t number = 0;
  char text[256] = {};
  // The call is given 255 of the 256 zeroed bytes, so the last one remains as terminator. The
  // error number is fetched but not passed on.
  KdbGetLastError(FDatabase->SessionHandle(), &number, text, 255);
  return text;
}

// Link is also filled when the engine refuses it, so callers may use it only after true. Error is
// set only with false.
bool THldTableLinkDialog::BuildLink(std::string& Link, std::string& Error) {
  if (TableA->currentIndex() < 0 || TableB->currentIndex() < 0) {
    Error = "Ausdruck nicht vollständig";
    // ShowError expects ANSI text, as LastError delivers it, so the UTF-8 literal with its umlaut
    // is converted first.
    Error = Utf8ToAnsi(Error);
    return false;
  }
  Link = std::string("$").append(QStringToAnsi(TableA->currentText())).append("[");
  Link.append(QStringToAnsi(ColumnA->currentText())).append("]=$").append(QStringToAnsi(TableB->currentText()));
  Link.append("[").append(QStringToAnsi(ColumnB->currentText())).append("]");
  // Without a database there is no engine to ask, and the link counts as valid once both tables
  // are chosen.
  if (FDatabase == nullptr) return true;
  // The engine keeps a link it accepts: the session gets its links back,
  // so that only OK changes them.
  const std::u16string previous = SessionLinks();
  const bool valid = KdbAddTableLink(FDatabase->SessionHandle(), Link.c_str()) == 0;
  // The error is read before the links are set back, because that is another call on the same
  // session and could replace it.
  if (!valid) Error = LastError();
  KdbSetTableLinks(FDatabase->SessionHandle(), previous.c_str());
  return valid;
}

void THldTableLinkDialog::AddLink() {
  std::string link, error;
  if (!BuildLink(link, error)) return ShowError(error);
  LinkList->addItem(AnsiToQString(link));
  // The new entry becomes current, so a following replace or remove applies to it.
  LinkList->setCurrentRow(LinkList->count() - 1);
}

void THldTableLinkDialog::ReplaceLink() {
  QListWidgetItem* item = LinkList->currentItem();
  if (item == nullptr) return;
  std::string link, error;
  if (!BuildLink(link, error)) return ShowError(error);
  // Only the text changes, not the current row, so ShowEntry does not run and the boxes stay as
  // the user filled them.
  item->setText(AnsiToQString(link));
}

void THldTableLinkDialog::RemoveLink() {
  const int32_t row = LinkList->currentRow();
  if (row < 0) return;
  // takeItem hands the item over to the caller, which has to delete it.
  delete LinkList->takeItem(row);
  // The entry that moved up into the gap is selected, or the new last one: removing row 2 of three
  // gives min(2, 1) = 1. Removing the only entry gives -1, no selection.
  LinkList->setCurrentRow(std::min(row, LinkList->count() - 1));
}

std::vector<std::string> THldTableLinkDialog::Links() const {
  std::vector<std::string> links;
  for (int32_t i = 0; i < LinkList->count(); ++i) links.push_back(QStringToAnsi(LinkList->item(i)->text()));
  return links;
}

// The list goes over as one text with a CR between entries and none at the end; an empty list is
// handed over as an empty text. The dialog closes with mrOk only once the session has taken it, or
// at once when there is no database.
bool THldTableLinkDialog::AcceptOK() {
  if (FDatabase != nullptr) {
    std::u16string text;
    for (int32_t i = 0; i < LinkList->count(); ++i)
      text.append(i == 0 ? u"" : u"\r").append(QStringToWide(LinkList->item(i)->text()));
    // The session keeps the lines before a refused one: it gets its
    // previous links back, so that a refusal changes nothing.
    const std::u16string previous = SessionLinks();
    if (KdbSetTableLinks(FDatabase->SessionHandle(), text.c_str()) != 0) {
      // Fetched before the previous links are set again, so that the message belongs to the
      // refused list and not to that later call.
      const std::string error = LastError();
      KdbSetTableLinks(FDatabase->SessionHandle(), previous.c_str());
      ShowError(error);
      return false;
    }
  }
  SetModalResult(mrOk);
  return true;
}
