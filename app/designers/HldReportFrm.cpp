// The report designer window: making it, its actions and menus, the
// designer's place in it, the inspector, activation and closing.
#include "app/designers/HldReportFrm.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include "access/KdbTableComponent.h"
#include "app/designers/HldReportDesigner.h"
#include "app/designers/HldReportDialogs.h"
#include "app/designers/HldReportWrappers.h"
#include "app/reports/HldReport.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// One row of the action table. The texts are UTF-8 and are converted to the ANSI code page when
// the actions are made; a ShortCut of 0 means none.
struct TReportAction {
  const char* Name;
  const char* Caption;  // UTF-8
  const char* Hint;
  TShortCut ShortCut;
};

// Ends in a blank because the hint is appended directly, giving for ActAlignLeft "Ausgewählte
// Elemente an der linken Seite ausrichten".
constexpr const char* AlignHint = "Ausgewählte Elemente ";

// The window's actions with their captions, hints and shortcuts.
const TReportAction ReportActions[] = {
    {"ActEditUndo", "Rückgängig", "Änderung zurücknehmen", TShortCut(scCtrl | 'Z')},
    {"ActEditCut", "Ausschneiden", "Element Ausschneiden", TShortCut(scCtrl | 'X')},
    {"ActEditCopy", "Kopieren", "Element kopieren", TShortCut(scCtrl | 'C')},
    {"ActEditPaste", "Einfügen", "aus der Zwischenablage einfügen", TShortCut(scCtrl | 'V')},
    {"ActEditDelete", "Löschen", "Element löschen", TShortCut(VK_DELETE)},
    {"ActEditSelectAll", "Alles auswählen", "Alles auswählen", TShortCut(scCtrl | 'A')},
    {"ActEditDeselectAll", "Deselektieren", "", TShortCut(VK_ESCAPE)},
    {"ActEditAddPage", "Neue Seite", "Seite hinzufügen", 0},
    {"ActEditDeletePage", "Seite löschen", "Die ausgewählte Seite löschen", 0},
    {"ActAlignLeft", "An der &linken Seite", "an der linken Seite ausrichten", 0},
    {"ActAlignTop", "An der &Oberkante", "an der oberen Kante ausrichten", 0},
    {"ActAlignRight", "An der &rechten Seite", "an der rechten Seite ausrichten", 0},
    {"ActAlignBottom", "An der &Unterkante", "an der unteren Kante ausrichten", 0},
    {"ActAlignHorizontal", "Horizontal ausrichten", "horizontal ausrichten", 0},
    {"ActAlignVertical", "Vertikal ausrichten", "vertikal ausrichten", 0},
    {"ActAlignHorizontalCenter", "Horizontal zentrieren", "horizontal zentrieren", 0},
    {"ActAlignVerticalCenter", "Vertikal zentrieren", "vertikal zentrieren", 0},
    {"ActSizeWidthMax", "&Breitestes Feld", "Breitestes Feld", 0},
    {"ActSizeWidthMin", "&Schmalstes Feld", "Schmalstes Feld", 0},
    {"ActSizeHeigthMax", "&Höchstes Feld", "Höchstes Feld", 0},
    {"ActSizeHeigthMin", "&Niedrigstes Feld", "Niedrigstes Feld", 0},
    {"ActMoveLeft", "", "", TShortCut(scCtrl | VK_LEFT)},
    {"ActMoveUp", "", "", TShortCut(scCtrl | VK_UP)},
    {"ActMoveRight", "", "", TShortCut(scCtrl | VK_RIGHT)},
    {"ActMoveDown", "", "", TShortCut(scCtrl | VK_DOWN)},
    {"ActNarrowElement", "", "", TShortCut(scShift | VK_LEFT)},
    {"ActBringLowElement", "", "", TShortCut(scShift | VK_UP)},
    {"ActBroadenElement", "", "", TShortCut(scShift | VK_RIGHT)},
    {"ActHeightenElement", "", "", TShortCut(scShift | VK_DOWN)},
    {"ActPageProperties", "Seiten-Eigenschaften...", "Seiten-Eigenschaften ändern", 0},
    {"ActReportOptions", "&Bericht-Eigenschaften...", "Bericht-Eigenschaften", 0},
    {"ActPreview", "&Vorschau", "Bericht in die Vorschau ausgeben", TShortCut(VK_F9)},
    {"ActPrint", "&Drucken...", "", TShortCut(scShift | VK_F9)},
    {"ActDebug", "D&ebuggen", "", 0},
    {"ActToolsDBFieldsPalette", "Liste der &Datenfelder anzeigen", "Pallette mit Datenfeldern ein/ausblenden", 0},
    {"ActEditorOptions", "Editor-Einstellungen...", "", 0},
};

