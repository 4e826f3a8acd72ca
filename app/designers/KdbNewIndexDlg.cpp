/*
 * Builds the dialog in which an index is defined and gives the input back as texts, flags and
 * numbers. SetTable fills the lists and fits the pages to the table's level; LoadIndex may follow
 * to show an existing index and keep its values for IsChanged. The index columns live in
 * FDescriptions, and IndexList only renders them: an edit changes the vector, then
 * ShowDescriptions rebuilds the list and refreshes the length, direction and OK button. FFilling
 * marks changes made by code, so that widget signals are not taken for user input.
 */
#include "app/designers/KdbNewIndexDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "foundation/Tokens.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/FieldDefs.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/UiStrings.h"

using namespace KdbDataSet;

namespace {

// Entry 1 of DictionaryBox. IsNewDictionary goes by that position, not by this text.
const char* const NewDictionaryText = "(New Dictionary)";

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// The name without what follows its last ".".
std::string WithoutExtension(const std::string& Name) {
  // "Doppelt.ind" gives "Doppelt" and "a.b.c" gives "a.b"; a name without a dot comes back whole.
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? Name : Name.substr(0, dot);
}

// Parent owns the button, so nothing here deletes it. Text is empty for the buttons that get an
// arrow afterwards.
QToolButton* ToolButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(Name);
  button->setText(QString::fromUtf8(Text));
  button->setMinimumWidth(32);
  return button;
}

}  // namespace

