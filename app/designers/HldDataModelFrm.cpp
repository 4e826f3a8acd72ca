/*
 * Shows one box per table and runs the table actions on the selected box. UpdateTables matches the
 * boxes to the table list by base name, then places them and makes sure one is selected if there
 * are any. FSelected is the shared state: SelectBox changes it and switches the actions that need
 * a box, and the action methods read it. Structure, rename and full-text work goes out through
 * FHooks, whereas indexes, repair and links run here with dialogs or the wait window. The table
 * list is borrowed by pointer, so it must outlive its use here, and a changed list shows after
 * UpdateTables.
 */
#include "app/designers/HldDataModelFrm.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/designers/HldTableLinkDlg.h"
#include "app/designers/HldTablePropertiesFrm.h"
#include "app/designers/KdbIndexManagerFrm.h"
#include "app/forms/HldWaitDialogApi.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"

namespace {

// The boxes' places: client width and height, the first box's corner and
// the steps between boxes.
constexpr int32_t BoxClientWidth = 244;
constexpr int32_t BoxHeight = 220;
constexpr int32_t BoxMargin = 5;
constexpr int32_t ColumnStep = 274;
constexpr int32_t RowStep = 225;
constexpr int32_t WheelStep = 40;
// Two boxes a row and two rows in view until the user sizes the window.
const QSize DefaultSize(560, 480);

// One action of the window. NeedsBox ties its enabled state to a selection in UpdateActions; the
// captions and hints are converted from UTF-8 when the action is made.
struct TActionRow {
  const char* Name;
  const char* Caption;  // UTF-8
  const char* Hint;
  bool NeedsBox;
};

constexpr TActionRow ActionRows[] = {
    {"ActViewStructure", "Tabellenstruktur anzeigen...",
     "Startet den Tabellen-Designer um die Struktur der Tabelle anzuzeigen", false},
    {"ActEditStructure", "&Tabellenstruktur bearbeiten...",
     "Startet den Tabellen-Designer um die Struktur der Tabelle zu bearbeiten", true},
    {"ActIndexes", "&Indexe ...", "Öffnet die Indexverwaltung", true},
    {"ActFulltext", "&Volltext-Index erstellen...", "Startet den Assistenten zur Erstellung eines Volltextindex",
     true},
    {"ActRepair", "&Reparieren...", "", true},
    {"ActRename", "&Umbenennen...", "", true},
    {"ActLinks", "Verkn&üpfungen...", "", true},
    {"ActArrange", "Im Fenster anordnen", "", false},
};

// The "&Tabelle" items; "-" a separator.
constexpr const char* TableItems[] = {"ActViewStructure", "ActEditStructure", "ActIndexes", "ActFulltext", "-",
                                      "ActRepair", "ActRename", "-", "ActLinks"};

// Caption counts only without an action; with one, the item is set up from the action. The caller
// adds the item to a menu.
TMenuItem* NewItem(TAction* Action, const std::string& Caption = std::string()) {
  auto* item = new TMenuItem(nullptr);
  if (Action != nullptr)
    item->SetAction(Action);
  else
    item->SetCaption(Caption);
  return item;
}

}  // namespace

TDataModelFrm::TDataModelFrm(TComponent* AOwner) : THldStandardForm(AOwner) {
  WindowKind = 0;
  ElementName = "Datenmodell";
  SetCaption("Datenmodell");
  SetBounds(0, 0, DefaultSize.width(), DefaultSize.height());
  FActions = new TActionList(this);
  FToolBar = new TToolBar(this);
  FToolBar->SetName("ToolBar");
  // Tool bar and status bar stay hidden here and are handed out by GetToolBar and GetStatusBar.
  FToolBar->hide();
  FStatusBar = new TStatusBar(this);
  FStatusBar->SetName("StatusBar");
  FStatusBar->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // A bevel lowered inside and outside around the scroll box.
  FBevel = new QFrame(this);
  FBevel->setObjectName("Bevel");
  FBevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  FBevel->setLineWidth(2);
  auto* inner = new QVBoxLayout(FBevel);
  inner->setContentsMargins(2, 2, 2, 2);
  FScrollBox = new QScrollArea(FBevel);
  FScrollBox->setObjectName("ScrollBox");
  FScrollBox->setFrameShape(QFrame::NoFrame);
  // ArrangeBoxes sizes the box area itself; a resizable widget would be fitted to the viewport
  // instead.
  FScrollBox->setWidgetResizable(false);
  FScrollBox->setBackgroundRole(QPalette::Base);
  FBoxArea = new QWidget;
  FBoxArea->setObjectName("BoxArea");
  FBoxArea->setBackgroundRole(QPalette::Base);
  FBoxArea->setAutoFillBackground(true);
  FScrollBox->setWidget(FBoxArea);
  // Both are watched because a wheel event can arrive at the box area or, where that does not
  // cover the view, at the viewport.
  FScrollBox->viewport()->installEventFilter(this);
  FBoxArea->installEventFilter(this);
  inner->addWidget(FScrollBox);
  layout->addWidget(FBevel);
  CreateActions();
  CreateMenus();
  RunModal = [](TForm& Dialog) { return Dialog.ShowModal(); };
  UpdateActions();
}

