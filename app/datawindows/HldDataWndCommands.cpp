// The data window's menus, tool bars and user mode, its views and pages,
// and its simple commands: window arrangement, help, settings, printer,
// jobs, macros and dialling.
//
// In design mode the window carries the fixed design menu and bar; in a
// user mode it carries the menu, bar and shortcuts that the menu builder
// makes from the form's filters.  The menus' group indexes decide where
// the MDI host merges them into its own bar.
#include <QComboBox>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <initializer_list>

#include "app/datawindows/DataWindowActions.h"
#include "app/datawindows/DataWndImages.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldMenuBuilder.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFilters.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Messages.h"

namespace {

// Menu entries: an action's name, "-" a separator, ">Caption" opens a
// submenu and "<" closes it.
using TEntries = std::initializer_list<const char*>;

// The design menu and the standard user menu both use this list and the two below, so a change
// here shows in both. The order is the order on screen, and a name must match its action exactly,
// because fill looks the action up by it.
const TEntries EditEntries = {
    "ActEditUndo", "ActEditUndoRecord", "-", "ActEditCut", "ActEditCopy", "ActEditPaste", "ActEditDelete",
    "ActEditCopyFieldData", "-", "ActFileImportDataSets", "ActFileExportDataSets", "-", "ActEditAppendRecords",
    "ActEditCloneRecord", "-", "ActEditEditRecords", "ActEditDeleteRecord", "ActEditDeleteMarkedRecords", "-",
    "ActEditAddLinkedRecords", "ActEditAppendLinkedRecords"};
// ">&Gehe zu" and "<" must stay paired. Without the "<", "ActSearchMarkDuplicates" and all that
// follows would land in the submenu; one "<" too many would leave fill with no open menu to add
// to.
const TEntries SearchEntries = {
    "ActSearchIndexList", "-", "ActSearchByCondition", "ActSearchByKeyword", "ActSearchReplace",
    "ActSearchFindNext", ">&Gehe zu", "ActSearchFirst", "ActSearchPrevious", "ActSearchNext", "ActSearchLast",
    "ActSearchRecordId", "ActSearchRecordNo", "-", "ActSearchPrevMarker", "ActSearchNextMarker", "<",
    "ActSearchMarkDuplicates", "-", "ActSearchSwitchMark", "ActSearchRemoveMarks", "ActSearchSortMarkedRecords"};
const TEntries ViewEntries = {
    "ActViewForm", "ActViewSortorder", "ActViewMarkedOnly", "ActViewAllRecords", "ActViewLinkedRecords",
    ">&Seite", "ActViewFirstPage", "ActViewPrevPage", "ActViewNextPage", "ActViewLastPage", "<", "-",
    "ActViewStatistics", "ActViewNetMonitor"};

// The tool bars' buttons; "Sort" is the sort-order box.
const TEntries NavigationButtons = {
    "ActEditCut", "ActEditCopy", "ActEditPaste", "ActEditAppendRecords", "ActEditEditRecords",
    "ActEditDeleteRecord", "-", "ActSearchByCondition", "ActSearchReplace", "ActSearchFindNext",
    "ActSearchFirst", "ActSearchPrevious", "ActSearchNext", "ActSearchLast", "ActSearchPrevMarker",
    "ActSearchNextMarker", "ActSearchSwitchMark", "ActSearchRemoveMarks", "ActViewPrevPage", "ActViewNextPage",
    "-", "ActViewForm", "ActViewSortorder", "Sort", "ActViewMarkedOnly", "ActViewAllRecords"};

// The five window arrangement commands that user mode 1 takes away.
const char* const WindowCommands[] = {"ActWindowTileVertical", "ActWindowTileHorizontal", "ActWindowCascade",
                                      "ActWindowArrangeIcons", "ActWindowCloseAll"};

// The command ids the window menu is recognised by.
constexpr int32_t WindowMenuIds[] = {24361, 24362, 24363, 24364, 24365};

// The main form's messages that close all MDI children, or the one given.
constexpr uint32_t WM_CLOSE_ALL_CHILDREN = WM_USER + 2;
// WParam carries the child as a TForm pointer, so a sender has to convert to TForm* before it
// casts to an integer.
constexpr uint32_t WM_CLOSE_CHILD = WM_USER + 3;

// The text "Wählen..." dials: that of an edit, a combo box or a lookup
// edit; false for any other control, which dials nothing.
bool DialText(IHldMaskControl* Control, std::string& Text) {
  // A null Control fails all three casts and ends in false. Text is written only on success, so a
  // caller must not rely on it after false.
  const TEditBase* edit = dynamic_cast<THldEdit*>(Control);
  if (!edit) edit = dynamic_cast<THldComboBox*>(Control);
  if (!edit) edit = dynamic_cast<THldLookupTableEdit*>(Control);
  if (!edit) return false;
  Text = edit->Text();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The form resource's menus and bars

void THldDataWindow::CreateMenusAndBars() {
  // open is the stack of menus being filled, Parent at the bottom and the innermost submenu on
  // top. At ">&Gehe zu" it grows from one to two, the entries that follow go into the submenu, and
  // "<" shrinks it to one, so that the next entry lands in Parent again.
  auto fill = [this](TMenuItem* Parent, TEntries Entries) {
    std::vector<TMenuItem*> open{Parent};
    for (const char* entry : Entries) {
      if (entry[0] == '<') {
        open.pop_back();
        continue;
      }
      auto* item = new TMenuItem(nullptr);
      open.back()->Add(item);
      if (entry[0] == '>') {
        // entry + 1 drops the ">" marker. The literals are UTF-8 but captions are ANSI, so umlauts
        // need the conversion.
        item->SetCaption(Utf8ToAnsi(entry + 1));
        open.push_back(item);
      } else if (entry[0] == '-') {
        item->SetCaption("-");
      } else {
        item->SetAction(ActionByName(entry));
      }
    }
  };
  auto top = [&](TMainMenu* Menu, const char* Caption, int32_t Group, TEntries Entries) {
    auto* item = new TMenuItem(nullptr);
    Menu->Items()->Add(item);
    item->SetCaption(Utf8ToAnsi(Caption));
    // A host with menus of its own at groups 0 and 50 gets the design menu's groups 2 to 5 merged
    // between them.
    item->SetGroupIndex(Group);
    fill(item, Entries);
  };
  auto menu = [this](const char* Name) {
    auto* m = new TMainMenu(this);
    m->SetName(Name);
    return m;
  };

  FNoUserModeMenu = menu("NoUserModeMenu");
  top(FNoUserModeMenu, "&Bearbeiten", 2, EditEntries);
  top(FNoUserModeMenu, "&Suchen", 3, SearchEntries);
  top(FNoUserModeMenu, "&Ansicht", 4, ViewEntries);
  top(FNoUserModeMenu, "A&usführen", 5, {"ActPrintJobList", "-", "ActRunMacro", "ActRunStopMacro", "-", "ActRunDial"});

  // This menu and its bar below are templates: they are not shown themselves, BuildUserMenus hands
  // them to the builder as the standard to draw on. FUserModeMenu stays empty until then.
  FUserModeMenuStandard = menu("UserModeMenuStandard");
  top(FUserModeMenuStandard, "&Tabelle", 1,
      {"ActFileTableList", "-", "ActFileImportDataSets", "ActFileExportDataSets", "-", "ActFileSetupPrinter",
       "ActFileSettings", "-", "ActFileExit"});
  top(FUserModeMenuStandard, "&Bearbeiten", 2, EditEntries);
  top(FUserModeMenuStandard, "&Suchen", 3, SearchEntries);
  top(FUserModeMenuStandard, "&Ansicht", 4, ViewEntries);
  // "&Ansicht" holds the A.
  top(FUserModeMenuStandard, "A&usführen", 5, {"ActRunDial", "-", "ActRunMacroList"});
  top(FUserModeMenuStandard, "&Drucken", 8, {"ActPrintJobList"});
  top(FUserModeMenuStandard, "&Fenster", 50, {"ActWindowClose", "ActWindowCloseAll"});
  top(FUserModeMenuStandard, "&Hilfe", 51, {"ActHelpContent", "ActHelpUsage", "-", "ActHelpInfo"});

  FUserModeMenu = menu("UserModeMenu");

  FPopupMenuNavigation = new TPopupMenu(this);
  FPopupMenuNavigation->SetName("PopupMenuNavigation");
  fill(FPopupMenuNavigation->Items(),
       {"ActEditUndoRecord", "ActEditDeleteRecord", "-", "ActSearchFirst", "ActSearchPrevious", "ActSearchNext",
        "ActSearchLast", "ActSearchPrevMarker", "ActSearchNextMarker", "-", "ActSearchSwitchMark",
        "ActSearchRemoveMarks"});
  // With this policy Qt emits customContextMenuRequested instead of handling the request in the
  // widget. The point comes in FPage's coordinates while the popup takes screen coordinates, hence
  // mapToGlobal.
  FPage->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(FPage, &QWidget::customContextMenuRequested, FPage, [this](const QPoint& At) {
    const QPoint global = FPage->mapToGlobal(At);
    Guarded([&] { FormContextPopup(global.x(), global.y()); });
  });

  // One image per command of the standard bars, in the order met.
  FNoUserModeImageList = new TImageList(this);
  FNoUserModeImageList->SetName("NoUserModeImageList");
  FNoUserModeImageList->SetTransparent(true);
  std::vector<std::pair<int32_t, int32_t>> images;  // command id, index
  // Looks the image up by the action's Tag, so the command ids have to be set before the bars are
  // made. A command on both bars shares one image: the design bar adds it, the standard user bar
  // finds its index in images. A command without an image gives -1.
  auto imageOf = [&](TAction* Action) {
    for (auto [id, index] : images)
      if (id == Action->Tag()) return index;
    const QImage image = DataWndButtonImage(Action->Tag());
    if (image.isNull()) return -1;
    const int32_t index = FNoUserModeImageList->Add(image);
    images.emplace_back(Action->Tag(), index);
    return index;
  };
  auto bar = [&](const char* Name) {
    auto* b = new TToolBar(this);
    b->SetName(Name);
    b->setMovable(false);
    b->SetImages(FNoUserModeImageList);
    b->hide();
    return b;
  };
  auto buttons = [&](TToolBar* Bar, TEntries Entries) {
    for (const char* entry : Entries) {
      if (entry[0] == '-') {
        Bar->AddSeparator();
      } else if (std::string_view(entry) == "Sort") {
        // The box is a plain Qt action and not one of the bar's buttons: NavigationButtons has 26
        // entries, and without two separators and "Sort" 23 buttons remain.
        Bar->addAction(FSortOrderAction);
      } else {
        TAction* action = ActionByName(entry);
        Bar->AddButton(action, imageOf(action));
      }
    }
  };

  // It stands on the design tool bar; its items come with the sort orders.
  FSortOrderComboBox = new QComboBox;
  FSortOrderComboBox->setObjectName("SortOrderComboBox");
  FSortOrderComboBox->setFixedWidth(145);
  // Wrapped in an action, which takes ownership of it, the box can move from bar to bar. The
  // action has to exist before the first call of buttons below, which puts it on the design bar at
  // "Sort".
  FSortOrderAction = new QWidgetAction(this);
  FSortOrderAction->setDefaultWidget(FSortOrderComboBox);

  FNoUserModeToolBar = bar("NoUserModeToolBar");
  buttons(FNoUserModeToolBar, NavigationButtons);
  FUserModeToolBarStandard = bar("UserModeToolBarStandard");
  buttons(FUserModeToolBarStandard, {"ActFileExit", "-"});
  // The box is one widget and can stand on one bar at a time, so the template goes without it.
  for (const char* entry : NavigationButtons)
    if (std::string_view(entry) != "Sort") buttons(FUserModeToolBarStandard, {entry});
  buttons(FUserModeToolBarStandard, {"-", "ActHelpContent"});
  FUserModeToolBar = bar("UserModeToolBar");
  for (TToolBar* b : {FNoUserModeToolBar, FUserModeToolBar}) FToolBarPlace->layout()->addWidget(b);
}

// Sets the Tag of each defined action to its command id, matched by name; a definition without an
// action is passed over. Filters, button images and GetWindowMenu go by these ids.
void THldDataWindow::AssignCommandIds() {
  const auto definitions = DataWindowActionDefinitions();
  for (const THldActionDefinition& definition : definitions)
    if (TAction* action = ActionByName(definition.Name)) action->SetTag(definition.CommandId);
}

TMenu* THldDataWindow::UserModeMenu() { return FUserModeMenu; }
TMenu* THldDataWindow::DesignModeMenu() { return FNoUserModeMenu; }
QWidget* THldDataWindow::GetToolBar() { return FCurrentToolBar; }

void THldDataWindow::SetCurrentToolBar(TToolBar* Bar) {
  FCurrentToolBar = Bar;
  // Read before the visibility changes. isHidden gives the explicit state, whereas isVisible would
  // be false throughout while the window itself is not yet shown, and SetUserMode may run before
  // Show.
  const bool wasShown = !FToolBarPlace->isHidden();
  for (TToolBar* b : {FNoUserModeToolBar, FUserModeToolBar}) b->setVisible(b == Bar);
  FToolBarPlace->setVisible(Bar != nullptr);
  // A window already sized to its form grows or shrinks by the bar, so
  // that the form keeps its room.
  if (wasShown == (Bar != nullptr) || FFormModel->GetPageCount() == 0) return;
  // Only a change between bar and no bar gets here; swapping one bar for the other leaves the size
  // alone. The size hint is used because the layout may not have given the strip its height yet.
  // With a hint of 30, a window 400 high becomes 430, and 400 again when the bar goes.
  const int32_t bar = FToolBarPlace->sizeHint().height();
  SetBounds(Left(), Top(), Width(), Height() + (Bar != nullptr ? bar : -bar));
}

// ---------------------------------------------------------------------------
// User mode

void THldDataWindow::SetUserMode(int32_t Mode) {
  THldStandardForm::SetUserMode(Mode);
  if (Mode == 0) {
    SetMenu(FNoUserModeMenu);
    SetCurrentToolBar(FNoUserModeToolBar);
    return;
  }
  BuildUserMenus(Mode);
  // A form whose filter yields no entry still gets a menu, with one disabled item that has no
  // caption.
  if (FUserModeMenu->Items()->Count() == 0) {
    auto* empty = new TMenuItem(nullptr);
    empty->SetEnabled(false);
    FUserModeMenu->Items()->Add(empty);
  }
  SetMenu(FUserModeMenu);
  // A user bar without buttons is not shown; the null also hides the strip it would stand on.
  SetCurrentToolBar(FUserModeToolBar->ButtonCount() > 0 ? FUserModeToolBar : nullptr);
  if (!FAllowClose) SetCloseButton(false);
}

void THldDataWindow::BuildUserMenus(int32_t Mode) {
  if (Mode != 1 && Mode != 2) return;
  // The form's filters name commands by number, so the actions need their ids before the builder
  // runs.
  AssignCommandIds();
  // The box may stand on either bar from an earlier call. It is taken off both, which Qt permits
  // for an action that is not there, and put back once the user bar is rebuilt.
  FNoUserModeToolBar->removeAction(FSortOrderAction);
  FUserModeToolBar->removeAction(FSortOrderAction);
  {
    THldMenuBuilder builder(nullptr);
    builder.ActionList = FActionList;
    builder.OnUserCommand = [this](TObject* Sender) { ActRunMacroDirectExecute(dynamic_cast<TComponent*>(Sender)); };
    // UseStandard in each filter chooses between the standard set and the filter's own entries. An
    // entry whose number no action has is left out.
    builder.BuildMenu(*FFormModel->MenuFilter, *FUserModeMenu, FUserModeMenuStandard);
    builder.BuildToolBar(*FFormModel->ToolbarFilter, *FUserModeToolBar, FUserModeToolBarStandard);
    builder.BuildAccelerators(*FFormModel->AccelFilter);
  }
  if (Mode == 1) {
    // "ActWindowClose" is not in the list, so "&Fenster" keeps that entry in mode 1.
    for (const char* name : WindowCommands)
      if (TAction* action = ActionByName(name)) {
        action->SetEnabled(false);
        action->SetVisible(false);
      }
    SetBorderIcons(0);
  }
  // The sort-order box goes last on the user bar when the form shows it;
  // else it stays on the design bar, which user mode hides.
  if (FFormModel->ShowSortOrderList != 0)
    FUserModeToolBar->addAction(FSortOrderAction);
  else
    FNoUserModeToolBar->insertAction(ActionByName("ActViewMarkedOnly")->QtAction(), FSortOrderAction);
}

// Finds the menu by its commands, not by caption or position: the first id present wins, and its
// parent is the menu. The design menu has none of these commands and gives null.
TMenuItem* THldDataWindow::GetWindowMenu() {
  for (int32_t id : WindowMenuIds)
    if (TMenuItem* item = TcvMenuUtils::FindMenuItem(Menu(), id)) return item->Parent();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Views and pages

void THldDataWindow::SetFormView(bool Value) {
  if (FPageControl != nullptr && Value != FFormView) ShowPage(Value ? FFormViewPage : FTablePage, FPageControl);
}

// Code is a page number from 1, or -4 for the first page, -3 the previous, -2 the next, -1 the
// last and 0 to stay. A disabled or missing page means no move, so the result tells where one
// really is: of four pages with 3 disabled, -3 from 4 returns 4.
int32_t THldDataWindow::ShowPage(int32_t Code, THldPageControl* Pages) {
  if (Pages == nullptr) return 0;
  // The move is ours: no veto and no bookkeeping of the tab handler.
  struct TQuiet {
    THldPageControl* Pages;
    THldPageControl::TBeforeChangePageEvent Saved;
    ~TQuiet() { Pages->BeforeChangePage = std::move(Saved); }
  } quiet{Pages, std::exchange(Pages->BeforeChangePage, nullptr)};
  const bool own = Pages == FPageControl;
  // During a change by its tab the page shown until now is the current one.
  const int32_t current = Pages->ShownIndex() + 1;
  // Stores the page to come back to. Without the test on current, asking for the table page while
  // on it would store the table page as the form page, and SetFormView(true) would not leave it.
  if (own && Code == FTablePage && current != FTablePage) FFormViewPage = current;
  Pages->ViewPage(Code);
  if (own) {
    // Read from the control after the move, not from Code, since the move may have been refused.
    FFormView = Pages->currentIndex() + 1 != FTablePage;
    if (TAction* form = ActionByName("ActViewForm")) form->SetChecked(FFormView);
  }
  return Pages->currentIndex() + 1;
}

// NewIndex counts from 0, while FTablePage and FFormViewPage count from 1. Page controls other
// than the main one get only the veto on missing and disabled pages.
void THldDataWindow::HldPageControlBeforeChangePage(THldPageControl* Pages, int32_t NewIndex, bool& Allow) {
  THldTabSheet* sheet = Pages->Page(NewIndex);
  Allow = sheet != nullptr && sheet->GetHldEnabled();
  if (!Allow || Pages != FPageControl) return;
  if (Pages->ShownIndex() + 1 == FTablePage) {
    // The field is set before SetFormView, which reads it to choose the page: a click on the
    // fourth tab gives NewIndex 3, so 4 is stored and shown.
    FFormViewPage = NewIndex + 1;
    SetFormView(true);
  } else if (NewIndex + 1 == FTablePage) {
    // ShowPage stores the form page being left, which ShownIndex still gives at this point.
    SetFormView(false);
  } else {
    FFormViewPage = NewIndex + 1;
  }
}

void THldDataWindow::HookPageControl(THldPageControl* Pages) {
  Pages->BeforeChangePage = [this, Pages](TObject*, int32_t NewIndex, bool& Allow) {
    HldPageControlBeforeChangePage(Pages, NewIndex, Allow);
  };
}

// Walks the page numbers itself, because the codes -2 and -3 stop at a disabled page. From 2 of
// four pages with 3 disabled, ShowPage(3) returns 2, which means no move, so 4 is tried and ends
// the loop. On the last page no number is left to try.
void THldDataWindow::ShowNeighbourPage(int32_t Direction) {
  if (FPageControl == nullptr) return;
  const int32_t index = FPageControl->currentIndex();
  // Disabled pages are skipped: each try that does not move goes one further.
  for (int32_t page = index + 1 + Direction; page >= 1 && page <= FPageControl->PageCount(); page += Direction)
    if (ShowPage(page, FPageControl) != index + 1) break;
}

void THldDataWindow::FormContextPopup(int32_t X, int32_t Y) { FPopupMenuNavigation->Popup(X, Y); }

// ---------------------------------------------------------------------------
// Commands

void THldDataWindow::ActRunMacroListExecute(TComponent* Sender) { ActRunMacroDirectExecute(Sender); }

// A user action brings its command text along. A plain menu item stands for the macro its caption
// names, with underscores for blanks: "Zwei Worte drei" runs "Zwei_Worte_drei".
void THldDataWindow::ActRunMacroDirectExecute(TComponent* Sender) {
  std::string text;
  if (auto* user = dynamic_cast<TcvUserAction*>(Sender)) {
    text = user->Command();
  } else if (auto* item = dynamic_cast<TMenuItem*>(Sender)) {
    text = item->Caption();
    std::replace(text.begin(), text.end(), ' ', '_');
  }
  RunActionText(text, false, false, 0);
}

// The item's caption is the job's name, so a sender that is no menu item is ignored. The tables
// are synchronised first because the job is given the form's module.
void THldDataWindow::ActPrintJobListExecute(TComponent* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (item == nullptr || !FHooks.OnRunJob) return;
  SyncModuleTables();
  FHooks.OnRunJob(*this, item->Caption(), FFormModule);
}

// Hangs on the update of "ActRunDial" alone but sets the paging actions as well, so they depend on
// that one handler. The number read here is thrown away.
void THldDataWindow::ActUpdate() {
  std::string number;
  ActionByName("ActRunDial")->SetEnabled(DialText(CurrentMaskControl(), number));
  const bool pages = FPageControl != nullptr;
  const int32_t index = pages ? FPageControl->currentIndex() : 0;
  // index counts from 0: on the last of four pages it is 3, and 3 < 3 turns the command off.
  ActionByName("ActViewNextPage")->SetEnabled(pages && index < FPageControl->PageCount() - 1);
  ActionByName("ActViewPrevPage")->SetEnabled(pages && index > 0);
  ActionByName("ActViewFirstPage")->SetEnabled(pages);
  ActionByName("ActViewLastPage")->SetEnabled(pages);
  ActionByName("ActViewForm")->SetEnabled(FTablePage > 0);
}

void THldDataWindow::ConnectCommands() {
  auto on = [this](const char* Name, std::function<void()> Run) {
    if (TAction* action = ActionByName(Name)) action->OnExecute = [Run](TObject*) { Run(); };
  };
  // Posted and not called directly, since closing may destroy this window, whose command handler
  // has to return first.
  auto post = [](uint32_t Msg, intptr_t WParam = 0) { PostMessage(MainForm(), Msg, WParam); };
  on("ActFileExit", [post] { post(WM_CLOSE); });
  on("ActWindowArrangeIcons", [post] { post(WM_MDIICONARRANGE); });
  on("ActWindowCascade", [post] { post(WM_MDICASCADE); });
  // "Nebeneinander" puts the windows side by side, "Übereinander" one
  // above the other.
  on("ActWindowTileHorizontal", [post] { post(WM_MDITILE, MDITILE_VERTICAL); });
  on("ActWindowTileVertical", [post] { post(WM_MDITILE, MDITILE_HORIZONTAL); });
  on("ActWindowCloseAll", [post] { post(WM_CLOSE_ALL_CHILDREN); });
  // The cast to TForm* comes first, as the address of a base can differ from this and the message
  // is read as a TForm*.
  on("ActWindowClose", [this, post] { post(WM_CLOSE_CHILD, reinterpret_cast<intptr_t>(static_cast<TForm*>(this))); });
  on("ActHelpContent", [] { HelpRouter::ShowContents(); });
  on("ActHelpUsage", [] { HelpRouter::ShowHelpOnHelp(); });
  on("ActHelpInfo", [this] {
    if (FHooks.OnShowInfo) FHooks.OnShowInfo(*this);
  });
  on("ActFileSettings", [this] {
    if (FHooks.OnSettings) FHooks.OnSettings(*this);
  });
  on("ActFileSetupPrinter", [this] {
    if (FHooks.OnSetupPrinter) FHooks.OnSetupPrinter(*this);
  });
  on("ActRunMacro", [this] { RunActionText(std::string(), false, true, 0); });
  on("ActRunStopMacro", [this] {
    if (TKdbEasyScripting* scripting = FFormModule->Scripting()) scripting->DebugRunToEnd();
  });
  on("ActRunDial", [this] {
    std::string text;
    // The action is enabled for an empty edit too, so empty text is stopped here.
    if (DialText(CurrentMaskControl(), text) && !text.empty() && FHooks.OnDial) FHooks.OnDial(*this, text);
  });
  ActionByName("ActRunDial")->OnUpdate = [this](TObject*) { ActUpdate(); };
  on("ActViewForm", [this] { SetFormView(!FFormView); });
  on("ActViewFirstPage", [this] { ShowPage(-4, FPageControl); });
  on("ActViewLastPage", [this] { ShowPage(-1, FPageControl); });
  on("ActViewNextPage", [this] { ShowNeighbourPage(1); });
  on("ActViewPrevPage", [this] { ShowNeighbourPage(-1); });
}