// The alignment hints share their start.
bool IsAlignAction(const std::string& Name) {
  return Name.starts_with("ActAlign");
}

}  // namespace

// Builds the window around a still empty report. The designer gets its report component later,
// from LoadFromFile or the first DoShow, whichever comes first.
THldReportForm::THldReportForm(TComponent* AOwner)
    : THldStandardForm(AOwner),
      FEngineReport(std::make_unique<TRpReport>()),
      FReport(std::make_unique<TcvReport>()),
      FDialogs(std::make_unique<THldReportDesignerDialogs>()) {
  SetName("HldReportForm");
  WindowKind = 7;
  DesignFlag = 1;
  // Passes a plain pointer; FEngineReport stays owned by the form.
  FReport->SetReport(FEngineReport.get());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Has to come before CreateMenus, which looks the actions up by name.
  CreateActions();
  CreateMenus();
  // The window's own tool bar stays hidden: the designer's object bar is
  // the one a user works with.
  FToolBar = new TToolBar(this);
  FToolBar->SetName("ToolBarReport");
  FToolBar->hide();
  FDesigner = new TcvReportDesigner(this);
  // Turns the designer into an embedded child instead of a window of its own. Changing the flags
  // hides a Qt widget, which is why DoShow shows it explicitly.
  FDesigner->setWindowFlags(Qt::Widget);
  layout->addWidget(FDesigner, 1);
  // Reads the key that RegisterReportDesignerSettings fills when the program starts.
  FDesigner->LoadSettings(ReportDesignerSettingsKey);
  FDesigner->ObjectBar()->setFloatable(false);
  FDesigner->ObjectBar()->setMovable(false);
  // With this policy the page emits customContextMenuRequested instead of handling the event
  // itself. The signal's position is relative to the page, while exec needs screen coordinates.
  FDesigner->DesignPage()->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(FDesigner->DesignPage(), &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    FPopupMenu->exec(FDesigner->DesignPage()->mapToGlobal(At));
  });
  SetCurrentDesigner(FDesigner);
  ConnectDesigner();
  resize(800, 600);
}

// Takes the connections apart from the outside in: first the inspector, then the shared current
// designer and the callbacks, and only then the designer itself.
THldReportForm::~THldReportForm() {
  if (FInspector) FInspector->ClearInstances();
  // Another report window may have become the current one since, and its designer must stay
  // registered.
  if (CurrentDesigner() == FDesigner) SetCurrentDesigner(nullptr);
  // Both callbacks capture this form, so they are dropped before the designer's destruction could
  // trigger them.
  FDesigner->OnSelectionShown = nullptr;
  FDesigner->OnClearInspector = nullptr;
  // The designer goes before the report it shows.
  delete FDesigner;
  FDesigner = nullptr;
  // The module is a component owned by the form, while FReport is a member and is destroyed
  // earlier; the link is cut while both still exist.
  if (FModule != nullptr) FReport->SetModule(nullptr);
}

