// The SQL query builder; see KdbSqlEdit.h.
#include "app/dataui/KdbSqlEdit.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

#include "platform/classlib/Classes.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiStrings.h"

namespace {

// The marker under the caret: a small arrow pointing up at it, 7 pixels
// wide, so that x - 3 centres it.
QPixmap CaretMarkerPicture() {
  QPixmap picture(7, 5);
  // A new pixmap has undefined contents; without the fill the corners beside the arrow could show
  // anything.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(192, 0, 0));
  const QPoint arrow[] = {{3, 0}, {6, 4}, {0, 4}};
  painter.drawPolygon(arrow, 3);
  return picture;
}

// "Courier New" at 12 pixels, or the system's fixed font at that height
// where Courier New is not installed.
QFont MemoFont() {
  QFont font = QFontDatabase::families().contains(QStringLiteral("Courier New"))
                   ? QFont(QStringLiteral("Courier New"))
                   : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  return font;
}

// Line breaks and tabs count as blanks too, so a name inserted at the start of a line gets no
// blank in front.
bool IsBlank(QChar C) { return C.isSpace(); }

}  // namespace

// Memo ----------------------------------------------------------------------

TSQLMemo::TSQLMemo(QWidget* Parent) : QPlainTextEdit(Parent) {}

// Only stores the picture and position and asks for a repaint; the drawing itself happens in
// paintEvent. A second call moves the marker, since the repaint covers the whole viewport.
void TSQLMemo::ShowMarker(const QPixmap& Picture, QPoint Pos) {
  FPicture = Picture;
  FMarkerPos = Pos;
  FMarkerShown = true;
  viewport()->update();
}

void TSQLMemo::paintEvent(QPaintEvent* Event) {
  // The text is painted first, so that the marker lies on top of it.
  QPlainTextEdit::paintEvent(Event);
  if (!FMarkerShown) return;
  QPainter painter(viewport());
  painter.drawPixmap(FMarkerPos, FPicture);
}

void TSQLMemo::focusInEvent(QFocusEvent* Event) {
  // The flag must be off before the repaint requested here takes place, or the marker would be
  // drawn again.
  FMarkerShown = false;
  viewport()->update();
  QPlainTextEdit::focusInEvent(Event);
}

void TSQLMemo::focusOutEvent(QFocusEvent* Event) {
  QPlainTextEdit::focusOutEvent(Event);
  // Called after the base class has handled the event. The form hooks DrawCaretMarker in here,
  // which turns the marker on.
  if (OnFocusLost) OnFocusLost();
}

// Form ----------------------------------------------------------------------