// The widgets end up below the form through a parent, a layout or a tab, so Qt deletes them and
// the destructor has nothing to do. Signals are connected only after the widgets have their
// defaults, so no handler runs on a half-built form; the closing KindChanged then sets the first
// state by hand.
TIndexDefinition::TIndexDefinition(TComponent* AOwner) : TForm(AOwner) {
  setObjectName("IndexDefinition");
  SetCaption("Indexdefinition");
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  layout->addWidget(PageControl, 1);

  // Allgemein
  GeneralPage = new QWidget;
  GeneralPage->setObjectName("GeneralPage");
  {
    auto* page = new QVBoxLayout(GeneralPage);
    auto* nameLabel = new QLabel("Indexname", GeneralPage);
    NameEdit = new QLineEdit(GeneralPage);
    NameEdit->setObjectName("NameEdit");
    // Lets eventFilter see a key press before the field does, which is how a typed "." is dropped.
    NameEdit->installEventFilter(this);
    nameLabel->setBuddy(NameEdit);
    auto* kinds = new QGroupBox("Indextyp", GeneralPage);
    auto* kindLayout = new QVBoxLayout(kinds);
    HierarchicalRadio = new QRadioButton(U("&Hierarchisch (Eine Liste von Datenfeldern)"), kinds);
    HierarchicalRadio->setObjectName("HierarchicalRadio");
    CalculatedRadio = new QRadioButton(U("Bere&chnet (Eine Berechnungsvorschrift)"), kinds);
    CalculatedRadio->setObjectName("CalculatedRadio");
    FulltextRadio = new QRadioButton(U("&Fulltext (Indexes each single word from the given fields) "), kinds);
    FulltextRadio->setObjectName("FulltextRadio");
    HierarchicalRadio->setChecked(true);
    kindLayout->addWidget(HierarchicalRadio);
    kindLayout->addWidget(CalculatedRadio);
    kindLayout->addWidget(FulltextRadio);
    UniqueCheck = new QCheckBox("Eindeutigkeit", GeneralPage);
    UniqueCheck->setObjectName("UniqueCheck");
    page->addWidget(nameLabel);
    page->addWidget(NameEdit);
    page->addWidget(kinds);
    page->addWidget(UniqueCheck);
    page->addStretch();
  }
  PageControl->addTab(GeneralPage, "Allgemein");

  // Hierarchisch
  HierarchicalPage = new QWidget;
  HierarchicalPage->setObjectName("HierarchicalPage");
  {
    auto* grid = new QGridLayout(HierarchicalPage);
    grid->addWidget(new QLabel("Tabellenfelder", HierarchicalPage), 0, 0);
    grid->addWidget(new QLabel("Indexfelder", HierarchicalPage), 0, 2);
    AvailableList = new QListWidget(HierarchicalPage);
    AvailableList->setObjectName("AvailableList");
    // A column handed back by AddAvailable thus falls into its sorted place. IndexList must stay
    // unsorted, because its rows stand for FDescriptions by position.
    AvailableList->setSortingEnabled(true);
    IndexList = new QListWidget(HierarchicalPage);
    IndexList->setObjectName("IndexList");
    grid->addWidget(AvailableList, 1, 0);
    auto* moves = new QVBoxLayout;
    InsertBtn = ToolButton(HierarchicalPage, "InsertBtn", ">");
    DeleteBtn = ToolButton(HierarchicalPage, "DeleteBtn", "<");
    DeleteAllBtn = ToolButton(HierarchicalPage, "DeleteAllBtn", "<<");
    moves->addStretch();
    moves->addWidget(InsertBtn);
    moves->addWidget(DeleteBtn);
    moves->addWidget(DeleteAllBtn);
    moves->addStretch();
    grid->addLayout(moves, 1, 1);
    grid->addWidget(IndexList, 1, 2);
    auto* order = new QVBoxLayout;
    UpBtn = ToolButton(HierarchicalPage, "UpBtn", "");
    UpBtn->setArrowType(Qt::UpArrow);
    DownBtn = ToolButton(HierarchicalPage, "DownBtn", "");
    DownBtn->setArrowType(Qt::DownArrow);
    order->addStretch();
    order->addWidget(UpBtn);
    order->addWidget(DownBtn);
    order->addStretch();
    grid->addLayout(order, 1, 3);
    auto* below = new QHBoxLayout;
    LengthLabel = new QLabel(U("Länge"), HierarchicalPage);
    LengthSpin = new QSpinBox(HierarchicalPage);
    LengthSpin->setObjectName("LengthSpin");
    LengthSpin->setRange(0, 0);
    LengthLabel->setBuddy(LengthSpin);
    // Both radios have the page as parent and so exclude each other; the kind radios have the
    // group box as parent and form a set of their own.
    AscendingRadio = new QRadioButton("A&ufsteigend", HierarchicalPage);
    AscendingRadio->setObjectName("AscendingRadio");
    DescendingRadio = new QRadioButton("A&bsteigend", HierarchicalPage);
    DescendingRadio->setObjectName("DescendingRadio");
    AscendingRadio->setChecked(true);
    below->addWidget(LengthLabel);
    below->addWidget(LengthSpin);
    below->addStretch();
    below->addWidget(AscendingRadio);
    below->addWidget(DescendingRadio);
    grid->addLayout(below, 2, 2, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    // Hidden until SetEditableStringLength(true); without it a new column keeps Length 0, the
    // whole column.
    LengthLabel->setVisible(false);
    LengthSpin->setVisible(false);
  }
  PageControl->addTab(HierarchicalPage, "Hierarchisch");

  // Berechnet
  CalculatedPage = new QWidget;
  CalculatedPage->setObjectName("CalculatedPage");
  {
    // This page has no layout: SetTable places its three widgets itself, since the height of the
    // explanation depends on the table's level.
    ExplanationLabel = new QLabel(CalculatedPage);
    ExplanationLabel->setObjectName("ExplanationLabel");
    ExplanationLabel->setWordWrap(true);
    ExplanationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ExpressionLabel = new QLabel("Berechnungsvorschrift", CalculatedPage);
    ExpressionEdit = new QLineEdit(CalculatedPage);
    ExpressionEdit->setObjectName("ExpressionEdit");
    ExpressionLabel->setBuddy(ExpressionEdit);
  }
  PageControl->addTab(CalculatedPage, "Berechnet");

  // Fulltext: its texts stay English.
  FulltextPage = new QWidget;
  FulltextPage->setObjectName("FulltextPage");
  {
    auto* page = new QVBoxLayout(FulltextPage);
    page->addWidget(new QLabel("Check all columns which should be included in the fulltext index", FulltextPage));
    FulltextColumns = new QListWidget(FulltextPage);
    FulltextColumns->setObjectName("FulltextColumns");
    page->addWidget(FulltextColumns, 1);
    auto* dictionary = new QHBoxLayout;
    dictionary->addWidget(new QLabel("Dictionary Table", FulltextPage));
    DictionaryBox = new QComboBox(FulltextPage);
    DictionaryBox->setObjectName("DictionaryBox");
    dictionary->addWidget(DictionaryBox, 1);
    page->addLayout(dictionary);
    NewDictionaryGroup = new QGroupBox("New Dictionary Options", FulltextPage);
    NewDictionaryGroup->setObjectName("NewDictionaryGroup");
    auto* group = new QGridLayout(NewDictionaryGroup);
    group->addWidget(new QLabel("Table Name", NewDictionaryGroup), 0, 0);
    DictionaryNameEdit = new QLineEdit(NewDictionaryGroup);
    DictionaryNameEdit->setObjectName("DictionaryNameEdit");
    group->addWidget(DictionaryNameEdit, 0, 1);
    group->addWidget(new QLabel("Maximum Keyword Length", NewDictionaryGroup), 1, 0);
    KeywordLengthSpin = new QSpinBox(NewDictionaryGroup);
    KeywordLengthSpin->setObjectName("KeywordLengthSpin");
    KeywordLengthSpin->setRange(10, 32768);
    KeywordLengthSpin->setValue(20);
    group->addWidget(KeywordLengthSpin, 1, 1);
    page->addWidget(NewDictionaryGroup);
    auto* relevance = new QHBoxLayout;
    RelevanceLabel = new QLabel("Minimum Relevance (0 - 100)", FulltextPage);
    RelevanceSpin = new QSpinBox(FulltextPage);
    RelevanceSpin->setObjectName("RelevanceSpin");
    RelevanceSpin->setRange(0, 100);
    RelevanceSpin->setValue(50);
    relevance->addWidget(RelevanceLabel);
    relevance->addWidget(RelevanceSpin);
    relevance->addStretch();
    page->addLayout(relevance);
    // The user does not see these two, so MinRelevance gives the 50 set above unless other code
    // changes the box.
    RelevanceLabel->setVisible(false);
    RelevanceSpin->setVisible(false);
  }
  PageControl->addTab(FulltextPage, "Fulltext");

  // Erweitert
  ExtendedPage = new QWidget;
  ExtendedPage->setObjectName("ExtendedPage");
  {
    auto* page = new QVBoxLayout(ExtendedPage);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(U("Seitengröße"), ExtendedPage);
    CapacityBox = new QComboBox(ExtendedPage);
    CapacityBox->setObjectName("CapacityBox");
    // Any text can be typed here, so AcceptOK has to check that it is a number before the dialog
    // closes.
    CapacityBox->setEditable(true);
    CapacityBox->addItems({"1000000", "10000000", "100000000", "1000000000", "2000000000"});
    CapacityBox->setCurrentText("10000000");
    label->setBuddy(CapacityBox);
    row->addWidget(label);
    row->addWidget(CapacityBox, 1);
    page->addLayout(row);
    auto* text = new QLabel(
        U("Für Tabellen bis Level 3 kann die Kapazität des Index festgelegt werden. Ändern Sie diesen Wert, falls "
          "Ihre Tabelle sehr groß ist oder um zu optimieren. Die Kapazität ist die maximale Anzahl an Datensätzen "
          "die der Index halten kann.Ab Tabellen-Level 4 wird die Kapazität bei der Tabelle gespeichert."),
        ExtendedPage);
    text->setObjectName("CapacityExplanation");
    text->setWordWrap(true);
    page->addWidget(text);
    page->addStretch();
  }
  PageControl->addTab(ExtendedPage, "Erweitert");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKButton = new QPushButton("&OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  // UpdateOK enables the button once the name and the data of the chosen kind are there.
  OKButton->setEnabled(false);
  CancelButton = new QPushButton("Abbrechen", this);
  CancelButton->setObjectName("CancelButton");
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);

  // The result of AcceptOK is not needed here: on false it has set no modal result, and the dialog
  // stays open.
  connect(OKButton, &QPushButton::clicked, this, [this] { Guarded([this] { AcceptOK(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { SetModalResult(mrCancel); });
  connect(InsertBtn, &QToolButton::clicked, this, [this] { InsertColumn(); });
  connect(DeleteBtn, &QToolButton::clicked, this, [this] { DeleteColumn(); });
  connect(DeleteAllBtn, &QToolButton::clicked, this, [this] { DeleteAllColumns(); });
  connect(UpBtn, &QToolButton::clicked, this, [this] { MoveColumn(-1); });
  connect(DownBtn, &QToolButton::clicked, this, [this] { MoveColumn(1); });
  connect(AvailableList, &QListWidget::itemActivated, this, [this] { InsertColumn(); });
  // Also fires while ShowDescriptions rebuilds the list, so DescriptionSelected must cope with
  // having no current row.
  connect(IndexList, &QListWidget::currentRowChanged, this, [this] { DescriptionSelected(); });
  // A page chosen from the keyboard takes the focus to its first list or field.
  connect(PageControl, &QTabWidget::currentChanged, this, [this] {
    QWidget* page = PageControl->currentWidget();
    if (page == HierarchicalPage) AvailableList->setFocus();
    if (page == CalculatedPage) ExpressionEdit->setFocus();
  });
  connect(LengthSpin, &QSpinBox::valueChanged, this, [this] { StoreLength(); });
  // Watching one radio is enough: choosing the other one switches this one off, which is a toggle
  // too.
  connect(AscendingRadio, &QRadioButton::toggled, this, [this] { StoreDirection(); });
  for (QRadioButton* radio : {HierarchicalRadio, CalculatedRadio, FulltextRadio})
    connect(radio, &QRadioButton::toggled, this, [this](bool On) {
      // A change of kind toggles two radios, one off and one on. Only the one going on is
      // followed, so the tabs are set once, with the new choice in place.
      if (On) KindChanged();
    });
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
  connect(ExpressionEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
  connect(DictionaryNameEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
  connect(FulltextColumns, &QListWidget::itemChanged, this, [this] { UpdateOK(); });
  connect(DictionaryBox, &QComboBox::currentIndexChanged, this, [this] { UpdateOK(); });
  KindChanged();
  SetBounds(0, 0, 470, 400);
}

TIndexDefinition::~TIndexDefinition() = default;

// --- Table and loading ---

void TIndexDefinition::SetTable(KdbDataSet::TKdbTable* Table) {
  // The table is only pointed to, not owned. ColumnSize and LoadIndex go back to it, so it has to
  // stay alive as long as the dialog is used.
  FTable = Table;
  // Holds UpdateOK back while items, check states and dictionary entries change below. It is
  // released before the two closing calls, which then judge the finished lists.
  FFilling = true;
  AvailableList->clear();
  FulltextColumns->clear();
  FDescriptions.clear();
  // A closed table is opened once, so that its level and columns are those of its file.
  if (!Table->Active() && !Table->TableName().empty() && Table->Exists()) {
    Table->Open();
    Table->Close();
  }
  TKdbFieldDefs& defs = Table->FieldDefsKdb();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TKdbFieldDef* def = defs.Items(i);
    const TKdbDataType type = def->DataTypeKdb();
    // Columns of these three types are offered nowhere. A memo passes but goes to the full-text
    // list alone, so six columns of which one is a memo give five available and six full-text
    // entries.
    if (type == dtUnknown || type == dtBlob || type == dtRelation) continue;
    if (type != dtMemo) AddAvailable(def->Name());
    auto* item = new QListWidgetItem(AnsiToQString(def->Name()), FulltextColumns);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state, so it is set even though it is
    // "unchecked".
    item->setCheckState(Qt::Unchecked);
  }
  // With the first row current, the insert button works at once; an empty list simply keeps no
  // current row.
  AvailableList->setCurrentRow(0);
  FulltextColumns->setCurrentRow(0);

  const int32_t level = Table->TableLevel();
  // Level 4 is the border for three things: the capacity page goes, the full-text kind comes, and
  // the longest expression grows from 40 to 255 characters.
  const bool modern = level >= 4;
  PageControl->setTabVisible(PageControl->indexOf(ExtendedPage), !modern);
  // From level 4 the page is hidden and the table keeps its capacity.
  CapacityBox->setCurrentText(QString::number(Table->Capacity()));
  FulltextRadio->setVisible(modern);
  // The same number limits the field and appears in the explanation, so the two cannot disagree: a
  // level 3 table reads "(maximal 40 Zeichen)".
  const int32_t maximum = modern ? 255 : 40;
  ExpressionEdit->setMaxLength(maximum);
  ExplanationLabel->setText(AnsiToQString(Format(
      Utf8ToAnsi("Bitte geben Sie einen KestrelDB Ausdruck ein (maximal %d Zeichen). Beispiel:\n\r\n\rAbs(Debit)\n\r"
                 "Nachname + \" \" + Vorname"),
      {maximum})));
  // Each widget is placed below the one before. With height 108 the label starts at 8, the caption
  // at 8 + 108 + 12 = 128 and the field at 128 + 16 + 14 = 158; with 66 the last two are at 86 and
  // 116.
  const int32_t height = level >= 5 ? 108 : 66;
  ExplanationLabel->setGeometry(8, 8, 420, height);
  ExpressionLabel->setGeometry(8, 8 + height + 12, 420, 16);
  ExpressionEdit->setGeometry(8, 8 + height + 12 + 16 + 14, 420, 22);

  DictionaryBox->clear();
  // The order of the entries is a rule: 0 is no dictionary, 1 a new one, and existing tables start
  // at 2. Dictionary, IsNewDictionary and UpdateOK work with these positions.
  DictionaryBox->addItem("");
  DictionaryBox->addItem(NewDictionaryText);
  // Without a database the box keeps just its two fixed entries.
  if (TKdbDatabase* database = Table->GetDatabase()) {
    TStringList names;
    database->GetTableNames(names);
    for (const std::string& name : names.Strings()) DictionaryBox->addItem(AnsiToQString(name));
  }
  DictionaryBox->setCurrentIndex(0);
  FFilling = false;
  // FDescriptions is empty by now, so this clears the index list of an earlier table and disables
  // the direction radios.
  ShowDescriptions(-1);
  KindChanged();
}

void TIndexDefinition::LoadIndex(const std::string& Name) {
  // SetTable has to come first. Loading appends to FDescriptions and takes columns out of
  // AvailableList, so it counts on the state SetTable leaves: no index columns and a full list of
  // available ones.
  if (FTable == nullptr) return;
  TIndexDefs& defs = FTable->IndexDefs();
  TIndexDef* def = defs.Find(Name);
  if (def == nullptr) {
    // The definitions may not have been read yet.
    FTable->ReadIndexDefs();
    def = defs.Find(Name);
  }
  // The dialog then stays as for a new index, and with FLoaded still false IsChanged answers true.
  if (def == nullptr) return;
  FLoaded = true;
  // ShowFullIndexName is read here, so a caller who wants names without extension sets it before
  // loading. Text set by code does not pass through eventFilter, hence the cut.
  NameEdit->setText(AnsiToQString(ShowFullIndexName ? def->Name() : WithoutExtension(def->Name())));
  UniqueCheck->setChecked((def->Options() & ixUnique) != 0);
  if ((def->Options() & ixExpression) != 0) {
    // Checking the radio runs KindChanged through its signal, which brings up the matching tab.
    CalculatedRadio->setChecked(true);
    ExpressionEdit->setText(AnsiToQString(def->Expression()));
  } else {
    HierarchicalRadio->setChecked(true);
    std::string item;
    // Takes Fields apart at the semicolons: "Ortsteil;Ort" gives two descriptions in that order,
    // which is the order of the key.
    for (int32_t pos = 1; NextToken(def->Fields(), ';', '"', item, pos);) {
      TIndexDescription description;
      const size_t colon = item.find(':');
      // Without a colon, substr gets npos as its length and takes the whole item. "Name:10" gives
      // the name "Name" and Length 10; a length that is no integer falls back to 0, the whole
      // column.
      description.Name = Trim(item.substr(0, colon));
      if (colon != std::string::npos && !TryStrToInt(Trim(item.substr(colon + 1)), description.Length))
        description.Length = 0;
      description.Ascending = def->DescFields().find(description.Name) == std::string::npos;
      FDescriptions.push_back(description);
      // A column is to stand in one of the two lists only, or it could be inserted twice. The rows
      // are walked from the end, so a removal does not shift those still to be looked at; takeItem
      // gives the item up, so it is deleted here.
      for (int32_t i = AvailableList->count() - 1; i >= 0; --i)
        if (QStringToAnsi(AvailableList->item(i)->text()) == description.Name) delete AvailableList->takeItem(i);
    }
    AvailableList->setCurrentRow(0);
    ShowDescriptions(0);
  }
  // These are the definition's own values, not what the widgets show, and IsChanged compares the
  // dialog's results with them.
  FLoadedName = def->Name();
  // Options() can yield only these two bits. Another flag kept here would make an untouched index
  // count as changed.
  FLoadedOptions = def->Options() & (ixUnique | ixExpression);
  FLoadedExpression = def->Expression();
  FLoadedFields = def->Fields();
  FLoadedDescFields = def->DescFields();
  // The user cannot turn a loaded index into a full-text one.
  FulltextRadio->setEnabled(false);
  UpdateOK();
}

void TIndexDefinition::SetEditableStringLength(bool Value) {
  if (isVisible()) throw Exception(u"EditableStringLength must be set before displaying this dialog");
  FEditableStringLength = Value;
  LengthLabel->setVisible(Value);
  LengthSpin->setVisible(Value);
  // Gives the length box its range, or takes it away, for the row that is already selected.
  // Lengths held in FDescriptions are not touched.
  DescriptionSelected();
}

// --- Results ---

bool TIndexDefinition::IsCalculated() const { return CalculatedRadio->isChecked(); }

bool TIndexDefinition::IsFulltext() const { return FulltextRadio->isChecked(); }

std::string TIndexDefinition::GetExpression() const {
  return IsCalculated() ? Trim(QStringToAnsi(ExpressionEdit->text())) : std::string();
}

// Read from the box on each call, not stored by AcceptOK. AcceptOK is where a text that is no
// integer keeps the dialog open.
int32_t TIndexDefinition::GetCapacity() const {
  int32_t value = 0;
  TryStrToInt(Trim(QStringToAnsi(CapacityBox->currentText())), value);
  return value;
}

std::string TIndexDefinition::GetDefinitionText(int32_t Kind) const {
  std::string text;
  auto add = [&text](const std::string& Item) { text += (text.empty() ? "" : ";") + Item; };
  if (Kind == 2) {
    // The names come in the order of the table's columns, whatever the order in which they were
    // checked.
    for (int32_t i = 0; i < FulltextColumns->count(); ++i)
      if (FulltextColumns->item(i)->checkState() == Qt::Checked) add(Trim(QStringToAnsi(FulltextColumns->item(i)->text())));
    return text;
  }
  for (const TIndexDescription& d : FDescriptions) {
    // With Datum descending and Name:10 ascending, kind 0 gives "Datum;Name:10" and kind 1 gives
    // "Datum". A kind other than 1 and 2 is treated as 0.
    if (Kind == 1 && d.Ascending) continue;
    add(d.Length != 0 ? d.Name + ":" + std::to_string(d.Length) : d.Name);
  }
  return text;
}

std::string TIndexDefinition::Dictionary() const {
  // "<= 0" covers the empty first entry and also -1, no selection. For a new dictionary this
  // returns the entry's own text, so a caller asks IsNewDictionary before using it as a table
  // name.
  return DictionaryBox->currentIndex() <= 0 ? std::string() : QStringToAnsi(DictionaryBox->currentText());
}

bool TIndexDefinition::IsNewDictionary() const { return DictionaryBox->currentIndex() == 1; }

std::string TIndexDefinition::NewDictionaryName() const { return Trim(QStringToAnsi(DictionaryNameEdit->text())); }

int32_t TIndexDefinition::KeywordLength() const { return KeywordLengthSpin->value(); }

int32_t TIndexDefinition::MinRelevance() const { return RelevanceSpin->value(); }

int32_t TIndexDefinition::Options() const {
  return (UniqueCheck->isChecked() ? ixUnique : 0) | (IsCalculated() ? ixExpression : 0);
}

// The options come before the contents for a reason: a switch between expression and column list
// changes ixExpression and is caught there, so further down the loaded index and the dialog are of
// the same kind.
bool TIndexDefinition::IsChanged() const {
  if (!FLoaded) return true;
  if (IsFulltext()) return true;  // a loaded index is never a full-text one
  if (Options() != FLoadedOptions) return true;
  if (IsCalculated()) {
    if (GetExpression() != FLoadedExpression) return true;
  } else if (GetDefinitionText(0) != FLoadedFields || GetDefinitionText(1) != FLoadedDescFields) {
    return true;
  }
  // The extension is dropped on both sides, since the field may show the name with or without it:
  // "Doppelt" against "Doppelt.ind" is no change, "Zweifach" is one.
  return WithoutExtension(FLoadedName) != WithoutExtension(QStringToAnsi(NameEdit->text()));
}

bool TIndexDefinition::AcceptOK() {
  // The method is public and can be called without the button, so it applies the button's
  // condition itself.
  if (!OKButton->isEnabled()) return false;
  IndexName = QStringToAnsi(NameEdit->text());
  Unique = UniqueCheck->isChecked();
  int32_t capacity = 0;
  // The value is parsed just to see whether it is a number; "viel" leaves the modal result alone.
  // From level 4 the page is hidden, and the box holds the capacity SetTable took from the table.
  if (!TryStrToInt(Trim(QStringToAnsi(CapacityBox->currentText())), capacity)) return false;
  SetModalResult(mrOk);
  return true;
}

// --- The index column list ---

void TIndexDefinition::AddAvailable(const std::string& Name) { AvailableList->addItem(AnsiToQString(Name)); }

// 0 stands for no table, no such column and a column that is not text. Callers need no
// distinction: in each case there is no key length to set.
int32_t TIndexDefinition::ColumnSize(const std::string& Name) const {
  if (FTable == nullptr) return 0;
  const TKdbFieldDef* def = FTable->FieldDefsKdb().Find(Name);
  if (def == nullptr) return 0;
  return def->DataTypeKdb() == dtString || def->DataTypeKdb() == dtWideString ? def->Size() : 0;
}

// A text column of size 0 does not count either, so DescriptionSelected cannot end up with a range
// from 1 to 0.
bool TIndexDefinition::IsTextColumn(const std::string& Name) const { return ColumnSize(Name) > 0; }

// For a column of size 30, Length 10 gives "1. Name:10, aufsteigend", while 0 and 30 both give "1.
// Name, aufsteigend". This is for display only: GetDefinitionText still writes ":30". An Index out
// of range throws from at().
std::string TIndexDefinition::DescriptionText(int32_t Index) const {
  const TIndexDescription& d = FDescriptions.at(size_t(Index));
  std::string text = d.Length != 0 && d.Length != ColumnSize(d.Name)
                         ? Format("%d. %s:%d, ", {Index + 1, d.Name, d.Length})
                         : Format("%d. %s, ", {Index + 1, d.Name});
  return text + (d.Ascending ? "aufsteigend" : "absteigend");
}

// Rebuilds all rows, because each text starts with its position, and an insert, delete or move can
// renumber the others.
void TIndexDefinition::ShowDescriptions(int32_t Selected) {
  FFilling = true;
  IndexList->clear();
  for (int32_t i = 0; i < int32_t(FDescriptions.size()); ++i) IndexList->addItem(AnsiToQString(DescriptionText(i)));
  // Keeps a row selected after a delete: with the last of three rows gone, Selected 2 becomes 1.
  // An empty list gives -1, no selection.
  if (Selected < 0 || Selected >= IndexList->count()) Selected = IndexList->count() - 1;
  IndexList->setCurrentRow(Selected);
  FFilling = false;
  // Called directly as well, since a list that was empty and stays empty has no change of row to
  // signal.
  DescriptionSelected();
  UpdateOK();
}

// Carries the selected column from FDescriptions to the direction and length controls;
// StoreDirection and StoreLength go the other way. FFilling keeps the two directions apart:
// without it, setting a control here would store it and rebuild the list in the middle of showing
// it.
void TIndexDefinition::DescriptionSelected() {
  const int32_t row = IndexList->currentRow();
  const bool valid = row >= 0 && row < int32_t(FDescriptions.size());
  FFilling = true;
  if (valid) (FDescriptions[size_t(row)].Ascending ? AscendingRadio : DescendingRadio)->setChecked(true);
  AscendingRadio->setEnabled(valid);
  DescendingRadio->setEnabled(valid);
  if (FEditableStringLength && valid && IsTextColumn(FDescriptions[size_t(row)].Name)) {
    const TIndexDescription& d = FDescriptions[size_t(row)];
    const int32_t size = ColumnSize(d.Name);
    LengthSpin->setEnabled(true);
    // The range has to come before the value, because a spin box cuts a value to its range. Length
    // 0 is shown as the full size, 30 for a 30-character column, but stays 0 in the description
    // until the user changes it.
    LengthSpin->setRange(1, size);
    LengthSpin->setValue(d.Length == 0 ? size : d.Length);
  } else {
    // No column, no text column or lengths not editable: the box is emptied and disabled, and
    // StoreLength goes by that disabled state.
    LengthSpin->setRange(0, 0);
    LengthSpin->setValue(0);
    LengthSpin->setEnabled(false);
  }
  FFilling = false;
}

void TIndexDefinition::StoreLength() {
  const int32_t row = IndexList->currentRow();
  if (FFilling || !LengthSpin->isEnabled() || row < 0 || row >= int32_t(FDescriptions.size())) return;
  FDescriptions[size_t(row)].Length = LengthSpin->value();
  // Redraws the row with its new length and keeps it selected, so the user can go on changing the
  // value.
  ShowDescriptions(row);
}

void TIndexDefinition::StoreDirection() {
  const int32_t row = IndexList->currentRow();
  if (FFilling || row < 0 || row >= int32_t(FDescriptions.size())) return;
  FDescriptions[size_t(row)].Ascending = AscendingRadio->isChecked();
  ShowDescriptions(row);
}

void TIndexDefinition::InsertColumn() {
  QListWidgetItem* item = AvailableList->currentItem();
  if (item == nullptr) return;
  // A new column starts ascending and with Length 0, the whole column. The text is copied before
  // the item is deleted below.
  FDescriptions.push_back({QStringToAnsi(item->text()), 0, true});
  delete AvailableList->takeItem(AvailableList->row(item));
  // The first remaining column becomes current, so repeated clicks insert one column after the
  // other.
  AvailableList->setCurrentRow(0);
  ShowDescriptions(int32_t(FDescriptions.size()) - 1);
}

void TIndexDefinition::DeleteColumn() {
  const int32_t row = IndexList->currentRow();
  if (row < 0 || row >= int32_t(FDescriptions.size())) return;
  // The name is handed back before the erase, which destroys it. Length and direction are lost:
  // inserted again, the column starts with the defaults.
  AddAvailable(FDescriptions[size_t(row)].Name);
  FDescriptions.erase(FDescriptions.begin() + row);
  // The same row number now means the column that followed; ShowDescriptions falls back to the
  // last one if none did.
  ShowDescriptions(row);
}

void TIndexDefinition::DeleteAllColumns() {
  for (const TIndexDescription& d : FDescriptions) AddAvailable(d.Name);
  FDescriptions.clear();
  ShowDescriptions(-1);
}

void TIndexDefinition::MoveColumn(int32_t Delta) {
  const int32_t row = IndexList->currentRow();
  const int32_t other = row + Delta;
  // row needs its own test: with nothing selected it is -1, and a Delta of 1 would make other a
  // valid 0.
  if (row < 0 || other < 0 || other >= int32_t(FDescriptions.size())) return;
  std::swap(FDescriptions[size_t(row)], FDescriptions[size_t(other)]);
  // The selection goes along with the column, so further clicks keep moving the same one.
  ShowDescriptions(other);
}

// --- Kind and OK ---

void TIndexDefinition::KindChanged() {
  // The radios exclude each other, so one of the three tabs is shown. What was entered on the
  // hidden ones is kept and comes back when the kind is switched again.
  PageControl->setTabVisible(PageControl->indexOf(HierarchicalPage), HierarchicalRadio->isChecked());
  PageControl->setTabVisible(PageControl->indexOf(CalculatedPage), CalculatedRadio->isChecked());
  PageControl->setTabVisible(PageControl->indexOf(FulltextPage), FulltextRadio->isChecked());
  UniqueCheck->setEnabled(!FulltextRadio->isChecked());
  UpdateOK();
}

void TIndexDefinition::UpdateOK() {
  // While the lists are being filled the state would be judged on half the data; the code that
  // sets FFilling arranges for a later call.
  if (FFilling) return;
  const bool newDictionary = IsNewDictionary();
  NewDictionaryGroup->setEnabled(newDictionary);
  // A name is needed for all kinds. On top of it come at least one column, an expression that is
  // more than blanks, or, for full text, a checked column and a dictionary; a new dictionary also
  // needs its name.
  bool ok = !NameEdit->text().isEmpty();
  if (HierarchicalRadio->isChecked())
    ok = ok && !FDescriptions.empty();
  else if (CalculatedRadio->isChecked())
    ok = ok && !ExpressionEdit->text().trimmed().isEmpty();
  else
    ok = ok && !GetDefinitionText(2).empty() && DictionaryBox->currentIndex() > 0 &&
         (!newDictionary || !DictionaryNameEdit->text().trimmed().isEmpty());
  OKButton->setEnabled(ok);
}

void TIndexDefinition::DoShow() {
  TForm::DoShow();
  // The dialog opens on the first page even if it was left on another. The focus is set after
  // that, because a page change can move it.
  PageControl->setCurrentWidget(GeneralPage);
  NameEdit->setFocus();
}

bool TIndexDefinition::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true swallows the key press, so "Nach.Nr" typed in arrives as "NachNr". Other keys
  // and other widgets go on to the form.
  if (Watched == NameEdit && Event->type() == QEvent::KeyPress && !ShowFullIndexName &&
      static_cast<QKeyEvent*>(Event)->text() == ".")
    return true;
  return TForm::eventFilter(Watched, Event);
}
