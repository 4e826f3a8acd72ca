// The data window: its structure, setting up, opening, the status bar and
// closing.
#include "app/datawindows/HldDataWnd.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "access/KdbDataSetErrors.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/DataWindowActions.h"
#include "app/datawindows/DataWndStatusBar.h"
#include "app/datawindows/HldMenuBuilder.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"
#include "platform/data/Fields.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"

THldDataWindow::THldDataWindow(TComponent* AOwner) : THldStandardForm(AOwner) { Construct(); }

// The embedded and design flags are set before Construct, so that the steps it calls already see
// them. FEmbedded holds only during construction, while FDesignState stays set. Without a host
// form the window keeps no parent and is not moved.
THldDataWindow::THldDataWindow(TComponent* AOwner, QWidget* HostForm) : THldStandardForm(AOwner) {
  FEmbedded = true;
  FHostForm = HostForm;
  if (HostForm != nullptr) {
    // The widget flag makes the window a child inside the host form instead of a window of its
    // own.
    setParent(HostForm, Qt::Widget);
    move(10, 10);
  }
  FDesignState = true;
  Construct();
  FEmbedded = false;
}

// The order matters: CreateResource makes the action list, menus and bars that the later steps tag
// and connect. Connecting earlier would have no action list to search.
void THldDataWindow::Construct() {
  FFormModel = std::make_unique<THldMask>();
  FFormModule = new TKdbEasyModule(this);
  CreateResource();
  // What the form resource's creation step does.
  AssignCommandIds();
  THldMenuBuilder::TagMenuItems(*FNoUserModeMenu);
  THldMenuBuilder::TagMenuItems(*FUserModeMenuStandard);
  THldMenuBuilder::TagToolButtons(*FNoUserModeToolBar);
  THldMenuBuilder::TagToolButtons(*FUserModeToolBarStandard);
  ClearLastSearch();
  FRecordNoBeforeAppend = 0;
  ConnectActions();
  CreateDdeServer();
  // Installed on the application, the filter is offered events of other objects too, not just the
  // window's. Qt drops it when the window is destroyed.
  qApp->installEventFilter(this);
}