TSQLEditForm::TSQLEditForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("SQL Query Builder");
  setMinimumSize(400, 400);
  SetBounds(Left(), Top(), 600, 460);

  auto* tablePanel = new QVBoxLayout;
  auto* tableLabel = new QLabel(QStringLiteral("Available &Tables:"), this);
  TableList = new QListWidget(this);
  // Rows are kept in sorted order whatever order the source delivers, so a table's row is not its
  // index in the delivered names.
  TableList->setSortingEnabled(true);
  TableList->setToolTip(QStringLiteral("DoubleClick to insert selected Table"));
  // The "&" in the caption makes Alt+T move the focus to the buddy, here the table list.
  tableLabel->setBuddy(TableList);
  tablePanel->addWidget(tableLabel);
  tablePanel->addWidget(TableList);

  auto* fieldPanel = new QVBoxLayout;
  auto* fieldLabel = new QLabel(QStringLiteral("Available &Fields:"), this);
  FieldList = new QListWidget(this);
  // Several fields can be selected at once; FieldListDblClick inserts all of them.
  FieldList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FieldList->setToolTip(QStringLiteral("DoubleClick to insert selected Field"));
  fieldLabel->setBuddy(FieldList);
  fieldPanel->addWidget(fieldLabel);
  fieldPanel->addWidget(FieldList);

  auto* listPanel = new QHBoxLayout;
  listPanel->addLayout(tablePanel);
  listPanel->addLayout(fieldPanel);

  auto* memoLabel = new QLabel(QStringLiteral("SQL"), this);
  SQLMemo = new TSQLMemo(this);
  memoLabel->setBuddy(SQLMemo);
  SQLMemo->setFont(MemoFont());
  // Without wrapping each text block is exactly one line on screen. DrawCaretMarker depends on
  // this when it takes the block number as the line number.
  SQLMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  SQLMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SQLMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab types a tab character into the statement and does not leave the memo.
  SQLMemo->setTabChangesFocus(false);
  // The selection stays visible while the lists have the focus.
  QPalette palette = SQLMemo->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  SQLMemo->setPalette(palette);
  // A dialog unit is a quarter of the dialog font's average character.
  SQLMemo->setTabStopDistance(fontMetrics().averageCharWidth() * 10.0 / 4.0);
  SQLMemo->OnFocusLost = [this] { DrawCaretMarker(); };

  // Never shown itself; the label only keeps the picture that DrawCaretMarker hands to the memo.
  Image1 = new QLabel(this);
  Image1->setPixmap(CaretMarkerPicture());
  Image1->hide();

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  auto* buttonPanel = new QHBoxLayout;
  buttonPanel->addStretch();
  buttonPanel->addWidget(OKButton);
  buttonPanel->addWidget(CancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(listPanel, 1);
  layout->addWidget(memoLabel);
  layout->addWidget(SQLMemo, 1);
  layout->addLayout(buttonPanel);

  // itemClicked comes from the mouse only. Code that selects a row with setCurrentRow has to call
  // LoadFields itself, as FillTableList does.
  QObject::connect(TableList, &QListWidget::itemClicked, TableList, [this] { LoadFields(); });
  QObject::connect(TableList, &QListWidget::itemDoubleClicked, TableList, [this] { TableListDblClick(); });
  QObject::connect(FieldList, &QListWidget::itemDoubleClicked, FieldList, [this] { FieldListDblClick(); });
  QObject::connect(OKButton, &QPushButton::clicked, OKButton, [this] { SetModalResult(mrOk); });
  QObject::connect(CancelButton, &QPushButton::clicked, CancelButton, [this] { SetModalResult(mrCancel); });
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  QObject::connect(help, &QShortcut::activated, this, [] { HelpRouter::ShowContext(HelpContext); });
  // Measured after setFont above, because the marker's vertical position is a multiple of this
  // height.
  FLineHeight = QFontMetrics(SQLMemo->font()).height();
}

// Only stores its arguments; the lists are filled by the first DoShow, so a call after that does
// not refill the table list. Each function may be empty: without TableNames or FieldNames the list
// concerned stays empty, without NeedsQuoting the builder's own rule decides.
void TSQLEditForm::Setup(const std::string& FirstTable, const std::string& QuoteString,
                         TSQLTableNamesFunc TableNames, TSQLFieldNamesFunc FieldNames,
                         TSQLNeedsQuotingFunc NeedsQuoting) {
  FFirstTable = FirstTable;
  FQuoteString = QuoteString;
  FTableNames = std::move(TableNames);
  FFieldNames = std::move(FieldNames);
  FNeedsQuoting = std::move(NeedsQuoting);
}

std::string TSQLEditForm::SQL() const { return QStringToAnsi(SQLMemo->toPlainText()); }

// setPlainText puts the caret at the start of the text, so an insertion right afterwards goes in
// front of the statement.
void TSQLEditForm::SetSQL(const std::string& Text) { SQLMemo->setPlainText(AnsiToQString(Text)); }

void TSQLEditForm::DoShow() {
  // Hiding and showing the form again keeps the lists and the chosen table, and does not ask the
  // source a second time.
  if (!FShownOnce) {
    FShownOnce = true;
    FillTableList();
  }
  TForm::DoShow();
}