// Creates the actions from the table, binds each to its method, and finally adds them to the
// window.
void THldReportForm::CreateActions() {
  FActions = new TActionList(this);
  for (const TReportAction& a : ReportActions) {
    auto* action = new TAction(FActions);
    action->SetName(a.Name);
    action->SetCaption(Utf8ToAnsi(a.Caption));
    std::string hint = a.Hint;
    if (IsAlignAction(a.Name)) hint = AlignHint + hint;
    action->SetHint(Utf8ToAnsi(hint));
    if (a.ShortCut != 0) action->SetShortCut(a.ShortCut);
  }
  // Binds a handler to an action by name. The name has to be in ReportActions, since ActionByName
  // returns null for an unknown one and the result is used directly.
  auto on = [this](const char* Name, std::function<void()> Run) {
    ActionByName(Name)->OnExecute = [Run = std::move(Run)](TObject*) { Run(); };
  };
  on("ActEditUndo", [this] { Undo(); });
  on("ActEditCut", [this] { Cut(); });
  on("ActEditCopy", [this] { Copy(); });
  on("ActEditPaste", [this] { Paste(); });
  on("ActEditDelete", [this] { Delete(); });
  on("ActEditSelectAll", [this] { SelectAll(); });
  on("ActEditDeselectAll", [this] { FDesigner->KeyEsc(); });
  on("ActEditAddPage", [this] {
    FDesigner->AddPage();
    UpdatePageActions();
  });
  on("ActEditDeletePage", [this] {
    FDesigner->DeletePage();
    FDesigner->RefreshSelection();
    UpdatePageActions();
  });
  // The page count also changes by other ways than these two actions, for example by loading a
  // file or by Undo, so the state is computed again on each update.
  ActionByName("ActEditDeletePage")->OnUpdate = [this](TObject*) { UpdatePageActions(); };
  // The number names the side: 0 left, 1 top, 2 right, 3 bottom.
  on("ActAlignLeft", [this] { AlignSelection(0); });
  on("ActAlignTop", [this] { AlignSelection(1); });
  on("ActAlignRight", [this] { AlignSelection(2); });
  on("ActAlignBottom", [this] { AlignSelection(3); });
  on("ActAlignHorizontal", [this] { FDesigner->AlignHorizontalCentres(); });
  on("ActAlignVertical", [this] { FDesigner->AlignVerticalCentres(); });
  on("ActAlignHorizontalCenter", [this] { FDesigner->CentreHorizontallyInBand(); });
  on("ActAlignVerticalCenter", [this] { FDesigner->CentreVerticallyInBand(); });
  // The first argument picks the height instead of the width, the second the largest instead of
  // the smallest: (true, false) fits all to the lowest element.
  on("ActSizeWidthMax", [this] { SizeSelection(false, true); });
  on("ActSizeWidthMin", [this] { SizeSelection(false, false); });
  on("ActSizeHeigthMax", [this] { SizeSelection(true, true); });
  on("ActSizeHeigthMin", [this] { SizeSelection(true, false); });
  // KeyStep() is called when the action runs, not when it is bound, so a step that changes later
  // takes effect. Left and up are negative: a step of 8 moves by (-8, 0) for left.
  on("ActMoveLeft", [this] { MoveSelection(-KeyStep(), 0); });
  on("ActMoveUp", [this] { MoveSelection(0, -KeyStep()); });
  on("ActMoveRight", [this] { MoveSelection(KeyStep(), 0); });
  on("ActMoveDown", [this] { MoveSelection(0, KeyStep()); });
  // Same steps and signs as for moving, but applied to the size: narrower and lower are negative.
  on("ActNarrowElement", [this] { SizeSelectionBy(-KeyStep(), 0); });
  on("ActBringLowElement", [this] { SizeSelectionBy(0, -KeyStep()); });
  on("ActBroadenElement", [this] { SizeSelectionBy(KeyStep(), 0); });
  on("ActHeightenElement", [this] { SizeSelectionBy(0, KeyStep()); });
  on("ActPageProperties", [this] { PageProperties(); });
  on("ActReportOptions", [this] { ReportOptions(); });
  // The first flag chooses the preview over the printer, the second debugging; debugging therefore
  // also runs into the preview.
  on("ActPreview", [this] { Run(true, false); });
  on("ActPrint", [this] { Run(false, false); });
  on("ActDebug", [this] { Run(true, true); });
  on("ActToolsDBFieldsPalette", [this] { ShowPalette(!FDesigner->PaletteOpen()); });
  on("ActEditorOptions", [this] { EditorOptions(); });
  // Qt handles an action's shortcut only when the action belongs to a widget. The move and size
  // actions are in no menu, so without this their keys would do nothing.
  for (int32_t i = 0; i < FActions->ActionCount(); ++i) addAction(FActions->Actions(i)->QtAction());
}