// Stacks the hidden tool bar place, the scrolling page and the status bar. The page's area alone
// has a stretch factor, so it takes up the spare height.
void THldDataWindow::CreateResource() {
  SetName("HldDataWindow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FToolBarPlace = new QWidget(this);
  FToolBarPlace->hide();
  auto* bars = new QVBoxLayout(FToolBarPlace);
  bars->setContentsMargins(0, 0, 0, 0);
  bars->setSpacing(0);
  layout->addWidget(FToolBarPlace);
  FScrollArea = new QScrollArea(this);
  FScrollArea->setFrameShape(QFrame::NoFrame);
  // The page keeps its own size and is scrolled when the window is smaller, instead of being
  // fitted to it.
  FScrollArea->setWidgetResizable(false);
  // Made without a parent, since the scroll area takes ownership in setWidget.
  FPage = new QWidget;
  FScrollArea->setWidget(FPage);
  layout->addWidget(FScrollArea, 1);
  FStatusBar = new THldDataWndStatusBar(this);
  FStatusBar->SetName("DataWndStatusBar");
  layout->addWidget(FStatusBar);

  FDataSource = new TDataSource(this);
  FDataSource->SetName("DataSource");
  // Typing in a bound control does not start editing by itself; the record has to be put into the
  // edit state explicitly.
  FDataSource->SetAutoEdit(false);
  FActionList = new TActionList(this);
  FActionList->SetName("DataWndActionList");
  FActions = CreateDataWindowActions(*FActionList, this);
  CreateMenusAndBars();
}

TAction* THldDataWindow::ActionByName(const std::string& Name) const {
  // The list holds the window's own actions and those a derived window adds.
  for (int32_t i = 0; i < FActionList->ActionCount(); ++i)
    if (FActionList->Actions(i)->Name() == Name) return FActionList->Actions(i);
  return nullptr;
}

// Connects an action with an operation of the data controller and brings the status bar up to date
// afterwards. A name without an action is passed over silently.
template <typename TOperation>
void THldDataWindow::ControllerAction(const char* ActionName, TOperation Operation) {
  TAction* action = ActionByName(ActionName);
  if (action == nullptr) return;
  action->OnExecute = [this, Operation](TObject*) {
    // Asked at each execution and not when connecting, because the constructor connects the
    // actions before a table is set.
    if (FPrimaryTable == nullptr || InDesignState()) return;
    Operation(FController);
    UpdateStatusBar();
  };
}

// Like ControllerAction with the same conditions, but Run gets no controller and must update the
// status bar itself if it moves the record.
void THldDataWindow::OnTableAction(const char* ActionName, std::function<void()> Run) {
  TAction* action = ActionByName(ActionName);
  if (action == nullptr) return;
  action->OnExecute = [this, Run = std::move(Run)](TObject*) {
    if (FPrimaryTable == nullptr || InDesignState()) return;
    Run();
  };
}

void THldDataWindow::ConnectActions() {
  using C = THldDataController;
  ControllerAction("ActSearchFirst", [](C& c) { c.GotoRecord(-1); });
  ControllerAction("ActSearchPrevious", [](C& c) { c.GotoRecord(-2); });
  ControllerAction("ActSearchNext", [this](C& c) {
    c.GotoRecord(-3);
    // Moving past the end while appending begins the next new record.
    if (FAppendMode && FPrimaryTable->Eof()) SetAppendMode(true);
  });
  ControllerAction("ActSearchLast", [](C& c) { c.GotoRecord(-4); });
  ControllerAction("ActSearchNextMarker", [](C& c) { c.GotoMark(-2); });
  ControllerAction("ActSearchPrevMarker", [](C& c) { c.GotoMark(-3); });
  ControllerAction("ActSearchRemoveMarks", [](C& c) { c.RemoveAllMarks(true); });
  ControllerAction("ActEditDeleteRecord", [](C& c) { c.DeleteRecord(true); });
  ControllerAction("ActEditDeleteMarkedRecords", [this](C& c) {
    // A refusal of the engine leaves the marks; the user learns why.
    const int32_t result = c.DeleteMarked(true, false);
    // Only a negative result is reported; zero and positive results count as done.
    if (result < 0)
      KdbDataSet::RaiseEngineError(FPrimaryTable->SessionHandle(), Utf8ToAnsi("Markierte Datensätze löschen"), result);
  });
  ControllerAction("ActViewMarkedOnly", [](C& c) { c.ShowMarkedOnly(); });
  ControllerAction("ActSearchMarkDuplicates", [this](C& c) {
    c.MarkDuplicates();
    FPrimaryTable->Refresh();
    RefreshGrids();
  });
  ConnectEditActions();
  ConnectCommands();
  ConnectSearchActions();
  ConnectLinkActions();
}

THldDataWindow::~THldDataWindow() {
  // No program may reach a window that is gone.
  UnregisterEasyObjects();
  // The controls stay until the component base frees them; they must not
  // see a freed table meanwhile.
  UnbindGrids();
  // The source, the module and the controller hold plain pointers to the primary table, so each is
  // cleared before the table is freed. The other sources likewise let go of their tables before
  // those are destroyed.
  FDataSource->SetDataSet(nullptr);
  FFormModule->SetPrimaryTable(nullptr);
  FController.DataSet = nullptr;
  for (auto& source : FOtherSources) source->SetDataSet(nullptr);
  FOtherSources.clear();
  FOtherTables.clear();
  FPrimaryTable.reset();
}

// ---------------------------------------------------------------------------
// Setting up

void THldDataWindow::SetTable(std::unique_ptr<KdbDataSet::TKdbTable> Table) {
  // The window becomes the owner only at the end. Until then the previous table still exists, so
  // the three users change over before the assignment frees it. Null is allowed and detaches them.
  FDataSource->SetDataSet(Table.get());
  FFormModule->SetPrimaryTable(Table.get());
  FController.DataSet = Table.get();
  FController.SetControl(this);
  FPrimaryTable = std::move(Table);
  // Fields are made only while the table is closed, so that they exist before it is opened. A
  // table that comes in open keeps the fields it has.
  if (FPrimaryTable != nullptr && !FPrimaryTable->Active()) CreatePersistentFields(*FPrimaryTable);
}

KdbDataSet::TKdbDataSet* THldDataWindow::Table() { return FPrimaryTable.get(); }

void THldDataWindow::CreatePersistentFields(KdbDataSet::TKdbTable& Table) {
  TFieldDefs& defs = Table.FieldDefs();
  // Clearing the mark makes Update read the definitions anew; otherwise it could keep those it
  // already holds.
  defs.SetUpdated(false);
  defs.Update();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TField* field = defs[i]->CreateField(&Table);
    field->SetName(defs[i]->Name());
  }
}