// Reads the table names, then selects FFirstTable if a row matches it exactly, otherwise the first
// row, and loads the fields of the selected table. With an empty list nothing is selected and the
// field list is not touched.
void TSQLEditForm::FillTableList() {
  TableList->clear();
  if (FTableNames) {
    // A failing source leaves the list empty and the dialog usable.
    std::vector<std::string> names;
    try {
      THourglassGuard hourglass;
      FTableNames(names);
    } catch (...) {  // a data source's failure of any kind only clears the list
      // The source may have added some names before it failed; a partial list is dropped as a
      // whole.
      names.clear();
    }
    for (const std::string& name : names) TableList->addItem(AnsiToQString(name));
  }
  if (!FFirstTable.empty()) {
    const QString first = AnsiToQString(FFirstTable);
    for (int i = 0; i < TableList->count(); ++i)
      if (TableList->item(i)->text() == first) {
        TableList->setCurrentRow(i);
        LoadFields();
        break;
      }
  }
  // Reached with no current row when FFirstTable is empty or matched nothing: "KUNDE" against the
  // rows "Auftrag" and "Kunde" ends on "Auftrag".
  if (TableList->currentRow() < 0 && TableList->count() > 0) {
    TableList->setCurrentRow(0);
    LoadFields();
  }
}

void TSQLEditForm::LoadFields() {
  // Cleared before anything can fail, so the fields of the previous table never stand beside the
  // new one.
  FieldList->clear();
  QListWidgetItem* table = TableList->currentItem();
  if (!FFieldNames || table == nullptr) return;
  std::vector<std::string> names;
  try {
    FFieldNames(QStringToAnsi(table->text()), names);
  } catch (...) {  // the field list of a failing source stays empty
    return;
  }
  // A table without fields gets no "*" either.
  if (names.empty()) return;
  FieldList->addItem(QStringLiteral("*"));
  for (const std::string& name : names) FieldList->addItem(AnsiToQString(name));
}

// Returns at the first character outside the allowed set: "KUNDE_2" passes bare, "Kunde" is quoted
// because of its "u". Letters beyond ASCII also lead to quoting.
bool TSQLEditForm::DefaultNeedsQuoting(const std::string& Name) {
  if (Name.empty()) return true;
  for (const char c : Name)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')) return true;
  return false;
}

// The same quote string goes before and after the name: with "`", Auftrag becomes `Auftrag`. A
// function given to Setup replaces the default rule completely; it is not asked when the quote
// string is empty or a blank.
std::string TSQLEditForm::Quoted(const std::string& Name) const {
  if (FQuoteString.empty() || FQuoteString == " ") return Name;
  const bool needs = FNeedsQuoting ? FNeedsQuoting(Name) : DefaultNeedsQuoting(Name);
  return needs ? FQuoteString + Name + FQuoteString : Name;
}

void TSQLEditForm::InsertText(const std::string& Text) {
  QTextCursor cursor = SQLMemo->textCursor();
  QString text = AnsiToQString(Text);
  // toPlainText gives one character for each document position, line breaks included, so the caret
  // position can index it directly.
  const QString memo = SQLMemo->toPlainText();
  const int at = cursor.position();
  // After "a," the name Nr goes in as " Nr", after "COUNT(" as "Nr". The test for at > 0 comes
  // first because there is no character before the start of the text.
  if (at > 0 && !IsBlank(memo[at - 1]) && memo[at - 1] != QLatin1Char('(') &&
      !(text.size() > 0 && IsBlank(text[0])))
    text.prepend(QLatin1Char(' '));
  cursor.insertText(text);
  // textCursor() answers a copy; setting it back places the memo's caret behind the inserted text,
  // where the next insertion continues.
  SQLMemo->setTextCursor(cursor);
  DrawCaretMarker();
}