void THldReportForm::UpdatePageActions() {
  // The designer keeps a report's only page.
  ActionByName("ActEditDeletePage")->SetEnabled(FEngineReport->PageCount() > 1);
}

// Compares names exactly, including case, and returns null when there is no such action.
TAction* THldReportForm::ActionByName(const std::string& Name) const {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i)
    if (FActions->Actions(i)->Name() == Name) return FActions->Actions(i);
  return nullptr;
}

// Builds the main menu and the design page's pop-up menu from the actions, so CreateActions must
// have run.
void THldReportForm::CreateMenus() {
  FMainMenu = new TMainMenu(this);
  // Items of actions by name, "-" a separator.
  auto add = [this](TMenuItem& Menu, std::initializer_list<const char*> Names) {
    for (const char* name : Names) {
      auto* item = new TMenuItem(nullptr);
      if (std::string(name) == "-")
        item->SetCaption("-");
      else
        item->SetAction(ActionByName(name));
      Menu.Add(item);
    }
  };
  auto submenu = [](TMenuItem& Parent, const char* Caption) {
    auto* menu = new TMenuItem(nullptr);
    menu->SetCaption(Utf8ToAnsi(Caption));
    menu->SetGroupIndex(2);
    Parent.Add(menu);
    return menu;
  };
  add(*submenu(*FMainMenu->Items(), "&Bearbeiten"),
      {"ActEditUndo", "-", "ActEditCut", "ActEditCopy", "ActEditPaste", "ActEditDelete", "-", "ActEditSelectAll", "-",
       "ActEditAddPage", "ActEditDeletePage"});
  // This menu is filled in several calls because its two submenus sit in the middle; the order of
  // the calls is the order of the items.
  TMenuItem* report = submenu(*FMainMenu->Items(), "&Bericht");
  add(*report, {"ActPreview", "ActPrint", "ActDebug", "-"});
  add(*submenu(*report, "&Ausrichten"),
      {"ActAlignLeft", "ActAlignTop", "ActAlignRight", "ActAlignBottom", "-", "ActAlignHorizontal", "ActAlignVertical",
       "ActAlignHorizontalCenter", "ActAlignVerticalCenter"});
  add(*submenu(*report, "&Grösse anpassen"),
      {"ActSizeWidthMax", "ActSizeWidthMin", "ActSizeHeigthMax", "ActSizeHeigthMin"});
  add(*report, {"-", "ActPageProperties", "ActReportOptions", "-", "ActToolsDBFieldsPalette", "ActEditorOptions"});
  SetMenu(FMainMenu);

  // Uses the same Qt actions as the main menu, so captions and enabled states agree in both.
  FPopupMenu = new QMenu(this);
  for (const char* name : {"ActEditCut", "ActEditCopy", "ActEditPaste", "ActEditDelete"})
    FPopupMenu->addAction(ActionByName(name)->QtAction());
}

// Connects the designer to this form. The two inspector callbacks are taken off again in the
// destructor.
void THldReportForm::ConnectDesigner() {
  FDesigner->Editors.EditExpression = [this](std::string& Text, bool IsDataField) {
    return EditExpression(Text, IsDataField);
  };
  FDesigner->OnSelectionShown = [this] { ShowSelection(); };
  // Tests FInspector at the time of the call, because the inspector is set after construction and
  // may be absent.
  FDesigner->OnClearInspector = [this] {
    if (FInspector) FInspector->ClearSelection();
  };
}