TDataModelFrm::~TDataModelFrm() {
  // The boxes go before the menus and actions they use.
  FSelected = nullptr;
  // Deletes directly instead of through FreeBox, which would erase from the vector this loop
  // walks.
  for (TTableElementsFrm* box : FBoxes) delete box;
  FBoxes.clear();
}

void TDataModelFrm::CreateActions() {
  for (const TActionRow& row : ActionRows) {
    auto* action = new TAction(FActions);
    action->SetName(row.Name);
    action->SetCaption(Utf8ToAnsi(row.Caption));
    action->SetHint(Utf8ToAnsi(row.Hint));
    addAction(action->QtAction());
  }
  // Binds an action to a method of this window. The name must be one from ActionRows, because the
  // lookup result is used without a null test.
  const auto on = [this](const char* Name, void (TDataModelFrm::*Run)()) {
    ActionByName(Name)->OnExecute = [this, Run](TObject*) { (this->*Run)(); };
  };
  on("ActViewStructure", &TDataModelFrm::ViewStructure);
  on("ActEditStructure", &TDataModelFrm::EditStructure);
  on("ActIndexes", &TDataModelFrm::ManageIndexes);
  on("ActFulltext", &TDataModelFrm::FulltextIndex);
  on("ActRepair", &TDataModelFrm::RepairTable);
  on("ActRename", &TDataModelFrm::RenameTable);
  on("ActLinks", &TDataModelFrm::EditLinks);
  on("ActArrange", &TDataModelFrm::ArrangeBoxes);
  FToolBar->AddButton(ActionByName("ActIndexes"));
  FToolBar->AddButton(ActionByName("ActEditStructure"));
}

// Builds the table menu and the boxes' popup menu from the same list. Each entry is made twice,
// one item per menu, but both items share one action, so enabling it affects both places. The "-"
// passed along takes effect just for separators.
void TDataModelFrm::CreateMenus() {
  FMainMenu = new TMainMenu(this);
  FPopupMenu = new TPopupMenu(this);
  auto* table = NewItem(nullptr, "&Tabelle");
  table->SetGroupIndex(2);
  for (const char* name : TableItems) {
    const bool separator = std::string(name) == "-";
    table->Add(NewItem(separator ? nullptr : ActionByName(name), "-"));
    FPopupMenu->Items()->Add(NewItem(separator ? nullptr : ActionByName(name), "-"));
  }
  auto* view = NewItem(nullptr, "&Ansicht");
  view->SetGroupIndex(2);
  view->Add(NewItem(ActionByName("ActArrange")));
  FMainMenu->Items()->Add(table);
  FMainMenu->Items()->Add(view);
  SetMenu(FMainMenu);
}

TAction* TDataModelFrm::ActionByName(const std::string& Name) const {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i)
    if (FActions->Actions(i)->Name() == Name) return FActions->Actions(i);
  return nullptr;
}

// Runs after each SelectBox call, also when the selection stays the same, and once at
// construction, when nothing is selected and the box actions start disabled.
void TDataModelFrm::UpdateActions() {
  for (const TActionRow& row : ActionRows)
    if (row.NeedsBox) ActionByName(row.Name)->SetEnabled(FSelected != nullptr);
}

QSize TDataModelFrm::sizeHint() const { return DefaultSize; }

QWidget* TDataModelFrm::GetStatusBar() { return FStatusBar; }
QWidget* TDataModelFrm::GetToolBar() { return FToolBar; }

// --- The boxes ---

TTableElementsFrm* TDataModelFrm::FindBox(const std::string& BaseName) const {
  for (TTableElementsFrm* box : FBoxes)
    if (SameText(box->BaseName(), BaseName)) return box;
  return nullptr;
}

std::string TDataModelFrm::SelectedName() const {
  return FSelected ? FSelected->BaseName() : std::string();
}

// Makes a box and appends it, so the order of creation is the order of placement. Show comes after
// setParent because Qt hides a widget when its parent changes. The callbacks report activation and
// double clicks back to this window.
TTableElementsFrm* TDataModelFrm::MakeBox(KdbDataSet::TKdbTable* Table) {
  auto* box = new TTableElementsFrm(this);
  box->setParent(FBoxArea);
  box->SetTable(Table);
  box->OnActivateBox = [this](TTableElementsFrm& Box) { SelectBox(&Box); };
  box->SetPopupMenu(FPopupMenu);
  box->OnListDblClick = [this](TTableElementsFrm&) { Guarded([this] { EditStructure(); }); };
  FBoxes.push_back(box);
  box->Show();
  return box;
}

