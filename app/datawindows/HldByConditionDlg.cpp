/*
 * Builds the search condition dialog in code and turns its input into one condition text. The
 * lines page and the direct page are two sources for that text: GetCondition takes the memo when
 * the check box is set and otherwise joins the lines. Opening the direct page copies the lines
 * into the memo, and typing there sets the check box, which makes the memo count from then on.
 * Accepting first updates the value lists, then compiles the condition, and closes only if that
 * succeeds or the condition is blank.
 */
#include "app/datawindows/HldByConditionDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "access/KdbDataSet.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/CompileFailure.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/Fields.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

// GetCondition copies the chosen word into the condition as it stands, so these texts are part of
// the condition's language and not just captions.
const char* const DesignedComparisons[] = {"größer",        "kleiner", "wie",    "größergleich",
                                           "kleinergleich", "gleich",  "ähnlich"};
const char* const DesignedJunctions[] = {"und", "und nicht", "oder", "oder nicht"};
// The position in this list becomes the button id and so the value of ActionIndex; a new order
// would change what callers receive.
const char* const ConditionActions[] = {"Ersten passenden Datensatz selektieren", "Gefundene Datensätze markieren",
                                        "Gefundene Datensätze zu den Markierungen hinzufügen",
                                        "Gefundene Datensätze von den Markierungen wegnehmen"};
// The compiled code of the check is dropped; this is its room.
constexpr int32_t ConditionCheckBufferSize = 1024;

// A box that cannot be edited and has no choice counts as empty, whatever it may display.
QString ComboText(const QComboBox& Box) { return Box.currentIndex() < 0 && !Box.isEditable() ? QString() : Box.currentText(); }

}  // namespace

THldByConditionDialog::THldByConditionDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldByConditionDialog");
  setWindowTitle("Suchen mit Bedingung");
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");

  auto* conditionPage = new QWidget;
  auto* lines = new QGridLayout(conditionPage);
  lines->addWidget(new QLabel("Feld", conditionPage), 0, 1);
  lines->addWidget(new QLabel("Vergleich", conditionPage), 0, 2);
  lines->addWidget(new QLabel("Wert", conditionPage), 0, 3);
  auto combo = [&](const QString& Name, bool Editable) {
    auto* box = new QComboBox(conditionPage);
    box->setObjectName(Name);
    box->setEditable(Editable);
    return box;
  };
  for (int32_t n = 0; n < LineCount; ++n) {
    const QString number = QString::number(n + 1);
    // Lines take every second grid row and leave the row above free for the junction: line index 1
    // sits in row 3, its junction in row 2. With three lines the sort link follows in row 6.
    const int row = 1 + 2 * n;
    if (n > 0) {
      QComboBox* junction = combo("JunctionOperator" + QString::number(n) + "ComboBox", false);
      for (const char* item : DesignedJunctions) junction->addItem(QString::fromUtf8(item));
      // Qt selects the first item when a list that cannot be edited gets its first entries; -1
      // takes that back, so that an untouched box adds nothing to the condition.
      junction->setCurrentIndex(-1);
      JunctionOperatorComboBox[n - 1] = junction;
      lines->addWidget(junction, row - 1, 1);
    }
    FieldComboBox[n] = combo("Field" + number + "ComboBox", false);
    CompareOperatorComboBox[n] = combo("CompareOperator" + number + "ComboBox", false);
    for (const char* item : DesignedComparisons) CompareOperatorComboBox[n]->addItem(QString::fromUtf8(item));
    CompareOperatorComboBox[n]->setCurrentIndex(-1);
    ValueComboBox[n] = combo("Value" + number + "ComboBox", true);
    ClearButton[n] = new QPushButton("X", conditionPage);
    ClearButton[n]->setObjectName("ClearLine" + number + "Button");
    ClearButton[n]->setToolTip("Zeile leeren");
    // Push buttons in a dialog are auto-default in Qt. Switched off here, Enter in a line cannot
    // land on a clear button instead of "Ok".
    ClearButton[n]->setAutoDefault(false);
    ClearButton[n]->setFixedWidth(28);
    // n is captured by value, because the loop variable is gone when the button is clicked.
    connect(ClearButton[n], &QPushButton::clicked, this, [this, n] { ClearLine(n); });
    lines->addWidget(ClearButton[n], row, 0);
    lines->addWidget(FieldComboBox[n], row, 1);
    lines->addWidget(CompareOperatorComboBox[n], row, 2);
    lines->addWidget(ValueComboBox[n], row, 3);
  }
  lines->setColumnStretch(1, 2);
  lines->setColumnStretch(3, 2);
  SortFieldsLabel = new QLabel("<a href=\"sort\">Liste sortieren</a>", conditionPage);
  SortFieldsLabel->setObjectName("SortFieldsLabel");
  SortFieldsLabel->setTextFormat(Qt::RichText);
  connect(SortFieldsLabel, &QLabel::linkActivated, this, [this] { ToggleSortedFields(); });
  lines->addWidget(SortFieldsLabel, 2 * LineCount, 1);
  lines->setRowStretch(2 * LineCount + 1, 1);
  PageControl->addTab(conditionPage, "Bedingung");

  auto* directPage = new QWidget;
  auto* direct = new QVBoxLayout(directPage);
  UseSearchConditionCheckBox = new QCheckBox("Suchbedingung direkt eingeben", directPage);
  UseSearchConditionCheckBox->setObjectName("UseSearchConditionCheckBox");
  SearchConditionMemo = new QPlainTextEdit(directPage);
  SearchConditionMemo->setObjectName("SearchConditionMemo");
  direct->addWidget(UseSearchConditionCheckBox);
  direct->addWidget(SearchConditionMemo, 1);
  PageControl->addTab(directPage, "Direkt");
  // A change made by the user switches to direct input. PageChanged raises FSettingMemo while it
  // fills the memo itself, so that its own change does not count as typing.
  connect(SearchConditionMemo, &QPlainTextEdit::textChanged, this, [this] {
    if (!FSettingMemo) UseSearchConditionCheckBox->setChecked(true);
  });
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int Index) { PageChanged(Index); });

  ActionRadioGroup = new QGroupBox("Aktion", this);
  ActionRadioGroup->setObjectName("ActionRadioGroup");
  FActions = new QButtonGroup(this);
  auto* actions = new QVBoxLayout(ActionRadioGroup);
  int32_t id = 0;
  for (const char* caption : ConditionActions) {
    auto* radio = new QRadioButton(QString::fromUtf8(caption), ActionRadioGroup);
    FActions->addButton(radio, id++);
    actions->addWidget(radio);
  }
  // The buttons must already be in the group, since SetActionIndex looks them up by id.
  SetActionIndex(1);
  SwitchCheckBox = new QCheckBox(
      QString::fromUtf8("Falls passende Datensätze gefunden wurden, Anzeige auf diese beschränken"), this);
  SwitchCheckBox->setObjectName("SwitchCheckBox");
  SwitchCheckBox->setChecked(true);
  OkButton = new QPushButton("Ok", this);
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  CancelButton = new QPushButton("Abbrechen", this);
  CancelButton->setObjectName("CancelButton");
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl, 1);
  layout->addWidget(ActionRadioGroup);
  layout->addWidget(SwitchCheckBox);
  layout->addLayout(buttons);
  resize(600, 460);
}