void THldReportForm::AdaptObjectBar() {
  FDesigner->RemoveButton(rpToolPicture);
  // Add-in buttons are numbered from rpToolAddIn by add-in index, so the button of index 1 would
  // be rpToolAddIn + 1. The formatted memo, whose hint is set below, is index 0.
  FDesigner->RemoveButton(rpToolAddIn + TcvReport::PictureAddInIndex());
  // These hints are already in the ANSI code page (\xFC is ü), so they are not passed through
  // Utf8ToAnsi as the action texts are.
  FDesigner->SetHint(rpToolText, "Feld einf\xFCgen");
  FDesigner->SetHint(rpToolBand, "Band einf\xFCgen");
  FDesigner->SetHint(rpToolSubReport, "Subreport einf\xFCgen");
  FDesigner->SetHint(rpToolLine, "Linie einf\xFCgen");
  FDesigner->SetHint(rpToolAddIn, "Formatiertes Memo einf\xFCgen");
  FDesigner->Arrange();
}

void THldReportForm::DoShow() {
  THldStandardForm::DoShow();
  // LoadFromFile may have handed the report over already; it is then not set a second time.
  if (FDesigner->ReportComponent() != FReport.get()) FDesigner->SetReportComponent(FReport.get());
  FDesigner->show();
  TRpDesignerSettings settings = FDesigner->Settings();
  // The stored settings have BandTitles on, but this window shows its bands without them. The
  // other settings are kept by changing a copy and giving it back.
  settings.BandTitles = false;
  FDesigner->SetSettings(settings);
  FDesigner->OnGetDataSets = [this] { return FDesigner->TableBaseNames(); };
  // Returns an empty list for a data set the report does not know.
  FDesigner->OnGetFields = [this](const std::string& DataSet) {
    std::vector<std::string> fields;
    if (KdbDataSet::TKdbTable* table = FReport->FindTable(DataSet))
      for (int32_t i = 0; i < table->FieldDefsKdb().Count(); ++i) fields.push_back(table->FieldDefsKdb()[i]->Name());
    return fields;
  };
  FDesigner->SetPaletteCaption("Datenfelder");
  // A closed palette is not filled here.
  if (FDesigner->PaletteOpen()) FillPalette();
  AdaptObjectBar();
  FDesigner->RefreshSelection();
  UpdatePageActions();
}

// Only the window being activated registers its designer. One that is losing activation leaves the
// entry alone, or it could overwrite the newly activated window's.
void THldReportForm::DoMDIActivate(TForm* Activated) {
  if (Activated == this) SetCurrentDesigner(FDesigner);
  THldStandardForm::DoMDIActivate(Activated);
}

// --- Set up by the main window ---

void THldReportForm::SetTables(const std::vector<TComponent*>& List) { FReport->SetTables(List); }

void THldReportForm::SetPrimaryTable(const std::string& Name) { FReport->SetPrimaryTable(Name); }

// Replaces the report by the one in the file. On failure the designer gets the report component
// back and the exception goes on to the caller, with the modified flag left as it was.
void THldReportForm::LoadFromFile(const std::string& FileName) {
  // The designer lets go of the old objects before the file replaces them.
  FDesigner->SetReportComponent(nullptr);
  try {
    FReport->LoadFromFile(FileName);
  } catch (...) {
    FDesigner->SetReportComponent(FReport.get());
    throw;
  }
  // Cleared only after a successful load, so a freshly opened report does not ask to be saved.
  FEngineReport->Modified = false;
  FDesigner->SetReportComponent(FReport.get());
  UpdatePageActions();
}

