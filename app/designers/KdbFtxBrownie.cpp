/*
 * Leads through five pages and then builds or renews a full-text index on a table that the caller
 * owns. SetTable must come first: it reads the table's columns, finds its keyword tables and picks
 * the first page. Each change to a field that matters runs PreparePage, which sets the buttons for
 * the current page, and LeavePage copies a page's fields into members when the page is left. The
 * last page calls Run, which for a new index creates the keyword table and the Relation column,
 * and then builds the index from those members. The flag FPreparing keeps the signals of fields
 * that the code itself fills from starting this again.
 */
#include "app/designers/KdbFtxBrownie.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Timers.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

using namespace KdbDataSet;

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

void ShowInformation(const char* Utf8) { MessageBox(Utf8ToWide(Utf8), u"Information", MB_OK | MB_ICONINFORMATION); }

// A label that wraps its text.
QLabel* Text(QWidget* Parent, const char* Utf8) {
  auto* label = new QLabel(U(Utf8), Parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The buttons beside the column lists share one width.
QToolButton* MoveButton(QWidget* Parent, const char* Name, const char* Caption) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(Name);
  button->setText(Caption);
  button->setFixedWidth(40);
  return button;
}

// The name without what follows its last "." (not in a folder name).
std::string WithoutExtension(const std::string& Name) {
  // A dot counts only after the last slash or backslash. "words.dat" has its dot at 5 and gives
  // "words". "a.b/words" has its dot at 1 and its slash at 3, so the name comes back whole, as
  // does a name without a dot.
  const size_t dot = Name.rfind('.');
  const size_t slash = Name.find_last_of("/\\");
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? Name : Name.substr(0, dot);
}

bool IsTextColumn(TKdbDataType Type, bool Wide) {
  // Wide columns count only when the index is to hold Unicode, so switching Unicode changes which
  // columns the third page can offer.
  return Type == dtString || Type == dtMemo || (Wide && (Type == dtWideString || Type == dtWideMemo));
}

}  // namespace

struct TFxtBrownieForm::TSavedProgress {
  // The handler sits in a struct behind a pointer so that "nothing saved" (no struct) differs from
  // "the table had no handler" (a struct with an empty event).
  KdbDataSet::TKdbProgressEvent Event;
};