void TSQLEditForm::TableListDblClick() {
  QListWidgetItem* table = TableList->currentItem();
  if (table == nullptr) return;
  // Must be read before InsertText, which fills the memo.
  const bool wasEmpty = SQLMemo->document()->isEmpty();
  InsertText(Quoted(QStringToAnsi(table->text())));
  // A table chosen first leaves the caret in front of its name, so that "SELECT ... FROM " can be
  // typed before it. In a memo with text the caret stays behind the name.
  if (wasEmpty) {
    QTextCursor cursor = SQLMemo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    SQLMemo->setTextCursor(cursor);
  }
}

void TSQLEditForm::FieldListDblClick() {
  if (SQLMemo->document()->isEmpty()) SQLMemo->moveCursor(QTextCursor::End);
  // Goes by row, not by the order of selection. Each InsertText starts where the last one left the
  // caret and adds its own blank: "SELECT" with Nr and Ort selected becomes "SELECT Nr Ort".
  for (int i = 0; i < FieldList->count(); ++i) {
    QListWidgetItem* item = FieldList->item(i);
    if (!item->isSelected()) continue;
    const std::string name = QStringToAnsi(item->text());
    // "*" is the wildcard from LoadFields, not a name; the default rule would put quotes around
    // it.
    InsertText(name == "*" ? name : Quoted(name));
  }
}

// The marker goes under the caret: the caret line's text width up to the
// caret less 3, one line height below the caret line's top, counted from
// the text's origin.
void TSQLEditForm::DrawCaretMarker() {
  const QTextCursor cursor = SQLMemo->textCursor();
  const QTextBlock line = cursor.block();
  const QString before = line.text().left(cursor.positionInBlock());
  // A new cursor stands at position 0. Its rectangle is in viewport coordinates and moves with
  // scrolling, so the marker's offset can be added to it.
  QTextCursor start(SQLMemo->document());
  const QPoint origin = SQLMemo->cursorRect(start).topLeft();
  const int x = QFontMetrics(SQLMemo->font()).horizontalAdvance(before) - 3;
  // With a line height of 14, a caret in the second line (block 1) gives y = 28, the lower edge of
  // that line.
  const int y = (line.blockNumber() + 1) * FLineHeight;
  SQLMemo->ShowMarker(Image1->pixmap(), origin + QPoint(x, y));
}

// One static runner serves every form; whoever replaces it has to put ShowModal back.
TSQLEditForm::TModalRunner& TSQLEditForm::ModalRunner() {
  static TModalRunner runner = [](TSQLEditForm& Form) { return Form.ShowModal(); };
  return runner;
}

bool EditSQL(std::string& SQL, const std::string& FirstTable, const std::string& QuoteString,
             TSQLTableNamesFunc TableNames, TSQLFieldNamesFunc FieldNames, TSQLNeedsQuotingFunc NeedsQuoting) {
  TSQLEditForm form(nullptr);
  form.SetSQL(SQL);
  form.Setup(FirstTable, QuoteString, std::move(TableNames), std::move(FieldNames), std::move(NeedsQuoting));
  // SQL is written only after mrOk, so any other result leaves the caller's text as it was.
  if (TSQLEditForm::ModalRunner()(form) != mrOk) return false;
  SQL = form.SQL();
  return true;
}

// Both functions keep a reference to Connection, not a copy, so the connection must outlive them
// and any form they were given to. Names are read anew at each call, and the result replaces what
// List held.
void OdbcNameFunctions(TOdbcConnection& Connection, TSQLTableNamesFunc& Tables, TSQLFieldNamesFunc& Fields) {
  Tables = [&Connection](std::vector<std::string>& List) {
    TStringList names;
    Connection.GetTableNames(names);
    List = names.Strings();
  };
  Fields = [&Connection](const std::string& Table, std::vector<std::string>& List) {
    TStringList names;
    Connection.GetFieldNames(Table, names);
    List = names.Strings();
  };
}