// Keeps the rights and enables the matching actions. With hrAppend and hrEdit set but not
// hrDelete, the append, linked append, clone and edit actions are on and both delete actions are
// off. Actions missing from the list are passed over.
void THldDataWindow::SetRights(uint8_t Value) {
  FRights = Value;
  auto enable = [this](const char* Name, bool On) {
    if (TAction* action = ActionByName(Name)) action->SetEnabled(On);
  };
  const bool append = (Value & hrAppend) != 0;
  enable("ActEditAppendRecords", append);
  enable("ActEditAppendLinkedRecords", append);
  enable("ActEditCloneRecord", append);
  enable("ActEditEditRecords", (Value & hrEdit) != 0);
  enable("ActEditDeleteRecord", (Value & hrDelete) != 0);
  enable("ActEditDeleteMarkedRecords", (Value & hrDelete) != 0);
}

void THldDataWindow::SetScripting(TKdbEasyScripting* Scripting) { FFormModule->SetScripting(Scripting); }

// ---------------------------------------------------------------------------
// Opening

void THldDataWindow::OpenTables() {
  if (FPrimaryTable != nullptr) FPrimaryTable->Open();
  // The other tables follow in reverse of their order in the list: with A, B and C, C is opened
  // first and A last.
  for (auto it = FOtherTables.rbegin(); it != FOtherTables.rend(); ++it) (*it)->Open();
  UpdateStatusBar();
}

// The primary table is closed last, so it is still open while the others close.
void THldDataWindow::CloseTables() {
  for (auto it = FOtherTables.rbegin(); it != FOtherTables.rend(); ++it) (*it)->Close();
  if (FPrimaryTable != nullptr) FPrimaryTable->Close();
}

// Sets the sort order, lets the hook synchronise the tables, links the grids and only then
// attaches the event handlers. On a first call, events raised by the earlier steps thus do not
// reach these handlers.
void THldDataWindow::PrepareDataSet(const std::string& IndexName) {
  FillSortOrderBox();
  SetSortOrder(IndexName);
  if (FHooks.OnSyncTables) FHooks.OnSyncTables(*this, FFormModule);
  ForEachControl([this](TComponent* Control, bool& Continue) { LinkGridToMaster(Control, Continue); });
  ForEachControl([this](TComponent* Control, bool& Continue) { UpdateEnabledState(Control, Continue); });
  // Without a primary table the other tables and sources get no handlers here either.
  if (FPrimaryTable == nullptr) return;
  KdbDataSet::TKdbTable& table = *FPrimaryTable;
  table.OnEditError = [this](TDataSet* D, EDatabaseError& E, TDataAction& A) { DataSetEditError(D, E, A); };
  table.OnCalcFields = [this](TDataSet* D) { DataSetCalcFields(D); };
  table.OnResolveLink = [this](TObject* S, int32_t No, const std::u16string& Info, int32_t& Id, bool& Cancel) {
    DataSetResolveLink(S, No, Info, Id, Cancel);
  };
  table.OnWriteFieldError = [this](KdbDataSet::TKdbDataSet* S, TField* F, Exception& E, TDataAction& A) {
    DataSetWriteFieldError(S, F, E, A);
  };
  table.BeforeScroll = [this](TDataSet* D) { DataSetBeforeScroll(D); };
  table.AfterScroll = [this](TDataSet* D) { DataSetAfterScroll(D); };
  table.OnNewRecord = [this](TDataSet* D) { DataSetNewRecord(D); };
  table.BeforePost = [this](TDataSet* D) { DataSetBeforePost(D); };
  table.AfterPost = [this](TDataSet* D) { DataSetAfterPost(D); };
  FDataSource->OnStateChange = [this](TObject* S) { DataSourceStateChange(S); };
  for (auto& other : FOtherTables) other->OnCalcFields = [this](TDataSet* D) { DataSetCalcFields(D); };
  for (auto& source : FOtherSources) source->OnStateChange = [this](TObject* S) { DataSourceStateChange(S); };
  // Records read before the handlers were attached are read again, now with the calculation of
  // fields in place.
  table.Refresh();
}