void THldByConditionDialog::SetTable(KdbDataSet::TKdbTable* Table) {
  FTable = Table;
  FillFieldLists();
}

// Only appends to the boxes. Whoever refills lists that already have entries clears them first, as
// ToggleSortedFields does. Without a table nothing is added.
void THldByConditionDialog::FillFieldLists() {
  std::vector<QString> names;
  if (FTable != nullptr) {
    TFieldDefs& defs = FTable->FieldDefs();
    // Brings the definitions up to date before their names are read.
    defs.Update();
    for (int32_t i = 0; i < defs.Count(); ++i) names.push_back(AnsiToQString(defs[i]->Name()));
  }
  if (FSorted)
    std::sort(names.begin(), names.end(),
              [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
  for (QComboBox* box : FieldComboBox) {
    for (const QString& name : names) box->addItem(name);
    box->setCurrentIndex(-1);
  }
}

// Clearing the boxes also drops the fields already chosen; comparisons and values stay.
void THldByConditionDialog::ToggleSortedFields() {
  for (QComboBox* box : FieldComboBox) box->clear();
  FSorted = !FSorted;
  FillFieldLists();
  SortFieldsLabel->setStyleSheet(FSorted ? "QLabel { color: silver; }" : "QLabel { color: blue; }");
  SortFieldsLabel->setText(QString("<a href=\"sort\" style=\"color: %1\">Liste sortieren</a>")
                               .arg(FSorted ? "silver" : "blue"));
}

void THldByConditionDialog::ClearLine(int32_t Line) {
  if (Line < 0 || Line >= LineCount) return;
  // The first line has no junction, so the junction array is shifted by one: line index 2 uses
  // entry 1.
  if (Line > 0) JunctionOperatorComboBox[Line - 1]->setCurrentIndex(-1);
  CompareOperatorComboBox[Line]->setCurrentIndex(-1);
  FieldComboBox[Line]->setCurrentIndex(-1);
  ValueComboBox[Line]->setCurrentIndex(-1);
  // The typed text must go as well, since GetCondition reads a value by its text and not by its
  // index.
  ValueComboBox[Line]->setEditText(QString());
}

// A line counts only if field, comparison and value are all filled; otherwise it is left out
// together with its junction. Nr, größer, 1 followed by und, Ort, wie, "B*" gives: $Nr größer 1
// und $Ort wie "B*" with a blank at the end, because each part brings its own separator.
std::string THldByConditionDialog::GetCondition() const {
  if (UseSearchConditionCheckBox->isChecked()) return QStringToAnsi(SearchConditionMemo->toPlainText());
  QString condition;
  for (int32_t n = 0; n < LineCount; ++n) {
    const QString field = ComboText(*FieldComboBox[n]);
    const QString comparison = ComboText(*CompareOperatorComboBox[n]);
    const QString value = ValueComboBox[n]->currentText();
    if (field.isEmpty() || comparison.isEmpty() || value.isEmpty()) continue;
    if (n > 0) {
      const QString junction = ComboText(*JunctionOperatorComboBox[n - 1]);
      if (!junction.isEmpty()) condition += junction + " ";
    }
    condition += "$" + field + " " + comparison + " " + value + " ";
  }
  return QStringToAnsi(condition);
}

int32_t THldByConditionDialog::ActionIndex() const { return FActions->checkedId(); }

void THldByConditionDialog::SetActionIndex(int32_t Index) {
  // An index without a button leaves the present choice as it is.
  if (QAbstractButton* button = FActions->button(Index)) button->setChecked(true);
}

void THldByConditionDialog::PageChanged(int32_t Index) {
  // Page 0 holds the lines. With direct input on, the memo belongs to the user and must not be
  // overwritten.
  if (Index == 0 || UseSearchConditionCheckBox->isChecked()) return;
  // textChanged fires inside setPlainText, so the flag has to be up before that call and down
  // right after it.
  FSettingMemo = true;
  SearchConditionMemo->setPlainText(AnsiToQString(GetCondition()));
  FSettingMemo = false;
}

void THldByConditionDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (PageControl->currentIndex() == 0)
    FieldComboBox[0]->setFocus();
  else if (SearchConditionMemo->isEnabled())
    SearchConditionMemo->setFocus();
}

// Compiles the condition without keeping the code, and shows a message box if that fails. With no
// table or no database there is nothing to compile against, and the condition passes.
bool THldByConditionDialog::CheckCondition(const std::string& Condition) {
  if (FTable == nullptr) return true;
  KdbDataSet::TKdbDatabase* database = FTable->GetDatabase();
  if (database == nullptr) return true;
  TKdbTableHdlList cursors;
  // Gathers the cursors of the datasets that have one, so the condition is compiled with those
  // tables and not just with FTable.
  for (int32_t i = 0; i < database->DataSetCount(); ++i)
    if (auto* data = dynamic_cast<KdbDataSet::TKdbDataSet*>(database->DataSets(i)); data && data->Cursor() > 0)
      cursors.push_back(data->Cursor());
  // One byte more is allocated than the size passed to the compiler below.
  std::vector<uint8_t> code(ConditionCheckBufferSize + 1);
  const TKdbResult result = KdbCompileCondition(database->SessionHandle(), cursors, 0, code.data(),
                                                AnsiToWide(Condition).c_str(), ConditionCheckBufferSize);
  if (result == 0) return true;
  const TCompileFailure failure = ReadCompileFailure(database->SessionHandle(), result, KdbCursorBadCondition);
  MessageBox(AnsiToWide("Die Bedingung\r\n" + failure.Source + "\r\nist fehlerhaft. \r\n" + failure.CodeText + ": " +
                        failure.LastError + "."),
             u"Fehler", MB_OK | MB_ICONERROR);
  return false;
}

// The value lists are updated before the check, so a value is kept in its list even when the
// condition fails to compile and the dialog stays open.
void THldByConditionDialog::accept() {
  for (QComboBox* box : ValueComboBox) {
    const QString value = box->currentText();
    if (value.isEmpty()) continue;
    const int existing = box->findText(value);
    // A known value is moved instead of entered twice. Its text was copied above, because removing
    // the current item changes the box's text; choosing index 0 afterwards shows it again.
    if (existing >= 0) box->removeItem(existing);
    box->insertItem(0, value);
    box->setCurrentIndex(0);
  }
  const std::string condition = GetCondition();
  if (!Trim(condition).empty() && !CheckCondition(condition)) return;
  QDialog::accept();
}