TFxtBrownieForm::TFxtBrownieForm(TComponent* AOwner) : TForm(AOwner) {
  setObjectName("FxtBrownieForm");
  SetCaption("Volltext-Index erstellen");
  auto* layout = new QVBoxLayout(this);
  // The pages are added in the order of the steps, so the stack's index is the step number, 0 to
  // 4. Step, ShowStep, StepVisible, PreparePage and LeavePage all rely on that order.
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName("PageControl");
  layout->addWidget(PageControl, 1);

  // Step 1: the existing keyword indexes.
  Step1Page = new QWidget;
  Step1Page->setObjectName("Step1Page");
  {
    auto* page = new QVBoxLayout(Step1Page);
    page->addWidget(Text(Step1Page,
                         "Für diese Tabelle exitiert bereits ein Volltext-Index. Sie können einen bestehenden Index "
                         "erneuern oder einen neuen erstellen."));
    RenewRadio = new QRadioButton(U("Bestehenden Volltext-Index erneuern"), Step1Page);
    RenewRadio->setObjectName("RenewRadio");
    RenewRadio->setChecked(true);
    ExistingBox = new QComboBox(Step1Page);
    ExistingBox->setObjectName("ExistingBox");
    NewRadio = new QRadioButton(U("Neuen Volltext-Index erzeugen"), Step1Page);
    NewRadio->setObjectName("NewRadio");
    page->addWidget(RenewRadio);
    auto* indent = new QHBoxLayout;
    indent->addSpacing(20);
    indent->addWidget(ExistingBox, 1);
    page->addLayout(indent);
    page->addWidget(NewRadio);
    page->addStretch();
  }
  PageControl->addWidget(Step1Page);

  // Step 2: the names of a new index.
  Step2Page = new QWidget;
  Step2Page->setObjectName("Step2Page");
  {
    auto* page = new QVBoxLayout(Step2Page);
    page->addWidget(
        Text(Step2Page, "Geben Sie den Namen der Tabelle an, die die gefundenen Stichwörter enthalten soll."));
    KeywordTableEdit = new QLineEdit(Step2Page);
    KeywordTableEdit->setObjectName("KeywordTableEdit");
    page->addWidget(KeywordTableEdit);
    page->addWidget(Text(Step2Page,
                         "Vergeben Sie nun einen Namen für das Feld der Haupttabelle, in dem die Stichwörter aus der "
                         "Stichworttabelle angezeigt werden."));
    RelationColumnEdit = new QLineEdit(Step2Page);
    RelationColumnEdit->setObjectName("RelationColumnEdit");
    RelationColumnEdit->setMaxLength(40);
    // The filter lets eventFilter see the focus leave this field, where a column name that is
    // already taken is reported.
    RelationColumnEdit->installEventFilter(this);
    page->addWidget(RelationColumnEdit);
    auto* length = new QHBoxLayout;
    auto* lengthLabel = new QLabel(U("Maximale Stichwortlänge"), Step2Page);
    MaxLengthSpin = new QSpinBox(Step2Page);
    MaxLengthSpin->setObjectName("MaxLengthSpin");
    // The value becomes the length of the word column in CreateKeywordTable. It is used for a new
    // index only; PrepareExisting disables the field when renewing.
    MaxLengthSpin->setRange(1, 255);
    MaxLengthSpin->setValue(20);
    lengthLabel->setBuddy(MaxLengthSpin);
    length->addWidget(lengthLabel);
    length->addWidget(MaxLengthSpin);
    length->addStretch();
    page->addLayout(length);
    UnicodeLabel = Text(Step2Page, "Die Tabelle enthält ein oder mehrere Unicode-Felder.");
    UnicodeLabel->setObjectName("UnicodeLabel");
    UnicodeCheck = new QCheckBox(U("Unicode im Volltext-Index unterstützten"), Step2Page);
    UnicodeCheck->setObjectName("UnicodeCheck");
    page->addWidget(UnicodeLabel);
    page->addWidget(UnicodeCheck);
    page->addStretch();
  }
  PageControl->addWidget(Step2Page);

  // Step 3: the columns.
  Step3Page = new QWidget;
  Step3Page->setObjectName("Step3Page");
  {
    auto* grid = new QGridLayout(Step3Page);
    grid->addWidget(Text(Step3Page,
                         "Suchen Sie nun die Spalten aus, deren Inhalt bei der Erstellung des Volltex-Index "
                         "berücksichtigt werden sollen."),
                    0, 0, 1, 3);
    AvailableList = new QListWidget(Step3Page);
    AvailableList->setObjectName("AvailableList");
    // Both lists sort themselves, so an added item lands at its alphabetical place and not at the
    // end. MoveItem therefore selects it by its pointer, and LeavePage gets the columns in
    // alphabetical order, whatever order they were chosen in.
    AvailableList->setSortingEnabled(true);
    ChosenList = new QListWidget(Step3Page);
    ChosenList->setObjectName("ChosenList");
    ChosenList->setSortingEnabled(true);
    auto* moves = new QVBoxLayout;
    ChooseAllBtn = MoveButton(Step3Page, "ChooseAllBtn", ">>");
    ChooseOneBtn = MoveButton(Step3Page, "ChooseOneBtn", ">");
    RemoveOneBtn = MoveButton(Step3Page, "RemoveOneBtn", "<");
    RemoveAllBtn = MoveButton(Step3Page, "RemoveAllBtn", "<<");
    moves->addStretch();
    for (QToolButton* button : {ChooseAllBtn, ChooseOneBtn, RemoveOneBtn, RemoveAllBtn}) moves->addWidget(button);
    moves->addStretch();
    grid->addWidget(AvailableList, 1, 0);
    grid->addLayout(moves, 1, 1);
    grid->addWidget(ChosenList, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(1, 1);
  }
  PageControl->addWidget(Step3Page);

  // Step 4: the limits.
  Step4Page = new QWidget;
  Step4Page->setObjectName("Step4Page");
  {
    auto* page = new QVBoxLayout(Step4Page);
    page->addWidget(Text(Step4Page,
                         "Um die Effizienz des Volltext-Index zu erhöhen sollten Wörter, die sehr oft vorkommen, "
                         "weggelassen werden."));
    auto* limit = new QHBoxLayout;
    auto* limitLabel = new QLabel(U("Obergrenze für die Häufigkeit"), Step4Page);
    FrequencySpin = new QSpinBox(Step4Page);
    FrequencySpin->setObjectName("FrequencySpin");
    FrequencySpin->setRange(0, 9999);
    FrequencySpin->setValue(1000);
    limitLabel->setBuddy(FrequencySpin);
    limit->addWidget(limitLabel);
    limit->addWidget(FrequencySpin);
    limit->addStretch();
    page->addLayout(limit);
    page->addWidget(Text(Step4Page,
                         "Bedeutungslose sollten Wörter unberücksichtigt bleiben. Geben Sie hier eine Datei an, in der "
                         "die Wörter enthalten sind, die nicht in den Volltext-Index aufgenommen werden sollen. "
                         "(Format: Ein Wort pro Zeile)"));
    auto* file = new QHBoxLayout;
    StopWordEdit = new QLineEdit(Step4Page);
    StopWordEdit->setObjectName("StopWordEdit");
    StopWordBtn = MoveButton(Step4Page, "StopWordBtn", "...");
    file->addWidget(StopWordEdit, 1);
    file->addWidget(StopWordBtn);
    page->addLayout(file);
    page->addStretch();
  }
  PageControl->addWidget(Step4Page);

  // Step 5: the run.
  Step5Page = new QWidget;
  Step5Page->setObjectName("Step5Page");
  {
    auto* page = new QVBoxLayout(Step5Page);
    page->addWidget(Text(Step5Page, "Schritt 1: Struktur der beteiligten Tabellen bearbeiten"));
    UpdateProgress = new QProgressBar(Step5Page);
    UpdateProgress->setObjectName("UpdateProgress");
    page->addWidget(UpdateProgress);
    page->addSpacing(12);
    page->addWidget(Text(Step5Page, "Schritt 2: Volltextindizierung durchführen"));
    IndexProgress = new QProgressBar(Step5Page);
    IndexProgress->setObjectName("IndexProgress");
    page->addWidget(IndexProgress);
    page->addSpacing(12);
    DoneLabel = Text(Step5Page, "Volltextindizierung erfolgreich abgeschlossen");
    DoneLabel->setObjectName("DoneLabel");
    DoneLabel->setVisible(false);
    page->addWidget(DoneLabel);
    page->addStretch();
  }
  PageControl->addWidget(Step5Page);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BackButton = new QPushButton(U("< &Zurück"), this);
  BackButton->setObjectName("BackButton");
  NextButton = new QPushButton(U("&Weiter >"), this);
  NextButton->setObjectName("NextButton");
  NextButton->setDefault(true);
  CancelButton = new QPushButton("Abbrechen", this);
  CancelButton->setObjectName("CancelButton");
  buttons->addWidget(BackButton);
  buttons->addWidget(NextButton);
  buttons->addSpacing(8);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);

  CloseTimer = new TTimer(this);
  // The timer stays off until BuildIndex has succeeded. It then leaves the success message on view
  // for three seconds and closes the form; the handler turns the timer off first so that it fires
  // once.
  CloseTimer->SetEnabled(false);
  CloseTimer->SetInterval(3000);
  CloseTimer->OnTimer = [this](TObject*) {
    CloseTimer->SetEnabled(false);
    SetModalResult(mrOk);
  };

  // The signals are connected after the fields have their first values, so building the form runs
  // none of these handlers. Those that can reach the engine or the disk go through Guarded, since
  // an exception must not travel through Qt's event loop.
  connect(NextButton, &QPushButton::clicked, this, [this] { Guarded([this] { Next(); }); });
  connect(BackButton, &QPushButton::clicked, this, [this] { Guarded([this] { Back(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    // Run disables Cancel while the tables are being changed. Escape follows the same state,
    // otherwise it could end the form in the middle of a run.
    if (CancelButton->isEnabled()) SetModalResult(mrCancel);
  });
  connect(ChooseAllBtn, &QToolButton::clicked, this, [this] { ChooseAll(); });
  connect(ChooseOneBtn, &QToolButton::clicked, this, [this] { ChooseOne(); });
  connect(RemoveOneBtn, &QToolButton::clicked, this, [this] { RemoveOne(); });
  connect(RemoveAllBtn, &QToolButton::clicked, this, [this] { RemoveAll(); });
  connect(AvailableList, &QListWidget::itemActivated, this, [this] { ChooseOne(); });
  connect(ChosenList, &QListWidget::itemActivated, this, [this] { RemoveOne(); });
  connect(StopWordBtn, &QToolButton::clicked, this, [this] { Guarded([this] { ChooseStopWordFile(); }); });
  // A switch between the two radio buttons makes both of them emit toggled. Only the one that goes
  // on acts, so the page is prepared once.
  for (QRadioButton* radio : {RenewRadio, NewRadio})
    connect(radio, &QRadioButton::toggled, this, [this](bool On) {
      if (On) Guarded([this] { PreparePage(); });
    });
  connect(ExistingBox, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { PreparePage(); }); });
  for (QLineEdit* edit : {KeywordTableEdit, RelationColumnEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { Guarded([this] { PreparePage(); }); });
  connect(UnicodeCheck, &QCheckBox::toggled, this, [this](bool On) {
    // While FPreparing is set, SetTable or PrepareExisting is changing the box and refills the
    // columns itself. Only a change by the user goes on, and it empties the list of chosen
    // columns, because FillColumns starts over.
    if (FPreparing || !UnicodeCheck->isEnabled()) return;
    Unicode = On;
    FillColumns();
    PreparePage();
  });
  SetBounds(0, 0, 480, 360);
}

TFxtBrownieForm::~TFxtBrownieForm() {
  // The main table belongs to the caller and outlives the form, while the handler set by
  // TakeProgress captures the form. It has to be replaced before the form is gone.
  RestoreProgress();
  // The main table lets go of the keyword table before it is freed.
  if (MainTable != nullptr && KeywordTable && MainTable->FullTextTable() == KeywordTable.get())
    MainTable->SetFullTextTable(nullptr);
  FRelationTable.reset();
  KeywordTable.reset();
}

// --- Preparing ---

void TFxtBrownieForm::SetTable(KdbDataSet::TKdbTable* Table) {
  // The table is borrowed, not owned. PreparePage does nothing until this pointer is set, so the
  // form is of no use before this call.
  MainTable = Table;
  // A closed table is opened once, so that its columns are those of its file.
  if (!Table->Active() && Table->Exists()) {
    Table->Open();
    Table->Close();
  }
  TKdbFieldDefs& defs = Table->FieldDefsKdb();
  bool autoInc = false;
  bool wide = false;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TKdbDataType type = defs.Items(i)->DataTypeKdb();
    autoInc = autoInc || type == dtAutoInc;
    wide = wide || type == dtWideString || type == dtWideMemo;
  }
  if (!autoInc) ShowInformation("Die Tabelle muss ein Feld vom Typ AutoInc enthalten.");

  // The keyword tables that the Relation columns lead to.  The pages are
  // prepared once all is filled.
  FPreparing = true;
  // A new index is the starting assumption. If no keyword table is found, the first page is not
  // shown and PrepareExisting, which otherwise decides this, does not run.
  NewIndex = true;
  ExistingBox->clear();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TKdbFieldDef* def = defs.Items(i);
    if (def->DataTypeKdb() != dtRelation) continue;
    const std::string tableName = WithoutExtension(def->TypeText());
    KdbDataSet::TKdbTable keywords;
    keywords.SetDatabaseName(Table->DatabaseName());
    keywords.SetTableName(tableName);
    bool counter = false, frequency = false, narrow = false, wideWords = false;
    try {
      keywords.Open();
      TKdbFieldDefs& columns = keywords.FieldDefsKdb();
      for (int32_t c = 0; c < columns.Count(); ++c) {
        const TKdbDataType type = columns.Items(c)->DataTypeKdb();
        counter = counter || type == dtAutoInc;
        frequency = frequency || type == dtSmallInt;
        narrow = narrow || type == dtString;
        wideWords = wideWords || type == dtWideString;
      }
      keywords.Close();
    } catch (const Exception&) {
      // Not a table of this database: no keyword table.
      continue;
    }
    // A keyword table is recognised by its column types, not by its names: an AutoInc, a SmallInt
    // and at least one String or WideString column, the same set that CreateKeywordTable makes.
    if (!counter || !frequency) continue;
    // The entry is also the data that PrepareExisting takes apart again at its commas, so the two
    // must agree. A column "Themen" leading to "Woerter" gives "Themen, Woerter" for narrow words
    // and "Themen, Woerter, Unicode" for wide ones; a table with both kinds of column gives both
    // entries.
    const std::string entry = def->Name() + ", " + tableName;
    if (narrow) ExistingBox->addItem(AnsiToQString(entry));
    if (wideWords) ExistingBox->addItem(AnsiToQString(entry + ", Unicode"));
  }
  FStep1Visible = ExistingBox->count() > 0;
  RenewRadio->setChecked(FStep1Visible);
  NewRadio->setChecked(!FStep1Visible);
  ExistingBox->setCurrentIndex(FStep1Visible ? 0 : -1);

  // A relation table is named after its column, so the default name of a
  // second table's column is numbered past the relation tables there are.
  const std::string keywords = Utf8ToAnsi("Stichwörter");
  // If the table has no column "Stichwörter" but its relation table exists, the loop tries
  // "Stichwörter2", then "Stichwörter3", until it meets a name without a relation table. If one of
  // the names tried is already a column of this table, the name is cleared, which ends the loop
  // and leaves the field for the user to fill.
  std::string column = HasColumn(keywords) ? std::string() : keywords;
  for (int32_t n = 2; !column.empty() && !ExistingRelationTable(column).empty(); ++n) {
    column = keywords + std::to_string(n);
    if (HasColumn(column)) column.clear();
  }
  RelationColumnEdit->setText(AnsiToQString(column));
  MaxLengthSpin->setValue(20);
  KeywordTableEdit->clear();
  Unicode = wide;
  UnicodeLabel->setVisible(wide);
  UnicodeCheck->setVisible(wide);
  UnicodeCheck->setChecked(wide);
  FillColumns();
  // The flag must be off before ShowStep, since PreparePage returns at once while it is set and
  // the buttons would not match the first page.
  FPreparing = false;
  if (AvailableList->count() == 0) ShowInformation("Die Tabelle muss mindestens ein alphanummerisches Feld enthalten.");
  ShowStep(FStep1Visible ? 0 : 1);
}