// Deselects first, while the box still lives: SelectBox calls SetActive on the old selection, and
// FSelected must not keep a deleted pointer.
void TDataModelFrm::FreeBox(TTableElementsFrm* Box) {
  if (Box == FSelected) SelectBox(nullptr);
  std::erase(FBoxes, Box);
  delete Box;
}

// Without a table list the empty one is used, which frees all boxes. Boxes that remain keep their
// place and new ones go to the end: boxes A, B with tables B, C become B, C. A selection that
// survives is kept.
void TDataModelFrm::UpdateTables() {
  static const std::vector<KdbDataSet::TKdbTable*> none;
  const std::vector<KdbDataSet::TKdbTable*>& tables = FTables ? *FTables : none;
  std::vector<std::string> names;
  names.reserve(tables.size());
  for (KdbDataSet::TKdbTable* table : tables) names.push_back(table->GetBaseName());
  const auto listed = [&](const std::string& Name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& N) { return SameText(N, Name); });
  };
  // Walks a copy, since FreeBox erases from FBoxes.
  for (TTableElementsFrm* box : std::vector<TTableElementsFrm*>(FBoxes))
    if (!listed(box->BaseName())) FreeBox(box);
  for (size_t i = 0; i < tables.size(); ++i) {
    if (TTableElementsFrm* box = FindBox(names[i]))
      box->SetTable(tables[i]);
    else
      MakeBox(tables[i]);
  }
  ArrangeBoxes();
  if (FSelected == nullptr) {
    // Selecting each in turn ends with the last box active, the earlier ones being switched off on
    // the way. With no boxes the selection stays null.
    for (TTableElementsFrm* box : FBoxes) SelectBox(box);
    if (FSelected != nullptr) FSelected->setFocus();
  }
}

// Refills the columns of a box that exists; an unknown name is ignored and the selection and
// places stay as they are.
void TDataModelFrm::RefreshTable(const std::string& BaseName) {
  if (TTableElementsFrm* box = FindBox(BaseName)) box->FillColumns();
}

void TDataModelFrm::SelectBox(TTableElementsFrm* Box) {
  if (Box != FSelected) {
    if (FSelected != nullptr) FSelected->SetActive(false);
    FSelected = Box;
    if (Box != nullptr) Box->SetActive(true);
  }
  UpdateActions();
}

// Places each box, then decides whether another column fits. At width 560 the first box is at x =
// 5 and 560 is not below 5 + 548 = 553, so the next goes to x = 279; there 560 is below 827 and
// the row wraps, giving two boxes a row. A window too narrow for two still gets one per row.
void TDataModelFrm::ArrangeBoxes() {
  int32_t x = BoxMargin, y = BoxMargin, right = 0, bottom = 0;
  for (TTableElementsFrm* box : FBoxes) {
    box->PlaceAt(x, y, BoxClientWidth, BoxHeight);
    // QRect::right() is the last pixel inside, so 1 is added to get the edge: a box from 5 with
    // width 250 has right() 254 and edge 255. The real geometry is read back because the size
    // passed to PlaceAt is the client size.
    right = std::max(right, box->geometry().right() + 1);
    bottom = std::max(bottom, box->geometry().bottom() + 1);
    if (width() < x + 2 * ColumnStep) {
      y += RowStep;
      x = BoxMargin;
    } else {
      x += ColumnStep;
    }
  }
  FBoxArea->resize(right + BoxMargin, bottom + BoxMargin);
  FScrollBox->horizontalScrollBar()->setValue(0);
  FScrollBox->verticalScrollBar()->setValue(0);
}

// Brings the boxes up to date whenever the window is shown, so tables set before that need no
// separate call.
void TDataModelFrm::DoShow() {
  THldStandardForm::DoShow();
  UpdateTables();
}

bool TDataModelFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Wheel && (Watched == FScrollBox->viewport() || Watched == FBoxArea)) {
    // Towards the user (a negative delta) scrolls down.
    const int delta = static_cast<QWheelEvent*>(Event)->angleDelta().y();
    QScrollBar* bar = FScrollBox->verticalScrollBar();
    // Moves by a fixed step whatever the size of the delta: -120 adds 40, +120 takes 40 away. The
    // scroll bar keeps the value within its range.
    if (delta != 0) bar->setValue(bar->value() + (delta < 0 ? WheelStep : -WheelStep));
    // Consumes the event even at a zero vertical delta, so the scroll area does not scroll a
    // second time.
    return true;
  }
  return THldStandardForm::eventFilter(Watched, Event);
}