// The controls' events are hooked and the formulas refreshed before the form's opening program
// runs, so it meets a working form.
void THldDataWindow::AfterOpen() {
  if (!InDesignState())
    for (TComponent* control : FFormControls) HookControlEvents(control, true);
  RefreshFormulas();
  // The program gets the window's own object as context only if the form asks for it; otherwise
  // the context is 0.
  RunAction(FFormModel->OnOpen, false, FFormContext ? FEasyObject : 0);
  // One empty value per field, sized only after the opening program. Without a table the cache is
  // empty.
  FValueCache.assign(FPrimaryTable != nullptr ? static_cast<size_t>(FPrimaryTable->FieldCount()) : 0, TVariant());
}

// Rebuilds the module's list of tables before a program runs: the primary table first, then the
// window's other tables, then the open tables whose names are not there yet. With own tables
// CUSTOMER and ORDERS and open tables CUSTOMER and ITEMS, the list is CUSTOMER, ORDERS, ITEMS.
void THldDataWindow::SyncModuleTables() {
  std::vector<std::string> names;  // base names come upper-case
  FFormModule->ClearTableHandles();
  auto add = [&](KdbDataSet::TKdbTable& Table) {
    if (!Table.Active()) Table.Open();
    // The engine's cursor may stand on another record than the one shown, and the module is given
    // the cursor.
    Table.SyncCursorToActiveRecord();
    FFormModule->AddTableHandle(Table.Cursor());
    names.push_back(Table.GetBaseName());
  };
  if (FPrimaryTable != nullptr) add(*FPrimaryTable);
  for (auto& other : FOtherTables) add(*other);
  for (KdbDataSet::TKdbTable* open : FOpenTables) {
    if (open == nullptr) continue;
    const std::string name = open->GetBaseName();
    // Only the additional open tables are checked for duplicates. The comparison is exact, so it
    // relies on the names having the same case.
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    FFormModule->AddTableHandle(open->Cursor());
  }
}

// An empty program does nothing at all, so the records are not read again either.
void THldDataWindow::RunAction(const std::string& Action, bool Debug, int32_t Context) {
  if (!Action.empty()) RunActionText(Action, Debug, false, Context);
}

void THldDataWindow::RunActionText(const std::string& Action, bool Debug, bool Ask, int32_t Context) {
  if (InDesignState()) return;
  // In edit mode a program may assign to fields, which needs the edit or insert state. A record
  // already in one of them is left alone, so that its input is kept.
  if (FEditMode && FPrimaryTable != nullptr && FPrimaryTable->State() != TDataSetState::dsEdit &&
      FPrimaryTable->State() != TDataSetState::dsInsert)
    FPrimaryTable->Edit();
  SyncModuleTables();
  if (!FHooks.OnRunAction) return;
  // The program may close the window.
  QPointer<THldDataWindow> self(this);
  FHooks.OnRunAction(*this, FFormModule, Ask, Debug, Context, Action);
  // The guarded pointer turns null when the window is destroyed, so members are touched again only
  // if the window survived the program.
  if (self) ReadRecordsAgain();
}

// Shows what a program may have changed in the stored data. A record being inserted, or edited
// with changes, is not read again, since that would lose the user's input; the grids, formulas and
// status bar are still refreshed.
void THldDataWindow::ReadRecordsAgain() {
  if (FPrimaryTable == nullptr || !FPrimaryTable->Active()) return;
  KdbDataSet::TKdbTable& table = *FPrimaryTable;
  if (table.State() == TDataSetState::dsBrowse) {
    table.Refresh();
  } else if (table.State() == TDataSetState::dsEdit && !table.Modified()) {
    // Nothing typed yet: the record is taken up again as it is stored.
    table.Cancel();
    table.Edit();
  }
  RefreshGrids();
  RefreshFormulas();
  UpdateStatusBar();
}

// ---------------------------------------------------------------------------
// Running

void THldDataWindow::UpdateStatusBar() {
  if (FStatusBar != nullptr && FPrimaryTable != nullptr) FStatusBar->ShowRecord(*FPrimaryTable);
}

void THldDataWindow::GotoRecord(int32_t Code) { FController.GotoRecord(Code); }

QWidget* THldDataWindow::GetStatusBar() { return FStatusBar; }