void TFxtBrownieForm::FillColumns() {
  // Both lists are emptied, so an earlier choice is lost. From here on a column is in one list or
  // the other, as the move buttons take it out of one before adding it to the other.
  AvailableList->clear();
  ChosenList->clear();
  if (MainTable == nullptr) return;
  TKdbFieldDefs& defs = MainTable->FieldDefsKdb();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (IsTextColumn(defs.Items(i)->DataTypeKdb(), Unicode)) AvailableList->addItem(AnsiToQString(defs.Items(i)->Name()));
  AvailableList->setCurrentRow(0);
}

bool TFxtBrownieForm::HasColumn(const std::string& Name) const {
  if (MainTable == nullptr) return false;
  // The names are compared as QString because ignoring case must also work for umlauts, which a
  // plain byte comparison would miss: "STICHWÖRTER" matches "Stichwörter".
  const QString name = AnsiToQString(Name);
  TKdbFieldDefs& defs = MainTable->FieldDefsKdb();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (AnsiToQString(defs.Items(i)->Name()).compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

std::string TFxtBrownieForm::ExistingRelationTable(const std::string& Name) const {
  // Gives the relation table's file name, or an empty string if there is no database, no name or
  // no such table. SetTable only tests whether the result is empty; Next also shows the file in
  // its message.
  TKdbDatabase* database = MainTable != nullptr ? MainTable->GetDatabase() : nullptr;
  if (database == nullptr || Name.empty()) return {};
  // The engine takes the name as the column holds it.
  if (KdbTableExists(database->SessionHandle(), (Name + ".rel").c_str()) != 1) return {};
  // This table object is not opened. It serves to turn database and table name into the full file
  // name.
  KdbDataSet::TKdbTable relations;
  relations.SetDatabaseName(MainTable->DatabaseName());
  relations.SetTableName(Name + ".rel");
  return relations.GetFileName();
}

bool TFxtBrownieForm::StepVisible(int32_t Step) const {
  // Page 0 needs an existing index to renew and page 1 a new index to name; pages 2 to 4 belong to
  // both ways. Numbers outside 0 to 4 are not visible.
  if (Step == 0) return FStep1Visible;
  if (Step == 1) return NewIndex;
  return Step >= 2 && Step <= 4;
}

int32_t TFxtBrownieForm::Step() const { return PageControl->currentIndex(); }

void TFxtBrownieForm::ShowStep(int32_t Step) {
  // The page is switched first because PreparePage works on the current page, not on a number
  // passed to it.
  PageControl->setCurrentIndex(Step);
  PreparePage();
  // The page's first field takes the keys.
  QWidget* const first[] = {ExistingBox, KeywordTableEdit, AvailableList, FrequencySpin, NextButton};
  // The list above is in step order. Whether the field is enabled is asked after PreparePage,
  // which may just have changed it.
  if (Step >= 0 && Step < 5 && first[Step]->isEnabled()) first[Step]->setFocus();
}

void TFxtBrownieForm::PreparePage() {
  // PrepareExisting writes into fields whose signals lead back here. Without the flag, each of
  // those writes would start the preparation again and reopen the keyword table.
  if (FPreparing || MainTable == nullptr) return;
  FPreparing = true;
  // The caption is set anew for each page, so that going back from the last page, which renames
  // the button, restores it.
  NextButton->setText(U("&Weiter >"));
  switch (Step()) {
    case 0:
      PrepareExisting();
      BackButton->setVisible(false);
      NextButton->setEnabled(true);
      break;
    case 1: {
      BackButton->setVisible(FStep1Visible);
      const std::string column = Trim(QStringToAnsi(RelationColumnEdit->text()));
      // For a new index, Next waits until the column name is free in the main table and the
      // keyword table has a name that is more than blanks.
      NextButton->setEnabled(!NewIndex ||
                             (!HasColumn(column) && !KeywordTableEdit->text().trimmed().isEmpty()));
      break;
    }
    case 2:
      BackButton->setVisible(true);
      // LeavePage builds the column list for the engine from the chosen items, so at least one
      // must be there.
      NextButton->setEnabled(ChosenList->count() > 0);
      break;
    case 3:
      BackButton->setVisible(true);
      NextButton->setEnabled(true);
      break;
    default:
      NextButton->setText("Ausführen");
      BackButton->setVisible(true);
      NextButton->setEnabled(true);
      break;
  }
  FPreparing = false;
}

// Step 1: renewing names the Relation column and keyword table of the
// chosen entry and opens that table as the main table's keyword table.
void TFxtBrownieForm::PrepareExisting() {
  const bool renew = RenewRadio->isChecked();
  for (QWidget* field : {static_cast<QWidget*>(KeywordTableEdit), static_cast<QWidget*>(RelationColumnEdit),
                         static_cast<QWidget*>(MaxLengthSpin), static_cast<QWidget*>(UnicodeCheck)})
    field->setEnabled(!renew);
  if (!renew) {
    NewIndex = true;
    // Run takes a missing keyword table as the sign that preparation failed. One attached by an
    // earlier choice to renew must therefore not stay on the main table.
    MainTable->SetFullTextTable(nullptr);
    return;
  }
  NewIndex = false;
  // For "Themen, Woerter, Unicode" the first comma is at 6, so the column is "Themen" and the rest
  // "Woerter, Unicode". Its comma at 7 gives the table "Woerter" and marks the words as wide; the
  // third part itself is not read. Without a second comma the whole rest is the table name and the
  // words are narrow.
  const std::string entry = QStringToAnsi(ExistingBox->currentText());
  const size_t comma = entry.find(',');
  RelationColumn = Trim(entry.substr(0, comma));
  std::string rest = comma == std::string::npos ? std::string() : Trim(entry.substr(comma + 1));
  const size_t next = rest.find(',');
  const bool wide = next != std::string::npos;
  KeywordTableName = Trim(rest.substr(0, next));
  RelationColumnEdit->setText(AnsiToQString(RelationColumn));
  KeywordTableEdit->setText(AnsiToQString(KeywordTableName));
  // The columns are filled again only if the kind of words changes, so coming back to the first
  // page with the same kind keeps the chosen columns. The check box's own handler is held off by
  // FPreparing, hence the work is done here.
  if (wide != Unicode) {
    Unicode = wide;
    UnicodeCheck->setChecked(wide);
    FillColumns();
  }
  if (!KeywordTable) {
    KeywordTable = std::make_unique<KdbDataSet::TKdbTable>();
    KeywordTable->SetDatabaseName(MainTable->DatabaseName());
  }
  // The main table lets go of the keyword table while that one is closed and renamed, and gets it
  // back once it is open. If Open throws, the main table stays without one.
  MainTable->SetFullTextTable(nullptr);
  KeywordTable->Close();
  KeywordTable->SetTableName(KeywordTableName);
  KeywordTable->Open();
  MainTable->SetFullTextTable(KeywordTable.get());
}

void TFxtBrownieForm::LeavePage(int32_t Step) {
  // Called on the way forward and on the way back, so entries are taken in both directions. Page 0
  // needs nothing here, as PrepareExisting has already set the names; when renewing, page 1 is
  // skipped and those names stand.
  if (Step == 1) {
    KeywordTableName = Trim(QStringToAnsi(KeywordTableEdit->text()));
    RelationColumn = Trim(QStringToAnsi(RelationColumnEdit->text()));
    MaxKeywordLength = MaxLengthSpin->value();
  } else if (Step == 2) {
    // The list is built anew each time, so that visiting the page twice does not double it. With
    // "Autor" and "Titel" chosen, the result is "Autor,Titel", without a space.
    Columns.clear();
    for (int32_t i = 0; i < ChosenList->count(); ++i)
      Columns.append(Columns.empty() ? "" : ",").append(QStringToAnsi(ChosenList->item(i)->text()));
  } else if (Step == 3) {
    StopWordFile = QStringToName(StopWordEdit->text().trimmed());
    FrequencyLimit = FrequencySpin->value();
  }
}

void TFxtBrownieForm::RelationColumnLeft() {
  // This only tells the user about the name. What holds them on the page is PreparePage, which
  // keeps Next disabled for the same reason.
  const std::string column = Trim(QStringToAnsi(RelationColumnEdit->text()));
  if (!column.empty() && HasColumn(column))
    MessageBox(AnsiToWide(Format("Feld (%s) existiert bereits", {column})), u"Information",
               MB_OK | MB_ICONWARNING);
}

void TFxtBrownieForm::DoShow() {
  TForm::DoShow();
  PreparePage();
}

// --- Moving between the pages ---

void TFxtBrownieForm::Next() {
  const int32_t step = Step();
  // A disabled button sends no click; this check applies the page's conditions to a direct call as
  // well.
  if (!NextButton->isEnabled()) return;
  if (step == 4) return Run();
  if (step == 1) {
    const QString table = KeywordTableEdit->text().trimmed();
    const QString column = RelationColumnEdit->text().trimmed();
    if (NewIndex && table.compare(column, Qt::CaseInsensitive) == 0) {
      ShowInformation("Der Name Stichworttabelle und der Feldname dürfen nicht gleich sein.");
      return;
    }
    // The engine would refuse the column at the end of the run, after the
    // keyword table was made: it is told here instead.
    const std::string taken = NewIndex ? ExistingRelationTable(QStringToAnsi(column)) : std::string();
    if (!taken.empty()) {
      ShowErrorBox(AnsiToWide(FormatEngineMessage(KdbErrorTableFileExists, taken)));
      return;
    }
  }
  LeavePage(step);
  // Hidden pages are skipped, up to the last one. From page 0, renewing finds page 1 hidden and
  // goes to 2, while a new index goes to 1.
  int32_t next = step + 1;
  while (next < 4 && !StepVisible(next)) ++next;
  ShowStep(next);
}

void TFxtBrownieForm::Back() {
  const int32_t step = Step();
  LeavePage(step);
  int32_t previous = step - 1;
  while (previous > 0 && !StepVisible(previous)) --previous;
  // When renewing, Back from page 2 passes the hidden page 1 and reaches 0. On page 1 without an
  // existing index, page 0 is hidden too, so nothing happens and the page stays.
  if (previous >= 0 && StepVisible(previous)) ShowStep(previous);
}

// --- Moving columns ---

void TFxtBrownieForm::MoveItem(QListWidget* From, QListWidget* To, int32_t Row) {
  // takeItem removes the item from its list and hands over ownership, which addItem passes to the
  // other list. A row out of range gives null and moves nothing.
  QListWidgetItem* item = From->takeItem(Row);
  if (item == nullptr) return;
  To->addItem(item);
  To->setCurrentItem(item);
  // The selection stays at the same place so that repeated clicks walk through the list. Taking
  // row 4 of five items leaves four, and min(4, 3) selects the new last row.
  if (From->count() > 0) From->setCurrentRow(std::min(Row, From->count() - 1));
}

void TFxtBrownieForm::ChooseAll() {
  while (AvailableList->count() > 0) MoveItem(AvailableList, ChosenList, 0);
  // No signal of the two lists is connected to PreparePage, so each of the move methods calls it;
  // otherwise Next would keep its old state when the chosen list fills or empties.
  PreparePage();
}

void TFxtBrownieForm::ChooseOne() {
  if (AvailableList->currentRow() >= 0) MoveItem(AvailableList, ChosenList, AvailableList->currentRow());
  PreparePage();
}

void TFxtBrownieForm::RemoveOne() {
  if (ChosenList->currentRow() >= 0) MoveItem(ChosenList, AvailableList, ChosenList->currentRow());
  PreparePage();
}

void TFxtBrownieForm::RemoveAll() {
  while (ChosenList->count() > 0) MoveItem(ChosenList, AvailableList, 0);
  PreparePage();
}

void TFxtBrownieForm::ChooseStopWordFile() {
  TFileDialogRequest request;
  request.Title = u"Select Textfile with conterwords";
  request.Filter = u"Textfile|*.txt";
  request.FileName = "*.txt";
  request.DefaultExt = "txt";
  request.PathMustExist = true;
  std::string file;
  // A cancelled dialog, or a name that leads to no file, leaves the field as it was.
  if (!ExecuteOpenDialog(request, file)) return;
  if (!SysFileExists(file)) return;
  StopWordEdit->setText(NameToQString(file));
}

bool TFxtBrownieForm::eventFilter(QObject* Watched, QEvent* Event) {
  // When renewing, the field holds a column that is meant to exist, so the warning applies to a
  // new index only.
  if (Watched == RelationColumnEdit && Event->type() == QEvent::FocusOut && NewIndex)
    Guarded([this] { RelationColumnLeft(); });
  return TForm::eventFilter(Watched, Event);
}

// --- The run ---

void TFxtBrownieForm::Progress(int32_t Percent) {
  // The engine reports both stages through the same handler. AddRelationColumn clears IndexRunning
  // and BuildIndex sets it, which decides whose bar moves.
  QProgressBar* bar = IndexRunning ? IndexProgress : UpdateProgress;
  if (bar->value() == Percent) return;
  bar->setValue(Percent);
  // The engine works in this thread, so the bar is repainted only if events are processed here.
  // User input is held back so that no click can start something else during the run. Equal
  // percentages return earlier and save this work.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFxtBrownieForm::TakeProgress() {
  // For a new index this is called twice, by AddRelationColumn and again by BuildIndex. The second
  // call must not save, or the form's own handler would be taken for the caller's and put back at
  // the end.
  if (!FSavedProgress) FSavedProgress = std::make_unique<TSavedProgress>(TSavedProgress{MainTable->OnProgress});
  MainTable->OnProgress = [this](TObject*, uint8_t Percent, bool&) { Progress(Percent); };
}

void TFxtBrownieForm::RestoreProgress() {
  // May be called any number of times: once the handler is back, nothing is saved and the call
  // returns. This is why the destructor can call it after a finished run.
  if (!FSavedProgress || MainTable == nullptr) return;
  MainTable->OnProgress = FSavedProgress->Event;
  FSavedProgress.reset();
}

void TFxtBrownieForm::Run() {
  BackButton->setVisible(false);
  NextButton->setEnabled(false);
  CancelButton->setEnabled(false);
  // A renewal skips both steps, since PrepareExisting has already opened the keyword table and
  // attached it to the main table.
  if (NewIndex && CreateKeywordTable()) AddRelationColumn();
  // AddRelationColumn reports a failure by leaving the main table without a keyword table. The
  // message has been shown by then, so the form just ends as cancelled.
  if (MainTable->FullTextTable() == nullptr) {
    RestoreProgress();
    SetModalResult(mrCancel);
    return;
  }
  BuildIndex();
}

bool TFxtBrownieForm::CreateKeywordTable() {
  // The table is built in a local pointer and moved to the member once its index is made too, so a
  // failure leaves KeywordTable as it was.
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  try {
    table->SetDatabaseName(MainTable->DatabaseName());
    table->SetTableLevel(MainTable->TableLevel());
    table->SetTableName(KeywordTableName);
    TKdbFieldDefs& defs = table->FieldDefsKdb();
    // SetTable later recognises a keyword table by these column types, so the String or
    // WideString, SmallInt and AutoInc columns must stay together.
    defs.AddFieldDef("Stichwort", Unicode ? dtWideString : dtString, MaxKeywordLength, false);
    defs.AddFieldDef(Utf8ToAnsi("Häufigkeit"), dtSmallInt, 0, false);
    defs.AddFieldDef("Laufende_Nummer", dtAutoInc, 0, false)->SetTypeText("Stichwort");
    table->CreateTable();
  } catch (const Exception& e) {
    ShowErrorBox(e.Message());
    return false;
  }
  // The keyword search looks the words up through an index on them (its
  // first).  The index is named after its table: below level 4 an index is
  // a file of the database's folder, which another keyword table's index
  // must not meet.
  try {
    table->AddIndex(WithoutExtension(KeywordTableName), "Stichwort", "", 0);
  } catch (const Exception& e) {
    ShowErrorBox(e.Message());
    Guarded([&table] { table->DeleteTable(); });
    return false;
  }
  // Moving into KeywordTable frees the table it held before, perhaps one opened for a renewal that
  // was then given up. The main table must let go of it first.
  MainTable->SetFullTextTable(nullptr);
  KeywordTable = std::move(table);
  return true;
}

void TFxtBrownieForm::AddRelationColumn() {
  IndexRunning = false;
  TakeProgress();
  if (!MainTable->Active()) MainTable->Open();
  try {
    TKdbFieldDef* def = MainTable->FieldDefsKdb().AddFieldDef(RelationColumn, dtRelation, 0, false);
    // The type text names the keyword table without its extension. SetTable follows it from the
    // Relation column to the keyword table when the wizard is next used.
    def->SetTypeText(WithoutExtension(KeywordTableName));
    MainTable->AlterTable();
    MainTable->SetFullTextTable(KeywordTable.get());
    KeywordTable->Open();
  } catch (const Exception& e) {
    ShowErrorBox(e.Message());
    // Nobody would know of a keyword table without its Relation column.
    MainTable->SetFullTextTable(nullptr);
    if (KeywordTable) Guarded([this] {
        KeywordTable->Close();
        KeywordTable->DeleteTable();
      });
    KeywordTable.reset();
  }
  // This runs after success and failure alike, so that the main table goes on with the structure
  // that its file now has.
  MainTable->Close();
  MainTable->Open();
}

// The engine links the words through the relation table of the Relation
// column, which must be open in the session while the index is built.
void TFxtBrownieForm::BuildIndex() {
  IndexRunning = true;
  TakeProgress();
  try {
    if (!MainTable->Active()) MainTable->Open();
    if (!KeywordTable->Active()) KeywordTable->Open();
    // The relation table is held by a member, not by a local, so it stays open during the whole
    // build and until the form is destroyed.
    if (!FRelationTable) {
      FRelationTable = std::make_unique<KdbDataSet::TKdbTable>();
      FRelationTable->SetDatabaseName(MainTable->DatabaseName());
      FRelationTable->SetTableName(RelationColumn + ".rel");
      FRelationTable->Open();
    }
    MainTable->AddFulltextIndex(Columns, RelationColumn, FrequencyLimit, StopWordFile);
  } catch (const Exception& e) {
    RestoreProgress();
    ShowErrorBox(e.Message());
    // A keyword table made here stays with its Relation column: the
    // caller is told of it so that the project knows it.
    SetModalResult(NewIndex ? mrOk : mrCancel);
    return;
  }
  RestoreProgress();
  // The last percentage reported need not be 100, so the bar is filled here. The buttons stay as
  // Run left them, and the timer closes the form with mrOk.
  IndexProgress->setValue(100);
  DoneLabel->setVisible(true);
  CloseTimer->SetEnabled(true);
}

// Returns false and leaves IndexTable alone if the wizard is cancelled or fails before there is
// something to keep. On true, IndexTable holds the file of a new keyword table, or is empty after
// a renewal. True with a file name does not prove that the index was built, since BuildIndex also
// ends with mrOk when a new table exists but indexing failed.
bool ExecuteFulltextIndexWizard(KdbDataSet::TKdbTable& Table, std::string& IndexTable) {
  TFxtBrownieForm wizard;
  wizard.SetTable(&Table);
  if (wizard.ShowModal() != mrOk) return false;
  // The project takes the new table by its file.
  IndexTable = wizard.NewIndex && wizard.KeywordTable ? wizard.KeywordTable->GetFileName() : std::string();
  return true;
}