// Makes the scripting module the report runs with, replacing a former one. The primary table is
// checked before the old module is deleted, so a missing table raises EHldReportError and leaves
// the old module in place.
void THldReportForm::CreateReportModule(TKdbEasyScripting* Scripting) {
  KdbDataSet::TKdbTable* primary = FReport->GetPrimaryTable();
  // A module on no table would run the report on nothing.
  if (primary == nullptr)
    throw EHldReportError(
        Format(Utf8ToAnsi("Die Tabelle %s des Berichts wurde nicht gefunden."), {FReport->PrimaryTableName()}));
  delete FModule;
  FModule = new TKdbEasyModule(this);
  FModule->SetScripting(Scripting);
  // The primary table is opened when necessary because its cursor is handed over below; the other
  // tables count only if they are already open.
  if (!primary->Active()) primary->Open();
  FModule->SetPrimaryTable(primary);
  FModule->ClearTableHandles();
  FModule->AddTableHandle(primary->Cursor());
  // The primary table's cursor is already first in the list, so it is skipped here. With Kunde as
  // primary, Auftrag open and Artikel closed, the module gets the handles of Kunde and Auftrag.
  for (int32_t i = 0; i < FReport->TableCount(); ++i)
    if (KdbDataSet::TKdbTable* table = FReport->Table(i); table != primary && table->Active())
      FModule->AddTableHandle(table->Cursor());
  FReport->SetModule(FModule);
}

void THldReportForm::SaveReport(const std::string& FileName) {
  // A value still being typed in the inspector is taken over first; otherwise the file would lack
  // it.
  if (FInspector) FInspector->StorePendingEdit();
  FReport->SaveToFile(FileName);
  // Reached only when SaveToFile did not raise, so a failed save keeps the report modified.
  FEngineReport->Modified = false;
}

// --- IHldDesignWindow ---

void THldReportForm::SetInspector(TInspector* Inspector) { SetObjectInspector(Inspector); }

void THldReportForm::SetObjectInspector(TInspector* Inspector) {
  // An inspector being replaced must let go of this window's objects; setting the same one again
  // merely refreshes it.
  if (FInspector && FInspector != Inspector) FInspector->ClearInstances();
  FInspector = Inspector;
  ShowSelection();
}

// Hands the designer's inspectable objects to the inspector. With none, it passes an empty list
// and so empties the inspector.
void THldReportForm::ShowSelection() {
  if (!FInspector) return;
  std::vector<TObject*> wrappers;
  for (int32_t i = 0; i < FDesigner->InspectableCount(); ++i) wrappers.push_back(FDesigner->Inspectable(i));
  FInspector->SetInstances(wrappers);
}

namespace {

bool IsBandEditor(const std::string& PropertyName) {
  return PropertyName == "DataSet" || PropertyName == "GroupCondition";
}

}  // namespace

// Opens the designer's own editor for a property of the first selected object, even when several
// are selected.
void THldReportForm::InspectorCallEditor(const std::string& PropertyName) {
  const std::vector<TRpView*>& selected = FDesigner->Selection();
  if (selected.empty()) return;
  TRpView& object = *selected.front();
  const bool band = object.Kind() == TRpObjectKind::Band;
  // DataField is accepted for every kind of object, DataSet and GroupCondition just for a band:
  // "DataSet" on a text object ends here.
  if (PropertyName != "DataField" && !(band && IsBandEditor(PropertyName))) return;
  if (FDesigner->EditObject(object) && FInspector) FInspector->Refresh();
}

// Follows the rules of InspectorCallEditor, except that DataField is enabled without looking at
// the selection; with nothing selected the call then does nothing.
bool THldReportForm::InspectorExternalEditorEnabled(const std::string& PropertyName) {
  if (PropertyName == "DataField") return true;
  const std::vector<TRpView*>& selected = FDesigner->Selection();
  return IsBandEditor(PropertyName) && !selected.empty() && selected.front()->Kind() == TRpObjectKind::Band;
}

void THldReportForm::FocusEditArea() { FDesigner->DesignPage()->setFocus(); }

// --- THldStandardForm ---

QWidget* THldReportForm::GetToolBar() { return FToolBar; }

bool THldReportForm::IsModified() { return FEngineReport->Modified; }

bool THldReportForm::UsesTable(KdbDataSet::TKdbTable* Table) {
  // Without this test a null table would equal a primary table that was not found, and the answer
  // would be true.
  if (Table == nullptr) return false;
  if (Table == FReport->GetPrimaryTable()) return true;
  for (int32_t i = 0; i < FReport->TableCount(); ++i)
    if (FReport->Table(i) == Table) return true;
  return false;
}