// Compares the table objects, not their names. The tables in FOpenTables do not count as used by
// the window.
bool THldDataWindow::UsesTable(KdbDataSet::TKdbTable* Table) {
  if (Table == nullptr) return false;
  if (Table == FPrimaryTable.get()) return true;
  return std::any_of(FOtherTables.begin(), FOtherTables.end(), [&](auto& other) { return other.get() == Table; });
}

// Calls must be paired with EnableTableControls, or the bound controls stay cut off from changes
// of the data.
void THldDataWindow::DisableTableControls() {
  if (FPrimaryTable != nullptr) FPrimaryTable->DisableControls();
  for (auto& other : FOtherTables) other->DisableControls();
}

void THldDataWindow::EnableTableControls() {
  if (FPrimaryTable != nullptr) FPrimaryTable->EnableControls();
  for (auto& other : FOtherTables) other->EnableControls();
}

void THldDataWindow::ShowSortOrderItem(int32_t Item) {
  // An item outside the box is ignored, so -1 leaves the selection as it is instead of clearing
  // it.
  if (Item >= 0 && Item < FSortOrderComboBox->count()) FSortOrderComboBox->setCurrentIndex(Item);
}

int32_t THldDataWindow::TextFormatCount() { return FFormModel->GetFormatCount(); }

std::string THldDataWindow::TextFormatName(int32_t Index) {
  THldFormat* format = FFormModel->GetFormat(Index);
  // An index without a format gives an empty name.
  return format != nullptr ? format->Name : std::string();
}

// ---------------------------------------------------------------------------
// Showing and closing

void THldDataWindow::DoShow() {
  // The language objects are registered when the window is shown and given back in DoClose; the
  // destructor does so too, for a window destroyed without closing.
  THldStandardForm::DoShow();
  RegisterEasyObjects();
}

bool THldDataWindow::CloseQuery() {
  // A window that hid itself to close comes back when the close is refused.
  const bool closingItself = std::exchange(FClosingItself, false);
  auto answer = [this] {
    bool canClose = THldStandardForm::CloseQuery();
    // While the window is modal, closing this way is refused before FormCloseQuery is asked, so
    // append and edit mode stay as they are.
    if (canClose && FModalState != 0) {
      MessageBox(Utf8ToWide("Schließen Sie modale Formulare mit den dafür vorgesehenen Schalter im unteren Bereich\r\n"
                            "des Fensters oder den Tasturkombinationen Alt+O für OK bzw. Alt+C für Abbrechen."),
                 u"Information", MB_OK | MB_ICONINFORMATION);
      return false;
    }
    if (canClose) FormCloseQuery(canClose);
    return canClose;
  };
  bool canClose = false;
  try {
    canClose = answer();
  } catch (...) {
    // An exception counts as a refusal: a window that hid itself is shown again before the
    // exception goes on.
    if (closingItself) Show();
    throw;
  }
  if (!canClose && closingItself) Show();
  return canClose;
}

void THldDataWindow::FormCloseQuery(bool& CanClose) {
  // In user mode closing has to be allowed explicitly. In design state the answer stands here,
  // without ending any mode.
  CanClose = FAllowClose || !UserMode;
  if (!CanClose || InDesignState()) return;
  // Append mode is ended first, and edit mode only if that succeeded. If ending append mode is
  // refused, the window stays open with edit mode untouched.
  if (FAppendMode) CanClose = SetAppendMode(false);
  if (CanClose && FEditMode) CanClose = SetEditMode(false);
}

// The closing program runs while the tables are open and the events still hooked. The events are
// unhooked before the tables close, so that closing them does not set off the controls' handlers.
void THldDataWindow::FormClose() {
  RunAction(FFormModel->OnClose, false, FFormContext ? FEasyObject : 0);
  if (!InDesignState())
    for (TComponent* control : FFormControls) HookControlEvents(control, false);
  CloseTables();
}

void THldDataWindow::DoClose(TCloseAction& Action) {
  FormClose();
  THldStandardForm::DoClose(Action);
  // Comes after FormClose, because the closing program may need the window's object as its
  // context.
  UnregisterEasyObjects();
  // Overrides whatever the base chose: in design state the window is neither hidden nor freed by
  // closing, though its tables are closed by now.
  if (InDesignState()) Action = TCloseAction::caNone;
}

void THldDataWindow::resizeEvent(QResizeEvent* Event) {
  THldStandardForm::resizeEvent(Event);
  FormResize();
}

