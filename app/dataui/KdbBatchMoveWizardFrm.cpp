// The wizard's pages, their controls and texts, and the mirror of the page
// state in them.  The source reading and the transfer are in
// KdbBatchMoveWizardFrmTransfer.cpp.
#include "app/dataui/KdbBatchMoveWizardFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "access/KdbBatchMove.h"
#include "access/KdbTableComponent.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/data/odbc/OdbcQuery.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// The index is the page number, so the order has to match the Pages list in the form's constructor
// and the wp constants.
const char* const PageCaptions[WizardPageCount] = {"Datenquelle", "Format der Textdatei", "Spaltenzuordnung",
                                                   "Import/Export Modus", "Transfer"};

QLabel* WrappedLabel(const char* Text) {
  auto* label = new QLabel(U(Text));
  label->setWordWrap(true);
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------
// The ODBC source dialog

TKdbOdbcSourceDlg::TKdbOdbcSourceDlg(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(U("ODBC-Datenquelle"));
  DataSourceBox = new QComboBox;
  DataSourceBox->setObjectName("DataSourceBox");
  // Editable, so that a source missing from the list can be typed as well.
  DataSourceBox->setEditable(true);
  for (const std::string& name : OdbcDataSources()) DataSourceBox->addItem(AnsiToQString(name));
  // A combo box selects its first item as soon as items are added; clearing the text leaves no
  // source chosen in advance.
  DataSourceBox->setCurrentText(QString());
  UserEdit = new QLineEdit;
  PasswordEdit = new QLineEdit;
  PasswordEdit->setEchoMode(QLineEdit::Password);
  ConnectionEdit = new QLineEdit;
  auto* form = new QFormLayout;
  form->addRow(U("ODBC-Datenquelle"), DataSourceBox);
  form->addRow(U("Benutzername"), UserEdit);
  form->addRow(U("Passwort"), PasswordEdit);
  form->addRow(U("Verbindungstext"), ConnectionEdit);
  OkButton = new QPushButton(U("OK"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(U("Abbrechen"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  setMinimumWidth(380);
  // No entry is checked here: OK closes the dialog with whatever the edits hold, even when they
  // are empty.
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TKdbOdbcSourceDlg::TModalRunner& TKdbOdbcSourceDlg::ModalRunner() {
  // The runner is a single static handed out by reference. Assigning to it replaces exec for every
  // later dialog in the process until it is set back.
  static TModalRunner runner = [](TKdbOdbcSourceDlg& Dialog) { return Dialog.exec(); };
  return runner;
}

// ---------------------------------------------------------------------------
// The form

TKdbBatchMoveWizardForm::TKdbBatchMoveWizardForm(QWidget* Parent)
    : QDialog(Parent),
      FBatchMove(std::make_unique<KdbDataSet::TKdbBatchMove>()),
      FOwnTable(std::make_unique<KdbDataSet::TKdbTable>()),
      FAdoConnection(std::make_unique<TOdbcConnection>()),
      FAdoDataSet(std::make_unique<TOdbcQuery>()) {
  setWindowTitle(U("KestrelDB Import/Export Assistent"));
  setObjectName("KdbBatchMoveWizardForm");
  FBatchMove->SetRecalcAutoInc(true);
  FBatchMove->LinksAsNumbers = true;
  FAdoDataSet->SetConnection(FAdoConnection.get());
  FState.AdoAvailable = true;
  FState.AskOverwrite = [](const std::string& Name) {
    // Any answer other than Yes, closing the box included, counts as a refusal to overwrite.
    return MessageBox(Utf8ToWide("Die Datei " + Name + " existiert bereits. Überschreiben?"), u"Überschreiben",
                      MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  // The state calls back into the form through this pointer, so the destructor has to clear it
  // before the form's parts go.
  FState.OnReloadColumns = [this] { ReloadColumns(); };

  PageControl = new QStackedWidget;
  PageControl->setObjectName("PageControl");
  // The position in this list is the page number. It becomes the index in PageControl, which
  // ShowState sets straight from FState.Page(), and the number each page button passes to
  // ShowPage.
  Pages = {MakeDataSourcePage(), MakeTextFileFormatPage(), MakeColumnMappingPage(), MakeBatchModePage(),
           MakeTransferPage()};
  auto* tabs = new QHBoxLayout;
  for (int32_t page = 0; page < WizardPageCount; ++page) {
    PageControl->addWidget(Pages[size_t(page)]);
    auto* button = new QPushButton(U(PageCaptions[page]));
    button->setFlat(true);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    // A click toggles the checkable button by itself, even on the current page. ShowPage ends in
    // ShowState, which sets the check marks again from the page the state is really on.
    connect(button, &QPushButton::clicked, this, [this, page] { ShowPage(page); });
    PageButtons.push_back(button);
    tabs->addWidget(button);
  }
  tabs->addStretch(1);
  BackButton = new QPushButton(U("Zurück"));
  ContinueButton = new QPushButton(U("Weiter"));
  ContinueButton->setDefault(true);
  CloseButton = new QPushButton(U("Abbrechen"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BackButton);
  buttons->addWidget(ContinueButton);
  buttons->addSpacing(12);
  buttons->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tabs);
  layout->addWidget(PageControl, 1);
  layout->addLayout(buttons);
  resize(600, 460);
  // The controls are connected after the pages have set their starting values, so those values do
  // not run the handlers. A changed default in a page therefore has to be matched in FState by
  // hand.
  ConnectControls();
  FState.SetDirections(2);
  // Mirrors the state into every page, so it can run only once all the controls and page buttons
  // exist.
  ShowState();
}

TKdbBatchMoveWizardForm::~TKdbBatchMoveWizardForm() {
  // Cleared first, so that nothing done below can call ReloadColumns on a form that is being
  // destroyed.
  FState.OnReloadColumns = nullptr;
  // The batch move lets go of its data sets before they are closed, and the query closes before
  // the connection it runs on.
  FBatchMove->SetKdbDataSet(nullptr);
  FBatchMove->SetDataSet(nullptr);
  try {
    FAdoDataSet->Close();
    FAdoConnection->Close();
    FOwnTable->Close();
  } catch (...) {
    // Nothing may leave a destructor; the objects are freed all the same.
  }
}

QWidget* TKdbBatchMoveWizardForm::MakeDataSourcePage() {
  auto* page = new QWidget;
  ExportRadioButton = new QRadioButton(U("In eine andere Datei oder Tabelle (Export)"));
  ImportRadioButton = new QRadioButton(U("Aus einer anderen Datei oder Tabelle (Import)"));
  ExportAllBtn = new QRadioButton(U("Die gesamte Tabelle, %1 Datensätze").arg(0));
  ExportFilteredBtn = new QRadioButton(U("Den eingestellten Filter verwenden, %1 Datensätze").arg(0));
  // Radio buttons with the same parent exclude each other. The two range choices need a group of
  // their own, or choosing a range would uncheck the export direction. The group belongs to the
  // page and is freed with it.
  auto* range = new QButtonGroup(page);
  range->addButton(ExportAllBtn);
  range->addButton(ExportFilteredBtn);
  auto* direction = new QGroupBox(U("Ich möchte Datensätze übertragen"));
  auto* directionLayout = new QGridLayout(direction);
  directionLayout->addWidget(ExportRadioButton, 0, 0, 1, 2);
  directionLayout->addWidget(ExportAllBtn, 1, 1);
  directionLayout->addWidget(ExportFilteredBtn, 2, 1);
  directionLayout->addWidget(ImportRadioButton, 3, 0, 1, 2);
  // The empty first column indents the two range choices below the export button.
  directionLayout->setColumnMinimumWidth(0, 16);
  ExportRadioButton->setChecked(true);

  FileRadioButton = new QRadioButton(U("Datei (Geben Sie hier den Dateinamen an)"));
  FileRadioButton->setChecked(true);
  FileNameEdit = new QLineEdit;
  FileNameEdit->setObjectName("FileNameEdit");
  BrowseButton = new QPushButton(U("..."));
  BrowseButton->setFixedWidth(32);
  FileTypeComboBox = new QComboBox;
  // The order is that of TWizardFileType: the index is cast to it on a choice and set from it in
  // ShowState. The extension and filter lists of the browse button follow the same order.
  for (const char* type : {"Text Datei", "dBase Tabelle", "XML Daten Paket", "KestrelDB Tabelle"})
    FileTypeComboBox->addItem(U(type));
  ADORadioButton = new QRadioButton(U("ADO Datenquelle"));
  SelectAdoBtn = new QPushButton(U("Auswählen"));
  ConnectedLabel = new QLabel(U("verbunden"));
  SQLLabel = new QLabel(U("SQL Statement eingeben"));
  SQLEdit = new QLineEdit;
  SQLEdit->setObjectName("SQLEdit");
  SQLEditBtn = new QPushButton(U("SQL"));
  auto* other = new QGroupBox(U("Die andere Datei oder Tabelle ist eine"));
  auto* otherLayout = new QGridLayout(other);
  otherLayout->addWidget(FileRadioButton, 0, 0, 1, 4);
  otherLayout->addWidget(new QLabel(U("Dateiname")), 1, 1);
  otherLayout->addWidget(FileNameEdit, 1, 2);
  otherLayout->addWidget(BrowseButton, 1, 3);
  otherLayout->addWidget(new QLabel(U("Dateityp")), 2, 1);
  otherLayout->addWidget(FileTypeComboBox, 2, 2);
  otherLayout->addWidget(ADORadioButton, 3, 0, 1, 2);
  auto* select = new QHBoxLayout;
  select->addWidget(SelectAdoBtn);
  select->addWidget(ConnectedLabel);
  select->addStretch(1);
  otherLayout->addLayout(select, 3, 2);
  otherLayout->addWidget(SQLLabel, 4, 1);
  otherLayout->addWidget(SQLEdit, 4, 2);
  otherLayout->addWidget(SQLEditBtn, 4, 3);
  otherLayout->setColumnMinimumWidth(0, 16);
  otherLayout->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(direction);
  layout->addWidget(other);
  layout->addStretch(1);
  return page;
}

QWidget* TKdbBatchMoveWizardForm::MakeTextFileFormatPage() {
  auto* page = new QWidget;
  FieldnamesCheckbox = new QCheckBox(U("Die erste Zeile enthält die Spaltennamen"));
  FieldnamesCheckbox->setChecked(true);
  QuoteBox = new QComboBox;
  // Other characters than the two offered may be typed; each change of the text reads the columns
  // again.
  QuoteBox->setEditable(true);
  QuoteBox->addItems({U("\""), U("'")});
  SeparatorBox = new QComboBox;
  SeparatorBox->setEditable(true);
  SeparatorBox->addItems({U(";"), U(",")});
  CharSetBox = new QComboBox;
  CharSetBox->addItems({U("Ansi"), U("Oem"), U("UTF-8")});
  auto* options = new QFormLayout;
  options->addRow(FieldnamesCheckbox);
  options->addRow(U("Felder-umschließendes Zeichen"), QuoteBox);
  options->addRow(U("Trennzeichen für Felder"), SeparatorBox);
  options->addRow(U("Zeichensatz"), CharSetBox);
  PreviewLabel = new QLabel(U("Vorschau der Textdatei mit den eingestellten Werten"));
  ImportListView = new QTreeWidget;
  ImportListView->setObjectName("ImportListView");
  ImportListView->setRootIsDecorated(false);
  ImportListView->setAlternatingRowColors(true);
  TextFileMemo = new QPlainTextEdit;
  TextFileMemo->setObjectName("TextFileMemo");
  TextFileMemo->setReadOnly(true);
  TextFileMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed(QStringLiteral("Monospace"));
  // Where no font of that name exists, the hint still asks for a typewriter font, so that the
  // columns of the text line up.
  fixed.setStyleHint(QFont::TypeWriter);
  TextFileMemo->setFont(fixed);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(options);
  layout->addWidget(PreviewLabel);
  layout->addWidget(ImportListView, 1);
  layout->addWidget(TextFileMemo, 1);
  // The memo and the list view share the space below the label. The memo starts hidden, which
  // leaves the list view as the first preview.
  TextFileMemo->hide();
  return page;
}

QWidget* TKdbBatchMoveWizardForm::MakeColumnMappingPage() {
  auto* page = new QWidget;
  auto* explanation = WrappedLabel(
      "Auf der linken Seite sind die Spalten der KestrelDB-Zieltabelle angeordnet. Wählen Sie dazu die passenden "
      "Spalten der Quelle auf der rechten Seite und verknüpfen Sie Quell- und Ziel-Spalte miteinander. Sie können "
      "auch eine der unten vorgegebenen automatischen Zuordnungen verwenden.");
  MappingsListBox = new QListWidget;
  MappingsListBox->setObjectName("MappingsListBox");
  SourceColumnsListBox = new QListWidget;
  SourceColumnsListBox->setObjectName("SourceColumnsListBox");
  AssignAllBtn = new QPushButton(U("<<"));
  AssignBtn = new QPushButton(U("<"));
  UnassignBtn = new QPushButton(U(">"));
  UnassignAllBtn = new QPushButton(U(">>"));
  auto* arrows = new QVBoxLayout;
  arrows->addStretch(1);
  for (QPushButton* button : {AssignAllBtn, AssignBtn, UnassignBtn, UnassignAllBtn}) {
    button->setFixedWidth(40);
    arrows->addWidget(button);
  }
  arrows->addStretch(1);
  auto* lists = new QHBoxLayout;
  lists->addWidget(MappingsListBox, 1);
  lists->addLayout(arrows);
  lists->addWidget(SourceColumnsListBox, 1);
  RecalcAutoIncBox = new QCheckBox(U("Neue Auto-Nummern erzeugen"));
  RecalcAutoIncBox->setChecked(true);
  NameAssignRadioButton = new QRadioButton(U("Gleichnamige Spalten zuordnen"));
  // Matching by name is the default; ShowPage switches to matching by position when the first line
  // holds no column names.
  NameAssignRadioButton->setChecked(true);
  SortedAssignRadioButton = new QRadioButton(U("Spalten gleicher Position zuordnen"));
  AutoAssignBtn = new QPushButton(U("Zuordnen"));
  auto* automatic = new QGridLayout;
  automatic->addWidget(NameAssignRadioButton, 0, 0);
  automatic->addWidget(SortedAssignRadioButton, 1, 0);
  automatic->addWidget(AutoAssignBtn, 0, 1, 2, 1, Qt::AlignVCenter);
  automatic->addWidget(RecalcAutoIncBox, 0, 2);
  automatic->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(explanation);
  layout->addLayout(lists, 1);
  layout->addLayout(automatic);
  return page;
}

QWidget* TKdbBatchMoveWizardForm::MakeBatchModePage() {
  auto* page = new QWidget;
  AppendRadioButton = new QRadioButton(U("Datensätze der Quelle anfügen"));
  AppendRadioButton->setChecked(true);
  CopyRadioButton = new QRadioButton(U("Inhalt der Zieltabelle ersetzen"));
  UpdateRadioButton = new QRadioButton(U("Datensätze bei Übereinstimmung ersetzen"));
  AppendUpdateRadioButton = new QRadioButton(U("Datensatz ersetzen oder einfügen, falls nicht vorhanden"));
  DeleteRadioButton = new QRadioButton(U("Übereinstimmende Dantensätze löschen"));
  auto* modes = new QGroupBox(U("Wie soll mit den Datensätzen der Quelle verfahren werden?"));
  auto* modesLayout = new QVBoxLayout(modes);
  // The buttons stand in the order of the modes array in ConnectControls, where the position is
  // the mode number.
  for (QRadioButton* button :
       {AppendRadioButton, CopyRadioButton, UpdateRadioButton, AppendUpdateRadioButton, DeleteRadioButton})
    modesLayout->addWidget(button);
  TableIndexComboBox = new QComboBox;
  TableIndexComboBox->setObjectName("TableIndexComboBox");
  FilterEdit = new QLineEdit;
  FilterEdit->setObjectName("FilterEdit");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(modes);
  layout->addWidget(
      WrappedLabel("Index für Ersetzen- und Löschen-Aktionen zur Identifikation übereinstimmender Datensätze."));
  layout->addWidget(TableIndexComboBox);
  layout->addWidget(WrappedLabel("Mit einem Filter die Transferdatenmenge einschränken."));
  layout->addWidget(FilterEdit);
  layout->addStretch(1);
  return page;
}

QWidget* TKdbBatchMoveWizardForm::MakeTransferPage() {
  auto* page = new QWidget;
  BatchMoveProgressBar = new QProgressBar;
  // The bar counts in percent.
  BatchMoveProgressBar->setRange(0, 100);
  BatchMoveProgressBar->setValue(0);
  ResultMemo = new QPlainTextEdit;
  ResultMemo->setObjectName("ResultMemo");
  ResultMemo->setReadOnly(true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(WrappedLabel("Der Übertragung der Daten wird jetzt durchgeführt"));
  layout->addWidget(BatchMoveProgressBar);
  layout->addWidget(new QLabel(U("Ergebnis des Datentransfers")));
  layout->addWidget(ResultMemo, 1);
  return page;
}

// ShowState and ShowMapping write to the controls these handlers listen to. clicked, textEdited
// and activated do not fire for setChecked, setText or setCurrentIndex. Handlers of signals that
// do fire for such changes test FUpdating when their control is mirrored; a new handler has to do
// the same.
void TKdbBatchMoveWizardForm::ConnectControls() {
  connect(ExportRadioButton, &QRadioButton::clicked, this, [this] {
    FState.ClickDirection(false);
    ShowState();
  });
  connect(ImportRadioButton, &QRadioButton::clicked, this, [this] {
    FState.ClickDirection(true);
    ShowState();
  });
  connect(FileRadioButton, &QRadioButton::clicked, this, [this] {
    FState.ChooseAdoSource(false);
    ShowState();
  });
  connect(ADORadioButton, &QRadioButton::clicked, this, [this] {
    // The source dialog comes first when there is no connection yet. Whatever its outcome, the
    // state is asked for the ADO source afterwards, and ShowState checks the button that matches
    // what the state took.
    if (!FState.AdoConnected) SelectAdoSource();
    FState.ChooseAdoSource(true);
    ShowState();
  });
  connect(FileNameEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
    // A name Windows-1252 cannot hold is refused when the edit is left.
    std::string name;
    // Returns before ShowState on purpose: the state still has the last name that could be
    // converted, and mirroring it would overwrite what the user is typing.
    if (!TryNameFromPlatform(Text.toStdString(), name)) return;
    FState.TypeFileName(name);
    ShowState();
  });
  connect(FileNameEdit, &QLineEdit::editingFinished, this, [this] {
    // Disabling or hiding controls in ShowState can take the focus from the edit, which emits this
    // signal in the middle of the mirroring.
    if (FUpdating) return;
    // The result is not kept, as the name reached the state while it was typed. The call is there
    // to refuse a name that cannot be converted, before LeaveFileName runs.
    QStringToName(FileNameEdit->text());
    FState.LeaveFileName();
    ShowState();
  });
  connect(FileTypeComboBox, &QComboBox::activated, this, [this](int Index) {
    FState.ClickFileType(TWizardFileType(Index));
    ShowState();
  });
  connect(BrowseButton, &QPushButton::clicked, this, [this] {
    static const char16_t* const extensions[] = {u"txt", u"dbf", u"xml", u"dat"};
    TFileDialogRequest request;
    request.Title = u"Datenimport";
    request.Filter = u"Text Datei (*.txt)|*.txt|dBase Tabelle (*.dbf)|*.dbf|XML (*.xml)|*.xml|KestrelDB Tabelle "
                     u"(*.dat)|*.dat";
    request.FileName = FState.FileName();
    const std::string ext = std::filesystem::path(FState.FileName()).extension().string();
    // The extension of the present name wins, without its dot: "daten.csv" gives "csv". A name
    // without one takes the extension of the chosen file type, so type 0 gives "txt".
    request.DefaultExt = ext.empty() ? WideToUtf8(extensions[FState.FileType()]) : ext.substr(1);
    // Filters count from 1 and file types from 0: the XML type, 2, selects the third filter.
    request.FilterIndex = int32_t(FState.FileType()) + 1;
    std::string name;
    const bool chosen =
        FState.Import() ? ExecuteOpenDialog(request, name) : ExecuteSaveDialog(request, name);
    if (!chosen) return;
    FileRadioButton->setChecked(true);
    FState.ChooseFileName(name, !FState.Import());
    ShowState();
  });
  connect(SelectAdoBtn, &QPushButton::clicked, this, [this] {
    SelectAdoSource();
    ShowState();
  });
  connect(SQLEdit, &QLineEdit::textEdited, this, [this] {
    // An open query no longer fits the changed text. With AdoOpen off, ClickContinue opens it
    // again with the new statement before it leaves the first page.
    FAdoDataSet->Close();
    FState.AdoOpen = false;
    FState.UpdatePages();
    ShowState();
  });
  connect(SQLEditBtn, &QPushButton::clicked, this, [this] { EditSql(); });
  for (QWidget* box : {static_cast<QWidget*>(QuoteBox), static_cast<QWidget*>(SeparatorBox)})
    connect(static_cast<QComboBox*>(box), &QComboBox::currentTextChanged, this, [this] {
      // The boxes are editable, so the handler listens to the text and not to the chosen item.
      // That signal also fires for changes made by the program, hence the test.
      if (!FUpdating) ReloadColumns();
    });
  connect(CharSetBox, &QComboBox::activated, this, [this] { ReloadColumns(); });
  connect(FieldnamesCheckbox, &QCheckBox::clicked, this, [this] { ReloadColumns(); });
  connect(ExportFilteredBtn, &QRadioButton::toggled, this, [this](bool On) { FState.ExportFiltered = On; });
  connect(RecalcAutoIncBox, &QCheckBox::toggled, this, [this](bool On) { FState.RecalcAutoInc = On; });
  connect(MappingsListBox, &QListWidget::currentRowChanged, this, [this](int Row) {
    // ShowMapping clears and refills the list, which moves the current row. Without the test those
    // moves would overwrite SelectedLine before ShowMapping sets the row from it.
    if (!FUpdating) FState.SelectedLine = Row;
  });
  connect(SourceColumnsListBox, &QListWidget::currentRowChanged, this, [this](int Row) {
    if (!FUpdating) FState.SelectedSource = Row;
  });
  // Turns a parameterless method of the state into a handler that runs it and then shows the
  // mapping. The returned lambda holds the method pointer by value, so it stays valid after this
  // function ends.
  auto mappingAction = [this](void (TKdbBatchMoveWizardState::*Action)()) {
    return [this, Action] {
      (FState.*Action)();
      ShowMapping();
    };
  };
  connect(AssignBtn, &QPushButton::clicked, this, mappingAction(&TKdbBatchMoveWizardState::Assign));
  connect(SourceColumnsListBox, &QListWidget::itemDoubleClicked, this,
          mappingAction(&TKdbBatchMoveWizardState::Assign));
  connect(UnassignBtn, &QPushButton::clicked, this, mappingAction(&TKdbBatchMoveWizardState::Unassign));
  connect(AssignAllBtn, &QPushButton::clicked, this, mappingAction(&TKdbBatchMoveWizardState::AssignAll));
  connect(UnassignAllBtn, &QPushButton::clicked, this, mappingAction(&TKdbBatchMoveWizardState::UnassignAll));
  connect(AutoAssignBtn, &QPushButton::clicked, this, [this] {
    FState.AutoAssign(NameAssignRadioButton->isChecked());
    ShowMapping();
  });
  const QRadioButton* modes[] = {AppendRadioButton, CopyRadioButton, UpdateRadioButton, AppendUpdateRadioButton,
                                 DeleteRadioButton};
  // The position in the array is cast to TWizardMode, so the two orders have to agree.
  for (int32_t mode = 0; mode < 5; ++mode)
    connect(modes[mode], &QRadioButton::toggled, this, [this, mode](bool On) {
      // A change of mode fires twice, once for the button going off and once for the one going on.
      // From append to replace, the first signal is dropped here and the second sets mode 1.
      if (!On) return;
      FState.Mode = TWizardMode(mode);
      ShowState();
    });
  connect(BackButton, &QPushButton::clicked, this, [this] { ClickBack(); });
  connect(ContinueButton, &QPushButton::clicked, this, [this] { ClickContinue(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { ClickClose(); });
}

// Copies the state into the controls and never the other way round, so a handler changes FState
// first and then calls this. FUpdating is a plain flag and not a counter: a call nested in another
// ShowState or ShowMapping would clear it too early.
void TKdbBatchMoveWizardForm::ShowState() {
  FUpdating = true;
  ExportRadioButton->setEnabled(FState.ExportEnabled());
  ImportRadioButton->setEnabled(FState.ImportEnabled());
  (FState.Import() ? ImportRadioButton : ExportRadioButton)->setChecked(true);
  ExportAllBtn->setEnabled(FState.ExportAllEnabled());
  ExportFilteredBtn->setEnabled(FState.ExportFilteredEnabled());
  ADORadioButton->setEnabled(FState.AdoChoiceEnabled());
  (FState.AdoSource() ? ADORadioButton : FileRadioButton)->setChecked(true);
  // setText moves the cursor to the end. As this runs after each typed character, setting an equal
  // text would throw the cursor out of the middle of a name being edited.
  if (const QString name = NameToQString(FState.FileName()); FileNameEdit->text() != name) FileNameEdit->setText(name);
  FileTypeComboBox->setCurrentIndex(FState.FileType());
  const bool ado = FState.AdoControlsVisible();
  // The file choice stays visible, so without the ADO controls it is the only kind of source
  // offered.
  for (QWidget* control : std::initializer_list<QWidget*>{ADORadioButton, SelectAdoBtn, SQLLabel, SQLEdit, SQLEditBtn})
    control->setVisible(ado);
  SQLLabel->setEnabled(FState.SqlEnabled());
  SQLEdit->setEnabled(FState.SqlEnabled());
  SQLEditBtn->setEnabled(FState.SqlEnabled());
  SelectAdoBtn->setEnabled(FState.SelectAdoEnabled());
  ConnectedLabel->setVisible(FState.ConnectedVisible());
  for (int32_t page = 0; page < WizardPageCount; ++page) {
    PageButtons[size_t(page)]->setVisible(FState.PageVisible(page));
    PageButtons[size_t(page)]->setChecked(page == FState.Page());
  }
  PageControl->setCurrentIndex(FState.Page());
  BackButton->setEnabled(FState.BackEnabled());
  ContinueButton->setText(U(FState.ContinueCaption().c_str()));
  ContinueButton->setEnabled(FState.ContinueEnabled());
  CloseButton->setText(U(FState.CloseCaption().c_str()));
  TableIndexComboBox->setEnabled(FState.IndexEnabled());
  const bool text = FState.TextOptionsEnabled();
  QuoteBox->setEnabled(text);
  SeparatorBox->setEnabled(text);
  FieldnamesCheckbox->setEnabled(text);
  // ShowPage takes this box as the sign that the columns have names. It is set back to checked
  // when the text options are off, so that a choice left from a text file does not block matching
  // by name.
  if (!text) FieldnamesCheckbox->setChecked(true);
  CharSetBox->setEnabled(FState.CharSetEnabled());
  FUpdating = false;
}

// Rebuilds both lists from the state after each change of the mapping. Rows are not kept across
// the rebuild; the selection comes back from SelectedLine and SelectedSource, which the state's
// actions may have moved.
void TKdbBatchMoveWizardForm::ShowMapping() {
  FUpdating = true;
  MappingsListBox->clear();
  for (const std::string& line : FState.MappingLines()) MappingsListBox->addItem(QString::fromStdString(line));
  SourceColumnsListBox->clear();
  for (const std::string& entry : FState.AvailableSources())
    SourceColumnsListBox->addItem(QString::fromStdString(entry));
  // Set only after the refill, since clear drops the current row; -1 selects nothing.
  MappingsListBox->setCurrentRow(FState.SelectedLine);
  SourceColumnsListBox->setCurrentRow(FState.SelectedSource);
  // The two unassign buttons stay enabled whatever the state says.
  for (QPushButton* button : {AssignAllBtn, AssignBtn}) button->setEnabled(FState.AssignEnabled());
  FUpdating = false;
}

// The common way to change pages for the page buttons, Back and Continue: it prepares the mapping
// choices, moves the state, reads the columns again when the mapping page is reached, and mirrors
// the result.
void TKdbBatchMoveWizardForm::ShowPage(int32_t Page) {
  if (Page == wpColumnMapping) {
    // Names match only when the file names its columns.
    NameAssignRadioButton->setEnabled(FieldnamesCheckbox->isChecked());
    // The disabled choice may still be the checked one, so the choice by position is checked in
    // its place.
    if (!FieldnamesCheckbox->isChecked()) SortedAssignRadioButton->setChecked(true);
  }
  FState.GoTo(Page);
  // Asks the state and not the parameter, because GoTo decides which page is really taken.
  if (FState.Page() == wpColumnMapping) ReloadColumns();
  ShowState();
}

void TKdbBatchMoveWizardForm::ClickBack() { ShowPage(FState.PreviousPage()); }

// On the transfer page the button starts the transfer and stays there. On the first page an ADO
// source has to have its query open before the wizard moves on, as the columns come from it.
void TKdbBatchMoveWizardForm::ClickContinue() {
  if (FState.Page() == wpTransfer) {
    RunTransfer();
    return;
  }
  if (FState.Page() == wpDataSource && FState.AdoSource() && !FState.AdoOpen) {
    // When the query does not open, the wizard stays on the page with the statement.
    if (!OpenAdoQuery()) return;
    // Comes before NextPage, so that the next page is chosen from the pages as they stand after
    // the query was opened.
    FState.UpdatePages();
    ReloadColumns();
  }
  ShowPage(FState.NextPage());
}

void TKdbBatchMoveWizardForm::ClickClose() {
  if (FRunning) {
    // During a transfer the button only asks for a stop and the form stays open; a click when
    // nothing runs closes it.
    FCancelRequested = true;
    return;
  }
  QDialog::reject();
}

// QDialog also sends the window's close button through here, so closing the window during a
// transfer asks for a stop in the same way. ClickClose makes this test itself and calls the base
// method directly.
void TKdbBatchMoveWizardForm::reject() {
  // Escape during a transfer cancels it; the wizard stays.
  if (FRunning) {
    FCancelRequested = true;
    return;
  }
  QDialog::reject();
}

void TKdbBatchMoveWizardForm::showEvent(QShowEvent* Event) {
  // A form shown again starts on the first page, with the rest of its state kept by this method as
  // it was.
  FState.GoTo(wpDataSource);
  ShowState();
  QDialog::showEvent(Event);
}

void TKdbBatchMoveWizardForm::hideEvent(QHideEvent* Event) {
  // Closes only the form's own table, and only when FOwnCopy is set. The object itself stays, so
  // the form can be shown again.
  if (FOwnCopy && FOwnTable->Active()) FOwnTable->Close();
  QDialog::hideEvent(Event);
}

TKdbBatchMoveWizardForm::TModalRunner& TKdbBatchMoveWizardForm::ModalRunner() {
  // Works like the runner of the ODBC source dialog: one static for all the wizard forms, replaced
  // by assigning to the returned reference.
  static TModalRunner runner = [](TKdbBatchMoveWizardForm& Form) { return Form.exec(); };
  return runner;
}

// Returns what the runner returns, which is the dialog code of exec unless the runner was
// replaced.
int TKdbBatchMoveWizardForm::Execute() { return ModalRunner()(*this); }