void THldReportForm::Save() { SaveShown(); }

// Saves under the report's present file name. Failures are shown to the user and returned as false
// instead of raised, so that CloseQuery can keep the window open.
bool THldReportForm::SaveShown() {
  try {
    SaveReport(FReport->FileName());
    return true;
  } catch (const Exception& E) {
    MessageBox(E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
    FEngineReport->Modified = true;
    return false;
  }
}

// Design is set after the inherited method, so nothing it writes can replace the value.
void THldReportForm::StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) {
  THldStandardForm::StoreConfiguration(Configuration, OpenFlag);
  Configuration.Design = 1;
}

// Returns the part after the last dot: "A.B.Kunden" gives "Kunden", and a name without a dot is
// returned whole.
std::string THldReportForm::ReportName() const {
  const size_t dot = ElementName.rfind('.');
  return dot == std::string::npos ? ElementName : ElementName.substr(dot + 1);
}

// Asks about unsaved changes, but only after the inherited check has agreed. Cancel keeps the
// window, Yes closes it if saving succeeds, No gives up the changes.
bool THldReportForm::CloseQuery() {
  if (!THldStandardForm::CloseQuery()) return false;
  if (!IsModified()) return true;
  const int32_t answer = MessageBox(AnsiToWide(Utf8ToAnsi("Änderungen an ") + ReportName() + " speichern?"),
                                    u"Best\u00E4tigen", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  // A save that fails keeps the window and its changes.
  if (answer == IDYES) return SaveShown();
  // After No the flag is cleared, so a second query during the same closing does not ask again.
  FEngineReport->Modified = false;
  return true;
}

void THldReportForm::DoClose(TCloseAction& Action) {
  // The inspector is emptied before the inherited close can lead to the designer's objects being
  // destroyed.
  if (FInspector) FInspector->ClearInstances();
  THldStandardForm::DoClose(Action);
}

// --- The inspector's edit field ---

bool THldReportForm::InspectorEditing() const {
  // True only with an inspector present, which is why Cut, Copy, Paste and Delete use FInspector
  // without testing it again.
  QLineEdit* edit = FInspector ? FInspector->EditField() : nullptr;
  return edit != nullptr && edit->hasFocus();
}

void THldReportForm::Undo() {
  FDesigner->Undo();
  FDesigner->RefreshSelection();
  FDesigner->DesignPage()->update();
  // An undone step may have added or removed a page, which changes whether one can be deleted.
  UpdatePageActions();
}

// The shortcut belongs to the window, so it also arrives while a value is edited in the inspector.
// It then cuts text there; otherwise the selected report elements would disappear.
void THldReportForm::Cut() {
  if (InspectorEditing()) {
    FInspector->CutToClipboard();
    return;
  }
  // The inspector drops its objects before the designer removes them; in the reverse order it
  // would still show elements that are gone.
  FDesigner->ClearInspector();
  FDesigner->Cut();
}

void THldReportForm::Copy() {
  if (InspectorEditing()) {
    FInspector->CopyToClipboard();
    return;
  }
  // Nothing is removed by copying, so the inspector keeps its contents, unlike in Cut.
  FDesigner->Copy();
}

void THldReportForm::Paste() {
  if (InspectorEditing()) {
    FInspector->PasteFromClipboard();
    return;
  }
  FDesigner->Paste();
  FDesigner->RefreshSelection();
}

void THldReportForm::Delete() {
  if (InspectorEditing()) {
    FInspector->DeleteSelection();
    return;
  }
  // Same order as in Cut: the inspector is cleared before the elements go.
  FDesigner->ClearInspector();
  FDesigner->Delete();
}

// Works on the page even while the inspector's field has the focus, unlike the four methods above.
void THldReportForm::SelectAll() {
  FDesigner->SelectAll();
  FDesigner->RefreshSelection();
}