// --- The table actions ---

void TDataModelFrm::ViewStructure() {
  if (FSelected && FHooks.ViewStructure) FHooks.ViewStructure(SelectedName());
}

// Also the target of a double click in a box's list. Without a selection or a hook nothing
// happens.
void TDataModelFrm::EditStructure() {
  if (FSelected && FHooks.EditStructure) FHooks.EditStructure(SelectedName());
}

void TDataModelFrm::ManageIndexes() {
  if (FSelected == nullptr || FSelected->Table() == nullptr) return;
  KdbDataSet::TKdbTable* table = FSelected->Table();
  // Made at first use and kept for later runs, so the table is set anew each time.
  if (!FIndexManager) FIndexManager = std::make_unique<TIndexManagerFrm>();
  // The manager reads the definitions afresh.
  table->IndexDefs().SetUpdated(false);
  FIndexManager->SetTable(table);
  RunModal(*FIndexManager);
}

// Keeps the name rather than the box across the hook. Should the box be gone afterwards,
// RefreshTable finds none and does nothing.
void TDataModelFrm::FulltextIndex() {
  const std::string name = SelectedName();
  if (name.empty()) return;
  if (FHooks.FulltextIndex) FHooks.FulltextIndex(name);
  // The wizard may have added a Relation column.
  RefreshTable(name);
}

void TDataModelFrm::RenameTable() {
  if (FSelected == nullptr) return;
  // The hook may lead to UpdateTables and free the box; QPointer then turns null and the last step
  // is skipped.
  QPointer<TTableElementsFrm> box = FSelected;
  if (FHooks.RenameTable) FHooks.RenameTable(SelectedName());
  // The box shows the table under its new name.
  if (box) box->SetTable(box->Table());
}

// Runs AlterTable between a set-up of progress handler and wait window and the matching clean-up.
// Cancelling the question leaves before any of this is touched.
void TDataModelFrm::RepairTable() {
  if (FSelected == nullptr || FSelected->Table() == nullptr) return;
  KdbDataSet::TKdbTable& table = *FSelected->Table();
  const std::string name = table.GetBaseName();
  const std::string question =
      Format(Utf8ToAnsi("Die Tabelle %s wird neu aufgebaut. Dieser Vorgang kann je nach Größe der Tabelle "
                        "mehrere Minuten dauern."),
             {name});
  if (MessageBox(AnsiToWide(question), u"Bestätigen", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  THourglassGuard hourglass;
  IHldWaitDialog* wait = WaitDialog();
  const std::string waitText = Format(Utf8ToAnsi("Die Tabelle %s wird neu aufgebaut."), {name});
  // The table's own handler is put aside and restored after the run, since the temporary one
  // belongs to this repair alone.
  KdbDataSet::TKdbProgressEvent previous = table.OnProgress;
  table.OnProgress = [wait, waitText](TObject*, uint8_t Percent, bool&) {
    if (wait != nullptr) wait->Show(waitText, Percent);
  };
  if (wait != nullptr) wait->Show(waitText, 0);
  // Lets the wait window paint before AlterTable occupies the thread.
  QApplication::processEvents();
  try {
    table.AlterTable();
  } catch (const Exception& E) {
    // A failure is reported here and not passed on, so the steps below still restore the handler
    // and close the wait window.
    MessageBox(E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
  table.OnProgress = previous;
  if (wait != nullptr) wait->Close();
}

// Keeps one dialog for all runs but hands it the database and tables each time, as both can change
// in between. A result other than mrOk leaves the links unreported.
void TDataModelFrm::EditLinks() {
  if (FSelected == nullptr) return;
  if (!FLinkDialog) {
    FLinkDialog = std::make_unique<THldTableLinkDialog>();
    FLinkDialog->SetCaption(Utf8ToAnsi("Tabellen verknüpfen"));
    FLinkDialog->FormulaAssistant = [](KdbDataSet::TKdbDataSet* Table, std::string& Formula) {
      return RunFormulaAssistant(Table, nullptr, Formula);
    };
  }
  FLinkDialog->SetDatabase(FDatabase);
  FLinkDialog->SetTables(FTables ? *FTables : std::vector<KdbDataSet::TKdbTable*>());
  if (RunModal(*FLinkDialog) != mrOk) return;
  std::string text;
  // Joins with a carriage return between links and none at the end: a and b give "a\rb". No links
  // give an empty text, which is still reported to the hook.
  for (const std::string& link : FLinkDialog->Links()) text += (text.empty() ? "" : "\r") + link;
  if (FHooks.LinksChanged) FHooks.LinksChanged(text);
}
